// Control methods that drive the window and the interface objects: focus,
// size and screenshots of the window, the menus, the modal dialogs, the
// canvas context menu, document windows and the GPU fault path.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "control_methods.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/engine/commands.h"
#include "quorvantis/engine/params.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/gpu_status.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/shell.h"

namespace quorvantis::ui::control {

using Json = base::json::Value;

std::string base64(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

base::JsonValue save_screenshot(QuorvantisApp& app, const ColorImage& image, const std::optional<std::string>& path) {
  if (!image.valid()) return err("the captured image is incomplete");
  if (!app.services.encode_png) return err("no PNG encoder configured");
  auto png = app.services.encode_png(image.width, image.height, image.rgba);
  if (!png) return err(png.error());
  if (!path)
    return ok(Json{{"base64", base64(*png)}, {"mime", "image/png"}, {"width", image.width}, {"height", image.height}});
  if (!app.services.automation_write) return err("automation write authority is not configured");
  if (auto written = app.services.automation_write(*path, *png); !written) return err(written.error());
  return ok(Json{{"height", image.height}, {"path", *path}, {"width", image.width}});
}

namespace methods {

namespace {

// An automation check of what a method is about to run; the refusal's text.
std::optional<std::string> refused(QuorvantisApp& app, std::string_view id, const Json& params) {
  if (!app.services.authorize_command) return std::nullopt;
  if (auto allowed = app.services.authorize_command(id, params); !allowed) return allowed.error();
  return std::nullopt;
}

state::Dialog* find_dialog(QuorvantisApp& app, std::uint64_t id) {
  auto& dialogs = app.state.dialogs;
  auto it = std::find_if(dialogs.begin(), dialogs.end(), [&](const state::Dialog& d) { return d.id == id; });
  return it == dialogs.end() ? nullptr : &*it;
}

// OK on a dialog: it closes and runs the command it stands for, if any.
std::expected<base::JsonValue, std::string> confirm_dialog(QuorvantisApp& app, std::uint64_t id) {
  state::Dialog* dialog = find_dialog(app, id);
  if (!dialog) return std::unexpected(fmt::format("no dialog {}", id));
  const Json params = dialog->params.get();
  std::erase_if(app.state.dialogs, [&](const state::Dialog& d) { return d.id == id; });
  if (params.is_object() && params.contains("__command") && params["__command"].is_string())
    return app.run(params["__command"].get<std::string>(), params);
  return base::JsonValue();
}

// Apply on the Preferences dialog: its values are stored, it stays open.
std::expected<base::JsonValue, std::string> apply_dialog(QuorvantisApp& app, std::uint64_t id) {
  state::Dialog* dialog = find_dialog(app, id);
  if (!dialog) return std::unexpected(fmt::format("no dialog {}", id));
  const Json& params = dialog->params.get();
  if (!params.is_object() || !params.contains("values"))
    return std::unexpected(std::string("Apply is only available for Preferences"));
  return app.run("prefs.set", Json{{"path", ""}, {"value", params["values"]}});
}

// The command a dialog will run when applied or confirmed, with its
// parameters; none when it runs none.
std::optional<std::pair<std::string, Json>> dialog_command(QuorvantisApp& app, std::uint64_t id, bool confirm) {
  const state::Dialog* dialog = find_dialog(app, id);
  if (!dialog) return std::nullopt;
  const Json& map = dialog->params.get();
  if (!map.is_object()) return std::nullopt;
  if (confirm && map.contains("__command") && map["__command"].is_string())
    return std::pair{map["__command"].get<std::string>(), map};
  if (!confirm && map.contains("values")) return std::pair{std::string("prefs.set"), Json{{"path", ""}, {"value", map["values"]}}};
  return std::nullopt;
}

Answer dialog_run(Call& c, bool confirm) {
  const std::optional<std::uint64_t> id = uint_param(c.params, "dialog");
  if (!id) return reply(err("missing `dialog`"));
  if (auto command = dialog_command(c.app, *id, confirm))
    if (auto refusal = refused(c.app, command->first, command->second)) return reply(err(*refusal));
  QuorvantisApp& app = c.app;
  return run_waiting(app, c.wait, [&] { return confirm ? confirm_dialog(app, *id) : apply_dialog(app, *id); });
}

}  // namespace

Vec2 resize_size(const Json& params) {
  // X11 windows measure at most 32767 in either direction.
  constexpr float kLargest = 32767.0f;
  const ShellOptions defaults;
  auto side = [&](std::string_view key, float fallback, int least) {
    float v = fallback;
    if (std::optional<double> d = num_param(params, key)) {
      v = static_cast<float>(*d);
      if (!std::isfinite(v)) v = fallback;
    }
    return std::clamp(static_cast<float>(base::sat_cast<int>(v)), static_cast<float>(least), kLargest);
  };
  return {side("width", 1280.0f, defaults.min_width), side("height", 800.0f, defaults.min_height)};
}

Answer focus(Call& c) {
  c.ctx.request_show();
  c.ctx.request_focus();
  c.ctx.request_repaint();
  return reply(ok(nullptr));
}

Answer resize(Call& c) {
  c.ctx.request_inner_size(resize_size(c.params));
  c.ctx.request_repaint();
  return reply(ok(nullptr));
}

Answer screenshot(Call& c) {
  if (bool_param(c.params, "focus") != false) c.ctx.request_focus();
  const std::uint64_t id = c.app.next_screenshot_id++;
  c.ctx.request_repaint();
  return Answer{Answer::Screenshot{id, str_param(c.params, "path")}};
}

Answer menu_list(Call& c) {
  Json items = Json::array();
  for (const menus::MenuItem& item : menus::menu_items(c.app)) {
    Json row{{"id", item.id},
             {"label", item.label},
             {"path", item.path},
             {"shortcut", item.shortcut ? Json(*item.shortcut) : Json()},
             {"enabled", item.enabled},
             {"checked", item.checked ? Json(*item.checked) : Json()}};
    if (item.color) row["color"] = *item.color;
    items.push_back(std::move(row));
  }
  return reply(ok(std::move(items)));
}

Answer menu_invoke(Call& c) {
  std::optional<std::string> command = str_param(c.params, "command");
  if (!command) command = str_param(c.params, "id");
  if (!command) return reply(err("missing `command`"));
  if (!menus::modal_allows(c.app, *command)) return reply(err("menu command is unavailable while a modal dialog is open"));
  const Json* given = member(c.params, "params");
  Json params = given ? *given : Json::object();
  if (auto refusal = refused(c.app, *command, params)) return reply(err(*refusal));
  QuorvantisApp& app = c.app;
  Context& ctx = c.ctx;
  return run_waiting(app, c.wait, [&] { return menus::invoke(app, ctx, *command, std::move(params)); });
}

Answer dialog_open(Call& c) {
  const std::string kind = str_param(c.params, "kind").value_or("");
  state::UiState& st = c.app.state;
  auto with_fields = [&](Json map) {
    if (const Json* fields = member(c.params, "fields"); fields && fields->is_object())
      for (const auto& [k, v] : fields->items()) map[k] = v;
    return map;
  };
  std::uint64_t id = 0;
  if (kind == "about" || kind == "About") {
    id = st.open_dialog(state::DialogKind::About, base::JsonValue(with_fields(Json::object())));
  } else if (kind == "newDocument" || kind == "NewDocument") {
    id = st.open_dialog(state::DialogKind::NewDocument, base::JsonValue(with_fields(state::UiState::new_document_fields().get())));
  } else if (kind == "command" || kind == "Command") {
    const std::optional<std::string> command = str_param(c.params, "command");
    if (!command) return reply(err("command dialogs need `command`"));
    id = st.open_dialog(state::DialogKind::Command, base::JsonValue(Json{{"__command", *command}}));
  } else if (kind == "layerStyle" || kind == "LayerStyle") {
    if (!engine::active_layer_of(c.app.session)) return reply(err("no active layer"));
    Json map = Json::object();
    if (std::optional<std::string> effect = str_param(c.params, "effect")) map["effect"] = *effect;
    id = st.open_dialog(state::DialogKind::LayerStyle, base::JsonValue(std::move(map)));
  } else if (kind == "colorPicker" || kind == "ColorPicker") {
    const std::string target = str_param(c.params, "target") == "background" ? "background" : "foreground";
    id = st.open_dialog(state::DialogKind::Command, base::JsonValue(Json{{"__colorPicker", target}}));
  } else {
    return reply(err(fmt::format("unknown dialog kind `{}`", kind)));
  }
  return reply(ok(Json{{"dialog", id}}));
}

Answer dialog_set(Call& c) {
  const std::optional<std::uint64_t> id = uint_param(c.params, "dialog");
  const std::optional<std::string> field = str_param(c.params, "field");
  if (!id || !field) return reply(err("need `dialog` and `field`"));
  const Json* value = member(c.params, "value");
  state::Dialog* dialog = find_dialog(c.app, *id);
  if (!dialog) return reply(err(fmt::format("no dialog {}", *id)));
  Json& map = dialog->params.get();
  if (!map.is_object()) map = Json::object();
  map[*field] = value ? *value : Json();
  return reply(ok(nullptr));
}

Answer dialog_apply(Call& c) { return dialog_run(c, false); }
Answer dialog_confirm(Call& c) { return dialog_run(c, true); }

Answer dialog_cancel(Call& c) {
  const std::optional<std::uint64_t> id = uint_param(c.params, "dialog");
  if (!id || !find_dialog(c.app, *id)) return reply(err("no such dialog"));
  std::erase_if(c.app.state.dialogs, [&](const state::Dialog& d) { return d.id == *id; });
  return reply(ok(nullptr));
}

Answer context_choose(Call& c) {
  if (!str_param(c.params, "id")) return reply(err("missing `id`"));
  // The canvas has no context menu of its own yet, so none is ever open.
  return reply(err("no canvas context menu is open"));
}

Answer window_open(Call& c) {
  if (const std::optional<std::uint64_t> document = uint_param(c.params, "document")) {
    if (*document >= c.app.session.docs.size()) return reply(err(fmt::format("no document {}", *document)));
    c.app.session.active = static_cast<std::size_t>(*document);
  }
  return reply(wrap(menus::invoke(c.app, c.ctx, "window.newWindowForDocument", Json::object())));
}

Answer window_close(Call& c) {
  const std::optional<std::uint64_t> id = uint_param(c.params, "window");
  if (!id) return reply(err("missing `window`"));
  if (std::erase_if(c.app.state.windows, [&](const state::DocWindow& w) { return w.id == *id; }) == 0)
    return reply(err(fmt::format("no window {}", *id)));
  return reply(ok(nullptr));
}

Answer gpu_simulate_loss(Call& c) {
  const bool error = bool_param(c.params, "error") == true;
  const gpu_canvas::Fault fault =
      error ? gpu_canvas::Fault{gpu_canvas::Fault::Kind::Error, "simulated error (ui.gpu.simulateLoss)"}
            : gpu_canvas::Fault{gpu_canvas::Fault::Kind::Lost, "simulated (ui.gpu.simulateLoss)"};
  const bool active = c.app.gpu_canvas.has_value();
  if (active) c.app.gpu_canvas->health->mark(fault);
  gpu_status::check(c.app, c.ctx);
  c.ctx.request_repaint();
  return reply(ok(Json{{"gpuInfo", gpu_status::system_info_json(c.app)["gpu"]}, {"wasActive", active}}));
}

Answer ui_inspect(Call& c) { return reply(ok(inspect(c.app, c.ctx))); }

// The keys "ui.set" takes, in the order its unknown-key message lists them.
constexpr std::array<std::string_view, 22> kSetKeys{
    "tool",        "panels",       "dock",         "dockTabs",        "dockWidth",   "colorPanel",
    "maskTarget",  "vectorMaskTarget", "selectionMode", "zoom",        "center",      "rotation",
    "fit",         "theme",        "brushSection", "brushTab",        "brushesView", "brushPicker",
    "brushPickerView", "brushSize", "gradientBlendMode", "gradientClassic"};

Answer ui_set(Call& c) {
  if (c.params.is_object())
    for (const auto& [k, v] : c.params.items())
      if (std::find(kSetKeys.begin(), kSetKeys.end(), k) == kSetKeys.end())
        return reply(err(fmt::format("unknown field `{}` (fields: {})", k, fmt::join(kSetKeys, ", "))));
  std::optional<color::BlendMode> blend;
  if (const Json* mode = member(c.params, "gradientBlendMode")) {
    if (!mode->is_string()) return reply(err("gradientBlendMode must be a blend mode name"));
    blend = engine::commands::blend_from_str(mode->get<std::string>());
    if (!blend || *blend == color::BlendMode::PassThrough)
      return reply(err(fmt::format("unknown gradient blend mode `{}`", mode->get<std::string>())));
  }
  return reply(wrap(set(c.app, c.ctx, c.params, blend)));
}

}  // namespace methods
}  // namespace quorvantis::ui::control
