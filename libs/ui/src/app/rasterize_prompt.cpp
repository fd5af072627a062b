#include "quorvantis/ui/app/rasterize_prompt.h"

#include <array>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/icons.h"
#include "quorvantis/ui/region.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui {

using Json = base::json::Value;
using state::Tool;

namespace rasterize_prompt {

namespace {

struct Kind {
  std::string_view name;
  std::string_view command;
  std::string_view message;
};

constexpr std::array<Kind, 4> kKinds{{
    {"type", "layer.rasterize.type",
     "This type layer must be rasterized before proceeding. Its text will no longer be editable. Rasterize the "
     "type?"},
    {"shape", "layer.rasterize.shape",
     "This shape layer must be rasterized before proceeding. It will no longer be editable as a shape. Rasterize "
     "the shape?"},
    {"smartObject", "layer.rasterize.smartObject",
     "This Smart Object must be rasterized before proceeding. Its contents will no longer be editable. Rasterize "
     "the Smart Object?"},
    {"fill", "layer.rasterize.fillContent",
     "This fill layer must be rasterized before proceeding. Its fill content will no longer be editable. "
     "Rasterize the layer?"},
}};

const Kind* kind_named(std::string_view name) {
  for (const Kind& k : kKinds)
    if (k.name == name) return &k;
  return nullptr;
}

std::size_t undo_steps(const QuorvantisApp& app) {
  const engine::DocState* st = app.session.active_state();
  return st ? st->history.undo_states.size() : 0;
}

}  // namespace

bool concerns(Tool tool, bool gradient_classic) {
  switch (tool) {
    case Tool::Brush: case Tool::Pencil: case Tool::MixerBrush: case Tool::Eraser: case Tool::BackgroundEraser:
    case Tool::MagicEraser: case Tool::PaintBucket: case Tool::SpotHealing: case Tool::Healing: case Tool::RedEye:
    case Tool::CloneStamp: case Tool::PatternStamp: case Tool::HistoryBrush: case Tool::Blur: case Tool::Sharpen:
    case Tool::Smudge: case Tool::Dodge: case Tool::Burn: case Tool::Sponge:
      return true;
    case Tool::Gradient:
      return gradient_classic;
    default:
      return false;
  }
}

std::optional<std::pair<std::string, doc::LayerId>> needed(QuorvantisApp& app, Tool) {
  // A press aimed at a mask never paints the layer's content.
  if (app.state.layer_mask_target || app.state.vector_mask_target) return std::nullopt;
  const engine::DocState* st = app.session.active_state();
  if (!st || !st->active) return std::nullopt;
  const doc::Document& d = *st->document();
  const doc::Layer* layer = d.layer(*st->active);
  if (!layer) return std::nullopt;
  const doc::Locks locks = d.effective_locks(layer->id);
  if (locks.pixels || locks.all) return std::nullopt;
  switch (layer->kind()) {
    case doc::ContentKind::Text: return std::pair{std::string("type"), layer->id};
    case doc::ContentKind::Shape: return std::pair{std::string("shape"), layer->id};
    case doc::ContentKind::Smart: return std::pair{std::string("smartObject"), layer->id};
    case doc::ContentKind::Fill: return std::pair{std::string("fill"), layer->id};
    default: return std::nullopt;
  }
}

bool intercept(QuorvantisApp& app, Tool tool, double x, double y, float pressure) {
  if (!concerns(tool, app.state.tool_options.gradient_classic)) return false;
  const auto need = needed(app, tool);
  if (!need) return false;
  for (const state::Dialog& dialog : app.state.dialogs)
    if (dialog.params.get().is_object() && dialog.params.get().contains("__rasterize")) return true;
  open(app, need->first, need->second, tool, {x, y, static_cast<double>(pressure)});
  return true;
}

std::uint64_t open(QuorvantisApp& app, std::string_view kind, doc::LayerId layer, Tool tool,
                   std::array<double, 3> at) {
  const Kind* k = kind_named(kind);
  Json fields{{"__rasterize", std::string(kind)},
              {"__command", k ? std::string(k->command) : std::string()},
              {"__label", "Ambrelune"},
              {"message", k ? std::string(k->message) : std::string()},
              {"layer", layer.value},
              {"tool", std::string(state::name(tool))},
              {"at", Json::array({at[0], at[1], at[2]})}};
  return app.state.open_dialog(state::DialogKind::Command, base::JsonValue(std::move(fields)));
}

void body(Region& region, const Json& fields) {
  const Tokens tokens = Tokens::get(region.ctx());
  std::string message = "This layer must be rasterized before proceeding.";
  if (fields.is_object())
    if (auto it = fields.find("message"); it != fields.end() && it->is_string()) message = it->get<std::string>();
  region.horizontal([&](Region& row) {
    auto [cell, unused] = row.allocate_exact_size({32.0f, 32.0f}, Sense::hover());
    icons::paint(row.painter(), icons::image("triangle-alert", tokens.warning, 30.0f),
                 Rect::from_center_size(cell.center(), {30.0f, 30.0f}));
    row.colored_label(i18n::t(message), FontId::proportional(13.0f), tokens.text);
  });
}

std::expected<base::JsonValue, std::string> confirm(QuorvantisApp& app, const Json& fields) {
  const Kind* kind = nullptr;
  if (fields.is_object())
    if (auto it = fields.find("__rasterize"); it != fields.end() && it->is_string())
      kind = kind_named(it->get<std::string>());
  if (!kind) return std::unexpected(std::string("not a rasterize prompt"));
  auto layer_it = fields.find("layer");
  if (layer_it == fields.end() || !layer_it->is_number_integer() || layer_it->get<std::int64_t>() < 0)
    return std::unexpected(std::string("the prompt has no layer"));
  const doc::LayerId layer{static_cast<std::uint64_t>(layer_it->get<std::int64_t>())};
  auto rasterized = app.run_command(kind->command, Json{{"layer", layer.value}});
  if (!rasterized) return std::unexpected(rasterized.error());

  bool painted = false;
  std::optional<Tool> tool;
  if (auto it = fields.find("tool"); it != fields.end() && it->is_string()) tool = state::tool_from_name(it->get<std::string>());
  std::vector<double> at;
  if (auto it = fields.find("at"); it != fields.end() && it->is_array())
    for (const Json& v : *it)
      if (v.is_number()) at.push_back(v.get<double>());
  if (tool && at.size() >= 2) {
    const float pressure = at.size() == 2 ? 1.0f : static_cast<float>(std::clamp(at[2], 0.0, 1.0));
    app.state.tool = *tool;
    const engine::DocState* st = app.session.active_state();
    if (st && st->active == layer && std::isfinite(at[0]) && std::isfinite(at[1])) {
      const std::size_t before = undo_steps(app);
      auto route = [&](canvas::ToolEventKind kind) {
        const canvas::ToolEvent e{kind, pressure, {at[0], at[1]}};
        if (app.tool_router) app.tool_router(app, e);
        else canvas::tool_event(app, e, Modifiers{});
      };
      route(canvas::ToolEventKind::Press);
      route(canvas::ToolEventKind::Release);
      painted = undo_steps(app) != before;
    }
  }
  return base::JsonValue(Json{{"rasterized", rasterized->get()}, {"painted", painted}});
}

}  // namespace rasterize_prompt

namespace quick_pick {

bool pointer(QuorvantisApp& app, const canvas::ToolEvent& event, Modifiers modifiers) {
  if (event.kind == canvas::ToolEventKind::Drag) return app.quick_pick;
  if (event.kind == canvas::ToolEventKind::Release) return std::exchange(app.quick_pick, false);
  const bool lasso = app.gesture && app.gesture->lasso.has_value();
  if (lasso || !app.session.active_state() || !(modifiers.alt && modifiers.ctrl && modifiers.mac_cmd)) return false;
  auto coordinate = [](double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); };
  auto r = app.run_command("layer.pickAt", Json{{"x", coordinate(event.position[0])},
                                                {"y", coordinate(event.position[1])},
                                                {"target", "layer"},
                                                {"mode", "replace"}});
  if (!r) {
    app.state.status = r.error();
    app.state.status_error = true;
  }
  app.quick_pick = true;
  return true;
}

}  // namespace quick_pick

}  // namespace quorvantis::ui
