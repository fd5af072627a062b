#pragma once
// Tab strips: which tabs of a row fit at which width and which go into the
// overflow menu (`fit`, `squeeze`), a title cut to a width with "…"
// (`elided`), and the chevron button that lists the tabs that did not fit
// (`overflow_button`). The width arithmetic is pure; the rest draws in the
// toolkit's frame on the UI thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvantis/ui/fonts.h"
#include "quorvantis/ui/geometry.h"
#include "quorvantis/ui/id.h"

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui {
struct Galley;
}

namespace quorvantis::ui::tab_strip {

// Room kept for the overflow button when tabs overflow.
inline constexpr float kOverflowWidth = 18.0f;

struct Fit {
  std::vector<std::pair<std::size_t, float>> shown;  // ascending tab order
  std::vector<std::size_t> overflow;                 // ascending
  bool operator==(const Fit&) const = default;
};

// All tabs at their widths when they fit; else all squeezed towards
// `min_width` when that fits; else the active tab and then every other tab
// in order that still fits beside the overflow button (a tab that does not
// fit is skipped and later ones are still tried). Negative or non-finite
// widths count as 0.
Fit fit(std::span<const float> widths, std::size_t active, float available, float min_width);
// Shrinks the widest tabs first until the given ones fit in `available`,
// none below min(width, min_width).
std::vector<std::pair<std::size_t, float>> squeeze(std::span<const float> widths, std::span<const std::size_t> indices,
                                                   float available, float min_width);

// One row of text no wider than max(max_width, 1), ending with "…" when cut.
std::shared_ptr<const Galley> elided(Context& ctx, std::string_view text, const FontId& font, Color32 color,
                                     float max_width);

// The chevron button in `rect`; a click opens a menu of the hidden titles.
// Gives the index (into `titles`) picked this frame.
std::optional<std::size_t> overflow_button(Region& region, Id id, Rect rect, std::string_view tooltip,
                                           std::span<const std::string> titles, std::span<const std::size_t> hidden);

// What a drawn strip reports: its tabs left to right (index, slot), the
// overflow button when tabs did not fit, and a primary double click on a tab.
struct Strip {
  std::vector<std::pair<std::size_t, Rect>> tabs;
  std::optional<Rect> overflow;
  bool double_clicked = false;
};

// The flat strip of a dock group's header, from rect's left edge to
// `right` and over rect's height. Titles are English and translated here;
// a pick writes `active`. While `collapsed`, no tab is marked active.
Strip pro_tabs(Region& region, Id id, Rect rect, std::span<const std::string_view> titles, float right,
               std::uint32_t& active, bool collapsed);
// The rounded strip of a dock card's header, over the whole of rect.
Strip pill_tabs(Region& region, Id id, Rect rect, std::span<const std::string_view> titles, std::uint32_t& active);

}  // namespace quorvantis::ui::tab_strip
