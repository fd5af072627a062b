#pragma once
// Accessibility records: what each widget of a frame is, what it is called,
// its value and where it is. The context collects them per frame in the
// frame's output; tests read them, and a platform bridge could hand them on.

#include <cstdint>
#include <optional>
#include <string>

#include "quorvantis/ui/geometry.h"
#include "quorvantis/ui/id.h"

namespace quorvantis::ui {

enum class AccessRole : std::uint8_t {
  Label = 0,
  Button = 1,
  Link = 2,
  CheckBox = 3,
  Switch = 4,
  RadioButton = 5,
  Slider = 6,
  TextInput = 7,
  DragValue = 8,
  ComboBox = 9,
  ColorButton = 10,
  Image = 11,
  Tab = 12,
  Window = 13,
  Other = 14,
};

inline constexpr const char* kAccessRoleNames[] = {"Label",      "Button",    "Link",     "CheckBox", "Switch",
                                                   "RadioButton", "Slider",   "TextInput", "DragValue", "ComboBox",
                                                   "ColorButton", "Image",    "Tab",      "Window",   "Other"};

struct AccessNode {
  Id id;
  AccessRole role = AccessRole::Other;
  std::string label;
  std::optional<double> value;
  std::string value_text;
  std::optional<bool> selected;  // check boxes, switches, tabs
  Rect rect;
  bool enabled = true;
  bool focused = false;
  // Clicked (or activated from the keyboard) in this frame.
  bool clicked = false;
  bool changed = false;
};

}  // namespace quorvantis::ui
