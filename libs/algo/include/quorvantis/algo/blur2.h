#pragma once
// Shaped averages: Shape Blur (a neighbourhood of a chosen shape), Lens Blur
// (an iris-shaped average whose size follows each pixel's depth, with
// boosted highlights and optional grain) and Smart Blur (a disc average of
// the neighbours whose colour lies within a tolerance).
//
// Shape and Lens Blur describe a neighbourhood as horizontal runs and read
// its sums from per-row prefix sums in double precision: a pixel costs one
// subtraction per run and channel whatever the shape's area. Up to eight
// channels. Pure; called per tile, sharing only read-only inputs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "quorvantis/algo/image.h"
#include "quorvantis/algo/params.h"

namespace quorvantis::algo::blur2 {

// One horizontal stretch of a neighbourhood: row dy, columns x0..x1
// (inclusive), relative to the centre pixel.
struct Run {
  std::int32_t dy = 0;
  std::int32_t x0 = 0;
  std::int32_t x1 = 0;
  bool operator==(const Run&) const = default;
};

struct Spans {
  std::vector<Run> runs;  // rows top to bottom, left to right
  double area = 1.0;      // pixels covered; the divisor of every mean
  bool operator==(const Spans&) const = default;
};

// The runs of `inside` (a test on offsets normalised by r) at radius r;
// the single centre pixel below r 0.5 or when nothing is inside.
Spans build_spans(float r, const std::function<bool(float, float)>& inside);

// The inside test of a shape on offsets normalised by the radius.
std::function<bool(float, float)> shape_inside(params_ext::BlurShape shape);

// Per-row prefix sums of a window, premultiplied with the alpha flag.
struct Prefix {
  std::vector<double> sums;  // rows x (width + 1) x channels; entry 0 of a row is 0
  std::size_t width = 0;
  std::size_t channels = 0;

  static Prefix build(std::span<const float> window, std::size_t width, std::size_t height, std::size_t channels,
                      bool premultiply);
  std::size_t rows() const { return width + 1 == 0 || channels == 0 ? 0 : sums.size() / ((width + 1) * channels); }
  // The mean of every channel over the neighbourhood centred on window pixel
  // (x, y); rows outside are skipped and columns clamped, the divisor stays
  // the full area.
  void mean(const Spans& spans, std::int64_t x, std::int64_t y, std::span<double> out) const;
};

std::vector<float> shape_blur(const image::Image& src, const Rect& out, bool alpha, params_ext::BlurShape shape,
                              float radius);

// The fields of Lens Blur and its depth map.
struct LensBlurParams {
  std::shared_ptr<const image::Image> depthMap;
  float radius = 0.0f;
  std::uint32_t blades = 6;
  float curvature = 0.0f;
  float rotation = 0.0f;
  float focalDistance = 0.0f;
  float brightness = 0.0f;
  float threshold = 0.0f;
  float noise = 0.0f;
  std::uint32_t seed = 0;
  params_ext::DepthSource depth = params_ext::DepthSource::None;
  bool invertDepth = false;
  Distribution distribution = Distribution::Uniform;
  bool monochromatic = false;
};

std::vector<float> lens_blur(const image::Image& src, const Rect& out, color::ColorMode mode, bool alpha,
                             const LensBlurParams& params);

std::vector<float> smart_blur(const image::Image& src, const Rect& out, color::ColorMode mode, bool alpha,
                              params_ext::BlurQuality quality, float radius, float threshold,
                              params_ext::SmartBlurMode smart_mode);

// The sample offsets of Smart Blur at radius r and quality q, in visiting
// order.
std::vector<std::array<std::int32_t, 2>> smart_offsets(float radius, params_ext::BlurQuality quality);

}  // namespace quorvantis::algo::blur2

namespace quorvantis::algo::shape_blur {

// One Shape Blur shape at one radius, built once per run and shared
// read-only by every tile.
struct Prepared {
  blur2::Spans spans;

  // The radius is clamped to 0..1000; one that is not finite counts as 0.
  static Prepared create(params_ext::BlurShape shape, float radius);
  // The tile's samples; empty for an empty tile or 0 or more than 8
  // channels; none when the source's length does not match its rectangle or
  // the tables would exceed 2^29 values.
  std::optional<std::vector<float>> checked_run(const image::Image& src, const Rect& out, bool alpha) const;

  // The bytes checked_run holds besides its source: the prefix table, the
  // row accumulator and the result.
  static std::uint64_t working_bytes(const Rect& source, const Rect& out, std::size_t channels);
};

// The most values checked_run lets a prefix table or a result hold: 2^29.
inline constexpr std::uint64_t kMaxTableValues = std::uint64_t{1} << 29;

// Test hook: lowers the limit of checked_run's tables, process-wide, while
// it lives; the previous limit comes back with it.
class TableLimit {
 public:
  explicit TableLimit(std::uint64_t values);
  ~TableLimit();
  TableLimit(const TableLimit&) = delete;
  TableLimit& operator=(const TableLimit&) = delete;

 private:
  std::uint64_t previous_;
};

}  // namespace quorvantis::algo::shape_blur
