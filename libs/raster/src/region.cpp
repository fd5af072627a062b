// Rectangle transfers between surfaces and float buffers, constant fills,
// strided row sampling and whole-pixel translation.

#include <algorithm>
#include <limits>
#include <new>

#include "codec.h"
#include "quorvantis/base/contract.h"
#include "quorvantis/raster/surface.h"
#include "span.h"

namespace quorvantis::raster {

namespace {

// Floats of the region buffer of `rect`, saturating instead of overflowing.
std::uint64_t region_length(const Rect& rect, std::uint32_t channels) { return base::mul_sat(rect.area(), channels); }

}  // namespace

std::expected<void, base::MemoryShortage> Surface::read_region_into(const Rect& rect, std::vector<float>& out) const {
  const std::uint64_t n = region_length(rect, format_.channels());
  if (auto grown = detail::reserve_checked(out, n); !grown) return grown;
  out.resize(static_cast<std::size_t>(n));
  if (n == 0) return {};

  const std::size_t ch = format_.channels();
  const std::size_t pb = format_.pixel_bytes();
  const std::size_t width = static_cast<std::size_t>(rect.width());
  // One row of default values for absent tiles.
  std::array<float, 256 * kMaxChannels> default_row;
  {
    float px[kMaxChannels];
    detail::decode_samples(default_.data(), format_.sample, px, ch);
    detail::fill_pattern(default_row.data(), px, ch, 256);
  }

  detail::for_each_row_span_par(
      rect, [&](TileCoord c) { return find_tile(c); },
      [&](const Tile* tile, std::int32_t y, std::int32_t x0, std::int32_t x1) {
        float* dst = out.data() + (static_cast<std::size_t>(std::int64_t{y} - rect.y0) * width +
                                   static_cast<std::size_t>(std::int64_t{x0} - rect.x0)) *
                                      ch;
        const std::size_t samples = static_cast<std::size_t>(std::int64_t{x1} - x0) * ch;
        if (tile)
          detail::decode_samples(tile->data().data() + detail::tile_offset(x0, y, pb), format_.sample, dst, samples);
        else
          std::memcpy(dst, default_row.data(), samples * sizeof(float));
      });
  return {};
}

std::expected<std::vector<float>, base::MemoryShortage> Surface::read_region(const Rect& rect) const {
  std::vector<float> out;
  if (auto r = read_region_into(rect, out); !r) return std::unexpected(r.error());
  return out;
}

void Surface::write_region(const Rect& rect, std::span<const float> data) {
  base::require(data.size() == region_length(rect, format_.channels()), "region data length mismatch");
  if (data.empty()) return;
  const std::size_t ch = format_.channels();
  const std::size_t pb = format_.pixel_bytes();
  const std::size_t width = static_cast<std::size_t>(rect.width());
  const std::vector<std::uint8_t*> bytes_of = writable_tiles(rect);
  detail::for_each_row_span_par(
      rect, [&](TileCoord c) { return bytes_of[detail::tile_index(rect, c)]; },
      [&](std::uint8_t* bytes, std::int32_t y, std::int32_t x0, std::int32_t x1) {
        const float* src = data.data() + (static_cast<std::size_t>(std::int64_t{y} - rect.y0) * width +
                                          static_cast<std::size_t>(std::int64_t{x0} - rect.x0)) *
                                             ch;
        detail::encode_samples(src, format_.sample, bytes + detail::tile_offset(x0, y, pb),
                               static_cast<std::size_t>(std::int64_t{x1} - x0) * ch);
      });
}

void Surface::fill_rect(const Rect& rect, std::span<const float> values) {
  base::require(values.size() >= format_.channels(), "fill needs a value for every sample");
  const std::size_t pb = format_.pixel_bytes();
  std::array<std::uint8_t, kMaxPixelBytes> pixel{};
  encode_pixel(format_, values, std::span(pixel.data(), pb));
  std::shared_ptr<Tile> solid;
  std::array<std::uint8_t, 256 * kMaxPixelBytes> row;
  bool have_row = false;
  detail::for_each_span(rect, [&](TileCoord c, const Rect& part) {
    // By extent: of_tile() of the last column or row saturates one pixel
    // short, so a part ending there is not the whole tile.
    if (part.width() == kTileSize && part.height() == kTileSize) {
      if (!solid) solid = Tile::filled(std::span(pixel.data(), pb));
      tiles_.insert_or_assign(c, solid);
      return;
    }
    if (!have_row) {
      detail::fill_pattern(row.data(), pixel.data(), pb, 256);
      have_row = true;
    }
    std::uint8_t* bytes = tile_mut(c).data();
    const std::size_t span_bytes = static_cast<std::size_t>(part.width()) * pb;
    for (std::int32_t y = part.y0; y < part.y1; ++y)
      std::memcpy(bytes + detail::tile_offset(part.x0, y, pb), row.data(), span_bytes);
  });
}

void Surface::sample_row_strided(std::int32_t y, std::int32_t x0, std::int32_t stride, std::uint32_t channel,
                                 std::span<float> out) const {
  const std::uint32_t ch = format_.channels();
  base::require(channel < ch, "channel index beyond the pixel");
  const std::int64_t step = std::max<std::int32_t>(stride, 1);
  const std::size_t sb = color::bytes(format_.sample);
  float d;
  detail::decode_samples(default_.data() + channel * sb, format_.sample, &d, 1);
  if (tiles_.empty()) {
    std::fill(out.begin(), out.end(), d);
    return;
  }
  const std::size_t pb = format_.pixel_bytes();
  const std::size_t n = out.size();
  std::size_t k = 0;
  while (k < n) {
    // Pixel positions wrap like 32-bit integers.
    const auto x = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::int64_t{x0}) +
                                   static_cast<std::uint64_t>(k) * static_cast<std::uint64_t>(step)));
    const std::int64_t tile_end = (std::int64_t{x >> 8} << 8) + 256;
    const std::int64_t run_len = std::max<std::int64_t>(1, (tile_end - x + step - 1) / step);
    const std::size_t run = std::min<std::size_t>(static_cast<std::size_t>(run_len), n - k);
    const Tile* tile = find_tile(TileCoord::of_pixel(x, y));
    if (!tile) {
      std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(k), run, d);
    } else {
      const std::uint8_t* row = tile->data().data() + detail::tile_offset(0, y, pb) + channel * sb;
      std::int64_t lx = x & 255;
      for (std::size_t i = 0; i < run; ++i, lx += step)
        detail::decode_samples(row + static_cast<std::size_t>(lx) * pb, format_.sample, &out[k + i], 1);
    }
    k += run;
  }
}

