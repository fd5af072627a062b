#pragma once
// Records of the document keep some JSON values as they are (the attribute
// objects of named text styles, the style sheets' raw PSD data).

#include "quorvantis/base/json_value.h"

namespace quorvantis::doc {
using base::json_equal;
using base::JsonValue;
}  // namespace quorvantis::doc
