// Four inputs at a time in 128-bit vectors. Built with -msse4.1 and called
// only when the processor reports SSE4.1.

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "blake3_lanes.h"

namespace quorvantis::format::blake3_detail {
namespace {

struct Sse41 {
  using T = __m128i;
  static constexpr std::size_t kLanes = 4;

  static T set1(std::uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }
  static T add(T a, T b) { return _mm_add_epi32(a, b); }
  static T xor_(T a, T b) { return _mm_xor_si128(a, b); }
  static T rot16(T x) { return _mm_shuffle_epi8(x, _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13)); }
  static T rot8(T x) { return _mm_shuffle_epi8(x, _mm_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12)); }
  static T rot12(T x) { return _mm_or_si128(_mm_srli_epi32(x, 12), _mm_slli_epi32(x, 20)); }
  static T rot7(T x) { return _mm_or_si128(_mm_srli_epi32(x, 7), _mm_slli_epi32(x, 25)); }

  static T load(const std::uint32_t* w) { return _mm_loadu_si128(reinterpret_cast<const T*>(w)); }

  // Rows r[0..3] of four words each become columns.
  static void transpose(T* r) {
    T t0 = _mm_unpacklo_epi32(r[0], r[1]), t1 = _mm_unpackhi_epi32(r[0], r[1]);
    T t2 = _mm_unpacklo_epi32(r[2], r[3]), t3 = _mm_unpackhi_epi32(r[2], r[3]);
    r[0] = _mm_unpacklo_epi64(t0, t2);
    r[1] = _mm_unpackhi_epi64(t0, t2);
    r[2] = _mm_unpacklo_epi64(t1, t3);
    r[3] = _mm_unpackhi_epi64(t1, t3);
  }

  static void load_words(const std::uint8_t* const* inputs, std::size_t offset, T* m) {
    for (int quarter = 0; quarter < 4; ++quarter) {
      T* r = m + 4 * quarter;
      for (int j = 0; j < 4; ++j)
        r[j] = _mm_loadu_si128(reinterpret_cast<const T*>(inputs[j] + offset + 16 * quarter));
      transpose(r);
    }
  }

  static void store_words(const T* h, std::uint32_t* out) {
    for (int half = 0; half < 2; ++half) {
      T r[4] = {h[4 * half], h[4 * half + 1], h[4 * half + 2], h[4 * half + 3]};
      transpose(r);
      for (int j = 0; j < 4; ++j) _mm_storeu_si128(reinterpret_cast<T*>(out + 8 * j + 4 * half), r[j]);
    }
  }
};

}  // namespace

void hash_many_sse41(const std::uint8_t* const* inputs, std::size_t count, std::size_t blocks, std::uint64_t counter,
                     bool increment, std::uint32_t flags, std::uint32_t flags_start, std::uint32_t flags_end,
                     std::uint32_t* out) {
  hash_many_lanes<Sse41>(inputs, count, blocks, counter, increment, flags, flags_start, flags_end, out);
}

}  // namespace quorvantis::format::blake3_detail

#endif
