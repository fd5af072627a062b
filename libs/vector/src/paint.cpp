#include "quorvantis/vector/paint.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "quorvantis/base/numbers.h"

namespace quorvantis::vector {
namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;

// The layout of a gradient in its reference box.
struct Frame {
  double w, h;        // box size, at least 1
  double theta;       // radians
  double sigma;       // scale, at least 0.001
  double cx, cy;      // centre
  double cos_t, sin_t;
};

Frame frame_of(const Box& box, float angle, float scale, const std::array<float, 2>& offset) {
  Frame f{};
  f.w = std::max(box[2] - box[0], 1.0);
  f.h = std::max(box[3] - box[1], 1.0);
  f.theta = static_cast<double>(angle) * kDegToRad;
  f.sigma = std::max(static_cast<double>(scale), 0.001);
  f.cx = box[0] + f.w / 2 + static_cast<double>(offset[0]) * f.w;
  f.cy = box[1] + f.h / 2 + static_cast<double>(offset[1]) * f.h;
  f.cos_t = std::cos(f.theta);
  f.sin_t = std::sin(f.theta);
  return f;
}

// The box's extent along a direction, at least 1.
double natural_length(double w, double h, double cos_t, double sin_t) {
  return std::max(std::min(w / std::max(std::abs(cos_t), 1e-6), h / std::max(std::abs(sin_t), 1e-6)), 1.0);
}

bool position_less(float a, float b) { return base::total_less(a, b); }

// Moves the ends of a linear or reflected gradient onto whole pixels so that
// it renders the same wherever it is laid out.
void snap_ends(GradientPaint& g) {
  const Frame f = frame_of(g.ref_box, g.angle, g.scale, g.offset);
  const double hl = natural_length(f.w, f.h, f.cos_t, f.sin_t) * f.sigma * 0.5;
  const double hvx = hl * f.cos_t;
  const double hvy = hl * -f.sin_t;
  const double end_x = std::floor(f.cx + hvx + 1e-4);
  const double end_y = std::floor(f.cy + hvy + 1e-4);
  const bool linear = g.style == doc::GradientStyle::Linear;
  double start_x = f.cx;
  double start_y = f.cy;
  double cx = f.cx;
  double cy = f.cy;
  if (linear) {
    start_x = std::floor(f.cx - hvx + 1e-4);
    start_y = std::floor(f.cy - hvy + 1e-4);
    cx = (start_x + end_x) / 2;
    cy = (start_y + end_y) / 2;
  }
  const double vx = end_x - start_x;
  const double vy = end_y - start_y;
  const double len = std::hypot(vx, vy);
  if (len < 0.5) return;
  const double theta = std::atan2(-vy, vx);
  const double full = linear ? len : 2 * len;
  const double natural = natural_length(f.w, f.h, std::cos(theta), std::sin(theta));
  g.offset = {static_cast<float>(static_cast<double>(g.offset[0]) + (cx - f.cx) / f.w),
              static_cast<float>(static_cast<double>(g.offset[1]) + (cy - f.cy) / f.h)};
  g.angle = static_cast<float>(theta * kRadToDeg);
  g.scale = static_cast<float>(full / natural);
}

GradientPaint gradient_paint(const doc::GradientFill& fill, const Box& box, const color::convert::CmykSpace* cmyk) {
  GradientPaint g;
  g.ref_box = box;
  g.stops.reserve(fill.stops.size());
  for (const auto& [pos, color] : fill.stops) {
    const auto rgb = color.to_rgb(cmyk);
    g.stops.push_back({pos, Rgba{rgb[0], rgb[1], rgb[2], color.alpha}});
  }
  std::stable_sort(g.stops.begin(), g.stops.end(),
                   [](const auto& a, const auto& b) { return position_less(a.first, b.first); });
  g.opacity_stops = fill.opacity_stops;
  std::stable_sort(g.opacity_stops.begin(), g.opacity_stops.end(),
                   [](const auto& a, const auto& b) { return position_less(a.first, b.first); });
  g.midpoints = fill.midpoints;
  g.reverse = fill.reverse;
  g.dither = fill.dither;
  g.style = fill.style;
  g.offset = {fill.offset.first, fill.offset.second};
  g.angle = fill.angle;
  g.scale = fill.scale;
  const bool snaps = g.style == doc::GradientStyle::Linear || g.style == doc::GradientStyle::Reflected;
  if (snaps && std::isfinite(g.offset[0]) && std::isfinite(g.offset[1]) && std::isfinite(g.angle) &&
      std::isfinite(g.scale)) {
    snap_ends(g);
  }
  return g;
}

float clamp_unit(float v) { return std::clamp(v, 0.0f, 1.0f); }

Rgba stop_color(const GradientPaint& g, float t) {
  const auto& s = g.stops;
  if (s.empty()) return {0, 0, 0, 0};
  if (t <= s.front().first) return s.front().second;
  for (std::size_t k = 0; k + 1 < s.size(); ++k) {
    const float p0 = s[k].first;
    const float p1 = s[k + 1].first;
    if (!(p1 >= t)) continue;
    float g_frac = p1 > p0 ? (t - p0) / (p1 - p0) : 0.0f;
    float m = k < g.midpoints.size() ? g.midpoints[k] : 0.5f;
    m = std::clamp(m, 0.05f, 0.95f);
    if (!(std::abs(m - 0.5f) < 1e-6f)) {
      g_frac = g_frac <= m ? g_frac * 0.5f / m : 0.5f + (g_frac - m) * 0.5f / (1.0f - m);
    }
    const Rgba& a = s[k].second;
    const Rgba& b = s[k + 1].second;
    Rgba out{};
    for (std::size_t c = 0; c < 4; ++c) out[c] = a[c] + (b[c] - a[c]) * g_frac;
    return out;
  }
  return s.back().second;
}

float opacity_at(const GradientPaint& g, float t) {
  const auto& s = g.opacity_stops;
  if (s.empty()) return 1.0f;
  if (t <= s.front().first) return s.front().second;
  for (std::size_t k = 0; k + 1 < s.size(); ++k) {
    const float p0 = s[k].first;
    const float p1 = s[k + 1].first;
    if (!(p1 >= t)) continue;
    const float frac = p1 > p0 ? (t - p0) / (p1 - p0) : 0.0f;
    return s[k].second + (s[k + 1].second - s[k].second) * frac;
  }
  return s.back().second;
}

Rgba gradient_at(const GradientPaint& g, double px, double py) {
  const Frame f = frame_of(g.ref_box, g.angle, g.scale, g.offset);
  const double dx = px - f.cx;
  const double dy = py - f.cy;
  const double u = f.cos_t * dx - f.sin_t * dy;
  // u of the point half a pixel up and left: linear ramps start on a pixel
  // edge rather than on a centre.
  const double u_edge = u - (f.cos_t - f.sin_t) / 2;
  const double len = natural_length(f.w, f.h, f.cos_t, f.sin_t) * f.sigma;
  const double radius =
      std::max(std::sqrt((f.w * f.cos_t) * (f.w * f.cos_t) + (f.h * f.sin_t) * (f.h * f.sin_t)), 1.0) * f.sigma;
  double t = 0;
  switch (g.style) {
    case doc::GradientStyle::Linear: t = u_edge / len + 0.5; break;
    case doc::GradientStyle::Radial: t = std::sqrt(dx * dx + dy * dy) / (radius / 2); break;
    case doc::GradientStyle::Angle: {
      t = std::fmod((f.theta - std::atan2(-dy, dx)) / (2 * std::numbers::pi), 1.0);
      if (t < 0) t += 1;
      break;
    }
    case doc::GradientStyle::Reflected: t = std::abs(u_edge) / (len / 2); break;
    case doc::GradientStyle::Diamond:
      t = (std::abs(f.sin_t * dx + f.cos_t * dy) + std::abs(u)) / (radius / 2);
      break;
  }
  t = std::clamp(t, 0.0, 1.0);
  if (g.reverse) t = 1 - t;
  const auto tf = static_cast<float>(t);
  Rgba c = stop_color(g, tf);
  c[3] *= opacity_at(g, tf);
  if (g.dither) {
    const auto x = static_cast<std::uint32_t>(base::sat_cast<std::int32_t>(std::floor(px)));
    const auto y = static_cast<std::uint32_t>(base::sat_cast<std::int32_t>(std::floor(py)));
    std::uint32_t h = (x * 0x9E3779B1u) ^ (y * 0x85EBCA77u);
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    const float delta = (static_cast<float>(h & 0xFFFFu) / 65535.0f - 0.5f) / 255.0f;
    for (std::size_t i = 0; i < 3; ++i) c[i] = clamp_unit(c[i] + delta);
  }
  return c;
}

}  // namespace

Paint Paint::from_fill(const doc::Fill& fill, const Box& layer_box, const Box& fallback_box,
                       const color::convert::CmykSpace* cmyk) {
  return std::visit(
      [&](const auto& f) -> Paint {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, color::Color>) {
          const auto rgb = f.to_rgb(cmyk);
          return Paint{SolidPaint{Rgba{rgb[0], rgb[1], rgb[2], f.alpha}}};
        } else if constexpr (std::is_same_v<T, doc::GradientFill>) {
          return Paint{gradient_paint(f, f.align ? layer_box : fallback_box, cmyk)};
        } else {
          // Pattern paint is not drawn by shapes.
          return Paint{NoPaint{}};
        }
      },
      fill);
}

Rgba Paint::at(double px, double py) const {
  switch (kind.index()) {
    case 1: return std::get<SolidPaint>(kind).color;
    case 2: return gradient_at(std::get<GradientPaint>(kind), px, py);
    default: return {0, 0, 0, 0};
  }
}

}  // namespace quorvantis::vector
