#include "quorvantis/gpucompose/plan.h"

#include <cmath>
#include <numbers>
#include <type_traits>

#include "planner.h"
#include "quorvantis/compose/advanced.h"
#include "quorvantis/compose/bounds.h"
#include "quorvantis/compose/effects.h"
#include "quorvantis/compose/fill_layer.h"
#include "quorvantis/compose/gradient_fill.h"
#include "quorvantis/compose/masks.h"
#include "quorvantis/compose/pixel_blend.h"
#include "quorvantis/compose/shape_split.h"
#include "quorvantis/raster/pixel.h"

namespace quorvantis::gpu::plan {

using color::ColorMode;
using color::SampleType;

std::string entry_name(Kernel kernel) {
  if (kernel == Kernel::Clear || kernel == Kernel::CopyRect || kernel == Kernel::CopyFull) return {};
  std::string name = "fs_";
  for (const char ch : kKernelNames[static_cast<std::size_t>(kernel)])
    name.push_back(static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch));
  return name;
}

bool is_chunk_kernel(Kernel kernel) { return kernel >= Kernel::Content && kernel <= Kernel::FxStrokeEnd; }
bool is_map_kernel(Kernel kernel) { return kernel >= Kernel::MShift && kernel <= Kernel::MBevelTex; }

namespace {

Vec4 rgba_of(const raster::Surface& surface) {
  const auto samples = surface.default_pixel();
  return raster::to_rgba(surface.format(), samples);
}

float first_default(const raster::Surface& surface) {
  const auto samples = surface.default_pixel();
  return samples.empty() ? 1.0f : samples.front();
}

bool has_mask(const doc::Layer& layer) { return layer.mask.has_value() || layer.vector_mask.has_value(); }

bool active_effects(const doc::Layer& layer) { return compose::effects::has_effects(layer); }

std::int32_t mode_index(const doc::Layer& layer) { return static_cast<std::int32_t>(layer.blend); }

float op_of(const doc::Layer& layer) { return layer.opacity * layer.fill_opacity; }

// Channel weights of a restriction; none when nothing is left out.
std::optional<std::array<float, 3>> channel_weights(const doc::Layer& layer, ColorMode mode) {
  const std::uint32_t bits = layer.excluded_channels;
  if (bits == 0) return std::nullopt;
  if (mode == ColorMode::Grayscale || mode == ColorMode::Duotone) {
    const float w = (bits & 1u) != 0 ? 0.0f : 1.0f;
    return std::array{w, w, w};
  }
  if (mode == ColorMode::Rgb)
    return std::array{(bits & 1u) != 0 ? 0.0f : 1.0f, (bits & 2u) != 0 ? 0.0f : 1.0f, (bits & 4u) != 0 ? 0.0f : 1.0f};
  return std::nullopt;
}

}  // namespace

Planner::Planner(const doc::Document& document) : doc(document) {
  mode = document.mode;
  depth = document.depth;
  mono_or_float = mode == ColorMode::Bitmap || mode == ColorMode::Grayscale || mode == ColorMode::Duotone ||
                  depth == SampleType::F32;
  tone_gamma = depth == SampleType::F32 ? 1.0f : 1.732f;
  bounds = Rect{0, 0, static_cast<std::int32_t>(document.size.width), static_cast<std::int32_t>(document.size.height)};
}

std::uint32_t Planner::fresh_slot() {
  if (!free.empty()) {
    const std::uint32_t slot = free.back();
    free.pop_back();
    uses[slot] = 1;
    return slot;
  }
  uses.push_back(1);
  return static_cast<std::uint32_t>(uses.size() - 1);
}

void Planner::retain(std::uint32_t slot) { ++uses.at(slot); }

void Planner::release(std::uint32_t slot) {
  auto& count = uses.at(slot);
  if (count == 0) throw std::logic_error("planner released a slot without uses");
  if (count == 1) free.push_back(slot);
  --count;
}

std::uint32_t Planner::emit(Pass pass) {
  pass.dst = fresh_slot();
  if (mode == ColorMode::Lab) pass.flags |= F_LAB;
  if (depth == SampleType::F32) pass.flags |= F_HDR;
  const std::array inputs{pass.a, pass.b, pass.c, pass.d};
  const std::uint32_t dst = pass.dst;
  passes.push_back(std::move(pass));
  for (const auto& input : inputs)
    if (input) release(*input);
  return dst;
}

