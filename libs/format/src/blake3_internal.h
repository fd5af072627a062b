#pragma once
// What the BLAKE3 code shares between its portable file and the files built
// for one instruction set each.

#include <array>
#include <cstddef>
#include <cstdint>

namespace quorvantis::format::blake3_detail {

inline constexpr std::array<std::uint32_t, 8> kIv = {0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au,
                                                     0x510E527Fu, 0x9B05688Cu, 0x1F83D9ABu, 0x5BE0CD19u};
inline constexpr std::size_t kBlockLen = 64;
inline constexpr std::size_t kChunkLen = 1024;
inline constexpr std::uint32_t kChunkStart = 1;
inline constexpr std::uint32_t kChunkEnd = 2;
inline constexpr std::uint32_t kParent = 4;
inline constexpr std::uint32_t kRoot = 8;

// Message word order of every round: round r + 1 reads the words of round r
// through the published permutation.
inline constexpr std::array<std::array<std::uint8_t, 16>, 7> kSchedule = [] {
  constexpr std::array<std::uint8_t, 16> permutation = {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8};
  std::array<std::array<std::uint8_t, 16>, 7> s{};
  for (std::uint8_t i = 0; i < 16; ++i) s[0][i] = i;
  for (int r = 1; r < 7; ++r)
    for (int i = 0; i < 16; ++i) s[r][i] = s[r - 1][permutation[i]];
  return s;
}();

// The chaining values of `count` inputs of `blocks` whole 64-byte blocks
// each, all starting from the IV: input i uses the counter `counter + i` when
// `increment` is set (chunks) and `counter` otherwise (parents); its first
// block adds flags_start and its last flags_end to `flags`. Input i's eight
// words go to out[8 i .. 8 i + 7].
using HashMany = void (*)(const std::uint8_t* const* inputs, std::size_t count, std::size_t blocks,
                          std::uint64_t counter, bool increment, std::uint32_t flags, std::uint32_t flags_start,
                          std::uint32_t flags_end, std::uint32_t* out);

void hash_many_portable(const std::uint8_t* const* inputs, std::size_t count, std::size_t blocks,
                        std::uint64_t counter, bool increment, std::uint32_t flags, std::uint32_t flags_start,
                        std::uint32_t flags_end, std::uint32_t* out);
void hash_many_sse41(const std::uint8_t* const* inputs, std::size_t count, std::size_t blocks, std::uint64_t counter,
                     bool increment, std::uint32_t flags, std::uint32_t flags_start, std::uint32_t flags_end,
                     std::uint32_t* out);
void hash_many_avx2(const std::uint8_t* const* inputs, std::size_t count, std::size_t blocks, std::uint64_t counter,
                    bool increment, std::uint32_t flags, std::uint32_t flags_start, std::uint32_t flags_end,
                    std::uint32_t* out);
void hash_many_avx512(const std::uint8_t* const* inputs, std::size_t count, std::size_t blocks, std::uint64_t counter,
                      bool increment, std::uint32_t flags, std::uint32_t flags_start, std::uint32_t flags_end,
                      std::uint32_t* out);

}  // namespace quorvantis::format::blake3_detail
