#include "quorvantis/gpucompose/fx.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include "quorvantis/base/debug.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/base/par.h"
#include "quorvantis/base/text.h"
#include "quorvantis/compose/adjust.h"
#include "quorvantis/compose/fill_layer.h"
#include "quorvantis/compose/fx_build.h"
#include "quorvantis/compose/fx_paint.h"
#include "quorvantis/raster/blur.h"

namespace quorvantis::gpu::fx {

namespace {

namespace de = doc::effects;
using plan::Kernel;

float round_away(float v) { return std::copysign(std::floor(std::fabs(v) + 0.5f), v); }

std::int32_t field_reach(float radius) {
  return base::sat_cast<std::int32_t>(std::ceil(std::fmin(radius, kMaxFieldRadius))) + 2;
}

std::shared_ptr<const std::vector<float>> share(std::optional<std::vector<float>> table) {
  if (!table) return nullptr;
  return std::make_shared<const std::vector<float>>(std::move(*table));
}

std::optional<std::vector<float>> curve_table(const de::Contour& contour) {
  if (const auto* custom = std::get_if<de::CustomContour>(&contour))
    return compose::adjust::curve_lut(custom->points, compose::adjust::kTableSize);
  return std::nullopt;
}

// The builder of one program.
struct B {
  std::vector<Stage> stages;
  std::vector<std::pair<FieldKind, std::int32_t>> fields;

  MapSrc push(Stage stage) {
    stages.push_back(std::move(stage));
    return StageSrc{stages.size() - 1};
  }

  void need(FieldKind kind, float radius) { fields.emplace_back(kind, field_reach(radius)); }

  MapSrc conv(MapSrc src, const raster::blur::TentKernel& kernel) {
    if (kernel.radius <= 0) return src;
    auto weights = std::make_shared<const std::vector<float>>(kernel.weights);
    const auto r = static_cast<float>(kernel.radius);
    Stage h;
    h.kernel = Kernel::MBlur;
    h.a = src;
    h.lut = weights;
    h.p0 = {0, r, 0, 0};
    h.reach = kernel.radius;
    const MapSrc first = push(std::move(h));
    Stage v;
    v.kernel = Kernel::MBlur;
    v.a = first;
    v.lut = weights;
    v.p0 = {1, r, 0, 0};
    v.reach = kernel.radius;
    return push(std::move(v));
  }

  MapSrc blur(MapSrc src, float width) {
    if (!std::isfinite(width)) return src;
    return conv(src, raster::blur::tent_kernel(width));
  }