void Planner::push_copy(Kernel kernel, std::uint32_t from, std::uint32_t to, std::optional<Rect> rect) {
  Pass pass;
  pass.kernel = kernel;
  pass.a = from;
  pass.dst = to;
  pass.rect = rect;
  passes.push_back(std::move(pass));
}

void Planner::text_gamma(const doc::Layer& layer, Pass& pass) const {
  pass.p4[3] = 1.0f;
  if (layer.kind() != doc::ContentKind::Text) return;
  const float gamma = compose::pixel_blend::text_gamma();
  if (gamma != 1.0f) pass.flags |= F_TEXT_GAMMA;
  pass.p4[3] = gamma;
}

Result<void> Planner::blend_if_check(const doc::Layer& layer) const {
  if ((mode == ColorMode::Grayscale || mode == ColorMode::Rgb || mode == ColorMode::Duotone) &&
      !layer.blend_if.is_default())
    return std::unexpected(Unsupported{"Blend If on `" + layer.name + "` (composited on the CPU)"});
  return {};
}

Result<void> Planner::advanced_check(const doc::Layer& layer, std::span<const doc::Layer> run) const {
  if (compose::advanced::advanced_active(layer, run))
    return std::unexpected(Unsupported{"Advanced Blending on `" + layer.name + "` (composited on the CPU)"});
  return {};
}

namespace {

// Draws a layer over `base`; with some colour channels switched off, the
// result is mixed back into `base` channel by channel.
template <class Draw>
Result<std::uint32_t> within_channels(Planner& planner, const doc::Layer& layer, std::uint32_t base, Draw draw) {
  const auto weights = channel_weights(layer, planner.mode);
  if (!weights || ((*weights)[0] == 1.0f && (*weights)[1] == 1.0f && (*weights)[2] == 1.0f)) return draw(base);
  planner.retain(base);
  auto drawn = draw(base);
  if (!drawn) return drawn;
  Pass lerp;
  lerp.kernel = Kernel::Lerp;
  lerp.a = base;
  lerp.b = *drawn;
  lerp.flags = F_CHANNELS;
  lerp.p0 = {(*weights)[0], (*weights)[1], (*weights)[2], 1.0f};
  lerp.source_name = layer.name;
  return planner.emit(std::move(lerp));
}

}  // namespace

Result<std::uint32_t> Planner::stack(std::span<const doc::Layer> layers, std::uint32_t a) {
  std::size_t i = 0;
  while (i < layers.size()) {
    const doc::Layer& layer = layers[i];
    std::size_t end = i + 1;
    if (!layer.clipped)
      while (end < layers.size() && layers[end].clipped) ++end;
    const auto run = layers.subspan(i + 1, end - i - 1);
    i = end;
    if (!layer.visible) continue;
    if (auto ok = blend_if_check(layer); !ok) return std::unexpected(ok.error());
    if (auto ok = advanced_check(layer, run); !ok) return std::unexpected(ok.error());
    auto r = within_channels(*this, layer, a, [&](std::uint32_t base) { return layer_any(layer, run, base); });
    if (!r) return r;
    a = *r;
    if (layer.kind() == doc::ContentKind::Adjustment && (depth == SampleType::U8 || depth == SampleType::U16)) {
      Pass quant;
      quant.kernel = Kernel::Lerp;
      quant.a = a;
      quant.flags = F_QUANT;
      quant.p0 = {depth == SampleType::U8 ? 255.0f : 32768.0f, 0.0f, 0.0f, 0.0f};
      quant.source_name = layer.name;
      a = emit(std::move(quant));
    }
  }
  return a;
}

