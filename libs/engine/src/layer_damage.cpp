// Structural comparison of two document states for the redraw after undo,
// redo and layer moves. Tiles are compared by identity only: a tile
// rewritten with equal bytes counts as changed, which costs a redraw but
// never a pixel read.

#include <algorithm>
#include <bit>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "quorvantis/base/par.h"
#include "quorvantis/compose/bounds.h"
#include "quorvantis/engine/layer_damage.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine::layer_multi_cmds {

namespace {

// Lists at least this long compare their pairs in parallel.
constexpr std::size_t kParallelPairs = 8;

bool colors_equal(const color::Color& a, const color::Color& b) {
  return a.mode == b.mode && a.c == b.c && a.alpha == b.alpha;
}

bool opt_surfaces_equal(const std::optional<raster::Surface>& a, const std::optional<raster::Surface>& b) {
  if (!a || !b) return !a && !b;
  return surfaces_equal(*a, *b);
}

bool shapes_equal(const doc::vector::ShapeLayer& a, const doc::vector::ShapeLayer& b) {
  return a.path == b.path && a.fill == b.fill && a.stroke == b.stroke && a.live == b.live &&
         opt_surfaces_equal(a.cache, b.cache) && blob_equal(a.psd_raw, b.psd_raw);
}

bool groups_equal(const doc::GroupContent& a, const doc::GroupContent& b) { return a.artboard == b.artboard; }

bool contents_equal(const doc::LayerContent& a, const doc::LayerContent& b) {
  if (a.index() != b.index()) return false;
  return std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        const T& y = std::get<T>(b);
        if constexpr (std::is_same_v<T, raster::Surface>) return surfaces_equal(x, y);
        else if constexpr (std::is_same_v<T, doc::GroupContent>) return groups_equal(x, y);
        else if constexpr (std::is_same_v<T, doc::TextLayer>) return texts_equal(x, y);
        else if constexpr (std::is_same_v<T, doc::vector::ShapeLayer>) return shapes_equal(x, y);
        else if constexpr (std::is_same_v<T, doc::SmartObject>) return smarts_equal(x, y);
        else return x == y;
      },
      a);
}

bool fill_caches_equal(const std::optional<doc::FillCache>& a, const std::optional<doc::FillCache>& b) {
  if (!a || !b) return !a && !b;
  return a->fill == b->fill && surfaces_equal(a->surface, b->surface);
}

// Everything the compositor reads of one layer, children excepted.
bool layers_unchanged(const doc::Layer& p, const doc::Layer& q) {
  return p.visible == q.visible && p.blend == q.blend && p.opacity == q.opacity && p.fill_opacity == q.fill_opacity &&
         masks_equal(p.mask, q.mask) && p.vector_mask == q.vector_mask && p.effects == q.effects &&
         p.blend_if == q.blend_if && p.advanced == q.advanced && contents_equal(p.content, q.content) &&
         fill_caches_equal(p.fill_cache, q.fill_cache);
}

// A change to the layer may reach pixels outside its own bounds.
bool unbounded(const doc::Layer& layer) {
  if (layer.kind() == doc::ContentKind::Adjustment) return true;
  const doc::GroupContent* g = layer.group();
  if (!g || layer.blend != color::blend::BlendMode::PassThrough) return false;
  return std::any_of(g->children.begin(), g->children.end(),
                     [](const doc::Layer& c) { return compose::change_bounds::reaches_below(c); });
}

geom::Rect canvas_of(geom::Size s) {
  const auto side = [](std::uint32_t v) { return static_cast<std::int32_t>(std::min<std::uint32_t>(v, INT32_MAX)); };
  return geom::Rect{0, 0, side(s.width), side(s.height)};
}

// The layer's composite bounds on the canvas; none when a change to it
// cannot be bounded.
std::optional<geom::Rect> bounded(const doc::Layer& layer, geom::Size canvas) {
  if (unbounded(layer)) return std::nullopt;
  return compose::composite_bounds(layer, canvas_of(canvas));
}

bool channels_equal(const std::vector<doc::AlphaChannel>& a, const std::vector<doc::AlphaChannel>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!alpha_channels_equal(a[i], b[i])) return false;
  return true;
}

}  // namespace

bool blob_equal(const doc::SharedBytes& a, const doc::SharedBytes& b) { return a == b; }

bool surfaces_equal(const raster::Surface& a, const raster::Surface& b) {
  if (a.format() != b.format()) return false;
  const std::vector<float> da = a.default_pixel(), db = b.default_pixel();
  if (da != db) return false;
  const auto& ta = a.tiles();
  const auto& tb = b.tiles();
  if (ta.size() != tb.size()) return false;
  for (auto i = ta.begin(), j = tb.begin(); i != ta.end(); ++i, ++j)
    if (i->first != j->first || i->second != j->second) return false;
  return true;
}

bool masks_equal(const std::optional<doc::LayerMask>& a, const std::optional<doc::LayerMask>& b) {
  if (!a || !b) return !a && !b;
  return a->linked == b->linked && a->enabled == b->enabled && a->density == b->density && a->feather == b->feather &&
         surfaces_equal(a->surface, b->surface);
}

bool alpha_channels_equal(const doc::AlphaChannel& a, const doc::AlphaChannel& b) {
  if (a.name != b.name) return false;
  if (a.spot.has_value() != b.spot.has_value()) return false;
  if (a.spot && (!colors_equal(a.spot->first, b.spot->first) || a.spot->second != b.spot->second)) return false;
  return colors_equal(a.color, b.color) && a.opacity == b.opacity && a.indicates == b.indicates &&
         surfaces_equal(a.surface, b.surface);
}

