#include "quorvantis/ui/app/shortcut_dispatch.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include "quorvantis/engine/commands.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/menu_table.h"
#include "quorvantis/ui/app/menu_nav.h"
#include "quorvantis/ui/app/menus.h"

namespace quorvantis::ui::shortcut_dispatch {
namespace {

using shortcuts::ParsedShortcut;
constexpr std::string_view kActionPrefix = "actions.play:";

bool is_held_key_id(std::string_view id) {
  return id == "tools.temporary.hand" || id == "tools.temporary.zoomIn" || id == "tools.temporary.zoomOut";
}

// Down through PageDown, Insert excepted.
bool is_navigation(Key k) { return static_cast<std::uint8_t>(k) <= static_cast<std::uint8_t>(Key::PageDown) && k != Key::Insert; }

bool is_function_key(Key k) {
  return static_cast<std::uint8_t>(k) >= static_cast<std::uint8_t>(Key::F1) &&
         static_cast<std::uint8_t>(k) <= static_cast<std::uint8_t>(Key::F15);
}

int modifier_weight(const ParsedShortcut& p) {
  return int(p.modifiers.alt) + int(p.modifiers.shift) + int(p.modifiers.command);
}

struct Candidate {
  std::string_view id;
  std::optional<std::string> text;
  bool custom = false;
};

}  // namespace

Id curve_editor_slot() { return Id::make("qv-curve-editor-focus"); }

bool text_field_focused(Context& ctx) {
  ctx.make_current();
  return ImGui::GetIO().WantTextInput;
}

Focus focus_of(Context& ctx) {
  if (text_field_focused(ctx)) return Focus::TextEntry;
  const std::optional<Id> focused = ctx.memory().focus.focused;
  if (!focused && !ImGui::GetIO().WantCaptureKeyboard) return Focus::Free;
  if (focused) {
    if (auto curve = ctx.memory().temp.get<Id>(curve_editor_slot()); curve && *curve == *focused)
      return Focus::CurveEditor;
  }
  return Focus::Widget;
}

std::vector<Binding> bindings(const QuorvantisApp& app) {
  const auto& custom = app.session.prefs.shortcuts;
  auto custom_of = [&](std::string_view id) -> const std::string* {
    auto it = custom.find(std::string(id));
    return it == custom.end() ? nullptr : &it->second;
  };
  std::vector<Candidate> pairs;
  pairs.reserve(app.session.registry->specs.size() + menus::kUiCommands.size() + 128);
  // 1. Recorded actions: the session keeps none yet.
  // 2. The UI command table.
  for (const menus::TableRow& row : menus::kUiCommands) {
    if (const std::string* c = custom_of(row.id)) {
      pairs.push_back({row.id, c->empty() ? std::nullopt : std::optional<std::string>(*c), true});
      continue;
    }
    std::optional<std::string> text;
    if (auto d = row.default_shortcut()) text = std::string(*d);
    // Rebinding a panel id takes the key from the toggle it stands for.
    for (const menus::TableRow& m : menus::kMenuTable) {
      if (!text || m.separator() || m.shortcut != *text || !custom_of(m.id)) continue;
      if (menus::panel_alias(m.id) == row.id) text.reset();
    }
    pairs.push_back({row.id, std::move(text), false});
  }
  // 3. The engine's registry.
  std::unordered_set<std::string_view> covered;
  for (const menus::TableRow& row : menus::kUiCommands) covered.insert(row.id);
  for (const engine::CommandSpec& spec : app.session.registry->specs) {
    if (const std::string* c = custom_of(spec.id)) {
      covered.insert(spec.id);
      pairs.push_back({spec.id, c->empty() ? std::nullopt : std::optional<std::string>(*c), true});
      continue;
    }
    if (spec.shortcut) covered.insert(spec.id);
    pairs.push_back({spec.id, spec.shortcut ? std::optional<std::string>(*spec.shortcut) : std::nullopt, false});
  }
  // 4. Menu rows with a default whose command is live elsewhere.
  for (const menus::TableRow& row : menus::kMenuTable) {
    if (row.shortcut.empty() || row.separator() || covered.contains(row.id) || !menus::is_live(row.id)) continue;
    if (const std::string* c = custom_of(row.id))
      pairs.push_back({row.id, c->empty() ? std::nullopt : std::optional<std::string>(*c), true});
    else
      pairs.push_back({row.id, std::string(row.shortcut), false});
  }
  // 5. Custom shortcuts of other ids, in id order (the map is sorted).
  for (const auto& [id, text] : custom) {
    if (text.empty() || id.starts_with(kActionPrefix) || engine::commands::find(id) || menus::ui_row(id) ||
        is_held_key_id(id))
      continue;
    pairs.push_back({id, text, true});
  }
  // 6. The second key of Fill.
  if (!custom_of("edit.fill")) pairs.push_back({"edit.fill", std::string("Shift+Backspace"), false});

  std::stable_partition(pairs.begin(), pairs.end(), [](const Candidate& c) { return c.custom; });
  std::vector<Binding> out;
  for (const Candidate& c : pairs) {
    if (!c.text) continue;
    auto parsed = shortcuts::parse(*c.text);
    if (!parsed) continue;
    if (std::ranges::any_of(out, [&](const Binding& b) { return b.chord == *parsed; })) continue;
    out.push_back(Binding{std::string(c.id), *parsed});
  }
  std::stable_sort(out.begin(), out.end(), [](const Binding& a, const Binding& b) {
    return modifier_weight(a.chord) > modifier_weight(b.chord);
  });
  return out;
}

bool allowed(Focus focus, const ParsedShortcut& chord) {
  const bool command = chord.modifiers.command;
  const bool character = !is_navigation(chord.key);
  switch (focus) {
    case Focus::Free: return true;
    case Focus::Widget: return command || character || chord.key == Key::Backspace || chord.key == Key::Delete;
    case Focus::CurveEditor: return command || character;
    case Focus::TextEntry: {
      if (!is_function_key(chord.key) && !(command && character)) return false;
      const Key k = chord.key;
      const bool edit_key = k == Key::A || k == Key::C || k == Key::V || k == Key::X || k == Key::Y || k == Key::Z;
      return !(edit_key && !chord.modifiers.alt);
    }
  }
  return false;
}

namespace {

// Delete and Backspace with nothing selected remove the active layer.
std::string_view clear_or_delete(const QuorvantisApp& app, std::string_view id) {
  if (id != "edit.clear") return id;
  const engine::DocState* st = app.session.active_state();
  if (!st) return id;
  if (st->document()->selection) return id;
  if (st->channel_view.target.kind != engine::ChannelTargetKind::Composite) return id;
  if (st->document()->quick_mask) return id;
  if (app.state.layer_mask_target) {
    const doc::Layer* l = st->active ? st->document()->layer(*st->active) : nullptr;
    if (l && l->mask) return id;
  }
  return "layer.delete";
}

struct ModalNote {
  bool text_editing = false;
  bool menu_open = false;
  std::size_t dialogs = 0;
  bool prompt = false;
  bool operator==(const ModalNote&) const = default;
};

ModalNote note_modal(const QuorvantisApp& app, Context& ctx) {
  return ModalNote{app.state.text_editing.has_value(), menu_nav::is_open(ctx), app.state.dialogs.size(),
                   app.discard_prompt.has_value()};
}

bool any_key_press(const Context& ctx) {
  return std::ranges::any_of(ctx.input().events(), [](const Event& ev) {
    const auto* k = std::get_if<KeyEvent>(&ev);
    return k && k->pressed;
  });
}

}  // namespace

bool dispatch_pressed(QuorvantisApp& app, Context& ctx, Focus focus, bool type_editing) {
  if (!any_key_press(ctx)) return false;
  std::vector<Binding> table = bindings(app);
  ++app.perf.binding_tables;
  std::erase_if(table, [&](const Binding& b) {
    if (!allowed(focus, b.chord)) return true;
    if (!type_editing) return false;
    const std::string& id = b.id;
    return id == "edit.cut" || id == "edit.copy" || id == "edit.paste" || id == "select.all" ||
           id == "edit.copyMerged" || id == "edit.pasteSpecial.pasteInPlace";
  });
  bool dispatched = false;
  while (true) {
    std::optional<std::size_t> event_at;
    const Binding* hit = nullptr;
    const auto& events = ctx.input().events();
    for (std::size_t i = 0; i < events.size() && !hit; ++i) {
      const auto* k = std::get_if<KeyEvent>(&events[i]);
      if (!k || !k->pressed) continue;
      for (const Binding& b : table) {
        if (shortcuts::key_matches(b.chord, k->key, k->modifiers)) {
          hit = &b;
          event_at = i;
          break;
        }
      }
    }
    if (!hit) break;
    const Key key = std::get<KeyEvent>(events[*event_at]).key;
    std::size_t n = 0;
    ctx.input_mut().consume_events([&](const Event&) { return n++ == *event_at; });
    ctx.input_mut().mask_key(key);
    if (key == Key::Tab) ctx.memory().focus.move = 0;
    const std::string id(clear_or_delete(app, hit->id));
    const ModalNote before = note_modal(app, ctx);
    dispatch(app, ctx, id);
    dispatched = true;
    if (note_modal(app, ctx) != before) break;
  }
  return dispatched;
}

void dispatch(QuorvantisApp& app, Context& ctx, std::string_view id) {
  std::string_view run_id = id;
  std::optional<std::string> action;
  if (id.starts_with(kActionPrefix)) {
    action = std::string(id.substr(kActionPrefix.size()));
    run_id = "actions.play";
  }
  if (!menus::is_enabled(app, run_id)) {
    app.state.status = fmt::format("{} is not available: {}", menus::plain_label(run_id), disabled_reason(app, run_id));
    app.state.status_error = true;
    return;
  }
  base::json::Value params = base::json::Value::object();
  if (action) params = base::json::Value{{"action", *action}};
  auto r = menus::invoke(app, ctx, run_id, std::move(params));
  if (!r) {
    app.state.status = r.error();
    app.state.status_error = true;
  }
}

std::string disabled_reason(const QuorvantisApp& app, std::string_view id) {
  if (engine::commands::find(id)) {
    base::json::Value params = app.with_mask_target(id, base::json::Value::object());
    if (auto reason = app.session.disabled_reason_with(id, params)) return *reason;
  }
  if (id == "tools.increaseBrushHardness" || id == "tools.decreaseBrushHardness")
    return "the current tool has no brush tip";
  if (app.session.active_state()) return "not available in the current state";
  return "no document open";
}

}  // namespace quorvantis::ui::shortcut_dispatch
