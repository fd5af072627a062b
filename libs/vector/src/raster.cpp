#include "quorvantis/vector/raster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "quorvantis/base/contract.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/base/par.h"
#include "quorvantis/vector/flatten.h"

namespace quorvantis::vector::raster {
namespace {

constexpr std::uint32_t kDepthLimit = 24;
constexpr std::size_t kSplitWork = 1'000'000;
constexpr std::size_t kMinSplits = 64;
// Rows cut into at most this many bands scan the active list per band.
constexpr std::size_t kScanBands = 8;
constexpr std::int64_t kChunkRows = 32;
constexpr std::int64_t kSequentialPixels = 65536;

// Edges are kept inside this square so that no edge arithmetic overflows.
// Parts of an edge beyond it in y never reach a pixel row, and parts beyond
// it in x lie left or right of every pixel column, where a vertical edge on
// the square's side has the same effect.
constexpr double kFar = 0x1p40;

bool finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }
bool far(const Point& p) { return std::abs(p.x) > kFar || std::abs(p.y) > kFar; }

// (1 - t) a + t b; never overflows for finite a and b and t in 0..1.
Point lerp(const Point& a, const Point& b, double t) { return {(1 - t) * a.x + t * b.x, (1 - t) * a.y + t * b.y}; }

// The parameter where a coordinate running from a to b reaches v, computed on
// halves so that b - a cannot overflow.
double param(double a, double b, double v) {
  return std::clamp((v * 0.5 - a * 0.5) / (b * 0.5 - a * 0.5), 0.0, 1.0);
}

void push_edge(std::vector<Edge>& edges, const Point& upper, const Point& lower, std::int32_t dir,
               std::uint32_t component) {
  const double height = lower.y - upper.y;
  if (!(height > 0)) return;
  const double dx_dy = (lower.x - upper.x) / height;
  // Only an edge far too short to reach any band can have a non-finite slope.
  if (!std::isfinite(dx_dy)) return;
  edges.push_back(Edge{upper.x, upper.y, lower.y, dx_dy, dir, component});
}

// An edge with an end outside the square: its part within the rows of the
// square, with the pieces beyond its left and right sides moved onto them.
void push_far_edge(std::vector<Edge>& edges, Point upper, Point lower, std::int32_t dir, std::uint32_t component) {
  if (lower.y < -kFar || upper.y > kFar) return;
  const double t0 = upper.y < -kFar ? param(upper.y, lower.y, -kFar) : 0.0;
  const double t1 = lower.y > kFar ? param(upper.y, lower.y, kFar) : 1.0;
  const Point a = lerp(upper, lower, t0);
  const Point b = lerp(upper, lower, t1);
  // At most two cuts, at the left and the right side, in order along the edge.
  std::array<double, 4> cuts{0.0, 1.0, 1.0, 1.0};
  std::size_t n = 1;
  for (double side : {-kFar, kFar}) {
    if ((a.x < side) != (b.x < side)) cuts[n++] = param(a.x, b.x, side);
  }
  if (n == 3 && cuts[2] < cuts[1]) std::swap(cuts[1], cuts[2]);
  cuts[n++] = 1.0;
  auto clamp_point = [](Point p) {
    return Point{std::clamp(p.x, -kFar, kFar), std::clamp(p.y, -kFar, kFar)};
  };
  for (std::size_t i = 0; i + 1 < n; ++i) {
    push_edge(edges, clamp_point(lerp(a, b, cuts[i])), clamp_point(lerp(a, b, cuts[i + 1])), dir, component);
  }
}

bool inside(FillRule rule, std::int32_t winding) {
  return rule == FillRule::EvenOdd ? (winding & 1) != 0 : winding != 0;
}

float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

}  // namespace

void Rasterizer::add_component(std::span<const std::vector<Point>> polygons, PathOp op, FillRule fill_rule) {
  const auto k = static_cast<std::uint32_t>(components.size());
  components.push_back(Component{fill_rule, op});
  if (op != PathOp::Combine && k > 0) all_combine = false;
  auto extend = [this](const Point& p) {
    if (!bounds) {
      bounds = std::pair{p, p};
      return;
    }
    bounds->first = {std::min(bounds->first.x, p.x), std::min(bounds->first.y, p.y)};
    bounds->second = {std::max(bounds->second.x, p.x), std::max(bounds->second.y, p.y)};
  };
  for (const auto& poly : polygons) {
    if (poly.size() < 2) continue;
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const Point& a = poly[i];
      const Point& b = poly[(i + 1) % poly.size()];
      if (!finite(a) || !finite(b)) continue;
      extend(a);
      extend(b);
      if (a.y == b.y) continue;
      const bool down = b.y > a.y;
      const Point& upper = down ? a : b;
      const Point& lower = down ? b : a;
      const std::int32_t dir = down ? 1 : -1;
      if (far(a) || far(b)) {
        push_far_edge(edges, upper, lower, dir, k);
      } else {
        push_edge(edges, upper, lower, dir, k);
      }
    }
  }
  std::stable_sort(edges.begin(), edges.end(),
                   [](const Edge& l, const Edge& r) { return base::total_less(l.y_min, r.y_min); });
}

