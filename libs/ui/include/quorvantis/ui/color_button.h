#pragma once
// Colour pieces of the widgets: the swatch that shows a colour over a
// checkerboard and acts as a button, the popup a swatch opens, the colour
// buttons for an 8-bit premultiplied RGBA colour and for a linear RGB value
// (both take screen samples through screen_picker.h), and the hue stops
// painted along hue slider tracks. The pickers inside the popups are
// the toolkit's HSV picker. UI thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "quorvantis/ui/region.h"
#include "quorvantis/ui/screen_picker.h"

namespace quorvantis::ui::widgets {

// A 24 × 24 colour button: checkerboard, the colour inset by 1 point, an outline.
Response color_swatch(Region& region, Color32 colour);

// The popup a click on the swatch toggles; clicks outside close it. While
// open it keeps the left edge it first got, shifted left so that it ends 32
// points inside the screen. Shows `content` and returns the popup's
// rectangle while open.
std::optional<Rect> swatch_popup(Region& region, const Response& swatch, const std::function<void(Region&)>& content);

// 8-bit sRGB encoding of a linear channel (0 and below: 0, above 1: 255) and
// the decoding of an sRGB channel (negative values by magnitude, sign kept).
std::uint8_t linear_to_srgb8(float linear);
float srgb_to_linear(float encoded);

// HSV (all 0..1) to RGB with six sectors, hue wrapped, saturation clamped.
std::array<float, 3> hsv_to_rgb(float h, float s, float v);
// RGB to hue, saturation and value; hue 0 for greys.
std::array<float, 3> rgb_to_hsv(float r, float g, float b);

// Thirteen colours around the hue circle at saturation 0.85 and value 1,
// the first and the last the same red.
std::array<Color32, 13> hue_stops();

// The key under which a colour button with swatch identity `swatch` asks the
// screen sampler for samples; distinct per button.
Id color_sample_key(Id swatch);

// Edits a premultiplied RGBA colour through the toolkit's picker, with an
// alpha mode of screen_picker.h (kAlphaOpaque, kAlphaNormal,
// kAlphaNormalOrAdditive); marked changed when the colour changed this frame
// (picker or screen sample).
Response color_edit_button(Region& region, Color32& colour, std::uint8_t alpha_mode);

// Edits a linear RGB value (nominally 0..1). The picker's hue and saturation
// are remembered while the value stays as the button left it, so they
// survive a black or grey value.
Response color_edit_button_rgb(Region& region, std::array<float, 3>& value);

}  // namespace quorvantis::ui::widgets
