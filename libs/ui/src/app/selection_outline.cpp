// The selection outline the canvas draws as marching ants: traced on a grid
// of booleans at a stride that keeps it near the screen's size, over a
// region snapped to whole cells around the visible area, cached under a key
// of tile serials (a freed block's address can return for a changed mask).

#include <algorithm>
#include <cmath>
#include <cstring>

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
  trace_outline_into(mask, trace, s, parallel, out);
  return out;
}

namespace {

// Working memory kept between rebuilds: fresh pages for every rebuild of a
// large outline cost more than the tracing itself.
struct Scratch {
  std::vector<std::uint8_t> grid;
  std::vector<std::uint8_t> open;
  std::vector<std::uint32_t> since;
  std::vector<std::uint32_t> offset;
  struct Run {
    std::uint32_t column;
    std::uint32_t first;
    std::uint32_t end;
  };
  std::vector<Run> runs;
};

}  // namespace

void trace_outline_into(const raster::Surface& mask, const geom::Rect& trace, std::int32_t s, bool parallel,
                        std::vector<OutlineSegment>& out) {
  out.clear();
  if (trace.is_empty() || s < 1) return;
  thread_local Scratch scratch;
  const std::int64_t gx0 = floor_div(trace.x0, s) - 1, gy0 = floor_div(trace.y0, s) - 1;
  const std::int64_t gx1 = ceil_div(trace.x1, s) + 1, gy1 = ceil_div(trace.y1, s) + 1;
  const std::size_t cols = static_cast<std::size_t>(gx1 - gx0), rows = static_cast<std::size_t>(gy1 - gy0);
  // Eight spare bytes so that rows can be compared a word at a time.
  std::vector<std::uint8_t>& grid = scratch.grid;
  grid.assign(cols * rows + 8, 0);
  const std::int32_t half = s / 2;
  // 8-bit one-channel masks are thresholded straight from their tiles: a
  // byte above 127 is coverage above one half.
  const bool bytes = mask.format().channels() == 1 && mask.format().sample == color::SampleType::U8;
  const std::vector<float> fallback = mask.default_pixel();
  const std::uint8_t absent = !fallback.empty() && fallback[0] > 0.5f ? 1 : 0;
  const std::int64_t first_x = gx0 * s + half;
  const auto fill_row = [&](std::size_t r, std::vector<float>& buf) {
    const std::int64_t y = (gy0 + static_cast<std::int64_t>(r)) * s + half;
    if (y < trace.y0 || y >= trace.y1) return;
    const std::size_t c0 = first_x >= trace.x0 ? 0 : static_cast<std::size_t>(ceil_div(trace.x0 - first_x, s));
    const std::size_t c1 = static_cast<std::size_t>(
        std::clamp<std::int64_t>(ceil_div(trace.x1 - first_x, s), 0, static_cast<std::int64_t>(cols)));
    if (c0 >= c1) return;
    std::uint8_t* row = &grid[r * cols];
    if (bytes) {
      const std::int32_t ty = static_cast<std::int32_t>(y >> 8), yy = static_cast<std::int32_t>(y & 255);
      for (std::size_t c = c0; c < c1;) {
        const std::int64_t x = first_x + static_cast<std::int64_t>(c) * s;
        const std::int32_t tx = static_cast<std::int32_t>(x >> 8);
        // The columns whose samples fall in this tile.
        const std::int64_t tile_end = (std::int64_t{tx} + 1) * 256;
        const std::size_t stop = std::min<std::size_t>(c1, c + static_cast<std::size_t>(ceil_div(tile_end - x, s)));
        const raster::Tile* tile = mask.find_tile(geom::TileCoord{tx, ty});
        if (!tile) {
          std::memset(row + c, absent, stop - c);
        } else {
          const std::uint8_t* src = tile->data().data() + yy * 256 + (x & 255);
          for (std::size_t k = 0; k < stop - c; ++k) row[c + k] = src[k * static_cast<std::size_t>(s)] > 127;
        }
        c = stop;
      }
      return;
    }
    buf.resize(c1 - c0);
    mask.sample_row_strided(static_cast<std::int32_t>(y), clamp32(first_x + static_cast<std::int64_t>(c0) * s), s, 0,
                            buf);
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
  const auto word = [](const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  };
  const auto cx = [&](std::int64_t v) { return clamp32(std::clamp<std::int64_t>(v, trace.x0, trace.x1)); };
  const auto cy = [&](std::int64_t v) { return clamp32(std::clamp<std::int64_t>(v, trace.y0, trace.y1)); };
  // Horizontal pieces: runs where a row differs from the one above, found
  // in bands of rows and joined in row order.
  const auto horizontal = [&](std::size_t r0, std::size_t r1, std::vector<OutlineSegment>& into) {
    for (std::size_t r = std::max<std::size_t>(r0, 1); r < r1; ++r) {
      const std::uint8_t* up = &grid[(r - 1) * cols];
      const std::uint8_t* dn = &grid[r * cols];
      const std::int64_t y = (gy0 + static_cast<std::int64_t>(r)) * s;
      for (std::size_t c = 0; c < cols;) {
        if (c + 8 <= cols && word(up + c) == word(dn + c)) {
          c += 8;
          continue;
        }
        if (up[c] == dn[c]) {
          ++c;
          continue;
        }
        std::size_t e = c + 1;
        while (e < cols && up[e] != dn[e]) ++e;
        into.push_back({{cx((gx0 + static_cast<std::int64_t>(c)) * s), cy(y)},
                        {cx((gx0 + static_cast<std::int64_t>(e)) * s), cy(y)}});
        c = e;
      }
    }
  };
  // Vertical pieces: runs down each column boundary in [c0, c1), found row
  // by row and then placed column by column (a counting sort keeps each
  // column's runs in row order). Only a change of "differs" at a column
  // starts or ends a run: columns where it equals "open" are skipped eight
  // at a time.
  const auto vertical = [&](std::size_t c0, std::size_t c1, Scratch& scratch_of, std::vector<OutlineSegment>& into) {
    using Run = Scratch::Run;
    std::vector<Run>& runs = scratch_of.runs;
    runs.clear();
    std::vector<std::uint8_t>& open = scratch_of.open;
    open.assign(cols + 8, 0);
    std::vector<std::uint32_t>& since = scratch_of.since;
    since.assign(cols, 0);
    std::uint8_t* is_open = open.data();
    std::uint32_t* open_since = since.data();
    c0 = std::max<std::size_t>(c0, 1);
    for (std::size_t r = 0; r < rows; ++r) {
      const std::uint8_t* row = &grid[r * cols];
      for (std::size_t c = c0; c < c1;) {
        if (c + 8 <= c1 && (word(row + c - 1) ^ word(row + c)) == word(is_open + c)) {
          c += 8;
          continue;
        }
        const std::uint8_t differs = row[c - 1] != row[c];
        if (differs != is_open[c]) {
          if (differs) {
            open_since[c] = static_cast<std::uint32_t>(r);
          } else {
            runs.push_back({static_cast<std::uint32_t>(c), open_since[c], static_cast<std::uint32_t>(r)});
          }
          is_open[c] = differs;
        }
        ++c;
      }
    }
    for (std::size_t c = c0; c < c1; ++c)
      if (is_open[c]) runs.push_back({static_cast<std::uint32_t>(c), open_since[c], static_cast<std::uint32_t>(rows)});
    std::vector<std::uint32_t>& offset = scratch_of.offset;
    offset.assign(cols + 1, 0);
    for (const Run& run : runs) ++offset[run.column + 1];
    for (std::size_t c = 1; c <= cols; ++c) offset[c] += offset[c - 1];
    const std::size_t base = into.size();
    into.resize(base + runs.size());
    for (const Run& run : runs) {
      const std::int64_t x = (gx0 + run.column) * s;
      into[base + offset[run.column]++] = {{cx(x), cy((gy0 + run.first) * s)}, {cx(x), cy((gy0 + run.end) * s)}};
    }
  };
  // Bands big enough to pay for a task; their pieces are joined in order,
  // so the outline is the same at any thread count.
  constexpr std::size_t kBandCells = std::size_t{1} << 18;
  const std::size_t cells = cols * rows;
  if (!parallel || cells < 2 * kBandCells) {
    horizontal(0, rows, out);
    vertical(0, cols, scratch, out);
    return;
  }
  const std::size_t row_bands = std::min<std::size_t>(rows, (cells + kBandCells - 1) / kBandCells);
  // Column bands are whole multiples of eight so the word steps stay aligned with the serial walk.
  const std::size_t col_bands = std::min<std::size_t>((cols + 63) / 64, row_bands);
  std::vector<std::vector<OutlineSegment>> pieces(row_bands + col_bands);
  base::par::for_each_index(row_bands + col_bands, [&](std::size_t i) {
    if (i < row_bands) {
      horizontal(rows * i / row_bands, rows * (i + 1) / row_bands, pieces[i]);
    } else {
      const std::size_t k = i - row_bands;
      const std::size_t c0 = (cols * k / col_bands) & ~std::size_t{7};
      const std::size_t c1 = k + 1 == col_bands ? cols : (cols * (k + 1) / col_bands) & ~std::size_t{7};
      thread_local Scratch band_scratch;
      vertical(c0, c1, band_scratch, pieces[i]);
    }
  });
  std::size_t total = 0;
  for (const auto& p : pieces) total += p.size();
  out.reserve(total);
  for (const auto& p : pieces) out.insert(out.end(), p.begin(), p.end());
}

}  // namespace quorvantis::ui::canvas
