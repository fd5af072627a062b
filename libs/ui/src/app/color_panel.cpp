// The Color panel: the colour field of the Pro themes (swatch pair,
// saturation/brightness square, hue strip), the HSB sliders of the other
// themes, and the hex and RGB readout both share. Colours are written
// straight into the session's tool state; no command, no undo step.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "panel_style.h"
#include "panel_widgets.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/color_picker_ui.h"
#include "quorvantis/ui/app/panels.h"
#include "quorvantis/ui/buttons.h"
#include "quorvantis/ui/color_button.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/number_fields.h"

namespace quorvantis::ui::color_picker_ui {

std::optional<std::array<float, 3>> parse_hex(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::array<float, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    const int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
  }
  return out;
}

}  // namespace quorvantis::ui::color_picker_ui

namespace quorvantis::ui::panels {

namespace {

float byte_to_linear(std::uint8_t b) {
  return b <= 10 ? static_cast<float>(b) / 3294.6f : std::pow((static_cast<float>(b) + 14.025f) / 269.025f, 2.4f);
}

std::uint8_t linear_to_byte(float l) {
  if (!(l > 0.0f)) return 0;
  if (l <= 0.0031308f) return static_cast<std::uint8_t>(3294.6f * l + 0.5f);
  if (l <= 1.0f) return static_cast<std::uint8_t>(std::clamp(269.025f * std::pow(l, 1.0f / 2.4f) - 14.025f + 0.5f, 0.0f, 255.0f));
  return 255;
}

Color32 display(const Hsva& c) {
  const auto b = hsva_bytes(c);
  return Color32::from_rgb(b[0], b[1], b[2]);
}

Color32 swatch_fill(const Rgba& c) {
  auto t = [](float x) { return static_cast<std::uint8_t>(std::clamp(x * 255.0f, 0.0f, 255.0f)); };
  return Color32::from_rgba_unmultiplied(t(c[0]), t(c[1]), t(c[2]), t(c[3]));
}

Id hue_key(bool target) { return Id::make("color-field-hue").with(static_cast<std::uint64_t>(target)); }
const Id kPickerHsva = Id::make("qv-hsb-picker");

}  // namespace

std::uint8_t channel_byte(float x) {
  return static_cast<std::uint8_t>(std::floor(std::clamp(std::isnan(x) ? 0.0f : x, 0.0f, 1.0f) * 255.0f + 0.5f));
}

std::array<std::uint8_t, 3> hsva_bytes(const Hsva& hsva) {
  const auto rgb = widgets::hsv_to_rgb(hsva.h, hsva.s, hsva.v);
  return {linear_to_byte(rgb[0]), linear_to_byte(rgb[1]), linear_to_byte(rgb[2])};
}

Rgba hsva_color(const Hsva& hsva) {
  const auto b = hsva_bytes(hsva);
  return {b[0] / 255.0f, b[1] / 255.0f, b[2] / 255.0f, 1.0f};
}

Hsva srgb_hsva(const Rgba& colour) {
  const float r = byte_to_linear(channel_byte(colour[0]));
  const float g = byte_to_linear(channel_byte(colour[1]));
  const float b = byte_to_linear(channel_byte(colour[2]));
  const auto hsv = widgets::rgb_to_hsv(r, g, b);
  return Hsva{hsv[0], hsv[1], hsv[2], 1.0f};
}

std::string hex_text(const Rgba& colour) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X", channel_byte(colour[0]), channel_byte(colour[1]),
                channel_byte(colour[2]));
  return buf;
}

bool color_readout(Region& ui, Id key, Rgba& colour) {
  bool changed = false;
  const style::Roles roles = style::roles(ui.ctx());
  const bool classic = Tokens::get(ui.ctx()).kind == ThemeKind::Classic;
  ui.horizontal([&](Region& row) {
    row.style_mut().spacing.item_spacing.x = 4.0f;
    row.colored_label("#", FontId::monospace(12.0f), roles.text_faint);
    auto [box, _] = row.allocate_exact_size({64.0f, 24.0f}, Sense::hover());
    widgets::surface(row, box, roles.surface, false);
    if (!classic) row.painter().rect_stroke(box, style::radius(roles.radius_sm), Stroke{1.0f, roles.surface_hi});
    const Id field_id = key.with("hex");
    auto& temp = row.ctx().memory().temp;
    std::string text = temp.get<std::string>(field_id).value_or(hex_text(colour));
    const std::string before = text;
    Region inner = row.child_at(Rect::from_min_max(box.min + Vec2{5, 2}, box.max - Vec2{5, 2}), Layout::left_to_right());
    const TextLine line = text_line(inner, field_id, text, box.width() - 10.0f, 7, false, false);
    if (line.response.has_focus) temp.insert(field_id, text);
    else temp.remove<std::string>(field_id);
    if (text != before) {
      if (auto rgb = color_picker_ui::parse_hex(text)) {
        colour = {(*rgb)[0], (*rgb)[1], (*rgb)[2], 1.0f};
        changed = true;
      }
    }
    std::array<float, 3> bytes{static_cast<float>(channel_byte(colour[0])), static_cast<float>(channel_byte(colour[1])),
                               static_cast<float>(channel_byte(colour[2]))};
    bool any = false;
    static constexpr std::array<std::string_view, 3> kLetters{"R", "G", "B"};
    for (std::size_t i = 0; i < 3; ++i) {
      row.colored_label(kLetters[i], FontId::monospace(11.0f), roles.text_faint);
      if (widgets::value_field_in(row, bytes[i], 0.0f, 255.0f, "", 38.0f, 0.0f).response.changed) any = true;
    }
    if (any) {
      colour = {bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f, 1.0f};
      changed = true;
    }
  });
  return changed;
}

