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
//
// The tab bodies (Layers, Color, Navigator, Info, History) and the
// Properties window keep nothing of their own between frames: what lasts
// lives in the UI state or in the context's temporary memory. They change
// documents only through the command entry.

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
#include "quorvantis/engine/prefs/canvas.h"
#include "quorvantis/ui/app/dock.h"
#include "quorvantis/ui/app/fwd.h"
#include "quorvantis/ui/app/tool.h"
#include "quorvantis/ui/geometry.h"
#include "quorvantis/ui/response.h"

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

// ---- the Layers panel ----

// A command a piece of the Layers panel asks for; the frame runs the list
// in order after drawing. Null parameters run as a menu command.
struct PendingCommand {
  std::string id;
  base::JsonValue params;
};
using PendingCommands = std::vector<PendingCommand>;

// What is being dragged, for the footer's drop targets.
enum class DragMode : std::uint8_t { Single = 0, InSelection = 1, None = 2 };

struct RowFlags {
  bool selected = false;
  bool active = false;
  bool multiple = false;
};

// The eye sweep in progress.
struct EyeSweep {
  std::vector<doc::LayerId> visited;
  bool visible = false;
  std::uint64_t pass = 0;
};

// The body of the Layers tab.
void layers(QuorvantisApp& app, Region& ui);
void layer_row(QuorvantisApp& app, Context& ctx, Region& ui, const doc::Document& document, const doc::Layer& layer,
               std::uint32_t depth, RowFlags flags, PendingCommands& pending);

// The kind key a layer's content matches in the kind filter; none for groups.
std::optional<std::string_view> kind_key(const doc::Layer& layer);
// "layer.moveTo" parameters without "copy".
base::JsonValue layer_drop_payload(doc::LayerId dragged, doc::LayerId target, std::string_view position,
                                   std::span<const doc::LayerId> selected);
// The drop position at t = (pointer y − row top) / row height.
std::string_view drop_position(float t, bool group);
PendingCommand eye_sweep(doc::LayerId layer, bool visible, std::uint64_t pass);
std::optional<PendingCommand> footer_drop(Region& ui, const Response& button, doc::LayerId dragged, DragMode mode,
                                          std::string_view command);
// "layer.setProps" with key = percent / 100, coalesced when a drag session is given.
PendingCommand pct_action(doc::LayerId layer, std::string_view key, std::optional<std::uint64_t> drag, float percent);
float body_text_width(Context& ctx, std::string_view text);
// The 28 blend-mode labels (groups) or the 27 from "Normal" on.
std::vector<std::string_view> blend_choices(bool group);
// The mask command of the footer's mask button.
std::string_view mask_command(bool has_selection, bool alt);

// The horizontal layout of a layer row.
struct RowLayout {
  float thumb = 0;
  float masks = 0;
  float x = 0;  // content start, relative to the row's left edge
};
RowLayout row_layout(float row_width, std::uint32_t depth, bool pro, float reserved, std::uint32_t mask_count);
// Room kept at a row's right for its indicators.
float row_reserved(const doc::Layer& layer);
// The list's scroll step while a dragged row nears an edge (positive: toward
// the top); 0 outside the zones.
float auto_scroll_step(float pointer_y, float top, float bottom, float dt);

// ---- Properties ----

void properties_window(QuorvantisApp& app, Context& ctx);
void layer_controls(QuorvantisApp& app, Region& ui, const doc::Layer& layer);
void adjustment_controls(QuorvantisApp& app, Region& ui, doc::LayerId layer, const doc::adjust::Adjustment& adjustment);
// The home position's offset correction that keeps the header strip inside
// the document area.
Vec2 keep_strip_inside(Rect strip, Rect area);

// ---- Color ----

using Rgba = std::array<float, 4>;
struct Hsva {
  float h = 0, s = 0, v = 0, a = 1;
};
void color_field(QuorvantisApp& app, Region& ui);
void color_picker(QuorvantisApp& app, Region& ui);
bool color_readout(Region& ui, Id key, Rgba& colour);
Hsva srgb_hsva(const Rgba& colour);
// HSV (linear light) to an sRGB colour with alpha 1.
Rgba hsva_color(const Hsva& hsva);
// sRGB bytes of an HSV colour.
std::array<std::uint8_t, 3> hsva_bytes(const Hsva& hsva);
std::uint8_t channel_byte(float x);
std::string hex_text(const Rgba& colour);

// ---- Navigator, Info, History ----

void navigator(QuorvantisApp& app, Region& ui);
void info_panel(QuorvantisApp& app, Region& ui);
void history(QuorvantisApp& app, Region& ui);
// A History row drawn by the last History frame: its place in the list
// (states, then the redo states), label and rectangle.
struct HistoryRow {
  std::size_t index = 0;
  std::string label;
  Rect rect;
  bool current = false;
};
std::vector<HistoryRow> history_rows(const Context& ctx);
// Forgets the Layers and History rows drawn so far, at the start of a
// frame, so that a panel not drawn reports no rows.
void forget_drawn_rows(Context& ctx);
// The thumbnail's size in a box `avail` wide and 150 high.
Vec2 navigator_thumb(float width, float height, float avail);
// C, M, Y, K in percent, rounded.
std::array<int, 4> cmyk_percent(float r, float g, float b);
// A length in pixels in the rulers unit, as the Info panel prints it;
// `extent` is the document side for percent.
std::string info_length(double pixels, engine::prefs::Unit unit, engine::prefs::PointSize points, float resolution,
                        double extent);
std::string_view history_icon(std::string_view label);

}  // namespace quorvantis::ui::panels

namespace quorvantis::ui::actions {
std::expected<base::JsonValue, std::string> play(QuorvantisApp& app, const base::json::Value& params);
}  // namespace quorvantis::ui::actions