Result<std::uint32_t> Planner::layer_any(const doc::Layer& layer, std::span<const doc::Layer> run, std::uint32_t index) {
  const auto* group = layer.group();
  if (group == nullptr || !group->artboard) return layer_plain(layer, run, index);
  const Rect r = group->artboard->rect.intersect(bounds);
  if (r.is_empty()) return index;
  retain(index);
  const std::optional<Vec4> background = std::visit(
      [](const auto& bg) -> std::optional<Vec4> {
        using T = std::decay_t<decltype(bg)>;
        if constexpr (std::is_same_v<T, doc::comps::WhiteBackground>) return Vec4{1, 1, 1, 1};
        else if constexpr (std::is_same_v<T, doc::comps::BlackBackground>) return Vec4{0, 0, 0, 1};
        else if constexpr (std::is_same_v<T, doc::comps::TransparentBackground>) return std::nullopt;
        else {
          if (!(bg.alpha > 0.0f)) return std::nullopt;
          const auto rgb = bg.to_rgb();
          return Vec4{rgb[0], rgb[1], rgb[2], bg.alpha};
        }
      },
      group->artboard->background);
  std::uint32_t base = index;
  if (background) {
    Pass fill;
    fill.kernel = Kernel::Content;
    fill.color = *background;
    fill.source_name = layer.name;
    const std::uint32_t s = emit(std::move(fill));
    Pass blend;
    blend.kernel = Kernel::Blend;
    blend.a = index;
    blend.b = s;
    blend.source_name = layer.name;
    base = emit(std::move(blend));
  }
  auto g = layer_plain(layer, run, base);
  if (!g) return g;
  std::uint32_t target = index;
  if (uses.at(index) != 1) {
    target = fresh_slot();
    push_copy(Kernel::CopyFull, index, target, std::nullopt);
    release(index);
  }
  push_copy(Kernel::CopyRect, *g, target, r);
  release(*g);
  return target;
}

Result<std::uint32_t> Planner::layer_plain(const doc::Layer& layer, std::span<const doc::Layer> run,
                                           std::uint32_t index) {
  std::vector<const doc::Layer*> clipped;
  for (const auto& c : run)
    if (c.visible) clipped.push_back(&c);
  const float op = op_of(layer);
  const auto* group = layer.group();

  if (group != nullptr && layer.blend == color::blend::BlendMode::PassThrough && layer.fill_opacity >= 1.0f &&
      !active_effects(layer)) {
    retain(index);
    auto s = stack(group->children, index);
    if (!s) return s;
    std::uint32_t S = *s;
    if (op < 1.0f || has_mask(layer)) {
      retain(index);
      Pass lerp;
      lerp.kernel = Kernel::Lerp;
      lerp.a = index;
      lerp.b = S;
      lerp.opacity = op;
      lerp.mask = mask_use(layer);
      lerp.source_name = layer.name;
      S = emit(std::move(lerp));
    }
    if (clipped.empty()) {
      release(index);
      return S;
    }
    auto g0 = content(layer);
    if (!g0) return g0;
    retain(*g0);
    auto clipped_over = atop_each(clipped, *g0);
    if (!clipped_over) return clipped_over;
    const std::uint32_t g1 = *clipped_over;
    retain(index);
    const auto blended = [&](std::uint32_t clipped_slot) {
      Pass x;
      x.kernel = Kernel::Blend;
      x.a = index;
      x.b = clipped_slot;
      x.opacity = op;
      x.source_name = layer.name;
      return emit(std::move(x));
    };
    const std::uint32_t X0 = blended(*g0);
    const std::uint32_t X1 = blended(g1);
    Pass sum;
    sum.kernel = Kernel::Lerp;
    sum.a = S;
    sum.b = X1;
    sum.c = X0;
    sum.flags = F_ADD_DIFF;
    sum.source_name = layer.name;
    return emit(std::move(sum));
  }

  if (const auto* adjustment = std::get_if<doc::adjust::Adjustment>(&layer.content)) {
    retain(index);
    auto t = adjust(*adjustment, index, layer.name);
    if (!t) return t;
    auto T = atop_each(clipped, *t);
    if (!T) return T;
    return adj_mix(layer, index, *T);
  }

  if (active_effects(layer)) return effects(layer, clipped, index, false);

  if (const auto* shape = std::get_if<doc::vector::ShapeLayer>(&layer.content); shape != nullptr && !clipped.empty()) {
    if (auto parts = compose::shape_split::split(*shape, bounds, depth)) {
      auto pixels = atop_each(clipped, shape_part(layer.id, Role::Pixels, std::move(parts->first), layer.name));
      if (!pixels) return pixels;
      std::uint32_t t = *pixels;
      const std::uint32_t u = shape_part(layer.id, Role::StrokePixels, std::move(parts->second), layer.name);
      Pass over;
      over.kernel = Kernel::Blend;
      over.a = t;
      over.b = u;
      over.source_name = layer.name;
      t = emit(std::move(over));
      if (auto m = mask_use(layer)) {
        Pass masked;
        masked.kernel = Kernel::Mask;
        masked.a = t;
        masked.mask = std::move(m);
        masked.source_name = layer.name;
        t = emit(std::move(masked));
      }
      Pass blend;
      blend.kernel = Kernel::Blend;
      blend.a = index;
      blend.b = t;
      blend.mode = mode_index(layer);
      blend.opacity = op;
      blend.source_name = layer.name;
      return emit(std::move(blend));
    }
  }

  const auto composite = compose::composite_bounds(layer, bounds);
  std::optional<Rect> bounded;
  if (composite) {
    if (composite->is_empty()) {
      for (const auto* c : clipped) {
        if (auto ok = blend_if_check(*c); !ok) return std::unexpected(ok.error());
        if (auto ok = advanced_check(*c, {}); !ok) return std::unexpected(ok.error());
      }
      return index;
    }
    if (2 * composite->area() <= bounds.area()) bounded = *composite;
  }
  const std::size_t start = passes.size();
  auto t = content(layer);
  if (!t) return t;
  auto clipped_over = atop_each(clipped, *t);
  if (!clipped_over) return clipped_over;
  const std::uint32_t T = *clipped_over;
  if (bounded) {
    for (std::size_t k = start; k < passes.size(); ++k) {
      auto& pass = passes[k];
      if (!pass.rect && pass.kernel != Kernel::Clear && pass.kernel != Kernel::CopyFull) pass.rect = bounded;
    }
    retain(index);
  }
  Pass blend;
  blend.kernel = Kernel::Blend;
  blend.a = index;
  blend.b = T;
  blend.mode = mode_index(layer);
  blend.opacity = op;
  blend.rect = bounded;
  blend.source_name = layer.name;
  text_gamma(layer, blend);
  const std::uint32_t r = emit(std::move(blend));
  if (bounded) return write_back(index, r, *bounded);
  return r;
}

