#pragma once
// Choice lists on a combo box: the closed face shows the label of the entry
// equal to the current value ("—" when none is), the open list shows every
// entry, and Up/Down step through them while the list is open (one step a
// frame; Command or Control held: no step). Labels and tooltips are English
// and translated here. The dropdown's identity comes from an identifier text
// within the enclosing region, so two dropdowns of one region need different
// texts. Values compare with ==, so a NaN never matches. Nothing is kept
// between frames but the context's popup, focus and scroll state. UI thread
// only.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/region.h"

namespace quorvantis::ui::widgets {

inline constexpr std::string_view kNoChoice = "\xE2\x80\x94";  // em dash
inline constexpr float kDropdownListMaxHeight = 420.0f;

template <class T>
struct DropdownHover {
  bool changed = false;
  // The entry under the pointer while the list is open.
  std::optional<T> hovered;
};

// The combo box the dropdowns stand on: the face `width` wide with the
// chevron at its right end; a click toggles the list, which `list` fills
// (scrolled when taller than 420 points). Returns the face's response and
// whether the list is open after it was shown.
struct ComboShown {
  Response face;
  bool open = false;
};
ComboShown combo_box(Region& region, std::string_view id_text, std::string_view face_text, float width,
                     const std::function<void(Region&)>& list);
// One list entry, drawn selected or hovered; sensing clicks.
Response selectable(Region& region, std::string_view text, bool selected);
// The entry index the arrow keys of this frame lead to from `current`, when
// that differs; consumes the presses it used.
std::optional<std::size_t> dropdown_arrow_step(InputState& input, std::size_t count, std::size_t current);

namespace detail {
template <class Choices, class T>
std::optional<std::size_t> index_of(const Choices& choices, const T& value) {
  std::size_t i = 0;
  for (const auto& [v, label] : choices) {
    if (v == value) return i;
    ++i;
  }
  return std::nullopt;
}
}  // namespace detail

// `choices`: an ordered range of (value, English label) pairs.
template <class T, class Choices>
DropdownHover<T> dropdown_hovered(Region& region, std::string_view id_text, T& current, const Choices& choices,
                                  float width) {
  DropdownHover<T> out;
  const std::optional<std::size_t> match = detail::index_of(choices, current);
  std::string_view face = kNoChoice;
  std::size_t count = 0;
  for (const auto& [v, label] : choices) {
    if (match && count == *match) face = i18n::t(label);
    ++count;
  }
  const ComboShown shown = combo_box(region, id_text, face, width, [&](Region& list) {
    for (const auto& [v, label] : choices) {
      const Response r = selectable(list, i18n::t(label), v == current);
      if (r.hovered) out.hovered = v;
      if (r.clicked()) {
        current = v;
        out.changed = true;
      }
    }
  });
  if (shown.face.clicked()) region.ctx().memory().request_focus(shown.face.id);
  if (count > 0 && shown.open) {
    const std::size_t i = detail::index_of(choices, current).value_or(0);
    if (auto next = dropdown_arrow_step(region.ctx().input_mut(), count, i)) {
      std::size_t k = 0;
      for (const auto& [v, label] : choices) {
        if (k++ == *next) current = v;
      }
      out.changed = true;
    }
  }
  return out;
}

template <class T, class Choices>
bool dropdown(Region& region, std::string_view id_text, T& current, const Choices& choices, float width) {
  return dropdown_hovered(region, id_text, current, choices, width).changed;
}

// `choices`: an ordered range of (English label, value, English tooltip).
template <class T, class Choices>
bool dropdown_with_tooltips(Region& region, std::string_view id_text, T& current, const Choices& choices,
                            float width) {
  bool changed = false;
  std::string_view face = kNoChoice;
  for (const auto& [label, v, tip] : choices) {
    if (v == current) {
      face = i18n::t(label);
      break;
    }
  }
  ComboShown shown = combo_box(region, id_text, face, width, [&](Region& list) {
    for (const auto& [label, v, tip] : choices) {
      Response r = selectable(list, i18n::t(label), v == current);
      r.on_hover_text(i18n::t(tip));
      if (r.clicked()) {
        current = v;
        changed = true;
      }
    }
  });
  if (!shown.open) {
    for (const auto& [label, v, tip] : choices) {
      if (v == current) {
        shown.face.on_hover_text(i18n::t(tip));
        break;
      }
    }
  }
  return changed;
}

}  // namespace quorvantis::ui::widgets