void color_field(QuorvantisApp& app, Region& ui) {
  Context& ctx = ui.ctx();
  auto& temp = ctx.memory().temp;
  const style::Roles roles = style::roles(ctx);
  engine::ToolState& tools = app.session.tools;
  const bool target = app.state.color_panel_background;
  const Rgba colour = target ? tools.background : tools.foreground;
  Hsva hsva = srgb_hsva(colour);
  if (hsva.s < 0.01f || hsva.v < 0.01f)
    if (auto h = temp.get<float>(hue_key(target))) hsva.h = *h;
  bool edited = false;
  const Id row_id = ui.id().with("color-field");
  ui.horizontal([&](Region& row) {
    row.style_mut().spacing.item_spacing.x = 8.0f;
    const float field_h = 120.0f;
    const float w = row.available_width() - 38.0f - 14.0f - 16.0f;
    // The swatch pair.
    auto [pair, _] = row.allocate_exact_size({38.0f, field_h}, Sense::hover());
    const Painter p = row.painter();
    const Rect bg = Rect::from_min_size(pair.min + Vec2{13, 13}, {22, 22});
    const Rect fg = Rect::from_min_size(pair.min + Vec2{3, 3}, {22, 22});
    p.rect_filled(bg, CornerRadius::same(2), swatch_fill(tools.background));
    p.rect_stroke(bg, CornerRadius::same(2), Stroke{1.0f, roles.surface_hi}, StrokeKind::Outside);
    if (target) p.rect_stroke(bg.expand(2.0f), CornerRadius::same(2), Stroke{1.0f, roles.text_dim}, StrokeKind::Outside);
    p.rect_filled(fg, CornerRadius::same(2), swatch_fill(tools.foreground));
    p.rect_stroke(fg, CornerRadius::same(2), Stroke{1.0f, Color32::from_rgb(210, 210, 210)}, StrokeKind::Outside);
    if (!target) p.rect_stroke(fg.expand(2.0f), CornerRadius::same(2), Stroke{1.0f, roles.text_dim}, StrokeKind::Outside);
    Response bg_resp = row.interact(bg, row_id.with("background"), Sense::click_());
    Response fg_resp = row.interact(fg, row_id.with("foreground"), Sense::click_());
    bg_resp.widget_info(AccessRole::ColorButton, i18n::t("Background"), {}, target);
    fg_resp.widget_info(AccessRole::ColorButton, i18n::t("Foreground"), {}, !target);
    if (fg_resp.clicked()) app.state.color_panel_background = false;
    else if (bg_resp.clicked()) app.state.color_panel_background = true;

    // The saturation/brightness square.
    auto [sq, sq_resp] = row.allocate_exact_size({std::max(w, 1.0f), field_h}, Sense::click_and_drag());
    if ((sq_resp.dragged || sq_resp.clicked()) && sq_resp.interact_pointer_pos) {
      hsva.s = std::clamp((sq_resp.interact_pointer_pos->x - sq.min.x) / sq.width(), 0.0f, 1.0f);
      hsva.v = 1.0f - std::clamp((sq_resp.interact_pointer_pos->y - sq.min.y) / field_h, 0.0f, 1.0f);
      edited = true;
    }
    // The hue strip.
    auto [strip, strip_resp] = row.allocate_exact_size({14.0f, field_h}, Sense::click_and_drag());
    if ((strip_resp.dragged || strip_resp.clicked()) && strip_resp.interact_pointer_pos) {
      hsva.h = 1.0f - std::clamp((strip_resp.interact_pointer_pos->y - strip.min.y) / field_h, 0.0f, 0.9999f);
      edited = true;
    }
    Mesh square;
    for (int i = 0; i <= 16; ++i)
      for (int j = 0; j <= 16; ++j)
        square.vertices.push_back({{sq.min.x + sq.width() * j / 16.0f, sq.min.y + field_h * i / 16.0f},
                                   {},
                                   display({hsva.h, j / 16.0f, 1.0f - i / 16.0f, 1.0f})});
    for (std::uint32_t i = 0; i < 16; ++i)
      for (std::uint32_t j = 0; j < 16; ++j) {
        const std::uint32_t a = i * 17 + j, b = a + 1, c = a + 17, d = c + 1;
        square.add_triangle(a, b, d);
        square.add_triangle(a, d, c);
      }
    p.mesh(std::move(square));
    p.rect_stroke(sq, {}, Stroke{1.0f, roles.hairline}, StrokeKind::Outside);
    const Vec2 marker{sq.min.x + sq.width() * hsva.s, sq.min.y + field_h * (1.0f - hsva.v)};
    p.circle_stroke(marker, 5.0f, Stroke{1.5f, kWhite});
    p.circle_stroke(marker, 6.5f, Stroke{1.0f, Color32::from_rgba_unmultiplied(0, 0, 0, 160)});
    Mesh hue;
    for (int i = 0; i <= 24; ++i) {
      const Color32 c = display({1.0f - i / 24.0f - std::floor(1.0f - i / 24.0f), 1.0f, 1.0f, 1.0f});
      const float y = strip.min.y + field_h * i / 24.0f;
      hue.vertices.push_back({{strip.min.x, y}, {}, c});
      hue.vertices.push_back({{strip.max.x, y}, {}, c});
    }
    for (std::uint32_t i = 0; i < 24; ++i) {
      const std::uint32_t a = 2 * i;
      hue.add_triangle(a, a + 1, a + 3);
      hue.add_triangle(a, a + 3, a + 2);
    }
    p.mesh(std::move(hue));
    const float y = strip.min.y + field_h * (1.0f - hsva.h);
    p.add(PathShape{{{strip.max.x + 1, y}, {strip.max.x + 6, y - 4}, {strip.max.x + 6, y + 4}}, true, roles.text, Stroke{}});
  });
  if (edited) {
    (target ? tools.background : tools.foreground) = hsva_color(hsva);
    temp.insert(hue_key(target), hsva.h);
  }
  ui.add_space(6.0f);
  Rgba copy = target ? tools.background : tools.foreground;
  if (color_readout(ui, row_id.with("color-field").with(static_cast<std::uint64_t>(target)), copy)) {
    (target ? tools.background : tools.foreground) = copy;
    const Hsva h = srgb_hsva(copy);
    if (h.s >= 0.01f && h.v >= 0.01f) temp.insert(hue_key(target), h.h);
  }
}

