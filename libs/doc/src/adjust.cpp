#include "quorvantis/doc/adjust.h"

#include <algorithm>
#include <cmath>

#include "quorvantis/base/json.h"

namespace quorvantis::doc::adjust {

std::array<float, 4> HueRange::canonical_bounds(std::array<float, 4> b) {
  for (float x : b)
    if (!std::isfinite(x)) return {-45.0f, -15.0f, 15.0f, 45.0f};
  // Remainder with the sign of x, moved into [0, 360).
  auto wrap = [](float x) {
    float r = std::fmod(x, 360.0f);
    if (r < 0.0f) r += 360.0f;
    return r;
  };
  float a = b[0];
  float limit = a + 359.0f;
  float f = std::min(a + wrap(b[1] - a), limit);
  float h = std::min(f + wrap(b[2] - f), limit);
  float l = std::min(h + wrap(b[3] - h), limit);
  float m = (f + h) / 2.0f;
  float shift = wrap(m + 30.0f) - 30.0f - m;
  return {a + shift, f + shift, h + shift, l + shift};
}

}  // namespace quorvantis::doc::adjust

QV_DOC_ADJUST_JSON(QV_JSON_INSTANCE)
