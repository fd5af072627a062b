// Reduced renders, thumbnails and proxy documents.

#include "quorvantis/compose/reduced.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "quorvantis/base/memory.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/base/par.h"
#include "quorvantis/compose/bounds.h"
#include "quorvantis/compose/effects.h"

namespace quorvantis::compose {

namespace {

using U64 = std::uint64_t;

// a - 1 with 0 - 1 taken as 0.
U64 dec(U64 a) { return a == 0 ? 0 : a - 1; }

// For each output cell i of [o0, o1) of a reduction of m source units to
// n, the source units from m i / n up to min(m, max(m (i + 1) / n,
// m i / n + 1)).
struct Axis {
  U64 src0 = 0, src1 = 0;         // source range needed, relative to the region
  std::vector<std::uint32_t> map;  // source unit (from src0) -> output cell
  std::vector<U64> length;         // per output cell (from o0): its source units

  Axis(U64 m, U64 n, U64 o0, U64 o1) {
    src0 = m * o0 / n;
    src1 = std::min(m, std::max(m * o1 / n, m * dec(o1) / n + 1));
    map.assign(static_cast<std::size_t>(src1 - src0), 0);
    length.assign(static_cast<std::size_t>(o1 - o0), 1);
    for (U64 i = o0; i < o1; ++i) {
      const U64 lo = m * i / n;
      const U64 hi = std::min(m, std::max(m * (i + 1) / n, lo + 1));
      length[static_cast<std::size_t>(i - o0)] = std::max<U64>(hi - lo, 1);
      for (U64 s = std::max(lo, src0); s < std::min(hi, src1); ++s)
        map[static_cast<std::size_t>(s - src0)] = static_cast<std::uint32_t>(i);
    }
  }
};

std::expected<void, Error> check_pixels(U64 count) {
  if (auto ok = base::check_allocation(base::mul_sat(count, sizeof(Px))); !ok) return std::unexpected(Error{ok.error()});
  return {};
}

U64 extent(std::int32_t lo, std::int32_t hi) { return hi > lo ? static_cast<U64>(std::int64_t{hi} - lo) : 0; }

// The mathematical floor and ceiling of v / k for k > 0.
std::int64_t reduced_floor_div(std::int64_t v, std::int64_t k) { return v >= 0 ? v / k : -((-v + k - 1) / k); }
std::int64_t reduced_ceil_div(std::int64_t v, std::int64_t k) { return v >= 0 ? (v + k - 1) / k : -((-v) / k); }

std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

std::expected<Buffer, Error> render_reduced_in_bands(const doc::Document& document, const Rect& region,
                                                     std::uint32_t out_width, std::uint32_t out_height,
                                                     const std::optional<Rect>& window,
                                                     const interrupt::Hooks& hooks) {
  const U64 m = extent(region.x0, region.x1), h = extent(region.y0, region.y1);
  const U64 n = out_width == 0 ? 1 : std::min<U64>(out_width, std::max<U64>(m, 1));
  const U64 p = out_height == 0 ? 1 : std::min<U64>(out_height, std::max<U64>(h, 1));
  if (m == 0 || h == 0) {
    if (window) return Buffer{Rect{}, {}};
    if (auto ok = check_pixels(n * p); !ok) return std::unexpected(ok.error());
    return Buffer::transparent(Rect{0, 0, static_cast<std::int32_t>(n), static_cast<std::int32_t>(p)});
  }

  U64 ox0 = 0, oy0 = 0, ox1 = n, oy1 = p;
  if (window) {
    const Rect w = window->intersect(region);
    if (w.is_empty()) return Buffer{Rect{}, {}};
    const U64 wx0 = extent(region.x0, w.x0), wy0 = extent(region.y0, w.y0);
    const U64 wx1 = extent(region.x0, w.x1), wy1 = extent(region.y0, w.y1);
    ox0 = dec((wx0 + 1) * n) / m;
    oy0 = dec((wy0 + 1) * p) / h;
    ox1 = dec(wx1 * n) / m + 1;
    oy1 = dec(wy1 * p) / h + 1;
  }
  const Rect o{static_cast<std::int32_t>(ox0), static_cast<std::int32_t>(oy0), static_cast<std::int32_t>(ox1),
               static_cast<std::int32_t>(oy1)};
  if (auto ok = check_pixels(o.area()); !ok) return std::unexpected(ok.error());
  // The maps hold an entry per source column and row of the region.
  if (auto ok = base::check_allocation(base::mul_sat(m + h, sizeof(std::uint32_t))); !ok)
    return std::unexpected(Error{ok.error()});
  const Axis cols(m, n, ox0, ox1), rows(h, p, oy0, oy1);
  const Rect s{clamp32(region.x0 + static_cast<std::int64_t>(cols.src0)),
               clamp32(region.y0 + static_cast<std::int64_t>(rows.src0)),
               clamp32(region.x0 + static_cast<std::int64_t>(cols.src1)),
               clamp32(region.y0 + static_cast<std::int64_t>(rows.src1))};

  if (n == m && p == h) {
    auto out = render_tiled(document, s, kTileSide, hooks);
    if (out) out->rect = o;
    return out;
  }

  const std::size_t ow = static_cast<std::size_t>(o.width());
  std::vector<std::array<float, 4>> acc(static_cast<std::size_t>(o.area()), {0.0f, 0.0f, 0.0f, 0.0f});
  if (!s.is_empty()) {
    const auto patterns = pattern::PreparedPatterns::for_doc(document);
    const Ctx ctx = Ctx::for_doc(document, patterns);
    const std::int32_t band_h = band_height(s.width());
    const float total = static_cast<float>(s.height());
    for (std::int32_t y = s.y0; y < s.y1;) {
      const std::int32_t y_end = std::min(base::sat_add(y, band_h), s.y1);
      const interrupt::SubStep step(hooks, static_cast<float>(y - s.y0) / total, static_cast<float>(y_end - s.y0) / total);
      auto band = render_tiled_with(document, Rect{s.x0, y, s.x1, y_end}, kTileSide, ctx, step.hooks());
      if (!band) return std::unexpected(band.error());
      const std::size_t bw = band->width();
      const auto row_of = [&](std::int32_t sy) { return rows.map[static_cast<std::size_t>(sy - s.y0)]; };
      const std::uint32_t first = row_of(y), last = row_of(y_end - 1);
      base::par::for_each_index(last - first + 1, [&](std::size_t k) {
        const std::uint32_t orow = first + static_cast<std::uint32_t>(k);
        auto* out = acc.data() + static_cast<std::size_t>(orow - oy0) * ow;
        // The cell's source rows are one run: visit only those, not every
        // row of the band for every output row.
        const U64 lo = h * orow / p;
        const U64 hi = std::min(h, std::max(h * (orow + 1) / p, lo + 1));
        const std::int64_t from = std::max<std::int64_t>(y, region.y0 + static_cast<std::int64_t>(lo));
        const std::int64_t to = std::min<std::int64_t>(y_end, region.y0 + static_cast<std::int64_t>(hi));
        for (std::int64_t sy = from; sy < to; ++sy) {
          const Px* src = band->pixels.data() + static_cast<std::size_t>(sy - y) * bw;
          for (std::size_t x = 0; x < bw; ++x) {
            const Px& px = src[x];
            auto& cell = out[cols.map[x] - ox0];
            cell[0] += px[0] * px[3];
            cell[1] += px[1] * px[3];
            cell[2] += px[2] * px[3];
            cell[3] += px[3];
          }
        }
      });
      y = y_end;
    }
  }
  Buffer out = Buffer::uninitialized(o);
  for (std::size_t j = 0; j < static_cast<std::size_t>(o.height()); ++j)
    for (std::size_t i = 0; i < ow; ++i) {
      const auto& cell = acc[j * ow + i];
      const float a = cell[3];
      const float count = static_cast<float>(cols.length[i] * rows.length[j]);
      out.pixels[j * ow + i] = a > 0.0f ? Px{cell[0] / a, cell[1] / a, cell[2] / a, a / count} : Px{0.0f, 0.0f, 0.0f, 0.0f};
    }
  return out;
}

ThumbnailPlan thumbnail_plan(const doc::Document& document, std::uint32_t max_side) {
  const U64 w = document.size.width, h = document.size.height;
  const U64 l = std::max<U64>(std::max(w, h), 1);
  const float s = std::min(static_cast<float>(max_side) / static_cast<float>(l), 1.0f);
  auto side = [&](U64 v) -> std::uint32_t {
    if (v < 1) return 1;
    const float r = std::round(static_cast<float>(v) * s);
    return std::max<std::uint32_t>(1, base::sat_cast<std::uint32_t>(r));
  };
  // Counted in 64 bits: twice a side above 2^31 must not wrap to a divisor of 0.
  const U64 f = l / (2 * std::max<U64>(max_side, 1));
  return ThumbnailPlan{side(w), side(h), static_cast<std::uint32_t>(std::min<U64>(f, UINT32_MAX))};
}

std::expected<Buffer, Error> thumbnail_buffer(const doc::Document& document, std::uint32_t max_side,
                                              const interrupt::Hooks& hooks) {
  const ThumbnailPlan plan = thumbnail_plan(document, max_side);
  const U64 w = document.size.width, h = document.size.height;
  if (plan.factor >= 2 && w * h > 16'777'216 && proxy::proxy_faithful(document)) {
    const doc::Document small = proxy::proxy_document(document, plan.factor);
    const Rect r{0, 0, clamp32(small.size.width), clamp32(small.size.height)};
    return render_reduced_in_bands(small, r, plan.width, plan.height, std::nullopt, hooks);
  }
  return render_reduced_in_bands(document, Rect{0, 0, clamp32(w), clamp32(h)}, plan.width, plan.height, std::nullopt,
                                 hooks);
}

namespace proxy {

namespace {

// A stroked shape under visible clipped layers is composited from its path,
// and paths are not shrunk with the proxy.
bool stroke_split_under_clip(const std::vector<doc::Layer>& layers, std::size_t i) {
  const auto* shape = std::get_if<doc::vector::ShapeLayer>(&layers[i].content);
  if (!shape || !shape->stroke) return false;
  for (std::size_t j = i + 1; j < layers.size() && layers[j].clipped; ++j)
    if (layers[j].visible) return true;
  return false;
}

bool faithful(const std::vector<doc::Layer>& layers) {
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const doc::Layer& l = layers[i];
    if (effects::has_effects(l) || (l.vector_mask && l.vector_mask->enabled)) return false;
    if (stroke_split_under_clip(layers, i)) return false;
    if (const auto* g = l.group(); g && !faithful(g->children)) return false;
  }
  return true;
}

void shrink_optional(std::optional<raster::Surface>& s, std::uint32_t factor) {
  if (s) s = downsample(*s, factor);
}

}  // namespace

bool proxy_faithful(const doc::Document& document) { return faithful(document.layers); }

namespace {

constexpr std::int64_t kTile = raster::kTileSize;

// n pixels of `pb` bytes from `src`, every `stride` bytes, packed into `dst`.
template <std::size_t PB>
void gather_fixed(std::uint8_t* dst, const std::uint8_t* src, std::size_t stride, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i, dst += PB, src += stride) std::memcpy(dst, src, PB);
}

void gather(std::uint8_t* dst, const std::uint8_t* src, std::size_t pb, std::size_t stride, std::int64_t n) {
  switch (pb) {
    case 1: return gather_fixed<1>(dst, src, stride, n);
    case 2: return gather_fixed<2>(dst, src, stride, n);
    case 4: return gather_fixed<4>(dst, src, stride, n);
    case 8: return gather_fixed<8>(dst, src, stride, n);
    case 16: return gather_fixed<16>(dst, src, stride, n);
    default:
      for (std::int64_t i = 0; i < n; ++i, dst += pb, src += stride) std::memcpy(dst, src, pb);
  }
}

void fill_default(std::uint8_t* dst, std::span<const std::uint8_t> def, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i, dst += def.size()) std::memcpy(dst, def.data(), def.size());
}

// Output tile `c` of `surface` point-sampled every k pixels; null when none
// of its samples comes from a stored tile or all are default pixels.
std::shared_ptr<raster::Tile> sampled_tile(const raster::Surface& surface, raster::TileCoord c, std::int64_t k) {
  const std::span<const std::uint8_t> def = surface.default_bytes();
  const std::size_t pb = def.size();
  const std::int64_t ox = std::int64_t{c.tx} * kTile, oy = std::int64_t{c.ty} * kTile;
  // Source pixels outside 32-bit coordinates are default pixels.
  const auto outside = [](std::int64_t v) { return v < INT32_MIN || v >= INT32_MAX; };
  const Rect reach{clamp32(ox * k), clamp32(oy * k), clamp32((ox + kTile - 1) * k + 1),
                   clamp32((oy + kTile - 1) * k + 1)};
  if (!surface.has_tiles_in(reach)) return nullptr;
  std::shared_ptr<raster::Tile> tile = raster::Tile::unset(pb);
  std::uint8_t* out = raster::make_writable(tile).data();
  bool sampled = false;
  for (std::int64_t r = 0; r < kTile; ++r) {
    std::uint8_t* dst = out + static_cast<std::size_t>(r * kTile) * pb;
    const std::int64_t sy = (oy + r) * k;
    if (outside(sy)) {
      fill_default(dst, def, kTile);
      continue;
    }
    const std::int32_t ty = static_cast<std::int32_t>(reduced_floor_div(sy, kTile));
    const std::int64_t row = sy - std::int64_t{ty} * kTile;
    for (std::int64_t col = 0; col < kTile;) {
      const std::int64_t sx = (ox + col) * k;
      if (outside(sx)) {
        fill_default(dst + col * pb, def, 1);
        ++col;
        continue;
      }
      // The run of samples that fall in one source tile.
      const std::int64_t tx = reduced_floor_div(sx, kTile);
      const std::int64_t end = std::min<std::int64_t>((tx + 1) * kTile, INT32_MAX);
      const std::int64_t n = std::min(kTile - col, (end - sx + k - 1) / k);
      std::uint8_t* d = dst + static_cast<std::size_t>(col) * pb;
      if (const raster::Tile* t = surface.find_tile({static_cast<std::int32_t>(tx), ty})) {
        const std::uint8_t* s = t->data().data() + static_cast<std::size_t>(row * kTile + (sx - tx * kTile)) * pb;
        gather(d, s, pb, static_cast<std::size_t>(k) * pb, n);
        sampled = true;
      } else {
        fill_default(d, def, n);
      }
      col += n;
    }
  }
  if (!sampled || !raster::tile_content_box(*tile, def)) return nullptr;
  return tile;
}

}  // namespace

