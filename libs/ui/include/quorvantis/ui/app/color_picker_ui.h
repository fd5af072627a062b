#pragma once
// Colour entry shared by the colour panels and dialogs.

#include <array>
#include <optional>
#include <string_view>

namespace quorvantis::ui::color_picker_ui {

// Surrounding spaces and a leading "#" ignored, then exactly six hex
// digits give r, g, b in 0..1; anything else gives nothing.
std::optional<std::array<float, 3>> parse_hex(std::string_view text);

}  // namespace quorvantis::ui::color_picker_ui
