#pragma once
// Masks: one-channel coverage surfaces, 0 nothing to 1 all. Selections are
// stored as 8-bit grey masks without alpha (kFormat), so every value written
// into one is quantised to 1/255 steps.
//
// Reading coverage never fails and may run on many threads at once;
// feather_with follows op.h.

#include <expected>
#include <vector>

#include "quorvantis/color/format.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/raster/interrupt.h"
#include "quorvantis/raster/op.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::raster::mask {

inline constexpr color::PixelFormat kFormat{color::ColorMode::Grayscale, color::SampleType::U8, false};

// A mask selecting nothing: no tiles, default 0.
Surface empty();

// The first channel of every pixel of `rect`, rows from the top; all zero
// without a surface, for a surface without channels, or when the region
// does not fit in memory.
std::vector<float> coverage(const Surface* surface, const geom::Rect& rect);

// src's coverage softened by a Gaussian of deviation radius / 2 (blur.h),
// pixels outside the region counting as uncovered. A radius that is not
// above 0 (or NaN) counts as 0, an infinite one as 100000; below a deviation
// of 0.1 the coverage is copied unchanged. dst has as many channels as src.
std::expected<void, OpError> feather_with(Surface& dst, const Surface& src, float radius, const geom::Rect& region,
                                          const interrupt::Hooks& hooks);

}  // namespace quorvantis::raster::mask