raster::Surface downsample(const raster::Surface& surface, std::uint32_t factor) {
  if (factor < 2) return surface;
  raster::Surface out = raster::Surface::with_default(surface.format(), surface.default_pixel());
  const Rect b = bounds::content_bounds(surface);
  if (b.is_empty()) return out;
  const std::int64_t k = std::min<std::int64_t>(factor, 1'048'576);
  const Rect reduced{clamp32(reduced_floor_div(b.x0, k)), clamp32(reduced_floor_div(b.y0, k)),
                     clamp32(reduced_ceil_div(b.x1, k)), clamp32(reduced_ceil_div(b.y1, k))};
  const auto range = reduced.tiles();
  const std::int64_t cols = std::int64_t{range.tx1} - range.tx0 + 1;
  const std::int64_t rows = std::int64_t{range.ty1} - range.ty0 + 1;
  // Whole output tiles in parallel: the samples outside the content bounds
  // are default pixels, as the output's own are.
  std::vector<std::shared_ptr<raster::Tile>> made(static_cast<std::size_t>(cols * rows));
  base::par::for_each_index(made.size(), [&](std::size_t i) {
    const raster::TileCoord c{static_cast<std::int32_t>(range.tx0 + static_cast<std::int64_t>(i) % cols),
                              static_cast<std::int32_t>(range.ty0 + static_cast<std::int64_t>(i) / cols)};
    made[i] = sampled_tile(surface, c, k);
  });
  for (std::size_t i = 0; i < made.size(); ++i)
    if (made[i])
      out.insert_tile({static_cast<std::int32_t>(range.tx0 + static_cast<std::int64_t>(i) % cols),
                       static_cast<std::int32_t>(range.ty0 + static_cast<std::int64_t>(i) / cols)},
                      std::move(made[i]));
  return out;
}

