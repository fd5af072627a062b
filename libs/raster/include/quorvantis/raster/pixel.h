#pragma once
// One pixel at a time: encoding normalised values into stored bytes and
// converting values between pixel formats through straight RGBA floats.
// Values are 32-bit floats in the format's sample order (colour channels of
// the mode, then alpha), 0..1 for integer samples, unbounded for F32.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "quorvantis/color/format.h"

namespace quorvantis::color::convert {
struct CmykSpace;
}

namespace quorvantis::raster {

using color::PixelFormat;

// Red, green, blue, alpha; straight alpha, never clamped here.
using Rgba = std::array<float, 4>;

// Encodes values[i] into sample i for i < min(values, channels); the other
// samples of `out` keep their bytes. `out` must hold every sample written.
void encode_pixel(const PixelFormat& format, std::span<const float> values, std::span<std::uint8_t> out);

// values[i] into sample i of a run of samples of one type, as encode_pixel
// encodes each; `out` holds values.size() samples.
void encode_samples(std::span<const float> values, color::SampleType sample, std::uint8_t* out);

// A format without alpha reads as opaque. CMYK goes through `cmyk` (a
// document's own space; none: the default transforms), Lab through the Lab
// formulas.
Rgba to_rgba(const PixelFormat& format, std::span<const float> values, const color::convert::CmykSpace* cmyk = nullptr);

// The format's channels() values for a colour, alpha appended when the format
// has it.
std::vector<float> from_rgba(const PixelFormat& format, const Rgba& color);
// The same into the first channels() entries of `out`, returning that count;
// later entries are untouched and nothing is allocated.
std::size_t from_rgba_into(const PixelFormat& format, const Rgba& color, std::span<float> out);

// Same mode: colour copied, alpha carried, added as 1.0 or dropped.
// Otherwise through RGBA.
std::vector<float> convert_pixel(const PixelFormat& source, const PixelFormat& target, std::span<const float> values);

}  // namespace quorvantis::raster
