// The toolbar: twenty tool slots in five groups (one or two columns), the
// flyouts of slots holding several tools, the colour swatches and, in the Pro
// layout, the column header, "Edit Toolbar…", Quick Mask and screen mode.

#include <algorithm>
#include <cmath>
#include <numbers>

#include <nlohmann/json.hpp>

#include "quorvantis/base/numbers.h"
#include "quorvantis/engine/session.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/app/panels.h"
#include "quorvantis/ui/app/state.h"
#include "quorvantis/ui/buttons.h"
#include "quorvantis/ui/context.h"
#include "quorvantis/ui/dropdown.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/icons.h"
#include "quorvantis/ui/popup.h"
#include "quorvantis/ui/region.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::panels {

namespace {

using state::Tool;
using Json = base::json::Value;

// Groups of slots of tools, in display order.
const std::vector<std::vector<std::vector<Tool>>>& slot_table() {
  static const std::vector<std::vector<std::vector<Tool>>> kTable{
      {{Tool::Move}},
      {{Tool::RectMarquee, Tool::EllipseMarquee},
       {Tool::Lasso, Tool::PolygonLasso, Tool::MagneticLasso},
       {Tool::ObjectSelection, Tool::QuickSelection, Tool::MagicWand},
       {Tool::Crop, Tool::Slice, Tool::SliceSelect},
       {Tool::Eyedropper, Tool::Ruler, Tool::Note, Tool::Count}},
      {{Tool::SpotHealing, Tool::Healing, Tool::Patch, Tool::ContentAwareMove, Tool::RedEye},
       {Tool::Brush, Tool::Pencil, Tool::MixerBrush},
       {Tool::CloneStamp, Tool::PatternStamp},
       {Tool::HistoryBrush},
       {Tool::Eraser, Tool::BackgroundEraser, Tool::MagicEraser},
       {Tool::Gradient, Tool::PaintBucket},
       {Tool::Blur, Tool::Sharpen, Tool::Smudge},
       {Tool::Dodge, Tool::Burn, Tool::Sponge}},
      {{Tool::Pen},
       {Tool::Type, Tool::VerticalType},
       {Tool::PathSelection, Tool::DirectSelection},
       {Tool::Rectangle, Tool::EllipseShape, Tool::Triangle, Tool::Polygon, Tool::Line, Tool::CustomShape}},
      {{Tool::Hand, Tool::RotateView}, {Tool::Zoom}},
  };
  return kTable;
}

const Id kFlyout = Id::make("qv-toolbar-flyout");
const Id kLongPress = Id::make("qv-toolbar-long-press");
const Id kToolbar = Id::make("qv-toolbar");
constexpr double kLongPressSeconds = 0.35;

struct OpenFlyout {
  Id slot;
  Rect button;
};

Id slot_id(std::uint32_t index) { return Id::make("tool-slot").with(static_cast<std::uint64_t>(index)); }

std::string tool_tip(Tool t) {
  std::string tip(i18n::t(state::label(t)));
  if (auto k = state::key(t)) tip += std::string("  (") + *k + ")";
  return tip;
}

Color32 swatch_colour(const std::array<float, 4>& c) {
  auto channel = [](float v) { return base::sat_cast<std::uint8_t>(std::clamp(v * 255.0f, 0.0f, 255.0f)); };
  const std::uint8_t a = channel(c[3]);
  return Color32::from_rgba_unmultiplied(channel(c[0]), channel(c[1]), channel(c[2]), a);
}

void flyout(QuorvantisApp& app, Context& ctx, const VisibleSlot& slot, Tool shown, const OpenFlyout& open,
            const Tokens& tokens) {
  const FontId label_font = FontId::proportional(12.5f);
  float widest = 0.0f;
  for (Tool t : slot.tools) widest = std::max(widest, ctx.layout(std::string(i18n::t(state::label(t))), label_font, tokens.text)->size.x);
  const float width = std::max(widest + 42.0f + 40.0f, 180.0f);
  AreaOptions area;
  area.id = open.slot.with("flyout");
  area.pos = {open.button.max.x + 6.0f, open.button.min.y};
  area.width = width;
  const Rect drawn = show_area(ctx, area, [&](Region& list) {
    list.style_mut().spacing.item_spacing.y = 0.0f;
    for (Tool t : slot.tools) {
      auto [row, r] = list.allocate_exact_size({width, 26.0f}, Sense::click_());
      const Painter p = list.painter();
      if (r.hovered) p.rect_filled(row, CornerRadius::same(3), tokens.hover_fill);
      if (t == shown) p.rect_filled(Rect::from_center_size({row.min.x + 8.0f, row.center().y}, {4.0f, 4.0f}), {}, tokens.text);
      icons::paint(p, icons::image(icons::tool_icon(static_cast<std::size_t>(t)), tokens.icon, 14.0f),
                   Rect::from_center_size({row.min.x + 26.0f, row.center().y}, {14.0f, 14.0f}));
      auto label = ctx.layout(std::string(i18n::t(state::label(t))), label_font, tokens.text);
      p.galley({row.min.x + 42.0f, row.center().y - label->size.y * 0.5f}, label);
      if (auto k = state::key(t)) {
        auto letter = ctx.layout(std::string(1, *k), FontId::proportional(12.0f), tokens.text_secondary);
        p.galley({row.max.x - 8.0f - letter->size.x, row.center().y - letter->size.y * 0.5f}, letter);
      }
      r.widget_info(AccessRole::Button, i18n::t(state::label(t)), std::nullopt, t == shown);
      if (r.clicked()) {
        app.state.tool = t;
        ctx.memory().temp.remove<OpenFlyout>(kFlyout);
      }
    }
  });
  // A click outside the flyout and its button, or Escape, closes it.
  const auto& pointer = ctx.input().pointer();
  bool outside_click = false;
  for (const PointerEvent& e : pointer.events)
    if (e.kind == PointerEvent::Kind::Released && pointer.latest_pos && !drawn.contains(*pointer.latest_pos) &&
        !open.button.contains(*pointer.latest_pos) &&
        !pointer.is_decidedly_dragging(ctx.time(), ctx.input().options()))
      outside_click = true;
  if (outside_click || ctx.input().key_pressed(Key::Escape)) ctx.memory().temp.remove<OpenFlyout>(kFlyout);
}

// One row of one or two slots.
void tool_row(QuorvantisApp& app, Region& column, std::span<const VisibleSlot> slots, float size, const Tokens& tokens) {
  Context& ctx = column.ctx();
  column.horizontal([&](Region& row) {
    row.style_mut().spacing.item_spacing.x = 2.0f;
    for (const VisibleSlot& slot : slots) {
      const Id id = slot_id(slot.index);
      const std::optional<Tool> remembered = ctx.memory().temp.get<Tool>(id);
      const Tool shown = shown_tool(slot.tools, app.state.tool, remembered);
      if (shown == app.state.tool) ctx.memory().temp.insert(id, shown);
      const bool selected = shown == app.state.tool;
      Response r = icons::tool_button(row, icons::tool_icon(static_cast<std::size_t>(shown)), selected, tool_tip(shown), size);
      const bool several = slot.tools.size() >= 2;
      if (several) {
        const Rect b = r.rect;
        row.painter().add(Shape{PathShape{{{b.max.x - 2.0f, b.max.y - 2.0f}, {b.max.x - 6.0f, b.max.y - 2.0f},
                                           {b.max.x - 2.0f, b.max.y - 6.0f}},
                                          true, tokens.text_faint, Stroke{}}});
      }
      if (r.clicked() && ctx.memory().temp.get<Id>(kLongPress) != id) app.state.tool = shown;
      bool long_press = false;
      if (several && r.is_pointer_button_down_on) {
        const auto press = ctx.input().pointer().press_start_time;
        const double held = press ? ctx.time() - *press : 0.0;
        if (held < kLongPressSeconds)
          ctx.request_repaint_after(kLongPressSeconds - held);
        else if (ctx.memory().temp.get<Id>(kLongPress) != id)
          long_press = true;
      }
      if (several && (r.secondary_clicked() || r.long_touched || long_press)) {
        ctx.memory().temp.insert(kFlyout, OpenFlyout{id, r.rect});
        if (long_press) {
          ctx.memory().temp.insert(kLongPress, id);
          ctx.request_repaint();
        }
      }
      if (auto open = ctx.memory().temp.get<OpenFlyout>(kFlyout); open && open->slot == id)
        flyout(app, ctx, slot, shown, *open, tokens);
    }
  });
}

void colour_block(QuorvantisApp& app, Region& column, bool pro, const Tokens& tokens) {
  const float Z = pro ? 18.0f : 21.0f;
  const float D = pro ? 10.0f : 12.0f;
  const float B = D + Z;
  const float H = 16.0f + D + Z;
  auto [strip, _] = column.allocate_exact_size({std::max(column.available_width(), B), H}, Sense::hover());
  const float L = std::round(strip.min.x + (strip.width() - B) / 2.0f);
  const float T = strip.min.y;
  const float r = std::round(std::min(tokens.radius, 3.0f));
  const CornerRadius radius = CornerRadius::from_float(r);
  const Painter p = column.painter();
  const Rect bg = Rect::from_min_size({L + D, T + 16.0f + D}, {Z, Z});
  const Rect fg = Rect::from_min_size({L, T + 16.0f}, {Z, Z});
  const Color32 outline = tokens.text.scaled(0.9f);
  auto swatch = [&](Rect rect, Color32 colour) {
    p.rect_filled(rect, radius, colour);
    p.rect_stroke(rect, radius, Stroke{1.0f, outline}, StrokeKind::Inside);
    p.rect_stroke(rect, radius, Stroke{1.0f, tokens.control_fill}, StrokeKind::Outside);
  };
  swatch(bg, swatch_colour(app.session.tools.background));
  p.rect_filled(fg.expand(2.0f), CornerRadius::from_float(r + 2.0f), tokens.panel);
  swatch(fg, swatch_colour(app.session.tools.foreground));
  Response back = column.interact(bg, kToolbar.with("background"), Sense::click_());
  Response front = column.interact(fg, kToolbar.with("foreground"), Sense::click_());
  front.on_hover_text(i18n::t("Set foreground color"));
  front.widget_info(AccessRole::ColorButton, i18n::t("Set foreground color"));
  back.widget_info(AccessRole::ColorButton, i18n::t("Set background color"));
  // The Colour Picker is not built yet: the swatches show their colours only.
  if (!front.clicked()) back.on_hover_text(i18n::t("Set background color"));

  auto box = [&](Rect rect, std::string_view name, std::string_view tip, auto&& glyph, std::string_view command) {
    Response b = column.interact(rect, kToolbar.with(name), Sense::click_());
    b.on_hover_text(i18n::t(tip));
    b.widget_info(AccessRole::Button, i18n::t(tip));
    if (b.hovered) p.rect_filled(rect.expand(2.0f), radius, tokens.hover_fill);
    glyph(b.hovered ? tokens.text : tokens.icon);
    if (b.clicked()) (void)app.run(command, Json::object());
  };
  box(Rect::from_min_size({L, T}, {13.0f, 13.0f}), "default", "Default colours (D)",
      [&](Color32 stroke) {
        const Rect white = Rect::from_min_max({L + 5.0f, T + 5.0f}, {L + 12.0f, T + 12.0f});
        p.rect_filled(white, CornerRadius::same(1), Color32::from_rgb(255, 255, 255));
        p.rect_stroke(white, CornerRadius::same(1), Stroke{1.0f, stroke}, StrokeKind::Inside);
        p.rect_filled(Rect::from_min_max({L, T}, {L + 9.0f, T + 9.0f}), CornerRadius::same(2), tokens.panel);
        const Rect black = Rect::from_min_max({L + 1.0f, T + 1.0f}, {L + 8.0f, T + 8.0f});
        p.rect_filled(black, CornerRadius::same(1), Color32::from_rgb(0, 0, 0));
        p.rect_stroke(black, CornerRadius::same(1), Stroke{1.0f, stroke}, StrokeKind::Inside);
      },
      "tools.defaultColors");
  const float sx = L + B - 13.0f;
  box(Rect::from_min_size({sx, T}, {13.0f, 13.0f}), "swap", "Swap colours (X)",
      [&](Color32 stroke) {
        const Vec2 c{sx + 2.0f, T + 13.0f - 1.0f};
        std::vector<Vec2> arc;
        for (int i = 0; i <= 8; ++i) {
          const float a = static_cast<float>(i) * 11.25f * std::numbers::pi_v<float> / 180.0f;
          arc.push_back(c + Vec2{9.0f * std::sin(a), -9.0f * std::cos(a)});
        }
        const Vec2 top = arc.front(), end = arc.back();
        p.line(std::move(arc), Stroke{1.3f, stroke});
        p.line_segment(top, top + Vec2{3.0f, -3.0f}, Stroke{1.3f, stroke});
        p.line_segment(top, top + Vec2{3.0f, 3.0f}, Stroke{1.3f, stroke});
        p.line_segment(end, end + Vec2{-3.0f, -3.0f}, Stroke{1.3f, stroke});
        p.line_segment(end, end + Vec2{3.0f, -3.0f}, Stroke{1.3f, stroke});
      },
      "tools.swapColors");
}

}  // namespace

