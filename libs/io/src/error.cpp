#include "quorvantis/io/error.h"

#include <fmt/format.h>

namespace quorvantis::io {

std::string RawError::text() const {
  switch (kind) {
    case Kind::NotRaw:
      return "not a camera raw file";
    case Kind::Unsupported:
      return fmt::format("unsupported camera raw: {}", detail);
    case Kind::Malformed:
      return fmt::format("malformed camera raw: {}", detail);
    case Kind::Limits:
      return fmt::format("camera raw exceeds limits: {}", detail);
  }
  return {};
}

std::string IoError::text() const {
  struct Visitor {
    std::string operator()(const error::Psd& e) const { return fmt::format("PSD: {}", e.error.text()); }
    std::string operator()(const error::Codec& e) const { return fmt::format("codec: {}", e.error.text()); }
    std::string operator()(const error::UnknownFormat& e) const {
      return fmt::format("unknown file format: {}", e.name);
    }
    std::string operator()(const error::Unsupported& e) const { return fmt::format("unsupported: {}", e.message); }
    std::string operator()(const error::Native& e) const { return fmt::format("qorvix: {}", e.error.text()); }
    std::string operator()(const error::Raw& e) const { return e.error.text(); }
    std::string operator()(const error::Svg& e) const { return fmt::format("SVG: {}", e.message); }
    std::string operator()(const error::Cancelled&) const { return "cancelled"; }
  };
  return std::visit(Visitor{}, value);
}

bool has_extension(std::string_view name, std::string_view ext) {
  const std::size_t slash = name.find_last_of("/\\");
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view found = last.substr(dot + 1);
  if (found.size() != ext.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < found.size(); ++i)
    if (lower(found[i]) != lower(ext[i])) return false;
  return true;
}

}  // namespace quorvantis::io
