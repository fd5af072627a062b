// The selection outline the canvas draws as marching ants: traced on a grid
// of booleans at a stride that keeps it near the screen's size, over a
// region snapped to whole cells around the visible area, cached under a key
// of tile serials (a freed block's address can return for a changed mask).
// Only tiles an edge crosses are read cell by cell; tiles wholly inside or
// outside are stepped over as blocks, so the work follows the edge.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>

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

// Which side of one half a tile's every pixel lies on, or neither: known
// from its serial once read, so an unchanged tile (above all a solid tile
// shared by many positions) is never read again.
enum TileSide : std::uint8_t { kEmpty = 0, kFull = 1, kMixed = 2 };

std::uint8_t read_side(const raster::Surface& mask, const raster::Tile& tile, geom::TileCoord at, bool bytes) {
  bool above = false, below = false;
  if (bytes) {
    const std::uint8_t* p = tile.data().data();
    for (std::size_t i = 0; i < 65536 && !(above && below); i += 4096) {
      for (std::size_t k = i; k < i + 4096; ++k) {
        above |= p[k] > 127;
        below |= p[k] <= 127;
      }
    }
  } else {
    std::vector<float> buf(256);
    for (std::int32_t y = 0; y < 256 && !(above && below); ++y) {
      mask.sample_row_strided(at.ty * 256 + y, at.tx * 256, 1, 0, buf);
      for (float v : buf) {
        above |= v > 0.5f;
        below |= !(v > 0.5f);
      }
    }
  }
  return above && below ? kMixed : above ? kFull : kEmpty;
}

struct SideCache {
  std::mutex lock;
  std::unordered_map<std::uint64_t, std::uint8_t> sides;
};

SideCache& side_cache() {
  static SideCache cache;
  return cache;
}

// Working memory kept between rebuilds: fresh pages for every rebuild of a
// large outline cost more than the tracing itself.
struct Scratch {
  std::vector<std::uint8_t> cells;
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

// Cells in runs of one tile (or of one side of the traced area) along an
// axis: a span's cells all sample the same tile column or row.
struct Spans {
  std::vector<std::size_t> start;  // one more than there are spans
  std::vector<std::int64_t> tile;  // tile index, or kOutside
  std::vector<std::uint32_t> of;   // span of each cell
};

constexpr std::int64_t kOutside = std::numeric_limits<std::int64_t>::min();

void make_spans(Spans& sp, std::size_t n, std::int64_t first, std::int32_t s, std::int32_t lo, std::int32_t hi) {
  sp.start.clear();
  sp.tile.clear();
  sp.of.resize(n);
  for (std::size_t c = 0; c < n; ++c) {
    const std::int64_t v = first + static_cast<std::int64_t>(c) * s;
    const std::int64_t key = v < lo || v >= hi ? kOutside : floor_div(v, 256);
    if (sp.tile.empty() || sp.tile.back() != key) {
      sp.start.push_back(c);
      sp.tile.push_back(key);
    }
    sp.of[c] = static_cast<std::uint32_t>(sp.tile.size() - 1);
  }
  sp.start.push_back(n);
}

struct Block {
  std::uint8_t side;
  const raster::Tile* tile;
  std::size_t cells;  // offset of a mixed block's cells, row by row
};

}  // namespace

