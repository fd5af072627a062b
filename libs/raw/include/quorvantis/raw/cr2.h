#pragma once
// CR2 decoding: the lossless JPEG stream cut into vertical slices becomes one
// mosaic plane; black level, clip level and filter phase are measured from
// the data where the file does not record them, and the as-shot white comes
// from the camera's colour data. Runs on the caller's thread; keeps nothing.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "quorvantis/raw/error.h"
#include "quorvantis/raw/sensor.h"
#include "quorvantis/raw/tiff.h"

namespace quorvantis::raw::cr2 {

Result<sensor::Sensor> decode(const tiff::Tiff& tiff, const Limits& limits);

// The camera directory at the value of the first maker-note entry.
std::optional<tiff::Ifd> maker_note(const tiff::Tiff& tiff, std::span<const tiff::Ifd> ifds);

// Four black levels indexed by (row mod 2) x 2 + (column mod 2), measured
// over the rectangle; none when it is under 2 x 2, leaves the data or misses
// a parity.
std::optional<std::array<float, 4>> masked_black(std::span<const std::uint16_t> samples, std::uint64_t plane_width,
                                                 std::uint64_t x, std::uint64_t y, std::uint64_t width,
                                                 std::uint64_t height);

// The saturation level when enough sampled values lie within 1/256 of the
// largest, else 2^bits - 1.
float clip_level(std::span<const std::uint16_t> samples, std::uint32_t bits);

// The row (0 or 1) holding red, from how alike diagonal neighbours are;
// none when undecided.
std::optional<std::uint64_t> measured_red_row(std::span<const std::uint16_t> samples, std::uint64_t plane_width,
                                              const sensor::Area& active, double black, double clip);

// Black levels indexed by absolute parity, re-indexed from the active area's corner.
sensor::BlackLevels realign_black(const sensor::BlackLevels& black, std::uint64_t left, std::uint64_t top);

// (red, 1, blue) multipliers from the colour data.
std::optional<std::array<double, 3>> as_shot_wb(const tiff::Tiff& tiff, const tiff::Ifd& camera);

}  // namespace quorvantis::raw::cr2
