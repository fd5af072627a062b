#pragma once
// SVG and SVGZ drawings: sniffing, opening as a document of shape, group
// and pixel layers, and rasterising at a scale (smart objects). Everything
// runs on the caller's thread; the only shared state is the system font
// database, read once by the first drawing that may hold text. No file or
// address named inside a drawing is ever opened. Failures are the Svg
// variant of IoError.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/color/format.h"
#include "quorvantis/compose/buffer.h"
#include "quorvantis/io/error.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::io::svg {

inline constexpr std::size_t kSniffBytes = 4'096;
inline constexpr std::uint32_t kMaxCanvasSide = 16'384;
inline constexpr std::uint64_t kMaxEditableElements = 2'000;
inline constexpr std::uint64_t kMaxRasterPixels = 24'000'000;
inline constexpr float kMinScale = 0.015625f;
inline constexpr float kMaxScale = 64.0f;

// Whether the first bytes are SVG text (not gzip data: SVGZ is told by its
// name).
bool is_svg(std::span<const std::uint8_t> bytes);

struct CanvasFit {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  float scale = 1.0f;  // user units to pixels
};
// A drawing of `width` x `height` user units fitted within 16,384 px a
// side; appends the scaled-down warning when it shrinks.
CanvasFit canvas(float width, float height, std::vector<std::string>& warnings);

// A premultiplied RGBA8 pixmap covering `rect` as a sparse surface of
// `format`.
raster::Surface surface(std::span<const std::uint8_t> premultiplied, const geom::Rect& rect,
                        const color::PixelFormat& format);

std::expected<ImportResult, IoError> import_svg(std::string_view name, std::span<const std::uint8_t> bytes);

// Straight RGBA over (0, 0, W, H); the scale is clamped to 1/64..64 and
// applied on top of the canvas fit.
std::expected<compose::Buffer, IoError> rasterize(std::span<const std::uint8_t> bytes, float scale);

}  // namespace quorvantis::io::svg
