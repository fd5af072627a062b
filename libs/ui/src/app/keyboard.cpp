// The keyboard of one frame, handed out in a fixed order: an open menu,
// modal dialogs, text fields, transform and gesture keys, the bound
// shortcuts and finally the tool letters.

#include <algorithm>
#include <array>
#include <optional>

#include <nlohmann/json.hpp>

#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/menu_nav.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/app/shortcut_dispatch.h"
#include "quorvantis/ui/app/tool.h"
#include "quorvantis/ui/app/tool_keys.h"

namespace quorvantis::ui::tool_keys {
namespace {

// Presses of `key` taken out of the frame, whatever modifiers are held.
bool take_key(Context& ctx, Key key) {
  return ctx.input_mut().consume_events([&](const Event& ev) {
    const auto* e = std::get_if<KeyEvent>(&ev);
    return e && e->pressed && e->key == key;
  }) > 0;
}

}  // namespace

// The magnetic lasso and the freehand lasso's vertices arrive with their
// tools; the polygonal lasso's corners are here.
bool before_shortcuts(QuorvantisApp& app, Context& ctx) {
  canvas::ToolInput& ti = app.tool_input;
  if (ti.polygon.empty()) return false;
  const Modifiers held = ctx.input().modifiers();
  if (held.ctrl || held.shift || held.command) return false;
  const bool back = take_key(ctx, Key::Backspace);
  const bool del = take_key(ctx, Key::Delete);
  if (!back && !del) return false;
  ti.polygon.pop_back();
  if (ti.polygon.empty()) ti.polygon_mode.clear();
  return true;
}

// Enter closes the polygonal lasso and Escape drops it; the crop box
// arrives with the crop tool.
bool after_shortcuts(QuorvantisApp& app, Context& ctx) {
  if (app.tool_input.polygon.empty()) return false;
  if (take_key(ctx, Key::Enter)) return canvas::polygon_key_commit(app);
  if (take_key(ctx, Key::Escape)) return canvas::polygon_key_cancel(app);
  return false;
}

}  // namespace quorvantis::ui::tool_keys

namespace quorvantis::ui::shortcuts {
namespace {

using shortcut_dispatch::Focus;
using state::kToolCount;
using state::Tool;
using state::tool_at;

// Presses of `key` without Command and Control (Shift and Alt ignored).
bool take_plain(Context& ctx, Key key) {
  return ctx.input_mut().consume_events([&](const Event& ev) {
    const auto* e = std::get_if<KeyEvent>(&ev);
    return e && e->pressed && e->key == key && !e->modifiers.command && !e->modifiers.ctrl;
  }) > 0;
}

// Presses of `key` whose modifiers include `need` and whose Command and
// Control are as given.
bool take_with(Context& ctx, Key key, bool shift, bool command) {
  return ctx.input_mut().consume_events([&](const Event& ev) {
    const auto* e = std::get_if<KeyEvent>(&ev);
    return e && e->pressed && e->key == key && (!shift || e->modifiers.shift) && e->modifiers.command == command &&
           e->modifiers.ctrl == command;
  }) > 0;
}

bool take_chord(Context& ctx, const ParsedShortcut& chord) {
  std::size_t n = ctx.input_mut().consume_events([&](const Event& ev) {
    const auto* e = std::get_if<KeyEvent>(&ev);
    return e && e->pressed && key_matches(chord, e->key, e->modifiers);
  });
  if (n > 0) ctx.input_mut().mask_key(chord.key);
  return n > 0;
}

std::optional<Key> letter_key(char c) {
  if (c < 'A' || c > 'Z') return std::nullopt;
  return static_cast<Key>(static_cast<std::uint8_t>(Key::A) + (c - 'A'));
}

// The four view commands that still run over a modal dialog.
void modal_zoom(QuorvantisApp& app, Context& ctx) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kZoom{
      {{"view.zoomIn", "Cmd+="}, {"view.zoomOut", "Cmd+-"}, {"view.fitOnScreen", "Cmd+0"}, {"view.actualPixels", "Cmd+1"}}};
  for (const auto& [id, fallback] : kZoom) {
    std::string text(fallback);
    const auto& custom = app.session.prefs.shortcuts;
    if (auto it = custom.find(std::string(id)); it != custom.end()) {
      if (it->second.empty()) continue;
      text = it->second;
    }
    auto chord = parse(text);
    if (!chord || !take_chord(ctx, *chord)) continue;
    if (menus::is_enabled(app, id)) (void)menus::invoke(app, ctx, id, base::json::Value::object());
    return;
  }
}

bool floating_with_selection(const QuorvantisApp& app) {
  const engine::DocState* st = app.session.active_state();
  return st && st->floating && st->floating->revision == st->revision && st->document()->selection;
}

void tool_letters(QuorvantisApp& app, Context& ctx) {
  const bool shift_switch = app.session.prefs.tools.use_shift_key_for_tool_switch;
  std::optional<char> group;
  bool cycling = false;
  for (std::size_t i = 0; i < kToolCount && !group; ++i) {
    const auto letter = state::key(tool_at(i));
    if (!letter) continue;
    const auto k = letter_key(*letter);
    if (!k) continue;
    if (shift_switch && take_with(ctx, *k, true, false)) {
      group = letter;
      cycling = true;
    } else if (take_plain(ctx, *k)) {
      group = letter;
    }
  }
  if (!group) return;  // The number keys' opacity belongs to the brush tools' options.
  std::vector<Tool> members;
  for (std::size_t i = 0; i < kToolCount; ++i)
    if (state::key(tool_at(i)) == group) members.push_back(tool_at(i));
  Tool& current = app.state.tool;
  auto at = std::find(members.begin(), members.end(), current);
  if (at == members.end()) {
    current = members.front();
  } else if (!shift_switch || cycling) {
    current = (at + 1 == members.end()) ? members.front() : *(at + 1);
  }
}

}  // namespace

