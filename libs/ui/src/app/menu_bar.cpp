// The in-window menu bar: ten titles in the title bar, one open menu at a
// time with its submenus, press-drag-release choice, hover switching,
// scroll arrows for menus taller than the window, keyboard navigation and
// the Help menu's search. The chosen command runs once the whole bar has
// been drawn.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/menu_nav.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/app/shortcut_text.h"
#include "quorvantis/ui/popup.h"
#include "quorvantis/ui/region.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::menus {
namespace {

constexpr std::array<std::string_view, 10> kTops{"File",   "Edit",   "Image", "Layer",  "Type",
                                                 "Select", "Filter", "View",  "Window", "Help"};
const Id kOpeningPress = Id::make("qv-menu-opening-press");
const Id kSearchQuery = Id::make("qv-menu-search-query");
const Id kSearchPass = Id::make("qv-menu-search-pass");
const Id kBarRecord = Id::make("qv-menu-bar-record");

constexpr float kInset = 6.0f;
constexpr float kMinList = 64.0f;
constexpr float kArrowSlot = 16.0f;
constexpr float kTopMinWidth = 220.0f;

using Entries = std::vector<const MenuItem*>;

// What one frame of the bar shares between its levels.
struct BarFrame {
  QuorvantisApp& app;
  Context& ctx;
  menu_nav::Nav& nav;
  std::optional<std::string>& chosen;
  i18n::Lang lang;
  Tokens tokens;
  FontId font;
  bool opening_released = false;
  BarRecord* record = nullptr;
};

std::optional<Color32> menu_colour(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  static constexpr std::array<std::pair<std::string_view, std::array<int, 3>>, 7> kColours{{
      {"red", {190, 60, 60}},   {"green", {60, 150, 70}},   {"orange", {200, 120, 40}}, {"yellow", {190, 170, 40}},
      {"violet", {130, 80, 190}}, {"blue", {50, 110, 200}}, {"gray", {120, 120, 120}},
  }};
  for (const auto& [n, rgb] : kColours) {
    if (n != *name) continue;
    auto scale = [](int c) { return static_cast<std::uint8_t>(std::clamp(static_cast<int>(c * 0.55 + 0.5), 0, 255)); };
    return Color32::from_rgba_premultiplied(scale(rgb[0]), scale(rgb[1]), scale(rgb[2]), 140);
  }
  return std::nullopt;
}

bool pro_chrome(const Tokens& t) { return theme::pro(t); }

bool primary_released(const Context& ctx) {
  for (const PointerEvent& e : ctx.input().pointer().events)
    if (e.kind == PointerEvent::Kind::Released && e.button == PointerButton::Primary) return true;
  return false;
}

bool primary_pressed(const Context& ctx) {
  for (const PointerEvent& e : ctx.input().pointer().events)
    if (e.kind == PointerEvent::Kind::Pressed && e.button == PointerButton::Primary) return true;
  return false;
}

bool pointer_moved(const Context& ctx) {
  const Vec2 d = ctx.input().pointer().delta;
  return d.x != 0.0f || d.y != 0.0f;
}

float row_height(const BarFrame& f) { return pro_chrome(f.tokens) ? 24.0f : 20.0f; }
float row_pad(const BarFrame& f) { return pro_chrome(f.tokens) ? 10.0f : 6.0f; }

std::string row_text(const BarFrame& f, const MenuItem& m) {
  std::string text = translated_menu_label(f.lang, m);
  if (m.checked) text = std::string(*m.checked ? "✔" : "  ") + " " + text;
  return text;
}

void render_level(BarFrame& f, Region& region, const Entries& entries, std::size_t depth);

// The width the rows of a level need.
float level_width(BarFrame& f, const Entries& entries, std::size_t depth, float min_width) {
  float w = min_width;
  for (const MenuItem* m : entries) {
    if (m->path.size() < depth || m->label == "---") continue;
    std::string text = m->path.size() == depth ? row_text(f, *m) : std::string(f.lang.catalog().plain(m->path[depth]).value_or(m->path[depth]));
    float need = f.ctx.layout(std::move(text), f.font, f.tokens.text)->size.x + 2 * row_pad(f) + 24.0f;
    if (m->path.size() == depth && m->shortcut)
      need += f.ctx.layout(shortcuts::pretty(*m->shortcut), f.font, f.tokens.text)->size.x + 24.0f;
    w = std::max(w, need);
  }
  return std::ceil(w);
}

// Draws one row's look; `hot` is the hovered or keyboard-highlighted look.
void paint_row(BarFrame& f, Region& region, Rect rect, std::string_view text, std::optional<std::string_view> right,
               bool enabled, bool hot, std::optional<Color32> fill) {
  const Painter p = region.painter();
  if (fill) p.rect_filled(rect, {}, *fill);
  if (hot && enabled) p.rect_filled(rect, CornerRadius::same(pro_chrome(f.tokens) ? 3 : 0),
                                    pro_chrome(f.tokens) ? f.tokens.accent : f.tokens.hover_fill);
  const Color32 colour = !enabled ? f.tokens.text_faint : (hot && pro_chrome(f.tokens)) ? Color32::from_rgb(255, 255, 255) : f.tokens.text;
  auto g = f.ctx.layout(std::string(text), f.font, colour);
  p.galley({rect.min.x + row_pad(f), rect.center().y - g->size.y * 0.5f}, g);
  if (right) {
    auto s = f.ctx.layout(std::string(*right), f.font, enabled ? f.tokens.text_faint : f.tokens.text_faint);
    p.galley({rect.max.x - row_pad(f) - s->size.x, rect.center().y - s->size.y * 0.5f}, s);
  }
}

// Under the pointer, also while the press that opened the menu is held
// (the toolkit hovers nothing else during another widget's press).
bool under_pointer(const Response& r) { return r.hovered || r.contains_pointer; }

bool released_on_row(const BarFrame& f, bool enabled, const Response& r) {
  return enabled && under_pointer(r) && primary_released(f.ctx) &&
         f.ctx.memory().temp.get<bool>(kOpeningPress).value_or(false);
}

void render_level_rows(BarFrame& f, Region& region, const Entries& entries, std::size_t depth, float width) {
  const std::size_t level = depth == 0 ? 0 : depth - 1;
  const bool registered = level < f.nav.rows.size();
  bool separator_allowed = false;
  std::vector<std::string_view> placed;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const MenuItem& m = *entries[i];
    if (m.path.size() < depth) continue;
    if (m.path.size() == depth && m.label == "---") {
      if (separator_allowed && i + 1 < entries.size()) {
        auto [rect, _] = region.allocate_exact_size({width, 9.0f}, Sense::hover());
        region.painter().line_segment({rect.min.x + 4, rect.center().y}, {rect.max.x - 4, rect.center().y},
                                      Stroke{1.0f, f.tokens.separator});
        separator_allowed = false;
      }
      continue;
    }
    const std::optional<std::size_t> index =
        registered ? std::optional<std::size_t>(f.nav.rows[level].size()) : std::nullopt;
    const bool kb = index && level < f.nav.highlight.size() && f.nav.highlight[level] == index;
    if (m.path.size() == depth) {
      const Id wid = region.id().with(m.id).with(i);
      auto [rect, _] = region.allocate_exact_size({width, row_height(f)}, Sense::hover());
      Response r = region.interact(rect, wid, m.enabled ? Sense::click_() : Sense::hover());
      const bool hot = (under_pointer(r) || kb) && m.enabled;
      std::optional<std::string> right;
      if (m.shortcut) right = shortcuts::pretty(*m.shortcut);
      const std::string text = row_text(f, m);
      paint_row(f, region, rect, text, right, m.enabled, hot, menu_colour(m.color));
      r.widget_info(AccessRole::Button, text);
      if (m.id == "image.mode.bits8" || m.id == "image.mode.bits16") r.on_hover_text(i18n::t("Integer"));
      if (m.id == "image.mode.bits32") r.on_hover_text(i18n::t("Floating point"));
      // Hovering a command row closes a submenu opened from this level.
      if (under_pointer(r) && pointer_moved(f.ctx)) f.nav.close_sub(level);
      if (m.enabled && (r.clicked() || released_on_row(f, m.enabled, r))) {
        f.chosen = m.id;
        menu_nav::close_all(f.ctx);
      }
      if (index) {
        f.nav.rows[level].push_back(menu_nav::Row{m.id, wid, rect, m.enabled});
        f.nav.after_row(f.ctx, level, *index, kb && m.enabled, r);
        if (kb && m.enabled && f.record) f.record->highlighted = rect;
      }
      separator_allowed = true;
      continue;
    }
    // A submenu row, at the first entry of its submenu.
    const std::string& name = m.path[depth];
    if (std::ranges::find(placed, name) != placed.end()) continue;
    placed.push_back(name);
    Entries children;
    bool can_open = false;
    for (const MenuItem* c : entries)
      if (c->path.size() > depth && c->path[depth] == name) {
        children.push_back(c);
        can_open = can_open || (c->enabled && c->label != "---");
      }
    // Keyed by the level's root, so that a submenu row is found by its name.
    const Id root = registered && level < f.nav.level_ids.size() ? f.nav.level_ids[level] : region.id();
    const Id wid = root.with("sub").with(name);
    auto [rect, _] = region.allocate_exact_size({width, row_height(f)}, Sense::hover());
    Response r = region.interact(rect, wid, can_open ? Sense::click_() : Sense::hover());
    const bool open = f.nav.open_sub_of(level) == wid;
    const std::string label(f.lang.catalog().plain(name).value_or(name));
    paint_row(f, region, rect, label, std::string_view("›"), can_open, ((under_pointer(r) || kb) && can_open) || open,
              std::nullopt);
    r.widget_info(AccessRole::Button, label);
    if (can_open && ((under_pointer(r) && pointer_moved(f.ctx)) || r.clicked()) && !open) {
      if (f.nav.open_subs.size() <= level) f.nav.open_subs.resize(level + 1);
      f.nav.open_subs[level] = wid;
      f.nav.open_subs.resize(level + 1);
    }
    if (index) {
      f.nav.rows[level].push_back(menu_nav::Row{std::nullopt, wid, rect, can_open});
      f.nav.after_row(f.ctx, level, *index, kb && can_open, r);
      if (kb && can_open && f.record) f.record->highlighted = rect;
    }
    if (f.nav.open_sub_of(level) == wid) {
      if (f.nav.parent_rects.size() <= depth) f.nav.parent_rects.resize(depth + 1);
      f.nav.parent_rects[depth] = rect;
      AreaOptions area;
      area.id = wid;
      area.pos = {rect.max.x, rect.min.y - f.ctx.style().spacing.menu_margin};
      area.width = level_width(f, children, depth + 1, 0.0f);
      show_area(f.ctx, area, [&](Region& sub) { render_level(f, sub, children, depth + 1); });
    }
    separator_allowed = true;
  }
}

