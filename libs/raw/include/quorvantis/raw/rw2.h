#pragma once
// Panasonic RW2 decoding, raw format 5: 16-byte blocks of 10 12-bit or 9
// 14-bit samples, stored in 16 KB sections whose halves are rotated. Bands
// of rows unpack on the pool; the other formats are refused as Unsupported.

#include <array>
#include <cstdint>
#include <span>

#include "quorvantis/raw/error.h"
#include "quorvantis/raw/sensor.h"
#include "quorvantis/raw/tiff.h"

namespace quorvantis::raw::rw2 {

Result<sensor::Sensor> decode(const tiff::Tiff& tiff, const Limits& limits);

// The two 8-byte words of the block at logical position `logical` from
// `data` (the file from the raw data offset); words outside read as 0.
std::array<std::uint64_t, 2> block_words(std::span<const std::uint8_t> data, std::uint64_t logical);

// Pixel k of a block.
std::uint16_t block_pixel(const std::array<std::uint64_t, 2>& words, std::uint32_t k, std::uint32_t bits);

}  // namespace quorvantis::raw::rw2
