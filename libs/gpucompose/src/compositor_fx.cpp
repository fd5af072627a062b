// The effect maps of styled layers: the shape and distance fields computed
// on the processor over the pixels that changed, uploaded, and the map
// programs run on the GPU over the regions they affect.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quorvantis/base/debug.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/base/par.h"
#include "quorvantis/gpucompose/compositor.h"
#include "quorvantis/gpucompose/fx.h"
#include "quorvantis/gpucompose/op.h"

namespace quorvantis::gpu {

namespace {

namespace de = doc::effects;

constexpr std::uint32_t kMapUsage = TextureUsage::CopyDst | TextureUsage::TextureBinding | TextureUsage::RenderAttachment;

bool trace_on() {
  static const bool on = std::getenv("QUORVANTIS_FX_TRACE") != nullptr;
  return on;
}

Rect grow(const Rect& r, std::int32_t by) {
  return {base::sat_add(r.x0, -by), base::sat_add(r.y0, -by), base::sat_add(r.x1, by), base::sat_add(r.y1, by)};
}

std::uint64_t bytes_of(const TextureRef& t) {
  if (!t) return 0;
  std::uint64_t per = 4;
  if (t->desc.format == TextureFormat::Rgba32Float) per = 16;
  else if (t->desc.format == TextureFormat::Rgba16Float) per = 8;
  else if (t->desc.format == TextureFormat::R16Float) per = 2;
  return std::uint64_t{t->desc.size.width} * t->desc.size.height * per;
}

// The layer's content and mask surfaces, as the maps depend on them.
const raster::Surface* content_surface(const doc::Layer& layer) {
  return std::visit(
      [&](const auto& c) -> const raster::Surface* {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, raster::Surface>) return &c;
        else if constexpr (std::is_same_v<T, doc::Fill>)
          return layer.fill_cache && layer.fill_cache->fill == c ? &layer.fill_cache->surface : nullptr;
        else if constexpr (std::is_same_v<T, doc::TextLayer> || std::is_same_v<T, doc::vector::ShapeLayer> ||
                           std::is_same_v<T, doc::SmartObject>)
          return c.cache ? &*c.cache : nullptr;
        else return nullptr;
      },
      layer.content);
}

const raster::Surface* mask_surface(const doc::Layer& layer) {
  return layer.mask && layer.mask->enabled ? &layer.mask->surface : nullptr;
}

std::pair<double, double> reference_of(const doc::Layer& layer, const Rect& frame) {
  if (layer.effects.reference) return *layer.effects.reference;
  return {static_cast<double>(frame.x0), static_cast<double>(frame.y0)};
}

}  // namespace

// What the compositor keeps of one set of effect maps.
struct FxMaps {
  std::optional<doc::Layer> layer_copy;
  std::vector<float> shape;
  TextureRef shape_tex;
  std::map<fx::FieldKind, std::pair<std::int32_t, TextureRef>> fields;
  struct ProgState {
    std::vector<TextureRef> maps;  // null where no stage writes
    std::uint64_t key = 0;
  };
  std::vector<ProgState> programs;
  Rect rect;
  std::uint64_t fingerprint = 0;
  std::optional<fx::Snapshot> content_snapshot;
  std::optional<fx::Snapshot> mask_snapshot;

  std::uint64_t bytes() const {
    std::uint64_t total = bytes_of(shape_tex) + shape.size() * 4;
    for (const auto& [kind, field] : fields) total += bytes_of(field.second);
    for (const auto& p : programs)
      for (const auto& m : p.maps) total += bytes_of(m);
    return total;
  }
};

namespace {

TextureRef map_texture(Device& device, const char* label, const Rect& r, TextureFormat format) {
  return device.create_texture({label,
                                {static_cast<std::uint32_t>(std::max<std::int64_t>(r.width(), 1)),
                                 static_cast<std::uint32_t>(std::max<std::int64_t>(r.height(), 1)), 1},
                                1,
                                1,
                                TextureDimension::D2,
                                format,
                                kMapUsage});
}

// Writes values covering `rect` into a texture whose texel (0, 0) is `origin`.
void write_r32(Queue& queue, const TextureRef& texture, const Rect& origin, const Rect& rect,
               std::span<const float> values) {
  if (rect.is_empty()) return;
  const auto w = static_cast<std::uint32_t>(rect.width());
  const auto h = static_cast<std::uint32_t>(rect.height());
  std::vector<std::uint8_t> bytes(values.size() * 4);
  std::memcpy(bytes.data(), values.data(), bytes.size());
  queue.write_texture({texture, 0,
                       {static_cast<std::uint32_t>(rect.x0 - origin.x0), static_cast<std::uint32_t>(rect.y0 - origin.y0), 0}},
                      bytes, {0, w * 4, h}, {w, h, 1});
}

}  // namespace

