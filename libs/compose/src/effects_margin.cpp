#include <algorithm>
#include <cmath>
#include <variant>

#include "quorvantis/compose/effects.h"

namespace quorvantis::compose::effects {

std::int32_t margin(const doc::Effects& effects) {
  namespace de = doc::effects;
  float m = 0.0f;
  for (std::size_t i = 0; i < effects.items.size(); ++i) {
    const de::Effect& e = effects.items[i];
    if (!de::is_enabled(e)) continue;
    float reach = 0.0f;
    switch (e.index()) {
      case de::kDropShadow:
      case de::kInnerShadow: {
        const auto& s = e.index() == de::kDropShadow ? std::get<de::kDropShadow>(e) : std::get<de::kInnerShadow>(e);
        reach = s.distance + s.size;
        break;
      }
      case de::kOuterGlow: reach = std::get<de::kOuterGlow>(e).size; break;
      case de::kInnerGlow: reach = std::get<de::kInnerGlow>(e).size; break;
      case de::kStroke: reach = std::get<de::kStroke>(e).size; break;
      case de::kSatin: reach = std::get<de::kSatin>(e).distance + std::get<de::kSatin>(e).size; break;
      case de::kBevelEmboss: reach = std::get<de::kBevelEmboss>(e).size + std::get<de::kBevelEmboss>(e).soften; break;
      default: break;
    }
    if (std::isfinite(reach)) m = std::max(m, reach);
  }
  m = std::clamp(m, 0.0f, 512.0f);
  return static_cast<std::int32_t>(std::ceil(m)) + 2;
}

}  // namespace quorvantis::compose::effects
