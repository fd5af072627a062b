#pragma once
// Eight BLAKE3 inputs at a time in 256-bit vectors, for the translation
// units built with -mavx2 (and with -mavx512vl for its rotates).

#include <immintrin.h>

#include "blake3_lanes.h"

namespace quorvantis::format::blake3_detail {
namespace {

struct Avx2 {
  using T = __m256i;
  static constexpr std::size_t kLanes = 8;

  static T set1(std::uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
  static T add(T a, T b) { return _mm256_add_epi32(a, b); }
  static T xor_(T a, T b) { return _mm256_xor_si256(a, b); }
#if defined(__AVX512VL__)
  // One rotate instruction each where AVX-512VL is there.
  static T rot16(T x) { return _mm256_ror_epi32(x, 16); }
  static T rot12(T x) { return _mm256_ror_epi32(x, 12); }
  static T rot8(T x) { return _mm256_ror_epi32(x, 8); }
  static T rot7(T x) { return _mm256_ror_epi32(x, 7); }
#else
  static T rot16(T x) {
    const T k = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1, 6, 7, 4, 5, 10, 11,
                                 8, 9, 14, 15, 12, 13);
    return _mm256_shuffle_epi8(x, k);
  }
  static T rot8(T x) {
    const T k = _mm256_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12, 1, 2, 3, 0, 5, 6, 7, 4, 9, 10,
                                 11, 8, 13, 14, 15, 12);
    return _mm256_shuffle_epi8(x, k);
  }
  static T rot12(T x) { return _mm256_or_si256(_mm256_srli_epi32(x, 12), _mm256_slli_epi32(x, 20)); }
  static T rot7(T x) { return _mm256_or_si256(_mm256_srli_epi32(x, 7), _mm256_slli_epi32(x, 25)); }
#endif

  static T load(const std::uint32_t* w) { return _mm256_loadu_si256(reinterpret_cast<const T*>(w)); }

  // Rows r[0..7] of eight words each become columns: r[j] word i moves to
  // r[i] word j.
  static void transpose(T* r) {
    T t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    T t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    T t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    T t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    T u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
    T u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
    T u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
    T u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
    r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
  }

  static void load_words(const std::uint8_t* const* inputs, std::size_t offset, T* m) {
    // Eight streams a kilobyte apart: asking ahead keeps them coming from
    // memory while the rounds run.
    for (int j = 0; j < 8; ++j) _mm_prefetch(reinterpret_cast<const char*>(inputs[j] + offset + 512), _MM_HINT_T0);
    for (int half = 0; half < 2; ++half) {
      T* r = m + 8 * half;
      for (int j = 0; j < 8; ++j) r[j] = _mm256_loadu_si256(reinterpret_cast<const T*>(inputs[j] + offset + 32 * half));
      transpose(r);
    }
  }

  static void store_words(const T* h, std::uint32_t* out) {
    T r[8] = {h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7]};
    transpose(r);
    for (int j = 0; j < 8; ++j) _mm256_storeu_si256(reinterpret_cast<T*>(out + 8 * j), r[j]);
  }
};

}  // namespace
}  // namespace quorvantis::format::blake3_detail
