#pragma once
// Blurs. Two kernels live here side by side and differ on purpose:
//
// - Gaussian: the sampled Gaussian of deviation sigma over ceil(3 sigma)
//   taps on each side, normalised, accumulated in single precision. Taps
//   outside the plane read as 0 while the kernel keeps its full weight, so
//   coverage fades out at an edge. Selections feather with it.
// - Tent: a box of width clamp(size, 1, 512), anti-aliased at its ends,
//   convolved with itself, run as two box passes of running sums in double
//   precision so that the cost does not depend on the size and long rows do
//   not drift; samples beyond the plane read as 0. Layer-effect maps
//   (shadows, glows, bevels, satin) blur with it, and the GPU effect passes
//   share its kernel.
//
// Planes are one-channel float arrays, row by row: pixel (x, y) at
// y x width + x. A plane whose length is not width x height is a programming
// error (ContractViolation). Results never depend on the thread count. The
// surface form follows op.h.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "quorvantis/base/par.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/raster/interrupt.h"
#include "quorvantis/raster/op.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::raster::blur {

// ---- Gaussian ----

// Deviations below kMinSigma, and NaN, blur nothing; those above kMaxSigma
// (infinity too) count as kMaxSigma.
inline constexpr float kMinSigma = 0.1f;
inline constexpr float kMaxSigma = 100000.0f;

struct Gaussian {
  float sigma = 0.0f;
};

// The weights of taps -half..half, half = ceil(3 sigma), summing to 1; the
// single weight 1 for a deviation that does not blur.
std::vector<float> gaussian_kernel(float sigma);

// Blurs the plane in place, rows and then columns. Cancelled leaves the
// plane partly blurred.
std::expected<void, interrupt::Cancelled> gaussian_plane_with(std::span<float> values, std::size_t width,
                                                              std::size_t height, float sigma,
                                                              const interrupt::Hooks& hooks);

// Every channel of src blurred over the region into dst, which has as many
// channels (else ContractViolation). Only the part within reach of src's
// content is computed when src's default pixel is zero.
std::expected<void, OpError> gaussian_with(Surface& dst, const Surface& src, const Gaussian& params,
                                           const geom::Rect& region, const interrupt::Hooks& hooks);

// ---- Tent ----

// `radius` is 2 x the box reach; `weights` holds 2 x radius + 1 values
// summing to 1. A size of 1 or less, or NaN, gives the single weight 1.
struct TentKernel {
  std::int32_t radius = 0;
  std::vector<float> weights;
};
TentKernel tent_kernel(float size);

// One box pass of width clamp(size, 1, 512) over a row of doubles: output j
// is centred on source position first + j (first may be negative); samples
// outside the source read as 0. Running sums, so the cost does not depend on
// the size.
void box_line(std::span<const double> src, std::int64_t first, std::span<double> dst, float size);

// One row of the tent blur in doubles: the convolution of the zero-extended
// row with tent_kernel(size). src and dst have equal lengths.
void tent_row(std::span<const float> src, std::span<float> dst, float size);

// Blurs the plane in place with tent_kernel(size): rows, then columns as rows
// of a transposed copy so that both directions stream through memory.
// Weight spreading beyond the plane is lost. Radius 0 leaves it unchanged.
void tent_plane(std::span<float> values, std::size_t width, std::size_t height, float size);

// ---- Row driver and transposition ----

// Row work is split only from this many values on, into at most
// kMaxRowBands bands.
inline constexpr std::size_t kParallelValues = 0x10000;
inline constexpr std::size_t kMaxRowBands = 16;

// Applies op(source row, destination row) to every row of width `width`:
// on the calling thread below kParallelValues values or with one thread,
// otherwise in at most kMaxRowBands bands of whole rows on the shared pool.
// src and dst must have the same length, a multiple of the width. An
// exception of a band is rethrown after every band has finished.
using RowOp = base::par::FunctionRef<void(std::span<const float>, std::span<float>)>;
void rows_par(std::span<const float> src, std::span<float> dst, std::size_t width, RowOp op);

// How many bands rows_par cuts `values` values of rows of `width` into when
// `threads` threads may run: 1 means the calling thread does all rows.
std::size_t rows_par_bands(std::size_t width, std::size_t values, std::size_t threads);

// out[x x height + y] = in[y x width + x]; both hold width x height values.
void transpose(std::span<const float> in, std::span<float> out, std::size_t width, std::size_t height);

}  // namespace quorvantis::raster::blur
