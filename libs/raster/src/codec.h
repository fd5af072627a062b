#pragma once
// Row kernels shared by the surface operations: sample decoding and encoding
// over runs, pattern fills and byte comparisons. Every kernel gives results
// identical to the per-sample rules of color/format.h, bit for bit.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "quorvantis/color/format.h"

namespace quorvantis::raster::detail {

// Stored samples are little-endian; on this host they are native.
static_assert(std::endian::native == std::endian::little, "little-endian host expected");

using color::SampleType;

inline constexpr std::size_t kBlock = 16;

// byte / 255 for every byte: the same single-precision division, done once.
inline constexpr std::array<float, 256> kU8ToFloat = [] {
  std::array<float, 256> t{};
  for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<float>(i) / 255.0f;
  return t;
}();

// The U8/U16 encodings, equal to color::encode_u8/encode_u16 for every input:
// NaN and negatives go to 0 at the first clamp, and 1 x scale + 0.5
// truncates to the top code, so no clamp after scaling is needed.
inline std::int32_t encode_scaled(float v, float scale) noexcept {
  float c = v > 0.0f ? v : 0.0f;
  c = c < 1.0f ? c : 1.0f;
  return static_cast<std::int32_t>(c * scale + 0.5f);
}

#if defined(__SSE2__)
// The same steps four lanes at a time. maxps(v, 0) gives 0 for NaN, as the
// first clamp does; the compiler cannot if-convert the scalar form itself
// because the comparisons and the conversion may raise FP flags.
inline __m128i encode_scaled4(const float* src, __m128 scale) noexcept {
  __m128 c = _mm_max_ps(_mm_loadu_ps(src), _mm_setzero_ps());
  c = _mm_min_ps(c, _mm_set1_ps(1.0f));
  return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, scale), _mm_set1_ps(0.5f)));
}
#endif

inline void decode_u8(const std::uint8_t* src, float* dst, std::size_t n) noexcept {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes widened to floats and divided by 255 in vector lanes: the
  // same correctly rounded division the table holds, and measurably faster
  // than a table load per byte on long runs.
  const __m128 k = _mm_set1_ps(255.0f);
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    __m128i lo = _mm_unpacklo_epi8(b, zero), hi = _mm_unpackhi_epi8(b, zero);
    _mm_storeu_ps(dst + i, _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)), k));
    _mm_storeu_ps(dst + i + 4, _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)), k));
    _mm_storeu_ps(dst + i + 8, _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)), k));
    _mm_storeu_ps(dst + i + 12, _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)), k));
  }
#endif
  for (; i < n; ++i) dst[i] = kU8ToFloat[src[i]];
}

inline void decode_u16(const std::uint8_t* src, float* dst, std::size_t n) noexcept {
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    std::uint16_t u[kBlock];
    std::memcpy(u, src + 2 * i, sizeof u);
    for (std::size_t j = 0; j < kBlock; ++j) dst[i + j] = static_cast<float>(u[j]) / 65535.0f;
  }
  for (; i < n; ++i) {
    std::uint16_t u;
    std::memcpy(&u, src + 2 * i, 2);
    dst[i] = static_cast<float>(u) / 65535.0f;
  }
}

inline void encode_u8(const float* src, std::uint8_t* dst, std::size_t n) noexcept {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128 scale = _mm_set1_ps(255.0f);
  for (; i + 16 <= n; i += 16) {
    __m128i a = _mm_packs_epi32(encode_scaled4(src + i, scale), encode_scaled4(src + i + 4, scale));
    __m128i b = _mm_packs_epi32(encode_scaled4(src + i + 8, scale), encode_scaled4(src + i + 12, scale));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(a, b));
  }
#endif
  for (; i < n; ++i) dst[i] = static_cast<std::uint8_t>(encode_scaled(src[i], 255.0f));
}

inline void encode_u16(const float* src, std::uint8_t* dst, std::size_t n) noexcept {
  std::size_t i = 0;
#if defined(__SSE2__)
  // No unsigned 32-to-16 pack before SSE4.1: shift into the signed range,
  // pack, and flip the top bit back.
  const __m128 scale = _mm_set1_ps(65535.0f);
  const __m128i bias = _mm_set1_epi32(32768);
  const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
  for (; i + 8 <= n; i += 8) {
    __m128i a = _mm_sub_epi32(encode_scaled4(src + i, scale), bias);
    __m128i b = _mm_sub_epi32(encode_scaled4(src + i + 4, scale), bias);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), _mm_xor_si128(_mm_packs_epi32(a, b), flip));
  }
#endif
  for (; i < n; ++i) {
    auto u = static_cast<std::uint16_t>(encode_scaled(src[i], 65535.0f));
    std::memcpy(dst + 2 * i, &u, 2);
  }
}

// n samples from stored bytes to normalised floats.
inline void decode_samples(const std::uint8_t* src, SampleType s, float* dst, std::size_t n) noexcept {
  switch (s) {
    case SampleType::U8: decode_u8(src, dst, n); return;
    case SampleType::U16: decode_u16(src, dst, n); return;
    case SampleType::F32: std::memcpy(dst, src, n * sizeof(float)); return;
  }
}

// n normalised floats to stored bytes.
inline void encode_samples(const float* src, SampleType s, std::uint8_t* dst, std::size_t n) noexcept {
  switch (s) {
    case SampleType::U8: encode_u8(src, dst, n); return;
    case SampleType::U16: encode_u16(src, dst, n); return;
    case SampleType::F32: std::memcpy(dst, src, n * sizeof(float)); return;
  }
}

// `count` copies of an `size`-element pattern, by doubling block copies.
template <class T>
void fill_pattern(T* dst, const T* pattern, std::size_t size, std::size_t count) noexcept {
  std::size_t total = size * count;
  if (total == 0) return;
  std::memcpy(dst, pattern, size * sizeof(T));
  std::size_t done = size;
  while (done < total) {
    std::size_t n = done < total - done ? done : total - done;
    std::memcpy(dst + done, dst, n * sizeof(T));
    done += n;
  }
}

inline bool all_zero(const std::uint8_t* p, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// Index of the first byte where a and b differ, or n.
inline std::size_t first_mismatch(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) noexcept {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return i + static_cast<std::size_t>(std::countr_zero(x ^ y) / 8);
  }
  for (; i < n; ++i)
    if (a[i] != b[i]) return i;
  return n;
}

// One past the index of the last byte where a and b differ, or 0.
inline std::size_t last_mismatch_end(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) noexcept {
  std::size_t i = n;
  for (; i >= 8; i -= 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i - 8, 8);
    std::memcpy(&y, b + i - 8, 8);
    if (x != y) return i - static_cast<std::size_t>(std::countl_zero(x ^ y) / 8);
  }
  for (; i > 0; --i)
    if (a[i - 1] != b[i - 1]) return i;
  return 0;
}

}  // namespace quorvantis::raster::detail
