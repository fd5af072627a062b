// The default forms of the session's services: empty preset and pattern
// lists and the hooks of Services::defaults.

#include <iostream>

#include <nlohmann/json.hpp>

#include "quorvantis/engine/adjust_params.h"
#include "quorvantis/engine/filters.h"
#include "quorvantis/engine/layer_damage.h"
#include "quorvantis/engine/services.h"

#include "quorvantis/base/log.h"
#include "quorvantis/engine/tools.h"

namespace quorvantis::engine {

std::vector<BrushPreset> builtin_brush_presets() { return {}; }

std::vector<doc::pattern::Pattern> builtin_patterns() { return {}; }

namespace {

geom::Rect pixel_bounds(const doc::Layer& layer) {
  geom::Rect r;
  if (const doc::GroupContent* g = layer.group()) {
    for (const doc::Layer& child : g->children) r = r.union_(pixel_bounds(child));
    return r;
  }
  if (const raster::Surface* s = layer.surface()) return s->content_bounds();
  return r;
}

}  // namespace

Services Services::defaults() {
  Services s;
  s.drop_floating = [](Session&) -> std::expected<void, EngineError> {
    return std::unexpected(failed("floating pixels cannot be committed in this build"));
  };
  s.commit_child = [](Session&, std::size_t) -> std::expected<void, EngineError> { return {}; };
  s.fire_event = [](Session&, std::string_view) {};
  s.step_damage = [](const doc::Document& older, const doc::Document& newer) {
    return layer_multi_cmds::step_damage(older, newer);
  };
  s.slice_layer_bounds = [](const doc::Layer& layer) { return pixel_bounds(layer); };
  s.coalesce_journal = [](Session&, std::string_view, const base::json::Value&) { return false; };
  s.adjustment_builds_empty = [](std::string_view kind) {
    return adjust_params::from_params(kind, base::json::Value::object(), nullptr, color::ColorMode::Rgb).has_value();
  };
  s.is_filter = [](std::string_view id) { return filters::params_for(id, base::json::Value()).has_value(); };
  s.log_internal_error = [](std::string_view id, std::string_view what) {
    base::log::error("quorvantis_engine", "Ambrelune internal error: `" + std::string(id) + "` ended abnormally: " +
                                              std::string(what));
  };
  return s;
}

}  // namespace quorvantis::engine
