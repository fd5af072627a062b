#pragma once
// The look every widget starts from: spacing, sizes, text styles and the
// colours of each interaction state. The theme fills it; a region may change
// its own copy for the widgets inside it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "quorvantis/ui/fonts.h"
#include "quorvantis/ui/geometry.h"

namespace quorvantis::ui {

struct TextStyle {
  enum class Kind : std::uint8_t { Small = 0, Body = 1, Monospace = 2, Button = 3, Heading = 4, Name = 5 };
  Kind kind = Kind::Body;
  std::string name;  // Name only

  static TextStyle small() { return {Kind::Small, {}}; }
  static TextStyle body() { return {Kind::Body, {}}; }
  static TextStyle monospace() { return {Kind::Monospace, {}}; }
  static TextStyle button() { return {Kind::Button, {}}; }
  static TextStyle heading() { return {Kind::Heading, {}}; }
  auto operator<=>(const TextStyle&) const = default;
  bool operator==(const TextStyle&) const = default;
};

// How a widget looks in one interaction state.
struct WidgetVisuals {
  Color32 bg_fill;
  Color32 weak_bg_fill;
  Stroke bg_stroke;
  CornerRadius corner_radius;
  // Foreground: text and icon colour.
  Stroke fg_stroke;
  // Grows the widget's frame by this much.
  float expansion = 0.0f;
};

struct Spacing {
  Vec2 item_spacing{8.0f, 3.0f};
  Vec2 button_padding{4.0f, 1.0f};
  // Smallest size of an interactive widget; its height is the row height of
  // horizontal layouts.
  Vec2 interact_size{40.0f, 18.0f};
  float window_margin = 6.0f;
  float menu_margin = 6.0f;
  float indent = 18.0f;
  float slider_width = 100.0f;
  float combo_width = 100.0f;
  float text_edit_width = 280.0f;
  float icon_width = 14.0f;
  float scroll_bar_width = 8.0f;
};

struct Visuals {
  bool dark_mode = true;
  WidgetVisuals noninteractive;
  WidgetVisuals inactive;
  WidgetVisuals hovered;
  WidgetVisuals active;
  WidgetVisuals open;
  Color32 selection_bg;
  Stroke selection_stroke;
  Color32 hyperlink_color;
  Color32 faint_bg_color;
  Color32 extreme_bg_color;
  Color32 code_bg_color;
  Color32 warn_fg_color;
  Color32 error_fg_color;
  Color32 window_fill;
  Stroke window_stroke;
  CornerRadius window_corner_radius;
  Color32 panel_fill;
  Color32 popup_shadow_color;
  float popup_shadow_blur = 8.0f;
  // Text colour overriding every state's foreground when set.
  std::optional<Color32> override_text_color;
  // Opacity of disabled widgets.
  float disabled_alpha = 0.5f;

  static Visuals dark();
  static Visuals light();
  Color32 text_color() const { return override_text_color.value_or(noninteractive.fg_stroke.color); }
};

struct Style {
  std::map<TextStyle, FontId> text_styles;
  Spacing spacing;
  Visuals visuals;
  // Seconds a fade or slide takes.
  float animation_time = 1.0f / 12.0f;
  // Seconds the pointer must rest on a widget before its tooltip shows.
  double tooltip_delay = 0.5;
  // Whether a label wraps by default.
  bool wrap = false;

  static Style stock();
  FontId font(const TextStyle& s) const;
  // The look of a widget given its response state.
  const WidgetVisuals& widget_visuals(bool enabled, bool hovered, bool active, bool open = false) const;
};

}  // namespace quorvantis::ui
