#pragma once
// The float maps layer styles are computed from, and the primitives on them:
// signed distance fields (exact Euclidean and a 5x5 chamfer), dilation with
// an anti-aliased edge, the separable tent blur (raster/blur.h), the
// sub-pixel shift and the local normalisation of coverage.
//
// A map covers a rectangle of the document whose top-left pixel is map pixel
// (0, 0); its owner knows where. Pixels outside a map read as 0 unless an
// operation says otherwise. Coverage maps hold 0..1. Distance maps are signed
// by construction: the pixels distances are measured from get exactly -0.5
// and every other pixel its distance minus 0.5, so that the anti-aliased edge
// lies around 0.
//
// The GPU compositor's effect passes use distance_field, tent_kernel and
// margin (effects.h), so every constant here is shared with it.
//
// All functions are pure and may run on many threads at once; only tent and
// rows_par use the shared pool. A map whose `values` length is not
// width x height is a programming error (ContractViolation).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "quorvantis/raster/blur.h"

namespace quorvantis::compose::effects {

// A pixel is covered when its coverage exceeds 0.5/255.
inline constexpr float kCoverageThreshold = 0.5f / 255.0f;
// A locally normalised coverage at or above this (just below 254.5/255)
// counts as full.
inline constexpr float kOpaqueThreshold = 0.99803919f;
// Where no seed is reached.
inline constexpr float kFarDistance = 1e20f;

// A rectangular array of floats, row by row: pixel (x, y) at y x width + x.
struct Map {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<float> values;

  static Map filled(std::size_t width, std::size_t height, float value);

  // Moved by (dx, dy) pixels with bilinear sampling, pixels from outside the
  // map reading as `fill`; integer shifts move values exactly. A shift that
  // is not finite has no fractional part (NaN moves nothing, an infinite one
  // leaves only `fill`).
  Map shifted(float dx, float dy, float fill) const;
};

// The six distance fields of distance_field; the GPU compositor keys its
// field textures by the value.
enum class FieldKind : std::uint8_t {
  OutsideExact = 0,       // dist_outside_by(c, exact)
  InsideExact = 1,        // dist_inside_by(c, exact)
  Outside = 2,            // dist_outside_by(c, chamfer)
  InsideOpaque = 3,       // dist_outside_by(1 - c, chamfer): into the fully opaque part
  Inside = 4,             // dist_inside_by(c, chamfer)
  OutsideNormalised = 5,  // dist_outside_by(local_coverage(c), chamfer)
};
inline constexpr std::array<std::string_view, 6> kFieldKindNames{"OutsideExact", "InsideExact",  "Outside",
                                                                 "InsideOpaque", "Inside", "OutsideNormalised"};
constexpr std::span<const std::string_view> enum_names(FieldKind) { return kFieldKindNames; }

// Distances and, per pixel, the linear index of the seed that realises it.
struct NearestField {
  std::vector<float> distances;
  std::vector<std::size_t> nearest;
};

// One-dimensional squared distance transform (lower envelope of parabolas, in
// single precision) of the n samples f into d. v (n) and z (n + 1) are
// scratch; nearest (n) receives the index of the sample realising each
// minimum. Wrong span lengths are a ContractViolation.
void dt1(std::span<const float> f, std::span<float> d, std::span<std::uint32_t> v, std::span<float> z,
         std::span<std::uint32_t> nearest);

// Exact Euclidean distance of every pixel to the nearest pixel whose seed
// byte is non-zero, by a column pass and a row pass of dt1. Without seeds
// every distance is about 1e10.
NearestField edt_nearest(std::span<const std::uint8_t> seeds, std::size_t width, std::size_t height);

// Two-pass 5x5 chamfer propagation (costs 1, sqrt 2, sqrt 5) of initial
// distances; every pixel starts as its own nearest.
NearestField chamfer_from(std::vector<float> initial, std::size_t width, std::size_t height);

// Every covered pixel divided by the largest value of its 3x3 neighbourhood
// (NaN ignored, outside 0) and capped at 1: a flat half-transparent area
// becomes 1 while its anti-aliased rim keeps fractions.
Map local_coverage(const Map& map);

// Signed distance from the covered pixels (a partly covered pixel starts at
// its uncovered part), chamfer or exact.
std::vector<float> dist_outside_by(const Map& map, bool chamfer);
// Signed distance into the shape from the uncovered pixels; the chamfer form
// starts partly opaque pixels at their locally normalised coverage.
std::vector<float> dist_inside_by(const Map& map, bool chamfer);

// The field `kind` names, of a coverage array of width x height.
std::vector<float> distance_field(FieldKind kind, std::vector<float> coverage, std::size_t width, std::size_t height);

// out[x x height + y] = in[y x width + x], in 32 x 32 blocks.
std::vector<float> transpose_map(std::span<const float> values, std::size_t width, std::size_t height);

// The tent blur and its row driver are the raster library's (blur.h); the
// maps use them under these names.
using raster::blur::box_line;
using raster::blur::kMaxRowBands;
using raster::blur::kParallelValues;
using raster::blur::RowOp;
using raster::blur::rows_par;
using raster::blur::rows_par_bands;
using raster::blur::tent_kernel;
using raster::blur::TentKernel;

// Blurs the map in place with tent_kernel(size) (raster::blur::tent_plane).
// Weight spreading beyond the map is lost, so callers pad by the effect
// margin. Radius 0 (size <= 1 or NaN) leaves the map unchanged. Results do
// not depend on the thread count.
void tent(Map& map, float size);

// The map grown by `amount` pixels: covered pixels gain amount (capped at 1),
// the grown edge is anti-aliased over one pixel. amount <= 0 or NaN gives a
// copy.
Map dilate(const Map& map, float amount);

}  // namespace quorvantis::compose::effects
