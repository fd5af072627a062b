#include <string>

#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::theme {

namespace {

constexpr Color32 hex(std::uint32_t rgb) {
  return Color32::from_rgb(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                           static_cast<std::uint8_t>(rgb));
}
constexpr Color32 premul(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return Color32::from_rgba_premultiplied(r, g, b, a);
}
constexpr Color32 kCloseRed = hex(0xc42b1c);

constexpr Tokens kPro{
    .panel = hex(0x12171a),          .canvas = hex(0x262d31),         .canvas_alt = hex(0x262d31),
    .panel_sunken = hex(0x0a0f11),   .window = hex(0x171d21),         .window_border = hex(0x0a0f11),
    .control_fill = hex(0x0a0f11),   .border = hex(0x2a3236),         .hover_fill = hex(0x252d31),
    .pressed_fill = hex(0x2f383d),   .text = hex(0xe9e7e0),           .text_secondary = hex(0x9aa3a5),
    .text_faint = hex(0x6b7476),     .icon = hex(0xd0d2cc),           .accent = hex(0x0d3fdf),
    .selected_fill = hex(0x1d2640),  .selected_border = hex(0x0d3fdf), .selected_text = kWhite,
    .separator = hex(0x0a0f11),      .shadow = Color32::black_alpha(160), .primary_fill = hex(0x0d3fdf),
    .primary_text = kWhite,          .error = hex(0xec5b62),          .warning = hex(0xe8b046),
    .radius = 2,                     .radius_menu = 3,                .radius_window = 5,
    .tab_bar = hex(0x12171a),        .row_selected = hex(0x122c80),   .scope_bg = hex(0x0a0f11),
    .close_hover = kCloseRed,        .close_hover_text = kWhite,      .backdrop = Color32::black_alpha(120),
    .channel_level = 225,            .kind = ThemeKind::Pro,          .bevel = false,
    .compact = true,
};

constexpr Tokens kProMedium{
    .panel = hex(0x535353),          .canvas = hex(0x282828),         .canvas_alt = hex(0x282828),
    .panel_sunken = hex(0x424242),   .window = hex(0x535353),         .window_border = hex(0x424242),
    .control_fill = hex(0x454545),   .border = hex(0x686868),         .hover_fill = hex(0x626262),
    .pressed_fill = hex(0x707070),   .text = hex(0xeeeeee),           .text_secondary = hex(0xd4d4d4),
    .text_faint = hex(0xa0a0a0),     .icon = hex(0xe2e2e2),           .accent = hex(0x0d3fdf),
    .selected_fill = hex(0x6e6e6e),  .selected_border = hex(0x0d3fdf), .selected_text = kWhite,
    .separator = hex(0x3e3e3e),      .shadow = Color32::black_alpha(160), .primary_fill = hex(0x0d3fdf),
    .primary_text = kWhite,          .error = hex(0xec5b62),          .warning = hex(0xe8b046),
    .radius = 2,                     .radius_menu = 3,                .radius_window = 5,
    .tab_bar = hex(0x4a4a4a),        .row_selected = hex(0x6b6b6b),   .scope_bg = hex(0x282828),
    .close_hover = kCloseRed,        .close_hover_text = kWhite,      .backdrop = Color32::black_alpha(120),
    .channel_level = 225,            .kind = ThemeKind::ProMedium,    .bevel = false,
    .compact = true,
};

constexpr Tokens kStudio{
    .panel = hex(0x141415),          .canvas = hex(0x0e0e0f),         .canvas_alt = hex(0x2e2e32),
    .panel_sunken = hex(0x111112),   .window = hex(0x1a1a1c),         .window_border = hex(0x28282c),
    .control_fill = hex(0x232326),   .border = hex(0x343439),         .hover_fill = hex(0x2c2c30),
    .pressed_fill = hex(0x38383e),   .text = hex(0xececf0),           .text_secondary = hex(0x96969e),
    .text_faint = hex(0x606068),     .icon = hex(0xc4c4cc),           .accent = hex(0x8b7cf6),
    .selected_fill = premul(25, 22, 44, 46), .selected_border = premul(69, 64, 110, 110),
    .selected_text = hex(0xd6d0ff),  .separator = hex(0x26262a),      .shadow = Color32::black_alpha(140),
    .primary_fill = hex(0xf6f6f8),   .primary_text = hex(0x0c0c0e),   .error = hex(0xf06060),
    .warning = hex(0xf0be5a),        .radius = 6,                     .radius_menu = 8,
    .radius_window = 12,             .tab_bar = kTransparent,         .row_selected = kTransparent,
    .scope_bg = hex(0x0e0e0f),       .close_hover = kCloseRed,        .close_hover_text = kWhite,
    .backdrop = Color32::black_alpha(110), .channel_level = 225,      .kind = ThemeKind::Studio,
    .bevel = false,                  .compact = false,
};

constexpr Tokens kStudioLight{
    .panel = hex(0xf6f6f8),          .canvas = hex(0xe2e2e6),         .canvas_alt = hex(0xc8c8ce),
    .panel_sunken = hex(0xf0f0f3),   .window = hex(0xfcfcfd),         .window_border = hex(0xdedee4),
    .control_fill = hex(0xf2f2f5),   .border = hex(0xd6d6dc),         .hover_fill = hex(0xe8e8ed),
    .pressed_fill = hex(0xdcdce2),   .text = hex(0x18181c),           .text_secondary = hex(0x60606a),
    .text_faint = hex(0x9696a0),     .icon = hex(0x3c3c44),           .accent = hex(0x6c5ce7),
    .selected_fill = premul(15, 13, 33, 36), .selected_border = premul(51, 43, 109, 120),
    .selected_text = hex(0x5040c8),  .separator = hex(0xe2e2e8),      .shadow = Color32::black_alpha(50),
    .primary_fill = hex(0x141418),   .primary_text = hex(0xfafafc),   .error = hex(0xd23c3c),
    .warning = hex(0xbe8214),        .radius = 6,                     .radius_menu = 8,
    .radius_window = 12,             .tab_bar = kTransparent,         .row_selected = kTransparent,
    .scope_bg = hex(0x282828),       .close_hover = kCloseRed,        .close_hover_text = kWhite,
    .backdrop = Color32::black_alpha(110), .channel_level = 240,      .kind = ThemeKind::StudioLight,
    .bevel = false,                  .compact = false,
};

constexpr Tokens kClassic{
    .panel = hex(0xd4d0c8),          .canvas = hex(0x808080),         .canvas_alt = hex(0x808080),
    .panel_sunken = hex(0xd4d0c8),   .window = hex(0xd4d0c8),         .window_border = hex(0x808080),
    .control_fill = kWhite,          .border = hex(0x808080),         .hover_fill = hex(0xe2ded6),
    .pressed_fill = hex(0xbebab2),   .text = kBlack,                  .text_secondary = hex(0x404040),
    .text_faint = hex(0x808080),     .icon = kBlack,                  .accent = hex(0x0a246a),
    .selected_fill = hex(0x0a246a),  .selected_border = hex(0x0a246a), .selected_text = kWhite,
    .separator = hex(0x808080),      .shadow = kTransparent,          .primary_fill = hex(0xd4d0c8),
    .primary_text = kBlack,          .error = hex(0xa00000),          .warning = hex(0x806000),
    .radius = 0,                     .radius_menu = 0,                .radius_window = 0,
    .tab_bar = hex(0xd4d0c8),        .row_selected = hex(0x0a246a),   .scope_bg = hex(0x282828),
    .close_hover = kCloseRed,        .close_hover_text = kWhite,      .backdrop = Color32::black_alpha(110),
    .channel_level = 240,            .kind = ThemeKind::Classic,      .bevel = true,
    .compact = false,
};

}  // namespace