void shrink_layer(doc::Layer& layer, std::uint32_t factor) {
  if (layer.mask) layer.mask->surface = downsample(layer.mask->surface, factor);
  if (layer.fill_cache) layer.fill_cache->surface = downsample(layer.fill_cache->surface, factor);
  switch (layer.kind()) {
    case doc::ContentKind::Raster: {
      auto& s = std::get<raster::Surface>(layer.content);
      s = downsample(s, factor);
      break;
    }
    case doc::ContentKind::Group: {
      auto& g = *layer.group();
      if (g.artboard && factor >= 1) {
        const std::int64_t k = factor;
        Rect& r = g.artboard->rect;
        r = Rect{clamp32(reduced_ceil_div(r.x0, k)), clamp32(reduced_ceil_div(r.y0, k)), clamp32(reduced_ceil_div(r.x1, k)),
                 clamp32(reduced_ceil_div(r.y1, k))};
      }
      for (doc::Layer& child : g.children) shrink_layer(child, factor);
      break;
    }
    case doc::ContentKind::Text: shrink_optional(std::get<doc::TextLayer>(layer.content).cache, factor); break;
    case doc::ContentKind::Shape: shrink_optional(std::get<doc::vector::ShapeLayer>(layer.content).cache, factor); break;
    case doc::ContentKind::Smart: shrink_optional(std::get<doc::SmartObject>(layer.content).cache, factor); break;
    case doc::ContentKind::Adjustment:
    case doc::ContentKind::Fill: break;
  }
}

doc::Document proxy_document(const doc::Document& document, std::uint32_t factor) {
  doc::Document out = document;
  if (factor < 2) return out;
  const U64 f = factor;
  out.size.width = static_cast<std::uint32_t>((U64{document.size.width} + f - 1) / f);
  out.size.height = static_cast<std::uint32_t>((U64{document.size.height} + f - 1) / f);
  for (doc::Layer& l : out.layers) shrink_layer(l, factor);
  for (doc::AlphaChannel& c : out.channels) c.surface = downsample(c.surface, factor);
  if (out.selection) out.selection = downsample(*out.selection, factor);
  return out;
}

}  // namespace proxy
}  // namespace quorvantis::compose