Result<std::uint32_t> Planner::content(const doc::Layer& layer) {
  if (const auto* group = layer.group()) {
    Pass clear;
    clear.source_name = layer.name;
    const std::uint32_t s0 = emit(std::move(clear));
    auto s = stack(group->children, s0);
    if (!s) return s;
    if (has_mask(layer)) {
      Pass masked;
      masked.kernel = Kernel::Mask;
      masked.a = *s;
      masked.mask = mask_use(layer);
      masked.source_name = layer.name;
      return emit(std::move(masked));
    }
    return s;
  }
  if (layer.kind() == doc::ContentKind::Adjustment)
    return std::unexpected(Unsupported{"adjustment layer reached the content planner"});

  Pass pass;
  pass.kernel = Kernel::Content;
  pass.source_name = layer.name;
  const auto texture_from = [&](const raster::Surface& surface) {
    pass.color = rgba_of(surface);
    if (!surface.tiles().empty()) pass.layer = TexRef{SurfaceRef::borrow(surface), layer.id, Role::Pixels};
  };

  if (const auto* fill = std::get_if<doc::Fill>(&layer.content)) {
    const bool cached = layer.fill_cache && layer.fill_cache->fill == *fill;
    if (const auto* pattern_fill = std::get_if<doc::PatternFill>(fill); pattern_fill != nullptr && !cached)
      return pattern_content(layer, *pattern_fill);
    if (cached) {
      texture_from(layer.fill_cache->surface);
    } else if (const auto* solid = std::get_if<color::Color>(fill)) {
      const auto rgb = solid->to_rgb();
      pass.color = {rgb[0], rgb[1], rgb[2], solid->alpha};
    } else if (const auto* gradient = std::get_if<doc::GradientFill>(fill)) {
      const Rect frame = compose::fill_frame(layer, bounds);
      const auto layout = compose::fill_layout::gradient_layout(gradient->style, frame, gradient->angle,
                                                                gradient->scale, gradient->offset.first,
                                                                gradient->offset.second);
      pass.gradient = true;
      pass.lut = gradient_fill_rows(*fill);
      pass.p0 = {layout.angle, layout.scale, gradient->reverse ? 1.0f : 0.0f,
                 static_cast<float>(static_cast<int>(gradient->style))};
      pass.p1 = {static_cast<float>(frame.x0), static_cast<float>(frame.y0), static_cast<float>(frame.width()),
                 static_cast<float>(frame.height())};
      pass.p2 = {layout.offset_x, layout.offset_y, 0.0f, gradient->dither ? 1.0f : 0.0f};
    }
  } else if (const auto* surface = std::get_if<raster::Surface>(&layer.content)) {
    texture_from(*surface);
  } else {
    const std::optional<raster::Surface>* cache = nullptr;
    if (const auto* text = std::get_if<doc::TextLayer>(&layer.content)) cache = &text->cache;
    if (const auto* shape = std::get_if<doc::vector::ShapeLayer>(&layer.content)) cache = &shape->cache;
    if (const auto* smart = std::get_if<doc::SmartObject>(&layer.content)) cache = &smart->cache;
    if (cache != nullptr && cache->has_value()) texture_from(**cache);
  }
  pass.mask = mask_use(layer);
  return emit(std::move(pass));
}

