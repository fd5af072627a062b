// Synthetic input for automation: key presses, text, pointer moves and
// clicks go into the application's input queue and reach the toolkit as if
// the system had sent them, one release per frame. Document-space pointer
// events ("ui.pointer") choose the tool and the held Space key, keep a
// Colour Range dialog's pointer state and otherwise go straight to the
// canvas tools.

#include <cmath>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "control_methods.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/canvas_tool_menu.h"
#include "quorvantis/ui/app/layer_pick_ui.h"

namespace quorvantis::ui::control {

using Json = base::json::Value;

Vec2 screen_point(const QuorvantisApp& app, double x, double y) {
  const Rect area = app.document_area;
  const Vec2 centre = area.center();
  const std::optional<std::size_t> active = app.session.active;
  if (!active || !app.session.active_state() || *active >= app.state.views.size()) return centre;
  const state::View& view = app.state.views[*active];
  Rect shown = area;
  if (app.state.view_options.rulers) shown.min = {shown.min.x + 16.0f, shown.min.y + 16.0f};
  const Vec2 c = shown.center();
  float s = 0.0f;
  float k = 1.0f;
  if (std::fabs(view.rotation) >= 1e-8f) {
    const float a = view.rotation * 0.017453292f;
    s = std::sin(a);
    k = std::cos(a);
  }
  const float dx = static_cast<float>(x) - view.center[0];
  const float dy = static_cast<float>(y) - view.center[1];
  float rx = (dx * k - dy * s) * view.zoom;
  const float ry = (dy * k + dx * s) * view.zoom;
  if (app.state.view_options.flip_horizontal) rx = -rx;
  const Vec2 p{c.x + rx, c.y + ry};
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return centre;
  return p;
}

namespace methods {

namespace {

// "modifiers" when present, else the parameters themselves.
Modifiers modifiers_of(const Json& params) {
  const Json& from = params.is_object() && params.contains("modifiers") ? params["modifiers"] : params;
  const bool command = bool_param(from, "command").value_or(false);
  return Modifiers{bool_param(from, "alt").value_or(false), bool_param(from, "ctrl").value_or(false),
                   bool_param(from, "shift").value_or(false), command, command};
}

PointerButton button_of(const Json& params) {
  const std::optional<std::string> b = str_param(params, "button");
  if (b == "right" || b == "secondary") return PointerButton::Secondary;
  if (b == "middle") return PointerButton::Middle;
  return PointerButton::Primary;
}

Answer after_input(Call& c) {
  c.ctx.request_repaint();
  return Answer{Answer::AfterInput{}};
}

// The pointer at a screen point, then `count` clicks there.
Answer pointer_at(Call& c, std::uint64_t count) {
  const Vec2 at{static_cast<float>(num_param(c.params, "x").value_or(0.0)),
                static_cast<float>(num_param(c.params, "y").value_or(0.0))};
  const PointerButton button = button_of(c.params);
  std::vector<Event>& queue = c.app.synthetic_input;
  queue.push_back(PointerMovedEvent{at});
  for (std::uint64_t i = 0; i < count; ++i) {
    queue.push_back(PointerButtonEvent{at, button, Modifiers::none(), true});
    queue.push_back(PointerButtonEvent{at, button, Modifiers::none(), false});
  }
  return after_input(c);
}

}  // namespace

Answer key(Call& c) {
  const std::optional<std::string> name = str_param(c.params, "key");
  if (!name) return reply(err("missing `key`"));
  const std::optional<Key> k = key_from_name(*name);
  if (!k) return reply(err(fmt::format("unknown key `{}`", *name)));
  const Modifiers mods = modifiers_of(c.params);
  c.app.synthetic_input.push_back(KeyEvent{*k, std::nullopt, true, false, mods});
  c.app.synthetic_input.push_back(KeyEvent{*k, std::nullopt, false, false, mods});
  return after_input(c);
}

Answer type(Call& c) {
  std::optional<std::string> text = str_param(c.params, "text");
  if (!text) return reply(err("missing `text`"));
  c.app.synthetic_input.push_back(TextEvent{std::move(*text)});
  return after_input(c);
}

Answer move(Call& c) { return pointer_at(c, 0); }

Answer click(Call& c) {
  constexpr std::uint64_t kMostClicks = 256;
  const std::uint64_t count = uint_param(c.params, "count").value_or(1);
  if (count > kMostClicks) return reply(err(fmt::format("`count` must be at most {} (got {})", kMostClicks, count)));
  return pointer_at(c, count);
}

Answer pointer(Call& c) {
  const Json* events = c.params.is_object() && c.params.contains("events") ? &c.params["events"] : nullptr;
  if (!events || !events->is_array()) return reply(err("missing `events`"));
  QuorvantisApp& app = c.app;
  const Json& mods_from = c.params.contains("modifiers") ? c.params["modifiers"] : c.params;
  if (const std::optional<std::string> name = str_param(c.params, "tool"))
    if (const std::optional<state::Tool> tool = state::tool_from_name(*name)) app.state.tool = *tool;
  const bool space = bool_param(mods_from, "space").value_or(false);
  app.state.space_held = space;

  const Modifiers mods = modifiers_of(c.params);
  const bool secondary = button_of(c.params) == PointerButton::Secondary;
  enum class Kind { Press, Drag, Release };
  for (const Json& e : *events) {
    Kind kind = Kind::Drag;
    double x = 0.0, y = 0.0;
    float pressure = 1.0f;
    if (e.is_object()) {
      const std::optional<std::string> k = str_param(e, "kind");
      if (k == "down") kind = Kind::Press;
      else if (k == "up") kind = Kind::Release;
      x = num_param(e, "x").value_or(0.0);
      y = num_param(e, "y").value_or(0.0);
      pressure = static_cast<float>(num_param(e, "pressure").value_or(1.0));
    }
    if (!app.state.dialogs.empty()) {
      Json& top = app.state.dialogs.back().params.get();
      // A Colour Range dialog on top remembers whether the pointer is down,
      // so that drags keep sampling after a press.
      if (top.is_object() && top.contains("__colorRange")) {
        const bool was_down = top.contains("__pointerDown") && top["__pointerDown"].is_boolean() &&
                              top["__pointerDown"].get<bool>();
        top["__pointerDown"] = kind == Kind::Release ? false : kind == Kind::Press ? true : was_down;
        continue;
      }
    }
    // A secondary press opens the layer picker (Move tool or Command) or a
    // selection tool's context menu; the brush picker of the painting
    // tools is not built yet, so other tools take nothing.
    if (secondary) {
      if (kind != Kind::Press) continue;
      const Vec2 at = screen_point(app, x, y);
      if (app.state.tool == state::Tool::Move || mods.command) {
        app.state.canvas_menu.reset();
        layer_pick_ui::open(app, at, x, y);
      } else {
        canvas_tool_menu::open(app, app.state.tool, at);
      }
      continue;
    }
    if (app.gesture && canvas::is_repositioning_tool(app.gesture->tool)) canvas::set_repositioning(app, space);
    const canvas::ToolEventKind k = kind == Kind::Press     ? canvas::ToolEventKind::Press
                                    : kind == Kind::Release ? canvas::ToolEventKind::Release
                                                            : canvas::ToolEventKind::Drag;
    canvas::tool_event(app, canvas::ToolEvent{k, kind == Kind::Release ? 1.0f : pressure, {x, y}}, mods);
  }
  return reply(ok(Json{{"status", app.state.status}}));
}

}  // namespace methods
}  // namespace quorvantis::ui::control
