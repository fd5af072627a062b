#pragma once
// The pixel source the automatic-selection algorithms read through, and the
// flattened RGB image they work on.
//
// A Sampler only reads: an implementation holds a read-only snapshot (a
// layer's surface, a document) and may be asked from several threads at
// once. RgbImage is a plain value.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "quorvantis/geom/geom.h"
#include "quorvantis/raster/pixel.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::algo::segment {

using geom::Rect;

// Width x height pixels of three floats, rows from the top.
struct RgbImage {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<std::array<float, 3>> pixels;

  // RGBA floats laid over mid grey: with a = alpha clamped to 0..1, each
  // clamped colour value c becomes c * a + (1 - a) * 0.5. `rgba` holds
  // width x height pixels (missing pixels read as transparent).
  static RgbImage from_rgba(std::span<const raster::Rgba> rgba, std::size_t width, std::size_t height);

  // Every step x step block averaged into one pixel; partial blocks at the
  // right and bottom edges average the pixels they hold. A step below 2
  // gives a copy.
  RgbImage downsample(std::size_t step) const;

  bool operator==(const RgbImage&) const = default;
};

// A rectangle's width and height, 0 when its edges are reversed.
std::size_t rect_width(const Rect& rect);
std::size_t rect_height(const Rect& rect);

// The pixels the segmentation algorithms see.
class Sampler {
 public:
  virtual ~Sampler() = default;
  // The rectangle as RGBA floats, rows from the top.
  virtual std::vector<raster::Rgba> rgba(const Rect& rect) const = 0;
  // The rectangle flattened over mid grey.
  virtual RgbImage rgb(const Rect& rect) const = 0;
  // The rectangle flattened and reduced by `step` in both directions.
  virtual RgbImage rgb_scaled(const Rect& rect, std::size_t step) const = 0;
};

// rgb_scaled built from sampler.rgb: the output rows (ceil(h / step) of
// ceil(w / step) pixels) are cut into bands of ceil(64 / step) rows, each
// band's source rows flattened and reduced on the worker pool, and the
// bands joined top to bottom. A step of 0 or 1 gives sampler.rgb(rect).
RgbImage rgb_in_bands(const Sampler& sampler, const Rect& rect, std::size_t step);

// A Sampler over one surface (a layer's pixels); the surface must outlive it.
class SurfaceSampler final : public Sampler {
 public:
  explicit SurfaceSampler(const raster::Surface& surface) : surface_(surface) {}
  std::vector<raster::Rgba> rgba(const Rect& rect) const override;
  RgbImage rgb(const Rect& rect) const override;
  RgbImage rgb_scaled(const Rect& rect, std::size_t step) const override;

 private:
  const raster::Surface& surface_;
};

}  // namespace quorvantis::algo::segment
