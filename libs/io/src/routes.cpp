#include "quorvantis/io/routes.h"

namespace quorvantis::io {

namespace raw {
std::optional<Container> identify(std::span<const std::uint8_t>) { return std::nullopt; }
std::expected<ImportResult, IoError> import_raw(std::string_view, std::span<const std::uint8_t>) {
  return std::unexpected(IoError::raw(RawError{RawError::Kind::NotRaw, {}}));
}
}  // namespace raw

namespace text_import {
void prepare(doc::Document&) {}
}  // namespace text_import

}  // namespace quorvantis::io
