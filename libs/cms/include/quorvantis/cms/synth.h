#pragma once
// Pieces of the CMYK printing-condition synthesiser.

#include <array>

namespace quorvantis::cms::synth {

// Projects trial ink amounts (c, m, y) back into the printable region: each
// within 0..1 and their sum within `limit`. Up to three passes share the
// excess among the inks above 0 and clamp again; a fourth pass subtracts
// without clamping (the solver clamps its result afterwards).
std::array<double, 3> project_ink(std::array<double, 3> cmy, double limit);

}  // namespace quorvantis::cms::synth