std::vector<float> Rasterizer::render(const Rect& rect) const {
  const std::int64_t w = rect.width();
  const std::int64_t h = rect.height();
  std::vector<float> out(static_cast<std::size_t>(rect.area()), 0.0f);
  if (out.empty()) return out;
  if (h <= kChunkRows || rect.area() <= static_cast<std::uint64_t>(kSequentialPixels)) {
    render_into(rect, out);
    return out;
  }
  const auto chunks = static_cast<std::size_t>((h + kChunkRows - 1) / kChunkRows);
  base::par::for_each_index(chunks, [&](std::size_t i) {
    const std::int64_t first = static_cast<std::int64_t>(i) * kChunkRows;
    const std::int64_t rows = std::min(kChunkRows, h - first);
    const Rect part{rect.x0, static_cast<std::int32_t>(rect.y0 + first), rect.x1,
                    static_cast<std::int32_t>(rect.y0 + first + rows)};
    render_into(part, std::span<float>(out).subspan(static_cast<std::size_t>(first * w),
                                                    static_cast<std::size_t>(rows * w)));
  });
  return out;
}

void Rasterizer::render_into(const Rect& rect, std::span<float> out) const {
  const std::int64_t w = rect.width();
  const std::int64_t h = rect.height();
  if (w == 0 || h == 0) return;
  base::require(static_cast<std::uint64_t>(out.size()) >= static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h),
                "coverage buffer shorter than the rectangle");
  const auto width = static_cast<std::size_t>(w);

  RowState st;
  st.winding.assign(std::max<std::size_t>(components.size(), 1), 0);
  st.cover.assign(width + 1, 0.0f);

  // Edges starting above the first row that still reach into it.
  const double first_top = rect.y0;
  auto next = static_cast<std::size_t>(
      std::partition_point(edges.begin(), edges.end(), [&](const Edge& e) { return e.y_min < first_top; }) -
      edges.begin());
  for (std::size_t i = 0; i < next; ++i) {
    if (edges[i].y_max > first_top) st.active.push_back(static_cast<std::uint32_t>(i));
  }

  for (std::int64_t row = 0; row < h; ++row) {
    const double top = static_cast<double>(rect.y0 + row);
    const double bottom = top + 1;
    std::erase_if(st.active, [&](std::uint32_t i) { return edges[i].y_max <= top; });
    while (next < edges.size() && edges[next].y_min < bottom) {
      if (edges[next].y_max > top) st.active.push_back(static_cast<std::uint32_t>(next));
      ++next;
    }
    float* dst = out.data() + static_cast<std::size_t>(row) * width;
    if (st.active.empty()) {
      std::fill(dst, dst + width, inverted ? 1.0f : 0.0f);
      continue;
    }
    st.splits.clear();
    st.splits.push_back(top);
    st.splits.push_back(bottom);
    for (std::uint32_t i : st.active) {
      const Edge& e = edges[i];
      if (e.y_min > top && e.y_min < bottom) st.splits.push_back(e.y_min);
      if (e.y_max > top && e.y_max < bottom) st.splits.push_back(e.y_max);
    }
    std::sort(st.splits.begin(), st.splits.end(), [](double a, double b) { return base::total_less(a, b); });
    st.splits.erase(std::unique(st.splits.begin(), st.splits.end()), st.splits.end());
    st.touched_lo = width + 1;
    st.touched_hi = 0;
    const std::size_t bands = st.splits.size() - 1;
    if (bands <= kScanBands) {
      // Few bands: each one looks at the whole active list.
      st.candidates.assign(st.active.begin(), st.active.end());
      for (std::size_t i = 0; i < bands; ++i) band(rect.x0, st, 0, st.splits[i], st.splits[i + 1]);
    } else {
      // Many short edges: sweep the bands, adding each edge at its first band
      // and dropping it after its last.
      st.starts.clear();
      for (std::uint32_t i : st.active) st.starts.emplace_back(std::max(edges[i].y_min, top), i);
      std::sort(st.starts.begin(), st.starts.end(), [](const auto& a, const auto& b) {
        return base::total_less(a.first, b.first) || (!base::total_less(b.first, a.first) && a.second < b.second);
      });
      st.candidates.clear();
      std::size_t next_start = 0;
      for (std::size_t i = 0; i < bands; ++i) {
        const double s = st.splits[i];
        while (next_start < st.starts.size() && st.starts[next_start].first <= s) {
          st.candidates.push_back(st.starts[next_start++].second);
        }
        std::erase_if(st.candidates, [&](std::uint32_t e) { return edges[e].y_max <= s; });
        band(rect.x0, st, 0, s, st.splits[i + 1]);
      }
    }
    // Running sum over the cells the bands touched; it is 0 before them and
    // constant after them.
    if (st.touched_lo > st.touched_hi) {
      std::fill(dst, dst + width, 0.0f);
      continue;
    }
    const std::size_t lo = std::min(st.touched_lo, width);
    const std::size_t hi = std::min(st.touched_hi, width - 1);
    std::fill(dst, dst + lo, 0.0f);
    float sum = 0.0f;
    for (std::size_t k = lo; k <= hi && k < width; ++k) {
      sum += st.cover[k];
      dst[k] = clamp01(sum);
    }
    if (hi + 1 < width) std::fill(dst + hi + 1, dst + width, clamp01(sum));
    std::fill(st.cover.begin() + static_cast<std::ptrdiff_t>(st.touched_lo),
              st.cover.begin() + static_cast<std::ptrdiff_t>(st.touched_hi) + 1, 0.0f);
  }
}

