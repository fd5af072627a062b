#include "quorvantis/geom/bezier_mesh.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quorvantis/base/json.h"
#include "quorvantis/base/numbers.h"

namespace quorvantis::geom::warp {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// At least two knots from exactly 0 to exactly 1, strictly increasing (a NaN
// knot fails the comparison).
bool knots_ok(const std::vector<double>& k) {
  if (k.size() < 2 || k.front() != 0.0 || k.back() != 1.0) return false;
  for (std::size_t i = 1; i < k.size(); ++i)
    if (!(k[i] > k[i - 1])) return false;
  return true;
}

// Everything of validity except finiteness of the points: what indexing
// the point list relies on.
bool grid_ok(const BezierMesh& m) {
  if (!knots_ok(m.us) || !knots_ok(m.vs)) return false;
  std::size_t n = 0;
  if (__builtin_mul_overflow(m.row_length(), m.row_count(), &n)) return false;
  return m.points.size() == n;
}

struct Cell {
  std::size_t index;
  double local;
};

// The cell of x (already clamped) among at least two knots: the first inner
// knot not below x closes it, so a value on an inner knot belongs to the
// cell on its left at local parameter 1.
Cell locate(const std::vector<double>& k, double x) {
  const std::size_t last = k.size() - 2;
  std::size_t i = last;
  for (std::size_t d = 1; d <= last; ++d) {
    if (x <= k[d]) {
      i = d - 1;
      break;
    }
  }
  const double width = k[i + 1] - k[i];
  return {i, width > 0 ? (x - k[i]) / width : 0.0};
}

std::array<double, 4> bernstein(double s) {
  const double r = 1 - s;
  return {r * r * r, 3 * r * r * s, 3 * r * s * s, s * s * s};
}

// eval on a mesh that passed grid_ok.
Point eval_checked(const BezierMesh& m, double u, double v) {
  u = base::clamp_keep_nan(u, 0.0, 1.0);
  v = base::clamp_keep_nan(v, 0.0, 1.0);
  const Cell cu = locate(m.us, u), cv = locate(m.vs, v);
  const auto bu = bernstein(cu.local), bv = bernstein(cv.local);
  const std::size_t row = m.row_length();
  double x = 0, y = 0;
  for (std::size_t b = 0; b < 4; ++b) {
    const Point* p = &m.points[(3 * cv.index + b) * row + 3 * cu.index];
    for (std::size_t a = 0; a < 4; ++a) {
      const double w = bu[a] * bv[b];
      x += w * p[a].x;
      y += w * p[a].y;
    }
  }
  return {x, y};
}

Point lerp(Point a, Point b, double s) { return {a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s}; }

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

std::vector<double> uniform_knots(std::uint32_t cells) {
  const std::uint32_t n = std::clamp<std::uint32_t>(cells, 1, kMaxMeshCells);
  std::vector<double> k(n + 1);
  for (std::uint32_t i = 0; i <= n; ++i) k[i] = static_cast<double>(i) / static_cast<double>(n);
  return k;
}

BezierMesh BezierMesh::identity(const Bounds& bounds, std::uint32_t cols, std::uint32_t rows) {
  const auto [x0, y0, x1, y1] = bounds;
  return fit([&](double u, double v) { return Point{x0 + u * (x1 - x0), y0 + v * (y1 - y0)}; }, uniform_knots(cols),
             uniform_knots(rows));
}

bool BezierMesh::is_valid() const {
  return grid_ok(*this) && std::all_of(points.begin(), points.end(), finite);
}

Point BezierMesh::eval(double u, double v) const {
  if (!grid_ok(*this)) return {kNaN, kNaN};
  return eval_checked(*this, u, v);
}

std::pair<double, double> BezierMesh::param_at(Point target) const {
  double best_u = 0.5, best_v = 0.5;
  if (!is_valid()) return {best_u, best_v};
  double best = std::numeric_limits<double>::max();
  constexpr int kSteps = 48;
  for (int j = 0; j <= kSteps; ++j) {
    const double v = static_cast<double>(j) / kSteps;
    for (int i = 0; i <= kSteps; ++i) {
      const double u = static_cast<double>(i) / kSteps;
      const Point p = eval_checked(*this, u, v);
      const double dx = p.x - target.x, dy = p.y - target.y;
      const double d = dx * dx + dy * dy;
      if (d < best) {
        best = d;
        best_u = u;
        best_v = v;
      }
    }
  }
  constexpr double h = 0.00001;
  double u = best_u, v = best_v;
  for (int step = 0; step < 12; ++step) {
    const Point p = eval_checked(*this, u, v);
    const Point pu = eval_checked(*this, u + h, v);
    const Point pv = eval_checked(*this, u, v + h);
    const double jxu = (pu.x - p.x) / h, jyu = (pu.y - p.y) / h;
    const double jxv = (pv.x - p.x) / h, jyv = (pv.y - p.y) / h;
    const double det = jxu * jyv - jxv * jyu;
    if (std::fabs(det) < 1e-12) break;
    const double dx = target.x - p.x, dy = target.y - p.y;
    const double nu = u + (jyv * dx - jxv * dy) / det;
    const double nv = v + (jxu * dy - jyu * dx) / det;
    // Only a target that is not finite gets here; keep the answer inside 0..1.
    if (!std::isfinite(nu) || !std::isfinite(nv)) break;
    u = std::clamp(nu, 0.0, 1.0);
    v = std::clamp(nv, 0.0, 1.0);
  }
  return {u, v};
}

bool BezierMesh::split_u(double u) {
  if (!is_valid()) return false;
  u = base::clamp_keep_nan(u, 0.0, 1.0);
  const Cell c = locate(us, u);
  const double s = c.local;
  // Written so that a NaN parameter is refused too.
  if (!(s >= 0.01 && s <= 0.99)) return false;
  const std::size_t row = row_length(), rows = row_count(), first = 3 * c.index;
  std::vector<Point> out;
  out.reserve((row + 3) * rows);
  for (std::size_t r = 0; r < rows; ++r) {
    const Point* p = &points[r * row];
    out.insert(out.end(), p, p + first);
    const Point p0 = p[first], p1 = p[first + 1], p2 = p[first + 2], p3 = p[first + 3];
    const Point q1 = lerp(p0, p1, s), q12 = lerp(p1, p2, s), q3 = lerp(p2, p3, s);
    const Point r1 = lerp(q1, q12, s), r2 = lerp(q12, q3, s);
    const Point mid = lerp(r1, r2, s);
    for (Point q : {p0, q1, r1, mid, r2, q3, p3}) out.push_back(q);
    out.insert(out.end(), p + first + 4, p + row);
  }
  points = std::move(out);
  us.insert(us.begin() + static_cast<std::ptrdiff_t>(c.index) + 1, u);
  return true;
}

bool BezierMesh::remove_split_u(std::size_t k) {
  if (!is_valid()) return false;
  if (k == 0 || k + 1 >= us.size()) return false;
  const double e = (us[k] - us[k - 1]) / (us[k + 1] - us[k - 1]);
  const std::size_t row = row_length(), rows = row_count(), first = 3 * (k - 1);
  std::vector<Point> out;
  out.reserve((row - 3) * rows);
  for (std::size_t r = 0; r < rows; ++r) {
    const Point* p = &points[r * row];
    out.insert(out.end(), p, p + first);
    const Point l0 = p[first], l1 = p[first + 1], r2 = p[first + 5], r3 = p[first + 6];
    const Point m1{(l1.x - (1 - e) * l0.x) / e, (l1.y - (1 - e) * l0.y) / e};
    const Point m2{(r2.x - e * r3.x) / (1 - e), (r2.y - e * r3.y) / (1 - e)};
    // Merging cells of very unequal widths can overflow; keep the mesh valid.
    if (!finite(m1) || !finite(m2)) return false;
    for (Point q : {l0, m1, m2, r3}) out.push_back(q);
    out.insert(out.end(), p + first + 7, p + row);
  }
  points = std::move(out);
  us.erase(us.begin() + static_cast<std::ptrdiff_t>(k));
  return true;
}

void BezierMesh::transpose() {
  if (!is_valid()) return;
  const std::size_t row = row_length(), rows = row_count();
  std::vector<Point> out(points.size());
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < row; ++c) out[c * rows + r] = points[r * row + c];
  points = std::move(out);
  std::swap(us, vs);
}

std::expected<std::vector<Point>, base::json::Error> MeshPointsCodec::read(const nlohmann::json& v,
                                                                           base::json::Context ctx) {
  auto pairs = base::json::read<std::vector<std::pair<double, double>>>(v, ctx);
  if (!pairs) return std::unexpected(std::move(pairs.error()));
  std::vector<Point> out;
  out.reserve(pairs->size());
  for (const auto& [x, y] : *pairs) out.push_back(Point{x, y});
  return out;
}

void MeshPointsCodec::write(base::json::Writer& w, const std::vector<Point>& points) {
  w.begin_array();
  for (const Point& p : points) {
    w.begin_array();
    w.f64(p.x);
    w.f64(p.y);
    w.end_array();
  }
  w.end_array();
}

}  // namespace quorvantis::geom::warp
