#include "quorvantis/doc/effects.h"

#include <algorithm>

#include "quorvantis/base/json.h"

namespace quorvantis::doc::effects {

bool is_enabled(const Effect& e) {
  return std::visit(
      [](const auto& kind) {
        if constexpr (std::is_same_v<std::decay_t<decltype(kind)>, Bevel>)
          return kind.enabled;
        else
          return kind.common.enabled;
      },
      e);
}

bool Effects::shows_effects() const { return enabled && std::ranges::any_of(items, is_enabled); }


}  // namespace quorvantis::doc::effects

QV_DOC_EFFECTS_JSON(QV_JSON_INSTANCE)
