#pragma once
// Number fields and sliders, the widgets of every numeric setting:
//   - value_field_in: a compact field (typed text with arithmetic, drag,
//     arrow-key steps) with an optional unit inside its right end;
//   - slider_with: a themed slider over a closed range, optionally with a
//     colour-gradient track, a double-click reset and wheel steps;
//   - slider_row_with: a label, a field at the row's right end and a slider
//     below, bound to one value;
//   - popup_value_field: a field with a small arrow that opens a slider
//     popup or scrubs the value when dragged, reporting drag gestures so a
//     drag becomes one undo step;
//   - color_count_row: a palette size from 2 to 256 on a slider that snaps
//     to the powers of two.
// Values are the caller's, changed in place; state that outlives a frame is
// kept in the context's temporary memory under identities derived from the
// widget's. UI thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "quorvantis/ui/region.h"

namespace quorvantis::ui::widgets {

struct SliderOpts {
  // Restored by a double click on the slider; none: double clicks do nothing special.
  std::optional<float> reset;
  // The mouse wheel steps the value while the pointer is over the slider.
  bool wheel = false;
  float wheel_step = 0;
};

struct FieldResponse {
  // The inner number control's interaction.
  Response response;
  // The field's rectangle and identity.
  Rect rect;
  Id id;
};

// A field `width` × 24 points; `suffix` ("px", "%") is drawn inside its
// right end, `right_inset` points further left (room for an arrow). Arrow
// keys step the focused field: Up/Down by 1 (0.01 for ranges of at most
// 10), Shift by ten steps, Command by a tenth (at least 0.01), from the
// value snapped to the step.
FieldResponse value_field_in(Region& region, float& value, float min, float max, std::string_view suffix, float width,
                             float right_inset);

// A slider as wide as the available width (at least 60 points), 18 high.
// With two or more `stops` the track is a gradient through them.
Response slider_with(Region& region, float& value, float min, float max, std::span<const Color32> stops,
                     const SliderOpts& opts);

// A settings row: the translated label, a 74-point field at the right end
// and a slider below. Marked changed when either changed the value.
Response slider_row_with(Region& region, std::string_view label, float& value, float min, float max,
                         std::string_view suffix, std::span<const Color32> stops, const SliderOpts& opts);

struct PopupFieldResponse {
  // The context's frame number when the current drag (of the field's number,
  // the arrow or the popup slider) started; set in frames where such a drag
  // changed the value and in every frame of an arrow drag.
  std::optional<std::uint64_t> gesture;
  bool changed = false;
};

// `label` (already translated) is not shown; without its trailing colons it
// is the arrow's tooltip and accessible name.
PopupFieldResponse popup_value_field(Region& region, std::string_view label, float& value, float min, float max,
                                     float width, std::string_view suffix);

// Decimal digits with an optional leading "+", surrounded by white space at
// most, fitting 32 bits unsigned; none otherwise.
std::optional<double> parse_count(std::string_view text);

// The count a pointer at `x` selects on a track from x0 to x0 + w: the
// nearest power-of-two tick from 8 to 256 within 6 points (the smaller on a
// tie), else the linear count 2..256.
std::uint32_t color_count_at(float x, float x0, float w);

// A palette size 2..256: a label with a typed-value box, and a slider whose
// ticks at 8, 16, ... 256 attract the pointer. The count is clamped into
// range on entry without counting as a change.
Response color_count_row(Region& region, std::string_view label, std::uint32_t& count);

}  // namespace quorvantis::ui::widgets
