#pragma once
// The five looks of the interface and their theme tokens: one flat record of
// colours, corner radii and flags that every painter of our own widgets,
// panels and dialogs reads afresh whenever it draws (`Tokens::get`).
// `theme::apply` stores a kind's tokens in the context and restyles the
// toolkit's stock widgets to match. UI thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>

#include "quorvantis/base/record.h"
#include "quorvantis/ui/geometry.h"

namespace quorvantis::ui {

class Context;
class Painter;
struct Style;

// A preference index of `interface.theme` is a ThemeKind value.
enum class ThemeKind : std::uint8_t { Pro = 0, ProMedium = 1, Studio = 2, StudioLight = 3, Classic = 4 };
inline constexpr std::array<std::string_view, 5> kThemeKindNames{"Pro", "ProMedium", "Studio", "StudioLight",
                                                                  "Classic"};
constexpr std::span<const std::string_view> enum_names(ThemeKind) { return kThemeKindNames; }

struct Tokens {
  Color32 panel;           // panels, docks, the status bar
  Color32 canvas;          // around documents
  Color32 canvas_alt;      // second canvas-area tone
  Color32 panel_sunken;    // one step darker than panel
  Color32 window;          // floating windows and dialogs
  Color32 window_border;
  Color32 control_fill;    // controls at rest
  Color32 border;          // outline of controls
  Color32 hover_fill;      // hovered or open control
  Color32 pressed_fill;
  Color32 text;
  Color32 text_secondary;  // labels
  Color32 text_faint;      // captions, hints
  Color32 icon;
  Color32 accent;          // focus, checked state, highlights
  Color32 selected_fill;
  Color32 selected_border;
  Color32 selected_text;
  Color32 separator;
  Color32 shadow;
  Color32 primary_fill;    // default button of a dialog
  Color32 primary_text;
  Color32 error;
  Color32 warning;
  float radius = 0;         // controls
  float radius_menu = 0;    // menus and popups
  float radius_window = 0;  // windows
  Color32 tab_bar;
  Color32 row_selected;
  Color32 scope_bg;         // always dark: scopes, graphs
  Color32 close_hover;
  Color32 close_hover_text;
  Color32 backdrop;         // over the main window behind a full-window editor
  std::uint8_t channel_level = 0;  // pure channel colours in scopes
  ThemeKind kind = ThemeKind::Studio;
  bool bevel = false;       // light and dark edge lines instead of outlines
  bool compact = false;     // denser layout: smaller body text, pill buttons

  // The tokens stored in the context by the last `theme::apply`; the Studio
  // tokens when none were stored. One lookup and a copy, no allocation.
  static Tokens get(const Context& ctx);

  static constexpr std::string_view type_name = "Tokens";
  static constexpr auto fields() {
    using base::field;
    return std::tuple{field("panel", &Tokens::panel),
                      field("canvas", &Tokens::canvas),
                      field("canvas_alt", &Tokens::canvas_alt),
                      field("panel_sunken", &Tokens::panel_sunken),
                      field("window", &Tokens::window),
                      field("window_border", &Tokens::window_border),
                      field("control_fill", &Tokens::control_fill),
                      field("border", &Tokens::border),
                      field("hover_fill", &Tokens::hover_fill),
                      field("pressed_fill", &Tokens::pressed_fill),
                      field("text", &Tokens::text),
                      field("text_secondary", &Tokens::text_secondary),
                      field("text_faint", &Tokens::text_faint),
                      field("icon", &Tokens::icon),
                      field("accent", &Tokens::accent),
                      field("selected_fill", &Tokens::selected_fill),
                      field("selected_border", &Tokens::selected_border),
                      field("selected_text", &Tokens::selected_text),
                      field("separator", &Tokens::separator),
                      field("shadow", &Tokens::shadow),
                      field("primary_fill", &Tokens::primary_fill),
                      field("primary_text", &Tokens::primary_text),
                      field("error", &Tokens::error),
                      field("warning", &Tokens::warning),
                      field("radius", &Tokens::radius),
                      field("radius_menu", &Tokens::radius_menu),
                      field("radius_window", &Tokens::radius_window),
                      field("tab_bar", &Tokens::tab_bar),
                      field("row_selected", &Tokens::row_selected),
                      field("scope_bg", &Tokens::scope_bg),
                      field("close_hover", &Tokens::close_hover),
                      field("close_hover_text", &Tokens::close_hover_text),
                      field("backdrop", &Tokens::backdrop),
                      field("channel_level", &Tokens::channel_level),
                      field("kind", &Tokens::kind),
                      field("bevel", &Tokens::bevel),
                      field("compact", &Tokens::compact)};
  }
  bool operator==(const Tokens&) const = default;
};

namespace theme {

// The Pro layout of the window's bars and panels: the Pro and ProMedium kinds.
inline bool pro(const Tokens& t) { return t.kind == ThemeKind::Pro || t.kind == ThemeKind::ProMedium; }
// The theme after `t` in the order Pro, ProMedium, Studio, StudioLight,
// Classic, then Pro again.
constexpr ThemeKind next(ThemeKind t) {
  switch (t) {
    case ThemeKind::Pro: return ThemeKind::ProMedium;
    case ThemeKind::ProMedium: return ThemeKind::Studio;
    case ThemeKind::Studio: return ThemeKind::StudioLight;
    case ThemeKind::StudioLight: return ThemeKind::Classic;
    case ThemeKind::Classic: return ThemeKind::Pro;
  }
  return ThemeKind::Pro;
}

// The tokens of a kind, as the look of the program fixes them.
Tokens tokens_for(ThemeKind kind);

// A theme name as menus and the control protocol give it: ASCII letters in
// any case, spaces, "-", "_", "(" and ")" ignored ("Pro (Dark)", "pro_dark",
// "Medium Gray", "Win 2000"); none for anything else.
std::optional<ThemeKind> kind_from_name(std::string_view name);

// The toolkit style that makes the stock widgets match the tokens: the
// stock dark style for the dark kinds, the stock light one for StudioLight
// and Classic, with fills, outlines, radii, text sizes and spacing changed.
Style style_for(const Tokens& tokens);

// Stores the tokens of `kind` in the context (replacing earlier ones) and
// installs the matching style; the next frame draws entirely in that look.
void apply(Context& ctx, ThemeKind kind);

// Decorations of the brand header.
namespace am {
// Seven vertical colour bars filling the rectangle, edges on whole points.
void paint_mire(const Painter& painter, Rect rect);
// A blue gradient leaning right towards the bottom, with faint scan lines
// every 4 points.
void paint_screen(const Painter& painter, Rect rect);
}  // namespace am

}  // namespace theme

}  // namespace quorvantis::ui