Result<std::uint32_t> Planner::pattern_content(const doc::Layer& layer, const doc::PatternFill& fill) {
  Pass clear;
  clear.source_name = layer.name;
  const std::uint32_t s0 = emit(std::move(clear));
  const auto* pattern = doc::pattern::find(doc.patterns, fill.id, fill.name);
  if (pattern == nullptr || pattern->width == 0 || pattern->height == 0) return s0;
  const Rect frame = compose::fill_frame(layer, bounds);
  float ox = fill.phase.first;
  float oy = fill.phase.second;
  if (fill.link && !frame.is_empty()) {
    ox += static_cast<float>(frame.x0);
    oy += static_cast<float>(frame.y0);
  }
  const float inverse = std::isfinite(fill.scale) && fill.scale > 0.001f ? 1.0f / fill.scale : 1.0f;
  const float theta = fill.angle * std::numbers::pi_v<float> / 180.0f;
  // The paint step reads `a` and `b` once more each and gives back one use of `a`.
  retain(s0);
  retain(s0);
  Pass paint;
  paint.kernel = Kernel::FxPaint;
  paint.a = s0;
  paint.b = s0;
  paint.rect = bounds;
  paint.kind = 1;
  paint.p2 = {0.0f, 0.0f, 2.0f, 0.0f};
  paint.p3 = {ox, oy, std::cos(theta), std::sin(theta)};
  paint.p4 = {inverse, static_cast<float>(pattern->width), static_cast<float>(pattern->height), 1.0f};
  paint.pattern = pattern;
  paint.source_name = layer.name;
  release(s0);
  std::uint32_t t = emit(std::move(paint));
  if (has_mask(layer)) {
    Pass masked;
    masked.kernel = Kernel::Mask;
    masked.a = t;
    masked.mask = mask_use(layer);
    masked.source_name = layer.name;
    t = emit(std::move(masked));
  }
  return t;
}

std::uint32_t Planner::shape_part(doc::LayerId id, Role role, raster::Surface part, const std::string& name) {
  Pass pass;
  pass.kernel = Kernel::Content;
  pass.color = rgba_of(part);
  pass.source_name = name;
  if (!part.tiles().empty()) pass.layer = TexRef{SurfaceRef::share(std::move(part)), id, role};
  return emit(std::move(pass));
}

std::optional<MaskUse> Planner::mask_use(const doc::Layer& layer) const {
  if (auto combined = compose::masks::combined_mask(layer, bounds)) {
    const float def = first_default(*combined);
    return MaskUse{SurfaceRef::share(std::move(*combined)), layer.id, 1.0f, def};
  }
  if (layer.mask && layer.mask->enabled)
    return MaskUse{SurfaceRef::borrow(layer.mask->surface), layer.id, layer.mask->density,
                   first_default(layer.mask->surface)};
  return std::nullopt;
}

Result<std::uint32_t> Planner::atop(const doc::Layer& layer, std::uint32_t base) {
  if (auto ok = blend_if_check(layer); !ok) return std::unexpected(ok.error());
  if (auto ok = advanced_check(layer, {}); !ok) return std::unexpected(ok.error());
  return within_channels(*this, layer, base, [&](std::uint32_t b) { return atop_any(layer, b); });
}

