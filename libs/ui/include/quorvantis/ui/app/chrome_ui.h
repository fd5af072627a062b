#pragma once
// Window chrome: the compact status bar of the Pro themes with its
// selectable information field, the document size estimate and the texts
// behind that field, the options bar's Home button, the crop ratio parser,
// and whether the window is maximised. UI thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::doc {
struct Document;
}
namespace quorvantis::ui::state {
struct View;
}

namespace quorvantis::ui::chrome_ui {

// The information kinds: key and menu label, in menu order.
struct InfoKind {
  std::string_view key;
  std::string_view label;
};
extern const std::array<InfoKind, 8> kInfoKinds;

struct DocumentSizes {
  std::uint64_t flat = 0;
  std::uint64_t layered = 0;
  bool operator==(const DocumentSizes&) const = default;
};
// Flat: the composite's bytes. Layered: each raster layer's stored tiles cut
// to the canvas, with an alpha channel, but never less than flat.
DocumentSizes document_sizes(const doc::Document& document);
// "29.3K", "1.5M", "2.0G".
std::string format_size(std::uint64_t bytes);
// One decimal, dropped when whole: "72", "72.3", "300".
std::string format_ppi(float resolution);
// The embedded profile's description, or why there is none to show.
std::string profile_text(const doc::Document& document);
// The information field's text for an info key (unknown keys: dimensions).
std::string status_info_text(const doc::Document& document, std::string_view key, std::string_view tool_label,
                             std::string_view profile);

// The status bar's zoom field (percent, 1 to 3200) over a view: a typed or
// dragged value becomes the zoom and clears a pending fit. A zoom beyond
// the field's range is shown held to it but left as it is.
void zoom_field(Region& region, state::View& view, float width);
void status_bar_pro(QuorvantisApp& app, Region& region);
void status_message(QuorvantisApp& app, Region& region);
void home_button(QuorvantisApp& app, Region& region);
// "original" gives (width, height); "w:h" gives the two numbers.
std::optional<std::pair<double, double>> crop_ratio(std::string_view text, double width, double height);

}  // namespace quorvantis::ui::chrome_ui
