#pragma once
// Colour arithmetic shared by every subsystem: CMYK and Lab conversions to
// and from display sRGB. The CMYK routes prefer the CMYK space installed on
// the calling thread, then the process-wide default transforms, then plain
// formulas.

#include <array>

namespace quorvantis::color::convert {

// C, M, Y, K ink amounts 0..1 to three sRGB values.
std::array<float, 3> cmyk_to_rgb(const std::array<float, 4>& cmyk);
// Three sRGB values to C, M, Y, K.
std::array<float, 4> rgb_to_cmyk(const std::array<float, 3>& rgb);
// L* 0..100, unscaled a*, b* to sRGB clamped to 0..1 (D50 white).
std::array<float, 3> lab_to_srgb(float l, float a, float b);
// sRGB to unscaled L*, a*, b*.
std::array<float, 3> srgb_to_lab(const std::array<float, 3>& rgb);

}  // namespace quorvantis::color::convert
