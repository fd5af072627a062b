#include "quorvantis/gpucompose/residency.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "quorvantis/base/numbers.h"
#include "quorvantis/base/par.h"
#include "quorvantis/codecs/image.h"
#include "quorvantis/raster/pixel.h"

namespace quorvantis::gpu {

namespace {

constexpr std::int32_t kTile = 256;

std::int32_t floor_div(std::int32_t v, std::int32_t step) {
  std::int32_t q = v / step;
  if ((v % step != 0) && ((v < 0) != (step < 0))) --q;
  return q;
}

std::uint8_t unorm8(float v) {
  if (!(v > 0.0f)) return 0;  // negative and NaN
  if (v > 1.0f) return 255;
  return static_cast<std::uint8_t>(std::min(255.0f, std::floor(v * 255.0f + 0.5f)));
}

void put_u16(std::uint8_t* out, std::uint16_t v) {
  out[0] = static_cast<std::uint8_t>(v);
  out[1] = static_cast<std::uint8_t>(v >> 8);
}

void put_f32(std::uint8_t* out, float v) { std::memcpy(out, &v, 4); }

}  // namespace

std::vector<Rect> grid_rects(const Rect& rect, std::int32_t step) {
  std::vector<Rect> cells;
  if (rect.is_empty()) return cells;
  if (step <= 0) step = 1;
  for (std::int32_t cy = floor_div(rect.y0, step);; ++cy) {
    const std::int32_t top = base::sat_mul(cy, step);
    if (top >= rect.y1) break;
    const std::int32_t bottom = base::sat_add(top, step);
    for (std::int32_t cx = floor_div(rect.x0, step);; ++cx) {
      const std::int32_t left = base::sat_mul(cx, step);
      if (left >= rect.x1) break;
      const std::int32_t right = base::sat_add(left, step);
      cells.push_back(Rect{left, top, right, bottom}.intersect(rect));
      if (right >= rect.x1) break;
    }
    if (bottom >= rect.y1) break;
  }
  return cells;
}

Rect cell_rect(std::int32_t x, std::int32_t y, std::int32_t step) {
  if (step <= 0) step = 1;
  const std::int32_t cx = floor_div(x, step);
  const std::int32_t cy = floor_div(y, step);
  return {base::sat_mul(cx, step), base::sat_mul(cy, step), base::sat_mul(cx + 1, step),
          base::sat_mul(cy + 1, step)};
}

TexelLayout layout_for(plan::Role role, const color::PixelFormat& format) {
  if (role == plan::Role::MaskPixels)
    return format.mode == color::ColorMode::Grayscale && format.sample == color::SampleType::U8 && !format.alpha
               ? TexelLayout::R8Direct
               : TexelLayout::R32F;
  if (format.sample == color::SampleType::U8)
    return format.mode == color::ColorMode::Rgb && format.alpha ? TexelLayout::Rgba8Direct : TexelLayout::Rgba8;
  return TexelLayout::Rgba16F;
}

std::uint32_t bytes_per_texel(TexelLayout layout) {
  switch (layout) {
    case TexelLayout::Rgba8Direct:
    case TexelLayout::Rgba8:
    case TexelLayout::R32F:
      return 4;
    case TexelLayout::Rgba16F:
      return 8;
    case TexelLayout::R8Direct:
      return 1;
  }
  return 4;
}

void convert_tile_into(const raster::Surface& surface, const raster::Tile* tile, TexelLayout layout, std::int32_t tx,
                       std::int32_t ty, const color::convert::CmykSpace* cmyk, const Rect& part, std::uint8_t* out,
                       std::size_t row_bytes) {
  const Rect r = part.intersect(Rect{0, 0, kTile, kTile});
  if (r.is_empty()) return;
  const std::size_t bpt = bytes_per_texel(layout);
  const auto row = [&](std::int32_t y) { return out + static_cast<std::size_t>(y - r.y0) * row_bytes; };
  const auto rows = static_cast<std::size_t>(r.width());
  if (tile != nullptr && (layout == TexelLayout::Rgba8Direct || layout == TexelLayout::R8Direct)) {
    const auto data = tile->data();
    if (data.size() >= std::size_t{kTile} * kTile * bpt) {
      for (std::int32_t y = r.y0; y < r.y1; ++y)
        std::memcpy(row(y), data.data() + (static_cast<std::size_t>(y) * kTile + static_cast<std::size_t>(r.x0)) * bpt,
                    rows * bpt);
      return;
    }
  }
  const auto& format = surface.format();
  const std::size_t channels = format.channels();
  constexpr std::size_t pixels = std::size_t{kTile} * kTile;
  // 8-bit RGB and grey display as their own bytes: expand them directly
  // (the same bytes the float conversion gives, at memory speed).
  const bool rgb8 = format.mode == color::ColorMode::Rgb && format.sample == color::SampleType::U8;
  const bool grey8 = format.mode == color::ColorMode::Grayscale && format.sample == color::SampleType::U8;
  if (tile != nullptr && layout == TexelLayout::Rgba8 && (rgb8 || grey8) && tile->data().size() == pixels * channels) {
    const auto in = tile->data();
    for (std::int32_t y = r.y0; y < r.y1; ++y) {
      std::uint8_t* o = row(y);
      for (std::int32_t x = r.x0; x < r.x1; ++x, o += 4) {
        const std::uint8_t* px = &in[(static_cast<std::size_t>(y) * kTile + static_cast<std::size_t>(x)) * channels];
        if (rgb8) {
          o[0] = px[0];
          o[1] = px[1];
          o[2] = px[2];
          o[3] = format.alpha ? px[3] : 255;
        } else {
          o[0] = o[1] = o[2] = px[0];
          o[3] = format.alpha ? px[1] : 255;
        }
      }
    }
    return;
  }
  std::vector<float> samples;
  if (tile != nullptr) {
    const std::int32_t x0 = base::sat_mul(tx, kTile);
    const std::int32_t y0 = base::sat_mul(ty, kTile);
    auto read = surface.read_region(Rect{x0, y0, base::sat_add(x0, kTile), base::sat_add(y0, kTile)});
    if (read) samples = std::move(*read);
  }
  if (samples.size() < pixels * channels) {
    const auto fill = surface.default_pixel();
    samples.resize(pixels * channels);
    for (std::size_t i = 0; i < pixels; ++i)
      std::copy_n(fill.begin(), std::min(fill.size(), channels), samples.begin() + static_cast<std::ptrdiff_t>(i * channels));
  }
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * kTile + static_cast<std::size_t>(x);
      std::uint8_t* o = row(y) + static_cast<std::size_t>(x - r.x0) * bpt;
      const std::span<const float> px(samples.data() + i * channels, channels);
      switch (layout) {
        case TexelLayout::Rgba8Direct:
        case TexelLayout::Rgba8: {
          const auto rgba = raster::to_rgba(format, px, cmyk);
          for (std::size_t c = 0; c < 4; ++c) o[c] = unorm8(rgba[c]);
          break;
        }
        case TexelLayout::Rgba16F: {
          const auto rgba = raster::to_rgba(format, px, cmyk);
          for (std::size_t c = 0; c < 4; ++c) put_u16(o + c * 2, codecs::f32_to_f16(rgba[c]));
          break;
        }
        case TexelLayout::R8Direct:
          *o = static_cast<std::uint8_t>(std::clamp(px.empty() ? 0.0f : px[0], 0.0f, 1.0f) * 255.0f + 0.5f);
          break;
        case TexelLayout::R32F:
          put_f32(o, px.empty() ? 0.0f : px[0]);
          break;
      }
    }
}

