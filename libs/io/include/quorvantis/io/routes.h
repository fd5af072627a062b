#pragma once
// The import routes of the dispatcher besides the flat, native, PSD and
// Affinity ones: legacy 0.3 projects (ambl03.h), camera RAW files, PDF and
// SVG (svg.h). Camera RAW files become 16-bit ProPhoto RGB documents with a
// note saying how they were developed; a variant the decoder refuses opens
// from its embedded JPEG preview on the default route.
// Also the preparation of imported text layers, which has no text layers
// to lay out here and leaves the document as it is.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <utility>

#include "quorvantis/algo/camera_raw.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/io/ambl03.h"
#include "quorvantis/io/error.h"
#include "quorvantis/io/svg.h"
#include "quorvantis/raw/develop.h"

namespace quorvantis::io {

namespace raw {
enum class Container : std::uint8_t { Dng, Cr2, Cr3, Nef, Arw, Pef, Orf, Rw2, Raf, TiffEp };
std::optional<Container> identify(std::span<const std::uint8_t> bytes);
using DevelopOptions = ::quorvantis::raw::develop::DevelopOptions;

// "DNG", ..., "TIFF/EP raw", or "camera raw" when nothing was recognised.
std::string_view camera_label(std::span<const std::uint8_t> bytes);
// The decoder's error as the front end carries it.
RawError error_of(const ::quorvantis::raw::RawError& e);

std::expected<ImportResult, IoError> import_raw(std::string_view name, std::span<const std::uint8_t> bytes);
std::expected<ImportResult, IoError> import_raw_with(std::string_view name, std::span<const std::uint8_t> bytes,
                                                     const DevelopOptions& options);
// For the Raw Develop window: its temperature, tint and exposure. The flag
// is true when the file's as-shot white balance was the starting point.
std::expected<std::pair<ImportResult, bool>, IoError> import_raw_tuned(std::string_view name,
                                                                        std::span<const std::uint8_t> bytes,
                                                                        const algo::camera_raw::CameraRaw& settings);
// The as-shot multipliers moved by the window's temperature and tint sliders.
std::array<double, 3> tuned_multipliers(const std::array<double, 3>& as_shot, double temperature, double tint);

std::expected<ImportResult, IoError> developed_document(std::string_view name, std::string_view label,
                                                        const ::quorvantis::raw::develop::Developed& developed,
                                                        std::string_view note);
}  // namespace raw

namespace pdf_import {
std::expected<ImportResult, IoError> import_pdf(std::string_view name, std::span<const std::uint8_t> bytes,
                                                const InterruptHooks& hooks);
}  // namespace pdf_import

namespace text_import {
void prepare(doc::Document& document);
}  // namespace text_import

}  // namespace quorvantis::io
