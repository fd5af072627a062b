#include "quorvantis/compose/composite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <variant>

#include "knockout.h"
#include "pixel_blend_kernels.h"
#include "quorvantis/compose/advanced.h"
#include "quorvantis/compose/blend_if.h"
#include "quorvantis/compose/bounds.h"
#include "quorvantis/compose/effects.h"
#include "quorvantis/compose/fill_layer.h"
#include "quorvantis/compose/fx_cache.h"
#include "quorvantis/compose/fx_composite.h"
#include "quorvantis/compose/shape_split.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/compose/masks.h"
#include "quorvantis/compose/pixel_blend.h"

namespace quorvantis::compose {

using color::BlendMode;
using doc::ContentKind;
using doc::Layer;
using raster::Surface;

namespace {

constexpr std::size_t kChunk = 256;

bool any_visible(std::span<const Layer> layers) {
  return std::ranges::any_of(layers, [](const Layer& l) { return l.visible; });
}

float factor_of(const Layer& layer) { return layer.opacity * layer.fill_opacity; }

float gamma_of(const Layer& layer) { return layer.kind() == ContentKind::Text ? pixel_blend::text_gamma() : 1.0f; }

// The content's pixels when they come from a stored surface (raster, and
// the renderings of text, shape and smart-object layers); `absent` is set
// for those kinds when there is no rendering.
const Surface* stored_pixels(const Layer& layer, bool& absent) {
  absent = false;
  switch (layer.kind()) {
    case ContentKind::Raster: return &std::get<Surface>(layer.content);
    case ContentKind::Text:
    case ContentKind::Shape:
    case ContentKind::Smart: {
      const Surface* s = layer.surface();
      absent = s == nullptr;
      return s;
    }
    default: return nullptr;
  }
}

// A fill layer's content when it is one colour: a solid fill without a
// valid cache.
std::optional<Px> solid_fill(const Layer& layer, const color::convert::CmykSpace* cmyk) {
  const auto* fill = std::get_if<doc::Fill>(&layer.content);
  if (!fill || (layer.fill_cache && layer.fill_cache->fill == *fill)) return std::nullopt;
  if (const auto* c = std::get_if<color::Color>(fill)) {
    const auto rgb = c->to_rgb(cmyk);
    return Px{rgb[0], rgb[1], rgb[2], c->alpha};
  }
  return std::nullopt;
}

// A fill layer's stored rendering, when it was made from the current fill.
const Surface* valid_fill_cache(const Layer& layer) {
  const auto* fill = std::get_if<doc::Fill>(&layer.content);
  if (!fill || !layer.fill_cache || !(layer.fill_cache->fill == *fill)) return nullptr;
  return &layer.fill_cache->surface;
}

void apply_mask(Buffer& buffer, const std::optional<std::vector<float>>& mask) {
  if (!mask) return;
  const std::size_t n = std::min(mask->size(), buffer.pixels.size());
  for (std::size_t i = 0; i < n; ++i) buffer.pixels[i][3] *= (*mask)[i];
}

// What read_rgba_into gives for one row span, reading 8-bit RGBA tiles
// directly: U8 / 255 per sample, as the surface's own decoder does.
class RowReader {
  static constexpr std::array<float, 256> kByte = [] {
    std::array<float, 256> t{};
    for (std::size_t i = 0; i < 256; ++i) t[i] = static_cast<float>(i) / 255.0f;
    return t;
  }();

 public:
  RowReader(const Surface& s, const color::convert::CmykSpace* cmyk)
      : surface_(s), cmyk_(cmyk), direct_(s.format() == kRgba8) {
    if (direct_) {
      const auto def = s.default_pixel();
      for (std::size_t c = 0; c < 4 && c < def.size(); ++c) default_[c] = def[c];
    }
  }

