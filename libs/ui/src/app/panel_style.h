#pragma once
// The colour and radius roles the dock's tab bodies draw with, read from the
// theme tokens, and the small drawing helpers they share. UI thread only.

#include <cmath>
#include <cstdint>
#include <string_view>

#include "quorvantis/ui/painter.h"
#include "quorvantis/ui/region.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::panels::style {

struct Roles {
  bool pro = false;
  Color32 surface, surface_hi, hover, text, text_dim, text_faint, icon, hairline, accent, accent_soft, title_accent,
      bg_deep, panel, border, shadow;
  float radius_sm = 0, radius_md = 0, radius_lg = 0;
};

inline bool is_pro(ThemeKind kind) { return kind == ThemeKind::Pro || kind == ThemeKind::ProMedium; }

inline Roles roles(const Context& ctx) {
  const Tokens t = Tokens::get(ctx);
  Roles r;
  r.pro = is_pro(t.kind);
  r.surface = t.control_fill;
  r.surface_hi = t.border;
  r.hover = t.hover_fill;
  r.text = t.text;
  r.text_dim = t.text_secondary;
  r.text_faint = t.text_faint;
  r.icon = t.icon;
  r.hairline = t.separator;
  r.accent = t.accent;
  r.accent_soft = t.selected_fill;
  r.title_accent = t.row_selected;
  r.bg_deep = t.panel_sunken;
  r.panel = t.window;
  r.border = t.window_border;
  r.shadow = t.shadow;
  r.radius_sm = t.radius;
  r.radius_md = t.radius_menu;
  r.radius_lg = t.radius_window;
  return r;
}

inline CornerRadius radius(float r) { return CornerRadius::from_float(r); }

}  // namespace quorvantis::ui::panels::style