std::vector<VisibleGroup> visible_slots(std::span<const std::string> hidden) {
  std::vector<Tool> hidden_tools;
  for (const std::string& name : hidden)
    if (auto t = state::tool_from_name(name)) hidden_tools.push_back(*t);
  std::vector<VisibleGroup> out;
  std::uint32_t index = 0;
  for (const auto& group : slot_table()) {
    VisibleGroup visible;
    for (const auto& slot : group) {
      VisibleSlot s{index++, {}};
      for (Tool t : slot)
        if (std::find(hidden_tools.begin(), hidden_tools.end(), t) == hidden_tools.end()) s.tools.push_back(t);
      if (!s.tools.empty()) visible.push_back(std::move(s));
    }
    if (!visible.empty()) out.push_back(std::move(visible));
  }
  return out;
}

float column_need(std::size_t slots, std::size_t groups, bool pro) {
  const float pitch = (pro ? 30.0f : 36.0f) + 3.0f;
  const float n = static_cast<float>(slots);
  if (pro) return (n + 3.0f) * pitch + 97.0f;
  return n * pitch + 16.0f + static_cast<float>(groups > 0 ? groups - 1 : 0) * 12.0f + 14.0f + 49.0f;
}

float toolbar_width(std::size_t slots, std::size_t groups, bool pro, bool forced_double, float available) {
  const float w = pro ? 40.0f : 50.0f;
  const float s = pro ? 30.0f : 36.0f;
  const bool two = forced_double || column_need(slots, groups, pro) > available;
  return two ? w + s + 2.0f : w;
}

