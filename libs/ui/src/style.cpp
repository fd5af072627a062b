#include "quorvantis/ui/style.h"

namespace quorvantis::ui {

namespace {

WidgetVisuals widget(Color32 bg, Color32 weak, Stroke bg_stroke, Stroke fg, float expansion = 0.0f) {
  return WidgetVisuals{bg, weak, bg_stroke, CornerRadius::same(2), fg, expansion};
}

}  // namespace

Visuals Visuals::dark() {
  Visuals v;
  v.dark_mode = true;
  v.noninteractive = widget(Color32::from_rgb(27, 27, 27), Color32::from_rgb(27, 27, 27),
                            {1.0f, Color32::from_rgb(60, 60, 60)}, {1.0f, Color32::from_rgb(140, 140, 140)});
  v.inactive = widget(Color32::from_rgb(60, 60, 60), Color32::from_rgb(60, 60, 60), {},
                      {1.0f, Color32::from_rgb(180, 180, 180)});
  v.hovered = widget(Color32::from_rgb(70, 70, 70), Color32::from_rgb(70, 70, 70),
                     {1.0f, Color32::from_rgb(150, 150, 150)}, {1.5f, Color32::from_rgb(240, 240, 240)}, 1.0f);
  v.active = widget(Color32::from_rgb(55, 55, 55), Color32::from_rgb(55, 55, 55), {1.0f, kWhite},
                    {2.0f, kWhite}, 1.0f);
  v.open = widget(Color32::from_rgb(45, 45, 45), Color32::from_rgb(45, 45, 45), {1.0f, Color32::from_rgb(60, 60, 60)},
                  {1.0f, Color32::from_rgb(210, 210, 210)});
  v.selection_bg = Color32::from_rgb(0, 92, 128);
  v.selection_stroke = {1.0f, Color32::from_rgb(192, 222, 255)};
  v.hyperlink_color = Color32::from_rgb(90, 170, 255);
  v.faint_bg_color = Color32::from_rgb(35, 35, 35);
  v.extreme_bg_color = Color32::from_rgb(10, 10, 10);
  v.code_bg_color = Color32::from_rgb(64, 64, 64);
  v.warn_fg_color = Color32::from_rgb(255, 143, 0);
  v.error_fg_color = Color32::from_rgb(255, 0, 0);
  v.window_fill = Color32::from_rgb(27, 27, 27);
  v.window_stroke = {1.0f, Color32::from_rgb(60, 60, 60)};
  v.window_corner_radius = CornerRadius::same(6);
  v.panel_fill = Color32::from_rgb(27, 27, 27);
  v.popup_shadow_color = Color32::black_alpha(96);
  return v;
}

Visuals Visuals::light() {
  Visuals v = dark();
  v.dark_mode = false;
  v.noninteractive = widget(Color32::from_rgb(248, 248, 248), Color32::from_rgb(248, 248, 248),
                            {1.0f, Color32::from_rgb(190, 190, 190)}, {1.0f, Color32::from_rgb(80, 80, 80)});
  v.inactive = widget(Color32::from_rgb(230, 230, 230), Color32::from_rgb(230, 230, 230), {},
                      {1.0f, Color32::from_rgb(60, 60, 60)});
  v.hovered = widget(Color32::from_rgb(220, 220, 220), Color32::from_rgb(220, 220, 220),
                     {1.0f, Color32::from_rgb(105, 105, 105)}, {1.5f, kBlack}, 1.0f);
  v.active = widget(Color32::from_rgb(165, 165, 165), Color32::from_rgb(165, 165, 165), {1.0f, kBlack},
                    {2.0f, kBlack}, 1.0f);
  v.open = widget(Color32::from_rgb(220, 220, 220), Color32::from_rgb(220, 220, 220),
                  {1.0f, Color32::from_rgb(160, 160, 160)}, {1.0f, Color32::from_rgb(60, 60, 60)});
  v.selection_bg = Color32::from_rgb(144, 209, 255);
  v.selection_stroke = {1.0f, Color32::from_rgb(0, 83, 125)};
  v.hyperlink_color = Color32::from_rgb(0, 155, 255);
  v.faint_bg_color = Color32::from_rgb(245, 245, 245);
  v.extreme_bg_color = kWhite;
  v.window_fill = Color32::from_rgb(248, 248, 248);
  v.window_stroke = {1.0f, Color32::from_rgb(190, 190, 190)};
  v.panel_fill = Color32::from_rgb(248, 248, 248);
  v.popup_shadow_color = Color32::black_alpha(40);
  return v;
}

Style Style::stock() {
  Style s;
  s.text_styles[TextStyle::small()] = FontId::proportional(9.0f);
  s.text_styles[TextStyle::body()] = FontId::proportional(12.5f);
  s.text_styles[TextStyle::monospace()] = FontId::monospace(12.0f);
  s.text_styles[TextStyle::button()] = FontId::proportional(12.5f);
  s.text_styles[TextStyle::heading()] = FontId::proportional(18.0f);
  s.visuals = Visuals::dark();
  return s;
}

FontId Style::font(const TextStyle& ts) const {
  if (auto it = text_styles.find(ts); it != text_styles.end()) return it->second;
  if (auto it = text_styles.find(TextStyle::body()); it != text_styles.end()) return it->second;
  return FontId::proportional(12.5f);
}

const WidgetVisuals& Style::widget_visuals(bool enabled, bool hovered, bool active, bool open) const {
  if (!enabled) return visuals.noninteractive;
  if (active) return visuals.active;
  if (hovered) return visuals.hovered;
  if (open) return visuals.open;
  return visuals.inactive;
}

}  // namespace quorvantis::ui
