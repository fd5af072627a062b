#pragma once
// The ICC version 4.3 writer. Its output depends only on the profile's fields
// (fixed date 2026-01-01, zero profile ID), so equal fields give equal bytes
// and the content hash of a program-made profile is stable.

#include <cstdint>
#include <string_view>
#include <vector>

#include "quorvantis/cms/curve.h"
#include "quorvantis/cms/profile.h"

namespace quorvantis::cms::write {

// The whole profile. Never fails and never reads `encoded`; a lut element
// whose stages the ICC element forms cannot hold is left out.
std::vector<std::uint8_t> encode(const profile::Profile& profile);

// A one-record 'mluc' element (language "en", country "US").
std::vector<std::uint8_t> mluc(std::string_view text);
// An 'XYZ ' element.
std::vector<std::uint8_t> xyz_type(double x, double y, double z);
// The 'curv' or 'para' element of a curve, unpadded.
std::vector<std::uint8_t> curve_elem(const curve::Curve& c);
// Appends each curve's element followed by zeros up to a multiple of 4.
void append_curve_run(std::vector<std::uint8_t>& out, const std::vector<curve::Curve>& curves);

// The numeric encodings: s15Fixed16 rounds half away from zero, saturates
// and writes NaN as 0; table entries clamp to 0..1 (NaN as 0) and quantise
// as v x 255 + 0.5 or v x 65535 + 0.5, truncated.
std::int32_t s15(double v);
std::uint8_t entry8(float v);
std::uint16_t entry16(float v);

}  // namespace quorvantis::cms::write