namespace {

// Adds the area right of one boundary edge of the band to the row's cover
// cells, x relative to the rectangle's left edge.
void add_edge_area(RowState& st, double x_top, double x_bottom, double hb, double sigma) {
  std::vector<float>& cover = st.cover;
  const auto w = static_cast<double>(cover.size() - 1);
  auto add = [&](std::size_t i, double v) {
    cover[i] += static_cast<float>(v);
    st.touched_lo = std::min(st.touched_lo, i);
    st.touched_hi = std::max(st.touched_hi, i);
  };
  double left = std::min(x_top, x_bottom);
  double right = std::max(x_top, x_bottom);
  const double span = right - left;
  const bool vertical = span <= 1e-12;
  if (left < 0) {
    // Coverage entering left of the rectangle lands in its first pixel.
    const double part = vertical ? hb : (std::min(right, 0.0) - left) * hb / span;
    add(0, sigma * part);
    // A vertical edge has given all its area in one piece.
    if (right <= 0 || vertical) return;
    left = 0;
  }
  if (!(left < w)) return;
  right = std::min(right, w);
  if (vertical) {
    const double c = std::floor(left);
    const double f = left - c;
    const auto ci = static_cast<std::size_t>(c);
    add(ci, sigma * hb * (1 - f));
    add(ci + 1, sigma * hb * f);
    return;
  }
  while (right > left) {
    const double c = std::floor(left);
    const double m = std::min(c + 1, right);
    const double share = sigma * (m - left) * hb / span;
    const double g = (left + m) / 2 - c;
    const auto ci = static_cast<std::size_t>(c);
    add(ci, share * (1 - g));
    add(ci + 1, share * g);
    left = m;
  }
}

bool by_x_mid(const BandEdge& a, const BandEdge& b) {
  if (base::total_less(a.x_mid, b.x_mid)) return true;
  if (base::total_less(b.x_mid, a.x_mid)) return false;
  return a.edge < b.edge;
}

void place(const Edge& e, BandEdge& be, double top, double bottom) {
  be.x_top = e.x + (top - e.y_min) * e.dx_dy;
  be.x_bottom = e.x + (bottom - e.y_min) * e.dx_dy;
  be.x_mid = (be.x_top + be.x_bottom) / 2;
}

// The area of one band whose edges are in state.band_edges, sorted.
void band_area(const Rasterizer& r, std::int32_t x0, RowState& st, double hb) {
  const double origin = x0;
  std::fill(st.winding.begin(), st.winding.end(), 0);
  if (r.inverted) {
    st.cover[0] += static_cast<float>(hb);
    st.touched_lo = 0;
  }
  bool state = r.inverted;
  std::int64_t inside_count = 0;
  for (const BandEdge& be : st.band_edges) {
    const Edge& e = r.edges[be.edge];
    std::int32_t& wn = st.winding[e.component];
    const FillRule rule = r.components[e.component].fill_rule;
    const bool before = inside(rule, wn);
    wn += e.dir;
    const bool after = inside(rule, wn);
    bool bits;
    if (r.all_combine) {
      inside_count += static_cast<std::int64_t>(after) - static_cast<std::int64_t>(before);
      bits = inside_count > 0;
    } else {
      bits = inside(r.components[0].fill_rule, st.winding[0]);
      for (std::size_t k = 1; k < r.components.size(); ++k) {
        const bool v = inside(r.components[k].fill_rule, st.winding[k]);
        switch (r.components[k].op) {
          case PathOp::Combine:
          case PathOp::Join: bits = bits || v; break;
          case PathOp::Subtract: bits = bits && !v; break;
          case PathOp::Intersect: bits = bits && v; break;
          case PathOp::Exclude: bits = bits != v; break;
        }
      }
    }
    const bool next_state = bits != r.inverted;
    if (next_state == state) continue;
    add_edge_area(st, be.x_top - origin, be.x_bottom - origin, hb, next_state ? 1.0 : -1.0);
    state = next_state;
  }
}

// Splits the band at crossings until none is left inside a part, then adds
// each part's area. All parts of one band hold the same edges (every end
// point inside the row is a band boundary), so a part only moves its edges'
// x and repairs the order, which is nearly sorted already. `budget` bounds
// the splits of one band: past it, or at the depth limit, a part is taken as
// it is even though two of its edges cross.
void split_band(const Rasterizer& r, std::int32_t x0, RowState& st, std::uint32_t depth, double top, double bottom,
                std::size_t& budget, bool placed) {
  for (;;) {
    const double hb = bottom - top;
    if (!(hb > 1e-12)) return;
    auto& be = st.band_edges;
    if (!placed) {
      for (BandEdge& b : be) place(r.edges[b.edge], b, top, bottom);
      for (std::size_t i = 1; i < be.size(); ++i) {
        for (std::size_t j = i; j > 0 && by_x_mid(be[j], be[j - 1]); --j) std::swap(be[j], be[j - 1]);
      }
    }
    placed = false;
    if (be.size() > 1 && depth < kDepthLimit && budget > 0) {
      std::size_t found = be.size();
      for (std::size_t i = 0; i + 1 < be.size(); ++i) {
        if (be[i].x_top - be[i + 1].x_top > 1e-9 || be[i].x_bottom - be[i + 1].x_bottom > 1e-9) {
          found = i;
          break;
        }
      }
      if (found < be.size()) {
        const double dt = be[found].x_top - be[found + 1].x_top;
        const double db = be[found].x_bottom - be[found + 1].x_bottom;
        const double u = std::clamp(std::abs(dt - db) > 1e-15 ? dt / (dt - db) : 0.5, 0.0, 1.0);
        double ys = top + hb * u;
        if (ys <= top + 1e-9 || ys >= bottom - 1e-9) ys = (top + bottom) / 2;
        --budget;
        ++depth;
        split_band(r, x0, st, depth, top, ys, budget, false);
        top = ys;
        continue;
      }
    }
    band_area(r, x0, st, hb);
    return;
  }
}

}  // namespace