bool texts_equal(const doc::TextLayer& a, const doc::TextLayer& b) {
  return a.text == b.text && a.font_family == b.font_family && a.size_pt == b.size_pt &&
         colors_equal(a.color, b.color) && a.transform == b.transform && a.runs == b.runs &&
         a.paragraphs == b.paragraphs && a.shape == b.shape && a.orientation == b.orientation &&
         a.antialias == b.antialias && a.warp == b.warp && opt_surfaces_equal(a.cache, b.cache) &&
         blob_equal(a.psd_raw, b.psd_raw);
}

bool smarts_equal(const doc::SmartObject& a, const doc::SmartObject& b) {
  if (a.filters_enabled != b.filters_enabled || !(a.transform == b.transform)) return false;
  if (a.smart_filters.size() != b.smart_filters.size()) return false;
  for (std::size_t i = 0; i < a.smart_filters.size(); ++i) {
    const doc::SmartFilter& f = a.smart_filters[i];
    const doc::SmartFilter& g = b.smart_filters[i];
    if (f.opacity != g.opacity || f.blend != g.blend || f.command != g.command || f.params != g.params ||
        f.visible != g.visible)
      return false;
  }
  if (a.stack_mode != b.stack_mode || a.perspective != b.perspective || a.warp != b.warp) return false;
  if (a.source.index() != b.source.index()) return false;
  if (const auto* e = std::get_if<doc::EmbeddedSource>(&a.source)) {
    const auto& f = std::get<doc::EmbeddedSource>(b.source);
    if (e->file_name != f.file_name || !blob_equal(e->data, f.data)) return false;
  } else if (std::get<doc::LinkedSource>(a.source).path != std::get<doc::LinkedSource>(b.source).path) {
    return false;
  }
  return opt_surfaces_equal(a.cache, b.cache) && blob_equal(a.psd_raw, b.psd_raw) &&
         masks_equal(a.filter_mask, b.filter_mask);
}

bool step_damage_walk(const std::vector<doc::Layer>& before, const std::vector<doc::Layer>& after,
                      geom::Size before_canvas, geom::Size after_canvas, geom::Rect& acc) {
  if (before.size() != after.size()) return false;
  // The comparisons walk every tile map, so long lists compare their pairs
  // on the pool; the walk below then decides in order.
  std::vector<std::uint8_t> same(before.size(), 0);
  const auto compare = [&](std::size_t i) {
    if (before[i].id == after[i].id) same[i] = layers_unchanged(before[i], after[i]) ? 1 : 0;
  };
  if (before.size() >= kParallelPairs)
    base::par::for_each_index(before.size(), compare);
  else
    for (std::size_t i = 0; i < before.size(); ++i) compare(i);
  for (std::size_t i = 0; i < before.size(); ++i) {
    const doc::Layer& p = before[i];
    const doc::Layer& q = after[i];
    if (p.id != q.id || p.video || q.video || p.clipped != q.clipped || p.excluded_channels != q.excluded_channels)
      return false;
    if (!same[i]) {
      const std::optional<geom::Rect> old_rect = bounded(p, before_canvas);
      if (unbounded(q)) return false;
      const std::optional<geom::Rect> new_rect = bounded(q, after_canvas);
      if (!old_rect || !new_rect) return false;
      acc = acc.union_(*old_rect).union_(*new_rect);
    }
    const doc::GroupContent* pg = p.group();
    const doc::GroupContent* qg = q.group();
    if (pg) {
      if (!qg) return false;
      if (!step_damage_walk(pg->children, qg->children, before_canvas, after_canvas, acc)) return false;
    } else if (qg) {
      return false;
    }
  }
  return true;
}

Damage step_damage(const doc::Document& before, const doc::Document& after) {
  const doc::Document& a = before;
  const doc::Document& b = after;
  if (!(a.size == b.size) || std::bit_cast<std::uint32_t>(a.resolution_dpi) != std::bit_cast<std::uint32_t>(b.resolution_dpi) ||
      a.mode != b.mode || a.depth != b.depth)
    return Damage::whole_document();
  if (!blob_equal(a.icc_profile, b.icc_profile)) return Damage::whole_document();
  if (!channels_equal(a.channels, b.channels)) return Damage::whole_document();
  if (a.global_light.angle != b.global_light.angle || a.global_light.altitude != b.global_light.altitude)
    return Damage::whole_document();
  if (a.quick_mask.has_value() != b.quick_mask.has_value() ||
      (a.quick_mask && !alpha_channels_equal(*a.quick_mask, *b.quick_mask)))
    return Damage::whole_document();
  if (a.patterns != b.patterns) return Damage::whole_document();
  if (a.color_table != b.color_table) return Damage::whole_document();
  if (a.duotone != b.duotone) return Damage::whole_document();
  geom::Rect acc;
  if (!step_damage_walk(a.layers, b.layers, a.size, b.size, acc)) return Damage::whole_document();
  return Damage::area(acc);
}

Damage layers_damage(const doc::Document& a, const doc::Document& b, const std::vector<doc::LayerId>& layers) {
  geom::Rect acc;
  for (const doc::Document* d : {&a, &b})
    for (doc::LayerId id : layers) {
      const doc::Layer* l = d->layer(id);
      if (!l) return Damage::whole_document();
      const std::optional<geom::Rect> r = bounded(*l, d->size);
      if (!r) return Damage::whole_document();
      acc = acc.union_(*r);
    }
  return Damage::area(acc);
}

void note_damage(Session& session, const doc::Document& other, const std::vector<doc::LayerId>& layers) {
  DocState* st = session.active_state();
  if (!st || !(st->document()->size == other.size)) return;
  st->damage = layers_damage(other, *st->document(), layers);
}

}  // namespace quorvantis::engine::layer_multi_cmds