void draw_arrow(BarFrame& f, Region& region, Rect slot, bool up, bool active) {
  const float x = slot.center().x, m = slot.center().y;
  const float dy = up ? 2.25f : -2.25f;
  const Color32 colour = active ? f.tokens.text : f.tokens.text_faint.scaled(0.5f);
  region.painter().add(PathShape{{{x - 6.0f, m + dy}, {x + 6.0f, m + dy}, {x, m - dy}}, true, colour, Stroke{}});
}

// The level frame: the height limit, the scrolled list and its arrows.
void render_level(BarFrame& f, Region& region, const Entries& entries, std::size_t depth) {
  const std::size_t level = depth == 0 ? 0 : depth - 1;
  f.nav.begin_level(level, region.id());
  const Id level_id = region.id().with("qv-menu-level").with(depth);
  const Id scroll_id = region.id().with("menu-level").with(depth);
  const Rect screen = f.ctx.screen_rect();
  const float margins = 2.0f * f.ctx.style().spacing.menu_margin + 2.0f;
  float top = screen.min.y;
  if (f.nav.bar_present) top = std::max(top, f.nav.bar_bottom);
  top += kInset;
  const float bottom = screen.max.y - kInset;
  float available = bottom - top;
  const std::optional<float> last = f.ctx.memory().temp.get<float>(level_id);
  if (depth >= 2 && level < f.nav.parent_rects.size() && f.nav.parent_rects[level]) {
    const Rect parent = *f.nav.parent_rects[level];
    const float below = bottom - parent.min.y;
    const float wanted = last.value_or(std::numeric_limits<float>::infinity());
    float limit = below;
    if (wanted > below) {
      const float above = parent.max.y - top;
      if (above > below && parent.min.y - (margins - 2.0f) / 2.0f + std::min(wanted, above) + margins > screen.max.y)
        limit = above;
    }
    available = std::min(limit, available);
  }
  float max = available - margins;
  max = std::isfinite(max) ? std::max(max, kMinList) : kMinList;
  const bool overflow = last && *last > max + 0.5f;
  const float width = region.max_rect().width();
  if (overflow) {
    region.allocate_exact_size({width, kArrowSlot}, Sense::hover());
    max -= 2.0f * kArrowSlot;
  }
  float offset = f.ctx.memory().temp.get<float>(scroll_id).value_or(0.0f);
  const float content_last = last.value_or(0.0f);
  const float shown = overflow ? max : std::min(max, last.value_or(max));
  const Rect list = Rect::from_min_size(region.cursor(), {width, last ? shown : max});
  Region rows = region.child_at(Rect::from_min_size({list.min.x, list.min.y - offset}, {width, 1e6f}), Layout::top_down());
  rows.set_clip_rect(list);
  rows.style_mut().spacing.item_spacing.y = 0.0f;
  render_level_rows(f, rows, entries, depth, width);
  const float content = rows.min_rect().is_positive() ? rows.min_rect().height() : 0.0f;
  const Rect used = Rect::from_min_size(list.min, {width, last ? shown : std::min(max, content)});
  region.allocate_rect(used, Sense::hover());
  f.ctx.memory().temp.insert(level_id, content);
  if (content != content_last) f.ctx.request_repaint();
  if (level < f.nav.level_rects.size()) {
    f.nav.level_rects[level] = Rect::from_min_max(used.min, {used.max.x, std::min(used.max.y, used.min.y + content)});
    f.nav.level_heights[level] = content;
  }
  if (f.record && level == 0) f.record->level = used;
  if (f.nav.pending_first == level) {
    f.nav.pending_first.reset();
    f.nav.step(level, true);
    f.ctx.request_repaint();
  }
  const float room = std::max(content - used.height(), 0.0f);
  // A row reached by the keys is brought into view.
  if (f.nav.scroll_request && f.nav.scroll_request->first == level) {
    const Rect r = f.nav.scroll_request->second;
    if (r.min.y < used.min.y) offset -= used.min.y - r.min.y;
    else if (r.max.y > used.max.y) offset += r.max.y - used.max.y;
    f.nav.scroll_request.reset();
  }
  if (overflow) {
    auto [down_slot, _] = region.allocate_exact_size({width, kArrowSlot}, Sense::hover());
    const Rect up_slot = Rect::from_min_size({list.min.x, list.min.y - kArrowSlot}, {width, kArrowSlot});
    const float dt = std::max(std::clamp(f.ctx.input().dt(), 0.0f, 0.1f), 1.0f / 120.0f);
    const float wheel = [&] {
      float d = 0.0f;
      for (const WheelEvent& w : f.ctx.input().wheel_events())
        d += w.unit == WheelUnit::Point ? w.delta.y : w.delta.y * f.ctx.input().options().line_scroll_speed;
      return d;
    }();
    for (int k = 0; k < 2; ++k) {
      const bool up = k == 0;
      const Rect slot = up ? up_slot : down_slot;
      const bool active = up ? offset > 0.5f : offset < room - 0.5f;
      draw_arrow(f, region, slot, up, active);
      Response r = region.interact(slot.intersect(region.clip_rect()), level_id.with(up ? "up" : "down"), Sense::hover());
      r.enabled = active;
      r.widget_info(AccessRole::Button, up ? "Scroll menu up" : "Scroll menu down");
      const bool on = menu_nav::pointer_on(region, slot);
      if (active && on) {
        offset = std::clamp(offset + (up ? -1.0f : 1.0f) * 600.0f * dt, 0.0f, room);
        f.ctx.request_repaint();
      }
      if (on && wheel != 0.0f) offset = std::clamp(offset - wheel, 0.0f, room);
    }
  } else {
    offset = 0.0f;
  }
  f.ctx.memory().temp.insert(scroll_id, std::clamp(offset, 0.0f, room));
}

