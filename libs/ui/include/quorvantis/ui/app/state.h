#pragma once
// The interface's state between frames: `UiState`, owned by the application
// object, and the small records with a JSON form that cross the control
// protocol or the preferences: `Panels`, `DockTabs`, `View`,
// `TransformSession` and `CameraRawScopeState`. Objects built in memory
// keep their keys sorted; readers ignore unknown keys and fill missing ones
// with defaults, except that `Panels` requires its first eight keys.
// UI thread only; background work gets copies.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/base/json_value.h"
#include "quorvantis/doc/ids.h"
#include "quorvantis/engine/prefs/basics.h"
#include "quorvantis/geom/warp.h"
#include "quorvantis/ui/app/canvas_tool_menu.h"
#include "quorvantis/ui/app/dock.h"
#include "quorvantis/ui/app/layer_pick_ui.h"
#include "quorvantis/ui/app/type_tool.h"
#include "quorvantis/ui/app/vector_ui.h"
#include "quorvantis/ui/app/view_cmds.h"
#include "quorvantis/ui/app/notices.h"
#include "quorvantis/ui/app/tool.h"
#include "quorvantis/ui/app/workspace_ui.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::doc {
struct Document;
}

namespace quorvantis::ui::state {

// Which panels and bars are shown.
struct Panels {
  bool layers = true;
  bool history = false;
  bool properties = true;
  bool color = true;
  bool navigator = false;
  bool toolbar = true;
  bool options_bar = true;
  bool status_bar = true;
  bool brush_settings = false;
  bool character = false;
  bool toolbar_double = false;
  bool dock = true;
  // Toolbar, options bar and dock as they were when "window.togglePanels"
  // hid them.
  std::optional<std::array<bool, 3>> hidden_by_tab;

  bool operator==(const Panels&) const = default;

  static constexpr std::string_view type_name = "Panels";
  static constexpr auto fields() {
    using base::field;
    using engine::prefs::pref;
    return std::tuple{field("layers", &Panels::layers),
                      field("history", &Panels::history),
                      field("properties", &Panels::properties),
                      field("color", &Panels::color),
                      field("navigator", &Panels::navigator),
                      field("toolbar", &Panels::toolbar),
                      field("options_bar", &Panels::options_bar),
                      field("status_bar", &Panels::status_bar),
                      pref<&Panels::brush_settings>("brush_settings"),
                      pref<&Panels::character>("character"),
                      pref<&Panels::toolbar_double>("toolbar_double"),
                      pref<&Panels::dock>("dock"),
                      pref<&Panels::hidden_by_tab>("hidden_by_tab")};
  }
};

// "window.togglePanels": hides the toolbar, options bar and dock while any
// of them shows (remembering the three), else brings back what it hid, or
// shows all three when nothing was remembered.
void toggle_panels(Panels& panels);

// The selected tab of each dock group.
struct DockTabs {
  std::uint32_t properties = 0;
  std::uint32_t color = 0;
  std::uint32_t layers = 0;
  std::uint32_t navigator = 0;
  std::uint32_t history = 0;
  std::uint32_t character = 0;

  bool operator==(const DockTabs&) const = default;

  static constexpr std::string_view type_name = "DockTabs";
  static constexpr auto fields() {
    using engine::prefs::pref;
    return std::tuple{pref<&DockTabs::properties>("properties"), pref<&DockTabs::color>("color"),
                      pref<&DockTabs::layers>("layers"),         pref<&DockTabs::navigator>("navigator"),
                      pref<&DockTabs::history>("history"),       pref<&DockTabs::character>("character")};
  }
};

// One document's view.
struct View {
  float zoom = 1.0f;                         // screen points per document pixel
  std::array<float, 2> center{0.0f, 0.0f};   // document point at the canvas centre
  bool fit_pending = true;                   // fit on the next frame with room
  bool fill_pending = false;                 // fill on the next frame with room
  std::array<std::uint32_t, 2> doc_size{0, 0};  // as last seen
  float rotation = 0.0f;                     // degrees

  bool operator==(const View&) const = default;

