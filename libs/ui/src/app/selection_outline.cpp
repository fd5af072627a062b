// The selection outline the canvas draws as marching ants: traced on a grid
// of booleans at a stride that keeps it near the screen's size, over a
// region snapped to whole cells around the visible area, cached under a key
// of tile serials (a freed block's address can return for a changed mask).

#include <algorithm>
#include <cmath>

#include "quorvantis/base/par.h"
#include "quorvantis/raster/surface.h"
#include "quorvantis/ui/app/tool_input.h"

namespace quorvantis::ui::canvas {

namespace {

constexpr double kLimit = 1073741824.0;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return -floor_div(-a, b); }

std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -2147483647 - 1, 2147483647));
}

}  // namespace

std::int32_t outline_stride(float zoom) {
  const double z = std::max(static_cast<double>(zoom), 0.001);
  const double s = std::exp2(std::floor(std::log2(1.0 / z)));
  return static_cast<std::int32_t>(std::clamp(s, 1.0, 64.0));
}

geom::Rect outline_region(const std::array<double, 4>& v, std::int32_t stride) {
  const auto lo = [](double x) { return static_cast<std::int64_t>(std::clamp(std::floor(x), -kLimit, kLimit)); };
  const auto hi = [](double x) { return static_cast<std::int64_t>(std::clamp(std::ceil(x), -kLimit, kLimit)); };
  const std::int64_t c = 256 * std::int64_t{stride};
  const auto from = [&](std::int64_t m) { return clamp32((floor_div(m, c) - 1) * c); };
  const auto to = [&](std::int64_t m) { return clamp32((floor_div(m, c) + 2) * c); };
  return geom::Rect{from(lo(v[0])), from(lo(v[1])), to(hi(v[2])), to(hi(v[3]))};
}

std::uint64_t outline_key(doc::DocId document, std::int32_t stride, const geom::Rect& region,
                          const raster::Surface& mask) {
  constexpr std::uint64_t kPrime = 1099511628211ull;
  std::uint64_t h = 14695981039346656037ull;
  const auto mix = [&](std::uint64_t v) { h = (h ^ v) * kPrime; };
  mix(static_cast<std::uint64_t>(document.value));
  mix(static_cast<std::uint64_t>(static_cast<std::uint32_t>(stride)));
  for (std::int32_t v : {region.x0, region.y0, region.x1, region.y1}) mix(static_cast<std::uint32_t>(v));
  h ^= mask.tiles().size();
  for (const auto& [coord, tile] : mask.tiles()) {
    h ^= tile ? tile->serial() : 0;
    h ^= (static_cast<std::uint64_t>(static_cast<std::uint32_t>(coord.tx)) << 32) |
         static_cast<std::uint32_t>(coord.ty);
    h *= kPrime;
  }
  return h;
}

std::vector<OutlineSegment> trace_outline(const raster::Surface& mask, const geom::Rect& trace, std::int32_t s,
                                          bool parallel) {
  std::vector<OutlineSegment> out;
  if (trace.is_empty() || s < 1) return out;
  const std::int64_t gx0 = floor_div(trace.x0, s) - 1, gy0 = floor_div(trace.y0, s) - 1;
  const std::int64_t gx1 = ceil_div(trace.x1, s) + 1, gy1 = ceil_div(trace.y1, s) + 1;
  const std::size_t cols = static_cast<std::size_t>(gx1 - gx0), rows = static_cast<std::size_t>(gy1 - gy0);
  std::vector<std::uint8_t> grid(cols * rows, 0);
  const std::int32_t half = s / 2;
  // Columns whose sample lies inside the trace rectangle.
  const auto fill_row = [&](std::size_t r, std::vector<float>& buf) {
    const std::int64_t y = (gy0 + static_cast<std::int64_t>(r)) * s + half;
    if (y < trace.y0 || y >= trace.y1) return;
    const std::int64_t first_x = gx0 * s + half;
    std::size_t c0 = first_x >= trace.x0 ? 0 : static_cast<std::size_t>(ceil_div(trace.x0 - first_x, s));
    std::size_t c1 = static_cast<std::size_t>(std::clamp<std::int64_t>(ceil_div(trace.x1 - first_x, s), 0,
                                                                        static_cast<std::int64_t>(cols)));
    if (c0 >= c1) return;
    buf.resize(c1 - c0);
    mask.sample_row_strided(static_cast<std::int32_t>(y), clamp32(first_x + static_cast<std::int64_t>(c0) * s), s, 0,
                            buf);
    std::uint8_t* row = &grid[r * cols];
    for (std::size_t c = c0; c < c1; ++c) row[c] = buf[c - c0] > 0.5f;
  };
  if (parallel) {
    base::par::for_each_range(rows, 16, [&](std::size_t begin, std::size_t end) {
      std::vector<float> buf;
      for (std::size_t r = begin; r != end; ++r) fill_row(r, buf);
    });
  } else {
    std::vector<float> buf;
    for (std::size_t r = 0; r < rows; ++r) fill_row(r, buf);
  }
  const auto cx = [&](std::int64_t v) { return clamp32(std::clamp<std::int64_t>(v, trace.x0, trace.x1)); };
  const auto cy = [&](std::int64_t v) { return clamp32(std::clamp<std::int64_t>(v, trace.y0, trace.y1)); };
  for (std::size_t r = 1; r < rows; ++r) {
    const std::uint8_t* up = &grid[(r - 1) * cols];
    const std::uint8_t* dn = &grid[r * cols];
    const std::int64_t y = (gy0 + static_cast<std::int64_t>(r)) * s;
    for (std::size_t c = 0; c < cols;) {
      if (up[c] == dn[c]) {
        ++c;
        continue;
      }
      std::size_t e = c + 1;
      while (e < cols && up[e] != dn[e]) ++e;
      out.push_back({{cx((gx0 + static_cast<std::int64_t>(c)) * s), cy(y)},
                     {cx((gx0 + static_cast<std::int64_t>(e)) * s), cy(y)}});
      c = e;
    }
  }
  for (std::size_t c = 1; c < cols; ++c) {
    const std::int64_t x = (gx0 + static_cast<std::int64_t>(c)) * s;
    for (std::size_t r = 0; r < rows;) {
      if (grid[r * cols + c - 1] == grid[r * cols + c]) {
        ++r;
        continue;
      }
      std::size_t e = r + 1;
      while (e < rows && grid[e * cols + c - 1] != grid[e * cols + c]) ++e;
      out.push_back({{cx(x), cy((gy0 + static_cast<std::int64_t>(r)) * s)},
                     {cx(x), cy((gy0 + static_cast<std::int64_t>(e)) * s)}});
      r = e;
    }
  }
  return out;
}

}  // namespace quorvantis::ui::canvas
