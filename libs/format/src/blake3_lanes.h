#pragma once
// BLAKE3 compression of several inputs at once, one input per vector lane.
// Included only by the instruction-set files (blake3_sse41.cpp,
// blake3_avx2.cpp), each compiled for its own instruction set: everything
// here has internal linkage so that no copy built for a newer processor can
// stand in for portable code.

#include <cstddef>
#include <cstdint>

#include "blake3_internal.h"

namespace quorvantis::format::blake3_detail {
namespace {

// V supplies the vector type V::T of V::kLanes 32-bit words and:
// set1, load (kLanes words), add, xor_, rot16, rot12, rot8, rot7,
// load_words(inputs, offset, m) filling m[0..15] with word i of
// every lane's 64-byte block at `offset`, and store_words(h, out) writing
// lane j's eight words to out[8 j .. 8 j + 7].
template <class V>
inline void g(typename V::T* v, int a, int b, int c, int d, typename V::T x, typename V::T y) {
  v[a] = V::add(V::add(v[a], v[b]), x);
  v[d] = V::rot16(V::xor_(v[d], v[a]));
  v[c] = V::add(v[c], v[d]);
  v[b] = V::rot12(V::xor_(v[b], v[c]));
  v[a] = V::add(V::add(v[a], v[b]), y);
  v[d] = V::rot8(V::xor_(v[d], v[a]));
  v[c] = V::add(v[c], v[d]);
  v[b] = V::rot7(V::xor_(v[b], v[c]));
}

template <class V>
inline void lanes(const std::uint8_t* const* inputs, std::size_t blocks, std::uint64_t counter, bool increment,
                  std::uint32_t flags, std::uint32_t flags_start, std::uint32_t flags_end, std::uint32_t* out) {
  using T = typename V::T;
  T h[8];
  for (int i = 0; i < 8; ++i) h[i] = V::set1(kIv[i]);
  std::uint32_t counter_words[2][V::kLanes];
  for (std::size_t j = 0; j < V::kLanes; ++j) {
    const std::uint64_t c = counter + (increment ? j : 0);
    counter_words[0][j] = static_cast<std::uint32_t>(c);
    counter_words[1][j] = static_cast<std::uint32_t>(c >> 32);
  }
  const T lo = V::load(counter_words[0]);
  const T hi = V::load(counter_words[1]);
  const T block_len = V::set1(static_cast<std::uint32_t>(kBlockLen));
  for (std::size_t b = 0; b < blocks; ++b) {
    T m[16];
    V::load_words(inputs, b * kBlockLen, m);
    std::uint32_t f = flags | (b == 0 ? flags_start : 0) | (b + 1 == blocks ? flags_end : 0);
    T v[16] = {h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7],
               V::set1(kIv[0]), V::set1(kIv[1]), V::set1(kIv[2]), V::set1(kIv[3]), lo, hi, block_len, V::set1(f)};
    // Unrolled, the schedule's word numbers become constants.
#pragma GCC unroll 7
    for (const auto& s : kSchedule) {
      g<V>(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
      g<V>(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
      g<V>(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
      g<V>(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
      g<V>(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
      g<V>(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
      g<V>(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
      g<V>(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    for (int i = 0; i < 8; ++i) h[i] = V::xor_(v[i], v[i + 8]);
  }
  V::store_words(h, out);
}

// Whole groups of V::kLanes inputs in vectors, the rest one by one.
template <class V>
inline void hash_many_lanes(const std::uint8_t* const* inputs, std::size_t count, std::size_t blocks,
                            std::uint64_t counter, bool increment, std::uint32_t flags, std::uint32_t flags_start,
                            std::uint32_t flags_end, std::uint32_t* out) {
  std::size_t i = 0;
  for (; i + V::kLanes <= count; i += V::kLanes)
    lanes<V>(inputs + i, blocks, counter + (increment ? i : 0), increment, flags, flags_start, flags_end, out + 8 * i);
  if (i < count)
    hash_many_portable(inputs + i, count - i, blocks, counter + (increment ? i : 0), increment, flags, flags_start,
                       flags_end, out + 8 * i);
}

}  // namespace
}  // namespace quorvantis::format::blake3_detail
