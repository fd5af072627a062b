#include "crash_guard.h"

#include <cstdlib>
#include <exception>
#include <string>

#include "logging.h"

namespace quorvantis::app::crash_guard {
namespace {

std::terminate_handler g_previous = nullptr;

void on_terminate() {
  if (logging::admits(base::log::Level::Error)) {
    std::string what = "terminate called without an active exception";
    if (auto e = std::current_exception()) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        what = ex.what();
      } catch (...) {
        what = "unknown exception";
      }
    }
    base::log::error("ambrelune::crash_guard", "Ambrelune internal error: " + what);
  }
  if (g_previous) g_previous();
  std::abort();
}

}  // namespace

void install_hook() { g_previous = std::set_terminate(on_terminate); }

}  // namespace quorvantis::app::crash_guard
