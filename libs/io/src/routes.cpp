#include "quorvantis/io/routes.h"

namespace quorvantis::io {

namespace raw {
std::optional<Container> identify(std::span<const std::uint8_t>) { return std::nullopt; }
std::expected<ImportResult, IoError> import_raw(std::string_view, std::span<const std::uint8_t>) {
  return std::unexpected(IoError::raw(RawError{RawError::Kind::NotRaw, {}}));
}
}  // namespace raw

namespace svg {
bool is_svg(std::span<const std::uint8_t>) { return false; }
std::expected<ImportResult, IoError> import_svg(std::string_view, std::span<const std::uint8_t>) {
  return std::unexpected(IoError::unsupported("SVG import is not built yet"));
}
}  // namespace svg

namespace text_import {
void prepare(doc::Document&) {}
}  // namespace text_import

}  // namespace quorvantis::io
