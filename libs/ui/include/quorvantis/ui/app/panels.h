#pragma once
// The main window's frame: the title bar, the options bar of the current
// tool, the status bar, the toolbar with its tool slots and flyouts, the
// right dock (rail and dock panel) and the body of each dock tab.
//
// Panels are free functions of the application object and the region they
// draw into; they keep nothing between frames beyond the toolkit's memory
// (the dock width, the title bar's free span, the toolbar's slot memory and
// flyout). Document changes go through the command entries. UI thread only.
// The pure pieces (slot table, column need, title placement, right-group
// widths) are exposed for tests.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/base/json_value.h"
#include "quorvantis/doc/adjust.h"
#include "quorvantis/doc/ids.h"
#include "quorvantis/ui/app/dock.h"
#include "quorvantis/ui/app/fwd.h"
#include "quorvantis/ui/app/tool.h"
#include "quorvantis/ui/geometry.h"

namespace quorvantis::doc {
struct Document;
struct Layer;
}  // namespace quorvantis::doc

namespace quorvantis::ui::panels {

// ---- bars ------------------------------------------------------------------

// Height of the bars, in points, by theme layout.
constexpr float title_bar_height(bool pro) { return pro ? 32.0f : 38.0f; }
constexpr float options_bar_height(bool pro) { return pro ? 36.0f : 42.0f; }
constexpr float status_bar_height(bool pro) { return pro ? 24.0f : 30.0f; }

void title_bar(QuorvantisApp& app, Region& region);
void options_bar(QuorvantisApp& app, Region& region);
// Draws into the whole region it is given.
void status_bar(QuorvantisApp& app, Region& region);
void toolbar(QuorvantisApp& app, Region& region);
void properties_window(QuorvantisApp& app, Context& ctx);

// The title bar's right group at available width w: which controls show
// and the workspace selector's width.
struct RightGroup {
  float selector_width = 0.0f;  // 0: no selector
  bool search = false;
  bool theme = false;
};
RightGroup right_group(float width);
// The title's x for a title of width w in a bar centred at `centre`, with
// the free area between left and right; none when it must be shortened.
std::optional<float> title_x(float centre, float left, float right, float w);
// The window title: the document name, "  •" while unsaved; "Ambrelune"
// without a document.
std::string window_title(const QuorvantisApp& app);

// The options bar's label: in the Pro layout a colon is appended to a text
// that does not end with one.
std::string opt_label_text(std::string_view text, bool pro);
void opt_label(Region& region, std::string_view text);
void hint(Region& region, std::string_view text);
// A label and a percent field over a 0..1 fraction; true when it changed.
bool percent_field(Region& region, std::string_view label, float& value, std::array<float, 2> range, float width);
// The four buttons choosing how a new selection combines with the current one.
void selection_mode_buttons(QuorvantisApp& app, Region& region);
// The options bar's own row for the tool; false for the tools whose rows
// come with their subsystems.
bool tool_row(QuorvantisApp& app, Region& region, state::Tool tool, bool pro);
// A view angle in (-180, 180]; 0 when not finite.
float normalised_angle(float degrees);

// ---- toolbar ---------------------------------------------------------------

struct VisibleSlot {
  std::uint32_t index = 0;  // position in the whole slot table, 0..19
  std::vector<state::Tool> tools;
};
using VisibleGroup = std::vector<VisibleSlot>;
// The slot table without the hidden tools (names as `tool_from_name`
// reads them; unknown names are ignored); empty slots and groups dropped.
std::vector<VisibleGroup> visible_slots(std::span<const std::string> hidden);
// The height one column needs.
float column_need(std::size_t slots, std::size_t groups, bool pro);
// The toolbar's width: one column, or two when forced or when one column
// needs more than the available height.
float toolbar_width(std::size_t slots, std::size_t groups, bool pro, bool forced_double, float available);
// The tool a slot shows: the current tool when it is in the slot, else the
// remembered one while still visible, else the slot's first tool.
state::Tool shown_tool(std::span<const state::Tool> tools, state::Tool current, std::optional<state::Tool> remembered);

// ---- right dock ------------------------------------------------------------

// The rail and the dock panel, then the saved dock state.
void right_dock(QuorvantisApp& app, Region& region);
// The dock panel for the shown groups; nothing when none is shown.
void dock_panels(QuorvantisApp& app, Region& region, const state::Panels& panels, Color32 background, bool pro);
// The groups of the dock panel, in declaration order.
std::vector<dock::Group> visible_groups(const state::Panels& panels, bool pro);
// Asks the dock to take this width (points) when it is next drawn: 250
// when the value is not finite, else the value held to 250..520.
void request_dock_width(Context& ctx, float width);
// The width asked for and not yet taken.
std::optional<float> requested_dock_width(const Context& ctx);
// The dock panel's current width, as the toolkit remembers it.
float dock_width(const Context& ctx, bool pro);

// ---- dock tab bodies -------------------------------------------------------

// The content of one dock tab.
void dock_body(QuorvantisApp& app, Region& region, dock::Group group, std::uint32_t tab);
// The placeholder of an empty tab: a faint label between 6 points above
// and below; `text` is already translated.
void empty(Region& region, std::string_view text);
// The sixteen kinds the Adjustments tab offers: kind id, icon, label.
struct AdjustmentKind {
  std::string_view id;
  std::string_view icon;
  std::string_view label;
};
extern const std::array<AdjustmentKind, 16> kAdjustmentKinds;
// Whether a layer is the document's Background layer.
bool is_background(const doc::Document& document, const doc::Layer& layer);

// Bodies of the Layers, Navigator, Info, History and Color tabs and the
// Properties controls, which live with those panels.
void layers(QuorvantisApp& app, Region& region);
void navigator(QuorvantisApp& app, Region& region);
void info_panel(QuorvantisApp& app, Region& region);
void history(QuorvantisApp& app, Region& region);
void color_field(QuorvantisApp& app, Region& region);
void color_picker(QuorvantisApp& app, Region& region);
void layer_controls(QuorvantisApp& app, Region& region, const doc::Layer& layer);
void adjustment_controls(QuorvantisApp& app, Region& region, doc::LayerId layer, const doc::adjust::Adjustment& adjustment);

}  // namespace quorvantis::ui::panels

namespace quorvantis::ui::actions {
std::expected<base::JsonValue, std::string> play(QuorvantisApp& app, const base::json::Value& params);
}  // namespace quorvantis::ui::actions
