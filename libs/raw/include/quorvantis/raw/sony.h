#pragma once
// Sony compressed ARW ("craw"): rows of 32-byte groups, each two 16-byte
// blocks of 16 samples (an 11-bit minimum and maximum, their positions and
// 7-bit steps), mapped through a 14-bit tone curve of four breakpoints. Rows
// are independent and decode in bands on the pool. Keeps nothing.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quorvantis/raw/error.h"
#include "quorvantis/raw/sensor.h"
#include "quorvantis/raw/tiff.h"

namespace quorvantis::raw::sony {

using Curve = std::array<std::uint16_t, 2048>;

// None unless exactly four breakpoints rise (not strictly) up to 16384.
std::optional<Curve> tone_curve(std::span<const std::uint32_t> breakpoints);

// The 16 11-bit samples of one block, before the curve.
std::array<std::uint16_t, 16> decode_block(std::span<const std::uint8_t, 16> block);

// The 14-bit plane of a raw directory with Compression 32767; the plane
// passes the limits and the memory check before it is allocated.
Result<sensor::Plane> read_craw(const tiff::Tiff& file, std::span<const tiff::Entry> raw, const Limits& limits);

}  // namespace quorvantis::raw::sony