void Rasterizer::band(std::int32_t x0, RowState& st, std::uint32_t depth, double top, double bottom) const {
  const double hb = bottom - top;
  if (!(hb > 1e-12)) return;
  st.band_edges.clear();
  const double mid = (top + bottom) / 2;
  for (std::uint32_t i : st.candidates) {
    const Edge& e = edges[i];
    if (e.y_min <= mid && mid <= e.y_max) {
      BandEdge be{0, 0, 0, i};
      place(e, be, top, bottom);
      st.band_edges.push_back(be);
    }
  }
  if (st.band_edges.empty()) {
    if (inverted) {
      st.cover[0] += static_cast<float>(hb);
      st.touched_lo = 0;
    }
    return;
  }
  // The active list is in edge order, so ordering ties by edge index is the
  // stable order by x_mid, without the allocation of a stable sort.
  std::sort(st.band_edges.begin(), st.band_edges.end(), by_x_mid);
  // Each split costs a pass over the band's edges: allow about as many
  // splits as edges, fewer when the band is crowded, so that a pathological
  // band costs at most about a million edge steps.
  const std::size_t n = st.band_edges.size();
  std::size_t budget = std::clamp<std::size_t>(kSplitWork / n, kMinSplits, n + kMinSplits);
  split_band(*this, x0, st, depth, top, bottom, budget, true);
}

}  // namespace quorvantis::vector::raster

namespace quorvantis::vector {

Rasterizer fill_rasterizer(const doc::vector::Path& path, double tolerance) {
  Rasterizer r;
  r.inverted = path.inverted;
  const auto& subs = path.subpaths;
  std::size_t i = 0;
  while (i < subs.size()) {
    std::size_t end = i + 1;
    while (end < subs.size() && subs[end].op == doc::vector::PathOp::Join) ++end;
    std::vector<std::vector<geom::Point>> polygons;
    polygons.reserve(end - i);
    for (std::size_t k = i; k < end; ++k) polygons.push_back(flatten::flatten_subpath(subs[k], tolerance).points);
    const auto op = i == 0 ? doc::vector::PathOp::Combine : subs[i].op;
    r.add_component(polygons, op, path.fill_rule);
    i = end;
  }
  return r;
}

}  // namespace quorvantis::vector
