#include "quorvantis/ui/theme.h"

#include <cmath>
#include <mutex>
#include <shared_mutex>

#include "quorvantis/ui/context.h"
#include "quorvantis/ui/painter.h"

namespace quorvantis::ui {

namespace {

// Where the tokens live in the context's temporary memory.
const Id kTokensId = Id::make("quorvantis.theme.tokens");

// Radii of the toolkit's style: whole points, 0..255.
CornerRadius cut_radius(float r) {
  const float v = std::trunc(r);
  return CornerRadius::same(!(v > 0) ? 0 : v >= 255 ? 255 : static_cast<std::uint8_t>(v));
}

WidgetVisuals widget_look(Color32 fill, Stroke outline, Color32 text, CornerRadius radius) {
  return WidgetVisuals{.bg_fill = fill,
                       .weak_bg_fill = fill,
                       .bg_stroke = outline,
                       .corner_radius = radius,
                       .fg_stroke = {1.0f, text},
                       .expansion = 0.0f};
}

}  // namespace

Tokens Tokens::get(const Context& ctx) {
  std::shared_lock lock(ctx.rw_lock());
  if (auto stored = ctx.memory().temp.get<Tokens>(kTokensId)) return *stored;
  return theme::tokens_for(ThemeKind::Studio);
}

namespace theme {

Style style_for(const Tokens& t) {
  const bool dark = t.kind == ThemeKind::Pro || t.kind == ThemeKind::ProMedium || t.kind == ThemeKind::Studio;
  const bool classic = t.kind == ThemeKind::Classic;
  Style style = Style::stock();
  Visuals& v = style.visuals;
  v = dark ? Visuals::dark() : Visuals::light();

  v.override_text_color = t.text;
  v.panel_fill = t.panel;
  v.window_fill = t.window;
  v.window_stroke = {1.0f, t.window_border};
  v.window_corner_radius = cut_radius(t.radius_window);
  v.popup_shadow_color = t.shadow;
  v.popup_shadow_blur = 20.0f;
  v.faint_bg_color = t.window;
  v.extreme_bg_color = t.control_fill;
  v.code_bg_color = t.control_fill;
  v.warn_fg_color = t.warning;
  v.error_fg_color = t.error;
  v.hyperlink_color = t.kind == ThemeKind::Pro ? Color32::from_rgb(0x7d, 0x9b, 0xff) : t.accent;
  const bool studio = t.kind == ThemeKind::Studio || t.kind == ThemeKind::StudioLight;
  v.selection_bg = studio ? t.selected_fill : t.accent;
  v.selection_stroke = {1.0f, t.selected_text};

  const CornerRadius radius = cut_radius(t.radius);
  const Color32 classic_outline = Color32::from_rgb(0x40, 0x40, 0x40);
  const Stroke outline{1.0f, classic ? classic_outline : t.border};
  v.noninteractive = widget_look(t.window, {1.0f, t.separator}, t.text_secondary, radius);
  v.inactive = widget_look(t.control_fill, outline, t.text, radius);
  v.hovered = widget_look(t.hover_fill, outline, t.text, radius);
  v.active = widget_look(t.pressed_fill, {1.0f, classic ? classic_outline : t.selected_border}, t.text, radius);
  v.open = widget_look(t.hover_fill, outline, t.text, radius);

  const float body = t.compact ? 12.0f : 12.5f;
  style.text_styles = {
      {TextStyle::small(), FontId::proportional(10.5f)},
      {TextStyle::body(), FontId::proportional(body)},
      {TextStyle::button(), FontId::proportional(body)},
      {TextStyle::heading(), FontId{15.0f, FontFamily::named("semibold")}},
      {TextStyle::monospace(), FontId::monospace(12.0f)},
  };
  Spacing& s = style.spacing;
  s.item_spacing = {8.0f, 6.0f};
  s.button_padding = {10.0f, 4.0f};
  s.interact_size = {24.0f, 24.0f};
  s.window_margin = 16.0f;
  s.menu_margin = 6.0f;
  s.slider_width = 150.0f;
  s.combo_width = 120.0f;
  s.icon_width = 14.0f;
  s.scroll_bar_width = classic ? 6.0f : 10.0f;
  style.tooltip_delay = 0.35;
  return style;
}

void apply(Context& ctx, ThemeKind kind) {
  const Tokens tokens = tokens_for(kind);
  {
    std::unique_lock lock(ctx.rw_lock());
    ctx.memory().temp.insert(kTokensId, tokens);
  }
  ctx.set_style(style_for(tokens));
}

namespace am {

void paint_mire(const Painter& painter, Rect rect) {
  static constexpr std::uint32_t kBars[7] = {0x0d3fdf, 0x8c9188, 0x9c8f45, 0x0d3fdf, 0x8e5a78, 0x3e5a8a, 0xa6503e};
  const float w = rect.width();
  auto edge = [&](int k) { return rect.left() + std::round(w * static_cast<float>(k) / 7.0f); };
  for (int k = 0; k < 7; ++k) {
    const std::uint32_t c = kBars[k];
    painter.rect_filled(Rect::from_min_max({edge(k), rect.top()}, {edge(k + 1), rect.bottom()}), CornerRadius{},
                        Color32::from_rgb(static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                          static_cast<std::uint8_t>(c)));
  }
}

namespace {

// The blue ramp of the screen: three stops at 0, 0.5 and 1.
Color32 screen_ramp(float t) {
  static constexpr float kStops[3][3] = {{10, 15, 17}, {8, 26, 92}, {13, 63, 223}};
  const int seg = t < 0.5f ? 0 : 1;
  const float f = (t - 0.5f * static_cast<float>(seg)) / 0.5f;
  std::uint8_t out[3];
  for (int c = 0; c < 3; ++c) {
    const float v = std::round(kStops[seg][c] + (kStops[seg + 1][c] - kStops[seg][c]) * f);
    out[c] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  return Color32::from_rgb(out[0], out[1], out[2]);
}

}  // namespace

void paint_screen(const Painter& painter, Rect rect) {
  constexpr int kColumns = 25;
  Mesh mesh;
  for (int c = 0; c < kColumns; ++c) {
    const float f = static_cast<float>(c) / 24.0f;
    const float x = rect.left() + f * rect.width();
    const float t_top = f * 0.85f;
    mesh.vertices.push_back({{x, rect.top()}, {}, screen_ramp(t_top)});
    mesh.vertices.push_back({{x, rect.bottom()}, {}, screen_ramp(std::min(t_top + 0.15f, 1.0f))});
    if (c >= 1) {
      const auto v = static_cast<std::uint32_t>(2 * c);
      mesh.add_triangle(v - 2, v - 1, v);
      mesh.add_triangle(v - 1, v + 1, v);
    }
  }
  painter.mesh(std::move(mesh));
  const Stroke scan{1.0f, Color32::from_rgba_premultiplied(10, 10, 10, 10)};
  for (float y = rect.top(); y < rect.bottom(); y += 4.0f) {
    painter.line_segment({rect.left(), y}, {rect.right(), y}, scan);
  }
}

}  // namespace am

}  // namespace theme

}  // namespace quorvantis::ui