  void read(std::int32_t x, std::int32_t y, std::size_t n, Px* out) const {
    if (!direct_) {
      surface_.read_rgba_into(Rect{x, y, static_cast<std::int32_t>(x + static_cast<std::int64_t>(n)), y + 1},
                              std::span(out, n), cmyk_);
      return;
    }
    while (n > 0) {
      const std::size_t col = static_cast<std::size_t>(x & 255);
      const std::size_t len = std::min(n, 256 - col);
      const raster::Tile* tile = surface_.find_tile(geom::TileCoord::of_pixel(x, y));
      if (!tile) {
        std::fill_n(out, len, default_);
      } else {
        const std::uint8_t* p = tile->data().data() + (static_cast<std::size_t>(y & 255) * 256 + col) * 4;
        for (std::size_t i = 0; i < len; ++i, p += 4) out[i] = {kByte[p[0]], kByte[p[1]], kByte[p[2]], kByte[p[3]]};
      }
      out += len;
      n -= len;
      x = static_cast<std::int32_t>(x + static_cast<std::int64_t>(len));
    }
  }

 private:
  static constexpr color::PixelFormat kRgba8{color::ColorMode::Rgb, color::SampleType::U8, true};
  const Surface& surface_;
  const color::convert::CmykSpace* cmyk_;
  bool direct_;
  Px default_{0.0f, 0.0f, 0.0f, 0.0f};
};

// The plain case for content that needs no buffer of its own: read row by
// row in chunks, masked and blended while the chunk is in cache. Gives what
// render_content followed by blend_into_g gives.
bool composite_streamed(const Layer& layer, Buffer& buffer, const Ctx& ctx) {
  bool absent = false;
  const Surface* surface = stored_pixels(layer, absent);
  if (!surface) surface = valid_fill_cache(layer);
  std::optional<Px> solid;
  if (!surface) {
    if (absent) return true;  // transparent content composites nothing
    solid = solid_fill(layer, ctx.modes.cmyk_space());
    if (!solid) return false;  // gradients and patterns are rendered whole
    if (!((*solid)[3] > 0.0f)) return true;
  }
  const auto mask = mask_vals(layer, buffer.rect, ctx);
  const float f = factor_of(layer), gamma = gamma_of(layer);
  std::optional<RowReader> reader;
  if (surface) reader.emplace(*surface, ctx.modes.cmyk_space());
  const Rect& r = buffer.rect;
  const std::size_t w = buffer.width();
  Px chunk[kChunk];
  for (std::int32_t y = r.y0; y < r.y1; ++y) {
    Px* row = buffer.row(y).data();
    for (std::size_t col = 0; col < w;) {
      const std::size_t n = std::min<std::size_t>(kChunk, w - col);
      const auto x = static_cast<std::int32_t>(r.x0 + static_cast<std::int64_t>(col));
      if (reader)
        reader->read(x, y, n, chunk);
      else
        std::fill_n(chunk, n, *solid);
      const std::size_t off = static_cast<std::size_t>(y - r.y0) * w + col;
      if (mask)
        for (std::size_t i = 0; i < n && off + i < mask->size(); ++i) chunk[i][3] *= (*mask)[off + i];
      pixel_blend::detail::blend_span(row + col, chunk, n, layer.blend, f, gamma, x, y, ctx.modes);
      col += n;
    }
  }
  return true;
}

// Channels excluded from blending keep their value from before the layer.
void apply_weights(Buffer& buffer, const Buffer& before, const std::array<float, 3>& weights) {
  const std::size_t n = buffer.pixels.size();
  for (std::size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) {
      const float s = before.pixels[i][c];
      buffer.pixels[i][c] = s + (buffer.pixels[i][c] - s) * weights[c];
    }
}

void quantise(Buffer& buffer, float q) {
  for (Px& p : buffer.pixels)
    for (float& v : p) v = std::floor(v * q + 0.5f) / q;
}

void pass_through(const Layer& layer, std::span<const Layer> clipped, Buffer& buffer, const Ctx& ctx,
                  bool isolated) {
  const float f = factor_of(layer);
  const bool mixing = f < 1.0f || layer.mask.has_value() || layer.vector_mask.has_value();
  const bool has_clipped = any_visible(clipped);
  std::optional<Buffer> before;
  if (mixing || has_clipped) before = buffer;
  composite_stack_at(layer.group()->children, buffer, ctx, false, isolated);
  if (mixing) {
    const auto m = mask_vals(layer, buffer.rect, ctx);
    const std::size_t n = buffer.pixels.size();
    for (std::size_t i = 0; i < n; ++i) {
      const float t = m && i < m->size() ? (*m)[i] * f : f;
      Px& p = buffer.pixels[i];
      const Px& s = before->pixels[i];
      const float v = t * p[3];
      const float u = (1.0f - t) * s[3];
      const float a = v + u;
      if (a > 0.0f)
        p = {(v * p[0] + u * s[0]) / a, (v * p[1] + u * s[1]) / a, (v * p[2] + u * s[2]) / a, a};
      else
        p = {0.0f, 0.0f, 0.0f, 0.0f};
    }
  }
  if (has_clipped) {
    auto g = render_content(layer, buffer.rect, ctx);
    if (!g) return;
    Buffer g2 = *g;
    advanced::composite_clipped(clipped, g2, ctx);
    Buffer& s = *before;
    Buffer d = s;
    const std::size_t n = std::min(buffer.pixels.size(), g->pixels.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (g->pixels[i][3] > 0.0f)
        d.pixels[i] = pixel_blend::composite(BlendMode::Normal, d.pixels[i], g->pixels[i], f, ctx.modes);
      if (g2.pixels[i][3] > 0.0f)
        s.pixels[i] = pixel_blend::composite(BlendMode::Normal, s.pixels[i], g2.pixels[i], f, ctx.modes);
      Px& p = buffer.pixels[i];
      const Px& sp = s.pixels[i];
      const Px& dp = d.pixels[i];
      const float a = std::clamp(sp[3] - dp[3] + p[3], 0.0f, 1.0f);
      if (a > 0.0f) {
        Px out{0.0f, 0.0f, 0.0f, a};
        for (int c = 0; c < 3; ++c)
          out[c] = std::clamp((sp[3] * sp[c] - dp[3] * dp[c] + p[3] * p[c]) / a, 0.0f, 1.0f);
        p = out;
      } else {
        p = {0.0f, 0.0f, 0.0f, 0.0f};
      }
    }
  }
}

void adjust_in_place(const Layer& layer, Buffer& buffer, const Ctx& ctx) {
  const auto& adjustment = std::get<doc::adjust::Adjustment>(layer.content);
  auto* floats = reinterpret_cast<float*>(buffer.pixels.data());
  ctx.adjustment_plan(adjustment).apply(adjust::Pixels{buffer.rect, std::span(floats, buffer.pixels.size() * 4)});
}

void adjustment_layer(const Layer& layer, std::span<const Layer> clipped, Buffer& buffer, const Ctx& ctx) {
  Buffer adjusted = buffer;
  adjust_in_place(layer, adjusted, ctx);
  advanced::composite_clipped(clipped, adjusted, ctx);
  const auto m = mask_vals(layer, buffer.rect, ctx);
  const float f = factor_of(layer);
  if (!m && f <= 0.0f) return;
  const std::size_t n = m ? std::min(m->size(), buffer.pixels.size()) : buffer.pixels.size();
  pixel_blend::detail::adjust_span(buffer.pixels.data(), adjusted.pixels.data(), m ? m->data() : nullptr, n,
                                   layer.blend, f, true, ctx.modes);
}


// The frame of a styled layer's effect gradients: a shape layer's floored
// path box, else its bounds on the canvas (the same for every tile).
Rect effect_frame(const Layer& layer, const Ctx& ctx) {
  if (const auto* shape = std::get_if<doc::vector::ShapeLayer>(&layer.content)) {
    if (auto box = shape->path.control_bounds()) {
      const Rect f{base::sat_cast<std::int32_t>(std::floor((*box)[0])),
                   base::sat_cast<std::int32_t>(std::floor((*box)[1])),
                   base::sat_cast<std::int32_t>(std::floor((*box)[2])),
                   base::sat_cast<std::int32_t>(std::floor((*box)[3]))};
      if (f.x1 > f.x0 && f.y1 > f.y0) return f;
    }
  }
  return layer_bounds(layer, ctx.canvas);
}

// What a styled layer composites: its content (a split shape's fill) and
// the split stroke with the mask values that go with it.
struct StyledContent {
  std::optional<Buffer> content;
  std::optional<SplitParts> parts;

