#include "quorvantis/vector/shapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace quorvantis::vector::shapes {
namespace {

using doc::vector::Knot;
using doc::vector::Subpath;
using geom::Point;

Knot corner(double x, double y) { return Knot{{x, y}, {x, y}, {x, y}, false}; }

Path closed_path(std::vector<Knot> knots) {
  Path p;
  p.subpaths.push_back(Subpath{true, std::move(knots), doc::vector::PathOp::Combine});
  return p;
}

bool near(const Point& a, const Point& b) { return std::abs(a.x - b.x) < 1e-12 && std::abs(a.y - b.y) < 1e-12; }

}  // namespace

Path rect(double x, double y, double width, double height) {
  return closed_path({corner(x, y), corner(x + width, y), corner(x + width, y + height), corner(x, y + height)});
}

Path rounded_rect(const std::array<double, 4>& radii, double x, double y, double width, double height) {
  const double w = std::abs(width);
  const double h = std::abs(height);
  std::array<double, 4> r{};
  for (std::size_t i = 0; i < 4; ++i) r[i] = std::fmax(radii[i], 0.0);
  const auto [tl, tr, br, bl] = r;
  const std::array<std::pair<double, double>, 4> sides{{{tl + tr, w}, {tr + br, h}, {br + bl, w}, {bl + tl, h}}};
  double f = 1;
  for (const auto& [sum, side] : sides) {
    if (sum > 0 && side < sum) f = std::min(f, side / sum);
  }
  for (double& v : r) v *= f;
  if (std::none_of(r.begin(), r.end(), [](double v) { return v > 0; })) return rect(x, y, w, h);

  const double k = kKappa;
  std::vector<Knot> knots;
  knots.reserve(8);
  auto arc_corner = [&](double rad, Point corner_at, Knot first, Knot second) {
    if (rad > 0) {
      knots.push_back(first);
      knots.push_back(second);
    } else {
      knots.push_back(corner(corner_at.x, corner_at.y));
    }
  };
  // Each corner: where the arc leaves the side before it, then where it
  // reaches the side after it.
  {
    const double q = r[1];
    Knot a = corner(x + w - q, y);
    a.out_ctrl = {x + w - q + k * q, y};
    Knot b = corner(x + w, y + q);
    b.in_ctrl = {x + w, y + q - k * q};
    arc_corner(q, {x + w, y}, a, b);
  }
  {
    const double q = r[2];
    Knot a = corner(x + w, y + h - q);
    a.out_ctrl = {x + w, y + h - q + k * q};
    Knot b = corner(x + w - q, y + h);
    b.in_ctrl = {x + w - q + k * q, y + h};
    arc_corner(q, {x + w, y + h}, a, b);
  }
  {
    const double q = r[3];
    Knot a = corner(x + q, y + h);
    a.out_ctrl = {x + q - k * q, y + h};
    Knot b = corner(x, y + h - q);
    b.in_ctrl = {x, y + h - q + k * q};
    arc_corner(q, {x, y + h}, a, b);
  }
  {
    const double q = r[0];
    Knot a = corner(x, y + q);
    a.out_ctrl = {x, y + q - k * q};
    Knot b = corner(x + q, y);
    b.in_ctrl = {x + q - k * q, y};
    arc_corner(q, {x, y}, a, b);
  }
  // Start where the top-left corner ends, so the outline runs clockwise from
  // the top side.
  std::rotate(knots.begin(), knots.end() - 1, knots.end());

  // Sides used up by their radii leave no zero-length segment behind.
  std::vector<Knot> merged;
  merged.reserve(knots.size());
  for (const Knot& kn : knots) {
    if (!merged.empty() && near(merged.back().anchor, kn.anchor)) {
      merged.back().out_ctrl = kn.out_ctrl;
      continue;
    }
    merged.push_back(kn);
  }
  if (merged.size() > 1 && near(merged.back().anchor, merged.front().anchor)) {
    merged.front().in_ctrl = merged.back().in_ctrl;
    merged.pop_back();
  }
  return closed_path(std::move(merged));
}

Path ellipse(double x, double y, double width, double height) {
  const double rx = width / 2;
  const double ry = height / 2;
  const double cx = x + rx;
  const double cy = y + ry;
  const double kx = kKappa * rx;
  const double ky = kKappa * ry;
  return closed_path({
      Knot{{cx, cy - ry}, {cx - kx, cy - ry}, {cx + kx, cy - ry}, true},
      Knot{{cx + rx, cy}, {cx + rx, cy - ky}, {cx + rx, cy + ky}, true},
      Knot{{cx, cy + ry}, {cx + kx, cy + ry}, {cx - kx, cy + ry}, true},
      Knot{{cx - rx, cy}, {cx - rx, cy + ky}, {cx - rx, cy - ky}, true},
  });
}

Path polygon(std::uint32_t sides, double x, double y, double width, double height, double star_ratio) {
  const std::uint32_t n = std::clamp<std::uint32_t>(sides, 3, 100);
  const bool star = star_ratio > 0 && star_ratio < 1;
  const std::uint32_t m = star ? 2 * n : n;
  const double rx = width / 2;
  const double ry = height / 2;
  const double cx = x + rx;
  const double cy = y + ry;
  std::vector<Knot> knots;
  knots.reserve(m);
  for (std::uint32_t i = 0; i < m; ++i) {
    const double a = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(m) - std::numbers::pi / 2;
    const double k = star && i % 2 == 1 ? star_ratio : 1.0;
    knots.push_back(corner(cx + k * rx * std::cos(a), cy + k * ry * std::sin(a)));
  }
  return closed_path(std::move(knots));
}

Path line(double x0, double y0, double x1, double y1, double weight) {
  const double hw = std::fmax(weight, 0.0) / 2;
  const double dx = x1 - x0;
  const double dy = y1 - y0;
  const double len = std::hypot(dx, dy);
  const Point h = len == 0 ? Point{0, hw} : Point{hw * -dy / len, hw * dx / len};
  return closed_path({corner(x0 + h.x, y0 + h.y), corner(x1 + h.x, y1 + h.y), corner(x1 - h.x, y1 - h.y),
                      corner(x0 - h.x, y0 - h.y)});
}

Path live_path(const doc::vector::LiveShape& shape) {
  return std::visit(
      [](const auto& s) -> Path {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, doc::vector::LiveRect>) {
          return rounded_rect(s.radii, s.rect[0], s.rect[1], s.rect[2], s.rect[3]);
        } else if constexpr (std::is_same_v<T, doc::vector::LiveEllipse>) {
          return ellipse(s.rect[0], s.rect[1], s.rect[2], s.rect[3]);
        } else if constexpr (std::is_same_v<T, doc::vector::LivePolygon>) {
          return polygon(s.sides, s.rect[0], s.rect[1], s.rect[2], s.rect[3], s.star_ratio);
        } else {
          return line(s.from[0], s.from[1], s.to[0], s.to[1], s.weight);
        }
      },
      shape);
}

}  // namespace quorvantis::vector::shapes
