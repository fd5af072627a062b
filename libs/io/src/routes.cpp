#include "quorvantis/io/routes.h"

namespace quorvantis::io {

namespace ambl03 {
bool is_ambl03(std::span<const std::uint8_t>) { return false; }
std::expected<ImportResult, IoError> import(std::string_view, std::span<const std::uint8_t>) {
  return std::unexpected(IoError::unsupported("legacy 0.3 project import is not built yet"));
}
}  // namespace ambl03

namespace raw {
std::optional<Container> identify(std::span<const std::uint8_t>) { return std::nullopt; }
std::expected<ImportResult, IoError> import_raw(std::string_view, std::span<const std::uint8_t>) {
  return std::unexpected(IoError::raw(RawError{RawError::Kind::NotRaw, {}}));
}
}  // namespace raw

namespace pdf_import {
std::expected<ImportResult, IoError> import_pdf(std::string_view, std::span<const std::uint8_t>,
                                                const InterruptHooks&) {
  return std::unexpected(IoError::unsupported("PDF import is not built yet"));
}
}  // namespace pdf_import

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