Tokens tokens_for(ThemeKind kind) {
  switch (kind) {
    case ThemeKind::Pro: return kPro;
    case ThemeKind::ProMedium: return kProMedium;
    case ThemeKind::Studio: return kStudio;
    case ThemeKind::StudioLight: return kStudioLight;
    case ThemeKind::Classic: return kClassic;
  }
  return kStudio;
}

std::optional<ThemeKind> kind_from_name(std::string_view name) {
  std::string key;
  key.reserve(name.size());
  for (char c : name) {
    if (c == ' ' || c == '-' || c == '_' || c == '(' || c == ')') continue;
    key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  static constexpr std::pair<std::string_view, ThemeKind> kNames[] = {
      {"pro", ThemeKind::Pro},
      {"dark", ThemeKind::Pro},
      {"prodark", ThemeKind::Pro},
      {"medium", ThemeKind::ProMedium},
      {"promedium", ThemeKind::ProMedium},
      {"mediumgray", ThemeKind::ProMedium},
      {"promediumgray", ThemeKind::ProMedium},
      {"studio", ThemeKind::Studio},
      {"studiodark", ThemeKind::Studio},
      {"light", ThemeKind::StudioLight},
      {"studiolight", ThemeKind::StudioLight},
      {"classic", ThemeKind::Classic},
      {"retro", ThemeKind::Classic},
      {"win2000", ThemeKind::Classic},
  };
  for (const auto& [text, kind] : kNames) {
    if (key == text) return kind;
  }
  return std::nullopt;
}

}  // namespace quorvantis::ui::theme
