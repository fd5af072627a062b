#include "quorvantis/vector/flatten.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "quorvantis/base/numbers.h"

namespace quorvantis::vector::flatten {
namespace {

constexpr double kSamePoint = 1e-12;
constexpr double kOnChord = 1e-9;
constexpr std::uint64_t kMaxSteps = 65536;

bool same_point(const Point& a, const Point& b) {
  return std::abs(a.x - b.x) < kSamePoint && std::abs(a.y - b.y) < kSamePoint;
}

// Whether control point c lies on the chord from p0 to p3 (distance below
// 1e-9, projection within the chord). A control point on an anchor always
// does; far-apart anchors are measured on halved coordinates scaled by the
// chord, so that no product overflows into a false answer.
bool on_chord(const Point& p0, const Point& p3, const Point& c) {
  if (c == p0 || c == p3) return true;
  const double dx = p3.x - p0.x;
  const double dy = p3.y - p0.y;
  const double l2 = dx * dx + dy * dy;
  const double cx = c.x - p0.x;
  const double cy = c.y - p0.y;
  double dist = std::abs(dy * cx - dx * cy) / std::sqrt(l2);
  double t = (dx * cx + dy * cy) / l2;
  if (!std::isfinite(l2) || !std::isfinite(dist) || !std::isfinite(t)) {
    const double hx = p3.x * 0.5 - p0.x * 0.5;
    const double hy = p3.y * 0.5 - p0.y * 0.5;
    const double scale = std::max(std::abs(hx), std::abs(hy));
    const double nx = hx / scale, ny = hy / scale;
    const double mx = (c.x * 0.5 - p0.x * 0.5) / scale, my = (c.y * 0.5 - p0.y * 0.5) / scale;
    const double n2 = nx * nx + ny * ny;
    dist = std::abs(ny * mx - nx * my) / std::sqrt(n2) * (2 * scale);
    t = (nx * mx + ny * my) / n2;
  }
  return dist < kOnChord && t >= -1e-9 && t <= 1.000000001;
}

// A cubic is straight when both control points lie on the chord between its
// anchors (or, for coinciding anchors, on the anchors themselves).
bool is_straight(const doc::vector::Segment& s) {
  const Point& p0 = s[0];
  const Point& p3 = s[3];
  const double dx = p3.x - p0.x;
  const double dy = p3.y - p0.y;
  if (dx * dx + dy * dy < 1e-24) {
    for (int i = 1; i <= 2; ++i) {
      if (!(std::abs(s[i].x - p0.x) < kOnChord && std::abs(s[i].y - p0.y) < kOnChord)) return false;
    }
    return true;
  }
  return on_chord(p0, p3, s[1]) && on_chord(p0, p3, s[2]);
}

std::uint64_t step_count(const doc::vector::Segment& s, double tolerance) {
  const auto& [p0, p1, p2, p3] = s;
  const double m = std::max(std::hypot(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y),
                            std::hypot(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y));
  const double l = std::hypot(p1.x - p0.x, p1.y - p0.y) + std::hypot(p2.x - p1.x, p2.y - p1.y) +
                   std::hypot(p3.x - p2.x, p3.y - p2.y);
  // Small curves get a finer tolerance so that they keep their shape.
  const double t0 = std::fmax(std::fmin(tolerance, 0.001 * l), 1e-4);
  const double n = std::ceil(std::sqrt(0.75 * m / t0));
  if (!std::isfinite(n)) return 1;
  return std::clamp<std::uint64_t>(base::sat_cast<std::uint64_t>(n), 1, kMaxSteps);
}

Point cubic_at(const doc::vector::Segment& s, double t) {
  const double u = 1 - t;
  const double a = u * u * u;
  const double b = 3 * u * u * t;
  const double c = 3 * u * t * t;
  const double d = t * t * t;
  return {a * s[0].x + b * s[1].x + c * s[2].x + d * s[3].x, a * s[0].y + b * s[1].y + c * s[2].y + d * s[3].y};
}

// Appends p unless it repeats the last point; a repeated anchor passes its
// flag on to the point it repeats.
void append(Polyline& out, const Point& p, bool anchor) {
  if (!out.points.empty() && same_point(out.points.back(), p)) {
    if (anchor) out.anchors.back() = true;
    return;
  }
  out.points.push_back(p);
  out.anchors.push_back(anchor);
}

}  // namespace

Polyline flatten_subpath(const doc::vector::Subpath& subpath, double tolerance) {
  Polyline out;
  out.closed = subpath.closed;
  if (subpath.knots.empty()) return out;
  out.points.push_back(subpath.knots.front().anchor);
  out.anchors.push_back(true);
  for (const auto& seg : subpath.segments()) {
    if (is_straight(seg)) {
      append(out, seg[3], true);
      continue;
    }
    const std::uint64_t n = step_count(seg, tolerance);
    for (std::uint64_t i = 1; i < n; ++i) {
      append(out, cubic_at(seg, static_cast<double>(i) / static_cast<double>(n)), false);
    }
    // The curve at t = 1 is its end anchor; taken as is, a non-finite control
    // point cannot spoil it.
    append(out, seg[3], true);
  }
  if (out.closed && out.points.size() > 1 && same_point(out.points.back(), out.points.front())) {
    out.points.pop_back();
    out.anchors.pop_back();
    out.anchors.front() = true;
  }
  return out;
}

}  // namespace quorvantis::vector::flatten
