#pragma once
// The import routes of the dispatcher besides the flat, native, PSD and
// Affinity ones: legacy 0.3 projects (ambl03.h), camera RAW files, PDF and
// SVG (svg.h). The camera RAW recogniser accepts no input in this build.
// Also the preparation of imported text layers, which has no text layers
// to lay out here and leaves the document as it is.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "quorvantis/doc/document.h"
#include "quorvantis/io/ambl03.h"
#include "quorvantis/io/error.h"
#include "quorvantis/io/svg.h"

namespace quorvantis::io {

namespace raw {
enum class Container : std::uint8_t { Dng, Cr2, Cr3, Nef, Arw, Pef, Orf, Rw2, Raf, TiffEp };
std::optional<Container> identify(std::span<const std::uint8_t> bytes);
std::expected<ImportResult, IoError> import_raw(std::string_view name, std::span<const std::uint8_t> bytes);
}  // namespace raw

namespace pdf_import {
std::expected<ImportResult, IoError> import_pdf(std::string_view name, std::span<const std::uint8_t> bytes,
                                                const InterruptHooks& hooks);
}  // namespace pdf_import

namespace text_import {
void prepare(doc::Document& document);
}  // namespace text_import

}  // namespace quorvantis::io
