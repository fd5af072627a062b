// The scroll area and the one-line text field of the dock's bodies.

#include "panel_widgets.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <imgui.h>

namespace quorvantis::ui::panels {

namespace {
struct ScrollState {
  float offset = 0;
  float adjust = 0;
};
}  // namespace

void scroll_by(Context& ctx, Id id, float delta) { ctx.memory().temp.get_or_insert(id, ScrollState{}).adjust -= delta; }

Rect scroll_area(Region& ui, Id id, const ScrollOptions& options, const std::function<void(Region&, Rect)>& fill) {
  Context& ctx = ui.ctx();
  ScrollState st = ctx.memory().temp.get<ScrollState>(id).value_or(ScrollState{});
  st.offset += st.adjust;
  st.adjust = 0;
  const float width = std::max(ui.available_width(), 0.0f);
  const float max_h = std::max(options.max_height, 0.0f);
  const Vec2 top_left = ui.cursor();
  // The height of last frame's content decides the visible height first.
  const float last_height = ctx.memory().temp.get<float>(id.with("content")).value_or(0.0f);
  float shown = std::clamp(last_height, std::min(options.min_height, max_h), max_h);
  st.offset = std::clamp(st.offset, 0.0f, std::max(0.0f, last_height - shown));
  const Rect viewport = Rect::from_min_size(top_left, {width, shown});
  ctx.memory().temp.insert(id, ScrollState{st.offset, 0});
  Region content = ui.child_at(Rect::from_min_size({top_left.x, top_left.y - st.offset}, {width, 1e7f}),
                               Layout::top_down());
  content.set_clip_rect(viewport.intersect(ui.clip_rect()));
  fill(content, viewport.intersect(ui.clip_rect()));
  const float height = content.min_rect().is_positive() ? content.min_rect().max.y - (top_left.y - st.offset) : 0.0f;
  ctx.memory().temp.insert(id.with("content"), height);
  ui.allocate_space({width, shown});
  // The wheel over the area, and adjustments asked for while drawing.
  ScrollState after = ctx.memory().temp.get<ScrollState>(id).value_or(ScrollState{});
  const auto& pointer = ctx.input().pointer();
  if (height > shown && pointer.latest_pos && viewport.contains(*pointer.latest_pos)) {
    for (const WheelEvent& e : ctx.input().wheel_events())
      after.offset -= e.unit == WheelUnit::Point ? e.delta.y : e.delta.y * ctx.input().options().line_scroll_speed;
  }
  after.offset = std::clamp(after.offset + after.adjust, 0.0f, std::max(0.0f, height - shown));
  after.adjust = 0;
  ctx.memory().temp.insert(id, after);
  if (last_height != height) ctx.request_repaint();
  return viewport;
}

TextLine text_line(Region& ui, Id id, std::string& text, float width, std::size_t max_chars, bool take_focus,
                   bool frame) {
  TextLine out;
  std::vector<char> buffer(std::max<std::size_t>(max_chars * 4 + 1, text.size() + 1), '\0');
  std::memcpy(buffer.data(), text.data(), std::min(text.size(), buffer.size() - 1));
  out.response = ui.backend_item(id, [&] {
    if (take_focus) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(width);
    if (!frame) ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    if (!frame) ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    const bool changed = ImGui::InputText("##qv-line", buffer.data(), std::min(buffer.size(), max_chars * 4 + 1));
    if (!frame) ImGui::PopStyleColor(), ImGui::PopStyleVar();
    const bool deactivated = ImGui::IsItemDeactivated();
    out.enter = deactivated && ui.ctx().input().key_pressed(Key::Enter);
    out.escape = deactivated && ui.ctx().input().key_pressed(Key::Escape);
    return changed;
  });
  if (out.response.changed) {
    std::string next(buffer.data());
    // At most max_chars characters (UTF-8 aware).
    std::size_t chars = 0, i = 0;
    for (; i < next.size(); ++i) {
      if ((static_cast<unsigned char>(next[i]) & 0xC0) != 0x80 && chars++ == max_chars) break;
    }
    next.resize(std::min(i, next.size()));
    text = std::move(next);
  }
  return out;
}

}  // namespace quorvantis::ui::panels
