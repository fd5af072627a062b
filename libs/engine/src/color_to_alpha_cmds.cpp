// Color to Alpha: refuses channel targets, unsuitable documents and locked
// layers, checks its values, then runs as a filter.

#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "quorvantis/engine/filters.h"
#include "quorvantis/engine/params.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine::color_to_alpha_cmds {

using json = base::json::Value;

namespace {

constexpr std::string_view kId = "filter.other.colorToAlpha";

// The bottom top-level raster layer named "Background" with its
// transparency and position locks.
bool is_background(const doc::Document& d, const doc::Layer& layer) {
  if (d.layers.empty()) return false;
  const doc::Layer& bottom = d.layers.front();
  return bottom.id == layer.id && bottom.kind() == doc::ContentKind::Raster && bottom.name == "Background" &&
         bottom.locks.transparency && bottom.locks.position;
}

EngineError bad(std::string message) { return invalid_params(kId, std::move(message)); }

}  // namespace

CommandSpec spec() {
  return CommandSpec{kId, "Color to Alpha…", {"Filter", "Other"},
                     R"~({"color":color=#ffffff,"transparencyThreshold":0..1=0,"opacityThreshold":0..1=1})~", &enabled,
                     &run, std::nullopt, true};
}

Enabled enabled(const Session& session) {
  if (const DocState* st = session.active_state()) {
    const doc::Document& d = *st->document();
    const ChannelTarget& t = st->channel_view.target;
    if ((d.quick_mask && t.kind == ChannelTargetKind::Composite) ||
        (t.kind == ChannelTargetKind::Alpha && t.index < d.channels.size()))
      return std::unexpected(std::string("Color to Alpha works on layer pixels, not on a channel or Quick Mask"));
  }
  if (auto r = filters::has_filterable_layer(session); !r) return r;
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(std::string("no document open"));
  const doc::Document& d = *st->document();
  if (d.mode != color::ColorMode::Grayscale && d.mode != color::ColorMode::Rgb)
    return std::unexpected(fmt::format("Color to Alpha needs an RGB or Grayscale document (this one is {})",
                                       color::kColorModeNames[static_cast<std::size_t>(d.mode)]));
  auto layer = active_layer_of(session);
  if (!layer) return std::unexpected(std::move(layer.error()));
  const doc::Locks locks = d.effective_locks((*layer)->id);
  if (locks.pixels || locks.all) return std::unexpected(fmt::format("the layer \"{}\" is locked", (*layer)->name));
  if (locks.transparency && !is_background(d, **layer))
    return std::unexpected(fmt::format("the transparency of layer \"{}\" is locked", (*layer)->name));
  return {};
}

std::optional<EngineError> threshold(const json& params, std::string_view key) {
  if (!params.is_object()) return std::nullopt;
  auto it = params.find(key);
  if (it == params.end()) return std::nullopt;
  if (!it->is_number()) return bad(fmt::format("`{}` must be a number in 0..1", key));
  const double v = it->get<double>();
  if (!(std::isfinite(v) && v >= 0.0 && v <= 1.0)) return bad(fmt::format("`{}` must be in 0..1", key));
  return std::nullopt;
}

Reply run(Session& session, const json& params) {
  if (!params.is_object()) return std::unexpected(bad("params must be a JSON object"));
  if (auto it = params.find("color"); it != params.end()) {
    if (it->is_string()) {
      const std::string& s = it->get_ref<const std::string&>();
      if (!commands::parse_hex(s)) return std::unexpected(bad(fmt::format("`color` must be \"#rrggbb\", not {}", it->dump())));
    } else if (it->is_array() && (it->size() == 3 || it->size() == 4)) {
      for (const json& e : *it)
        if (!e.is_number() || !(e.get<double>() >= 0.0 && e.get<double>() <= 1.0))
          return std::unexpected(bad("`color` as an array must hold 3 or 4 numbers in 0..1"));
    } else {
      return std::unexpected(bad("`color` must be \"#rrggbb\" or [r, g, b] in 0..1"));
    }
  }
  for (std::string_view key : {"transparencyThreshold", "opacityThreshold"})
    if (auto e = threshold(params, key)) return std::unexpected(std::move(*e));
  return filters::run_filter(session, kId, params);
}

}  // namespace quorvantis::engine::color_to_alpha_cmds
