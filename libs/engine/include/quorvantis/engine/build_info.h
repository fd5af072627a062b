#pragma once
// The version text the application shows.

#include <string>
#include <string_view>

namespace quorvantis::engine::build_info {

inline constexpr std::string_view kVersion = "0.4.2";

// "0.4.2 (commit, date)", "0.4.2 (commit)", "0.4.2 (date)" or
// "0.4.2 (dev build)"; the commit cut to its first 9 bytes.
std::string long_version_of(std::string_view commit, std::string_view date);

// The text for this build.
std::string long_version();

}  // namespace quorvantis::engine::build_info