// The Help menu: the search field and its results above the Help rows.
void render_help(BarFrame& f, Region& region, const std::vector<MenuItem>& all, const Entries& entries) {
  f.nav.begin_level(0, region.id());
  const std::uint64_t pass = f.ctx.frame_nr();
  const std::optional<std::uint64_t> stored = f.ctx.memory().temp.get<std::uint64_t>(kSearchPass);
  const bool fresh = !stored || *stored + 1 < pass;
  f.ctx.memory().temp.insert(kSearchPass, pass);
  std::string query = fresh ? std::string() : f.ctx.memory().temp.get<std::string>(kSearchQuery).value_or("");
  std::array<char, 256> buffer{};
  std::memcpy(buffer.data(), query.data(), std::min(query.size(), buffer.size() - 1));
  bool deactivated = false;
  const std::string hint(i18n::t("Search menus"));
  region.backend_item(region.id().with("search"), [&] {
    if (fresh || f.opening_released) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(220.0f);
    const bool changed = ImGui::InputTextWithHint("##qv-menu-search", hint.c_str(), buffer.data(), buffer.size());
    deactivated = ImGui::IsItemDeactivated();
    return changed;
  });
  query = buffer.data();
  const std::vector<const MenuItem*> results = search_items(all, query, f.lang);
  const bool enter = std::ranges::any_of(f.ctx.input().events(), [](const Event& e) {
    const auto* k = std::get_if<KeyEvent>(&e);
    return k && k->pressed && k->key == Key::Enter;
  });
  if (deactivated && enter) {
    for (const MenuItem* r : results)
      if (r->enabled) {
        f.chosen = r->id;
        menu_nav::close_all(f.ctx);
        break;
      }
  }
  f.ctx.memory().temp.insert(kSearchQuery, query);
  const float width = region.max_rect().width();
  std::string_view trimmed = query;
  while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
  if (!trimmed.empty()) {
    if (results.empty()) {
      region.colored_label(i18n::t("No matching commands"), f.font, f.tokens.text_faint);
    } else {
      for (const MenuItem* m : results) {
        std::string text;
        for (const std::string& p : m->path) {
          text += f.lang.catalog().plain(p).value_or(p);
          text += " › ";
        }
        text += translated_menu_label(f.lang, *m);
        const std::size_t index = f.nav.rows[0].size();
        const bool kb = !f.nav.highlight.empty() && f.nav.highlight[0] == index && m->enabled;
        const Id wid = region.id().with("result").with(m->id);
        auto [rect, _] = region.allocate_exact_size({width, row_height(f)}, Sense::hover());
        Response r = region.interact(rect, wid, m->enabled ? Sense::click_() : Sense::hover());
        std::optional<std::string> right;
        if (m->shortcut) right = shortcuts::pretty(*m->shortcut);
        paint_row(f, region, rect, text, right, m->enabled, (under_pointer(r) || kb) && m->enabled, std::nullopt);
        r.widget_info(AccessRole::Button, text);
        if (m->enabled && (r.clicked() || released_on_row(f, m->enabled, r))) {
          f.chosen = m->id;
          menu_nav::close_all(f.ctx);
        }
        f.nav.rows[0].push_back(menu_nav::Row{m->id, wid, rect, m->enabled});
        f.nav.after_row(f.ctx, 0, index, kb, r);
      }
    }
  }
  auto [sep, _] = region.allocate_exact_size({width, 9.0f}, Sense::hover());
  region.painter().line_segment({sep.min.x + 4, sep.center().y}, {sep.max.x - 4, sep.center().y},
                                Stroke{1.0f, f.tokens.separator});
  Region rows = region.child(Layout::top_down());
  rows.style_mut().spacing.item_spacing.y = 0.0f;
  render_level_rows(f, rows, entries, 1, width);
  region.allocate_rect(rows.min_rect(), Sense::hover());
  if (f.record) f.record->level = Rect::from_min_max(region.max_rect().min, {region.max_rect().max.x, rows.min_rect().max.y});
}

}  // namespace

