#include "quorvantis/ui/drag_value.h"

#include <algorithm>
#include <cmath>

#include "unicode.h"

namespace quorvantis::ui::widgets {

namespace {

// Typing state; present while the control is in typing mode.
struct TypingState {
  std::string text;
  std::size_t cursor = 0;  // byte offset
  bool all_selected = true;
  std::uint64_t started_frame = 0;
};

// The precise value of a drag in progress, before clamping.
struct DragState {
  double precise = 0;
};

double clamp_to(double v, const DragValueOpts& o) {
  if (!(o.max >= o.min)) return v;
  return std::clamp(v, o.min, o.max);
}

std::size_t previous_char(const std::string& s, std::size_t i) {
  if (i == 0) return 0;
  --i;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

std::size_t next_char(const std::string& s, std::size_t i) {
  if (i >= s.size()) return s.size();
  return i + unicode::decode(s, i).len;
}

// Applies this frame's typing keys and text to the state; true when the text changed.
bool edit_text(InputState& input, TypingState& st) {
  bool changed = false;
  auto replace_selection = [&] {
    if (st.all_selected) {
      changed = changed || !st.text.empty();
      st.text.clear();
      st.cursor = 0;
      st.all_selected = false;
      return true;
    }
    return false;
  };
  for (std::size_t n = input.count_and_consume_key(Modifiers::none(), Key::Backspace); n > 0; --n) {
    if (replace_selection() || st.cursor == 0) continue;
    const std::size_t from = previous_char(st.text, st.cursor);
    st.text.erase(from, st.cursor - from);
    st.cursor = from;
    changed = true;
  }
  for (std::size_t n = input.count_and_consume_key(Modifiers::none(), Key::Delete); n > 0; --n) {
    if (replace_selection() || st.cursor >= st.text.size()) continue;
    st.text.erase(st.cursor, next_char(st.text, st.cursor) - st.cursor);
    changed = true;
  }
  for (std::size_t n = input.count_and_consume_key(Modifiers::none(), Key::Left); n > 0; --n) {
    st.cursor = st.all_selected ? 0 : previous_char(st.text, st.cursor);
    st.all_selected = false;
  }
  for (std::size_t n = input.count_and_consume_key(Modifiers::none(), Key::Right); n > 0; --n) {
    st.cursor = st.all_selected ? st.text.size() : next_char(st.text, st.cursor);
    st.all_selected = false;
  }
  if (input.consume_key(Modifiers::none(), Key::Home)) st.cursor = 0, st.all_selected = false;
  if (input.consume_key(Modifiers::none(), Key::End)) st.cursor = st.text.size(), st.all_selected = false;
  if (input.consume_key(Modifiers::COMMAND(), Key::A)) st.all_selected = true;
  std::string typed = input.text_typed();
  for (const Event& e : input.events()) {
    if (const auto* paste = std::get_if<PasteEvent>(&e)) typed += paste->text;
  }
  // Control characters never enter a one-line field.
  std::erase_if(typed, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
  if (!typed.empty()) {
    replace_selection();
    st.text.insert(st.cursor, typed);
    st.cursor += typed.size();
    changed = true;
  }
  return changed;
}

}  // namespace

bool drag_value_focused(const Context& ctx, Id id) {
  const Memory& mem = ctx.memory();
  return mem.has_focus(id) && !(mem.focus.surrender_requested && mem.focus.surrender_id == id);
}

void drag_value_surrender(Context& ctx, Id id) { ctx.memory().surrender_focus(id); }

void drag_value_start_typing(Context& ctx, Id id, std::string text) {
  const std::size_t end = text.size();
  ctx.memory().temp.insert(id, TypingState{std::move(text), end, true, ctx.frame_nr()});
  ctx.memory().request_focus(id);
}

Response drag_value(Region& region, Id id, Rect rect, double& value, const DragValueOpts& opts) {
  Context& ctx = region.ctx();
  Memory& mem = ctx.memory();
  const double before = value;
  // A value already outside the range is corrected by showing it.
  value = clamp_to(value, opts);

  std::optional<TypingState> typing = mem.temp.get<TypingState>(id);
  const bool focused = drag_value_focused(ctx, id);
  // Focus asked for in this frame arrives at its end.
  const bool focus_pending = typing && typing->started_frame == ctx.frame_nr() && mem.focus.requested == id;
  bool commit = false;
  bool stop = false;
  if (typing && focused && ctx.input_mut().consume_key(Modifiers::none(), Key::Enter)) commit = stop = true;
  if (typing && focused && ctx.input_mut().consume_key(Modifiers::none(), Key::Escape)) stop = true;
  if (typing && !focused && !focus_pending) commit = stop = true;
  // Typing ends before the text is read, so a parser that asks whether the
  // control still has focus sees that it has not.
  if (stop && focused) mem.surrender_focus(id);

  Response r = region.interact(rect, id, Sense::click_and_drag());
  if (typing && !stop && (focused || focus_pending)) {
    if (edit_text(ctx.input_mut(), *typing) && opts.update_while_editing) {
      if (auto parsed = opts.parse(typing->text)) value = clamp_to(*parsed, opts);
    }
  }
  if (commit) {
    if (auto parsed = opts.parse(typing->text)) value = clamp_to(*parsed, opts);
  }
  if (stop) {
    mem.temp.remove<TypingState>(id);
    typing.reset();
  } else if (typing) {
    mem.temp.insert(id, *typing);
  }

  if (!typing) {
    if (r.drag_started) mem.temp.insert(id, DragState{value});
    if (r.dragged) {
      DragState drag = mem.temp.get<DragState>(id).value_or(DragState{value});
      drag.precise += static_cast<double>(r.drag_delta.x) * opts.speed;
      value = clamp_to(drag.precise, opts);
      mem.temp.insert(id, drag);
      ctx.set_cursor_icon(CursorIcon::ResizeHorizontal);
    } else if (r.hovered) {
      ctx.set_cursor_icon(CursorIcon::ResizeHorizontal);
    }
    if (r.drag_stopped) mem.temp.remove<DragState>(id);
    if (r.clicked() && !r.dragged) {
      drag_value_start_typing(ctx, id, opts.format(value));
      typing = mem.temp.get<TypingState>(id);
    }
  }

  // Paint the text (and, while typing, the selection or caret).
  const Painter painter = region.painter_at(rect.intersect(region.clip_rect()));
  const Color32 colour = region.visuals().text_color();
  if (typing) {
    auto galley = ctx.layout(typing->text, opts.font, colour);
    const Vec2 pos{rect.center().x - galley->size.x * 0.5f, rect.center().y - galley->size.y * 0.5f};
    if (typing->all_selected && !typing->text.empty()) {
      painter.rect_filled(galley->rect_at(pos), CornerRadius{}, region.visuals().selection_bg);
    }
    painter.galley(pos, galley);
    const float caret_x = pos.x + ctx.layout(typing->text.substr(0, typing->cursor), opts.font, colour)->size.x;
    if (!typing->all_selected) {
      painter.line_segment({caret_x, pos.y}, {caret_x, pos.y + galley->size.y}, {1.0f, colour});
    }
  } else {
    painter.text(rect.center(), Align2::center_center(), opts.format(value), opts.font, colour);
  }

  if (value != before) r.mark_changed();
  r.widget_info(AccessRole::DragValue, "", value);
  return r;
}

}  // namespace quorvantis::ui::widgets
