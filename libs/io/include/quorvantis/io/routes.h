#pragma once
// The import routes that the dispatcher knows by their tests but that read
// nothing in this build: legacy 0.3 projects, camera RAW files, PDF and SVG.
// Their recognisers accept no input; a file sent to the PDF or SVG route by
// its name fails with "PDF import is not built yet" or "SVG import is not
// built yet". Also the preparation of imported text layers, which has no
// text layers to lay out here and leaves the document as it is.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "quorvantis/doc/document.h"
#include "quorvantis/io/error.h"

namespace quorvantis::io {

namespace ambl03 {
bool is_ambl03(std::span<const std::uint8_t> bytes);
std::expected<ImportResult, IoError> import(std::string_view name, std::span<const std::uint8_t> bytes);
}  // namespace ambl03

namespace raw {
enum class Container : std::uint8_t { Dng, Cr2, Cr3, Nef, Arw, Pef, Orf, Rw2, Raf, TiffEp };
std::optional<Container> identify(std::span<const std::uint8_t> bytes);
std::expected<ImportResult, IoError> import_raw(std::string_view name, std::span<const std::uint8_t> bytes);
}  // namespace raw

namespace pdf_import {
std::expected<ImportResult, IoError> import_pdf(std::string_view name, std::span<const std::uint8_t> bytes,
                                                const InterruptHooks& hooks);
}  // namespace pdf_import

namespace svg {
bool is_svg(std::span<const std::uint8_t> bytes);
std::expected<ImportResult, IoError> import_svg(std::string_view name, std::span<const std::uint8_t> bytes);
}  // namespace svg

namespace text_import {
void prepare(doc::Document& document);
}  // namespace text_import

}  // namespace quorvantis::io