float menu_bar(QuorvantisApp& app, Region& region) {
  Context& ctx = region.ctx();
  menu_nav::Nav nav = menu_nav::Nav::load(ctx);
  std::optional<std::string> chosen;
  BarRecord record;
  BarFrame f{app, ctx, nav, chosen, i18n::current(), Tokens::get(ctx), ctx.style().font(TextStyle::body()), false,
             &record};
  float end = region.cursor().x;
  const float height = ctx.style().spacing.interact_size.y + 6.0f;
  const Rect strip = Rect::from_min_size(region.cursor(), {region.available_width(), height});
  nav.bar_present = true;
  nav.bar_bottom = strip.max.y;
  const bool pressed = primary_pressed(ctx);
  const bool released = primary_released(ctx);
  f.opening_released = released && ctx.memory().temp.get<bool>(kOpeningPress).value_or(false);
  std::optional<std::vector<MenuItem>> list;
  std::vector<Id> top_ids;
  std::vector<Rect> title_rects;
  float x = strip.min.x;
  for (std::size_t t = 0; t < kTops.size(); ++t) {
    const std::string_view name = kTops[t];
    const Id popup = region.id().with("qv-menu").with(name);
    top_ids.push_back(popup);
    const std::string title(i18n::t(name));
    auto g = ctx.layout(title, f.font, f.tokens.text_secondary);
    const Rect rect = Rect::from_min_size({x, strip.min.y}, {g->size.x + 12.0f, height});
    x = rect.max.x;
    Response r = region.interact(rect, popup.with("title"), Sense::click_());
    r.widget_info(AccessRole::Button, title);
    const bool is_open = ctx.memory().is_popup_open(popup);
    const Painter p = region.painter();
    if (is_open || r.hovered) p.rect_filled(rect, {}, f.tokens.hover_fill);
    p.galley({rect.min.x + 6.0f, rect.center().y - g->size.y * 0.5f}, g);
    title_rects.push_back(rect);
    // The press opens or closes; the release ending an opening click keeps it open.
    bool ignore_clicks = false;
    if (pressed && (r.is_pointer_button_down_on || r.clicked())) {
      if (!is_open) {
        ctx.memory().open_popup_id(popup);
        ctx.memory().temp.insert(kOpeningPress, true);
        nav.open_subs.clear();
      } else {
        menu_nav::close_all(ctx);
      }
    }
    if (r.clicked() && ctx.memory().temp.get<bool>(kOpeningPress).value_or(false)) ignore_clicks = true;
    if (r.clicked() && !pressed && !ignore_clicks) ignore_clicks = true;
    if (ctx.memory().is_popup_open(popup)) {
      if (!list) list = menu_items(app);
      Entries entries;
      for (const MenuItem& m : *list)
        if (!m.path.empty() && m.path[0] == name) entries.push_back(&m);
      if (nav.open != t) {
        // A menu opened in this frame starts its navigation afresh.
        nav = menu_nav::Nav{};
        nav.tops = top_ids;
        nav.open = t;
        nav.bar_present = true;
        nav.bar_bottom = strip.max.y;
      }
      AreaOptions area;
      area.id = popup;
      area.pos = {rect.min.x, rect.max.y};
      area.width = name == "Help" ? std::max(kTopMinWidth + 60.0f, level_width(f, entries, 1, kTopMinWidth))
                                  : level_width(f, entries, 1, kTopMinWidth);
      const Rect shown = show_area(ctx, area, [&](Region& level) {
        if (entries.empty()) {
          nav.begin_level(0, level.id());
          level.colored_label(i18n::t("(coming soon)"), f.font, f.tokens.text_faint);
        } else if (name == "Help") {
          render_help(f, level, *list, entries);
        } else {
          render_level(f, level, entries, 1);
        }
      });
      // Clicks close the menu: any click for most menus, a click outside
      // for Help (its search field takes clicks).
      if (!ignore_clicks && !chosen && ctx.input().pointer().button_clicked(PointerButton::Primary)) {
        const Vec2 at = ctx.input().pointer().button_clicked(PointerButton::Primary)->pos;
        const bool on_title = at.x >= rect.min.x && at.x <= rect.max.x && at.y >= rect.min.y && at.y <= rect.max.y;
        bool inside = at.x >= shown.min.x && at.x <= shown.max.x && at.y >= shown.min.y && at.y <= shown.max.y;
        for (const auto& sub : nav.open_subs)
          if (sub)
            if (auto a = ctx.memory().area_rect(*sub))
              inside = inside || (at.x >= a->min.x && at.x <= a->max.x && at.y >= a->min.y && at.y <= a->max.y);
        if (!on_title && (name != "Help" || !inside)) {
          const bool on_sub_row = inside && !nav.rows.empty();
          // A click on a submenu row opens it rather than closing the menu.
          bool keeps = false;
          if (on_sub_row)
            for (const auto& lvl : nav.rows)
              for (const menu_nav::Row& row : lvl)
                if (!row.command && row.rect.min.x <= at.x && at.x <= row.rect.max.x && row.rect.min.y <= at.y &&
                    at.y <= row.rect.max.y)
                  keeps = true;
          if (!keeps) menu_nav::close_all(ctx);
        }
      }
    }
    end = std::max(end, rect.max.x);
  }
  region.allocate_rect(strip, Sense::hover());
  // Hover switching between titles while a menu is open.
  std::optional<std::size_t> open_at;
  for (std::size_t t = 0; t < top_ids.size(); ++t)
    if (ctx.memory().is_popup_open(top_ids[t])) open_at = t;
  if (open_at && pointer_moved(ctx)) {
    if (auto pos = ctx.input().pointer().latest_pos) {
      for (std::size_t t = 0; t < title_rects.size(); ++t) {
        const Rect& r = title_rects[t];
        if (pos->x < r.min.x || pos->x > r.max.x || pos->y < r.min.y || pos->y > r.max.y) continue;
        if (!ctx.layer_takes_pointer(region.layer(), *pos)) break;
        if (t != *open_at) {
          ctx.memory().open_popup_id(top_ids[t]);
          nav.open_subs.clear();
          ctx.request_repaint();
        }
        break;
      }
    }
  }
  nav.keys(ctx, top_ids, chosen);
  nav.store(ctx);
  record.open.reset();
  for (std::size_t t = 0; t < top_ids.size(); ++t)
    if (ctx.memory().is_popup_open(top_ids[t])) record.open = t;
  if (!(ctx.input().pointer().button_down(PointerButton::Primary) && !released))
    ctx.memory().temp.remove<bool>(kOpeningPress);
  record.titles = title_rects;
  ctx.memory().temp.insert(kBarRecord, record);
  if (chosen) {
    const bool alt = ctx.input().modifiers().alt;
    const std::string id(alt_click(*chosen, alt));
    if (auto r = invoke(app, ctx, id, base::json::Value::object()); !r) {
      app.state.status = r.error();
      app.state.status_error = true;
    }
  }
  return end;
}

std::optional<BarRecord> bar_record(const Context& ctx) { return ctx.memory().temp.get<BarRecord>(kBarRecord); }

}  // namespace quorvantis::ui::menus