void trace_outline_into(const raster::Surface& mask, const geom::Rect& trace, std::int32_t s, bool parallel,
                        std::vector<OutlineSegment>& out) {
  out.clear();
  if (trace.is_empty() || s < 1) return;
  thread_local Scratch scratch;
  // Kept per calling thread; the tasks below reach them through these references.
  thread_local Spans x_spans, y_spans;
  thread_local std::vector<Block> block_store;
  Spans& xs = x_spans;
  Spans& ys = y_spans;
  std::vector<Block>& blocks = block_store;
  const std::int64_t gx0 = floor_div(trace.x0, s) - 1, gy0 = floor_div(trace.y0, s) - 1;
  const std::int64_t gx1 = ceil_div(trace.x1, s) + 1, gy1 = ceil_div(trace.y1, s) + 1;
  const std::size_t cols = static_cast<std::size_t>(gx1 - gx0), rows = static_cast<std::size_t>(gy1 - gy0);
  const std::int32_t half = s / 2;
  const std::int64_t first_x = gx0 * s + half, first_y = gy0 * s + half;
  make_spans(xs, cols, first_x, s, trace.x0, trace.x1);
  make_spans(ys, rows, first_y, s, trace.y0, trace.y1);
  const std::size_t ncs = xs.tile.size(), nrs = ys.tile.size();
  // 8-bit one-channel masks are thresholded straight from their tiles: a
  // byte above 127 is coverage above one half.
  const bool bytes = mask.format().channels() == 1 && mask.format().sample == color::SampleType::U8;
  const std::vector<float> fallback = mask.default_pixel();
  const std::uint8_t absent = !fallback.empty() && fallback[0] > 0.5f ? kFull : kEmpty;
  // The same bytes read in another format could lie on another side.
  const std::uint64_t format_tag =
      mask.format().channels() * 16 + static_cast<std::uint64_t>(mask.format().sample);
  const auto key_of = [&](const raster::Tile* t) { return (t->serial() << 8) ^ format_tag; };

  // Each block of cells is all outside, all inside, or read from its tile.
  blocks.assign(nrs * ncs, Block{kEmpty, nullptr, 0});
  std::vector<std::pair<const raster::Tile*, geom::TileCoord>> unknown;
  {
    SideCache& cache = side_cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    for (std::size_t i = 0; i < nrs; ++i) {
      if (ys.tile[i] == kOutside) continue;
      for (std::size_t j = 0; j < ncs; ++j) {
        if (xs.tile[j] == kOutside) continue;
        const geom::TileCoord at{static_cast<std::int32_t>(xs.tile[j]), static_cast<std::int32_t>(ys.tile[i])};
        Block& b = blocks[i * ncs + j];
        b.tile = mask.find_tile(at);
        if (!b.tile) {
          b.side = absent;
          continue;
        }
        const auto it = cache.sides.find(key_of(b.tile));
        if (it != cache.sides.end()) {
          b.side = it->second;
        } else {
          b.side = kMixed + 1;  // to be read below
          if (std::none_of(unknown.begin(), unknown.end(), [&](const auto& u) { return u.first == b.tile; }))
            unknown.emplace_back(b.tile, at);
        }
      }
    }
  }
  if (!unknown.empty()) {
    std::vector<std::uint8_t> sides(unknown.size());
    const auto read = [&](std::size_t k) { sides[k] = read_side(mask, *unknown[k].first, unknown[k].second, bytes); };
    if (parallel) {
      base::par::for_each_index(unknown.size(), read);
    } else {
      for (std::size_t k = 0; k < unknown.size(); ++k) read(k);
    }
    SideCache& cache = side_cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    // Serials are never reused, so old entries are only dropped for room.
    if (cache.sides.size() + unknown.size() > (std::size_t{1} << 16)) cache.sides.clear();
    for (std::size_t k = 0; k < unknown.size(); ++k) cache.sides[key_of(unknown[k].first)] = sides[k];
    for (Block& b : blocks)
      if (b.side > kMixed)
        for (std::size_t k = 0; k < unknown.size(); ++k)
          if (unknown[k].first == b.tile) b.side = sides[k];
  }

  // Only mixed blocks get cells; eight spare bytes so rows can be compared
  // a word at a time.
  std::vector<std::size_t> mixed;
  std::size_t total = 0;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    if (blocks[k].side != kMixed) continue;
    blocks[k].cells = total;
    total += (ys.start[k / ncs + 1] - ys.start[k / ncs]) * (xs.start[k % ncs + 1] - xs.start[k % ncs]);
    mixed.push_back(k);
  }
  std::vector<std::uint8_t>& cells = scratch.cells;
  if (cells.size() < total + 8) cells.resize(total + 8);
  // Filled in pieces of a block's rows, so a few mixed tiles still spread
  // over the pool.
  constexpr std::size_t kPieceRows = 32;
  const auto fill_piece = [&](std::size_t k, std::size_t part) {
    const std::size_t i = k / ncs, j = k % ncs;
    const std::size_t w = xs.start[j + 1] - xs.start[j];
    const std::int64_t x = first_x + static_cast<std::int64_t>(xs.start[j]) * s;
    const std::size_t r0 = ys.start[i] + part * kPieceRows, r1 = std::min(ys.start[i + 1], r0 + kPieceRows);
    std::uint8_t* dst = &cells[blocks[k].cells + (r0 - ys.start[i]) * w];
    std::vector<float> buf;
    for (std::size_t r = r0; r < r1; ++r, dst += w) {
      const std::int64_t y = first_y + static_cast<std::int64_t>(r) * s;
      if (bytes) {
        const std::uint8_t* src = blocks[k].tile->data().data() + (y & 255) * 256 + (x & 255);
        if (s == 1) {
          for (std::size_t c = 0; c < w; ++c) dst[c] = src[c] > 127;
        } else {
          for (std::size_t c = 0; c < w; ++c) dst[c] = src[c * static_cast<std::size_t>(s)] > 127;
        }
      } else {
        buf.resize(w);
        mask.sample_row_strided(static_cast<std::int32_t>(y), clamp32(x), s, 0, buf);
        for (std::size_t c = 0; c < w; ++c) dst[c] = buf[c] > 0.5f;
      }
    }
  };
  std::vector<std::pair<std::size_t, std::size_t>> pieces_to_fill;
  for (std::size_t k : mixed) {
    const std::size_t h = ys.start[k / ncs + 1] - ys.start[k / ncs];
    for (std::size_t part = 0; part * kPieceRows < h; ++part) pieces_to_fill.emplace_back(k, part);
  }
  if (parallel) {
    base::par::for_each_index(pieces_to_fill.size(),
                              [&](std::size_t m) { fill_piece(pieces_to_fill[m].first, pieces_to_fill[m].second); });
  } else {
    for (const auto& [k, part] : pieces_to_fill) fill_piece(k, part);
  }
  std::uint8_t solid[2][256 + 8];
  std::memset(solid[0], 0, sizeof solid[0]);
  std::memset(solid[1], 1, sizeof solid[1]);
  // Row `r` of block (i, j), from the block's first column.
  const auto row_of = [&](std::size_t i, std::size_t j, std::size_t r) -> const std::uint8_t* {
    const Block& b = blocks[i * ncs + j];
    if (b.side != kMixed) return solid[b.side];
    return &cells[b.cells + (r - ys.start[i]) * (xs.start[j + 1] - xs.start[j])];
  };

  const auto word = [](const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  };
  const auto cx = [&](std::int64_t v) { return clamp32(std::clamp<std::int64_t>(v, trace.x0, trace.x1)); };
  const auto cy = [&](std::int64_t v) { return clamp32(std::clamp<std::int64_t>(v, trace.y0, trace.y1)); };
  // Horizontal pieces: runs where a row differs from the one above, found
  // in bands of rows and joined in row order. Two solid blocks differ all
  // along their span or not at all.
  // Rows of blocks without a mixed one differ from the row above only at
  // their first row.
  std::vector<std::uint8_t> any_mixed(nrs, 0);
  for (std::size_t k : mixed) any_mixed[k / ncs] = 1;
  const auto horizontal = [&](std::size_t r0, std::size_t r1, std::vector<OutlineSegment>& into) {
    for (std::size_t r = std::max<std::size_t>(r0, 1); r < r1; ++r) {
      const std::size_t iu = ys.of[r - 1], id = ys.of[r];
      if (iu == id && !any_mixed[id]) continue;
      const std::int64_t y = (gy0 + static_cast<std::int64_t>(r)) * s;
      bool running = false;
      std::size_t from = 0;
      const auto emit = [&](std::size_t c) {
        into.push_back({{cx((gx0 + static_cast<std::int64_t>(from)) * s), cy(y)},
                        {cx((gx0 + static_cast<std::int64_t>(c)) * s), cy(y)}});
      };
      for (std::size_t j = 0; j < ncs; ++j) {
        const std::uint8_t a = blocks[iu * ncs + j].side, b = blocks[id * ncs + j].side;
        const std::size_t c0 = xs.start[j], c1 = xs.start[j + 1];
        if (a != kMixed && b != kMixed) {
          if (a != b && !running) {
            from = c0;
            running = true;
          } else if (a == b && running) {
            emit(c0);
            running = false;
          }
          continue;
        }
        const std::uint8_t* up = row_of(iu, j, r - 1) - c0;
        const std::uint8_t* dn = row_of(id, j, r) - c0;
        for (std::size_t c = c0; c < c1;) {
          if (!running) {
            if (c + 8 <= c1 && word(up + c) == word(dn + c)) {
              c += 8;
              continue;
            }
            if (up[c] != dn[c]) {
              from = c;
              running = true;
            }
          } else if (up[c] == dn[c]) {
            emit(c);
            running = false;
          }
          ++c;
        }
      }
      if (running) emit(cols);
    }
  };
  // Vertical pieces: runs down each column boundary in [c0, c1), found row
  // by row and then placed column by column (a counting sort keeps each
  // column's runs in row order). Only a change of "differs" at a column
  // starts or ends a run: inside a solid block it changes only at the
  // block's first row, and in mixed blocks columns where it equals "open"
  // are skipped eight at a time.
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
    if (c0 >= c1) return;
    const auto update = [&](std::size_t c, std::uint8_t differs, std::size_t r) {
      if (differs == is_open[c]) return;
      if (differs) {
        open_since[c] = static_cast<std::uint32_t>(r);
      } else {
        runs.push_back({static_cast<std::uint32_t>(c), open_since[c], static_cast<std::uint32_t>(r)});
      }
      is_open[c] = differs;
    };
    const std::size_t j0 = xs.of[c0], j1 = xs.of[c1 - 1] + 1;
    for (std::size_t r = 0; r < rows; ++r) {
      const std::size_t i = ys.of[r];
      const bool first = r == ys.start[i];
      if (!first && !any_mixed[i]) continue;
      for (std::size_t j = j0; j < j1; ++j) {
        const std::size_t start = xs.start[j], stop = std::min(xs.start[j + 1], c1);
        const std::uint8_t side = blocks[i * ncs + j].side;
        // The column between this block and the one on its left.
        if (start >= c0) {
          const std::uint8_t left = blocks[i * ncs + j - 1].side;
          if (left != kMixed && side != kMixed) {
            if (first) update(start, left != side, r);
          } else {
            const std::uint8_t a = row_of(i, j - 1, r)[start - xs.start[j - 1] - 1];
            update(start, a != row_of(i, j, r)[0], r);
          }
        }
        const std::size_t inner = std::max(start + 1, c0);
        if (side != kMixed) {
          if (first) {
            for (std::size_t c = inner; c < stop;) {
              if (c + 8 <= stop && word(is_open + c) == 0) {
                c += 8;
                continue;
              }
              update(c, 0, r);
              ++c;
            }
          }
          continue;
        }
        const std::uint8_t* row = row_of(i, j, r) - start;
        for (std::size_t c = inner; c < stop;) {
          if (c + 8 <= stop && (word(row + c - 1) ^ word(row + c)) == word(is_open + c)) {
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
  // so the outline is the same at any thread count. The work is the mixed
  // cells plus a step per block row.
  constexpr std::size_t kBandCells = std::size_t{1} << 18;
  const std::size_t work = total + nrs * (ncs + cols);
  if (!parallel || work < 2 * kBandCells) {
    horizontal(0, rows, out);
    vertical(0, cols, scratch, out);
    return;
  }
  const std::size_t row_bands = std::min<std::size_t>(rows, (work + kBandCells - 1) / kBandCells);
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
  std::size_t count = 0;
  for (const auto& p : pieces) count += p.size();
  out.reserve(count);
  for (const auto& p : pieces) out.insert(out.end(), p.begin(), p.end());
}

}  // namespace quorvantis::ui::canvas
