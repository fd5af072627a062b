#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <variant>

#include "quorvantis/ui/theme.h"

namespace quorvantis::ui {
namespace {

// A colour as the look of the program is written down: "#rrggbb",
// "black 160" (black at that alpha), "25 22 44 46" (premultiplied bytes)
// or "transparent".
Color32 colour(const std::string& text) {
  unsigned r = 0, g = 0, b = 0, a = 0;
  if (text == "transparent") return kTransparent;
  if (std::sscanf(text.c_str(), "#%2x%2x%2x", &r, &g, &b) == 3) return Color32::from_rgb(r, g, b);
  if (std::sscanf(text.c_str(), "black %u", &a) == 1) return Color32::black_alpha(static_cast<std::uint8_t>(a));
  if (std::sscanf(text.c_str(), "%u %u %u %u", &r, &g, &b, &a) == 4) {
    return Color32::from_rgba_premultiplied(r, g, b, a);
  }
  ADD_FAILURE() << "bad colour " << text;
  return {};
}

std::string show(Color32 c) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "(%u, %u, %u, %u)", c.r, c.g, c.b, c.a);
  return buf;
}

using Column = std::variant<std::array<const char*, 5>, std::array<float, 5>, std::array<int, 5>,
                            std::array<bool, 5>>;
struct Row {
  const char* field;
  Column values;  // Pro, ProMedium, Studio, StudioLight, Classic
};

// One row per token, the five kinds side by side.
const Row kLook[] = {
    {"panel", std::array{"#12171a", "#535353", "#141415", "#f6f6f8", "#d4d0c8"}},
    {"canvas", std::array{"#262d31", "#282828", "#0e0e0f", "#e2e2e6", "#808080"}},
    {"canvas_alt", std::array{"#262d31", "#282828", "#2e2e32", "#c8c8ce", "#808080"}},
    {"panel_sunken", std::array{"#0a0f11", "#424242", "#111112", "#f0f0f3", "#d4d0c8"}},
    {"window", std::array{"#171d21", "#535353", "#1a1a1c", "#fcfcfd", "#d4d0c8"}},
    {"window_border", std::array{"#0a0f11", "#424242", "#28282c", "#dedee4", "#808080"}},
    {"control_fill", std::array{"#0a0f11", "#454545", "#232326", "#f2f2f5", "#ffffff"}},
    {"border", std::array{"#2a3236", "#686868", "#343439", "#d6d6dc", "#808080"}},
    {"hover_fill", std::array{"#252d31", "#626262", "#2c2c30", "#e8e8ed", "#e2ded6"}},
    {"pressed_fill", std::array{"#2f383d", "#707070", "#38383e", "#dcdce2", "#bebab2"}},
    {"text", std::array{"#e9e7e0", "#eeeeee", "#ececf0", "#18181c", "#000000"}},
    {"text_secondary", std::array{"#9aa3a5", "#d4d4d4", "#96969e", "#60606a", "#404040"}},
    {"text_faint", std::array{"#6b7476", "#a0a0a0", "#606068", "#9696a0", "#808080"}},
    {"icon", std::array{"#d0d2cc", "#e2e2e2", "#c4c4cc", "#3c3c44", "#000000"}},
    {"accent", std::array{"#0d3fdf", "#0d3fdf", "#8b7cf6", "#6c5ce7", "#0a246a"}},
    {"selected_fill", std::array{"#1d2640", "#6e6e6e", "25 22 44 46", "15 13 33 36", "#0a246a"}},
    {"selected_border", std::array{"#0d3fdf", "#0d3fdf", "69 64 110 110", "51 43 109 120", "#0a246a"}},
    {"selected_text", std::array{"#ffffff", "#ffffff", "#d6d0ff", "#5040c8", "#ffffff"}},
    {"separator", std::array{"#0a0f11", "#3e3e3e", "#26262a", "#e2e2e8", "#808080"}},
    {"shadow", std::array{"black 160", "black 160", "black 140", "black 50", "transparent"}},
    {"primary_fill", std::array{"#0d3fdf", "#0d3fdf", "#f6f6f8", "#141418", "#d4d0c8"}},
    {"primary_text", std::array{"#ffffff", "#ffffff", "#0c0c0e", "#fafafc", "#000000"}},
    {"error", std::array{"#ec5b62", "#ec5b62", "#f06060", "#d23c3c", "#a00000"}},
    {"warning", std::array{"#e8b046", "#e8b046", "#f0be5a", "#be8214", "#806000"}},
    {"radius", std::array{2.f, 2.f, 6.f, 6.f, 0.f}},
    {"radius_menu", std::array{3.f, 3.f, 8.f, 8.f, 0.f}},
    {"radius_window", std::array{5.f, 5.f, 12.f, 12.f, 0.f}},
    {"tab_bar", std::array{"#12171a", "#4a4a4a", "transparent", "transparent", "#d4d0c8"}},
    {"row_selected", std::array{"#122c80", "#6b6b6b", "transparent", "transparent", "#0a246a"}},
    {"scope_bg", std::array{"#0a0f11", "#282828", "#0e0e0f", "#282828", "#282828"}},
    {"close_hover", std::array{"#c42b1c", "#c42b1c", "#c42b1c", "#c42b1c", "#c42b1c"}},
    {"close_hover_text", std::array{"#ffffff", "#ffffff", "#ffffff", "#ffffff", "#ffffff"}},
    {"backdrop", std::array{"black 120", "black 120", "black 110", "black 110", "black 110"}},
    {"channel_level", std::array{225, 225, 225, 240, 240}},
    {"kind", std::array{0, 1, 2, 3, 4}},
    {"bevel", std::array{false, false, false, false, true}},
    {"compact", std::array{true, true, false, false, false}},
};

