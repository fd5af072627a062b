#pragma once
// Copying runs of interleaved pixels while adding or dropping their one
// alpha sample, for the copies between images and surface tiles. Pixels
// have 1, 3 or 4 colour samples of 1, 2 or 4 bytes.

#include <cstddef>
#include <cstdint>

namespace quorvantis::io::flat {

// n pixels of `colors` samples of `bytes` each from `src`, each followed in
// `dst` by the `bytes` of `alpha`.
void copy_adding_alpha(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, std::uint32_t colors,
                       std::uint32_t bytes, const std::uint8_t* alpha);
// n pixels of `colors` samples and one alpha sample from `src`, the colour
// samples alone to `dst`.
void copy_dropping_alpha(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, std::uint32_t colors,
                         std::uint32_t bytes);

}  // namespace quorvantis::io::flat
