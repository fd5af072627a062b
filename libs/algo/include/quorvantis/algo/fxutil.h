#pragma once
// A small toolbox shared by many effects: in-place box and Gaussian blurs of
// a plain interleaved float buffer with any number of channels, an
// alpha-premultiplied copy of an Image window, an accumulating bilinear
// sample, and the luminance of one pixel. Pure functions, called on worker
// threads.
//
// These box passes repeat the edge pixel beyond the buffer and keep their
// running sums in double precision; the driver's box blur (blur.h) sums in
// single precision and reads its own padding, and the raster library's tent
// blur (raster/blur.h) reads zeros beyond the plane with anti-aliased box
// ends. Each family keeps its own results.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "quorvantis/algo/image.h"
#include "quorvantis/color/format.h"

namespace quorvantis::algo::fxutil {

// Buffers hold width x height pixels of n interleaved channels, rows from
// the top; callers guarantee at least width x height x n values.

// A box of 2r + 1 along rows, then along columns. Radius 0 or an empty
// buffer leaves it untouched.
void box_blur_n(std::span<float> buf, std::size_t width, std::size_t height, std::size_t n, std::uint32_t radius);
// Three box passes along rows and three along columns approximating a
// Gaussian of deviation sigma; nothing below sigma 0.3.
void gauss_blur_n(std::span<float> buf, std::size_t width, std::size_t height, std::size_t n, float sigma);
// One box pass along every whole row (a trailing partial row is left alone).
void box_rows_n(std::span<float> buf, std::size_t width, std::size_t n, std::uint32_t radius,
                std::vector<float>& scratch);
// One box pass along every column.
void box_cols_n(std::span<float> buf, std::size_t width, std::size_t height, std::size_t n, std::uint32_t radius,
                std::vector<float>& scratch);

// The three box radii gauss_blur_n uses for sigma (sigma >= 0.3).
std::array<std::uint32_t, 3> gauss_radii(float sigma);

// The samples of r with every colour sample multiplied by its pixel's alpha
// when `alpha` is set; zeros outside the image.
std::vector<float> premul_window(const image::Image& img, const Rect& r, bool alpha);

// Adds one bilinear sample at (x, y), taps clamped into `area`, to acc:
// colour weighted by alpha and alpha into the last slot when `alpha` is
// set. Nothing for a position that is not finite or an empty area.
void add_sample_premul(const image::Image& img, const Rect& area, bool alpha, std::span<float> acc, float x, float y);

// Luminance of one pixel's samples in the mode: the first sample for grey
// modes and Lab, 0.299 R + 0.587 G + 0.114 B otherwise (Indexed, Cmyk and
// Multichannel through RGBA first).
float luma(color::ColorMode mode, bool alpha, std::span<const float> px);

}  // namespace quorvantis::algo::fxutil