// Compares one token of `t` with the written value, by field name.
template <class M>
void expect_token(const Tokens& t, std::string_view name, const M& actual, const Row& row, std::size_t k) {
  if (name != row.field) return;
  const std::string where = std::string(row.field) + " of " + std::string(kThemeKindNames[k]);
  if constexpr (std::is_same_v<M, Color32>) {
    EXPECT_EQ(show(actual), show(colour(std::get<0>(row.values)[k]))) << where;
  } else if constexpr (std::is_same_v<M, float>) {
    EXPECT_EQ(actual, std::get<1>(row.values)[k]) << where;
  } else if constexpr (std::is_same_v<M, bool>) {
    EXPECT_EQ(actual, std::get<3>(row.values)[k]) << where;
  } else {
    EXPECT_EQ(static_cast<int>(actual), std::get<2>(row.values)[k]) << where;
  }
  (void)t;
}

TEST(Tokens, FiveColumns) {
  static_assert(std::tuple_size_v<decltype(Tokens::fields())> == std::size(kLook), "a token without a row");
  for (std::size_t k = 0; k < 5; ++k) {
    const Tokens t = theme::tokens_for(static_cast<ThemeKind>(k));
    for (const Row& row : kLook) {
      bool found = false;
      std::apply([&](const auto&... f) { ((found |= f.name == row.field, expect_token(t, f.name, t.*(f.member), row, k)), ...); },
                 Tokens::fields());
      EXPECT_TRUE(found) << row.field;
    }
  }
}

TEST(ThemeKind, FromName) {
  using enum ThemeKind;
  const std::pair<const char*, std::optional<ThemeKind>> cases[] = {
      {"Pro (Dark)", Pro},
      {"PRO-DARK", Pro},
      {"pro_dark", Pro},
      {"Dark", Pro},
      {"pro", Pro},
      {"Medium Gray", ProMedium},
      {"pro-medium-gray", ProMedium},
      {"ProMedium", ProMedium},
      {"Studio", Studio},
      {"studio dark", Studio},
      {"LIGHT", StudioLight},
      {"Studio Light", StudioLight},
      {"Win 2000", Classic},
      {"retro", Classic},
      {"Classic", Classic},
      {"", std::nullopt},
      {"studio light 2", std::nullopt},
      {"\xEF\xBC\xB0\xEF\xBD\x92\xEF\xBD\x8F", std::nullopt},  // full-width letters are not folded
      {"pro\t", std::nullopt},
      {"pro.", std::nullopt},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(theme::kind_from_name(name), kind) << name;
  for (std::size_t k = 0; k < kThemeKindNames.size(); ++k) {
    EXPECT_EQ(theme::kind_from_name(kThemeKindNames[k]), static_cast<ThemeKind>(k)) << "printed names read back";
  }
}

}  // namespace
}  // namespace quorvantis::ui

#include "frame_harness.h"

