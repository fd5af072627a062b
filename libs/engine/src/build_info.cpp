#include "quorvantis/engine/build_info.h"

#include <fmt/format.h>

#include <string>

namespace quorvantis::engine::build_info {

#ifndef QV_BUILD_COMMIT
#define QV_BUILD_COMMIT ""
#endif
#ifndef QV_BUILD_DATE
#define QV_BUILD_DATE "2026-11-24"
#endif

namespace {
std::string_view trim(std::string_view s) {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}
}  // namespace

std::string long_version_of(std::string_view commit, std::string_view date) {
  std::string_view c = trim(commit);
  if (c.size() > 9) c = c.substr(0, 9);
  const std::string_view d = trim(date);
  if (!c.empty() && !d.empty()) return fmt::format("{} ({}, {})", kVersion, c, d);
  if (!c.empty()) return fmt::format("{} ({})", kVersion, c);
  if (!d.empty()) return fmt::format("{} ({})", kVersion, d);
  return fmt::format("{} (dev build)", kVersion);
}

std::string long_version() { return long_version_of(QV_BUILD_COMMIT, QV_BUILD_DATE); }

}  // namespace quorvantis::engine::build_info
