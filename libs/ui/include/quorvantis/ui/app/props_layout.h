#pragma once
// The frame the Properties panel and the property editors share: the header
// naming the selected layer and its kind, the collapsible section header
// (open state in the toolkit's temporary memory, open by default) and the
// "Quick Actions" section. UI thread only.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::doc {
struct Layer;
}

namespace quorvantis::ui::props_layout {

// The layer's kind label (English) and header icon.
std::string_view kind_label(const doc::Layer& layer);
std::string_view kind_icon(const doc::Layer& layer);
void header(Region& region, const doc::Layer& layer);
// Draws a section header; true while the section is open.
bool section(Region& region, std::string_view key, std::string_view title);

struct QuickAction {
  std::string_view label;
  std::string_view command;
  bool operator==(const QuickAction&) const = default;
};
// The quick actions of the layer's kind, as the table lists them.
std::vector<QuickAction> quick_actions(const doc::Layer& layer);
// Those whose command is implemented and enabled now, in order.
std::vector<QuickAction> visible_quick_actions(const QuorvantisApp& app, const doc::Layer& layer);
// Columns and cell width of the next row of quick-action buttons.
std::pair<int, float> quick_action_row(float available, std::size_t remaining);
// The section; the command of the button clicked this frame.
std::optional<std::string> quick_actions_ui(QuorvantisApp& app, Region& region, const doc::Layer& layer);

}  // namespace quorvantis::ui::props_layout