  std::optional<effects::StrokePart> stroke_part() const {
    if (!parts) return std::nullopt;
    effects::StrokePart sp;
    sp.stroke = &parts->stroke;
    if (parts->mask) {
      sp.mask = *parts->mask;
      sp.has_mask = true;
    }
    return sp;
  }
  Buffer* get() { return parts ? &parts->fill : (content ? &*content : nullptr); }
};

StyledContent styled_content(const advanced::SourceLayer& source, const Rect& rect, const Ctx& ctx) {
  StyledContent out;
  out.parts = split_parts(source.get(), rect, ctx, source.keying());
  if (!out.parts) out.content = render_content(source.get(), rect, ctx, source.keying());
  return out;
}

void mix_hidden(Buffer& buffer, const Buffer& before, const std::vector<float>& hide) {
  const std::size_t n = std::min({hide.size(), buffer.pixels.size(), before.pixels.size()});
  for (std::size_t i = 0; i < n; ++i)
    if (hide[i] < 1.0f) buffer.pixels[i] = pixel_blend::mix(before.pixels[i], buffer.pixels[i], std::max(hide[i], 0.0f));
}

void layer_with_effects(const Layer& layer, std::span<const Layer> clipped, Buffer& buffer, const Ctx& ctx) {
  const auto hide = advanced::hiding_mask(layer, buffer.rect, ctx);
  std::optional<Buffer> before;
  if (hide) before = buffer;
  const advanced::SourceLayer source = advanced::effects_source(layer);
  const Layer& e = source.get();
  StyledContent sc = styled_content(source, buffer.rect, ctx);
  Buffer* content = sc.get();
  if (!content) return;
  advanced::composite_clipped(clipped, *content, ctx);
  const auto maps = effect_maps(e, ctx, &layer);
  effects::composite_with_effects_prepared(e, *content, buffer, *maps, effect_frame(e, ctx), *ctx.patterns,
                                           sc.stroke_part(), ctx.modes);
  if (hide) mix_hidden(buffer, *before, *hide);
}

// A styled clipped layer: composited with its effects over the base made
// opaque, then only the colour is taken where the base has coverage.
void styled_atop(const Layer& layer, Buffer& buffer, const Ctx& ctx) {
  const auto hide = advanced::hiding_mask(layer, buffer.rect, ctx);
  const advanced::SourceLayer source = advanced::effects_source(layer);
  const Layer& e = source.get();
  StyledContent sc = styled_content(source, buffer.rect, ctx);
  Buffer* content = sc.get();
  if (!content) return;
  auto opaque_copy = [&] {
    Buffer o = buffer;
    for (Px& p : o.pixels) p[3] = 1.0f;
    return o;
  };
  Buffer o = opaque_copy();
  const auto maps = effect_maps(e, ctx, &layer);
  effects::composite_with_effects_prepared(e, *content, o, *maps, effect_frame(e, ctx), *ctx.patterns, sc.stroke_part(),
                                           ctx.modes);
  if (hide) mix_hidden(o, opaque_copy(), *hide);
  const std::size_t n = std::min(o.pixels.size(), buffer.pixels.size());
  for (std::size_t i = 0; i < n; ++i) {
    Px& p = buffer.pixels[i];
    if (p[3] > 0.0f) p = {o.pixels[i][0], o.pixels[i][1], o.pixels[i][2], p[3]};
  }
}

void split_with_clipped(const Layer& layer, SplitParts& parts, std::span<const Layer> clipped, Buffer& buffer,
                        const Ctx& ctx) {
  advanced::composite_clipped(clipped, parts.fill, ctx);
  const std::size_t n = std::min(parts.fill.pixels.size(), parts.stroke.pixels.size());
  PixelVector q(n);
  for (std::size_t i = 0; i < n; ++i) {
    q[i] = pixel_blend::composite(BlendMode::Normal, parts.fill.pixels[i], parts.stroke.pixels[i], 1.0f, ctx.modes);
    if (parts.mask && i < parts.mask->size()) q[i][3] *= (*parts.mask)[i];
  }
  pixel_blend::blend_into_g(buffer, q, layer.blend, factor_of(layer), 1.0f, ctx.modes);
}

}  // namespace

// ---- The stack walk ------------------------------------------------------------------

void composite_stack_at(std::span<const Layer> layers, Buffer& buffer, const Ctx& ctx, bool root, bool isolated) {
  std::optional<Buffer> shallow;
  if (!root && std::ranges::any_of(layers, [](const Layer& l) {
        return l.visible && !l.clipped && l.advanced.knockout == doc::advanced::Knockout::Shallow;
      }))
    shallow = buffer;
  const std::size_t n = layers.size();
  std::size_t i = 0;
  while (i < n) {
    const Layer& base = layers[i];
    std::size_t end = i + 1;
    if (!base.clipped)
      while (end < n && layers[end].clipped) ++end;
    const std::span<const Layer> clipped = layers.subspan(i + 1, end - i - 1);
    if (base.visible) {
      const auto target =
          advanced::detail::target_for(base, shallow ? &*shallow : nullptr, buffer.rect, ctx, isolated);
      composite_layer(base, clipped, buffer, ctx, target ? &*target : nullptr, isolated);
      if (base.kind() == ContentKind::Adjustment) {
        if (ctx.depth == color::SampleType::U8) quantise(buffer, 255.0f);
        if (ctx.depth == color::SampleType::U16) quantise(buffer, 32768.0f);
      }
    }
    i = end;
  }
}

void composite_artboard(const Layer& layer, const doc::comps::Artboard& artboard, std::span<const Layer> clipped,
                        Buffer& buffer, const Ctx& ctx, bool isolated) {
  const Rect r = artboard.rect.intersect(buffer.rect);
  if (r.is_empty()) return;
  Buffer a = Buffer::transparent(r);
  copy_into(a, buffer);
  std::optional<Px> background;
  std::visit(
      [&](const auto& bg) {
        using T = std::decay_t<decltype(bg)>;
        if constexpr (std::is_same_v<T, doc::comps::WhiteBackground>) {
          background = Px{1.0f, 1.0f, 1.0f, 1.0f};
        } else if constexpr (std::is_same_v<T, doc::comps::BlackBackground>) {
          background = Px{0.0f, 0.0f, 0.0f, 1.0f};
        } else if constexpr (std::is_same_v<T, color::Color>) {
          if (bg.alpha > 0.0f) {
            const auto rgb = bg.to_rgb(ctx.modes.cmyk_space());
            background = Px{rgb[0], rgb[1], rgb[2], bg.alpha};
          }
        }
      },
      artboard.background);
  if (background)
    for (Px& p : a.pixels) p = pixel_blend::composite(BlendMode::Normal, p, *background, 1.0f, ctx.modes);
  composite_layer_plain(layer, clipped, a, ctx, isolated);
  copy_into(buffer, a);
}

// ---- One layer ---------------------------------------------------------------------------

void composite_layer(const Layer& layer, std::span<const Layer> clipped, Buffer& buffer, const Ctx& ctx,
                     const Buffer* target, bool isolated) {
  if (!layer.advanced.blend_clipped && layer.kind() != ContentKind::Adjustment && any_visible(clipped)) {
    advanced::detail::composite_one_by_one(layer, clipped, buffer, ctx, target, isolated);
    return;
  }
  const auto weights = channel_weights(layer, ctx.mode);
  const bool blend_if = blend_if_active(layer, ctx.mode);
  std::optional<Buffer> before;
  if (weights || blend_if) before = buffer;
  auto body = [&] {
    const auto* group = layer.group();
    if (group && group->artboard)
      composite_artboard(layer, *group->artboard, clipped, buffer, ctx, isolated);
    else
      composite_layer_plain(layer, clipped, buffer, ctx, isolated);
  };
  if (target)
    advanced::detail::knockout_around(layer, *target, buffer, ctx, body);
  else
    body();
  if (weights) apply_weights(buffer, *before, *weights);
  if (blend_if) apply_blend_if(layer, *before, buffer, ctx);
}

void composite_layer_plain(const Layer& layer, std::span<const Layer> clipped, Buffer& buffer, const Ctx& ctx,
                           bool isolated) {
  if (empty_in(layer, buffer.rect)) return;
  const auto kind = layer.kind();
  if (kind == ContentKind::Group && layer.blend == BlendMode::PassThrough && layer.fill_opacity >= 1.0f &&
      !effects::has_effects(layer)) {
    pass_through(layer, clipped, buffer, ctx, isolated);
    return;
  }
  if (kind == ContentKind::Adjustment) {
    adjustment_layer(layer, clipped, buffer, ctx);
    return;
  }
  if (effects::has_effects(layer)) {
    layer_with_effects(layer, clipped, buffer, ctx);
    return;
  }
  const bool has_clipped = any_visible(clipped);
  if (has_clipped) {
    if (auto parts = split_parts(layer, buffer.rect, ctx)) {
      split_with_clipped(layer, *parts, clipped, buffer, ctx);
      return;
    }
  }
  if (!has_clipped && composite_streamed(layer, buffer, ctx)) return;
  auto content = render_content(layer, buffer.rect, ctx);
  if (!content) return;
  advanced::composite_clipped(clipped, *content, ctx);
  pixel_blend::blend_into_g(buffer, content->pixels, layer.blend, factor_of(layer), gamma_of(layer), ctx.modes);
}

std::optional<Buffer> render_content(const Layer& layer, const Rect& rect, const Ctx& ctx, Keying keying) {
  if (layer.kind() == ContentKind::Adjustment) return std::nullopt;
  Buffer out = Buffer::transparent(rect);
  bool absent = false;
  if (const Surface* s = stored_pixels(layer, absent)) {
    s->read_rgba_into(rect, out.pixels, ctx.modes.cmyk_space());
  } else if (const auto* group = layer.group()) {
    composite_stack_at(group->children, out, ctx, false, true);
  } else if (const Surface* cached = valid_fill_cache(layer)) {
    cached->read_rgba_into(rect, out.pixels, ctx.modes.cmyk_space());
  } else if (const auto* fill = std::get_if<doc::Fill>(&layer.content)) {
    out.pixels = render_fill(*fill, rect, fill_frame(layer, ctx.canvas), *ctx.patterns, ctx.modes.cmyk_space());
  }
  apply_mask(out, mask_vals(layer, rect, ctx, keying));
  return out;
}

void composite_atop(const Layer& layer, Buffer& buffer, const Ctx& ctx) {
  const auto weights = channel_weights(layer, ctx.mode);
  const bool blend_if = blend_if_active(layer, ctx.mode);
  std::optional<Buffer> before;
  if (weights || blend_if) before = buffer;
  const float f = factor_of(layer);
  if (layer.kind() == ContentKind::Adjustment) {
    Buffer adjusted = buffer;
    adjust_in_place(layer, adjusted, ctx);
    const auto m = mask_vals(layer, buffer.rect, ctx);
    const std::size_t n = m ? std::min(m->size(), buffer.pixels.size()) : buffer.pixels.size();
    pixel_blend::detail::adjust_span(buffer.pixels.data(), adjusted.pixels.data(), m ? m->data() : nullptr, n,
                                     layer.blend, f, false, ctx.modes);
  } else if (effects::has_effects(layer)) {
    styled_atop(layer, buffer, ctx);
  } else if (auto content = render_content(layer, buffer.rect, ctx)) {
    const std::size_t n = std::min(buffer.pixels.size(), content->pixels.size());
    pixel_blend::detail::atop_span(buffer.pixels.data(), content->pixels.data(), n, layer.blend, f, gamma_of(layer),
                                   ctx.modes);
  }
  if (weights) apply_weights(buffer, *before, *weights);
  if (blend_if) apply_blend_if(layer, *before, buffer, ctx);
}

std::optional<SplitParts> split_parts(const Layer& layer, const Rect& rect, const Ctx& ctx, Keying keying) {
  const auto* shape = std::get_if<doc::vector::ShapeLayer>(&layer.content);
  if (!shape || !shape->stroke) return std::nullopt;
  auto surfaces = shape_split::split(*shape, ctx.canvas, ctx.depth, ctx.modes.cmyk_space());
  if (!surfaces) return std::nullopt;
  SplitParts out{Buffer::transparent(rect), Buffer::transparent(rect), mask_vals(layer, rect, ctx, keying)};
  surfaces->first.read_rgba_into(rect, out.fill.pixels);
  surfaces->second.read_rgba_into(rect, out.stroke.pixels);
  return out;
}

}  // namespace quorvantis::compose