std::optional<plan::Unsupported> Compositor::check_effects(const doc::Document& document, const plan::Plan& plan) const {
  if (!state.float_maps && !plan.fx_layers.empty())
    return plan::Unsupported{"layer effects need float effect-map render targets, which this GPU lacks"};
  for (const auto& fl : plan.fx_layers) {
    const doc::Layer& layer = *fl.layer;
    const Rect& r = fl.effect_rect;
    if (r.width() > state.tex_limit || r.height() > state.tex_limit) {
      const auto programs = fx::layer_programs(document, layer, fx::coverage_stroke(layer), 0.0, 0.0);
      const std::int64_t apron = fx::apron(programs);
      // A page cannot see the whole layer, which a field beyond the capped reach needs.
      const bool capped = std::ranges::any_of(fx::field_reaches(programs),
                                              [](const auto& need) { return need.second >= fx::kCappedFieldReach; });
      if (capped || 2 * apron > std::int64_t{state.max_tex} - std::int64_t{state.chunk})
        return plan::Unsupported{"effects of `" + layer.name + "` reach too far to build per page"};
    }
    for (const auto& effect : layer.effects.items) {
      if (!de::is_enabled(effect)) continue;
      float noise = 0.0f;
      if (effect.index() == de::kDropShadow) noise = std::get<de::kDropShadow>(effect).noise;
      if (effect.index() == de::kInnerShadow) noise = std::get<de::kInnerShadow>(effect).noise;
      if (effect.index() == de::kOuterGlow) noise = std::get<de::kOuterGlow>(effect).noise;
      if (effect.index() == de::kInnerGlow) noise = std::get<de::kInnerGlow>(effect).noise;
      if (noise > 0.0f) return plan::Unsupported{"effect noise on `" + layer.name + "` uses the CPU path"};
      const auto program = fx::program_with(effect, false, document.patterns, document.global_light.angle,
                                            document.global_light.altitude, 0.0, 0.0);
      for (const auto& stage : program.stages) {
        if (stage.lut && stage.lut->size() > plan::kLutWidth)
          return plan::Unsupported{"effect blur on `" + layer.name + "` too wide for the GPU path"};
        // A bevel texture's pattern becomes a texture too.
        if (stage.pattern && (stage.pattern->width > state.max_tex || stage.pattern->height > state.max_tex))
          return plan::Unsupported{"pattern `" + stage.pattern->name + "` larger than the GPU texture limit"};
      }
    }
  }
  return state.check_fx(document, plan);
}

