#pragma once
// The buffer every filter kernel reads, and the two small records every
// kernel and every long filter run receive.
//
// An Image is a rectangle of pixels taken out of a Surface as interleaved
// 32-bit floats (normalised 0..1 for integer sample types), rows from the
// top, the alpha sample last when the format has one. It is a plain value
// owned by whoever built it; kernels only read it, from many threads at once.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "quorvantis/base/memory.h"
#include "quorvantis/color/format.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/raster/interrupt.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::algo {

using geom::Rect;

// The cancel question and progress sink of a filter run; both are called
// from worker threads, concurrently. default_hooks() never cancels and drops
// progress.
using FilterHooks = raster::interrupt::Hooks;

// The facts of a filter run that every kernel may need; built once per run.
struct KernelContext {
  // The image's frame, normally the canvas: centres, extents and wrap-around
  // of position-dependent filters are taken from it.
  Rect bounds;
  color::ColorMode mode = color::ColorMode::Rgb;
  // The last channel of every Image of the run is alpha.
  bool alpha = false;
};

namespace image {

// How a read outside a given area is answered.
enum class EdgeMode : std::uint8_t {
  Transparent = 0,  // 0
  Repeat = 1,       // the nearest position on the area's border
  Wrap = 2,         // the position modulo the area's size
};

struct Image {
  // width x height x channels samples, pixel (x, y) of rect at
  // ((y - rect.y0) x width + (x - rect.x0)) x channels.
  std::vector<float> data;
  Rect rect;
  std::size_t channels = 0;

  std::size_t width() const { return static_cast<std::size_t>(rect.width()); }
  std::size_t height() const { return static_cast<std::size_t>(rect.height()); }
  // Index of the first sample of pixel (x, y), which must lie in rect.
  std::size_t index(std::int32_t x, std::int32_t y) const {
    return (static_cast<std::size_t>(std::int64_t{y} - rect.y0) * width() +
            static_cast<std::size_t>(std::int64_t{x} - rect.x0)) *
           channels;
  }

  // `want` read from the surface; positions outside `clip` hold the nearest
  // pixel inside it. When want lies inside clip, or does not meet it, this is
  // the plain region read. Refused when the buffer would not fit in memory.
  static std::expected<Image, base::MemoryShortage> read_clamped(const raster::Surface& src, const Rect& want,
                                                                 const Rect& clip);
  // The plain region read of `want`.
  static std::expected<Image, base::MemoryShortage> read(const raster::Surface& src, const Rect& want);

  // The samples of r, row by row; zeros outside this image.
  std::vector<float> crop(const Rect& r) const;
  // One sample at (x, y): read directly inside `area` (0 outside this
  // image), otherwise answered by the edge mode.
  float get_edge(std::int32_t x, std::int32_t y, std::size_t channel, EdgeMode mode, const Rect& area) const;
  // A bilinear sample at (x, y), pixel centres at half-integers, into out
  // (one slot per channel). With alpha the colour is the alpha-weighted
  // average and the last slot the interpolated alpha.
  void sample(EdgeMode mode, const Rect& area, bool alpha, std::span<float> out, float x, float y) const;

  bool operator==(const Image&) const = default;
};

}  // namespace image
}  // namespace quorvantis::algo
