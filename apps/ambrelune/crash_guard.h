#pragma once
// The process's crash hook: an uncaught exception (or any other call of
// std::terminate) is logged as "Ambrelune internal error: <what>" before the
// previous handler writes its own report and the process aborts.

namespace quorvantis::app::crash_guard {

void install_hook();

}  // namespace quorvantis::app::crash_guard