Surface Surface::translated(std::int32_t dx, std::int32_t dy, const Rect& bounds) const {
  Surface result(format_);
  result.default_ = default_;
  auto touches_bounds = [&](TileCoord c) {
    Rect t = Rect::of_tile(c);
    return std::max(t.x0, bounds.x0) < std::min(t.x1, bounds.x1) &&
           std::max(t.y0, bounds.y0) < std::min(t.y1, bounds.y1);
  };

  if ((dx & 255) == 0 && (dy & 255) == 0) {
    // Whole tiles move by reference.
    std::vector<std::pair<TileCoord, std::shared_ptr<Tile>>> moved;
    for (const auto& [c, tile] : tiles_) {
      if (!touches_bounds(c)) continue;
      moved.emplace_back(TileCoord{base::sat_add(c.tx, dx >> 8), base::sat_add(c.ty, dy >> 8)}, tile);
    }
    std::stable_sort(moved.begin(), moved.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [c, tile] : moved) result.tiles_.insert_or_assign(result.tiles_.end(), c, std::move(tile));
    return result;
  }

  // Pixels move: every destination tile starts as the default and receives
  // whole row runs of encoded pixels.
  std::vector<TileCoord> targets;
  for (const auto& [c, tile] : tiles_) {
    if (!touches_bounds(c)) continue;
    Rect moved = Rect::of_tile(c).intersect(bounds).offset(dx, dy);
    for (TileCoord t : moved.tiles()) targets.push_back(t);
  }
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());

  const std::size_t pb = format_.pixel_bytes();
  for (TileCoord t : targets) {
    auto tile = Tile::filled(default_bytes());
    std::uint8_t* dst = tile->bytes_.get();
    // Source pixels landing in this tile, computed in 64 bits so that no
    // edge overflows: [tile - d, tile + 256 - d) within bounds.
    const std::int64_t sx0 = std::max(std::int64_t{t.tx} * 256 - dx, std::int64_t{bounds.x0});
    const std::int64_t sx1 = std::min(std::int64_t{t.tx} * 256 + 256 - dx, std::int64_t{bounds.x1});
    const std::int64_t sy0 = std::max(std::int64_t{t.ty} * 256 - dy, std::int64_t{bounds.y0});
    const std::int64_t sy1 = std::min(std::int64_t{t.ty} * 256 + 256 - dy, std::int64_t{bounds.y1});
    if (sx0 < sx1 && sy0 < sy1) {
      // Inside bounds, so every coordinate fits in 32 bits.
      Rect area{static_cast<std::int32_t>(sx0), static_cast<std::int32_t>(sy0), static_cast<std::int32_t>(sx1),
                static_cast<std::int32_t>(sy1)};
      detail::for_each_span(area, [&](TileCoord s, const Rect& part) {
        const Tile* src = find_tile(s);
        if (!src) return;
        const std::size_t span_bytes = static_cast<std::size_t>(part.width()) * pb;
        for (std::int32_t y = part.y0; y < part.y1; ++y) {
          const std::int64_t ty = std::int64_t{y} + dy - std::int64_t{t.ty} * 256;
          const std::int64_t tx = std::int64_t{part.x0} + dx - std::int64_t{t.tx} * 256;
          std::memcpy(dst + (static_cast<std::size_t>(ty) * 256 + static_cast<std::size_t>(tx)) * pb,
                      src->data().data() + detail::tile_offset(part.x0, y, pb), span_bytes);
        }
      });
    }
    result.tiles_.insert_or_assign(result.tiles_.end(), t, std::move(tile));
  }
  return result;
}

}  // namespace quorvantis::raster
