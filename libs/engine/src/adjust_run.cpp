// The handlers of the generated adjustment rows, Desaturate and Modify
// Adjustment: each reads its parameters through adjust_params::from_params
// before the document is touched.

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "quorvantis/engine/adjust_cmds.h"
#include "quorvantis/engine/adjust_params.h"
#include "quorvantis/engine/params.h"
#include "quorvantis/engine/routines.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine::commands {

using json = base::json::Value;
namespace da = doc::adjust;

namespace {

std::string kind_of(const json& params) {
  if (params.is_object())
    if (auto it = params.find("__kind"); it != params.end() && it->is_string()) return it->get<std::string>();
  return "invert";
}

color::ColorMode mode_of(const Session& s) {
  const DocState* st = s.active_state();
  return st ? st->document()->mode : color::ColorMode::Rgb;
}

// The record the parameters describe, the Curves eyedropper applied.
std::expected<da::Adjustment, EngineError> record_of(const Session& s, const std::string& kind, const json& params) {
  if (kind == "curves") {
    auto picked = adjust_params::curves_eyedropper_from_params(s, params);
    if (!picked) return std::unexpected(std::move(picked.error()));
    if (*picked) return da::Adjustment(std::move(**picked));
  }
  return adjust_params::from_params(kind, params, nullptr, mode_of(s));
}

}  // namespace

Reply apply_adjustment(Session& s, const json& params) {
  auto record = record_of(s, kind_of(params), params);
  if (!record) return std::unexpected(std::move(record.error()));
  return destructive_adjust(s, adjust_params::display_name(*record), *record, params);
}

Reply desaturate(Session& s, const json&) {
  da::HueSaturation h;
  h.saturation = -100.0f;
  // Null parameters: the layer pixels, whatever target was asked for.
  return destructive_adjust(s, "Desaturate", h, json());
}

Reply new_adjustment_layer(Session& s, const json& params) {
  const std::string kind = kind_of(params);
  auto record = record_of(s, kind, params);
  if (!record) return std::unexpected(std::move(record.error()));
  const std::string_view display = adjust_params::display_name(*record);
  const std::string label = fmt::format("New {} Layer", display);
  const std::string command = fmt::format("layer.newAdjustmentLayer.{}", kind);
  if (!s.active_state()) return std::unexpected(EngineError::NoDocument{});
  doc::LayerId id;
  auto r = s.edit(label, [&](doc::Document& d, std::optional<doc::LayerId>& active) -> std::expected<void, EngineError> {
    doc::Layer layer = doc::Layer::create(d.next_layer_name(display), std::move(*record));
    if (auto m = mask_new_layer(d, layer, params, command); !m) return std::unexpected(std::move(m.error()));
    id = d.insert_above(active, std::move(layer));
    active = id;
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json{{"layer", id.value}};
}

Reply set_adjustment(Session& s, const json& params) {
  auto target = layer_param(s, params);
  if (!target) return std::unexpected(std::move(target.error()));
  if (!s.active_state()) return std::unexpected(EngineError::NoDocument{});
  const bool has_settings = !adjust_params::user_keys(params).empty();
  auto r = s.edit("Modify Adjustment", [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    doc::Layer* layer = d.layer_mut(*target);
    if (!layer) return std::unexpected(EngineError::NoSuchLayer{*target});
    auto* current = std::get_if<da::Adjustment>(&layer->content);
    if (!current) return std::unexpected(failed("not an adjustment layer"));
    if (std::holds_alternative<da::Unsupported>(*current))
      return std::unexpected(failed("this adjustment can't be edited (kept as imported)"));
    const std::string_view kind = adjust_params::kind_name(*current);
    // Without settings the adjustment goes back to its kind's defaults.
    auto next = has_settings ? adjust_params::from_params(kind, params, current, d.mode)
                             : adjust_params::from_params(kind, json::object(), nullptr, d.mode);
    if (!next) return std::unexpected(std::move(next.error()));
    *current = std::move(*next);
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json();
}

}  // namespace quorvantis::engine::commands