  static constexpr std::string_view type_name = "View";
  static constexpr auto fields() {
    using base::field;
    return std::tuple{field("zoom", &View::zoom),         field("center", &View::center),
                      field("fit_pending", &View::fit_pending), field("fill_pending", &View::fill_pending),
                      field("doc_size", &View::doc_size), field("rotation", &View::rotation)};
  }
};

// A document shown in a window of its own.
struct DocWindow {
  std::uint64_t id = 0;
  std::size_t document = 0;  // index into the session's documents
  View view;
  bool open = true;
  bool operator==(const DocWindow&) const = default;
};

enum class DialogKind : std::uint8_t { NewDocument = 0, About = 1, Command = 2, Error = 3, LayerStyle = 4 };

// One open modal dialog; the stack keeps the newest last.
struct Dialog {
  std::uint64_t id = 0;
  base::JsonValue params = base::JsonValue::object();
  DialogKind kind = DialogKind::Command;
};

enum class TransformMode : std::uint8_t { Free = 0, Skew = 1, Distort = 2, Perspective = 3 };
inline constexpr std::array<std::string_view, 4> kTransformModeNames{"free", "skew", "distort", "perspective"};
constexpr std::span<const std::string_view> enum_names(TransformMode) { return kTransformModeNames; }
// The mode a menu or control command id asks for (exact comparison); free
// for every other id.
TransformMode transform_mode_for_command(std::string_view id);

// Why the session has a layer of its own: it copied the pixels first, or it
// transforms a layer just placed. Cancelling removes that layer again.
enum class MadeLayer : std::uint8_t { Copy = 0, Place = 1 };
inline constexpr std::array<std::string_view, 2> kMadeLayerNames{"copy", "place"};
constexpr std::span<const std::string_view> enum_names(MadeLayer) { return kMadeLayerNames; }

// An open free transform: the bounds it started from, the corners as
// dragged, the pivot, the resampling method, an optional warp and the mode.
struct TransformSession {
  std::uint64_t session = 0;
  doc::LayerId layer;
  std::array<double, 4> rect{};                      // x0, y0, x1, y1
  std::array<std::array<double, 2>, 4> quad{};       // top-left, top-right, bottom-right, bottom-left
  std::array<double, 2> pivot{};
  std::string interpolation = "bicubic";
  std::optional<geom::warp::Warp> warp;
  bool selection = false;
  std::optional<base::JsonValue> target;
  std::optional<MadeLayer> made;
  TransformMode mode = TransformMode::Free;

  // A session over the bounds as a transform begins: the quad at the
  // bounds' corners, the pivot at their centre.
  static TransformSession begin(std::uint64_t session, doc::LayerId layer, std::array<double, 4> rect);

  bool operator==(const TransformSession&) const = default;

  static constexpr std::string_view type_name = "TransformSession";
  static constexpr auto fields() {
    using base::field;
    using T = TransformSession;
    return std::tuple{field("session", &T::session),     field("layer", &T::layer),
                      field("rect", &T::rect),           field("quad", &T::quad),
                      field("pivot", &T::pivot),         field("interpolation", &T::interpolation),
                      field("warp", &T::warp),           field("selection", &T::selection),
                      field("target", &T::target),       field("made", &T::made),
                      field("mode", &T::mode)};
  }
};

// The Raw Develop window's scope settings.
struct CameraRawScopeState {
  bool shadows = false;
  bool highlights = false;
  bool lab = false;
  bool sampler_tool = false;
  std::vector<std::array<float, 2>> samplers;  // at most nine
  bool vectorscope = false;
  bool selected_region = false;
  bool red_right = false;
  bool hide_skin_line = false;
  bool floating = false;
  std::optional<std::array<float, 4>> floating_rect;

  bool operator==(const CameraRawScopeState&) const = default;

