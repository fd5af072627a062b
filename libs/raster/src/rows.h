#pragma once
// Row forms of the per-pixel conversions in pixel.h: the mode is dispatched
// once per row, each pixel gives exactly what the per-pixel function gives.

#include <cstddef>

#include "quorvantis/raster/pixel.h"

namespace quorvantis::raster::detail {

// `pixels` pixels of packed values (channels() floats each) to RGBA, CMYK
// through `cmyk`.
void values_to_rgba(const PixelFormat& format, const float* values, std::size_t pixels, Rgba* out,
                    const color::convert::CmykSpace* cmyk = nullptr);

// `pixels` pixels of packed source values to packed target values, as
// convert_pixel does.
void convert_values(const PixelFormat& source, const PixelFormat& target, const float* in, float* out,
                    std::size_t pixels);

}  // namespace quorvantis::raster::detail
