#pragma once
// The blur kernels of the filter engine: Gaussian and Box Blur (a normalised
// Gaussian kernel, a separable convolution, three box passes in place of a
// large Gaussian and a running-sum box blur that costs the same for every
// radius), Surface Blur, Radial Blur and the direct Motion Blur.
//
// Kernels take the tile's source Image (the tile grown by the filter's
// reach, or the whole source), the output tile and their parameters, and
// return the tile's samples: width x height x channels floats, rows from the
// top, the channels of the source. With the alpha flag the last channel is
// alpha and averages are taken over alpha-premultiplied colour; a pixel
// whose averaged alpha is at most 1e-7 gets colour 0. Everything here is
// single precision unless said otherwise; kernels are pure and run on many
// workers at once.
//
// These blurs are not the raster library's (raster/blur.h): its Gaussian is
// summed in double precision, blurs nothing below sigma 0.1 and works on
// planes; its tent blur has anti-aliased box ends. Filter results are fixed
// to the arithmetic below.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "quorvantis/algo/error.h"
#include "quorvantis/algo/image.h"
#include "quorvantis/algo/params.h"
#include "quorvantis/base/memory.h"
#include "quorvantis/base/par.h"

namespace quorvantis::algo::blur {

using image::Image;

// ---- Gaussian and box ----

// Odd-length weights summing to 1, tap k at offset k - n / 2: exp(-i² /
// (2 s²)) over i = -ceil(3s)..ceil(3s), summed and divided in single
// precision. The single weight 1 below sigma 0.05.
std::vector<float> gaussian_kernel(float sigma);

// Box widths (odd) replacing a blur: kind 0 (Gaussian, value sigma) gives
// three widths by the three-box rule above sigma 4 (sigma 5: 9, 9, 11);
// kind 1 (Box, value radius) gives 2r + 1 when the rounded radius r is 5 or
// more. None otherwise.
std::optional<std::vector<std::uint64_t>> box_widths(std::uint8_t kind, float value);

// The tile convolved with `h` along rows and `v` along columns; the source
// reads 0 outside the image.
std::vector<float> conv_sep(const Image& img, const Rect& tile, std::span<const float> h, std::span<const float> v,
                            bool alpha);

// One running-sum box pass of radius r over a line of elements of `e`
// floats: `in` holds out.size() / e + 2r elements, each output element the
// mean of the 2r + 1 inputs under it. `sums` is the caller's scratch.
void box_pass(std::span<const float> in, std::span<float> out, std::size_t e, std::uint64_t r,
              std::vector<float>& sums);

// A one-row rectangle's samples into the list (cleared first). Called from
// several workers at once.
using RowSource = base::par::FunctionRef<std::expected<void, base::MemoryShortage>(const Rect&, std::vector<float>&)>;

// A rectangle and its samples, row by row.
struct Strip {
  Rect rect;
  std::vector<float> samples;
  bool operator==(const Strip&) const = default;
};

// The box passes over `target`, reading rows through `source` as far as the
// passes reach inside `bounds`; beyond `bounds` the nearest edge pixel
// repeats. The result is the target cut into strips at multiples of 64 in
// absolute x, left to right. Polls `cancelled` per row and per strip and
// once at the end: Cancelled when it answered true, a failure when a row
// could not be read.
std::expected<std::vector<Strip>, FilterError> box_blur(const Rect& bounds, RowSource source, const Rect& target,
                                                        std::size_t channels, bool alpha,
                                                        std::span<const std::uint64_t> widths,
                                                        const FilterHooks& hooks);

// box_blur over one tile with the image as bounds and source.
std::vector<float> box_passes(const Image& img, const Rect& tile, bool alpha, std::span<const std::uint64_t> widths);

// Gaussian Blur: box passes above sigma 4, the Gaussian kernel below.
std::vector<float> gaussian(const Image& img, const Rect& tile, bool alpha, float sigma);
// Box Blur: a uniform kernel of 2r + 1 taps below r = 5, box passes above.
std::vector<float> boxed(const Image& img, const Rect& tile, bool alpha, float radius);

// ---- Surface Blur ----

// The methods that compute the same edge-preserving average.
enum class SurfaceMethod : std::uint8_t { Direct, Histogram, RankTree };
// The method surface() picks for this tile (the cheapest the data allows).
SurfaceMethod surface_method(const Image& img, const Rect& tile, bool alpha, float radius, float threshold);
// Each neighbour in the (2r + 1)² window weighs max(0, 1 - |v - c| / F),
// F = max(threshold, 1) / 255 x 2.5; transparent neighbours do not count and
// alpha is kept.
std::vector<float> surface(const Image& img, const Rect& tile, bool alpha, float radius, float threshold);
// The same by one chosen method (tests compare the three).
std::vector<float> surface_by(SurfaceMethod method, const Image& img, const Rect& tile, bool alpha, float radius,
                              float threshold);

// ---- Radial Blur ----

// Each pixel averages up to the quality's limit of samples along an arc
// about the centre (spin) or the line towards it (zoom). `img` is the whole
// source; rows run in parallel on the pool.
std::vector<float> radial(const Image& img, const Rect& tile, const KernelContext& ctx, RadialMethod method,
                          RadialQuality quality, float amount, float centerX, float centerY);

// ---- Motion Blur ----

// One integer offset of the line kernel and its weight.
struct MotionTap {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  float weight = 0.0f;
  bool operator==(const MotionTap&) const = default;
};

// The line of ceil(|d|) + 1 points over |d| pixels at `angle` degrees
// (counter-clockwise, y down), each split bilinearly into integer offsets
// with weight 1 / (n + 1) per point; offsets in order of first use.
std::vector<MotionTap> motion_taps(float angle, float distance);

// out(x, y) = sum of weight x in(x + dx, y + dy) over the taps; the source
// reads 0 outside the image. Unchanged below distance 0.5.
std::vector<float> motion(const Image& img, const Rect& tile, bool alpha, float angle, float distance);

}  // namespace quorvantis::algo::blur
