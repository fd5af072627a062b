#pragma once
// The RGB histogram of the Raw Develop scopes with its clipping counters,
// counted in one pass over RGBA 32-bit float pixels. A plain value; every
// counter saturates instead of wrapping. Built on any thread.

#include <array>
#include <cstdint>
#include <span>

namespace quorvantis::algo::histogram {

struct RgbHistogram {
  std::array<std::uint64_t, 256> red{};
  std::array<std::uint64_t, 256> green{};
  std::array<std::uint64_t, 256> blue{};
  std::uint64_t counted = 0;      // pixels in the bins
  std::uint64_t transparent = 0;  // finite alpha <= 0
  std::uint64_t non_finite = 0;   // alpha not finite, or visible with a non-finite colour
  // Per channel R, G, B.
  std::array<std::uint64_t, 3> below_zero{};    // < 0
  std::array<std::uint64_t, 3> above_one{};     // > 1
  std::array<std::uint64_t, 3> clipped_low{};   // <= 0
  std::array<std::uint64_t, 3> clipped_high{};  // >= 1

  bool operator==(const RgbHistogram&) const = default;
  // Counts pixels of 4 floats R, G, B, alpha; trailing floats of a partial pixel are ignored.
  static RgbHistogram from_rgba(std::span<const float> rgba);
  // The counting step of from_rgba, adding to the counters of `into`.
  static void count(RgbHistogram& into, std::span<const float> rgba);
};

}  // namespace quorvantis::algo::histogram
