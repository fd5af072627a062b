#pragma once
// Position-seeded random numbers: the lowbias32 integer hash with its top 24
// bits kept, so grain depends on the pixel and the seed, never on tiling or
// on the order workers run in. All arithmetic wraps in 32 bits.

#include <cstdint>

namespace quorvantis::algo::detail {

constexpr std::uint32_t mix24(std::uint32_t v) {
  v ^= v >> 16;
  v *= 0x7FEB352Du;
  v ^= v >> 15;
  v *= 0x846CA68Bu;
  return (v >> 8) ^ (v >> 24);
}

// A number in [0, 1).
inline float unit(std::uint32_t v) { return static_cast<float>(mix24(v)) * 5.9604645e-8f; }

// The per-pixel base of the hash.
constexpr std::uint32_t pixel_key(std::int32_t x, std::int32_t y, std::uint32_t seed) {
  return (static_cast<std::uint32_t>(x) * 0x8DA6B343u) ^ (static_cast<std::uint32_t>(y) * 0xD8163841u) ^
         (seed * 0x9E3779B9u);
}

}  // namespace quorvantis::algo::detail
