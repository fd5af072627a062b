#pragma once
// The data-parallel helper the RAW passes share: a mutable buffer cut into
// chunks, each handed to the pool with its index (see base/par.h).

#include "quorvantis/base/par.h"

namespace quorvantis::raw::par {
using base::par::chunks_mut;
}  // namespace quorvantis::raw::par
