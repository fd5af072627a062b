// Building the maps of a layer style: the effect shape, the per-kind maps
// of shadows, glows and satin (bevels in fx_bevel.cpp), the stroke distance
// maps and frames, and the walk that finds the styled layers of a render.

#include "quorvantis/compose/fx_build.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <variant>

#include "quorvantis/base/numbers.h"
#include "quorvantis/base/par.h"
#include "quorvantis/compose/bounds.h"
#include "quorvantis/compose/composite.h"
#include "quorvantis/compose/effects.h"
#include "quorvantis/compose/masks.h"
#include "quorvantis/vector/raster.h"

namespace quorvantis::compose {

namespace de = doc::effects;
using doc::ContentKind;
using doc::Layer;

namespace effects {

namespace {

constexpr float kDegrees = 0.017453292f;

Rect floored(const doc::vector::Box& box) {
  return {base::sat_cast<std::int32_t>(std::floor(box[0])), base::sat_cast<std::int32_t>(std::floor(box[1])),
          base::sat_cast<std::int32_t>(std::floor(box[2])), base::sat_cast<std::int32_t>(std::floor(box[3]))};
}

// Shift of shadows and satin: away from the light, whole pixels, halves
// away from zero.
std::pair<float, float> light_offset(float angle, float distance) {
  const float a = angle * kDegrees;
  const float s = std::sin(a), k = std::cos(a);
  return {std::round(-k * distance), std::round(s * distance)};
}

void invert(Map& m) {
  for (float& v : m.values) v = 1.0f - v;
}

void multiply(Map& m, const Map& by) {
  for (std::size_t i = 0; i < m.values.size(); ++i) m.values[i] *= by.values[i];
}

// A grain fixed to document positions, so it does not move when the
// rectangle does.
void add_noise(Map& m, float noise, std::int32_t x0, std::int32_t y0) {
  if (!(noise > 0.0f) || !std::isfinite(noise)) return;
  for (std::size_t j = 0; j < m.height; ++j) {
    const std::uint32_t e = (static_cast<std::uint32_t>(j) + static_cast<std::uint32_t>(y0)) * 0xD8163841u;
    float* row = m.values.data() + j * m.width;
    for (std::size_t i = 0; i < m.width; ++i) {
      if (!(row[i] > 0.0f)) continue;
      const std::uint32_t f = (static_cast<std::uint32_t>(x0) + static_cast<std::uint32_t>(i)) * 0x8DA6B343u;
      std::uint32_t h = e ^ 0x9E3779B9u ^ f;
      h ^= h >> 15;
      h *= 0x2C1B3C6Du;
      const float n = static_cast<float>((h ^ (h >> 12)) & 0xFFFFu) / 65536.0f - 0.5f;
      row[i] = std::clamp(row[i] + 2.0f * n * noise, 0.0f, 1.0f);
    }
  }
}

// Blurred with `size` when the size is finite.
void blur_finite(Map& m, float size) {
  if (std::isfinite(size)) tent(m, size);
}

// Dilated by `amount` (no copy when there is nothing to grow).
Map grown_by(Map m, float amount) { return amount > 0.0f ? dilate(m, amount) : m; }

Map softer_glow(Map source, float size, float spread) {
  Map m = grown_by(std::move(source), std::round(size * spread));
  blur_finite(m, size * (1.0f - spread));
  return m;
}

bool is_stroke(const de::Effect& e) { return e.index() == de::kStroke; }

}  // namespace

std::vector<float> FxMaps::crop_vec(std::span<const float> values, const Rect& target, float fill) const {
  std::vector<float> out;
  crop_into(values, target, fill, out);
  return out;
}

void FxMaps::crop_into(std::span<const float> values, const Rect& target, float fill, std::vector<float>& out) const {
  const std::int64_t tw = std::max<std::int64_t>(std::int64_t{target.x1} - target.x0, 0);
  const std::int64_t th = std::max<std::int64_t>(std::int64_t{target.y1} - target.y0, 0);
  out.resize(static_cast<std::size_t>(tw * th));
  const Rect o = target.intersect(rect);
  if (o.is_empty() || values.size() != static_cast<std::size_t>(rect.area())) {
    std::fill(out.begin(), out.end(), fill);
    return;
  }
  if (o != target) std::fill(out.begin(), out.end(), fill);
  const auto rw = static_cast<std::size_t>(rect.width());
  const auto n = static_cast<std::size_t>(o.width());
  for (std::int32_t y = o.y0; y < o.y1; ++y) {
    const float* src = values.data() + static_cast<std::size_t>(y - rect.y0) * rw + static_cast<std::size_t>(o.x0 - rect.x0);
    float* dst = out.data() + static_cast<std::size_t>(y - target.y0) * static_cast<std::size_t>(tw) +
                 static_cast<std::size_t>(o.x0 - target.x0);
    std::copy_n(src, n, dst);
  }
}

std::optional<Rect> FxMaps::stroke_frame(float reach) const {
  for (const auto& [r, frame] : stroke_frames)
    if (std::bit_cast<std::uint32_t>(r) == std::bit_cast<std::uint32_t>(reach)) return frame;
  return std::nullopt;
}

std::uint64_t FxMaps::byte_size() const {
  std::uint64_t count = 1;
  for (const auto& list : maps) count += list.size();
  count += (inside ? 1 : 0) + (outside ? 1 : 0) + (shape_outside ? 1 : 0);
  const std::uint64_t pixels = rect.is_empty() ? 0 : rect.area();
  return 4 * pixels * count;
}

std::vector<const de::Effect*> enabled_list(const doc::Effects& effects) {
  std::vector<const de::Effect*> out;
  for (const de::Effect& e : effects.items)
    if (de::is_enabled(e)) out.push_back(&e);
  return out;
}

float stroke_reach(const de::StrokeFx& stroke) {
  switch (stroke.position) {
    case de::StrokePosition::Outside: return stroke.size;
    case de::StrokePosition::Center: return stroke.size * 0.5f;
    case de::StrokePosition::Inside: return 0.0f;
  }
  return 0.0f;
}

bool path_shape(const Layer& layer) {
  const auto* shape = std::get_if<doc::vector::ShapeLayer>(&layer.content);
  if (!shape || shape->path.inverted || !shape->fill) return false;
  if (!std::ranges::any_of(shape->path.subpaths, [](const doc::vector::Subpath& s) { return !s.knots.empty(); }))
    return false;
  const auto& st = shape->stroke;
  return !st || st->width <= 0.0f || st->align == doc::vector::StrokeAlign::Inside;
}

Map shadow_map(const Map& coverage, const de::Shadow& shadow, bool inner, std::int32_t x0, std::int32_t y0,
               float global_angle) {
  const float angle = shadow.use_global_light ? global_angle : shadow.angle;
  const auto [dx, dy] = light_offset(angle, shadow.distance);
  Map m;
  if (inner) {
    Map source = coverage;
    invert(source);
    m = source.shifted(dx, dy, 1.0f);
  } else {
    m = coverage.shifted(dx, dy, 0.0f);
  }
  m = grown_by(std::move(m), std::round(shadow.size * shadow.spread));
  blur_finite(m, shadow.size * (1.0f - shadow.spread));
  m = apply_contour(std::move(m), shadow.contour);
  add_noise(m, shadow.noise, x0, y0);
  if (inner) multiply(m, coverage);
  return m;
}

Map glow_map(const Map& coverage, const de::Glow& glow, bool inner, std::int32_t x0, std::int32_t y0) {
  const bool center = inner && glow.source == de::GlowSource::Center;
  Map m;
  if (glow.technique == de::GlowTechnique::Softer) {
    Map source = coverage;
    if (inner) invert(source);
    m = softer_glow(std::move(source), glow.size, glow.spread);
    if (center) invert(m);
  } else {
    const std::vector<float> d = inner ? dist_inside_by(coverage, false) : dist_outside_by(coverage, false);
    const float reach = glow.spread * glow.size;
    const float g = base::nan_max(glow.size - reach, 0.001f);
    m = Map{coverage.width, coverage.height, std::vector<float>(d.size())};
    for (std::size_t i = 0; i < d.size(); ++i)
      m.values[i] = d[i] <= reach ? 1.0f : base::nan_max(0.0f, 1.0f - (d[i] - reach) / g);
    if (center) invert(m);
  }
  m.values = apply_lut(std::move(m.values), ranged_lut(glow.contour, glow.range));
  add_noise(m, glow.noise, x0, y0);
  if (inner) multiply(m, coverage);
  return m;
}

Map satin_map(const Map& coverage, const de::Satin& satin) {
  const auto [dx, dy] = light_offset(satin.angle, satin.distance);
  Map a = coverage.shifted(dx, dy, 0.0f);
  Map b = coverage.shifted(-dx, -dy, 0.0f);
  tent(a, satin.size);
  tent(b, satin.size);
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    const float d = std::fabs(a.values[i] - b.values[i]);
    a.values[i] = satin.invert ? 1.0f - d : d;
  }
  a = apply_contour(std::move(a), satin.contour);
  multiply(a, coverage);
  return a;
}

FxMaps build_maps_prepared(const Layer& layer, std::vector<float> shape, const Rect& rect, const Origin& origin,
                           const pattern::PreparedPatterns& patterns, float global_angle, float global_altitude) {
  const std::size_t w = static_cast<std::size_t>(std::max<std::int64_t>(std::int64_t{rect.x1} - rect.x0, 0));
  const std::size_t h = static_cast<std::size_t>(std::max<std::int64_t>(std::int64_t{rect.y1} - rect.y0, 0));
  shape.resize(w * h, 0.0f);
  FxMaps out;
  out.coverage = Map{w, h, std::move(shape)};
  out.rect = rect;
  const Map& c = out.coverage;
  const auto enabled = enabled_list(layer.effects);
  out.maps.resize(enabled.size());
  out.placements.assign(enabled.size(), 0);
  const bool stroke = std::ranges::any_of(enabled, [](const de::Effect* e) { return is_stroke(*e); });
  out.shape_flag = path_shape(layer);
  const bool shape_stroke = stroke && layer.kind() == ContentKind::Shape && !out.shape_flag;

  // Every map is independent of the others: one job each, in parallel.
  std::vector<std::function<void()>> jobs;
  for (std::size_t i = 0; i < enabled.size(); ++i) {
    const de::Effect& e = *enabled[i];
    std::vector<Map>& slot = out.maps[i];
    switch (e.index()) {
      case de::kDropShadow:
      case de::kInnerShadow: {
        const bool inner = e.index() == de::kInnerShadow;
        const de::Shadow& s = inner ? std::get<de::kInnerShadow>(e) : std::get<de::kDropShadow>(e);
        jobs.emplace_back([&c, &slot, &s, inner, rect, global_angle] {
          slot.push_back(shadow_map(c, s, inner, rect.x0, rect.y0, global_angle));
        });
        break;
      }
      case de::kOuterGlow:
      case de::kInnerGlow: {
        const bool inner = e.index() == de::kInnerGlow;
        const de::Glow& g = inner ? std::get<de::kInnerGlow>(e) : std::get<de::kOuterGlow>(e);
        jobs.emplace_back([&c, &slot, &g, inner, rect] { slot.push_back(glow_map(c, g, inner, rect.x0, rect.y0)); });
        break;
      }
      case de::kSatin: {
        const de::Satin& s = std::get<de::kSatin>(e);
        jobs.emplace_back([&c, &slot, &s] { slot.push_back(satin_map(c, s)); });
        break;
      }
      case de::kBevelEmboss: {
        const de::Bevel& b = std::get<de::kBevelEmboss>(e);
        std::uint8_t& placement = out.placements[i];
        jobs.emplace_back([&c, &slot, &b, &placement, &origin, &patterns, rect, global_angle, global_altitude] {
          BevelResult r = bevel_emboss(c, b, origin, patterns, rect.x0, rect.y0, global_angle, global_altitude);
          placement = static_cast<std::uint8_t>(r.placement);
          slot.push_back(std::move(r.highlight));
          slot.push_back(std::move(r.shadow));
        });
        break;
      }
      default: break;
    }
  }
  if (stroke) {
    jobs.emplace_back([&] { out.inside = dist_inside_by(c, true); });
    jobs.emplace_back([&] { out.outside = dist_outside_by(c, true); });
  }
  if (shape_stroke) jobs.emplace_back([&] { out.shape_outside = dist_outside_by(local_coverage(c), true); });
  if (jobs.size() == 1)
    jobs.front()();
  else
    base::par::for_each_index(jobs.size(), [&](std::size_t i) { jobs[i](); });

  // Frames of gradient strokes: the covered pixels' box grown by the reach.
  std::optional<Rect> covered_box;
  bool box_known = false;
  for (const de::Effect* e : enabled) {
    if (!is_stroke(*e)) continue;
    const auto& s = std::get<de::kStroke>(*e);
    if (!std::holds_alternative<de::Gradient>(s.paint)) continue;
    const float reach = stroke_reach(s);
    if (out.stroke_frame(reach)) continue;
    if (!box_known) {
      box_known = true;
      std::size_t x0 = w, y0 = h, x1 = 0, y1 = 0;
      for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
          if (c.values[y * w + x] > kCoverageThreshold) {
            x0 = std::min(x0, x);
            x1 = std::max(x1, x + 1);
            y0 = std::min(y0, y);
            y1 = y + 1;
          }
      if (x0 < x1)
        covered_box = Rect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1),
                           static_cast<std::int32_t>(y1)};
    }
    Rect frame = rect;
    if (covered_box) {
      // A reach that is not finite does not grow the frame.
      const float grow = std::ceil(std::min(reach, 512.0f)) - 1.0f;
      const std::int32_t g = std::isfinite(reach) && grow >= 1.0f ? static_cast<std::int32_t>(grow) : 0;
      frame = Rect{base::sat_sub(base::sat_add(rect.x0, covered_box->x0), g),
                   base::sat_sub(base::sat_add(rect.y0, covered_box->y0), g),
                   base::sat_add(base::sat_add(rect.x0, covered_box->x1), g),
                   base::sat_add(base::sat_add(rect.y0, covered_box->y1), g)};
    }
    out.stroke_frames.emplace_back(reach, frame);
  }
  return out;
}

}  // namespace effects