void Compositor::sync_fx(Device& device, CommandEncoder& encoder, const doc::Document& document,
                         const plan::FxLayer& fl, const FxKey& key, const Rect& r, Stats& stats) {
  const doc::Layer& layer = *fl.layer;
  Queue& queue = device.queue();
  const bool vector = fx::coverage_stroke(layer);
  const std::uint64_t fp = fx::layer_fingerprint(document, layer, vector);
  auto& counters = state.counters;

  FxEntry* entry = nullptr;
  FxMaps* maps = nullptr;
  Rect dirty;
  bool rebuild = true;
  if (auto it = state.fx.find(key); it != state.fx.end() && it->second.textures) {
    auto* held = static_cast<FxMaps*>(it->second.textures.get());
    if (held->fingerprint == fp && held->rect == r) {
      rebuild = false;
      dirty = fx::dirty_rect(held->content_snapshot, content_surface(layer), held->mask_snapshot, mask_surface(layer), r);
    } else if (held->fingerprint == fp && !r.is_empty() && held->rect.width() == r.width() &&
               held->rect.height() == r.height()) {
      const auto moved = fx::shape(document, layer, r);
      if (moved.size() == held->shape.size() && std::equal(moved.begin(), moved.end(), held->shape.begin())) {
        held->rect = r;
        rebuild = false;
      }
    }
    if (!rebuild) {
      entry = &it->second;
      maps = held;
    }
  }
  if (rebuild) {
    auto fresh = std::make_shared<FxMaps>();
    if (layer.group() != nullptr) fresh->layer_copy = layer;
    fresh->shape.assign(static_cast<std::size_t>(r.area()), 0.0f);
    fresh->shape_tex = map_texture(device, "qv_fx_shape", r, TextureFormat::R32Float);
    fresh->rect = r;
    fresh->fingerprint = fp;
    maps = fresh.get();
    entry = &(state.fx[key] = FxEntry{document.id, {0, 0}, 0, fresh});
    dirty = r;
  }
  entry->stamp = {counters.frame, counters.chunk_seq};
  entry->doc = document.id;
  if (const auto* c = content_surface(layer)) maps->content_snapshot = fx::snapshot(*c);
  else maps->content_snapshot.reset();
  if (const auto* m = mask_surface(layer)) maps->mask_snapshot = fx::snapshot(*m);
  else maps->mask_snapshot.reset();
  const auto account = [&] { entry->bytes = maps->bytes(); };
  if (r.is_empty()) {
    account();
    return;
  }
  const auto started = trace_on() ? std::optional(std::chrono::steady_clock::now()) : std::nullopt;
  std::uint64_t written = 0;
  const auto width = static_cast<std::size_t>(r.width());

  if (!dirty.is_empty()) {
    ++stats.fx_shapes;
    const auto values = fx::shape(document, layer, dirty);
    const auto dw = static_cast<std::size_t>(dirty.width());
    for (std::int32_t y = dirty.y0; y < dirty.y1; ++y)
      std::memcpy(&maps->shape[static_cast<std::size_t>(y - r.y0) * width + static_cast<std::size_t>(dirty.x0 - r.x0)],
                  &values[static_cast<std::size_t>(y - dirty.y0) * dw], dw * 4);
    write_r32(queue, maps->shape_tex, r, dirty, values);
    written += values.size() * 4;
  }

  const auto [ox, oy] = reference_of(layer, fl.bounds);
  const auto programs = fx::layer_programs(document, layer, vector, ox, oy);
  const auto needs = fx::field_reaches(programs);
  std::erase_if(maps->fields, [&](const auto& item) { return !needs.contains(item.first); });
  bool whole_maps = false;  // a capped field changed beyond any reach of the dirty rectangle
  for (const auto& [kind, reach] : needs) {
    auto found = maps->fields.find(kind);
    Rect region;
    std::int32_t used = reach;
    if (found == maps->fields.end() || found->second.first < reach) {
      region = r;
      maps->fields[kind] = {reach, map_texture(device, "qv_fx_field", r, TextureFormat::R32Float)};
      found = maps->fields.find(kind);
    } else if (!dirty.is_empty()) {
      used = found->second.first;
      region = grow(dirty, base::sat_add(used, 3)).intersect(r);
    }
    if (region.is_empty()) continue;
    const bool capped = used >= fx::kCappedFieldReach;
    if (capped) {
      whole_maps = whole_maps || region != r;
      region = r;
    }
    const std::int32_t apron = base::sat_add(used, 4);
    const std::int32_t band = capped ? region.height() : std::max(apron, 128);
    std::vector<Rect> bands;
    for (std::int32_t y = region.y0; y < region.y1; y = base::sat_add(y, band))
      bands.push_back(Rect{region.x0, y, region.x1, std::min(region.y1, base::sat_add(y, band))});
    std::vector<std::vector<float>> parts(bands.size());
    base::par::for_each_index(bands.size(), [&](std::size_t i) {
      const Rect outer = capped ? r : grow(bands[i], apron).intersect(r);
      auto cut = fx::crop(maps->shape, r, outer);
      const auto field = compose::effects::distance_field(kind, std::move(cut), static_cast<std::size_t>(outer.width()),
                                                          static_cast<std::size_t>(outer.height()));
      parts[i] = fx::crop(field, outer, bands[i]);
    });
    std::vector<float> values;
    values.reserve(static_cast<std::size_t>(region.area()));
    for (auto& part : parts) values.insert(values.end(), part.begin(), part.end());
    write_r32(queue, found->second.second, r, region, values);
    stats.fx_pixels += region.area();
    written += values.size() * 4;
  }
  if (started && !dirty.is_empty()) {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *started).count();
    std::fprintf(stderr, "effect maps of `%s`: shape + distance fields over %s in %.2f ms (CPU)\n", layer.name.c_str(),
                 base::debug_text(dirty).c_str(), ms);
  }

  maps->programs.resize(programs.size());
  counters.uploaded += written;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const auto& program = programs[i];
    if (program.outputs == 0) continue;
    auto& st = maps->programs[i];
    Rect p = r;
    if (st.key == program.key && st.maps.size() == program.outputs) {
      if (dirty.is_empty()) continue;
      if (!whole_maps) p = dirty;
    } else {
      st.maps.assign(program.outputs, nullptr);
      for (const auto& stage : program.stages)
        if (stage.out && *stage.out < program.outputs && !st.maps[*stage.out])
          st.maps[*stage.out] = map_texture(device, "qv_fx_map", r, TextureFormat::R16Float);
      st.key = program.key;
    }
    ++stats.fx_maps;
    run_program(device, encoder, program, *maps, i, p, stats);
  }
  account();
}

