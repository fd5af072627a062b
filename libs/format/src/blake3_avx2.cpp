// Eight inputs at a time in 256-bit vectors. Built with -mavx2 and called
// only when the processor reports AVX2.

#if defined(__x86_64__) || defined(__i386__)
#include "blake3_avx2.h"

namespace quorvantis::format::blake3_detail {

void hash_many_avx2(const std::uint8_t* const* inputs, std::size_t count, std::size_t blocks, std::uint64_t counter,
                    bool increment, std::uint32_t flags, std::uint32_t flags_start, std::uint32_t flags_end,
                    std::uint32_t* out) {
  hash_many_lanes<Avx2>(inputs, count, blocks, counter, increment, flags, flags_start, flags_end, out);
}

}  // namespace quorvantis::format::blake3_detail

#endif
