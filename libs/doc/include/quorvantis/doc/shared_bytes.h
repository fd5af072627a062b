#pragma once
// Byte blocks kept unchanged from files (ICC profiles, EXIF, raw PSD data of
// shapes, texts and paths, embedded files), shared by every copy of the
// record that holds them, never modified once stored and compared by content.

#include <cstdint>
#include <vector>

#include "quorvantis/base/shared_block.h"

namespace quorvantis::doc {

using SharedBytes = base::SharedBlock<std::vector<std::uint8_t>>;

}  // namespace quorvantis::doc
