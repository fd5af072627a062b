#include "quorvantis/compose/advanced.h"

#include <algorithm>

#include "knockout.h"
#include "quorvantis/compose/blend_if.h"
#include "quorvantis/compose/composite.h"
#include "quorvantis/compose/effects.h"
#include "quorvantis/compose/masks.h"
#include "quorvantis/compose/pixel_blend.h"

namespace quorvantis::compose::advanced {

using doc::ContentKind;
using doc::Layer;
using doc::advanced::Knockout;

namespace {

bool hides_effects(const Layer& layer) {
  if (!effects::has_effects(layer)) return false;
  const auto& a = layer.advanced;
  return (a.layer_mask_hides_effects && layer.mask && layer.mask->enabled) ||
         (a.vector_mask_hides_effects && layer.vector_mask && layer.vector_mask->enabled);
}

// The knockout of step 6: the layer's effect on the knocked-out pixels is
// scaled back by its opacity. P is the destination before the knockout, Q
// after it and before the layer, dst after the layer.
void opacity_correction(Buffer& dst, const Buffer& p, const Buffer& q, const std::vector<float>& shape, float opacity) {
  const float h = 1.0f - std::clamp(opacity, 0.0f, 1.0f);
  const std::size_t n = std::min(dst.pixels.size(), shape.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!(shape[i] > 0.0f)) continue;
    Px& d = dst.pixels[i];
    const Px& pp = p.pixels[i];
    const Px& qq = q.pixels[i];
    const float alpha = std::clamp(d[3] + (pp[3] - qq[3]) * h, 0.0f, 1.0f);
    if (alpha > 0.0f) {
      Px out{0.0f, 0.0f, 0.0f, alpha};
      for (int c = 0; c < 3; ++c)
        out[c] = std::clamp((d[3] * d[c] + (pp[3] * pp[c] - qq[3] * qq[c]) * h) / alpha, 0.0f, 1.0f);
      d = out;
    } else {
      d = {0.0f, 0.0f, 0.0f, 0.0f};
    }
  }
}

bool any_knockout(std::span<const Layer> clipped) {
  return std::ranges::any_of(clipped, [](const Layer& l) { return l.visible && l.advanced.knockout != Knockout::None; });
}

}  // namespace

bool advanced_active(const Layer& layer, std::span<const Layer> clipped) {
  const auto& a = layer.advanced;
  if (a == doc::AdvancedBlending{}) return false;
  if (a.knockout != Knockout::None) return true;
  if (!a.blend_clipped && layer.kind() != ContentKind::Adjustment &&
      std::ranges::any_of(clipped, [](const Layer& l) { return l.visible; }))
    return true;
  const bool e = effects::has_effects(layer);
  if (e && (a.blend_interior || !a.transparency_shapes)) return true;
  if (e && a.layer_mask_hides_effects && layer.mask && layer.mask->enabled) return true;
  if (e && a.vector_mask_hides_effects && layer.vector_mask && layer.vector_mask->enabled) return true;
  return false;
}

Buffer deep_target(const Ctx& ctx, const Rect& rect) {
  if (!ctx.doc) return Buffer::transparent(rect);
  const doc::Document& d = *ctx.doc;
  Buffer out = d.mode == color::ColorMode::Multichannel ? multichannel::inks(d, rect) : Buffer::transparent(rect);
  if (!d.layers.empty()) {
    const Layer& bottom = d.layers.front();
    if (bottom.visible && bottom.name == "Background" && bottom.locks.transparency && !bottom.clipped &&
        bottom.kind() == ContentKind::Raster)
      composite_layer(bottom, {}, out, ctx, nullptr, false);
  }
  return out;
}

std::vector<float> knockout_shape(const Layer& layer, const Rect& rect, const Ctx& ctx, Keying keying) {
  if (layer.advanced.transparency_shapes) {
    if (auto content = render_content(layer, rect, ctx, keying)) {
      std::vector<float> shape(content->pixels.size());
      for (std::size_t i = 0; i < shape.size(); ++i) shape[i] = content->pixels[i][3];
      return shape;
    }
  }
  if (auto m = mask_vals(layer, rect, ctx, keying)) return std::move(*m);
  return std::vector<float>(static_cast<std::size_t>(rect.area()), 1.0f);
}

SourceLayer effects_source(const Layer& layer) {
  if (!hides_effects(layer)) return SourceLayer(SourceLayer::Borrow{}, layer);
  Layer copy = layer;
  if (layer.advanced.layer_mask_hides_effects) copy.mask.reset();
  if (layer.advanced.vector_mask_hides_effects) copy.vector_mask.reset();
  return SourceLayer(SourceLayer::Own{}, std::move(copy));
}