void Compositor::run_program(Device& device, CommandEncoder& encoder, const fx::MapProgram& program, FxMaps& maps,
                             std::size_t index, const Rect& p, Stats& stats) {
  const Rect& r = maps.rect;
  std::map<fx::FieldKind, std::int32_t> recorded;
  for (const auto& [kind, field] : maps.fields) recorded[kind] = field.first;
  const auto reach = fx::stage_reach(program.stages, recorded);
  const auto regions = fx::stage_regions(program.stages, reach, p, r);
  const auto slots = fx::temp_slots(program.stages);

  // Scratch textures for the temporary slots, smallest that fits first.
  std::uint32_t slot_count = 0;
  for (const auto& s : slots)
    if (s) slot_count = std::max(slot_count, *s + 1);
  std::vector<TextureRef> temps(slot_count);
  std::vector<bool> taken(scratch_.size(), false);
  for (std::uint32_t s = 0; s < slot_count; ++s) {
    std::optional<std::size_t> best;
    for (std::size_t j = 0; j < scratch_.size(); ++j) {
      const auto& t = scratch_[j].first;
      if (taken[j] || t->desc.size.width < r.width() || t->desc.size.height < r.height()) continue;
      const auto area = std::uint64_t{t->desc.size.width} * t->desc.size.height;
      if (!best || area < std::uint64_t{scratch_[*best].first->desc.size.width} * scratch_[*best].first->desc.size.height)
        best = j;
    }
    if (!best) {
      scratch_.emplace_back(map_texture(device, "qv_fx_temp", r, TextureFormat::R32Float), state.counters.frame);
      taken.push_back(false);
      best = scratch_.size() - 1;
    }
    taken[*best] = true;
    scratch_[*best].second = state.counters.frame;
    temps[s] = scratch_[*best].first;
  }

  struct Draw {
    TextureRef target;
    std::array<TextureViewRef, 8> views;
    std::array<std::uint8_t, kOpBytes> op;
    Rect region;
    plan::Kernel kernel;
  };
  std::vector<TextureRef> targets(program.stages.size());
  std::vector<Draw> draws;
  auto& state_maps = maps.programs[index].maps;
  for (std::size_t i = 0; i < program.stages.size(); ++i) {
    const auto& stage = program.stages[i];
    if (stage.out) targets[i] = *stage.out < state_maps.size() ? state_maps[*stage.out] : nullptr;
    else if (slots[i]) targets[i] = temps[*slots[i]];
    if (regions[i].is_empty() || !targets[i]) continue;
    stats.fx_pixels += regions[i].area();
    const auto view_of = [&](const std::optional<fx::MapSrc>& src) -> TextureViewRef {
      if (!src) return dummy_;
      if (std::holds_alternative<fx::ShapeSrc>(*src)) return device.create_view(maps.shape_tex);
      if (const auto* f = std::get_if<fx::FieldSrc>(&*src)) {
        const auto it = maps.fields.find(f->kind);
        return it == maps.fields.end() ? dummy_ : device.create_view(it->second.second);
      }
      const auto j = std::get<fx::StageSrc>(*src).index;
      return j < targets.size() && targets[j] ? device.create_view(targets[j]) : dummy_;
    };
    Draw draw;
    draw.target = targets[i];
    draw.kernel = stage.kernel;
    draw.region = regions[i];
    TextureViewRef lut = dummy_;
    if (stage.lut) {
      std::vector<float> row(plan::kLutWidth, 0.0f);
      std::copy_n(stage.lut->begin(), std::min(stage.lut->size(), plan::kLutWidth), row.begin());
      lut = lut_view(device, std::vector<plan::LutRow>{std::move(row)});
    }
    const TextureViewRef pattern = stage.pattern ? pattern_view(device, *stage.pattern) : dummy_;
    draw.views = {view_of(stage.a), view_of(stage.b), view_of(stage.s), dummy_, lut, dummy_, dummy_, pattern};
    plan::Pass pass;
    pass.kernel = stage.kernel;
    pass.p0 = stage.p0;
    pass.p1 = stage.p1;
    pass.p3 = stage.p3;
    pass.p4 = stage.p4;
    draw.op = op_words(pass, std::nullopt, std::nullopt, std::nullopt);
    draws.push_back(std::move(draw));
  }
  if (draws.empty()) return;
  std::vector<std::uint8_t> uniforms(draws.size() * 512, 0);
  for (std::size_t n = 0; n < draws.size(); ++n) {
    const auto words = chunk_words(r);
    std::memcpy(&uniforms[n * 512], words.data(), words.size());
    std::memcpy(&uniforms[n * 512 + 256], draws[n].op.data(), kOpBytes);
  }
  auto buffer = device.create_buffer({"qv_fx_uniforms", uniforms.size(), BufferUsage::Uniform | BufferUsage::CopyDst, false});
  device.queue().write_buffer(buffer, 0, uniforms);
  auto group = device.create_bind_group(
      {"qv_compose_uniforms", uniform_layout_, {{0, BufferBinding{buffer, 0, kChunkBytes}}, {1, BufferBinding{buffer, 0, kOpBytes}}}});
  for (std::size_t n = 0; n < draws.size(); ++n) {
    const auto& d = draws[n];
    BindGroupDescriptor desc{"qv_compose_pass", texture_layout_, {}};
    for (std::uint32_t b = 0; b < 8; ++b) desc.entries.push_back({b, d.views[b]});
    auto textures = device.create_bind_group(desc);
    const auto pipeline = pipelines_.find({d.kernel, d.target->desc.format});
    if (pipeline == pipelines_.end()) throw std::logic_error("effect map kernel without a pipeline");
    auto pass = encoder.begin_render_pass({"qv_fx_map", {device.create_view(d.target), LoadOp::Load, Color{}, true}, {}});
    pass.set_pipeline(pipeline->second);
    pass.set_scissor_rect(static_cast<std::uint32_t>(d.region.x0 - r.x0), static_cast<std::uint32_t>(d.region.y0 - r.y0),
                          static_cast<std::uint32_t>(d.region.width()), static_cast<std::uint32_t>(d.region.height()));
    pass.set_bind_group(0, group, {static_cast<std::uint32_t>(n * 512), static_cast<std::uint32_t>(n * 512 + 256)});
    pass.set_bind_group(1, textures);
    pass.draw(3, 1);
    pass.end();
  }
}

std::optional<std::pair<TextureViewRef, Rect>> Compositor::map_view(Device& device, const FxKey& key,
                                                                    const plan::MapRef& ref) const {
  const auto it = state.fx.find(key);
  if (it == state.fx.end() || !it->second.textures) return std::nullopt;
  const auto* maps = static_cast<const FxMaps*>(it->second.textures.get());
  TextureRef texture;
  if (!ref.program) texture = maps->shape_tex;
  else if (*ref.program < maps->programs.size() && ref.map < maps->programs[*ref.program].maps.size())
    texture = maps->programs[*ref.program].maps[ref.map];
  if (!texture) return std::nullopt;
  return std::pair{device.create_view(texture), maps->rect};
}

std::int32_t Compositor::fx_apron(const doc::Document& document, const doc::Layer& layer) const {
  return fx::apron(fx::layer_programs(document, layer, fx::coverage_stroke(layer), 0.0, 0.0));
}

}  // namespace quorvantis::gpu
