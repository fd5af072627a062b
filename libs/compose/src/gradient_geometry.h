#pragma once
// The per-placement part of effects::gradient_t, computed once so that the
// per-pixel work is a few multiplications. at(x, y) gives exactly what
// gradient_t gives for the same arguments.

#include <cmath>
#include <numbers>

#include "quorvantis/compose/gradient_fill.h"

namespace quorvantis::compose::detail {

struct GradientGeometry {
  doc::GradientStyle style = doc::GradientStyle::Linear;
  bool reverse = false;
  float theta = 0.0f, s = 0.0f, c = 1.0f;
  float cx = 0.0f, cy = 0.0f;
  float length = 1.0f;  // L
  float radius = 1.0f;  // R
  float h = 0.0f;

  GradientGeometry(doc::GradientStyle st, bool rev, const Rect& frame, float angle, float scale, float offset_x,
                   float offset_y);

  float at(float x, float y) const {
    const float dx = x - cx;
    const float dy = y - cy;
    const float u = c * dx - s * dy;
    float t = 0.0f;
    switch (style) {
      case doc::GradientStyle::Linear: t = (u - h) / length + 0.5f; break;
      case doc::GradientStyle::Radial: t = std::sqrt(dx * dx + dy * dy) / (radius * 0.5f); break;
      case doc::GradientStyle::Angle: {
        constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
        t = (theta - std::atan2(-dy, dx)) / kTwoPi;
        t = std::fmod(t, 1.0f);
        if (t < 0.0f) t += 1.0f;
        break;
      }
      case doc::GradientStyle::Reflected: t = std::fabs((u - h) / (length * 0.5f)); break;
      case doc::GradientStyle::Diamond: t = (std::fabs(s * dx + c * dy) + std::fabs(u)) / (radius * 0.5f); break;
    }
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return reverse ? 1.0f - t : t;
  }
};

// Width and height of a frame as the gradient code measures it.
inline float frame_extent(std::int32_t lo, std::int32_t hi) {
  const std::int64_t d = std::int64_t{hi} - lo;
  return d < 1 ? 1.0f : static_cast<float>(d);
}

}  // namespace quorvantis::compose::detail
