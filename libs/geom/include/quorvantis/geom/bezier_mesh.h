#pragma once
// The control-point grid of a custom warp: a rectangular grid of bicubic
// Bezier patches whose cell borders sit at chosen knots along u and v.
//
// With nu knots in `us` and nv in `vs` the grid has C = 3·nu − 2 points per
// row and 3·nv − 2 rows; the point of grid column c, row r is points[r·C + c]
// and cell (i, j) owns grid columns 3i..3i+3 and rows 3j..3j+3. Control points
// are absolute positions; the knots are parameters, u and v running 0..1 over
// the bounds of the warp that holds the mesh.
//
// Meshes come from files and commands, so every operation that indexes the
// point list checks the mesh first and treats a mesh that fails `is_valid` as
// absent: nothing is read or written outside the lists.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "quorvantis/base/debug.h"
#include "quorvantis/base/json_fwd.h"
#include "quorvantis/base/json_writer.h"
#include "quorvantis/base/record.h"
#include "quorvantis/geom/geom.h"

namespace quorvantis::geom::warp {

// Warp bounds: x0, y0 (minimum corner), then x1, y1 (maximum corner).
using Bounds = std::array<double, 4>;

// The mesh's points in JSON: an array of [x, y] pairs (a point written as an
// object is refused, unlike a free-standing Point).
struct MeshPointsCodec {
  static std::expected<std::vector<Point>, base::json::Error> read(const nlohmann::json& v, base::json::Context ctx);
  static void write(base::json::Writer& w, const std::vector<Point>& points);
  static std::string expecting() { return "a sequence"; }
  // Printed as the (x, y) pairs they are stored as.
  static void debug(std::string& out, const std::vector<Point>& points) {
    std::vector<std::pair<double, double>> pairs;
    pairs.reserve(points.size());
    for (const Point& p : points) pairs.emplace_back(p.x, p.y);
    base::write_debug(out, pairs);
  }
};

// Inverse of the cubic Bernstein matrix at 0, 1/3, 2/3, 1: four samples of a
// curve at those parameters times this gives the curve's control points.
inline constexpr std::array<std::array<double, 4>, 4> kFitMatrix{{
    {1.0, 0.0, 0.0, 0.0},
    {-5.0 / 6.0, 3.0, -1.5, 1.0 / 3.0},
    {1.0 / 3.0, -1.5, 3.0, -5.0 / 6.0},
    {0.0, 0.0, 0.0, 1.0},
}};

inline constexpr std::uint32_t kMaxMeshCells = 64;

// Knots 0, 1/n, 2/n ... 1 for n = cells clamped to 1..64 (0 counting as 1);
// the last is n/n, exactly 1.
std::vector<double> uniform_knots(std::uint32_t cells);

struct BezierMesh {
  std::vector<double> us;
  std::vector<double> vs;
  std::vector<Point> points;

  // Grid points per row (3·nu − 2); 0 without knots.
  std::size_t row_length() const { return us.empty() ? 0 : 3 * us.size() - 2; }
  std::size_t row_count() const { return vs.empty() ? 0 : 3 * vs.size() - 2; }

  // The mesh through f(u, v) -> Point on the given knots, fitted cell by cell
  // from 16 samples at thirds of each cell (f is called exactly 16 times per
  // cell). A border shared by two cells keeps the later cell's points. Knot
  // lists with fewer than two values give a mesh without points.
  template <class F>
  static BezierMesh fit(F&& f, std::vector<double> us, std::vector<double> vs);

  // The identity mesh of the bounds with cols × rows cells (each clamped to
  // 1..64, 0 counting as 1).
  static BezierMesh identity(const Bounds& bounds, std::uint32_t cols, std::uint32_t rows);

  // The surface point at (u, v), both clamped to 0..1. A u on an inner knot
  // belongs to the cell on its left. Touches only the 16 points of one cell;
  // a mesh whose knots or point count are broken gives (NaN, NaN).
  Point eval(double u, double v) const;

  // The (u, v) whose surface point is nearest the target, found by a coarse
  // 49 × 49 search and at most 12 Newton steps; both in 0..1. An invalid mesh
  // gives (0.5, 0.5).
  std::pair<double, double> param_at(Point target) const;

  // Inserts a knot at u without changing the surface. Refused (false,
  // nothing changed) within a hundredth of a cell's width of an existing
  // knot, for a NaN u and for an invalid mesh.
  bool split_u(double u);
  // Removes inner knot k, merging its two cells into one cubic. Refused for
  // the first or last knot, an index past the end and an invalid mesh.
  bool remove_split_u(std::size_t k);
  // Swaps the roles of u and v; an invalid mesh is left as it is.
  void transpose();

  // Knots from exactly 0 to exactly 1, strictly increasing, at least two per
  // list; (3·nu − 2) × (3·nv − 2) points; every coordinate finite.
  bool is_valid() const;

  // The same knots with every control point replaced by f(point), in order.
  template <class F>
  BezierMesh map_points(F&& f) const;

  bool operator==(const BezierMesh&) const = default;

  static constexpr std::string_view type_name = "BezierMesh";
  static constexpr auto fields() {
    return std::tuple{base::field("us", &BezierMesh::us), base::field("vs", &BezierMesh::vs),
                      base::field_with<MeshPointsCodec>("points", &BezierMesh::points)};
  }
};

template <class F>
BezierMesh BezierMesh::fit(F&& f, std::vector<double> us, std::vector<double> vs) {
  BezierMesh mesh{std::move(us), std::move(vs), {}};
  const std::size_t nu = mesh.us.size(), nv = mesh.vs.size();
  if (nu < 2 || nv < 2) return mesh;
  const std::size_t row = mesh.row_length();
  mesh.points.assign(row * mesh.row_count(), Point{});
  const auto& m = kFitMatrix;
  for (std::size_t j = 0; j + 1 < nv; ++j) {
    for (std::size_t i = 0; i + 1 < nu; ++i) {
      const double u0 = mesh.us[i], du = mesh.us[i + 1] - u0;
      const double v0 = mesh.vs[j], dv = mesh.vs[j + 1] - v0;
      std::array<std::array<Point, 4>, 4> s;
      for (int b = 0; b < 4; ++b)
        for (int a = 0; a < 4; ++a) s[b][a] = f(u0 + (du * a) / 3, v0 + (dv * b) / 3);
      for (int pb = 0; pb < 4; ++pb) {
        for (int pa = 0; pa < 4; ++pa) {
          double x = 0, y = 0;
          for (int b = 0; b < 4; ++b) {
            for (int a = 0; a < 4; ++a) {
              const double w = m[pb][b] * m[pa][a];
              x += w * s[b][a].x;
              y += w * s[b][a].y;
            }
          }
          mesh.points[(3 * j + pb) * row + 3 * i + pa] = Point{x, y};
        }
      }
    }
  }
  return mesh;
}

template <class F>
BezierMesh BezierMesh::map_points(F&& f) const {
  BezierMesh out{us, vs, {}};
  out.points.reserve(points.size());
  for (const Point& p : points) out.points.push_back(f(p));
  return out;
}

}  // namespace quorvantis::geom::warp
