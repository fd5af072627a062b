#pragma once
// DNG decoding: picks the raw directory, reads its plane, and translates the
// tags development needs (active area, CFA, default crop, linearisation,
// levels, calibrations, white balance, exposure, names, orientation) into a
// Sensor. Of the opcode lists only the gain maps of the second are kept; the
// rest, like other tags read but not applied, become warnings. Runs on the
// caller's thread; the plane reader may use the pool.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/raw/color.h"
#include "quorvantis/raw/error.h"
#include "quorvantis/raw/sensor.h"
#include "quorvantis/raw/tiff.h"

namespace quorvantis::raw::dng {

Result<sensor::Sensor> decode(const tiff::Tiff& tiff, const Limits& limits);

// Nine finite values of a tag as a row-major 3 x 3 matrix.
std::optional<color::Mat3> matrix(const tiff::Tiff& tiff, std::span<const tiff::Entry> entries, std::uint16_t tag);

// A crop tag's value rounded to a whole number of pixels.
Result<std::uint64_t> crop_value(std::string_view name, double value);

// The colour filter step: pattern, plane colours, layout and the Bayer test.
Result<sensor::Cfa> cfa(const tiff::Tiff& tiff, std::span<const tiff::Entry> raw, const sensor::Area& active);

// The colour step: calibrations, analog balance and as-shot white from IFD0.
color::ColorInfo color_info(const tiff::Tiff& tiff, std::span<const tiff::Entry> ifd0, std::vector<std::string>& warnings);

// Kelvin of an EXIF light-source code, or `fallback` for codes without one.
double illuminant_temperature(std::optional<std::uint32_t> code, double fallback);

}  // namespace quorvantis::raw::dng