Tool shown_tool(std::span<const Tool> tools, Tool current, std::optional<Tool> remembered) {
  if (std::find(tools.begin(), tools.end(), current) != tools.end()) return current;
  if (remembered && std::find(tools.begin(), tools.end(), *remembered) != tools.end()) return *remembered;
  return tools.front();
}

void toolbar(QuorvantisApp& app, Region& region) {
  Context& ctx = region.ctx();
  const Tokens tokens = Tokens::get(ctx);
  const bool pro = theme::pro(tokens);
  const std::vector<VisibleGroup> groups = visible_slots(app.session.prefs.toolbar.hidden);
  std::size_t n = 0;
  for (const VisibleGroup& g : groups) n += g.size();
  const Rect area = region.max_rect();
  const float width = toolbar_width(n, groups.size(), pro, app.state.panels.toolbar_double, area.height());
  const bool two = width > (pro ? 40.0f : 50.0f);
  const float S = pro ? 30.0f : 36.0f;
  const float M = pro ? 5.0f : 7.0f;
  const Rect panel = Rect::from_min_size(area.min, {width, area.height()});
  const Painter p = region.painter();
  p.rect_filled(panel, {}, tokens.panel);
  const Rect inner = Rect::from_min_max(panel.min + Vec2{M, 8.0f}, panel.max - Vec2{M, 8.0f});
  if (pro)
    p.line_segment({inner.max.x + M - 0.5f, inner.min.y - 8.0f}, {inner.max.x + M - 0.5f, inner.max.y + 8.0f},
                   Stroke{1.0f, tokens.separator});
  if (tokens.kind == ThemeKind::Studio)
  {
    // A shade over the bottom of the Studio toolbar.
    const Rect shade = Rect::from_min_max({inner.min.x - 7.0f, inner.max.y - 260.0f}, {inner.max.x + 7.0f, inner.max.y + 8.0f});
    const Color32 clear{}, dark = Color32::from_rgba_premultiplied(12, 9, 25, 34);
    Mesh mesh;
    mesh.add_colored_quad(shade.left_top(), {shade.max.x, shade.min.y}, shade.max, {shade.min.x, shade.max.y}, clear,
                          clear, dark, dark);
    p.mesh(std::move(mesh));
  }
  Region column = region.child_at(inner, Layout::top_down(Align::Min));
  column.set_clip_rect(panel.intersect(region.clip_rect()));
  column.push_id("qv-toolbar", [&](Region& col) {
    if (pro) {
      auto [rect, r] = col.allocate_exact_size({S, 14.0f}, Sense::click_());
      icons::paint(col.painter(), icons::image(two ? "chevrons-left" : "chevrons-right",
                                               r.hovered ? tokens.text : tokens.text_faint, 11.0f),
                   Rect::from_center_size(rect.center(), {11.0f, 11.0f}));
      r.widget_info(AccessRole::Button, i18n::t("Toolbar"));
      if (r.clicked()) app.state.panels.toolbar_double = !app.state.panels.toolbar_double;
      col.add_space(4.0f);
    }
    col.style_mut().spacing.item_spacing = {2.0f, 3.0f};
    if (ctx.input().pointer().any_pressed()) ctx.memory().temp.remove<Id>(kLongPress);
    const std::size_t per_row = two ? 2 : 1;
    std::vector<VisibleSlot> run;
    auto flush = [&] {
      for (std::size_t i = 0; i < run.size(); i += per_row)
        tool_row(app, col, std::span<const VisibleSlot>(run).subspan(i, std::min(per_row, run.size() - i)), S, tokens);
      run.clear();
    };
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (!pro && g > 0) {
        flush();
        col.add_space(4.0f);
        auto [strip, _] = col.allocate_exact_size({inner.width(), 1.0f}, Sense::hover());
        col.painter().line_segment({strip.min.x + 8.0f, strip.center().y}, {strip.max.x - 8.0f, strip.center().y},
                                   Stroke{1.0f, tokens.separator});
        col.add_space(4.0f);
      }
      run.insert(run.end(), groups[g].begin(), groups[g].end());
    }
    flush();
    if (pro && icons::button(col, "ellipsis", false, i18n::t("Edit Toolbar…"), S).clicked())
      (void)menus::invoke(app, ctx, "edit.toolbar", Json::object());
    col.add_space(pro ? 8.0f : 14.0f);
    colour_block(app, col, pro, tokens);
    if (pro) {
      col.add_space(8.0f);
      const engine::DocState* st = app.session.active_state();
      const bool quick_mask = st && st->document()->quick_mask.has_value();
      if (icons::button(col, "square-dashed", quick_mask,
                        i18n::t(quick_mask ? "Edit in Standard Mode  (Q)" : "Edit in Quick Mask Mode  (Q)"), S)
              .clicked())
        (void)menus::invoke(app, ctx, "select.editInQuickMaskMode", Json::object());
      Response mode = icons::button(col, "app-window", false, i18n::t("Change Screen Mode  (F)"), S);
      if (mode.clicked()) (void)menus::invoke(app, ctx, "view.screenMode.cycle", Json::object());
      PopupOptions popup;
      popup.id = kToolbar.with("screen-mode-menu");
      popup.anchor = mode.rect;
      popup.width = 220.0f;
      if (mode.secondary_clicked()) ctx.memory().open_popup_id(popup.id);
      show_popup(ctx, popup, [&](Region& menu) {
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kModes{{
            {"Standard Screen Mode", "view.screenMode.standard"},
            {"Full Screen Mode With Menu Bar", "view.screenMode.fullScreenWithMenuBar"},
            {"Full Screen Mode", "view.screenMode.fullScreen"},
        }};
        for (const auto& [label, id] : kModes)
          if (widgets::selectable(menu, i18n::t(label), menus::checked(app, id).value_or(false)).clicked()) {
            ctx.memory().close_popup();
            (void)menus::invoke(app, ctx, id, Json::object());
          }
      });
    }
  });
  region.expand_to_include_rect(panel);
  app.chrome.toolbar = panel;
}

}  // namespace quorvantis::ui::panels
