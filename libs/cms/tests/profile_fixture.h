#pragma once
// Small profiles built field by field for the evaluation and transform tests.

#include <vector>

#include "quorvantis/cms/builtin.h"
#include "quorvantis/cms/profile.h"

namespace quorvantis::cms::test {

using profile::ColorSpace;
using profile::Lut;
using profile::LutKind;
using profile::Pcs;
using profile::Profile;
using profile::ProfileClass;

// A matrix/TRC RGB display profile with the sRGB colorants.
inline Profile matrix_rgb(const curve::Curve& trc = curve::Gamma{2.2}) {
  Profile p;
  p.profile_class = ProfileClass::Display;
  p.color_space = ColorSpace::Rgb;
  p.colorants = builtin::profile(builtin::Builtin::Srgb)->colorants;
  p.trc = std::array<curve::Curve, 3>{trc, trc, trc};
  return p;
}

inline Profile gray(Pcs pcs, const curve::Curve& trc) {
  Profile p;
  p.profile_class = ProfileClass::Display;
  p.color_space = ColorSpace::Gray;
  p.pcs = pcs;
  p.gray_trc = trc;
  return p;
}

// A table whose node values come from f over the unit cube.
inline Lut sampled_lut(std::size_t inputs, std::size_t outputs, std::size_t grid, LutKind kind,
                       const std::function<void(std::span<const float>, std::span<float>)>& f) {
  return Lut{{pipeline::Stage::Clut{clut::Clut::sample(std::vector<std::size_t>(inputs, grid), outputs, f)}},
             inputs,
             outputs,
             kind};
}

}  // namespace quorvantis::cms::test
