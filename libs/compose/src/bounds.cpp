#include "quorvantis/compose/bounds.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <variant>

#include "quorvantis/base/numbers.h"
#include "quorvantis/compose/effects.h"
#include "test_hook.h"

namespace quorvantis::compose {

using raster::Surface;
using raster::Tile;

// ---- Content bounds cache -----------------------------------------------------------

namespace bounds {
namespace {

struct Entry {
  std::weak_ptr<Tile> tile;
  std::uint64_t serial = 0;  // a tile written in place keeps its address but not its serial
  std::vector<std::uint8_t> default_pixel;
  std::optional<raster::TileBox> bounds;
};

// Boxes hold for a tile's lifetime against one default pixel. The lock
// covers look-ups and stores only; tiles are scanned outside it, so render
// workers asking for the bounds of different surfaces never wait on each
// other's scans. Two callers missing the same tile both scan it and store
// the same box.
struct Cache {
  std::mutex mutex;
  std::unordered_map<const Tile*, Entry> map;
};

// Never destroyed, so a worker still running at exit finds it intact.
Cache& cache() {
  static Cache& c = *new Cache;
  return c;
}

std::atomic<std::uint64_t> g_scans{0};

detail::TestHook& before_scan() {
  static detail::TestHook& h = *new detail::TestHook;
  return h;
}

std::optional<raster::TileBox> cached_box(const std::shared_ptr<Tile>& handle, std::span<const std::uint8_t> def) {
  Cache& c = cache();
  {
    std::lock_guard lock(c.mutex);
    auto it = c.map.find(handle.get());
    if (it != c.map.end() && it->second.tile.lock() == handle && it->second.serial == handle->serial() &&
        std::ranges::equal(it->second.default_pixel, def))
      return it->second.bounds;
  }
  before_scan().run();
  const auto box = raster::tile_content_box(*handle, def);
  g_scans.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard lock(c.mutex);
  c.map.insert_or_assign(handle.get(), Entry{handle, handle->serial(), {def.begin(), def.end()}, box});
  return box;
}

}  // namespace

Rect content_bounds(const Surface& surface) {
  if (surface.tiles().empty()) return Rect{};
  {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    if (c.map.size() > 65'536) std::erase_if(c.map, [](const auto& kv) { return kv.second.tile.expired(); });
  }
  return surface.content_bounds(
      [](const std::shared_ptr<Tile>& tile, std::span<const std::uint8_t> def) { return cached_box(tile, def); });
}

namespace testing {
std::size_t cache_entries() {
  std::lock_guard lock(cache().mutex);
  return cache().map.size();
}
std::uint64_t scans() { return g_scans.load(); }
void set_before_scan(std::function<void()> fn) { before_scan().set(std::move(fn)); }
}  // namespace testing

}  // namespace bounds

// ---- Layer bounds and occlusion ---------------------------------------------------------

namespace {

using doc::ContentKind;
using doc::Layer;

const Surface* own_surface(const Layer& layer) {
  switch (layer.kind()) {
    case ContentKind::Raster: return &std::get<Surface>(layer.content);
    case ContentKind::Text:
    case ContentKind::Shape:
    case ContentKind::Smart: return layer.surface();
    default: return nullptr;
  }
}

bool default_transparent(const Surface& s) {
  if (!s.format().alpha) return false;
  const auto def = s.default_pixel();
  return !def.empty() && def.back() <= 0.0f;
}

Rect floored_box(const doc::vector::Box& box) {
  return {base::sat_cast<std::int32_t>(std::floor(box[0])), base::sat_cast<std::int32_t>(std::floor(box[1])),
          base::sat_cast<std::int32_t>(std::floor(box[2])), base::sat_cast<std::int32_t>(std::floor(box[3]))};
}

Rect grown(const Rect& r, std::int32_t m) {
  return {base::sat_sub(r.x0, m), base::sat_sub(r.y0, m), base::sat_add(r.x1, m), base::sat_add(r.y1, m)};
}

bool opaque_fill(const doc::Fill& fill) {
  if (const auto* c = std::get_if<color::Color>(&fill)) return c->alpha >= 1.0f;
  if (const auto* g = std::get_if<doc::GradientFill>(&fill)) {
    if (g->stops.empty()) return false;
    for (const auto& s : g->stops)
      if (!(s.second.alpha >= 1.0f)) return false;
    for (const auto& o : g->opacity_stops)
      if (!(o.second >= 1.0f)) return false;
    return true;
  }
  return false;
}

}  // namespace

Rect layer_bounds(const Layer& layer, const Rect& clip) {
  const bool styled = effects::has_effects(layer);
  if (!layer.advanced.transparency_shapes && (layer.advanced.knockout != doc::advanced::Knockout::None || styled))
    return clip;
  Rect r{};
  switch (layer.kind()) {
    case ContentKind::Group: {
      const auto& g = *layer.group();
      if (g.artboard) return g.artboard->rect;
      for (const Layer& child : g.children) {
        if (!child.visible) continue;
        const Rect b = layer_bounds(child, clip);
        if (!b.is_empty()) r = r.is_empty() ? b : r.union_(b);
      }
      return r;
    }
    case ContentKind::Fill: return clip;
    case ContentKind::Adjustment: return Rect{};
    default: break;
  }
  if (const Surface* s = own_surface(layer)) r = bounds::content_bounds(*s);
  if (const auto* shape = std::get_if<doc::vector::ShapeLayer>(&layer.content)) {
    const auto& st = shape->stroke;
    const bool stroke_inside = !st || st->width <= 0.0f || st->align == doc::vector::StrokeAlign::Inside;
    const auto& path = shape->path;
    const bool knots =
        std::ranges::any_of(path.subpaths, [](const doc::vector::Subpath& s) { return !s.knots.empty(); });
    if (stroke_inside && shape->fill && knots && !path.inverted && styled) {
      if (auto box = path.control_bounds()) {
        const Rect p = floored_box(*box);
        if (!p.is_empty()) r = r.is_empty() ? p : r.union_(p);
      }
    }
  }
  return r;
}

bool transparent_outside(const Layer& layer) {
  switch (layer.kind()) {
    case ContentKind::Raster: return default_transparent(std::get<Surface>(layer.content));
    case ContentKind::Text:
    case ContentKind::Shape:
    case ContentKind::Smart: {
      const Surface* s = layer.surface();
      return !s || default_transparent(*s);
    }
    case ContentKind::Group:
      return std::ranges::all_of(layer.group()->children,
                                 [](const Layer& c) { return !c.visible || transparent_outside(c); });
    case ContentKind::Adjustment:
    case ContentKind::Fill: return true;
  }
  return true;
}

std::optional<Rect> composite_bounds(const Layer& layer, const Rect& canvas) {
  if (!transparent_outside(layer)) return std::nullopt;
  Rect r{};
  if (layer.kind() == ContentKind::Group && !layer.group()->artboard) {
    for (const Layer& child : layer.group()->children) {
      if (!child.visible) continue;
      const auto b = composite_bounds(child, canvas);
      if (!b) return std::nullopt;
      if (!b->is_empty()) r = r.is_empty() ? *b : r.union_(*b);
    }
  } else if (layer.kind() == ContentKind::Adjustment) {
    return Rect{};
  } else {
    r = layer_bounds(layer, canvas);
  }
  if (r.is_empty()) return Rect{};
  const std::int32_t m = effects::has_effects(layer) ? effects::margin(layer) : 0;
  const Rect out{std::max(base::sat_sub(r.x0, m), canvas.x0), std::max(base::sat_sub(r.y0, m), canvas.y0),
                 std::min(base::sat_add(r.x1, m), canvas.x1), std::min(base::sat_add(r.y1, m), canvas.y1)};
  return out.is_empty() ? Rect{} : out;
}

bool empty_in(const Layer& layer, const Rect& rect) {
  if (effects::has_effects(layer)) {
    if (!transparent_outside(layer)) return false;
    constexpr std::int32_t kFar = 536'870'912;
    const Rect b = grown(layer_bounds(layer, Rect{-kFar, -kFar, kFar - 1, kFar - 1}), effects::margin(layer));
    return b.intersect(rect).is_empty();
  }
  switch (layer.kind()) {
    case ContentKind::Group:
    case ContentKind::Adjustment:
    case ContentKind::Fill: return false;
    default: break;
  }
  const Surface* s = own_surface(layer);
  if (!s) return true;
  if (s->has_tiles_in(rect)) return false;
  return default_transparent(*s);
}

bool occludes_below(const Layer& layer, color::ColorMode mode) {
  const auto* fill = std::get_if<doc::Fill>(&layer.content);
  if (!fill || !opaque_fill(*fill)) return false;
  if (layer.fill_cache && layer.fill_cache->fill == *fill) return false;
  if (!layer.visible || layer.clipped || layer.blend != color::BlendMode::Normal || !(layer.opacity >= 1.0f) ||
      !(layer.fill_opacity >= 1.0f))
    return false;
  if ((layer.mask && layer.mask->enabled) || (layer.vector_mask && layer.vector_mask->enabled)) return false;
  if (effects::has_effects(layer)) return false;
  if (layer.excluded_channels != 0) return false;
  const bool blend_if_applies =
      mode == color::ColorMode::Grayscale || mode == color::ColorMode::Rgb || mode == color::ColorMode::Duotone;
  return !blend_if_applies || layer.blend_if.is_default();
}

namespace change_bounds {

bool reaches_below(const Layer& layer) {
  if (layer.kind() == ContentKind::Adjustment) return !layer.clipped;
  if (layer.kind() == ContentKind::Group && layer.blend == color::BlendMode::PassThrough)
    return std::ranges::any_of(layer.group()->children, [](const Layer& c) { return reaches_below(c); });
  return false;
}

}  // namespace change_bounds

}  // namespace quorvantis::compose
