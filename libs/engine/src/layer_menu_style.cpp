// Blending options, layer content options, global light, Scale Effects and
// Create Layers.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "layer_common.h"
#include "quorvantis/compose/render.h"
#include "quorvantis/engine/layer_menu.h"
#include "quorvantis/engine/params.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine {

namespace image_cmds {

void scale_effects(doc::Effects& effects, float factor) {
  namespace fx = doc::effects;
  for (fx::Effect& e : effects.items) {
    switch (e.index()) {
      case fx::kDropShadow:
      case fx::kInnerShadow: {
        fx::Shadow& s = e.index() == fx::kDropShadow ? std::get<fx::kDropShadow>(e) : std::get<fx::kInnerShadow>(e);
        s.distance *= factor;
        s.size *= factor;
        break;
      }
      case fx::kOuterGlow:
        std::get<fx::kOuterGlow>(e).size *= factor;
        break;
      case fx::kInnerGlow:
        std::get<fx::kInnerGlow>(e).size *= factor;
        break;
      case fx::kStroke: {
        fx::StrokeFx& s = std::get<fx::kStroke>(e);
        s.size *= factor;
        if (auto* p = std::get_if<fx::PatternPaint>(&s.paint)) p->scale *= factor;
        break;
      }
      case fx::kPatternOverlay:
        std::get<fx::kPatternOverlay>(e).scale *= factor;
        break;
      case fx::kSatin: {
        fx::Satin& s = std::get<fx::kSatin>(e);
        s.distance *= factor;
        s.size *= factor;
        break;
      }
      case fx::kBevelEmboss: {
        fx::Bevel& b = std::get<fx::kBevelEmboss>(e);
        b.size *= factor;
        b.soften *= factor;
        break;
      }
      default:
        break;
    }
  }
  if (factor != 1.0f) effects.psd_raw = {};
}

}  // namespace image_cmds

namespace layer_menu_cmds {

using json = base::json::Value;
using layer_detail::member;
using doc::blend_if::BlendRange;
using doc::blend_if::RangePair;

namespace {

constexpr std::string_view kBlendingId = "layer.layerStyle.blendingOptions";

std::string mode_name(color::ColorMode m) { return std::string(color::kColorModeNames[static_cast<std::size_t>(m)]); }

bool single_channel(color::ColorMode m) {
  return m == color::ColorMode::Bitmap || m == color::ColorMode::Grayscale || m == color::ColorMode::Duotone;
}

// The Blend If channel index a "channel" value names in a document of `mode`.
std::expected<std::size_t, EngineError> blend_channel(const json* v, color::ColorMode mode) {
  const std::size_t count = color::channels(mode);
  const std::size_t gray = single_channel(mode) ? 1 : 0;
  const auto unknown = [&] {
    return bad(kBlendingId, fmt::format("blendIf: unknown channel {} for a {} document", v->dump(), mode_name(mode)));
  };
  if (!v) return gray;
  if (auto n = commands::non_negative(*v)) {
    if (*n > count) return std::unexpected(unknown());
    return static_cast<std::size_t>(*n);
  }
  if (!v->is_string()) return gray;
  std::string name = v->get<std::string>();
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (name == "gray" || name == "grey") return gray;
  std::vector<std::string_view> names;
  switch (mode) {
    case color::ColorMode::Indexed:
    case color::ColorMode::Rgb:
      names = {"red", "green", "blue"};
      break;
    case color::ColorMode::Cmyk:
      names = {"cyan", "magenta", "yellow", "black"};
      break;
    case color::ColorMode::Lab:
      names = {"lightness", "a", "b"};
      break;
    default:
      break;
  }
  auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) return std::unexpected(unknown());
  return static_cast<std::size_t>(it - names.begin()) + 1;
}

std::expected<std::optional<BlendRange>, EngineError> blend_range(const json& entry, std::string_view key) {
  const json* v = member(entry, key);
  if (!v) return std::optional<BlendRange>{};
  const auto fail = [&] {
    return bad(kBlendingId,
               fmt::format("blendIf.{}: expected [black, white] or [blackLow, blackHigh, whiteLow, whiteHigh], 0..255, "
                           "in increasing order (got {})",
                           key, v->dump()));
  };
  if (!v->is_array() || (v->size() != 2 && v->size() != 4)) return std::unexpected(fail());
  std::vector<std::uint8_t> vals;
  for (const json& n : *v) {
    if (!n.is_number()) return std::unexpected(fail());
    const double d = n.get<double>();
    if (!(d >= 0.0 && d <= 255.0)) return std::unexpected(fail());
    vals.push_back(static_cast<std::uint8_t>(std::round(d)));
  }
  if (vals.size() == 2) vals = {vals[0], vals[0], vals[1], vals[1]};
  if (!std::is_sorted(vals.begin(), vals.end())) return std::unexpected(fail());
  return BlendRange{{vals[0], vals[1]}, {vals[2], vals[3]}};
}

struct BlendEntry {
  std::size_t channel = 0;
  std::optional<BlendRange> this_layer;
  std::optional<BlendRange> underlying;
};

std::optional<bool> flag_or_fail(const json& params, std::string_view key, std::optional<EngineError>& error) {
  const json* v = member(params, key);
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_boolean()) return v->get<bool>();
  if (!error) error = bad(kBlendingId, fmt::format("{}: expected true or false (got {})", key, v->dump()));
  return std::nullopt;
}

}  // namespace