  static constexpr std::string_view type_name = "CameraRawScopeState";
  static constexpr auto fields() {
    using engine::prefs::pref;
    using T = CameraRawScopeState;
    return std::tuple{pref<&T::shadows>("shadows"),           pref<&T::highlights>("highlights"),
                      pref<&T::lab>("lab"),                   pref<&T::sampler_tool>("samplerTool"),
                      pref<&T::samplers>("samplers"),         pref<&T::vectorscope>("vectorscope"),
                      pref<&T::selected_region>("selectedRegion"), pref<&T::red_right>("redRight"),
                      pref<&T::hide_skin_line>("hideSkinLine"), pref<&T::floating>("floating"),
                      pref<&T::floating_rect>("floatingRect")};
  }
};

using DockLayout = dock::DockLayout;

// How a list of brush presets is shown.
enum class BrushesView : std::uint8_t { List = 0, Grid = 1 };
inline constexpr std::array<std::string_view, 2> kBrushesViewNames{"list", "grid"};
constexpr std::span<const std::string_view> enum_names(BrushesView) { return kBrushesViewNames; }

// The brush panels: the Brush Settings window's section (0 to 12) and tab
// (0 or 1), the preset list's view, and the brush picker popup (open at a
// screen point, in points) with its own list view.
struct BrushUi {
  std::uint8_t section = 0;
  std::uint8_t tab = 0;
  BrushesView view = BrushesView::List;
  std::optional<std::array<float, 2>> picker;
  BrushesView picker_view = BrushesView::Grid;
  bool operator==(const BrushUi&) const = default;
};

// The Timeline window: shown, playing, and when playback last advanced
// (the frame's input time, seconds).
struct TimelinePlayback {
  bool shown = false;
  bool playing = false;
  double advanced_at = 0.0;
};

// The Info panel's last sample of the pixel under the pointer.
struct PixelSample {
  bool valid = false;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint64_t revision = 0;
  std::array<float, 4> rgba{};
};

// The Layers panel's live preview of the blend mode hovered in its list.
struct BlendPreview {
  doc::DocId document;
  std::uint64_t revision = 0;
  doc::LayerId layer;
  // The application's frame number when the record was last refreshed.
  std::uint64_t frame = 0;
  // Whole canvas when none, else the layer's composite bounds.
  std::optional<std::array<std::int32_t, 4>> damage;
  std::optional<std::uint8_t> hovered;  // a BlendMode value
  // The document with the hovered mode, made on first use.
  std::shared_ptr<const doc::Document> cached;
  std::optional<std::uint8_t> cached_mode;
};

struct UiState {
  Tool tool = Tool::Brush;
  // The tool whose brush settings are loaded.
  Tool brush_tool = Tool::Brush;
  ToolOptions tool_options;
  Panels panels;
  DockTabs dock_tabs;
  std::string workspace_name = "Essentials";
  // One per open document, in the session's order.
  std::vector<View> views;
  std::vector<DocWindow> windows;
  std::vector<Dialog> dialogs;
  // Numbers dialogs, transform sessions and notices; each use takes the
  // value and advances it.
  std::uint64_t counter = 1;
  std::optional<TransformSession> free_transform;
  std::optional<TransformSession> type_frame_transform;
  CameraRawScopeState camera_raw_scope;
  std::vector<notices::Notice> notices;
  std::string status;
  bool status_error = false;
  // Most recent first.
  std::vector<std::string> recent_files;
  // The Paths panel's active path: "work", "layer" or a saved path's name.
  std::optional<std::string> active_path;
  std::optional<type_tool::TextEdit> text_editing;
  std::optional<vector_ui::PenPath> pen_path;
  bool layer_mask_target = false;
  bool vector_mask_target = false;
  ThemeKind theme = ThemeKind::Studio;
  view_cmds::ViewOptions view_options;
  TimelinePlayback timeline;
  // The start screen asked for by the title bar's Home button, with the
  // number of open documents at that moment.
  std::optional<std::size_t> home_requested;
  // What the compact status bar's information field shows (a key of
  // `chrome_ui::kInfoKinds`).
  std::string status_info = "dimensions";
  // The options bar's selection mode: 0 replace, 1 add, 2 subtract,
  // 3 intersect.
  std::uint8_t selection_mode = 0;
  DockLayout dock_layout;
  // The Color panel edits the background colour rather than the foreground.
  bool color_panel_background = false;
  BrushUi brushes;
  // Space is held: drags move the canvas, or the shape being drawn.
  bool space_held = false;
  // The command palette (Edit > Search) is shown.
  bool palette_open = false;
  // The canvas's layer picker and context menu, while open.
  std::optional<layer_pick_ui::LayerMenu> layer_menu;
  std::optional<canvas_tool_menu::MenuState> canvas_menu;
  // The Layers panel's kind filter: kind keys in the order switched on.
  std::vector<std::string> layer_kind_filter;
  PixelSample pixel_sample;
  std::optional<BlendPreview> blend_preview;
  // The pointer over the canvas, in the active document's pixels.
  std::optional<std::array<double, 2>> pointer_doc;
  workspace_ui::ShellUi shell;

  // The New Document dialog's fields as it opens.
  static base::JsonValue new_document_fields();

  // The next value of the counter.
  std::uint64_t next_number() { return counter++; }
  // Pushes a dialog numbered from the counter; returns its number.
  std::uint64_t open_dialog(DialogKind kind, base::JsonValue params);
};

// JSON forms.
base::json::Value to_json(const Panels& panels);  // no "hidden_by_tab" key while unset
base::json::Value to_json(const DockTabs& tabs);
base::json::Value to_json(const View& view);
base::json::Value to_json(const TransformSession& session);
base::json::Value to_json(const CameraRawScopeState& scope);
base::json::Value to_json(const DockLayout& layout);
// The readers (objects, or arrays in field order); the error is the JSON
// reader's text.
std::expected<Panels, std::string> read_panels(const base::json::Value& value);
std::expected<DockTabs, std::string> read_dock_tabs(const base::json::Value& value);
std::expected<CameraRawScopeState, std::string> read_camera_raw_scope(const base::json::Value& value);
std::expected<DockLayout, std::string> read_dock_layout(const base::json::Value& value);

}  // namespace quorvantis::ui::state
