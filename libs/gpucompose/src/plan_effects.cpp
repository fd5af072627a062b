// The passes of a styled layer: shadows and glows beneath it, overlays,
// satin, inner glows and shadows, inside strokes and inner bevels within it,
// outside strokes and outer bevels beneath it again, embossing over the
// combined result, then the merge over the backdrop. Each effect reads the
// maps the compositor builds from the layer's map programs.

#include <cmath>
#include <numbers>

#include "planner.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/compose/bounds.h"
#include "quorvantis/compose/effects.h"
#include "quorvantis/compose/fill_layer.h"
#include "quorvantis/compose/fx_paint.h"
#include "quorvantis/compose/gradient_fill.h"
#include "quorvantis/compose/pixel_blend.h"
#include "quorvantis/compose/shape_split.h"

namespace quorvantis::gpu::plan {

namespace {

namespace de = doc::effects;

struct NoPaint {};
struct ColorPaint {
  Vec4 color;
};
struct GradientPaint {
  const de::Gradient* gradient;
  Rect frame;
};
struct GlowGradientPaint {
  float gain;
  const de::Gradient* gradient;
};
struct PatternPaint {
  double ox, oy, cos, sin, inverse;
  const doc::pattern::Pattern* pattern;
};
using EffectPaint = std::variant<NoPaint, ColorPaint, GradientPaint, GlowGradientPaint, PatternPaint>;

struct Coverage {
  std::optional<MapRef> map;  // none: full coverage
  float outside = 0.0f;
};

Vec4 color_of(const color::Color& c) {
  const auto rgb = c.to_rgb();
  return {rgb[0], rgb[1], rgb[2], 1.0f};
}

float inverse_scale(float scale) { return std::isfinite(scale) && scale > 0.001f ? 1.0f / scale : 1.0f; }

std::int32_t mode_of(color::BlendMode mode) {
  return static_cast<std::int32_t>(mode == color::BlendMode::PassThrough ? color::BlendMode::Normal : mode);
}

Rect grow(const Rect& r, std::int32_t by) {
  return {base::sat_add(r.x0, -by), base::sat_add(r.y0, -by), base::sat_add(r.x1, by), base::sat_add(r.y1, by)};
}

bool plain_filled_shape(const doc::Layer& layer) {
  const auto* shape = std::get_if<doc::vector::ShapeLayer>(&layer.content);
  if (shape == nullptr) return false;
  if (shape->stroke && shape->stroke->width > 0.0f && shape->stroke->align != doc::vector::StrokeAlign::Inside)
    return false;
  if (!shape->fill) return false;
  if (shape->path.inverted) return false;
  return std::ranges::any_of(shape->path.subpaths, [](const auto& sp) { return !sp.knots.empty(); });
}

}  // namespace

std::vector<LutRow> gradient_rows(const doc::effects::Gradient& gradient) {
  std::vector<LutRow> rows(4, LutRow(kLutWidth, 0.0f));
  const auto prepared = compose::effects::PreparedGradient::create(gradient, nullptr);
  for (std::size_t i = 0; i < kLutWidth; ++i) {
    const auto px = prepared.sample(static_cast<float>(i) / 4095.0f);
    for (std::size_t c = 0; c < 4; ++c) rows[c][i] = px[c];
  }
  return rows;
}

namespace {

// Fills the pass's colour, parameters, table and pattern from a paint.
void apply_paint(Pass& pass, const EffectPaint& paint) {
  std::visit(
      [&](const auto& p) {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, ColorPaint>) {
          pass.color = p.color;
          pass.p2[2] = 0.0f;
        } else if constexpr (std::is_same_v<T, GradientPaint>) {
          const auto& g = *p.gradient;
          const auto layout =
              compose::fill_layout::gradient_layout(g.style, p.frame, g.angle, g.scale, g.offset.first, g.offset.second);
          pass.p0 = {layout.angle, layout.scale, g.reverse ? 1.0f : 0.0f,
                     static_cast<float>(static_cast<int>(g.style))};
          pass.p1 = {static_cast<float>(p.frame.x0), static_cast<float>(p.frame.y0),
                     static_cast<float>(p.frame.width()), static_cast<float>(p.frame.height())};
          pass.p2[0] = layout.offset_x;
          pass.p2[1] = layout.offset_y;
          pass.p2[2] = 1.0f;
          pass.lut = gradient_rows(g);
        } else if constexpr (std::is_same_v<T, GlowGradientPaint>) {
          pass.p0[0] = p.gain;
          pass.p2[2] = 4.0f;
          pass.lut = gradient_rows(*p.gradient);
        } else if constexpr (std::is_same_v<T, PatternPaint>) {
          pass.p2[2] = 2.0f;
          pass.p3 = {static_cast<float>(p.ox), static_cast<float>(p.oy), static_cast<float>(p.cos),
                     static_cast<float>(p.sin)};
          pass.p4[0] = static_cast<float>(p.inverse);
          pass.p4[1] = static_cast<float>(p.pattern->width);
          pass.p4[2] = static_cast<float>(p.pattern->height);
          pass.pattern = p.pattern;
        }
      },
      paint);
}

}  // namespace