  void finish_lut(MapSrc src, std::optional<MapSrc> other, bool invert, std::shared_ptr<const std::vector<float>> lut,
                  bool times_shape) {
    Stage s;
    s.kernel = Kernel::MFinish;
    s.a = src;
    s.b = other;
    if (times_shape) s.s = ShapeSrc{};
    s.p0 = {other ? 1.0f : 0.0f, invert ? 1.0f : 0.0f, lut ? 1.0f : 0.0f, times_shape ? 1.0f : 0.0f};
    s.lut = std::move(lut);
    s.out = 0;
    push(std::move(s));
  }
};

std::pair<float, float> offset(float angle_deg, float distance) {
  const double a = static_cast<double>(angle_deg) * std::numbers::pi / 180.0;
  return {round_away(static_cast<float>(-std::cos(a) * distance)), round_away(static_cast<float>(std::sin(a) * distance))};
}

std::int32_t shift_reach(float dx, float dy) {
  return base::sat_cast<std::int32_t>(std::fmax(std::fabs(dx), std::fabs(dy)));
}

void build_shadow(B& b, const de::Shadow& s, bool inner, float light_angle) {
  const float theta = s.use_global_light ? light_angle : s.angle;
  const auto [dx, dy] = offset(theta, s.distance);
  const bool moved = dx != 0.0f || dy != 0.0f;
  MapSrc current = ShapeSrc{};
  if (inner || moved) {
    const float o = inner ? 1.0f : 0.0f;
    Stage shift;
    shift.kernel = Kernel::MShift;
    shift.a = ShapeSrc{};
    shift.p0 = {dx, dy, o, o};
    shift.reach = shift_reach(dx, dy);
    current = b.push(std::move(shift));
  }
  const float r = round_away(s.size * s.spread);
  if (r > 0.0f) {
    const FieldKind k = inner ? FieldKind::InsideOpaque : FieldKind::Outside;
    b.need(k, r);
    MapSrc distance = FieldSrc{k};
    if (moved) {
      Stage shift;
      shift.kernel = Kernel::MShift;
      shift.a = FieldSrc{k};
      shift.p0 = {dx, dy, inner ? -0.5f : 1e10f, 0};
      shift.reach = shift_reach(dx, dy);
      distance = b.push(std::move(shift));
    }
    Stage dilate;
    dilate.kernel = Kernel::MDilate;
    dilate.a = current;
    dilate.b = distance;
    dilate.p0 = {r, 0, 0, 0};
    current = b.push(std::move(dilate));
  }
  current = b.blur(current, s.size * (1.0f - s.spread));
  b.finish_lut(current, std::nullopt, false, share(curve_table(s.contour)), inner);
}

void build_glow(B& b, const de::Glow& g, bool inner) {
  const bool center = inner && g.source == de::GlowSource::Center;
  const auto table = share(compose::effects::ranged_lut(g.contour, g.range));
  if (g.technique == de::GlowTechnique::Precise) {
    const FieldKind k = inner ? FieldKind::InsideExact : FieldKind::OutsideExact;
    b.need(k, std::fmax(g.size, 0.0f));
    const float solid = g.spread * g.size;
    Stage glow;
    glow.kernel = Kernel::MGlow;
    glow.a = FieldSrc{k};
    glow.p0 = {solid, std::fmax(g.size - solid, 0.001f), center ? 1.0f : 0.0f, 0};
    const MapSrc m = b.push(std::move(glow));
    b.finish_lut(m, std::nullopt, false, table, inner);
    return;
  }
  MapSrc current = ShapeSrc{};
  if (inner) {
    Stage shift;
    shift.kernel = Kernel::MShift;
    shift.a = ShapeSrc{};
    shift.p0 = {0, 0, 0, 1};
    current = b.push(std::move(shift));
  }
  const float r = round_away(g.size * g.spread);
  if (r > 0.0f) {
    const FieldKind k = inner ? FieldKind::InsideOpaque : FieldKind::Outside;
    b.need(k, r);
    Stage dilate;
    dilate.kernel = Kernel::MDilate;
    dilate.a = current;
    dilate.b = FieldSrc{k};
    dilate.p0 = {r, 0, 0, 0};
    current = b.push(std::move(dilate));
  }
  current = b.blur(current, g.size * (1.0f - g.spread));
  b.finish_lut(current, std::nullopt, center, table, inner);
}

void build_stroke(B& b, const de::StrokeFx& s, bool vector) {
  float wo = 0.0f, wi = 0.0f;
  switch (s.position) {
    case de::StrokePosition::Outside: wo = s.size; break;
    case de::StrokePosition::Inside: wi = s.size; break;
    case de::StrokePosition::Center: wo = wi = s.size / 2.0f; break;
  }
  if (wo > 0.0f) {
    const FieldKind k = vector ? FieldKind::OutsideNormalised : FieldKind::Outside;
    b.need(k, wo);
    Stage band;
    band.kernel = Kernel::MStroke;
    band.a = FieldSrc{k};
    band.p0 = {wo, 0, 0, 0};
    band.out = 0;
    b.push(std::move(band));
  }
  if (wi > 0.0f) {
    b.need(FieldKind::Inside, wi);
    Stage band;
    band.kernel = Kernel::MStroke;
    band.a = FieldSrc{FieldKind::Inside};
    band.p0 = {wi, 0, 0, 0};
    band.out = 1;
    b.push(std::move(band));
  }
}

void build_satin(B& b, const de::Satin& s) {
  const auto [dx, dy] = offset(s.angle, s.distance);
  const bool moved = dx != 0.0f || dy != 0.0f;
  const auto shifted = [&](float x, float y) -> MapSrc {
    if (!moved) return ShapeSrc{};
    Stage shift;
    shift.kernel = Kernel::MShift;
    shift.a = ShapeSrc{};
    shift.p0 = {x, y, 0, 0};
    shift.reach = shift_reach(x, y);
    return b.push(std::move(shift));
  };
  MapSrc m1 = shifted(dx, dy);
  m1 = b.blur(m1, s.size);
  MapSrc m2 = shifted(-dx, -dy);
  m2 = b.blur(m2, s.size);
  b.finish_lut(m1, m2, s.invert, share(curve_table(s.contour)), true);
}

void build_bevel(B& b, const de::Bevel& bevel, std::span<const doc::pattern::Pattern> patterns, float light_angle,
                 float light_altitude, double ox, double oy) {
  const float s = std::fmax(bevel.size, 1.0f);
  const bool emboss = bevel.style == de::BevelStyle::Emboss || bevel.style == de::BevelStyle::PillowEmboss;
  const bool outer = bevel.style == de::BevelStyle::OuterBevel;
  const float se = emboss ? std::ceil(s / 2.0f) : s;
  MapSrc current = ShapeSrc{};
  if (bevel.technique == de::BevelTechnique::Smooth) {
    current = b.blur(current, se);
  } else {
    b.need(FieldKind::InsideExact, s);
    b.need(FieldKind::OutsideExact, s);
    Stage h;
    h.kernel = Kernel::MBevelH;
    h.a = FieldSrc{FieldKind::InsideExact};
    h.b = FieldSrc{FieldKind::OutsideExact};
    h.p0 = {emboss ? 1.0f : outer ? 0.0f : 2.0f, s, 0, 0};
    current = b.push(std::move(h));
    if (bevel.technique == de::BevelTechnique::ChiselSoft) current = b.blur(current, std::fmax(s / 4.0f, 1.0f));
  }
  float g = bevel.depth * (bevel.technique == de::BevelTechnique::Smooth ? se : s);
  if (!bevel.up) g = -g;
  if (bevel.contour) {
    auto table = compose::effects::ranged_lut(bevel.contour->contour, bevel.contour->range);
    if (!table) {
      table.emplace(4096);
      for (std::size_t i = 0; i < 4096; ++i) (*table)[i] = static_cast<float>(i) / 4095.0f;
    }
    Stage finish;
    finish.kernel = Kernel::MFinish;
    finish.a = current;
    finish.lut = share(std::move(table));
    finish.p0 = {0, 0, 1, 0};
    current = b.push(std::move(finish));
  }
  if (bevel.texture) {
    const auto& t = *bevel.texture;
    const auto* pattern = doc::pattern::find(patterns, t.id, t.name);
    if (pattern != nullptr && pattern->width != 0 && pattern->height != 0) {
      const float k = std::fabs(bevel.depth) > 1e-6f ? std::fmax(std::fabs(g / bevel.depth), 0.001f) : std::fmax(se, 1.0f);
      const double lx = t.link ? ox : 0.0;
      const double ly = t.link ? oy : 0.0;
      const float inverse = std::isfinite(t.scale) && t.scale > 0.001f ? 1.0f / t.scale : 1.0f;
      Stage tex;
      tex.kernel = Kernel::MBevelTex;
      tex.a = current;
      tex.pattern = *pattern;
      tex.p0 = {t.depth / k, t.invert ? 1.0f : 0.0f, 0, 0};
      tex.p3 = {static_cast<float>(t.phase.first + lx), static_cast<float>(t.phase.second + ly), 1, 0};
      tex.p4 = {inverse, static_cast<float>(pattern->width), static_cast<float>(pattern->height), 0};
      current = b.push(std::move(tex));
    }
  }
  if (bevel.soften >= 1.0f) current = b.blur(current, bevel.soften);
  const float theta_deg = bevel.use_global_light ? light_angle : bevel.angle;
  const float phi_deg = bevel.use_global_light ? light_altitude : bevel.altitude;
  const double theta = theta_deg * std::numbers::pi / 180.0;
  const double phi = phi_deg * std::numbers::pi / 180.0;
  const plan::Vec4 light{static_cast<float>(std::cos(theta) * std::cos(phi)),
                         static_cast<float>(-std::sin(theta) * std::cos(phi)), static_cast<float>(std::sin(phi)),
                         static_cast<float>(std::sin(phi))};
  const auto gloss = share(curve_table(bevel.gloss_contour));
  float region = 0.0f;
  if (outer) region = 1.0f;
  else if (bevel.style == de::BevelStyle::Emboss) region = 2.0f;
  else if (bevel.style == de::BevelStyle::PillowEmboss) region = 3.0f;
  for (const std::uint32_t slot : {0u, 1u}) {
    Stage shade;
    shade.kernel = Kernel::MBevelShade;
    shade.a = current;
    shade.s = ShapeSrc{};
    shade.lut = gloss;
    shade.p0 = light;
    shade.p1 = {g, region, static_cast<float>(slot), gloss ? 1.0f : 0.0f};
    shade.reach = 1;
    shade.out = slot;
    b.push(std::move(shade));
  }
}

void feed_text(base::SipHasher13& h, std::string_view text) {
  h.write(text.data(), text.size());
  h.write_u8(0xFF);
}

void feed_f32(base::SipHasher13& h, float v) { h.write_u32(std::bit_cast<std::uint32_t>(v)); }

void feed_src(base::SipHasher13& h, const std::optional<MapSrc>& src) {
  h.write_u64(src ? 1 : 0);
  if (!src) return;
  h.write_u64(src->index());
  if (const auto* f = std::get_if<FieldSrc>(&*src)) h.write_u64(static_cast<std::uint64_t>(f->kind));
  if (const auto* s = std::get_if<StageSrc>(&*src)) h.write_u64(s->index);
}

std::uint64_t program_key(const MapProgram& p) {
  base::SipHasher13 h;
  for (const auto& stage : p.stages) {
    feed_text(h, plan::kKernelNames[static_cast<std::size_t>(stage.kernel)]);
    feed_src(h, stage.a);
    feed_src(h, stage.b);
    feed_src(h, stage.s);
    h.write_i32(stage.reach);
    h.write_u64(stage.out ? 1 : 0);
    if (stage.out) h.write_u64(*stage.out);
    for (const auto* v : {&stage.p0, &stage.p1, &stage.p3, &stage.p4})
      for (const float x : *v) feed_f32(h, x);
    if (stage.pattern) {
      feed_text(h, stage.pattern->id);
      feed_text(h, stage.pattern->name);
      h.write_u32(stage.pattern->width);
      h.write_u32(stage.pattern->height);
      for (const auto& [coord, tile] : stage.pattern->surface.tiles()) {
        h.write_i32(coord.tx);
        h.write_i32(coord.ty);
        h.write_u64(tile->serial());
      }
    }
    if (stage.lut)
      for (const float x : *stage.lut) feed_f32(h, x);
  }
  h.write_u64(p.outputs);
  h.write_u64(p.fields.size());
  for (const auto& [kind, reach] : p.fields) {
    h.write_u64(static_cast<std::uint64_t>(kind));
    h.write_i32(reach);
  }
  return h.finish() | 1u;
}

}  // namespace

MapProgram program_with(const doc::effects::Effect& effect, bool vector, std::span<const doc::pattern::Pattern> patterns,
                        float light_angle, float light_altitude, double origin_x, double origin_y) {
  B b;
  std::uint32_t outputs = 0;
  switch (effect.index()) {
    case de::kDropShadow:
      build_shadow(b, std::get<de::kDropShadow>(effect), false, light_angle);
      outputs = 1;
      break;
    case de::kInnerShadow:
      build_shadow(b, std::get<de::kInnerShadow>(effect), true, light_angle);
      outputs = 1;
      break;
    case de::kOuterGlow:
      build_glow(b, std::get<de::kOuterGlow>(effect), false);
      outputs = 1;
      break;
    case de::kInnerGlow:
      build_glow(b, std::get<de::kInnerGlow>(effect), true);
      outputs = 1;
      break;
    case de::kStroke:
      build_stroke(b, std::get<de::kStroke>(effect), vector);
      outputs = 2;
      break;
    case de::kSatin:
      build_satin(b, std::get<de::kSatin>(effect));
      outputs = 1;
      break;
    case de::kBevelEmboss:
      build_bevel(b, std::get<de::kBevelEmboss>(effect), patterns, light_angle, light_altitude, origin_x, origin_y);
      outputs = 2;
      break;
    default:
      return {};
  }
  MapProgram p{std::move(b.stages), std::move(b.fields), 0, outputs};
  p.key = program_key(p);
  return p;
}

std::vector<MapProgram> layer_programs(const doc::Document& document, const doc::Layer& layer, bool vector,
                                       double origin_x, double origin_y) {
  std::vector<MapProgram> out;
  for (const auto& effect : layer.effects.items)
    if (de::is_enabled(effect))
      out.push_back(program_with(effect, vector, document.patterns, document.global_light.angle,
                                 document.global_light.altitude, origin_x, origin_y));
  return out;
}

std::map<FieldKind, std::int32_t> field_reaches(std::span<const MapProgram> programs) {
  std::map<FieldKind, std::int32_t> out;
  for (const auto& p : programs)
    for (const auto& [kind, reach] : p.fields) {
      auto& slot = out[kind];
      slot = std::max(slot, reach);
    }
  return out;
}

std::vector<std::int32_t> stage_reach(std::span<const Stage> stages, const std::map<FieldKind, std::int32_t>& fields) {
  std::vector<std::int32_t> out;
  for (std::size_t i = 0; i < stages.size(); ++i) {
    std::int32_t widest = 0;
    for (const auto* input : {&stages[i].a, &stages[i].b, &stages[i].s}) {
      if (!*input) continue;
      std::int32_t v = 0;
      if (const auto* f = std::get_if<FieldSrc>(&**input)) {
        const auto it = fields.find(f->kind);
        v = base::sat_add(it == fields.end() ? 0 : it->second, 3);
      } else if (const auto* s = std::get_if<StageSrc>(&**input)) {
        v = s->index < i ? out[s->index] : 0;
      }
      widest = std::max(widest, v);
    }
    out.push_back(base::sat_add(widest, stages[i].reach));
  }
  return out;
}

std::int32_t apron(std::span<const MapProgram> programs) {
  const auto fields = field_reaches(programs);
  std::int32_t widest = 0;
  for (const auto& p : programs) {
    const auto reach = stage_reach(p.stages, fields);
    for (std::size_t i = 0; i < p.stages.size(); ++i)
      if (p.stages[i].out) widest = std::max(widest, reach[i]);
  }
  return base::sat_add(widest, 2);
}

namespace {
Rect grow(const Rect& r, std::int32_t by) {
  return {base::sat_add(r.x0, -by), base::sat_add(r.y0, -by), base::sat_add(r.x1, by), base::sat_add(r.y1, by)};
}
}  // namespace

std::vector<Rect> stage_regions(std::span<const Stage> stages, const std::vector<std::int32_t>& reach, const Rect& p,
                                const Rect& r) {
  std::vector<Rect> regions(stages.size());
  if (p.is_empty()) return regions;
  for (std::size_t i = 0; i < stages.size(); ++i)
    if (stages[i].out) regions[i] = grow(p, reach[i]).intersect(r);
  for (std::size_t i = stages.size(); i-- > 0;) {
    if (regions[i].is_empty()) continue;
    const Rect needed = grow(regions[i], stages[i].reach).intersect(r);
    for (const auto* input : {&stages[i].a, &stages[i].b, &stages[i].s}) {
      if (!*input) continue;
      if (const auto* s = std::get_if<StageSrc>(&**input); s != nullptr && s->index < stages.size())
        regions[s->index] = regions[s->index].union_(needed);
    }
  }
  return regions;
}

std::vector<std::optional<std::uint32_t>> temp_slots(std::span<const Stage> stages) {
  std::vector<std::size_t> last_use(stages.size(), 0);
  for (std::size_t i = 0; i < stages.size(); ++i)
    for (const auto* input : {&stages[i].a, &stages[i].b, &stages[i].s})
      if (*input)
        if (const auto* s = std::get_if<StageSrc>(&**input); s != nullptr && s->index < stages.size())
          last_use[s->index] = std::max(last_use[s->index], i);
  std::vector<std::optional<std::uint32_t>> slots(stages.size());
  std::vector<std::pair<std::size_t, std::uint32_t>> live;
  std::vector<std::uint32_t> free;
  std::uint32_t next = 0;
  for (std::size_t i = 0; i < stages.size(); ++i) {
    for (auto it = live.begin(); it != live.end();) {
      if (last_use[it->first] < i) {
        free.push_back(it->second);
        it = live.erase(it);
      } else {
        ++it;
      }
    }
    if (stages[i].out) continue;
    std::uint32_t slot;
    if (!free.empty()) {
      slot = free.back();
      free.pop_back();
    } else {
      slot = next++;
    }
    slots[i] = slot;
    live.emplace_back(i, slot);
  }
  return slots;
}

std::vector<float> crop(std::span<const float> map, const Rect& map_rect, const Rect& rect) {
  std::vector<float> out;
  if (rect.is_empty()) return out;
  const auto stride = static_cast<std::size_t>(map_rect.width());
  out.reserve(static_cast<std::size_t>(rect.area()));
  for (std::int32_t y = rect.y0; y < rect.y1; ++y) {
    const std::size_t row = static_cast<std::size_t>(y - map_rect.y0) * stride;
    const auto from = map.begin() + static_cast<std::ptrdiff_t>(row + static_cast<std::size_t>(rect.x0 - map_rect.x0));
    out.insert(out.end(), from, from + rect.width());
  }
  return out;
}

std::vector<float> shape(const doc::Document& document, const doc::Layer& layer, const Rect& region) {
  if (region.is_empty()) return {};
  std::vector<Rect> bands;
  for (std::int32_t y = region.y0; y < region.y1; y = base::sat_add(y, 128))
    bands.push_back(Rect{region.x0, y, region.x1, std::min(region.y1, base::sat_add(y, 128))});
  std::vector<std::vector<float>> parts(bands.size());
  base::par::for_each_index(bands.size(), [&](std::size_t i) {
    auto values = compose::layer_shape(document, layer, bands[i]);
    parts[i] = values.size() == bands[i].area() ? std::move(values) : std::vector<float>(bands[i].area(), 0.0f);
  });
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(region.area()));
  for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Snapshot snapshot(const raster::Surface& surface) { return Snapshot(surface.tiles().begin(), surface.tiles().end()); }

Rect dirty_rect(const std::optional<Snapshot>& content_before, const raster::Surface* content_now,
                const std::optional<Snapshot>& mask_before, const raster::Surface* mask_now, const Rect& r) {
  Rect d;
  bool any = false;
  const auto add = [&](const Rect& cell) {
    d = any ? d.union_(cell) : cell;
    any = true;
  };
  const auto slot = [&](const std::optional<Snapshot>& before, const raster::Surface* now) {
    if (!before && now == nullptr) return;
    if (!before || now == nullptr) {
      add(r);
      return;
    }
    for (const auto& [coord, tile] : now->tiles()) {
      const auto it = before->find(coord);
      if (it == before->end() || it->second != tile) add(Rect::of_tile(coord));
    }
    for (const auto& [coord, tile] : *before)
      if (!now->tiles().contains(coord)) add(Rect::of_tile(coord));
  };
  slot(content_before, content_now);
  slot(mask_before, mask_now);
  return any ? d.intersect(r) : Rect{};
}

namespace group_key {

void surface_fp(const raster::Surface& surface, base::SipHasher13& hasher) {
  std::string text = base::debug_text(surface.format());
  for (const float v : surface.default_pixel()) {
    text += " ";
    base::append_float_debug(text, v);
  }
  feed_text(hasher, text);
  for (const auto& [coord, tile] : surface.tiles()) {
    hasher.write_i32(coord.tx);
    hasher.write_i32(coord.ty);
    hasher.write_u64(tile->serial());
  }
}

namespace {
void mask_fp(const doc::Layer& layer, base::SipHasher13& hasher) {
  if (!layer.mask) return;
  hasher.write_u8(layer.mask->enabled ? 1 : 0);
  feed_f32(hasher, layer.mask->density);
  feed_f32(hasher, layer.mask->feather);
  surface_fp(layer.mask->surface, hasher);
}
}  // namespace

void walk(const doc::Layer& layer, base::SipHasher13& hasher) {
  hasher.write_u64(layer.id.value);
  hasher.write_u8(layer.visible ? 1 : 0);
  hasher.write_u8(layer.clipped ? 1 : 0);
  feed_f32(hasher, layer.opacity);
  feed_f32(hasher, layer.fill_opacity);
  feed_text(hasher, color::blend::kBlendModeNames[static_cast<std::size_t>(layer.blend)]);
  std::visit(
      [&](const auto& content) {
        using T = std::decay_t<decltype(content)>;
        if constexpr (std::is_same_v<T, raster::Surface>) {
          surface_fp(content, hasher);
        } else if constexpr (std::is_same_v<T, doc::GroupContent>) {
          for (const auto& child : content.children) walk(child, hasher);
        } else if constexpr (std::is_same_v<T, doc::adjust::Adjustment>) {
          feed_text(hasher, base::debug_text(content));
        } else if constexpr (std::is_same_v<T, doc::Fill>) {
          feed_text(hasher, base::debug_text(content));
          if (layer.fill_cache) surface_fp(layer.fill_cache->surface, hasher);
        } else {
          if (content.cache) surface_fp(*content.cache, hasher);
        }
      },
      layer.content);
  mask_fp(layer, hasher);
  feed_text(hasher, base::debug_text(layer.vector_mask) + base::debug_text(layer.effects));
  hasher.write_u8(0xFE);
}

}  // namespace group_key

bool coverage_stroke(const doc::Layer& layer) {
  const auto* shape = std::get_if<doc::vector::ShapeLayer>(&layer.content);
  if (shape == nullptr) return false;
  if (!shape->fill) return true;
  if (shape->stroke && shape->stroke->width > 0.0f && shape->stroke->align != doc::vector::StrokeAlign::Inside)
    return true;
  if (std::ranges::none_of(shape->path.subpaths, [](const auto& sp) { return !sp.knots.empty(); })) return true;
  return shape->path.inverted;
}

std::uint64_t layer_fingerprint(const doc::Document& document, const doc::Layer& layer, bool vector) {
  base::SipHasher13 h;
  if (const auto* group = layer.group()) {
    feed_f32(h, document.global_light.angle);
    feed_f32(h, document.global_light.altitude);
    for (const auto& child : group->children) group_key::walk(child, h);
    group_key::mask_fp(layer, h);
    return h.finish();
  }
  h.write_u64(layer.id.value);
  const raster::Surface* content = nullptr;
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, doc::Fill>) {
          feed_text(h, base::debug_text(c));
          const Rect frame = compose::fill_frame(
              layer, Rect{0, 0, static_cast<std::int32_t>(document.size.width),
                          static_cast<std::int32_t>(document.size.height)});
          h.write_i32(frame.x0);
          h.write_i32(frame.y0);
          h.write_i32(frame.x1);
          h.write_i32(frame.y1);
          const bool cached = layer.fill_cache && layer.fill_cache->fill == c;
          h.write_u8(cached ? 1 : 0);
          if (cached) content = &layer.fill_cache->surface;
        } else if constexpr (std::is_same_v<T, doc::vector::ShapeLayer>) {
          h.write_u64(5);
          if (!vector) feed_text(h, base::debug_text(c.path));
          if (c.cache) content = &*c.cache;
        } else if constexpr (std::is_same_v<T, raster::Surface>) {
          h.write_u64(0);
          content = &c;
        } else if constexpr (std::is_same_v<T, doc::adjust::Adjustment>) {
          h.write_u64(2);
        } else if constexpr (std::is_same_v<T, doc::TextLayer>) {
          h.write_u64(4);
          if (c.cache) content = &*c.cache;
        } else if constexpr (std::is_same_v<T, doc::SmartObject>) {
          h.write_u64(6);
          if (c.cache) content = &*c.cache;
        }
      },
      layer.content);
  const auto format_text = [&](const raster::Surface& s) {
    std::string text = base::debug_text(s.format());
    for (const float v : s.default_pixel()) {
      text += " ";
      base::append_float_debug(text, v);
    }
    feed_text(h, text);
  };
  if (content != nullptr) format_text(*content);
  if (layer.mask && layer.mask->enabled) format_text(layer.mask->surface);
  if (layer.mask) {
    h.write_u8(layer.mask->enabled ? 1 : 0);
    feed_f32(h, layer.mask->density);
    feed_f32(h, layer.mask->feather);
  }
  feed_text(h, base::debug_text(layer.vector_mask));
  return h.finish();
}

}  // namespace quorvantis::gpu::fx
