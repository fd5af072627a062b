// The shape split cache and the stroke correction against a stored
// rendering.

#include "quorvantis/compose/shape_split.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "quorvantis/base/debug.h"
#include "quorvantis/base/hash.h"
#include "quorvantis/base/lru.h"
#include "quorvantis/compose/bounds.h"
#include "quorvantis/compose/buffer.h"
#include "quorvantis/vector/render.h"

namespace quorvantis::compose::shape_split {

using raster::Surface;

namespace {

struct Entry {
  std::pair<Surface, Surface> parts;
  std::optional<Surface> source;  // keeps the rendering's tiles, whose identities are in the key
};

struct Cache {
  std::mutex mutex;
  base::Lru<std::uint64_t, Entry> entries{{kMaxEntries}};
};

// Never destroyed, so a worker still running at exit finds it intact.
Cache& cache() {
  static Cache& c = *new Cache;
  return c;
}

std::atomic<std::uint64_t> g_renders{0};

std::uint64_t key_of(const doc::vector::ShapeLayer& shape, const geom::Rect& rect, color::SampleType sample,
                     const color::convert::CmykSpace* cmyk) {
  base::SipHasher13 h;
  h.write_i32(rect.x0);
  h.write_i32(rect.y0);
  h.write_i32(rect.x1);
  h.write_i32(rect.y1);
  h.write_u64(static_cast<std::uint64_t>(sample));
  if (cmyk) h.write_u64(cmyk->profile_hash);
  h.write_str(base::debug_text(shape.path) + base::debug_text(shape.fill) + base::debug_text(shape.stroke) +
              base::debug_text(shape.live));
  if (shape.cache) {
    const Surface& c = *shape.cache;
    h.write_str(base::debug_text(c.format()) + base::debug_text(c.default_pixel()));
    // Tiles by serial: shared by every holder of a tile, renewed by a write.
    for (const auto& [coord, tile] : c.tiles()) {
      h.write_i32(coord.tx);
      h.write_i32(coord.ty);
      h.write_u64(tile->serial());
    }
  }
  return h.finish();
}

// The stroke part made to reproduce the stored rendering `c` over the fill
// part wherever the fill is not opaque. Works in bands of rows.
void correct_stroke(Surface& stroke, const Surface& fill, const Surface& c, const geom::Rect& rect,
                    color::SampleType sample, const color::convert::CmykSpace* cmyk) {
  geom::Rect region = bounds::content_bounds(c);
  const geom::Rect sb = bounds::content_bounds(stroke);
  if (region.is_empty())
    region = sb;
  else if (!sb.is_empty())
    region = region.union_(sb);
  region = region.intersect(rect);
  if (region.is_empty()) return;
  const bool clamp = sample != color::SampleType::F32;
  const std::int32_t band = 64;
  for (std::int32_t y = region.y0; y < region.y1; y = base::sat_add(y, band)) {
    const geom::Rect r{region.x0, y, region.x1, std::min(base::sat_add(y, band), region.y1)};
    const auto n = static_cast<std::size_t>(r.area());
    PixelVector f(n), s(n), cc(n);
    fill.read_rgba_into(r, f);
    stroke.read_rgba_into(r, s);
    c.read_rgba_into(r, cc, cmyk);
    std::vector<float> out(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
      Px p = s[i];
      const Px& fp = f[i];
      const Px& cp = cc[i];
      if (fp[3] < 0.999f) {
        const float q = std::clamp((cp[3] - fp[3]) / (1.0f - fp[3]), 0.0f, 1.0f);
        if (s[i][3] <= 0.0f) {
          p = {cp[0], cp[1], cp[2], q};
        } else if (q > 0.001f) {
          for (int ch = 0; ch < 3; ++ch) {
            const float v = (cp[ch] * cp[3] - fp[ch] * fp[3] * (1.0f - q)) / q;
            p[ch] = clamp ? std::clamp(v, 0.0f, 1.0f) : v;
          }
          p[3] = q;
        } else {
          p[3] = q;
        }
      }
      std::copy(p.begin(), p.end(), out.begin() + static_cast<std::ptrdiff_t>(i * 4));
    }
    stroke.write_region(r, out);
  }
}

}  // namespace

std::optional<std::pair<Surface, Surface>> split(const doc::vector::ShapeLayer& shape, const geom::Rect& rect,
                                                 color::SampleType sample, const color::convert::CmykSpace* cmyk) {
  if (!shape.stroke) return std::nullopt;
  const std::uint64_t key = key_of(shape, rect, sample, cmyk);
  Cache& c = cache();
  {
    std::lock_guard lock(c.mutex);
    if (const Entry* hit = c.entries.find(key)) return hit->parts;
  }
  g_renders.fetch_add(1, std::memory_order_relaxed);
  const color::PixelFormat format{color::ColorMode::Rgb, sample, true};
  doc::vector::ShapeLayer fill_only = shape;
  fill_only.stroke.reset();
  fill_only.cache.reset();
  doc::vector::ShapeLayer stroke_only = shape;
  stroke_only.fill.reset();
  stroke_only.cache.reset();
  Surface fill = vector::render_shape(fill_only, format, rect, cmyk);
  Surface stroke = vector::render_shape(stroke_only, format, rect, cmyk);
  if (shape.cache) {
    correct_stroke(stroke, fill, *shape.cache, rect, sample, cmyk);
    stroke.prune();
  }
  std::pair<Surface, Surface> parts{std::move(fill), std::move(stroke)};
  std::vector<Entry> evicted;  // released after the lock
  std::lock_guard lock(c.mutex);
  evicted = c.entries.insert(key, Entry{parts, shape.cache}, 0);
  return parts;
}

namespace testing {
std::size_t entries() {
  std::lock_guard lock(cache().mutex);
  return cache().entries.size();
}
std::uint64_t renders() { return g_renders.load(); }
}  // namespace testing

}  // namespace quorvantis::compose::shape_split
