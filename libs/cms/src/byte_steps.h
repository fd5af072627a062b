#pragma once
// Built with the transform, defined beside the 8-bit loop that reads them.

#include <vector>

#include "quorvantis/cms/transform.h"

namespace quorvantis::cms::transform {

// The byte steps of a compiled three-channel matrix/TRC transform, or none
// when its output tables can't be looked up that way exactly.
std::vector<ByteSteps> byte_steps_of(const Transform& t);

}  // namespace quorvantis::cms::transform
