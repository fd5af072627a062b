#include "quorvantis/doc/locks.h"

namespace quorvantis::doc {

std::optional<LabelColor> label_from_id(std::string_view id) {
  for (std::size_t i = 0; i < kLabelColorIds.size(); ++i)
    if (kLabelColorIds[i] == id) return static_cast<LabelColor>(i);
  return std::nullopt;
}

}  // namespace quorvantis::doc