Result<std::uint32_t> Planner::effects(const doc::Layer& layer, std::span<const doc::Layer* const> clipped,
                                       std::uint32_t k, bool atop_base) {
  // 1. Region, frame, pass rectangle, pattern origin.
  const std::int32_t m = compose::effects::margin(layer);
  const Rect lb = compose::layer_bounds(layer, bounds);
  Rect region = grow(lb, m);
  const Rect grown = grow(bounds, m);
  if (region.x0 < region.x1 && region.y0 < region.y1 &&
      static_cast<double>(region.area()) > 1.25 * static_cast<double>(grown.area()))
    region = region.intersect(grown);
  Rect frame = lb;
  const auto* shape = std::get_if<doc::vector::ShapeLayer>(&layer.content);
  if (shape != nullptr) {
    if (const auto box = shape->path.control_bounds()) {
      const Rect floored{static_cast<std::int32_t>(std::floor((*box)[0])), static_cast<std::int32_t>(std::floor((*box)[1])),
                         static_cast<std::int32_t>(std::floor((*box)[2])), static_cast<std::int32_t>(std::floor((*box)[3]))};
      if (floored.x0 < floored.x1 && floored.y0 < floored.y1) frame = floored;
    }
  }
  const Rect w = compose::transparent_outside(layer) ? region : bounds;
  const double ox = layer.effects.reference ? layer.effects.reference->first : frame.x0;
  const double oy = layer.effects.reference ? layer.effects.reference->second : frame.y0;
  const bool plain_shape = plain_filled_shape(layer);
  const bool own_alpha = !plain_shape;
  const bool vector = shape != nullptr && own_alpha;

  // 2. Content.
  std::uint32_t f = 0;
  std::optional<std::uint32_t> stroke_slot;
  bool split = false;
  if (shape != nullptr && shape->stroke) {
    if (auto parts = compose::shape_split::split(*shape, bounds, depth)) {
      split = true;
      f = shape_part(layer.id, Role::Pixels, std::move(parts->first), layer.name);
      passes.back().rect = w;
      stroke_slot = shape_part(layer.id, Role::StrokePixels, std::move(parts->second), layer.name);
      passes.back().rect = w;
    }
  }
  if (!split) {
    auto content_slot = content(layer);
    if (!content_slot) return content_slot;
    f = *content_slot;
    if (layer.group() == nullptr) passes.back().rect = w;
  }
  auto clipped_over = atop_each(clipped, f);
  if (!clipped_over) return clipped_over;
  f = *clipped_over;
  const auto n = static_cast<std::uint32_t>(fx_layers.size());
  fx_layers.push_back(FxLayer{&layer, region, frame});

  const auto emit_fx = [&](Pass pass) {
    if (!pass.rect) pass.rect = w;
    pass.source_name = layer.name;
    return emit(std::move(pass));
  };
  const auto map_of = [&](std::optional<std::uint32_t> program, std::uint32_t slot) {
    return MapRef{n, program, slot};
  };

  // 3. Shape slot S.
  std::uint32_t s = 0;
  if (split) {
    retain(f);
    retain(*stroke_slot);
    Pass blend;
    blend.kernel = Kernel::Blend;
    blend.a = f;
    blend.b = *stroke_slot;
    s = emit_fx(std::move(blend));
    if (auto mk = mask_use(layer)) {
      for (std::uint32_t* slot : {&f, &s, &*stroke_slot}) {
        Pass masked;
        masked.kernel = Kernel::Mask;
        masked.a = *slot;
        masked.mask = mk;
        *slot = emit_fx(std::move(masked));
      }
    }
  } else {
    retain(f);
    s = f;
  }
  if (plain_shape) {
    Pass join;
    join.kernel = Kernel::FxInit;
    join.kind = 7;
    join.a = s;
    join.map = map_of(std::nullopt, 0);
    s = emit_fx(std::move(join));
  }
  retain(s);  // S is read by every effect pass; this use is released at the end

  // Enabled effects with their program indices.
  std::vector<std::pair<const de::Effect*, std::uint32_t>> enabled;
  for (const auto& e : layer.effects.items)
    if (de::is_enabled(e)) enabled.emplace_back(&e, static_cast<std::uint32_t>(enabled.size()));
  const auto of_kind = [&](std::size_t kind) {
    std::vector<std::pair<const de::Effect*, std::uint32_t>> out;
    for (auto it = enabled.rbegin(); it != enabled.rend(); ++it)
      if (it->first->index() == kind) out.push_back(*it);
    return out;
  };
  const auto pattern_paint = [&](std::string_view id, std::string_view name, double x, double y, double angle_deg,
                                 float scale) -> EffectPaint {
    const auto* p = doc::pattern::find(doc.patterns, id, name);
    if (p == nullptr || p->width == 0 || p->height == 0) return NoPaint{};
    const double a = angle_deg * std::numbers::pi / 180.0;
    return PatternPaint{x, y, std::cos(a), std::sin(a), inverse_scale(scale), p};
  };
  const auto fx_paint = [&](const de::FxPaint& paint, const Rect& paint_frame) -> EffectPaint {
    if (const auto* c = std::get_if<color::Color>(&paint)) return ColorPaint{color_of(*c)};
    if (const auto* g = std::get_if<de::Gradient>(&paint)) return GradientPaint{g, paint_frame};
    const auto& p = std::get<de::PatternPaint>(paint);
    return pattern_paint(p.id, p.name, ox, oy, 0.0, p.scale);
  };
  const auto glow_paint = [&](const de::Glow& g) -> EffectPaint {
    if (const auto* grad = std::get_if<de::Gradient>(&g.paint)) {
      float gain = 1.0f;
      if (std::isfinite(g.range)) {
        const float r = std::clamp(g.range, 0.01f, 1.0f);
        gain = 1.0f / (r * r);
      }
      return GlowGradientPaint{gain, grad};
    }
    return fx_paint(g.paint, frame);
  };
  // One effect paint pass over `a` (taken over), reading S.
  const auto paint_k = [&](std::uint32_t a, const Coverage& coverage, const EffectPaint& paint, std::int32_t mode,
                           float opacity, float knock, std::uint32_t flags) -> std::uint32_t {
    if (std::holds_alternative<NoPaint>(paint)) return a;
    Pass pass;
    pass.kernel = Kernel::FxPaint;
    pass.a = a;
    pass.b = s;
    retain(s);
    pass.mode = mode;
    pass.opacity = opacity;
    pass.flags = flags;
    apply_paint(pass, paint);
    if (coverage.map) {
      pass.map = coverage.map;
      pass.kind = 0;
      pass.p2[3] = coverage.outside;
    } else {
      pass.kind = 1;
    }
    pass.p4[3] = knock;
    return emit_fx(std::move(pass));
  };

  // 4. Exterior start.
  std::uint32_t e = k;
  retain(k);
  if (atop_base) {
    Pass opaque;
    opaque.kernel = Kernel::FxInit;
    opaque.kind = 1;
    opaque.a = k;
    e = emit_fx(std::move(opaque));
  }

  // 5. Shadows and outer glows beneath the layer.
  const float knock = 1.0f - std::clamp(layer.fill_opacity, 0.0f, 1.0f);
  for (const auto& [effect, index] : of_kind(de::kDropShadow)) {
    const auto& sh = std::get<de::kDropShadow>(*effect);
    e = paint_k(e, {map_of(index, 0), 0.0f}, ColorPaint{color_of(sh.color)}, mode_of(sh.common.blend),
                sh.common.opacity, knock, sh.knocks_out ? F_KNOCKOUT : 0u);
  }
  for (const auto& [effect, index] : of_kind(de::kOuterGlow)) {
    const auto& g = std::get<de::kOuterGlow>(*effect);
    e = paint_k(e, {map_of(index, 0), 0.0f}, glow_paint(g), mode_of(g.common.blend), g.common.opacity, 1.0f, 0u);
  }

  // 6. Interior canvas.
  std::uint32_t in = 0;
  {
    Pass init;
    init.kernel = Kernel::FxInit;
    init.opacity = layer.fill_opacity;
    init.a = f;
    if (!split && own_alpha) {
      init.kind = 2;
    } else {
      init.kind = 5;
      init.b = s;
      retain(s);
    }
    in = emit_fx(std::move(init));
  }

  // 7. Interior effects.
  for (const auto& [effect, index] : of_kind(de::kPatternOverlay)) {
    const auto& p = std::get<de::kPatternOverlay>(*effect);
    const double px = p.phase.first + (p.link ? ox : 0.0);
    const double py = p.phase.second + (p.link ? oy : 0.0);
    in = paint_k(in, {}, pattern_paint(p.id, p.name, px, py, p.angle, p.scale), mode_of(p.common.blend),
                 p.common.opacity, 1.0f, F_GATE);
  }
  for (const auto& [effect, index] : of_kind(de::kGradientOverlay)) {
    const auto& g = std::get<de::kGradientOverlay>(*effect);
    in = paint_k(in, {}, GradientPaint{&g.gradient, frame}, mode_of(g.common.blend), g.common.opacity, 1.0f, F_GATE);
  }
  for (const auto& [effect, index] : of_kind(de::kColorOverlay)) {
    const auto& c = std::get<de::kColorOverlay>(*effect);
    in = paint_k(in, {}, ColorPaint{color_of(c.color)}, mode_of(c.common.blend), c.common.opacity, 1.0f, F_GATE);
  }
  for (const auto& [effect, index] : of_kind(de::kSatin)) {
    const auto& sa = std::get<de::kSatin>(*effect);
    in = paint_k(in, {map_of(index, 0), 0.0f}, ColorPaint{color_of(sa.color)}, mode_of(sa.common.blend),
                 sa.common.opacity, 1.0f, F_REL);
  }
  for (const auto& [effect, index] : of_kind(de::kInnerGlow)) {
    const auto& g = std::get<de::kInnerGlow>(*effect);
    in = paint_k(in, {map_of(index, 0), 0.0f}, glow_paint(g), mode_of(g.common.blend), g.common.opacity, 1.0f, F_REL);
  }
  for (const auto& [effect, index] : of_kind(de::kInnerShadow)) {
    const auto& sh = std::get<de::kInnerShadow>(*effect);
    in = paint_k(in, {map_of(index, 0), 0.0f}, ColorPaint{color_of(sh.color)}, mode_of(sh.common.blend),
                 sh.common.opacity, 1.0f, F_REL);
  }
  if (split) {
    Pass over;
    over.kernel = Kernel::FxInit;
    over.kind = 4;
    over.a = in;
    over.b = s;
    over.c = *stroke_slot;
    retain(s);
    over.opacity = layer.fill_opacity;
    in = emit_fx(std::move(over));
  }
  const auto stroke_frame_of = [&](const de::StrokeFx& st) {
    return compose::stroke_frame(doc, layer, st).value_or(frame);
  };
  for (const auto& [effect, index] : of_kind(de::kStroke)) {
    const auto& st = std::get<de::kStroke>(*effect);
    float wi = 0.0f;
    if (st.position == de::StrokePosition::Inside) wi = st.size;
    if (st.position == de::StrokePosition::Center) wi = st.size / 2.0f;
    if (!(wi > 0.0f)) continue;
    in = paint_k(in, {map_of(index, 1), std::fmin(wi + 0.5f, 1.0f)}, fx_paint(st.paint, stroke_frame_of(st)),
                 mode_of(st.common.blend), st.common.opacity, 1.0f, F_GATE);
  }
  const auto bevel_passes = [&](std::uint32_t onto, de::BevelStyle style, std::uint32_t flags) {
    for (const auto& [effect, index] : of_kind(de::kBevelEmboss)) {
      const auto& b = std::get<de::kBevelEmboss>(*effect);
      if (b.style != style) continue;
      onto = paint_k(onto, {map_of(index, 0), 0.0f}, ColorPaint{color_of(b.highlight_color)},
                     mode_of(b.highlight.blend), b.highlight.opacity, 1.0f, flags);
      onto = paint_k(onto, {map_of(index, 1), 0.0f}, ColorPaint{color_of(b.shadow_color)}, mode_of(b.shadow.blend),
                     b.shadow.opacity, 1.0f, flags);
    }
    return onto;
  };
  in = bevel_passes(in, de::BevelStyle::InnerBevel, F_REL);
  in = bevel_passes(in, de::BevelStyle::StrokeEmboss, F_REL);

  // 8. Interior finish.
  Pass finish;
  finish.kernel = Kernel::FxInit;
  finish.kind = 3;
  finish.a = in;
  finish.b = s;
  retain(s);
  const std::uint32_t l1 = emit_fx(std::move(finish));

  // 9. Outside strokes, first in the list first.
  std::vector<std::pair<const de::StrokeFx*, std::uint32_t>> outside;
  for (const auto& [effect, index] : enabled) {
    if (effect->index() != de::kStroke) continue;
    const auto& st = std::get<de::kStroke>(*effect);
    float wo = 0.0f;
    if (st.position == de::StrokePosition::Outside) wo = st.size;
    if (st.position == de::StrokePosition::Center) wo = st.size / 2.0f;
    if (wo > 0.0f) outside.emplace_back(&st, index);
  }
  if (!outside.empty()) {
    std::uint32_t base_flags = F_STROKE_OUT;
    if (vector) base_flags |= F_VECTOR;
    else if (plain_shape) base_flags |= F_OUTLINE;
    std::optional<std::uint32_t> coverage;
    if (!vector) {
      Pass seed;
      seed.kernel = Kernel::FxInit;
      seed.kind = 6;
      seed.a = l1;
      retain(l1);
      coverage = emit_fx(std::move(seed));
    }
    std::optional<std::uint32_t> colour;
    bool first = true;
    for (const auto& [st, index] : outside) {
      const std::uint32_t flags = base_flags | (first ? F_FIRST : 0u);
      EffectPaint paint = fx_paint(st->paint, stroke_frame_of(*st));
      Pass c0;
      c0.kernel = Kernel::FxStroke;
      c0.kind = 0;
      c0.a = e;
      retain(e);
      c0.b = s;
      retain(s);
      c0.opacity = st->common.opacity;
      c0.mode = mode_of(st->common.blend);
      c0.flags = flags;
      c0.map = map_of(index, 0);
      if (std::holds_alternative<NoPaint>(paint)) c0.p2[2] = 3.0f;
      else apply_paint(c0, paint);
      if (coverage) {
        c0.c = *coverage;
        retain(*coverage);
      }
      c0.d = colour;
      const std::uint32_t next_colour = emit_fx(std::move(c0));
      Pass c1;
      c1.kernel = Kernel::FxStroke;
      c1.kind = 1;
      c1.a = e;
      retain(e);
      c1.b = s;
      retain(s);
      c1.opacity = st->common.opacity;
      c1.flags = flags;
      c1.map = map_of(index, 0);
      c1.c = coverage;
      coverage = emit_fx(std::move(c1));
      colour = next_colour;
      first = false;
    }
    Pass end;
    end.kernel = Kernel::FxStrokeEnd;
    end.a = e;
    end.b = colour;
    end.c = coverage;
    e = emit_fx(std::move(end));
  }

  // 10. Outer bevels beneath the layer.
  e = bevel_passes(e, de::BevelStyle::OuterBevel, 0u);

  // 11. Merge.
  const std::int32_t merge_mode = mode_of(layer.blend);
  const auto gamma = [&](Pass& pass) {
    pass.p4[3] = 1.0f;
    if (layer.kind() != doc::ContentKind::Text) return;
    const float g = compose::pixel_blend::text_gamma();
    if (g != 1.0f) pass.flags |= F_TEXT_GAMMA;
    pass.p4[3] = g;
  };
  bool embossed = false;
  for (const auto& [effect, index] : enabled)
    if (effect->index() == de::kBevelEmboss) {
      const auto style = std::get<de::kBevelEmboss>(*effect).style;
      embossed = embossed || style == de::BevelStyle::Emboss || style == de::BevelStyle::PillowEmboss;
    }
  std::uint32_t merged = 0;
  if (embossed) {
    Pass first;
    first.kernel = Kernel::FxMerge;
    first.a = e;
    first.b = l1;
    first.c = e;
    retain(e);
    first.mode = merge_mode;
    gamma(first);
    std::uint32_t x = emit_fx(std::move(first));
    x = bevel_passes(x, de::BevelStyle::Emboss, 0u);
    x = bevel_passes(x, de::BevelStyle::PillowEmboss, 0u);
    Pass last;
    last.kernel = Kernel::FxMerge;
    last.a = x;
    last.b = x;
    retain(x);
    last.c = k;
    retain(k);
    last.mode = merge_mode;
    last.opacity = layer.opacity;
    last.flags = F_NO_LAYER | (atop_base ? F_ATOP : 0u);
    gamma(last);
    merged = emit_fx(std::move(last));
  } else {
    Pass one;
    one.kernel = Kernel::FxMerge;
    one.a = e;
    one.b = l1;
    one.c = k;
    retain(k);
    one.mode = merge_mode;
    one.opacity = layer.opacity;
    one.flags = atop_base ? F_ATOP : 0u;
    gamma(one);
    merged = emit_fx(std::move(one));
  }
  // 12. Release S; write the merged result back into the backdrop within W.
  release(s);
  release(s);
  return write_back(k, merged, w);
}

}  // namespace quorvantis::gpu::plan