Result<std::uint32_t> Planner::atop_each(std::span<const doc::Layer* const> clipped, std::uint32_t base) {
  for (const auto* c : clipped) {
    auto next = atop(*c, base);
    if (!next) return next;
    base = *next;
  }
  return base;
}

std::uint32_t Planner::adj_mix(const doc::Layer& layer, std::uint32_t base, std::uint32_t adjusted) {
  Pass mix;
  mix.kernel = Kernel::AdjMix;
  mix.a = base;
  mix.b = adjusted;
  mix.mode = mode_index(layer);
  mix.opacity = op_of(layer);
  mix.mask = mask_use(layer);
  mix.source_name = layer.name;
  return emit(std::move(mix));
}

Result<std::uint32_t> Planner::atop_any(const doc::Layer& layer, std::uint32_t base) {
  if (const auto* adjustment = std::get_if<doc::adjust::Adjustment>(&layer.content)) {
    retain(base);
    auto t = adjust(*adjustment, base, layer.name);
    if (!t) return t;
    return adj_mix(layer, base, *t);
  }
  if (active_effects(layer)) return effects(layer, {}, base, true);
  auto t = content(layer);
  if (!t) return t;
  Pass pass;
  pass.kernel = Kernel::Atop;
  pass.a = base;
  pass.b = *t;
  pass.mode = mode_index(layer);
  pass.opacity = op_of(layer);
  pass.source_name = layer.name;
  text_gamma(layer, pass);
  return emit(std::move(pass));
}

std::uint32_t Planner::write_back(std::uint32_t index, std::uint32_t r, const Rect& rect) {
  if (uses.at(index) > 1) {
    const std::uint32_t fresh = fresh_slot();
    push_copy(Kernel::CopyFull, index, fresh, std::nullopt);
    release(index);
    index = fresh;
  }
  push_copy(Kernel::CopyRect, r, index, rect);
  release(r);
  return index;
}

Result<std::uint32_t> Planner::adjust(const doc::adjust::Adjustment& adjustment, std::uint32_t backdrop,
                                      const std::string& name) {
  const auto space_of = [](const auto& a) { return a.space; };
  if (const auto* levels = std::get_if<doc::adjust::Levels>(&adjustment);
      levels != nullptr && space_of(*levels) != doc::adjust::ToneSpace::Rgb)
    return std::unexpected(Unsupported{"Levels, on CMYK/Lab channels (evaluated on the CPU)"});
  if (const auto* curves = std::get_if<doc::adjust::Curves>(&adjustment);
      curves != nullptr && space_of(*curves) != doc::adjust::ToneSpace::Rgb)
    return std::unexpected(Unsupported{"Curves, on CMYK/Lab channels (evaluated on the CPU)"});
  auto program = adjustment_program(adjustment, mono_or_float, tone_gamma, depth);
  Pass pass;
  pass.kernel = Kernel::Adjust;
  pass.a = backdrop;
  pass.kind = program.kind;
  pass.p0 = program.p0;
  pass.p1 = program.p1;
  pass.p2 = program.p2;
  pass.p3 = program.p3;
  pass.lut = std::move(program.lut);
  pass.source_name = name;
  return emit(std::move(pass));
}

Result<Plan> plan(const doc::Document& document) {
  if (document.mode == ColorMode::Multichannel)
    return std::unexpected(Unsupported{"Multichannel inks (printed on the CPU)"});
  Planner planner(document);
  const std::uint32_t backdrop = planner.emit(Pass{});
  std::size_t start = 0;
  for (std::size_t i = document.layers.size(); i-- > 0;) {
    if (compose::occludes_below(document.layers[i], document.mode)) {
      start = i;
      break;
    }
  }
  const std::span<const doc::Layer> layers(document.layers);
  auto out = planner.stack(layers.subspan(start), backdrop);
  if (!out) return std::unexpected(out.error());
  Plan result;
  result.passes = std::move(planner.passes);
  result.fx_layers = std::move(planner.fx_layers);
  result.slots = static_cast<std::uint32_t>(planner.uses.size());
  result.out = *out;
  return result;
}

}  // namespace quorvantis::gpu::plan