std::optional<std::vector<float>> hiding_mask(const Layer& layer, const Rect& rect, const Ctx& ctx) {
  if (!hides_effects(layer)) return std::nullopt;
  Layer temp;
  temp.id = layer.id;
  temp.content = raster::Surface::create(color::PixelFormat{color::ColorMode::Rgb, color::SampleType::U8, true});
  if (layer.advanced.layer_mask_hides_effects) temp.mask = layer.mask;
  if (layer.advanced.vector_mask_hides_effects) temp.vector_mask = layer.vector_mask;
  return mask_vals(temp, rect, ctx, Keying::Content);
}

void composite_clipped(std::span<const Layer> clipped, Buffer& buffer, const Ctx& ctx) {
  if (!any_knockout(clipped)) {
    for (const Layer& l : clipped)
      if (l.visible) composite_atop(l, buffer, ctx);
    return;
  }
  const Buffer base = buffer;
  for (const Layer& l : clipped) {
    if (!l.visible) continue;
    if (l.advanced.knockout == Knockout::None) {
      composite_atop(l, buffer, ctx);
      continue;
    }
    const auto shape = knockout_shape(l, buffer.rect, ctx);
    if (shape.size() != buffer.pixels.size()) {
      composite_atop(l, buffer, ctx);
      continue;
    }
    const Buffer p = buffer;
    for (std::size_t i = 0; i < shape.size(); ++i) {
      if (!(shape[i] > 0.0f)) continue;
      const float before = buffer.pixels[i][3];
      Px m = pixel_blend::mix(buffer.pixels[i], base.pixels[i], std::min(shape[i], 1.0f));
      m[3] = std::min(m[3], before);
      buffer.pixels[i] = m;
    }
    std::optional<Buffer> q;
    if (l.opacity < 1.0f) q = buffer;
    composite_atop(l, buffer, ctx);
    if (q) opacity_correction(buffer, p, *q, shape, l.opacity);
  }
}

namespace detail {

void knockout_around(const Layer& layer, const Buffer& target, Buffer& dst, const Ctx& ctx,
                     base::par::FunctionRef<void()> composite) {
  const auto shape = knockout_shape(layer, dst.rect, ctx);
  if (target.rect != dst.rect || shape.size() != dst.pixels.size() || target.pixels.size() != dst.pixels.size()) {
    composite();
    return;
  }
  const Buffer p = dst;
  for (std::size_t i = 0; i < shape.size(); ++i)
    if (shape[i] > 0.0f) dst.pixels[i] = pixel_blend::mix(dst.pixels[i], target.pixels[i], std::min(shape[i], 1.0f));
  std::optional<Buffer> q;
  if (layer.opacity < 1.0f) q = dst;
  composite();
  if (q) opacity_correction(dst, p, *q, shape, layer.opacity);
}

std::optional<Buffer> target_for(const Layer& layer, const Buffer* shallow, const Rect& rect, const Ctx& ctx,
                                 bool isolated) {
  switch (layer.advanced.knockout) {
    case Knockout::None: return std::nullopt;
    case Knockout::Shallow:
      if (shallow) return *shallow;
      [[fallthrough]];
    case Knockout::Deep: return isolated ? Buffer::transparent(rect) : deep_target(ctx, rect);
  }
  return std::nullopt;
}

void composite_one_by_one(const Layer& base, std::span<const Layer> clipped, Buffer& dst, const Ctx& ctx,
                          const Buffer* base_target, bool isolated) {
  std::optional<Buffer> backdrop;
  if (std::ranges::any_of(clipped, [](const Layer& l) { return l.visible && l.advanced.knockout == Knockout::Shallow; }))
    backdrop = dst;
  composite_layer(base, {}, dst, ctx, base_target, isolated);
  const float o = std::clamp(base.opacity, 0.0f, 1.0f);
  std::vector<float> q(dst.pixels.size(), o);
  if (auto content = render_content(base, dst.rect, ctx)) {
    for (std::size_t i = 0; i < q.size() && i < content->pixels.size(); ++i) q[i] = content->pixels[i][3] * o;
  } else if (auto m = mask_vals(base, dst.rect, ctx)) {
    for (std::size_t i = 0; i < q.size() && i < m->size(); ++i) q[i] = (*m)[i] * o;
  }
  for (const Layer& l : clipped) {
    if (!l.visible) continue;
    const Buffer r = dst;
    const auto target = target_for(l, backdrop ? &*backdrop : nullptr, dst.rect, ctx, isolated);
    composite_layer(l, {}, dst, ctx, target ? &*target : nullptr, isolated);
    for (std::size_t i = 0; i < q.size(); ++i)
      if (q[i] < 1.0f) dst.pixels[i] = pixel_blend::mix(r.pixels[i], dst.pixels[i], std::max(q[i], 0.0f));
  }
}

}  // namespace detail

}  // namespace quorvantis::compose::advanced