void color_picker(QuorvantisApp& app, Region& ui) {
  auto& temp = ui.ctx().memory().temp;
  engine::ToolState& tools = app.session.tools;
  const Rgba fg = tools.foreground;
  Hsva hsva = srgb_hsva(fg);
  if (auto kept = temp.get<Hsva>(kPickerHsva)) {
    const auto b = hsva_bytes(*kept);
    if (b[0] == channel_byte(fg[0]) && b[1] == channel_byte(fg[1]) && b[2] == channel_byte(fg[2])) hsva = *kept;
  }
  float hue = hsva.h * 360.0f, sat = hsva.s * 100.0f, val = hsva.v * 100.0f;
  const auto hue_track = widgets::hue_stops();
  const float v_track = std::max(hsva.v, 0.2f);
  const std::array<Color32, 2> sat_track{display({hsva.h, 0.0f, v_track, 1.0f}), display({hsva.h, 1.0f, v_track, 1.0f})};
  const std::array<Color32, 2> val_track{kBlack, display({hsva.h, hsva.s, 1.0f, 1.0f})};
  bool changed = widgets::slider_row_with(ui, "Hue", hue, 0.0f, 360.0f, "\xC2\xB0", hue_track, {}).changed;
  changed |= widgets::slider_row_with(ui, "Saturation", sat, 0.0f, 100.0f, "%", sat_track, {}).changed;
  changed |= widgets::slider_row_with(ui, "Brightness", val, 0.0f, 100.0f, "%", val_track, {}).changed;
  if (changed) {
    hsva = {hue / 360.0f, sat / 100.0f, val / 100.0f, 1.0f};
    tools.foreground = hsva_color(hsva);
    temp.insert(kPickerHsva, hsva);
  }
  ui.horizontal([&](Region& row) {
    auto [sw, _] = row.allocate_exact_size({26.0f, 26.0f}, Sense::hover());
    row.painter().rect_filled(sw, CornerRadius::same(6), display(hsva));
    Rgba copy = tools.foreground;
    if (color_readout(row, row.id().with("hsb-readout"), copy)) {
      tools.foreground = copy;
      temp.insert(kPickerHsva, srgb_hsva(copy));
    }
  });
}

}  // namespace quorvantis::ui::panels