std::vector<std::uint8_t> convert_tile(const raster::Surface& surface, const raster::Tile* tile, TexelLayout layout,
                                       std::int32_t tx, std::int32_t ty, const color::convert::CmykSpace* cmyk) {
  const std::size_t row_bytes = std::size_t{kTile} * bytes_per_texel(layout);
  std::vector<std::uint8_t> out(row_bytes * kTile);
  convert_tile_into(surface, tile, layout, tx, ty, cmyk, Rect{0, 0, kTile, kTile}, out.data(), row_bytes);
  return out;
}

std::uint64_t Resident::bytes() const {
  return static_cast<std::uint64_t>(rect.width()) * static_cast<std::uint64_t>(rect.height()) *
         bytes_per_texel(layout);
}

const Resident* PageCache::find(const PageKey& key) const {
  const auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

std::optional<SyncResult> PageCache::sync(doc::DocId doc, const PageKey& key, const raster::Surface& surface,
                                          const Rect& page, UploadCounters& counters, Stats& stats,
                                          const color::convert::CmykSpace* cmyk) {
  if (page.x0 >= page.x1 || page.y0 >= page.y1) return std::nullopt;
  const auto& format = surface.format();
  const TexelLayout layout = layout_for(key.role, format);
  const std::uint64_t cmyk_id = format.mode == color::ColorMode::Cmyk ? counters.cmyk_id : 0;
  const std::uint32_t bpt = bytes_per_texel(layout);
  const std::int32_t width = static_cast<std::int32_t>(page.width());
  const std::int32_t height = static_cast<std::int32_t>(page.height());
  const std::int32_t tx0 = floor_div(page.x0, kTile), tx1 = floor_div(page.x1 - 1, kTile);
  const std::int32_t ty0 = floor_div(page.y0, kTile), ty1 = floor_div(page.y1 - 1, kTile);
  const auto& stored = surface.tiles();

  SyncResult result;
  result.page = PageRef{key, page.x0, page.y0, width, height};
  auto it = entries_.find(key);
  const bool reusable = it != entries_.end() && it->second.rect == page && it->second.layout == layout &&
                        it->second.format == format && it->second.cmyk_id == cmyk_id;
  if (!reusable) {
    Resident fresh;
    fresh.rect = page;
    fresh.layout = layout;
    fresh.format = format;
    fresh.cmyk_id = cmyk_id;
    const auto fill = surface.default_pixel();
    fresh.fill_nonzero = std::ranges::any_of(fill, [](float v) { return v != 0.0f; });
    // Every texel of the page is written below, so the (recycled) staging
    // bytes are never zeroed first.
    std::vector<std::uint8_t> staging = std::move(spare_);
    spare_.clear();
    staging.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * bpt);
    const std::size_t row_bytes = static_cast<std::size_t>(width) * bpt;
    std::vector<std::uint8_t> filled;
    if (fresh.fill_nonzero) filled = convert_tile(surface, nullptr, layout, 0, 0, cmyk);
    // Bookkeeping in tile order here; the texels of each tile (disjoint
    // parts of the staging bytes) are written on the pool.
    struct Job {
      const raster::Tile* tile;
      std::int32_t tx, ty;
      Rect part;
      std::uint8_t* at;
    };
    std::vector<Job> jobs;
    for (std::int32_t ty = ty0; ty <= ty1; ++ty)
      for (std::int32_t tx = tx0; tx <= tx1; ++tx) {
        const Rect cell{tx * kTile, ty * kTile, tx * kTile + kTile, ty * kTile + kTile};
        const Rect hit = cell.intersect(page);
        if (hit.is_empty()) continue;
        const Rect part{hit.x0 - cell.x0, hit.y0 - cell.y0, hit.x1 - cell.x0, hit.y1 - cell.y0};
        std::uint8_t* at = staging.data() + static_cast<std::size_t>(hit.y0 - page.y0) * row_bytes +
                           static_cast<std::size_t>(hit.x0 - page.x0) * bpt;
        const auto found = stored.find(TileCoord{tx, ty});
        if (found != stored.end()) {
          ++stats.tiles_uploaded;
          stats.bytes_uploaded += std::size_t{kTile} * kTile * bpt;
          fresh.tiles[TileCoord{tx, ty}] = HeldTile{found->second, found->second->serial()};
        }
        jobs.push_back({found != stored.end() ? found->second.get() : nullptr, tx, ty, part, at});
      }
    base::par::for_each_index(jobs.size(), [&](std::size_t i) {
      const Job& job = jobs[i];
      if (job.tile != nullptr) {
        convert_tile_into(surface, job.tile, layout, job.tx, job.ty, cmyk, job.part, job.at, row_bytes);
        return;
      }
      const std::size_t span = static_cast<std::size_t>(job.part.width()) * bpt;
      for (std::int32_t y = job.part.y0; y < job.part.y1; ++y) {
        std::uint8_t* o = job.at + static_cast<std::size_t>(y - job.part.y0) * row_bytes;
        if (filled.empty()) std::memset(o, 0, span);
        else
          std::memcpy(o, filled.data() + (static_cast<std::size_t>(y) * kTile + static_cast<std::size_t>(job.part.x0)) * bpt,
                      span);
      }
    });
    counters.uploaded += staging.size();
    result.staging = std::move(staging);
    it = entries_.insert_or_assign(key, std::move(fresh)).first;
  }
  Resident& entry = it->second;
  entry.stamp = {counters.frame, counters.chunk_seq};
  entry.doc = doc;

  std::optional<std::vector<std::uint8_t>> fill_block;
  for (std::int32_t ty = ty0; ty <= ty1; ++ty)
    for (std::int32_t tx = tx0; tx <= tx1; ++tx) {
      const TileCoord coord{tx, ty};
      const auto found = stored.find(coord);
      const auto held = entry.tiles.find(coord);
      const std::int32_t x = tx * kTile - page.x0;
      const std::int32_t y = ty * kTile - page.y0;
      if (found != stored.end()) {
        if (held != entry.tiles.end() && held->second.tile == found->second &&
            held->second.serial == found->second->serial())
          continue;
        auto bytes = convert_tile(surface, found->second.get(), layout, tx, ty, cmyk);
        ++stats.tiles_uploaded;
        stats.bytes_uploaded += bytes.size();
        counters.uploaded += bytes.size();
        entry.tiles[coord] = HeldTile{found->second, found->second->serial()};
        result.writes.push_back(TileWrite{x, y, std::move(bytes)});
      } else if (held != entry.tiles.end()) {
        entry.tiles.erase(held);
        if (!fill_block)
          fill_block = entry.fill_nonzero
                           ? convert_tile(surface, nullptr, layout, 0, 0, cmyk)
                           : std::vector<std::uint8_t>(std::size_t{kTile} * kTile * bpt, 0);
        counters.uploaded += fill_block->size();
        result.writes.push_back(TileWrite{x, y, *fill_block});
      }
    }
  return result;
}

