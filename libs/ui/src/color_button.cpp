#include "quorvantis/ui/color_button.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "quorvantis/ui/buttons.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/popup.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::widgets {

namespace {

// The picker's state of an RGB button, kept while the value stays as stored.
struct HsvMemory {
  std::array<float, 3> rgb;
  float alpha = 1;
  std::array<float, 4> hsva;
};

// A remembered left edge of an open swatch popup.
struct PopupLeft {
  float x = 0;
};

std::uint8_t round_channel(float c) {
  if (!(c > 0.0f)) return 0;
  return static_cast<std::uint8_t>(std::min(std::round(c * 255.0f), 255.0f));
}

std::array<float, 3> decode_sample(const screen_picker::Sample& s) {
  return {srgb_to_linear(s.r), srgb_to_linear(s.g), srgb_to_linear(s.b)};
}

Color32 premultiplied_from_straight(const float c[4]) {
  return Color32::from_rgba_unmultiplied(round_channel(c[0]), round_channel(c[1]), round_channel(c[2]),
                                         round_channel(c[3]));
}

}  // namespace

Id color_sample_key(Id swatch) { return swatch.with("screen-sample"); }

std::uint8_t linear_to_srgb8(float linear) {
  if (!(linear > 0.0f)) return 0;
  if (linear > 1.0f) return 255;
  const float e = linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
  return static_cast<std::uint8_t>(std::round(std::clamp(e, 0.0f, 1.0f) * 255.0f));
}

float srgb_to_linear(float encoded) {
  const float x = std::fabs(encoded);
  const float d = x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
  return std::copysign(d, encoded);
}

std::array<float, 3> hsv_to_rgb(float h, float s, float v) {
  h -= std::floor(h);
  s = std::clamp(s, 0.0f, 1.0f);
  const float h6 = h * 6.0f;
  const int sector = static_cast<int>(std::floor(h6)) % 6;
  const float f = h6 - std::floor(h6);
  const float p = v * (1.0f - s);
  const float q = v * (1.0f - s * f);
  const float t = v * (1.0f - s * (1.0f - f));
  switch (sector) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
  }
}

std::array<float, 3> rgb_to_hsv(float r, float g, float b) {
  const float mx = std::max({r, g, b});
  const float mn = std::min({r, g, b});
  float h = 0.0f;
  if (mx != mn) {
    const float d = 6.0f * (mx - mn);
    if (mx == r) h = (g - b) / d;
    else if (mx == g) h = (b - r) / d + 1.0f / 3.0f;
    else h = (r - g) / d + 2.0f / 3.0f;
    h -= std::floor(h);
  }
  const float s = mx == 0.0f ? 0.0f : 1.0f - mn / mx;
  return {h, s, mx};
}

std::array<Color32, 13> hue_stops() {
  std::array<Color32, 13> out;
  for (int i = 0; i <= 12; ++i) {
    const auto rgb = hsv_to_rgb(static_cast<float>(i) / 12.0f, 0.85f, 1.0f);
    out[static_cast<std::size_t>(i)] =
        Color32::from_rgb(linear_to_srgb8(rgb[0]), linear_to_srgb8(rgb[1]), linear_to_srgb8(rgb[2]));
  }
  return out;
}

Response color_swatch(Region& region, Color32 colour) {
  const Tokens t = Tokens::get(region.ctx());
  auto [rect, response] = region.allocate_exact_size(region.spacing().interact_size, Sense::click_());
  response.widget_info(AccessRole::ColorButton, "");
  const Painter painter = region.painter();
  const CornerRadius radius = CornerRadius::from_float(t.radius);
  checker(painter, rect, 4.0f);
  painter.rect_filled(rect.shrink(1.0f), radius, colour);
  painter.rect_stroke(rect, radius, {1.0f, t.border});
  return response;
}

std::optional<Rect> swatch_popup(Region& region, const Response& swatch, const std::function<void(Region&)>& content) {
  Context& ctx = region.ctx();
  Memory& mem = ctx.memory();
  const Id popup_id = swatch.id.with("popup");
  const Id left_key = popup_id.with("left");
  if (swatch.clicked()) mem.toggle_popup(popup_id);
  if (!mem.is_popup_open(popup_id)) {
    mem.temp.remove<PopupLeft>(left_key);
    return std::nullopt;
  }
  std::optional<float> x = mem.temp.get<PopupLeft>(left_key).transform([](PopupLeft p) { return p.x; });
  if (!x) {
    if (auto known = mem.area_rect(popup_id)) {
      const Rect area = ctx.screen_rect();
      float left = swatch.rect.left();
      const float right_bound = area.right() - known->width() - 32.0f;
      if (!std::isnan(right_bound)) left = std::min(left, right_bound);
      if (!std::isnan(area.left())) left = std::max(left, area.left());
      x = left;
      mem.temp.insert(left_key, PopupLeft{left});
    }
  }
  PopupOptions options;
  options.id = popup_id;
  // Placed by its left edge at x; the anchor also spans the swatch so that
  // the click that toggles the popup never counts as a click outside it.
  options.anchor = x ? Rect::from_min_max({*x, swatch.rect.top()}, {std::max(*x, swatch.rect.right()), swatch.rect.bottom()})
                     : swatch.rect;
  options.placement = PopupPlacement::AutoBelowLeft;
  options.close = PopupCloseBehavior::CloseOnClickOutside;
  auto shown = show_popup(ctx, options, content);
  if (!mem.is_popup_open(popup_id)) mem.temp.remove<PopupLeft>(left_key);
  return shown;
}

