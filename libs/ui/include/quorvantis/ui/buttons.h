#pragma once
// The program's own small controls: the themed push button and its dialog
// row, the check box, the switch, the pill tab, captions, separators, the
// panel surface, the transparency checkerboard and the dropdown chevron.
//
// Each is an immediate-mode function: called once per frame in a region, it
// takes its space, paints with the theme tokens read afresh (`Tokens::get`)
// and returns the interaction result. Callers pass English texts; the
// widgets translate them with the current language. Nothing is kept between
// frames beyond the context's own memory (focus, the switch's animation).
// UI thread only.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "quorvantis/ui/geometry.h"
#include "quorvantis/ui/painter.h"
#include "quorvantis/ui/region.h"
#include "quorvantis/ui/response.h"
#include "quorvantis/ui/style.h"

namespace quorvantis::ui::widgets {

// The family of button labels and captions (installed with the interface fonts).
FontId medium_font(float size);

struct ButtonLayout {
  std::shared_ptr<const Galley> label;
  float width = 0;
  float height = 0;
};

// The translated label on one line in "medium" 13 points; the width is the
// label's plus 28 but at least `min_width` (NaN: no minimum); the height 28
// in compact themes, else 30.
ButtonLayout button_layout(Region& region, std::string_view text, Color32 text_color, float min_width);

// The one push-button body every button of the program uses.
Response button_impl(Region& region, std::string_view text, Color32 fill, Color32 text_color, float min_width,
                     bool primary);
Response secondary_button(Region& region, std::string_view text, float min_width);

enum class ButtonRole : std::uint8_t { Default = 0, Alternative = 1, Cancel = 2, Extra = 3 };
inline constexpr std::uint8_t kNoButtonClicked = 255;

struct DialogButton {
  std::string_view label;  // English
  float min_width = 0;
  ButtonRole role = ButtonRole::Default;
  bool enabled = true;
};

// A row of dialog buttons, the default one first (leftmost), then the
// alternative, cancelling and extra ones, each group in list order. Returns
// the role of the button clicked this frame, or kNoButtonClicked. The row
// has no keys of its own.
std::uint8_t dialog_buttons(Region& region, std::span<const DialogButton> buttons);

// A 14-point box and its label; a click on either flips the value.
Response checkbox(Region& region, bool& value, std::string_view text);
// A sliding switch with its label; only the switch flips the value. In a
// compact theme it is a check box.
Response toggle(Region& region, bool& value, std::string_view text);
Response pill_tab(Region& region, std::string_view text, bool selected);
// A small faint caption.
Response section_label(Region& region, std::string_view text);
// A horizontal line across the available width, 1 point high.
void hairline(Region& region);
// A vertical line in a 9-point-wide slot.
void vline(Region& region, float height);

// A filled rectangle at the theme's radius; with bevelled themes, light
// top-left and dark bottom-right edges (swapped when sunken). Paints only.
void surface(Region& region, Rect rect, Color32 fill, bool raised);
// Light and dark square cells from the top-left corner (light), cut to the
// rectangle; a cell size not above 0 paints the light base only.
void checker(const Painter& painter, Rect rect, float cell_size);
// A downward chevron in the visuals' text colour at 80 %; `open` changes nothing.
void chevron_icon(Region& region, Rect rect, const WidgetVisuals& visuals, bool open);

}  // namespace quorvantis::ui::widgets
