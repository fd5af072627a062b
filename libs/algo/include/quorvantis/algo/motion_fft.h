#pragma once
// Motion Blur by fast convolution: the same line kernel as blur::motion, run
// over square blocks by two-dimensional transforms (two channels per complex
// transform) when that costs less than the direct sum.
//
// Transforms are FFTW's, double precision, planned with FFTW_ESTIMATE |
// FFTW_UNALIGNED (the same results on every run) under one process-wide
// mutex, since the planner is not thread-safe; workers run the shared plans
// on their own arrays. A Plan is built once per run and read by every block
// at once. Every failure here is an absent result (cancellation, a refused
// allocation, input outside the checked ranges, an overflow): the driver
// falls back to the direct kernel or reports the cancellation.

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "quorvantis/algo/image.h"
#include "quorvantis/raster/interrupt.h"

namespace quorvantis::algo::blur::motion_fft {

using Complex = std::complex<double>;
using raster::interrupt::CancelCheck;

struct Tap {
  double weight = 0.0;
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  bool operator==(const Tap&) const = default;
};

// The direct kernel's taps, for a finite angle and 64 <= |distance| <= 2000.
std::optional<std::vector<Tap>> taps(float angle, float distance);

// The smallest 2^a 3^b 5^c at least max(n, 64), for 1 <= n <= 8192.
std::optional<std::size_t> fft_size(std::size_t n);

// A zero-filled list, or none when the count passes the type's cap (128 MiB
// of elements) or the memory is refused.
template <class T>
std::optional<std::vector<T>> buffer(std::size_t count);

enum class Answer : std::uint8_t { Yes, No, Undetermined };

// Whether the transform route pays for a target with blocks of side `block`.
Answer worthwhile(std::size_t block, const Rect& target, std::int32_t tile_edge, std::size_t channels,
                  std::size_t threads, float angle, float distance);

// The extent of the taps; each range includes 0.
struct TapReach {
  std::int32_t min_dx = 0, max_dx = 0, min_dy = 0, max_dy = 0;
};

// An output block and the rectangle read for it (the block grown by the
// reach).
struct BlockPair {
  Rect out;
  Rect read;
};

enum class Direction : std::uint8_t { Forward, Inverse };

class Plan {
 public:
  // None when cancelled or not buildable.
  static std::optional<Plan> new_with(std::size_t block, CancelCheck cancelled, float angle, float distance);

  // The two-dimensional transform of `grid` (sy rows of sx) in place,
  // through `work`; false when cancelled (the grid is then unspecified).
  bool transform(std::span<Complex> grid, std::span<Complex> work, std::span<Complex> scratch, Direction direction,
                 CancelCheck cancelled) const;

  // Memory one worker needs for a block; none on overflow.
  std::optional<std::uint64_t> worker_bytes(std::size_t channels, std::size_t block) const;
  // Memory all workers share: the spectrum, the transforms and the taps.
  std::uint64_t shared_bytes() const;

  // The samples of pair.out from `input` (the image of pair.read); none when
  // cancelled or when the input holds values the plan refuses (not finite,
  // above 1e10, an alpha outside 0..1).
  std::optional<std::vector<float>> filter(const BlockPair& pair, const image::Image& input, std::size_t channels,
                                           bool alpha, CancelCheck cancelled) const;

  const TapReach& reach() const { return reach_; }
  const std::vector<Tap>& tap_list() const { return taps_; }
  std::size_t sx() const { return sx_; }
  std::size_t sy() const { return sy_; }
  std::size_t block() const { return block_; }
  std::size_t scratch_len() const { return 0; }

  struct Transforms;

 private:
  Plan() = default;
  std::vector<Complex> spectrum_;
  std::vector<Tap> taps_;
  std::shared_ptr<const Transforms> transforms_;
  std::size_t sx_ = 0, sy_ = 0, block_ = 0;
  float distance_ = 0.0f;
  TapReach reach_;
};

// dst[x x height + y] = src[y x width + x], in 32 x 32 tiles; asks
// `cancelled` once per band of 32 source rows.
bool transpose(std::span<const Complex> src, std::span<Complex> dst, std::size_t width, std::size_t height,
               CancelCheck cancelled);

// One pixel of an image with alpha summed directly over the taps: the
// alpha-weighted colour and the alpha; none when cancelled or out of range.
std::optional<std::array<float, 5>> sample_row_point(const image::Image& input, std::int32_t x, std::int32_t y,
                                                     std::span<const Tap> taps, CancelCheck cancelled);

}  // namespace quorvantis::algo::blur::motion_fft

namespace quorvantis::algo::blur::motion_apply {

// How many blocks may run at once within 512 MiB; none when even one does
// not fit.
std::optional<std::size_t> group_size(std::uint64_t shared, std::uint64_t pairs, std::uint64_t per_worker,
                                      std::uint64_t per_block, std::size_t blocks, std::size_t threads);

// Non-empty, coordinates within -16384..16384, sides at most 16384.
bool valid_rect(const Rect& r);

}  // namespace quorvantis::algo::blur::motion_apply
