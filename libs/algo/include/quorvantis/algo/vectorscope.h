#pragma once
// Vectorscope counts of the Raw Develop scopes: 128 hue sectors x 64
// saturation steps over RGBA 32-bit float pixels, one pass. A plain value;
// counters saturate instead of wrapping. Built on any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvantis::algo::vectorscope {

inline constexpr std::size_t kHueSectors = 128;
inline constexpr std::size_t kSatSteps = 64;

struct Vectorscope {
  // Cell hue sector x 64 + saturation step; sector 0 step 0 also takes greys.
  std::vector<std::uint32_t> cells = std::vector<std::uint32_t>(kHueSectors * kSatSteps, 0);
  std::uint64_t total = 0;  // pixels that entered a cell

  bool operator==(const Vectorscope&) const = default;
  // Counts pixels of 4 floats R, G, B, alpha; transparent and non-finite ones are skipped.
  static Vectorscope from_rgba(std::span<const float> rgba);
  // The counting step of from_rgba, adding to the counters of `into`.
  static void count(Vectorscope& into, std::span<const float> rgba);
};

}  // namespace quorvantis::algo::vectorscope
