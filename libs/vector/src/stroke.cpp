#include "quorvantis/vector/stroke.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>

#include "quorvantis/base/numbers.h"

namespace quorvantis::vector {
namespace stroke {
namespace {

using geom::Point;
using std::numbers::pi;

constexpr double kCleanup = 1e-9;
constexpr double kDashEpsilon = 1e-12;
constexpr std::uint64_t kMaxDashSteps = 10'000'000;
// A turn of at most 25 degrees inside a flattened curve keeps the run going.
constexpr double kCurveSmooth = 0.9063077870366499;

struct Vec {
  double x = 0;
  double y = 0;
};

Vec sub(const Point& a, const Point& b) { return {a.x - b.x, a.y - b.y}; }
Point add(const Point& p, const Vec& v, double k = 1) { return {p.x + k * v.x, p.y + k * v.y}; }
double length(const Vec& v) { return std::hypot(v.x, v.y); }
Vec unit(const Vec& v) {
  const double l = length(v);
  if (!(l > 0)) return {};
  return {v.x / l, v.y / l};
}
Vec normal(const Vec& d) {
  const double l = length(d);
  if (!(l > 0)) return {};
  return {d.y / l, -d.x / l};
}

// Angular step of a polygonal arc of radius r that stays within the
// tolerance.
double arc_step(double r, double tolerance) {
  double step;
  if (tolerance >= r) {
    step = pi / 2;
  } else {
    const double c = std::fmax(std::fmin(1 - tolerance / r, 1.0), -1.0);
    step = 2 * std::acos(c);
  }
  return std::fmax(std::fmin(step, pi / 2), 0.01);
}

// The vertex radius that gives the polygon of steps of angle alpha the area
// of the exact arc.
double corrected_radius(double r, double alpha) {
  if (alpha < 1e-9) return r;
  return r * std::sqrt(alpha / std::sin(alpha));
}

std::uint64_t ceil_count(double v) {
  const double c = std::ceil(v);
  return std::isfinite(c) ? base::sat_cast<std::uint64_t>(c) : 0;
}

void join_piece(std::vector<Polygon>& out, const Point& p, const Vec& a, const Vec& b, double hw, LineJoin kind,
                double limit, double tolerance) {
  const double dot = a.x * b.x + a.y * b.y;
  const double cross = a.x * b.y - a.y * b.x;
  if (dot > 0 && std::abs(cross) < 1e-12) return;  // straight on
  const double s = cross > 0 ? hw : -hw;
  const Point a_in = add(p, normal(a), s);
  const Point a_out = add(p, normal(b), s);
  switch (kind) {
    case LineJoin::Bevel: emit(out, {p, a_in, a_out}); return;
    case LineJoin::Miter: {
      const double h = std::sqrt(std::fmax((1 + dot) / 2, 0.0));
      if (h < 1e-9 || 1 / h > limit) {
        emit(out, {p, a_in, a_out});
        return;
      }
      const Vec dir = unit({a_in.x - p.x + a_out.x - p.x, a_in.y - p.y + a_out.y - p.y});
      emit(out, {p, a_in, add(p, dir, hw / h), a_out});
      return;
    }
    case LineJoin::Round: {
      const double theta0 = std::atan2(a_in.y - p.y, a_in.x - p.x);
      double sweep = std::atan2(a_out.y - p.y, a_out.x - p.x) - theta0;
      if (sweep > pi) sweep -= 2 * pi;
      if (sweep < -pi) sweep += 2 * pi;
      if (std::abs(cross) < 1e-12) sweep = cross > 0 ? pi : -pi;  // a reversal: half a disc
      const double step = arc_step(hw, tolerance);
      const std::uint64_t k = ceil_count(std::abs(sweep) / step);
      if (k < 2) {
        emit(out, {p, a_in, a_out});
        return;
      }
      const double alpha = std::abs(sweep) / static_cast<double>(k);
      const double r = corrected_radius(hw, alpha);
      Polygon poly;
      poly.reserve(static_cast<std::size_t>(k) + 2);
      poly.push_back(p);
      poly.push_back(a_in);
      for (std::uint64_t j = 1; j < k; ++j) {
        const double t = theta0 + static_cast<double>(j) * sweep / static_cast<double>(k);
        poly.push_back({p.x + r * std::cos(t), p.y + r * std::sin(t)});
      }
      poly.push_back(a_out);
      emit(out, std::move(poly));
      return;
    }
  }
}

}  // namespace

void emit(std::vector<Polygon>& out, Polygon polygon) {
  double twice = 0;
  const std::size_t n = polygon.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Point& a = polygon[i];
    const Point& b = polygon[(i + 1) % n];
    twice += a.x * b.y - b.x * a.y;
  }
  const double area = twice / 2;
  if (std::abs(area) < 1e-12) return;
  if (area < 0) std::reverse(polygon.begin(), polygon.end());
  out.push_back(std::move(polygon));
}

Polygon circle(double cx, double cy, double radius, double tolerance) {
  const double step = arc_step(radius, tolerance);
  const std::uint64_t k = std::max<std::uint64_t>(ceil_count(2 * pi / step), 8);
  const double r = corrected_radius(radius, 2 * pi / static_cast<double>(k));
  Polygon poly;
  poly.reserve(static_cast<std::size_t>(k));
  for (std::uint64_t i = 0; i < k; ++i) {
    const double t = 2 * pi * static_cast<double>(i) / static_cast<double>(k);
    poly.push_back({cx + r * std::cos(t), cy + r * std::sin(t)});
  }
  return poly;
}

void cap_piece(LineCap cap, std::vector<Polygon>& out, double x, double y, double dx, double dy, double half_width,
               double tolerance) {
  switch (cap) {
    case LineCap::Butt: return;
    case LineCap::Round: emit(out, circle(x, y, half_width, tolerance)); return;
    case LineCap::Square: {
      const Point p{x, y};
      const Vec d{dx, dy};
      const Vec n = normal(d);
      const Point side_a = add(p, n, half_width);
      const Point side_b = add(p, n, -half_width);
      emit(out, {side_a, add(side_a, d, half_width), add(side_b, d, half_width), side_b});
      return;
    }
  }
}

std::vector<flatten::Polyline> dash_polyline(const flatten::Polyline& polyline, const std::vector<double>& dashes,
                                             double offset) {
  std::vector<double> pattern;
  pattern.reserve(dashes.size() * 2);
  for (double d : dashes) pattern.push_back(std::fmax(d, 0.0));
  if (pattern.size() % 2 == 1) {
    const std::size_t n = pattern.size();
    for (std::size_t i = 0; i < n; ++i) pattern.push_back(pattern[i]);
  }
  double sum = 0;
  for (double d : pattern) sum += d;
  if (!(sum > 1e-9) || polyline.points.size() < 2) return {polyline};

  std::vector<Point> pts = polyline.points;
  std::vector<bool> flags = polyline.anchors;
  flags.resize(pts.size(), true);
  if (polyline.closed) {
    pts.push_back(pts.front());
    flags.push_back(true);
  }

  // Start phase. A non-finite offset has no meaningful phase: start at 0.
  double x = std::isfinite(offset) ? std::fmod(offset, sum) : 0.0;
  if (!std::isfinite(x)) x = 0.0;  // an infinite pattern sum
  if (x < 0) x += std::abs(sum);
  std::size_t index = 0;
  for (std::size_t guard = 0; guard < 2 * pattern.size() + 1 && x >= pattern[index]; ++guard) {
    x -= pattern[index];
    index = (index + 1) % pattern.size();
  }
  double remaining = pattern[index] - std::fmax(x, 0.0);

  std::vector<flatten::Polyline> result;
  flatten::Polyline piece;
  bool open = false;
  auto open_piece = [&](const Point& p) {
    piece = flatten::Polyline{};
    piece.points.push_back(p);
    piece.anchors.push_back(true);
    open = true;
  };
  if (index % 2 == 0) open_piece(pts.front());

  std::uint64_t steps = 0;
  for (std::size_t i = 1; i < pts.size() && steps < kMaxDashSteps; ++i) {
    const Point& u = pts[i - 1];
    const Point& v = pts[i];
    const bool v_flag = flags[i];
    const double seg = length(sub(v, u));
    // An overflowing length cannot be walked in steps.
    if (!(seg > kDashEpsilon) || !std::isfinite(seg)) continue;
    double done = 0;
    while (steps < kMaxDashSteps) {
      ++steps;
      const double step = std::min(remaining, seg - done);
      done += step;
      const bool at_end = seg - done < kDashEpsilon;
      const Point reached = at_end ? v : add(u, sub(v, u), done / seg);
      if (open) {
        piece.points.push_back(reached);
        piece.anchors.push_back(at_end ? v_flag : true);
      }
      remaining -= step;
      if (remaining <= kDashEpsilon) {
        index = (index + 1) % pattern.size();
        remaining = pattern[index];
        if (index % 2 == 1) {
          if (open) result.push_back(std::move(piece));
          open = false;
        } else {
          open_piece(reached);
        }
      }
      if (seg - done <= kDashEpsilon) break;
    }
  }
  if (open && piece.points.size() >= 2) result.push_back(std::move(piece));
  return result;
}

void stroke_one(const flatten::Polyline& polyline, const StrokeParams& params, std::vector<Polygon>& out,
                double tolerance) {
  const double hw = params.width / 2;

  // Drop repeated points; a kept point keeps its own anchor flag.
  std::vector<Point> pts;
  std::vector<bool> anchor;
  pts.reserve(polyline.points.size());
  anchor.reserve(polyline.points.size());
  for (std::size_t i = 0; i < polyline.points.size(); ++i) {
    const Point& p = polyline.points[i];
    if (!pts.empty() && length(sub(p, pts.back())) < kCleanup) continue;
    pts.push_back(p);
    anchor.push_back(i < polyline.anchors.size() ? polyline.anchors[i] : true);
  }
  if (polyline.closed && pts.size() >= 2 && length(sub(pts.back(), pts.front())) < kCleanup) {
    pts.pop_back();
    anchor.pop_back();
  }
  const bool closed = polyline.closed && pts.size() >= 3;
  const std::size_t n = pts.size();

  if (n == 0) return;
  if (n == 1) {
    const Point& p = pts[0];
    switch (params.cap) {
      case LineCap::Butt: break;
      case LineCap::Round: emit(out, circle(p.x, p.y, hw, tolerance)); break;
      case LineCap::Square:
        emit(out, {{p.x - hw, p.y - hw}, {p.x + hw, p.y - hw}, {p.x + hw, p.y + hw}, {p.x - hw, p.y + hw}});
        break;
    }
    return;
  }

  const std::size_t segments = closed ? n : n - 1;
  auto start_of = [&](std::size_t k) -> const Point& { return pts[k - 1]; };
  auto end_of = [&](std::size_t k) -> const Point& { return pts[k % n]; };
  auto dir_of = [&](std::size_t k) { return sub(end_of(k), start_of(k)); };

  std::vector<Point> left;
  std::vector<Point> right;
  bool run_open = false;
  for (std::size_t k = 1; k <= segments; ++k) {
    const Point& u = start_of(k);
    const Point& p = end_of(k);
    const Vec d = dir_of(k);
    const Vec nd = normal(d);
    const Vec o{hw * nd.x, hw * nd.y};
    if (!run_open) {
      left.clear();
      right.clear();
      left.push_back(add(u, o));
      right.push_back(add(u, o, -1));
      run_open = true;
    }
    // p is neither the first point nor the last point of an open polyline.
    const bool interior = k < segments;
    const std::size_t pi_index = k % n;
    if (interior) {
      const Vec d_next = dir_of(k + 1);
      const Vec a = unit(d);
      const Vec b = unit(d_next);
      const double c = a.x * b.x + a.y * b.y;
      bool smooth;
      if (anchor[pi_index]) {
        smooth = c > 0.999999999999;
      } else {
        const double setback = hw * std::sqrt(std::fmax((1 - c) / (1 + c), 0.0));
        smooth = c >= kCurveSmooth && setback < std::min(length(d), length(d_next)) / 2;
      }
      if (smooth) {
        const Vec na = normal(a);
        const Vec nb = normal(b);
        const Vec m = unit({na.x + nb.x, na.y + nb.y});
        const double k_len = hw / std::sqrt(std::fmax((1 + c) / 2, 1e-9));
        left.push_back(add(p, m, k_len));
        right.push_back(add(p, m, -k_len));
        continue;
      }
    }
    // The run ends at p.
    left.push_back(add(p, o));
    right.push_back(add(p, o, -1));
    Polygon poly = left;
    poly.insert(poly.end(), right.rbegin(), right.rend());
    emit(out, std::move(poly));
    run_open = false;
    if (!closed && k == n - 1) break;  // the last point of an open polyline: caps follow
    // Join at p between this segment and the next (the first one after the
    // closing segment).
    const Vec a = unit(d);
    const Vec b = unit(dir_of(k == segments ? 1 : k + 1));
    const bool at_anchor = anchor[pi_index];
    LineJoin kind = LineJoin::Miter;
    double limit = std::numeric_limits<double>::infinity();
    if (params.join == LineJoin::Round) {
      kind = LineJoin::Round;
    } else if (at_anchor) {
      kind = params.join;
      limit = params.miter_limit;
    }
    join_piece(out, p, a, b, hw, kind, limit, tolerance);
  }

  if (!closed) {
    const Vec first = unit(sub(pts[1], pts[0]));
    const Vec last = unit(sub(pts[n - 1], pts[n - 2]));
    cap_piece(params.cap, out, pts[0].x, pts[0].y, -first.x, -first.y, hw, tolerance);
    cap_piece(params.cap, out, pts[n - 1].x, pts[n - 1].y, last.x, last.y, hw, tolerance);
  }
}

std::vector<Polygon> stroke_polygons(const std::vector<flatten::Polyline>& polylines, const StrokeParams& params,
                                     double tolerance) {
  std::vector<Polygon> out;
  if (!(params.width > 0 && std::isfinite(params.width))) return out;
  const bool dashed = std::any_of(params.dashes.begin(), params.dashes.end(), [](double d) { return d > 0; });
  for (const auto& pl : polylines) {
    if (!dashed) {
      stroke_one(pl, params, out, tolerance);
      continue;
    }
    for (const auto& piece : dash_polyline(pl, params.dashes, params.dash_offset)) {
      stroke_one(piece, params, out, tolerance);
    }
  }
  return out;
}

}  // namespace stroke

Rasterizer stroke_rasterizer(const doc::vector::Path& path, const StrokeParams& params, double flatness) {
  const double tolerance = std::fmax(std::fmin(4 * flatness, std::fmax(params.width, 0.01) * 0.1), 0.001);
  std::vector<flatten::Polyline> polylines;
  polylines.reserve(path.subpaths.size());
  for (const auto& sp : path.subpaths) polylines.push_back(flatten::flatten_subpath(sp, tolerance));
  const auto polygons = stroke::stroke_polygons(polylines, params, flatness);
  Rasterizer r;
  r.add_component(polygons, doc::vector::PathOp::Combine, doc::vector::FillRule::NonZero);
  return r;
}

}  // namespace quorvantis::vector
