// Fill layers: frames, the three kinds of fill content, and the frame of a
// gradient stroke effect.

#include "quorvantis/compose/fill_layer.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "quorvantis/base/numbers.h"
#include "quorvantis/compose/bounds.h"
#include "quorvantis/compose/context.h"
#include "quorvantis/compose/effects.h"
#include "quorvantis/compose/fx_cache.h"
#include "quorvantis/compose/gradient_fill.h"

namespace quorvantis::compose {

namespace {

// `frame` ∩ `by`, or `frame` when that would be empty.
Rect narrowed(const Rect& frame, const Rect& by) {
  const Rect r = frame.intersect(by);
  return r.is_empty() ? frame : r;
}

}  // namespace

Rect fill_frame(const doc::Layer& layer, const Rect& canvas) {
  if (const auto* fill = std::get_if<doc::Fill>(&layer.content)) {
    if (const auto* g = std::get_if<doc::GradientFill>(fill); g && !g->align) return canvas;
  }
  Rect frame = canvas;
  if (layer.mask && layer.mask->enabled) {
    const auto def = layer.mask->surface.default_pixel();
    const float d0 = def.empty() ? 0.0f : def[0];
    if (d0 <= 0.0f) frame = narrowed(frame, bounds::content_bounds(layer.mask->surface));
  }
  if (layer.vector_mask && layer.vector_mask->enabled && !layer.vector_mask->path.inverted) {
    if (auto box = layer.vector_mask->path.control_bounds()) {
      const Rect b{base::sat_cast<std::int32_t>(std::floor((*box)[0])),
                   base::sat_cast<std::int32_t>(std::floor((*box)[1])),
                   base::sat_cast<std::int32_t>(std::ceil((*box)[2])),
                   base::sat_cast<std::int32_t>(std::ceil((*box)[3]))};
      frame = narrowed(frame, b);
    }
  }
  return frame;
}

PixelVector render_fill(const doc::Fill& fill, const Rect& rect, const Rect& frame,
                        const pattern::PreparedPatterns& patterns, const color::convert::CmykSpace* cmyk) {
  const std::size_t n = rect.is_empty() ? 0 : static_cast<std::size_t>(rect.area());
  if (const auto* c = std::get_if<color::Color>(&fill)) {
    const auto rgb = c->to_rgb(cmyk);
    return PixelVector(n, Px{rgb[0], rgb[1], rgb[2], c->alpha});
  }
  if (std::holds_alternative<doc::GradientFill>(fill)) return gradient_fill::render(fill, rect, frame, cmyk);
  const auto& p = std::get<doc::PatternFill>(fill);
  const auto tile = n > 0 ? patterns.get(p.id, p.name) : nullptr;
  if (!tile) return PixelVector(n, Px{0.0f, 0.0f, 0.0f, 0.0f});
  return pattern::render(*tile, pattern::Placement::create(frame, p.link, p.phase.first, p.phase.second, p.scale, p.angle),
                         rect);
}

Buffer render_fill_content(const doc::Layer& layer, const doc::Fill& fill, const Rect& rect,
                           std::span<const doc::pattern::Pattern> patterns) {
  const pattern::PreparedPatterns prepared(patterns);
  return Buffer{rect, render_fill(fill, rect, fill_frame(layer, rect), prepared)};
}

std::optional<Rect> stroke_frame(const doc::Document& document, const doc::Layer& layer,
                                 const doc::effects::StrokeFx& stroke) {
  if (!std::holds_alternative<doc::effects::Gradient>(stroke.paint) || !effects::has_effects(layer))
    return std::nullopt;
  const auto patterns = pattern::PreparedPatterns::for_doc(document);
  const Ctx ctx = Ctx::for_doc(document, patterns);
  const advanced::SourceLayer source = advanced::effects_source(layer);
  const auto maps = effect_maps(source.get(), ctx, &layer);
  return maps->stroke_frame(effects::stroke_reach(stroke));
}

}  // namespace quorvantis::compose