Reply blending_options(Session& session, const json& params) {
  auto id = commands::layer_param(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  std::optional<color::blend::BlendMode> blend;
  if (const json* v = member(params, "blend"); v && v->is_string()) {
    blend = commands::blend_from_str(v->get<std::string>());
    if (!blend) return std::unexpected(bad(kBlendingId, fmt::format("unknown blend mode `{}`", v->get<std::string>())));
  }
  const auto percent = [&](std::string_view key) -> std::optional<float> {
    const json* v = member(params, key);
    if (!v || !v->is_number()) return std::nullopt;
    return std::clamp(v->get<float>() / 100.0f, 0.0f, 1.0f);
  };
  const std::optional<float> opacity = percent("opacity");
  const std::optional<float> fill_opacity = percent("fillOpacity");
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  const color::ColorMode mode = st->document()->mode;

  bool reset = false;
  std::vector<BlendEntry> entries;
  if (const json* v = member(params, "blendIf")) {
    if (v->is_null()) {
      reset = true;
    } else if (v->is_object() || v->is_array()) {
      const json list = v->is_object() ? json::array({*v}) : *v;
      for (const json& e : list) {
        const json empty = json::object();
        const json& entry = e.is_object() ? e : empty;
        BlendEntry be;
        auto ch = blend_channel(member(entry, "channel"), mode);
        if (!ch) return std::unexpected(std::move(ch.error()));
        be.channel = *ch;
        auto t = blend_range(entry, "thisLayer");
        if (!t) return std::unexpected(std::move(t.error()));
        auto u = blend_range(entry, "underlying");
        if (!u) return std::unexpected(std::move(u.error()));
        be.this_layer = *t;
        be.underlying = *u;
        entries.push_back(be);
      }
    } else {
      return std::unexpected(bad(kBlendingId, "blendIf: expected an object, a list of objects or null"));
    }
  }

  std::optional<doc::advanced::Knockout> knockout;
  if (const json* v = member(params, "knockout"); v && !v->is_null()) {
    if (v->is_string()) {
      knockout = doc::advanced::knockout_from_name(v->get<std::string>());
      if (!knockout)
        return std::unexpected(
            bad(kBlendingId, fmt::format("knockout: expected none, shallow or deep (got `{}`)", v->get<std::string>())));
    } else {
      return std::unexpected(
          bad(kBlendingId, fmt::format("knockout: expected \"none\", \"shallow\" or \"deep\" (got {})", v->dump())));
    }
  }

  std::optional<std::uint32_t> excluded;
  if (const json* v = member(params, "channels"); v && !v->is_null()) {
    if (!v->is_array())
      return std::unexpected(
          bad(kBlendingId, fmt::format("channels: expected a list of true/false per colour channel (got {})", v->dump())));
    const std::size_t count = color::channels(mode);
    if (v->size() > count)
      return std::unexpected(bad(kBlendingId, fmt::format("channels: a {} document has {} colour channel(s), got {}",
                                                          mode_name(mode), count, v->size())));
    std::uint32_t m = 0;
    for (std::size_t i = 0; i < v->size(); ++i) {
      const json& b = (*v)[i];
      if (!b.is_boolean())
        return std::unexpected(bad(kBlendingId, fmt::format("channels[{}]: expected true or false (got {})", i, b.dump())));
      if (!b.get<bool>()) m |= 1u << i;
    }
    excluded = m;
  }

  std::optional<EngineError> flag_error;
  const std::optional<bool> interior = flag_or_fail(params, "blendInteriorEffectsAsGroup", flag_error);
  const std::optional<bool> clipped = flag_or_fail(params, "blendClippedLayersAsGroup", flag_error);
  const std::optional<bool> shapes = flag_or_fail(params, "transparencyShapesLayer", flag_error);
  const std::optional<bool> mask_hides = flag_or_fail(params, "layerMaskHidesEffects", flag_error);
  const std::optional<bool> vector_hides = flag_or_fail(params, "vectorMaskHidesEffects", flag_error);
  if (flag_error) return std::unexpected(std::move(*flag_error));

  auto r = session.edit("Blending Options", [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    doc::Layer* l = d.layer_mut(*id);
    if (!l) return std::unexpected(EngineError::NoSuchLayer{*id});
    if (blend) {
      if (*blend == color::blend::BlendMode::PassThrough && l->kind() != doc::ContentKind::Group)
        return std::unexpected(failed("Pass Through is for groups"));
      l->blend = *blend;
    }
    if (opacity) l->opacity = *opacity;
    if (fill_opacity) l->fill_opacity = *fill_opacity;
    if (reset) l->blend_if.ranges.clear();
    for (const BlendEntry& e : entries) {
      RangePair pair = e.channel < l->blend_if.ranges.size() ? l->blend_if.ranges[e.channel] : RangePair{};
      if (e.this_layer) pair[0] = *e.this_layer;
      if (e.underlying) pair[1] = *e.underlying;
      l->blend_if.set(e.channel, pair);
    }
    if (knockout) l->advanced.knockout = *knockout;
    if (interior) l->advanced.blend_interior = *interior;
    if (clipped) l->advanced.blend_clipped = *clipped;
    if (shapes) l->advanced.transparency_shapes = *shapes;
    if (mask_hides) l->advanced.layer_mask_hides_effects = *mask_hides;
    if (vector_hides) l->advanced.vector_mask_hides_effects = *vector_hides;
    if (excluded) l->excluded_channels = *excluded;
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json(nullptr);
}

Reply content_options(Session& session) {
  auto l = active_layer_of(session);
  if (!l) return std::unexpected(failed(std::move(l.error())));
  const doc::Layer& layer = **l;
  std::string edit;
  switch (layer.kind()) {
    case doc::ContentKind::Raster:
      return std::unexpected(failed("Pixel layers have no content options"));
    case doc::ContentKind::Group:
      return std::unexpected(failed("Group layers have no content options"));
    case doc::ContentKind::Adjustment:
      edit = "adjustment:" + std::string(commands::adjustment_kind(static_cast<std::uint8_t>(
                                 std::min<std::size_t>(std::get<doc::adjust::Adjustment>(layer.content).index(), 255))));
      break;
    case doc::ContentKind::Fill:
      edit = "fill";
      break;
    case doc::ContentKind::Text:
      edit = "text";
      break;
    case doc::ContentKind::Shape:
      edit = "shape";
      break;
    case doc::ContentKind::Smart:
      edit = "smartObject";
      break;
  }
  return json{{"layer", layer.id.value}, {"edit", edit}};
}

float normalize_angle(float angle) {
  float a = std::fmod(angle + 180.0f, 360.0f);
  if (a < 0.0f) a += 360.0f;
  return a - 180.0f;
}

Reply global_light(Session& session, const json& params) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  doc::effects::GlobalLight light = st->document()->global_light;
  if (const json* v = member(params, "angle"); v && v->is_number()) light.angle = v->get<float>();
  if (const json* v = member(params, "altitude"); v && v->is_number()) light.altitude = v->get<float>();
  light.angle = normalize_angle(light.angle);
  light.altitude = std::clamp(light.altitude, 0.0f, 90.0f);
  auto r = session.edit("Global Light", [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    d.global_light = light;
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json{{"angle", light.angle}, {"altitude", light.altitude}};
}

Reply scale_effects(Session& session, const json& params) {
  float scale = 100.0f;
  if (const json* v = member(params, "scale"); v && v->is_number()) scale = v->get<float>();
  scale = std::clamp(scale, 1.0f, 1000.0f);
  const float factor = scale / 100.0f;
  auto id = commands::layer_param(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  if (!session.active_state()) return std::unexpected(EngineError::NoDocument{});
  auto r = session.edit("Scale Effects", [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    doc::Layer* l = d.layer_mut(*id);
    if (!l) return std::unexpected(EngineError::NoSuchLayer{*id});
    image_cmds::scale_effects(l->effects, factor);
    l->effects.psd_raw = {};
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json(nullptr);
}

namespace {

constexpr std::array<std::string_view, 10> kEffectNames{"Drop Shadow", "Inner Shadow",     "Outer Glow",
                                                        "Inner Glow",  "Stroke",           "Color Overlay",
                                                        "Gradient Overlay", "Pattern Overlay", "Satin",
                                                        "Bevel & Emboss"};

doc::effects::FxCommon* common_of(doc::effects::Effect& e) {
  return std::visit(
      [](auto& fx) -> doc::effects::FxCommon* {
        if constexpr (requires { fx.common; }) return &fx.common;
        else return nullptr;
      },
      e);
}

// Effects drawn behind the layer become layers below it; the others are
// clipped to it above.
bool goes_below(const doc::effects::Effect& e) {
  namespace fx = doc::effects;
  switch (e.index()) {
    case fx::kDropShadow:
    case fx::kOuterGlow:
      return true;
    case fx::kStroke:
      return std::get<fx::kStroke>(e).position == fx::StrokePosition::Outside;
    case fx::kBevelEmboss: {
      const fx::BevelStyle s = std::get<fx::kBevelEmboss>(e).style;
      return s == fx::BevelStyle::OuterBevel || s == fx::BevelStyle::Emboss || s == fx::BevelStyle::PillowEmboss;
    }
    default:
      return false;
  }
}

}  // namespace

Reply create_layer(Session& session, const json& params) {
  auto id = commands::layer_param(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  if (!session.active_state()) return std::unexpected(EngineError::NoDocument{});
  std::size_t created = 0;
  auto r = session.edit("Create Layers", [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    const doc::Layer* source = d.layer(*id);
    if (!source) return std::unexpected(EngineError::NoSuchLayer{*id});
    std::vector<const doc::effects::Effect*> convert;
    for (const auto& e : source->effects.items)
      if (doc::effects::is_enabled(e)) convert.push_back(&e);
    if (convert.empty() || !source->effects.enabled) return std::unexpected(failed("the layer has no layer effects"));

    const geom::Rect canvas = layer_detail::canvas_rect(d.size);
    geom::Rect region = canvas;
    if (const raster::Surface* s = source->surface()) {
      const geom::Rect content = s->content_bounds();
      if (!content.is_empty()) region = canvas.is_empty() ? content : content.union_(canvas);
    }
    region = {layer_detail::sat32(std::int64_t{region.x0} - 256), layer_detail::sat32(std::int64_t{region.y0} - 256),
              layer_detail::sat32(std::int64_t{region.x1} + 256), layer_detail::sat32(std::int64_t{region.y1} + 256)};
    const color::PixelFormat format = d.layer_format();

    std::vector<doc::Layer> below, above;
    for (const doc::effects::Effect* effect : convert) {
      doc::Layer work = *source;
      work.visible = true;
      work.opacity = 1.0f;
      work.fill_opacity = 0.0f;
      work.blend = color::blend::BlendMode::Normal;
      work.clipped = false;
      work.mask.reset();
      work.effects.psd_raw = {};
      work.effects.items = {*effect};
      color::blend::BlendMode blend = color::blend::BlendMode::Normal;
      float opacity = 1.0f;
      if (doc::effects::FxCommon* c = common_of(work.effects.items.front())) {
        blend = c->blend;
        opacity = c->opacity;
        c->blend = color::blend::BlendMode::Normal;
        c->opacity = 1.0f;
      }
      doc::Document scratch = doc::Document::create("fx", d.size.width, d.size.height, d.mode, d.depth);
      scratch.global_light = d.global_light;
      scratch.patterns = d.patterns;
      scratch.layers.push_back(std::move(work));
      auto rendered = compose::render_tiled(scratch, region, compose::kTileSide);
      if (!rendered) return std::unexpected(failed(rendered.error().message()));
      raster::Surface surface = raster::Surface::create(format);
      std::vector<float> samples(rendered->pixels.size() * format.channels());
      for (std::size_t i = 0; i < rendered->pixels.size(); ++i)
        raster::from_rgba_into(format, rendered->pixels[i],
                               std::span<float>(samples.data() + i * format.channels(), format.channels()));
      surface.write_region(region, samples);
      surface.prune();
      doc::Layer made = doc::Layer::create(
          source->name + "'s " + std::string(kEffectNames[effect->index()]), std::move(surface));
      made.blend = blend;
      made.opacity = opacity;
      made.clipped = !goes_below(*effect);
      (goes_below(*effect) ? below : above).push_back(std::move(made));
    }

    auto path = d.path_of(*id);
    if (!path || path->empty()) return std::unexpected(failed("bad layer path"));
    std::vector<doc::Layer>* list = &d.layers;
    for (std::size_t i = 0; i + 1 < path->size(); ++i) {
      if ((*path)[i] >= list->size() || !(*list)[(*path)[i]].group()) return std::unexpected(failed("bad layer path"));
      list = &(*list)[(*path)[i]].group()->children;
    }
    std::size_t index = path->back();
    if (index >= list->size()) return std::unexpected(failed("bad layer path"));
    doc::Layer& target = (*list)[index];
    target.effects.items.clear();
    target.effects.psd_raw = {};
    created = below.size() + above.size();
    list->insert(list->begin() + static_cast<std::ptrdiff_t>(index + 1), std::make_move_iterator(above.begin()),
                 std::make_move_iterator(above.end()));
    list->insert(list->begin() + static_cast<std::ptrdiff_t>(index), std::make_move_iterator(below.begin()),
                 std::make_move_iterator(below.end()));
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json{{"layers", created}};
}

}  // namespace layer_menu_cmds
}  // namespace quorvantis::engine