void handle(QuorvantisApp& app, Context& ctx) {
  if (menu_nav::is_open(ctx)) return;
  const Focus focus = shortcut_dispatch::focus_of(ctx);
  auto& st = app.state;
  if (!st.dialogs.empty() || app.discard_prompt) {
    if (focus != Focus::TextEntry) modal_zoom(app, ctx);
    return;
  }
  if (focus == Focus::TextEntry) {
    shortcut_dispatch::dispatch_pressed(app, ctx, focus, false);
    return;
  }
  if (focus == Focus::Free && floating_with_selection(app) && take_plain(ctx, Key::Enter)) {
    if (auto r = app.run("select.drop", base::json::Value::object()); !r) {
      st.status = r.error();
      st.status_error = true;
    }
    return;
  }
  if (st.pen_path && (take_plain(ctx, Key::Enter) || take_plain(ctx, Key::Escape))) {
    vector_ui::pen_commit(app);
    return;
  }
  if (tool_keys::before_shortcuts(app, ctx)) return;
  const bool type_editing = st.text_editing.has_value();
  if (shortcut_dispatch::dispatch_pressed(app, ctx, focus, type_editing) || type_editing) return;
  if (tool_keys::after_shortcuts(app, ctx)) return;
  tool_letters(app, ctx);
}

}  // namespace quorvantis::ui::shortcuts

namespace quorvantis::ui::shortcuts {
namespace {
const Id kPasteSeen = Id::make("qv-paste-seen");
}  // namespace

void clipboard_keys(Context& ctx, bool text_editing, bool native_menu, RawInput& raw) {
  if (text_editing) return;
  Modifiers running = ctx.input().modifiers();
  auto with_command = [&] { return running.command ? running : Modifiers::COMMAND(); };
  std::vector<Event> out;
  out.reserve(raw.events.size() + 1);
  for (Event& ev : raw.events) {
    if (const auto* k = std::get_if<KeyEvent>(&ev)) running = k->modifiers;
    if (std::holds_alternative<CopyEvent>(ev)) {
      out.push_back(KeyEvent{Key::C, std::nullopt, true, false, with_command()});
      continue;
    }
    if (std::holds_alternative<CutEvent>(ev)) {
      out.push_back(KeyEvent{Key::X, std::nullopt, true, false, with_command()});
      continue;
    }
    if (std::holds_alternative<PasteEvent>(ev)) {
      out.push_back(KeyEvent{Key::V, std::nullopt, true, false, with_command()});
      ctx.memory().temp.insert(kPasteSeen, true);
      continue;
    }
    if (const auto* k = std::get_if<KeyEvent>(&ev); k && k->key == Key::V && k->modifiers.command && !native_menu) {
      // A window system that sends Command+V as keys, not as a paste
      // event, has its press count as the paste already seen.
      if (k->pressed) {
        ctx.memory().temp.insert(kPasteSeen, true);
      } else {
        const bool seen = ctx.memory().temp.get<bool>(kPasteSeen).value_or(false);
        ctx.memory().temp.remove<bool>(kPasteSeen);
        if (!seen) out.push_back(KeyEvent{Key::V, std::nullopt, true, false, k->modifiers});
      }
    }
    out.push_back(std::move(ev));
  }
  raw.events = std::move(out);
}

}  // namespace quorvantis::ui::shortcuts

