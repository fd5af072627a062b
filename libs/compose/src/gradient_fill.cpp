// Gradient placement, positions, handles, fill-layer ramps and gradient
// fills.

#include "quorvantis/compose/gradient_fill.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <variant>

#include "gradient_geometry.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/base/par.h"

namespace quorvantis::compose {

using doc::GradientStyle;

namespace detail {

GradientGeometry::GradientGeometry(GradientStyle st, bool rev, const Rect& frame, float angle, float scale,
                                   float offset_x, float offset_y)
    : style(st), reverse(rev) {
  theta = angle * 0.017453292f;
  s = std::sin(theta);
  c = std::cos(theta);
  const float w = frame_extent(frame.x0, frame.x1);
  const float hh = frame_extent(frame.y0, frame.y1);
  cx = static_cast<float>(frame.x0) + w * (0.5f + offset_x);
  cy = static_cast<float>(frame.y0) + hh * (0.5f + offset_y);
  const float k = base::nan_max(scale, 0.001f);
  length = k * base::nan_max(base::nan_min(w / base::nan_max(std::fabs(c), 1e-6f), hh / base::nan_max(std::fabs(s), 1e-6f)),
                             1.0f);
  const float wc = w * c, hs = hh * s;
  radius = k * base::nan_max(std::sqrt(wc * wc + hs * hs), 1.0f);
  h = (c - s) * 0.5f;
}

}  // namespace detail

namespace {

bool linear_like(GradientStyle s) { return s == GradientStyle::Linear || s == GradientStyle::Reflected; }

// The distance from the centre to the frame's edge along a direction, at
// least 1.
double reach_d(double w, double h, double c, double s) {
  return std::max(std::min(w / std::max(std::fabs(c), 1e-6), h / std::max(std::fabs(s), 1e-6)), 1.0);
}
float reach_f(float w, float h, float c, float s) {
  return base::nan_max(base::nan_min(w / base::nan_max(std::fabs(c), 1e-6f), h / base::nan_max(std::fabs(s), 1e-6f)),
                       1.0f);
}

}  // namespace

// ---- Placement -------------------------------------------------------------------------

namespace fill_layout {

Layout gradient_layout(GradientStyle style, const Rect& frame, float angle, float scale, float offset_x,
                       float offset_y) {
  const Layout unchanged{angle, scale, offset_x, offset_y};
  if (!linear_like(style)) return unchanged;
  if (!std::isfinite(angle) || !std::isfinite(scale) || !std::isfinite(offset_x) || !std::isfinite(offset_y))
    return unchanged;
  const double w = detail::frame_extent(frame.x0, frame.x1);
  const double h = detail::frame_extent(frame.y0, frame.y1);
  const double cx = frame.x0 + w * (0.5 + offset_x);
  const double cy = frame.y0 + h * (0.5 + offset_y);
  const double theta = static_cast<double>(angle) * std::numbers::pi / 180.0;
  const double c = std::cos(theta), s = std::sin(theta);
  const double half = reach_d(w, h, c, s) * std::max(static_cast<double>(scale), 0.001) * 0.5;
  const double dx = c, dy = -s;
  const double ex = std::floor(cx + half * dx + 0.0001), ey = std::floor(cy + half * dy + 0.0001);
  const double sx = std::floor(cx - half * dx + 0.0001), sy = std::floor(cy - half * dy + 0.0001);
  const bool reflected = style == GradientStyle::Reflected;
  const double vx = ex - (reflected ? cx : sx);
  const double vy = ey - (reflected ? cy : sy);
  const double b = std::hypot(vx, vy);
  if (b < 0.5) return unchanged;
  const double phi = std::atan2(-vy, vx);
  const double len = reach_d(w, h, std::cos(phi), std::sin(phi));
  Layout out;
  out.angle = static_cast<float>(phi * 57.29577951308232);
  if (reflected) {
    out.scale = static_cast<float>(2.0 * b / len);
    out.offset_x = offset_x;
    out.offset_y = offset_y;
  } else {
    out.scale = static_cast<float>(b / len);
    out.offset_x = static_cast<float>(offset_x + ((sx + ex) / 2.0 - cx) / w);
    out.offset_y = static_cast<float>(offset_y + ((sy + ey) / 2.0 - cy) / h);
  }
  return out;
}

}  // namespace fill_layout

namespace effects {

float gradient_t(GradientStyle style, bool reverse, const Rect& frame, float angle, float scale, float offset_x,
                 float offset_y, float x, float y) {
  return detail::GradientGeometry(style, reverse, frame, angle, scale, offset_x, offset_y).at(x, y);
}

}  // namespace effects

// ---- Handles, ramps and fills -------------------------------------------------------------

namespace gradient_fill {

Handles handles(GradientStyle style, const Rect& frame, float angle, float scale, float offset_x, float offset_y) {
  const float theta = angle * 0.017453292f;
  const float s = std::sin(theta), c = std::cos(theta);
  const float w = detail::frame_extent(frame.x0, frame.x1);
  const float h = detail::frame_extent(frame.y0, frame.y1);
  const Point centre{static_cast<float>(frame.x0) + w * (0.5f + offset_x),
                     static_cast<float>(frame.y0) + h * (0.5f + offset_y)};
  const float k = base::nan_max(scale, 0.001f);
  const float len = reach_f(w, h, c, s);
  Handles out;
  switch (style) {
    case GradientStyle::Linear: {
      const float ax = c * k * len * 0.5f, ay = -s * k * len * 0.5f;
      out.start = {centre[0] - ax, centre[1] - ay};
      out.end = {centre[0] + ax, centre[1] + ay};
      break;
    }
    case GradientStyle::Reflected:
      out.start = centre;
      out.end = {centre[0] + c * k * len * 0.5f, centre[1] + -s * k * len * 0.5f};
      break;
    default: {
      const float wc = w * c, hs = h * s;
      const float r = base::nan_max(std::sqrt(wc * wc + hs * hs), 1.0f);
      out.start = centre;
      out.end = {centre[0] + c * k * r * 0.5f, centre[1] + -s * k * r * 0.5f};
      break;
    }
  }
  return out;
}

fill_layout::Layout from_handles(GradientStyle style, const Point& start, const Point& end, const Rect& frame,
                                 float current_angle) {
  const float dx = end[0] - start[0], dy = end[1] - start[1];
  const float n = std::hypot(dx, dy);
  fill_layout::Layout out;
  out.angle = n > 0.0001f ? std::atan2(-dy, dx) * 57.29578f : current_angle;
  const float theta = out.angle * 0.017453292f;
  const float s = std::sin(theta), c = std::cos(theta);
  const float w = detail::frame_extent(frame.x0, frame.x1);
  const float h = detail::frame_extent(frame.y0, frame.y1);
  const float len = reach_f(w, h, c, s);
  float r = len;
  if (style == GradientStyle::Reflected) {
    r = len * 0.5f;
  } else if (style != GradientStyle::Linear) {
    const float wc = w * c, hs = h * s;
    r = base::nan_max(std::sqrt(wc * wc + hs * hs), 1.0f) * 0.5f;
  }
  out.scale = base::nan_max(n, 0.5f) / r;
  const Point p = style == GradientStyle::Linear
                      ? Point{(start[0] + end[0]) * 0.5f, (start[1] + end[1]) * 0.5f}
                      : start;
  out.offset_x = (p[0] - static_cast<float>(frame.x0) - w * 0.5f) / w;
  out.offset_y = (p[1] - static_cast<float>(frame.y0) - h * 0.5f) / h;
  return out;
}

std::optional<Ramp> Ramp::create(const doc::Fill& fill, const color::convert::CmykSpace* cmyk) {
  const auto* g = std::get_if<doc::GradientFill>(&fill);
  if (!g) return std::nullopt;
  Ramp r;
  r.stops.reserve(g->stops.size());
  for (const auto& [position, color] : g->stops) {
    const auto rgb = color.to_rgb(cmyk);
    r.stops.push_back({position, Px{rgb[0], rgb[1], rgb[2], color.alpha}});
  }
  std::ranges::stable_sort(r.stops, [](const auto& a, const auto& b) { return base::total_less(a.first, b.first); });
  r.midpoints = g->midpoints;
  r.opacity = g->opacity_stops;
  std::ranges::stable_sort(r.opacity, [](const auto& a, const auto& b) { return base::total_less(a.first, b.first); });
  return r;
}

Px Ramp::sample(float t) const {
  if (stops.empty()) return {0.0f, 0.0f, 0.0f, 0.0f};
  Px out = stops.back().second;
  if (t <= stops.front().first) {
    out = stops.front().second;
  } else {
    for (std::size_t i = 1; i < stops.size(); ++i) {
      const float lo = stops[i - 1].first, hi = stops[i].first;
      if (!(hi >= t)) continue;
      float f = hi > lo ? (t - lo) / (hi - lo) : 0.0f;
      float m = i - 1 < midpoints.size() ? midpoints[i - 1] : 0.5f;
      m = std::clamp(base::nan_max(m, 0.05f), 0.05f, 0.95f);
      if (std::fabs(m - 0.5f) >= 1e-6f) f = f <= m ? f * 0.5f / m : 0.5f + (f - m) * 0.5f / (1.0f - m);
      const Px& a = stops[i - 1].second;
      const Px& b = stops[i].second;
      for (int ch = 0; ch < 4; ++ch) out[ch] = a[ch] + (b[ch] - a[ch]) * f;
      break;
    }
  }
  if (!opacity.empty()) {
    float o = opacity.back().second;
    if (t <= opacity.front().first) {
      o = opacity.front().second;
    } else {
      for (std::size_t i = 1; i < opacity.size(); ++i) {
        const float lo = opacity[i - 1].first, hi = opacity[i].first;
        if (!(hi >= t)) continue;
        const float f = hi > lo ? (t - lo) / (hi - lo) : 0.0f;
        o = opacity[i - 1].second + (opacity[i].second - opacity[i - 1].second) * f;
        break;
      }
    }
    out[3] *= o;
  }
  return out;
}

float dither_noise(std::int32_t x, std::int32_t y) {
  std::uint32_t n = (static_cast<std::uint32_t>(x) * 0x9E3779B1u) ^ (static_cast<std::uint32_t>(y) * 0x85EBCA77u);
  n ^= n >> 15;
  n *= 0x2C1B3C6Du;
  n ^= n >> 12;
  return (static_cast<float>(n & 0xFFFFu) / 65535.0f - 0.5f) / 255.0f;
}

PixelVector render(const doc::Fill& fill, const Rect& rect, const Rect& frame, const color::convert::CmykSpace* cmyk) {
  const std::size_t n = rect.is_empty() ? 0 : static_cast<std::size_t>(rect.area());
  PixelVector out(n, Px{0.0f, 0.0f, 0.0f, 0.0f});
  const auto* g = std::get_if<doc::GradientFill>(&fill);
  if (!g || n == 0) return out;
  const Ramp ramp = *Ramp::create(fill, cmyk);
  const auto layout = fill_layout::gradient_layout(g->style, frame, g->angle, g->scale, g->offset.first,
                                                   g->offset.second);
  const detail::GradientGeometry geo(g->style, g->reverse, frame, layout.angle, layout.scale, layout.offset_x,
                                     layout.offset_y);
  const std::size_t w = static_cast<std::size_t>(rect.width());
  const auto rows = static_cast<std::size_t>(rect.height());
  base::par::for_each_range(rows, std::max<std::size_t>(1, 16384 / w), [&](std::size_t r0, std::size_t r1) {
    for (std::size_t r = r0; r < r1; ++r) {
      const auto y = static_cast<std::int32_t>(rect.y0 + static_cast<std::int64_t>(r));
      const float fy = static_cast<float>(y) + 0.5f;
      Px* row = out.data() + r * w;
      for (std::size_t i = 0; i < w; ++i) {
        const auto x = static_cast<std::int32_t>(rect.x0 + static_cast<std::int64_t>(i));
        Px p = ramp.sample(geo.at(static_cast<float>(x) + 0.5f, fy));
        if (g->dither) {
          const float d = dither_noise(x, y);
          for (int c = 0; c < 3; ++c) p[c] = std::clamp(p[c] + d, 0.0f, 1.0f);
        }
        row[i] = p;
      }
    }
  });
  return out;
}

}  // namespace gradient_fill

}  // namespace quorvantis::compose