std::uint64_t PageCache::bytes() const {
  std::uint64_t total = 0;
  for (const auto& [key, entry] : entries_) total += entry.bytes();
  return total;
}

void PageCache::recycle(std::vector<std::uint8_t> staging) {
  if (staging.capacity() > spare_.capacity()) spare_ = std::move(staging);
}

void PageCache::forget_doc(doc::DocId doc) {
  std::erase_if(entries_, [&](const auto& item) { return item.second.doc == doc; });
}

void PageCache::sweep(doc::DocId doc, std::uint64_t frame, const std::vector<doc::LayerId>& live_layers) {
  const std::set<doc::LayerId> live(live_layers.begin(), live_layers.end());
  std::erase_if(entries_, [&](const auto& item) {
    return item.second.doc == doc && item.second.stamp.first != frame && !live.contains(item.first.layer);
  });
}

std::vector<doc::LayerId> layer_ids(const doc::Document& document) {
  std::vector<doc::LayerId> ids;
  for (const auto& entry : document.walk()) ids.push_back(entry.layer->id);
  return ids;
}

std::uint64_t working_set(const doc::Document& document, const Rect& rect, std::uint32_t chunk) {
  const auto planned = plan::plan(document);
  if (!planned) return 0;
  const Rect doc_rect{0, 0, static_cast<std::int32_t>(document.size.width),
                      static_cast<std::int32_t>(document.size.height)};
  const Rect clipped = rect.intersect(doc_rect);
  Rect u;
  for (const auto& cell : grid_rects(clipped, static_cast<std::int32_t>(chunk)))
    u = u.union_(cell_rect(cell.x0, cell.y0, static_cast<std::int32_t>(chunk)));
  const auto round_up = [](std::int64_t v) { return static_cast<std::int32_t>(std::min<std::int64_t>((v + 255) / 256 * 256, INT32_MAX)); };
  const Rect r{0, 0, round_up(doc_rect.x1), round_up(doc_rect.y1)};
  std::set<std::pair<doc::LayerId, plan::Role>> seen;
  std::uint64_t total = 0;
  const auto count = [&](doc::LayerId id, plan::Role role, const raster::Surface& surface) {
    if (!seen.insert({id, role}).second) return;
    const Rect area = surface.tile_bounds().intersect(r).intersect(u);
    total += area.area() * bytes_per_texel(layout_for(role, surface.format()));
  };
  for (const auto& pass : planned->passes) {
    if (pass.layer) count(pass.layer->layer, pass.layer->role, pass.layer->surface.get());
    if (pass.mask) count(pass.mask->layer, plan::Role::MaskPixels, pass.mask->surface.get());
  }
  return total;
}

}  // namespace quorvantis::gpu