namespace quorvantis::ui {
namespace {

TEST(Tokens, FreshContextHasTheStudioColumnUntilApplied) {
  NullShell shell;
  EXPECT_EQ(Tokens::get(shell.ctx()), theme::tokens_for(ThemeKind::Studio));
  theme::apply(shell.ctx(), ThemeKind::Classic);
  EXPECT_EQ(Tokens::get(shell.ctx()).kind, ThemeKind::Classic);
  theme::apply(shell.ctx(), ThemeKind::Pro);
  EXPECT_EQ(Tokens::get(shell.ctx()), theme::tokens_for(ThemeKind::Pro));
}

TEST(ThemeStyle, KindsDifferWhereTheLookSays) {
  struct Case {
    ThemeKind kind;
    std::uint8_t radius;
    Color32 outline;
    Color32 hyperlink;
    Color32 selection;
    float body;
    float scroll_bar;
    bool dark;
  };
  const Color32 classic_outline = Color32::from_rgb(0x40, 0x40, 0x40);
  const Case cases[] = {
      {ThemeKind::Pro, 2, Color32::from_rgb(0x2a, 0x32, 0x36), Color32::from_rgb(0x7d, 0x9b, 0xff),
       Color32::from_rgb(0x0d, 0x3f, 0xdf), 12.0f, 10, true},
      {ThemeKind::ProMedium, 2, Color32::from_rgb(0x68, 0x68, 0x68), Color32::from_rgb(0x0d, 0x3f, 0xdf),
       Color32::from_rgb(0x0d, 0x3f, 0xdf), 12.0f, 10, true},
      {ThemeKind::Studio, 6, Color32::from_rgb(0x34, 0x34, 0x39), Color32::from_rgb(0x8b, 0x7c, 0xf6),
       Color32::from_rgba_premultiplied(25, 22, 44, 46), 12.5f, 10, true},
      {ThemeKind::StudioLight, 6, Color32::from_rgb(0xd6, 0xd6, 0xdc), Color32::from_rgb(0x6c, 0x5c, 0xe7),
       Color32::from_rgba_premultiplied(15, 13, 33, 36), 12.5f, 10, false},
      {ThemeKind::Classic, 0, classic_outline, Color32::from_rgb(0x0a, 0x24, 0x6a), Color32::from_rgb(0x0a, 0x24, 0x6a),
       12.5f, 6, false},
  };
  for (const Case& c : cases) {
    const Tokens t = theme::tokens_for(c.kind);
    const Style s = theme::style_for(t);
    const char* name = kThemeKindNames[static_cast<int>(c.kind)].data();
    EXPECT_EQ(s.visuals.dark_mode, c.dark) << name;
    EXPECT_EQ(s.visuals.inactive.corner_radius, CornerRadius::same(c.radius)) << name;
    EXPECT_EQ(s.visuals.inactive.bg_stroke.color, c.outline) << name;
    EXPECT_EQ(s.visuals.hovered.bg_stroke.color, c.outline) << name;
    EXPECT_EQ(s.visuals.hyperlink_color, c.hyperlink) << name;
    EXPECT_EQ(s.visuals.selection_bg, c.selection) << name;
    EXPECT_EQ(s.font(TextStyle::body()).size, c.body) << name;
    EXPECT_EQ(s.font(TextStyle::button()).size, c.body) << name;
    EXPECT_EQ(s.spacing.scroll_bar_width, c.scroll_bar) << name;
    EXPECT_EQ(s.visuals.override_text_color, t.text) << name;
    EXPECT_EQ(s.visuals.inactive.weak_bg_fill, t.control_fill) << name;
    EXPECT_EQ(s.font(TextStyle::heading()), (FontId{15.0f, FontFamily::named("semibold")})) << name;
  }
  EXPECT_EQ(theme::style_for(theme::tokens_for(ThemeKind::Classic)).visuals.popup_shadow_color, kTransparent);
  EXPECT_EQ(theme::style_for(theme::tokens_for(ThemeKind::Classic)).visuals.window_corner_radius, CornerRadius{});
}

TEST(ThemeStyle, ApplyingAnotherKindLeavesNothingBehind) {
  NullShell shell;
  theme::apply(shell.ctx(), ThemeKind::Classic);
  theme::apply(shell.ctx(), ThemeKind::Pro);
  const Style& s = shell.ctx().style();
  EXPECT_TRUE(s.visuals.dark_mode);
  EXPECT_EQ(s.spacing.scroll_bar_width, 10);
  EXPECT_EQ(s.visuals.inactive.bg_stroke.color, theme::tokens_for(ThemeKind::Pro).border);
}

TEST(BrandPainters, ColourBarsOnWholePoints) {
  const std::uint32_t bars[7] = {0x0d3fdf, 0x8c9188, 0x9c8f45, 0x0d3fdf, 0x8e5a78, 0x3e5a8a, 0xa6503e};
  struct Case {
    float width;
    std::vector<int> bar_of_column;  // bar index of each point column
  };
  const Case cases[] = {
      {10, {0, 1, 1, 2, 3, 3, 4, 5, 5, 6}},
      {70, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    test_support::Harness h;
    const Rect rect = Rect::from_min_size({100, 100}, {c.width, 8});
    h.ctx().request_screenshot();
    h.frame([&](Region& r) { theme::am::paint_mire(r.painter(), rect); });
    const ColorImage img = h.shell().render_last_frame();
    for (std::size_t x = 0; x < c.bar_of_column.size(); ++x) {
      const Color32 px = img.pixel(100 + static_cast<std::uint32_t>(x), 104);
      const std::uint32_t rgb = (std::uint32_t{px.r} << 16) | (std::uint32_t{px.g} << 8) | px.b;
      EXPECT_EQ(rgb, bars[c.bar_of_column[x]]) << "width " << c.width << ", column " << x;
    }
  }
}

}  // namespace
}  // namespace quorvantis::ui
