// The four destructive tone commands: their parameter readers, which never
// refuse (wrong types take defaults, numbers are clamped), and their
// handlers over the shared target, selection and commit steps.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "quorvantis/compose/render.h"
#include "quorvantis/engine/adjust_cmds.h"
#include "quorvantis/engine/channels.h"
#include "quorvantis/engine/params.h"
#include "quorvantis/engine/routines.h"
#include "quorvantis/engine/session.h"
#include "quorvantis/raster/pixel.h"

namespace quorvantis::engine::adjust_cmds {

using json = base::json::Value;
namespace tone = algo::tone;

namespace {

// A number of any representation, clamped; the default for anything else.
float number_or(const json& params, std::string_view key, float fallback, float min, float max) {
  float v = fallback;
  if (params.is_object())
    if (auto it = params.find(key); it != params.end() && it->is_number()) {
      const double d = it->get<double>();
      if (!std::isnan(d)) v = static_cast<float>(std::clamp(d, static_cast<double>(min), static_cast<double>(max)));
    }
  return std::clamp(v, min, max);
}

bool bool_or(const json& params, std::string_view key, bool fallback) {
  if (params.is_object())
    if (auto it = params.find(key); it != params.end() && it->is_boolean()) return it->get<bool>();
  return fallback;
}

// A non-negative JSON integer; fractional and negative numbers do not count.
std::optional<std::uint64_t> index_of(const json& params, std::string_view key) {
  if (!params.is_object()) return std::nullopt;
  auto it = params.find(key);
  if (it == params.end()) return std::nullopt;
  return commands::non_negative(*it);
}

// The first channel of `selection` over `rect`, one weight per pixel.
std::vector<float> coverage(const raster::Surface& selection, const geom::Rect& rect) {
  const std::size_t n = static_cast<std::size_t>(rect.area());
  std::vector<float> out(n, 0.0f);
  const std::uint32_t ch = selection.format().channels();
  std::vector<float> samples;
  if (ch == 0 || !selection.read_region_into(rect, samples)) return out;
  for (std::size_t i = 0; i < n; ++i) out[i] = samples[i * ch];
  return out;
}

std::span<float> floats_of(compose::Buffer& buffer) {
  return {reinterpret_cast<float*>(buffer.pixels.data()), buffer.pixels.size() * 4};
}

// Finds the target surface on the copy, runs the operation within the
// selection and commits one undo step.
Reply run_on_target(Session& s, const json& params, std::string_view label, const PixelOp& op) {
  const DocState* st = s.active_state();
  const std::optional<doc::LayerId> layer = st ? st->active : std::nullopt;
  const channel_cmds::CommandTarget target = channel_cmds::target_of(params);
  const bool pixels = std::holds_alternative<channel_cmds::Pixels>(target);
  if (pixels && !layer) return std::unexpected(failed("no active layer"));
  if (!st) return std::unexpected(EngineError::NoDocument{});
  auto r = s.edit(label, [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    const std::optional<raster::Surface> selection = d.selection;
    const raster::Surface* mask = selection ? &*selection : nullptr;
    if (pixels) {
      auto surface = commands::paint_surface(d, *layer, json());
      if (!surface) return std::unexpected(std::move(surface.error()));
      process_surface(**surface, mask, op);
      return {};
    }
    raster::Surface* surface = nullptr;
    if (std::holds_alternative<channel_cmds::Mask>(target)) {
      if (!layer) return std::unexpected(failed("no active layer"));
      auto m = commands::paint_surface(d, *layer, json{{"target", "mask"}});
      if (!m) return std::unexpected(std::move(m.error()));
      surface = *m;
    } else {
      auto c = channel_cmds::channel_surface_for_filter(d, params);
      if (!c) return std::unexpected(std::move(c.error()));
      surface = *c;
    }
    if (surface) {
      process_surface(*surface, mask, op);
      surface->prune();
    }
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json();
}

}  // namespace

// ---- Shadows/Highlights ----

tone::ShadowsHighlights shadows_highlights_params(const json& params) {
  tone::ShadowsHighlights p;
  p.shadow_amount = number_or(params, "shadowAmount", 35.0f, 0.0f, 100.0f);
  p.shadow_tone = number_or(params, "shadowTone", 50.0f, 0.0f, 100.0f);
  p.shadow_radius = number_or(params, "shadowRadius", 30.0f, 0.0f, 2500.0f);
  p.highlight_amount = number_or(params, "highlightAmount", 0.0f, 0.0f, 100.0f);
  p.highlight_tone = number_or(params, "highlightTone", 50.0f, 0.0f, 100.0f);
  p.highlight_radius = number_or(params, "highlightRadius", 30.0f, 0.0f, 2500.0f);
  p.color = number_or(params, "color", 20.0f, -100.0f, 100.0f);
  p.midtone = number_or(params, "midtone", 0.0f, -100.0f, 100.0f);
  p.black_clip = number_or(params, "blackClip", 0.01f, 0.0f, 50.0f);
  p.white_clip = number_or(params, "whiteClip", 0.01f, 0.0f, 50.0f);
  return p;
}

PixelOp shadows_highlights_op(const tone::ShadowsHighlights& p) {
  return [p](std::span<float> rgba, const geom::Rect& rect) {
    tone::shadows_highlights(rgba, static_cast<std::size_t>(std::max<std::int64_t>(rect.width(), 0)),
                             static_cast<std::size_t>(std::max<std::int64_t>(rect.height(), 0)), p);
  };
}

Reply shadows_highlights(Session& s, const json& params) {
  return run_on_target(s, params, "Shadows/Highlights", shadows_highlights_op(shadows_highlights_params(params)));
}

// ---- Replace Color ----

Reply replace_color(Session& s, const json& params) {
  const commands::ColorParam fg{s.tools.foreground[0], s.tools.foreground[1], s.tools.foreground[2], 1.0f};
  const commands::ColorParam c = commands::color_param(params, "color", fg);
  const std::array<float, 3> colour{c[0], c[1], c[2]};
  const float fuzziness = number_or(params, "fuzziness", 40.0f, 0.0f, 200.0f);
  const float hue = number_or(params, "hue", 0.0f, -180.0f, 180.0f);
  const float saturation = number_or(params, "saturation", 0.0f, -100.0f, 100.0f);
  const float lightness = number_or(params, "lightness", 0.0f, -100.0f, 100.0f);
  return run_on_target(s, params, "Replace Color", [=](std::span<float> rgba, const geom::Rect&) {
    tone::replace_color(rgba, colour, fuzziness, hue, saturation, lightness);
  });
}

// ---- Match Color ----

Reply match_color(Session& s, const json& params) {
  constexpr std::string_view kId = "image.adjustments.matchColor";
  tone::MatchColor options;
  options.luminance = number_or(params, "luminance", 100.0f, 1.0f, 200.0f);
  options.intensity = number_or(params, "intensity", 100.0f, 1.0f, 200.0f);
  options.fade = number_or(params, "fade", 0.0f, 0.0f, 100.0f);
  options.neutralize = bool_or(params, "neutralize", false);

  std::optional<tone::LabStats> source_stats;
  if (const auto source = index_of(params, "source")) {
    if (*source >= s.docs.size()) return std::unexpected(invalid_params(kId, fmt::format("no document {}", *source)));
    const doc::Document& src = *s.docs[*source].document();
    const std::optional<std::uint64_t> layer_id = index_of(params, "sourceLayer");
    const bool use_selection = bool_or(params, "useSelectionInSource", false);
    const geom::Rect rect{0, 0, static_cast<std::int32_t>(src.size.width), static_cast<std::int32_t>(src.size.height)};
    std::optional<compose::Buffer> pixels;
    if (layer_id) {
      const doc::LayerId id{*layer_id};
      const doc::Layer* l = src.layer(id);
      if (!l) return std::unexpected(EngineError::NoSuchLayer{id});
      auto r = compose::render_layer(*l, rect, compose::RenderModes::of(src));
      if (!r) return std::unexpected(failed(r.error().message()));
      pixels = std::move(*r);
    } else {
      auto r = compose::render_tiled(src, rect, compose::kTileSide);
      if (!r) return std::unexpected(failed(r.error().message()));
      pixels = std::move(*r);
    }
    std::optional<std::vector<float>> weights;
    if (use_selection && src.selection) weights = coverage(*src.selection, rect);
    source_stats = tone::lab_stats(floats_of(*pixels), weights ? std::optional<std::span<const float>>(*weights)
                                                               : std::nullopt);
    if (!source_stats) return std::unexpected(invalid_params(kId, "the source has no opaque pixels"));
  }
  const bool use_target_selection = bool_or(params, "useSelectionInTarget", false);
  const DocState* st = s.active_state();
  std::optional<raster::Surface> target_selection;
  if (st && use_target_selection) target_selection = st->document()->selection;

  return run_on_target(s, params, "Match Color", [&](std::span<float> rgba, const geom::Rect& rect) {
    std::vector<float> weights;
    if (target_selection) weights = coverage(*target_selection, rect);
    const auto stats = tone::lab_stats(
        rgba, target_selection ? std::optional<std::span<const float>>(weights) : std::nullopt);
    if (!stats) return;
    tone::match_color(rgba, *stats, source_stats, options);
  });
}

// ---- HDR Toning ----

tone::HdrToning hdr_toning_params(const json& params) {
  tone::HdrToning p;
  p.radius = number_or(params, "radius", 30.0f, 1.0f, 500.0f);
  p.strength = number_or(params, "strength", 0.5f, 0.1f, 4.0f);
  p.gamma = number_or(params, "gamma", 1.0f, 0.1f, 2.0f);
  p.exposure = number_or(params, "exposure", 0.0f, -5.0f, 5.0f);
  p.detail = number_or(params, "detail", 30.0f, -100.0f, 300.0f);
  p.shadow = number_or(params, "shadow", 0.0f, -100.0f, 100.0f);
  p.highlight = number_or(params, "highlight", 0.0f, -100.0f, 100.0f);
  p.vibrance = number_or(params, "vibrance", 0.0f, -100.0f, 100.0f);
  p.saturation = number_or(params, "saturation", 20.0f, -100.0f, 100.0f);
  if (params.is_object())
    if (auto it = params.find("curve"); it != params.end() && it->is_array())
      for (const json& e : *it)
        if (e.is_array() && e.size() >= 2 && e[0].is_number() && e[1].is_number())
          p.curve.push_back({static_cast<float>(e[0].get<double>()) / 255.0f,
                             static_cast<float>(e[1].get<double>()) / 255.0f});
  return p;
}

Reply hdr_toning(Session& s, const json& params) {
  const tone::HdrToning p = hdr_toning_params(params);
  if (!s.active_state()) return std::unexpected(EngineError::NoDocument{});
  auto r = s.edit("HDR Toning", [&](doc::Document& d, std::optional<doc::LayerId>& active) -> std::expected<void, EngineError> {
    const geom::Rect canvas{0, 0, static_cast<std::int32_t>(d.size.width), static_cast<std::int32_t>(d.size.height)};
    auto composite = compose::render_tiled(d, canvas, compose::kTileSide);
    if (!composite) return std::unexpected(failed(composite.error().message()));
    for (auto& px : composite->pixels) {
      const float a = px[3];
      for (int k = 0; k < 3; ++k) px[k] = px[k] * a + (1.0f - a);
      px[3] = 1.0f;
    }
    tone::hdr_toning(floats_of(*composite), composite->width(), composite->height(), p);

    using color::ColorMode;
    ColorMode mode = d.mode;
    if (mode == ColorMode::Bitmap || mode == ColorMode::Duotone) mode = ColorMode::Grayscale;
    if (mode == ColorMode::Indexed || mode == ColorMode::Multichannel) mode = ColorMode::Rgb;
    const color::PixelFormat format{mode, d.depth, true};
    raster::Surface surface = raster::Surface::create(format);
    const std::uint32_t ch = format.channels();
    std::vector<float> row(static_cast<std::size_t>(canvas.width()) * ch);
    for (std::int32_t y = 0; y < canvas.y1; ++y) {
      const auto src = composite->row(y);
      for (std::size_t x = 0; x < src.size(); ++x)
        raster::from_rgba_into(format, src[x], std::span<float>(row.data() + x * ch, ch));
      surface.write_region(geom::Rect{0, y, canvas.x1, y + 1}, row);
    }
    doc::Layer background = doc::Layer::create("Background", std::move(surface));
    background.locks.transparency = true;
    active = background.id;
    d.layers.clear();
    d.layers.push_back(std::move(background));
    d.selection.reset();
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json();
}

}  // namespace quorvantis::engine::adjust_cmds