// ---- The shape, the rectangle and the build ------------------------------------------------

namespace {

// The largest value of each pixel's 3 x 3 neighbourhood within the array,
// NaN ignored, at least 0.
std::vector<float> max3(const std::vector<float>& a, std::size_t w, std::size_t h) {
  std::vector<float> rows(a.size()), out(a.size());
  for (std::size_t y = 0; y < h; ++y) {
    const float* in = a.data() + y * w;
    float* o = rows.data() + y * w;
    for (std::size_t x = 0; x < w; ++x) {
      float m = 0.0f;
      if (x > 0) m = base::nan_max(m, in[x - 1]);
      m = base::nan_max(m, in[x]);
      if (x + 1 < w) m = base::nan_max(m, in[x + 1]);
      o[x] = m;
    }
  }
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      float m = rows[y * w + x];
      if (y > 0) m = base::nan_max(m, rows[(y - 1) * w + x]);
      if (y + 1 < h) m = base::nan_max(m, rows[(y + 1) * w + x]);
      out[y * w + x] = m;
    }
  return out;
}

Rect fx_rect_grown(const Rect& r, std::int32_t m) {
  return {base::sat_sub(r.x0, m), base::sat_sub(r.y0, m), base::sat_add(r.x1, m), base::sat_add(r.y1, m)};
}

}  // namespace