Response color_edit_button(Region& region, Color32& colour, std::uint8_t mode) {
  Context& ctx = region.ctx();
  Response response = color_swatch(region, colour);
  const Id key = color_sample_key(response.id);
  if (auto sample = screen_picker::take(ctx, key)) {
    colour = sampled_color(*sample, colour, mode);
    response.mark_changed();
  }
  swatch_popup(region, response, [&](Region& popup) {
    float straight[4] = {0, 0, 0, 0};
    if (colour.a > 0) {
      const float a = static_cast<float>(colour.a) / 255.0f;
      straight[0] = static_cast<float>(colour.r) / 255.0f / a;
      straight[1] = static_cast<float>(colour.g) / 255.0f / a;
      straight[2] = static_cast<float>(colour.b) / 255.0f / a;
      straight[3] = a;
    } else {
      // An additive colour keeps its channels with alpha 0.
      straight[0] = static_cast<float>(colour.r) / 255.0f;
      straight[1] = static_cast<float>(colour.g) / 255.0f;
      straight[2] = static_cast<float>(colour.b) / 255.0f;
    }
    ImGuiColorEditFlags flags = ImGuiColorEditFlags_NoSidePreview | ImGuiColorEditFlags_PickerHueBar;
    flags |= mode == kAlphaOpaque ? ImGuiColorEditFlags_NoAlpha : ImGuiColorEditFlags_AlphaBar;
    const Response picker = popup.backend_item(response.id.with("picker"), [&] {
      return ImGui::ColorPicker4("##picker", straight, flags);
    });
    if (picker.changed) {
      if (mode == kAlphaOpaque) straight[3] = 1.0f;
      if (mode == kAlphaNormalOrAdditive && colour.a == 0 && straight[3] == 0.0f) {
        colour = Color32::from_rgba_premultiplied(round_channel(straight[0]), round_channel(straight[1]),
                                                  round_channel(straight[2]), 0);
      } else {
        colour = premultiplied_from_straight(straight);
      }
      response.mark_changed();
    }
    if (auto sample = screen_picker::button(popup, key)) {
      colour = sampled_color(*sample, colour, mode);
      response.mark_changed();
    }
  });
  return response;
}

Response color_edit_button_rgb(Region& region, std::array<float, 3>& value) {
  Context& ctx = region.ctx();
  Memory& mem = ctx.memory();
  Response response = color_swatch(
      region, Color32::from_rgb(linear_to_srgb8(value[0]), linear_to_srgb8(value[1]), linear_to_srgb8(value[2])));
  const Id key = color_sample_key(response.id);
  if (auto sample = screen_picker::take(ctx, key)) {
    value = decode_sample(*sample);
    response.mark_changed();
  }
  const Id memory_key = response.id.with("hsv");
  std::array<float, 4> hsva;
  const auto stored = mem.temp.get<HsvMemory>(memory_key);
  if (stored && stored->rgb == value && stored->alpha == 1.0f) {
    hsva = stored->hsva;
  } else {
    const auto hsv = rgb_to_hsv(value[0], value[1], value[2]);
    hsva = {hsv[0], hsv[1], hsv[2], 1.0f};
  }
  swatch_popup(region, response, [&](Region& popup) {
    const ImGuiColorEditFlags flags = ImGuiColorEditFlags_NoSidePreview | ImGuiColorEditFlags_PickerHueBar |
                                      ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_InputHSV |
                                      ImGuiColorEditFlags_DisplayHSV;
    const Response picker = popup.backend_item(response.id.with("picker"), [&] {
      return ImGui::ColorPicker3("##picker", hsva.data(), flags);
    });
    if (picker.changed) {
      value = hsv_to_rgb(hsva[0], hsva[1], hsva[2]);
      response.mark_changed();
    }
    if (auto sample = screen_picker::button(popup, key)) {
      value = decode_sample(*sample);
      const auto hsv = rgb_to_hsv(value[0], value[1], value[2]);
      hsva = {hsv[0], hsv[1], hsv[2], 1.0f};
      response.mark_changed();
    }
  });
  mem.temp.insert(memory_key, HsvMemory{value, 1.0f, hsva});
  return response;
}

}  // namespace quorvantis::ui::widgets
