#pragma once
// Small path builders and an independent exact-area reference for the
// vector tests.

#include <cmath>
#include <cstddef>
#include <vector>

#include "quorvantis/doc/vector.h"
#include "quorvantis/geom/geom.h"

namespace quorvantis::vector::fixtures {

using doc::vector::Knot;
using doc::vector::Path;
using doc::vector::PathOp;
using doc::vector::Subpath;
using geom::Point;
using geom::Rect;

inline Knot corner(Point p) { return Knot{p, p, p, false}; }

inline Subpath polyline_subpath(const std::vector<Point>& pts, bool closed = true, PathOp op = PathOp::Combine) {
  Subpath s;
  s.closed = closed;
  s.op = op;
  for (const Point& p : pts) s.knots.push_back(corner(p));
  return s;
}

inline std::vector<Point> square(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

inline Path path_of(std::vector<Subpath> subpaths, bool inverted = false) {
  Path p;
  p.subpaths = std::move(subpaths);
  p.inverted = inverted;
  return p;
}

// Area of a simple polygon inside the unit pixel (px, py), by clipping it
// against the pixel's four sides.
inline double pixel_area(std::vector<Point> poly, double px, double py) {
  auto clip = [](const std::vector<Point>& in, auto inside, auto cross) {
    std::vector<Point> out;
    for (std::size_t i = 0; i < in.size(); ++i) {
      const Point& a = in[i];
      const Point& b = in[(i + 1) % in.size()];
      const bool ia = inside(a), ib = inside(b);
      if (ia) out.push_back(a);
      if (ia != ib) out.push_back(cross(a, b));
    }
    return out;
  };
  auto vclip = [&](double x, bool keep_right) {
    poly = clip(
        poly, [&](const Point& p) { return keep_right ? p.x >= x : p.x <= x; },
        [&](const Point& a, const Point& b) {
          const double t = (x - a.x) / (b.x - a.x);
          return Point{x, a.y + t * (b.y - a.y)};
        });
  };
  auto hclip = [&](double y, bool keep_below) {
    poly = clip(
        poly, [&](const Point& p) { return keep_below ? p.y >= y : p.y <= y; },
        [&](const Point& a, const Point& b) {
          const double t = (y - a.y) / (b.y - a.y);
          return Point{a.x + t * (b.x - a.x), y};
        });
  };
  vclip(px, true);
  vclip(px + 1, false);
  hclip(py, true);
  hclip(py + 1, false);
  double twice = 0;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const Point& a = poly[i];
    const Point& b = poly[(i + 1) % poly.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  return std::abs(twice) / 2;
}

// Exact coverage of a union of non-overlapping simple polygons over a rect.
inline std::vector<double> reference_coverage(const std::vector<std::vector<Point>>& polys, const Rect& r) {
  std::vector<double> out;
  for (int y = r.y0; y < r.y1; ++y) {
    for (int x = r.x0; x < r.x1; ++x) {
      double a = 0;
      for (const auto& p : polys) a += pixel_area(p, x, y);
      out.push_back(a);
    }
  }
  return out;
}

inline double sum(const std::vector<float>& v) {
  double s = 0;
  for (float f : v) s += f;
  return s;
}

}  // namespace quorvantis::vector::fixtures