std::vector<float> effect_shape(const Layer& layer, const Rect& rect, const Ctx& ctx, Keying keying) {
  const std::size_t n = rect.is_empty() ? 0 : static_cast<std::size_t>(rect.area());
  if (!layer.advanced.transparency_shapes) {
    if (auto m = mask_vals(layer, rect, ctx, keying)) return std::move(*m);
    return std::vector<float>(n, 1.0f);
  }
  if (effects::path_shape(layer) && n > 0) {
    const auto& shape = std::get<doc::vector::ShapeLayer>(layer.content);
    const auto w = static_cast<std::size_t>(rect.width()), h = static_cast<std::size_t>(rect.height());
    std::vector<float> alpha(n, 0.0f);
    if (shape.cache) {
      PixelVector px(n);
      shape.cache->read_rgba_into(rect, px, ctx.modes.cmyk_space());
      for (std::size_t i = 0; i < n; ++i) alpha[i] = px[i][3];
    }
    const std::vector<float> near = max3(alpha, w, h);
    std::vector<float> out = vector::fill_rasterizer(shape.path, 0.01).render(rect);
    out.resize(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
      const float p = out[i];
      if (p >= 0.999f) {
        out[i] = 1.0f;
      } else {
        const float k = std::min(near[i], 1.0f);
        out[i] = std::clamp(p * (1.0f - k) + alpha[i], 0.0f, 1.0f);
      }
    }
    if (auto m = mask_vals(layer, rect, ctx, keying)) {
      const std::size_t k = std::min(m->size(), n);
      for (std::size_t i = 0; i < k; ++i) out[i] *= (*m)[i];
    }
    return out;
  }
  // The content's alpha, rendered in bands so that a large layer never
  // needs its whole content as float RGBA at once.
  std::vector<float> out(n, 0.0f);
  if (layer.kind() == ContentKind::Adjustment || n == 0) return out;
  const auto w = static_cast<std::size_t>(rect.width());
  const auto rows = static_cast<std::size_t>(rect.height());
  const std::size_t band = std::max<std::size_t>(1, 262'144 / w);
  const std::size_t bands = (rows + band - 1) / band;
  base::par::for_each_index(bands, [&](std::size_t b) {
    const auto y0 = static_cast<std::int32_t>(rect.y0 + static_cast<std::int64_t>(b * band));
    const auto y1 = static_cast<std::int32_t>(std::min<std::int64_t>(y0 + static_cast<std::int64_t>(band), rect.y1));
    const auto content = render_content(layer, Rect{rect.x0, y0, rect.x1, y1}, ctx, keying);
    if (!content) return;
    float* dst = out.data() + b * band * w;
    for (std::size_t i = 0; i < content->pixels.size(); ++i) dst[i] = content->pixels[i][3];
  });
  return out;
}

Rect effect_rect(const Layer& layer, const Ctx& ctx) {
  const std::int32_t m = effects::margin(layer.effects);
  const Rect r = fx_rect_grown(layer_bounds(layer, ctx.canvas), m).intersect(fx_rect_grown(ctx.canvas, m));
  return r.is_empty() ? Rect{} : r;
}

effects::Origin effect_origin(const Layer& layer, const Ctx& ctx) {
  if (layer.effects.reference) return *layer.effects.reference;
  if (const auto* shape = std::get_if<doc::vector::ShapeLayer>(&layer.content)) {
    if (auto box = shape->path.control_bounds()) {
      const Rect f = effects::floored(*box);
      if (f.x0 < f.x1 && f.y0 < f.y1) return {static_cast<double>(f.x0), static_cast<double>(f.y0)};
    }
  }
  const Rect b = layer_bounds(layer, ctx.canvas);
  return {static_cast<double>(b.x0), static_cast<double>(b.y0)};
}

effects::FxMaps build_effect_maps(const Layer& layer, const Ctx& ctx, Keying keying) {
  const Rect r = effect_rect(layer, ctx);
  std::vector<float> shape = r.is_empty() ? std::vector<float>{} : effect_shape(layer, r, ctx, keying);
  return effects::build_maps_prepared(layer, std::move(shape), r, effect_origin(layer, ctx), *ctx.patterns,
                                      ctx.global_light[0], ctx.global_light[1]);
}

void effect_layers(std::span<const Layer> layers, const Rect& rect, std::uint32_t depth,
                   std::vector<StyledLayer>& out) {
  bool base_visible = true;
  for (const Layer& l : layers) {
    if (!l.clipped) base_visible = l.visible;
    if (!l.visible || !base_visible) continue;
    if (effects::has_effects(l) && !empty_in(l, rect)) out.push_back(StyledLayer{&l, advanced::effects_source(l)});
    if (const auto* g = l.group(); g && depth < 64) effect_layers(g->children, rect, depth + 1, out);
  }
}

std::vector<float> layer_shape(const doc::Document& document, const Layer& layer, const Rect& rect) {
  const auto patterns = pattern::PreparedPatterns::for_doc(document);
  const Ctx ctx = Ctx::for_doc(document, patterns);
  return effect_shape(layer, rect, ctx);
}

}  // namespace quorvantis::compose
