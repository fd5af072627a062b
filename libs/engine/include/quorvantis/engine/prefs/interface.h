#pragma once
// Preferences of the interface and its tools: the sections "general",
// "interface", "workspace", "tools", "enhancedControls", "cursors" and "type".
//
// Every section is a plain record whose default-constructed value is its
// factory value; it is read and written only as part of `Preferences`
// (preferences.h). Enumerations list their variants in declaration order,
// named by their JSON strings.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "quorvantis/engine/prefs/basics.h"

namespace quorvantis::engine::prefs {

// ---- General -------------------------------------------------------------

enum class ColorPicker : std::uint8_t { Ambrelune = 0, System = 1 };
inline constexpr std::array<std::string_view, 2> kColorPickerNames{"ambrelune", "system"};
constexpr std::span<const std::string_view> enum_names(ColorPicker) { return kColorPickerNames; }

enum class Interpolation : std::uint8_t {
  BicubicAutomatic = 0,
  NearestNeighbor = 1,
  Bilinear = 2,
  Bicubic = 3,
  BicubicSmoother = 4,
  BicubicSharper = 5,
  PreserveDetails = 6,
};
inline constexpr std::array<std::string_view, 7> kInterpolationNames{
    "bicubicAutomatic", "nearestNeighbor", "bilinear",       "bicubic",
    "bicubicSmoother",  "bicubicSharper",  "preserveDetails"};
constexpr std::span<const std::string_view> enum_names(Interpolation) { return kInterpolationNames; }

// The "resample" parameter with which the image-size dialog opens.
std::string_view resample_method(Interpolation i);

struct General {
  ColorPicker color_picker = ColorPicker::Ambrelune;  // kept only
  Interpolation image_interpolation = Interpolation::BicubicAutomatic;
  bool beep_when_done = false;                           // kept only
  bool export_clipboard = true;                          // kept only
  bool resize_image_during_place = true;                 // kept only
  bool always_create_smart_objects_when_placing = true;  // kept only
  bool zoom_with_scroll_wheel = false;
  bool animated_zoom = true;          // kept only
  bool zoom_resizes_windows = false;  // kept only
  bool use_legacy_free_transform = false;
  bool auto_show_home_screen = true;

  static constexpr std::string_view type_name = "General";
  static constexpr auto fields() {
    return std::tuple{pref<&General::color_picker>("colorPicker"),
                      pref<&General::image_interpolation>("imageInterpolation"),
                      pref<&General::beep_when_done>("beepWhenDone"),
                      pref<&General::export_clipboard>("exportClipboard"),
                      pref<&General::resize_image_during_place>("resizeImageDuringPlace"),
                      pref<&General::always_create_smart_objects_when_placing>("alwaysCreateSmartObjectsWhenPlacing"),
                      pref<&General::zoom_with_scroll_wheel>("zoomWithScrollWheel"),
                      pref<&General::animated_zoom>("animatedZoom"),
                      pref<&General::zoom_resizes_windows>("zoomResizesWindows"),
                      pref<&General::use_legacy_free_transform>("useLegacyFreeTransform"),
                      pref<&General::auto_show_home_screen>("autoShowHomeScreen")};
  }
  bool operator==(const General&) const = default;
};

// ---- Interface -------------------------------------------------------------

enum class Theme : std::uint8_t { Pro = 0, ProMedium = 1, Studio = 2, StudioLight = 3, Classic = 4 };
inline constexpr std::array<std::string_view, 5> kThemeNames{"pro", "proMedium", "studio", "studioLight", "classic"};
constexpr std::span<const std::string_view> enum_names(Theme) { return kThemeNames; }

enum class CanvasColor : std::uint8_t {
  Default = 0,
  Black = 1,
  DarkGray = 2,
  MediumGray = 3,
  LightGray = 4,
  Custom = 5
};
inline constexpr std::array<std::string_view, 6> kCanvasColorNames{"default",    "black",     "darkGray",
                                                                   "mediumGray", "lightGray", "custom"};
constexpr std::span<const std::string_view> enum_names(CanvasColor) { return kCanvasColorNames; }

enum class CanvasBorder : std::uint8_t { DropShadow = 0, Line = 1, None = 2 };
inline constexpr std::array<std::string_view, 3> kCanvasBorderNames{"dropShadow", "line", "none"};
constexpr std::span<const std::string_view> enum_names(CanvasBorder) { return kCanvasBorderNames; }

enum class UiScale : std::uint8_t {
  Auto = 0,
  Percent75 = 1,
  Percent100 = 2,
  Percent125 = 3,
  Percent150 = 4,
  Percent175 = 5,
  Percent200 = 6,
  Percent250 = 7,
  Percent300 = 8,
};
inline constexpr std::array<std::string_view, 9> kUiScaleNames{"auto", "75",  "100", "125", "150",
                                                               "175",  "200", "250", "300"};
constexpr std::span<const std::string_view> enum_names(UiScale) { return kUiScaleNames; }

enum class UiFontSize : std::uint8_t { Tiny = 0, Small = 1, Medium = 2, Large = 3 };
inline constexpr std::array<std::string_view, 4> kUiFontSizeNames{"tiny", "small", "medium", "large"};
constexpr std::span<const std::string_view> enum_names(UiFontSize) { return kUiFontSizeNames; }

struct Interface {
  Theme theme = Theme::Pro;
  CanvasColor canvas_color = CanvasColor::Default;
  std::string canvas_custom_color = "#282828";  // stored as given, checked by nobody here
  CanvasBorder canvas_border = CanvasBorder::DropShadow;
  UiScale ui_scale = UiScale::Auto;
  std::string language = "auto";
  UiFontSize ui_font_size = UiFontSize::Small;
  bool show_channels_in_color = false;  // kept only
  bool dynamic_color_sliders = true;    // kept only
  bool show_menu_colors = true;
  bool show_tooltips = true;
  bool show_bounding_box_when_dragging_layer = false;
  bool system_title_bar = false;

  static constexpr std::string_view type_name = "Interface";
  static constexpr auto fields() {
    return std::tuple{pref<&Interface::theme>("theme"),
                      pref<&Interface::canvas_color>("canvasColor"),
                      pref<&Interface::canvas_custom_color>("canvasCustomColor"),
                      pref<&Interface::canvas_border>("canvasBorder"),
                      pref<&Interface::ui_scale>("uiScale"),
                      pref<&Interface::language>("language"),
                      pref<&Interface::ui_font_size>("uiFontSize"),
                      pref<&Interface::show_channels_in_color>("showChannelsInColor"),
                      pref<&Interface::dynamic_color_sliders>("dynamicColorSliders"),
                      pref<&Interface::show_menu_colors>("showMenuColors"),
                      pref<&Interface::show_tooltips>("showTooltips"),
                      pref<&Interface::show_bounding_box_when_dragging_layer>("showBoundingBoxWhenDraggingLayer"),
                      pref<&Interface::system_title_bar>("systemTitleBar")};
  }
  bool operator==(const Interface&) const = default;
};

// Device pixels per interface point of a fixed scale (1.5 for "150"); none for
// "auto", which follows the display.
std::optional<float> ui_scale_factor(UiScale s);

// ---- Workspace, tools, enhanced controls -----------------------------------

struct Workspace {
  bool auto_collapse_icon_panels = false;               // kept only
  bool auto_show_hidden_panels = true;                  // kept only
  bool open_documents_as_tabs = true;                   // kept only
  bool enable_floating_document_window_docking = true;  // kept only
  bool large_tabs = false;                              // kept only
  bool enable_narrow_options_bar = false;               // kept only
  bool remember_workspace_changes = true;

  static constexpr std::string_view type_name = "Workspace";
  static constexpr auto fields() {
    return std::tuple{pref<&Workspace::auto_collapse_icon_panels>("autoCollapseIconPanels"),
                      pref<&Workspace::auto_show_hidden_panels>("autoShowHiddenPanels"),
                      pref<&Workspace::open_documents_as_tabs>("openDocumentsAsTabs"),
                      pref<&Workspace::enable_floating_document_window_docking>("enableFloatingDocumentWindowDocking"),
                      pref<&Workspace::large_tabs>("largeTabs"),
                      pref<&Workspace::enable_narrow_options_bar>("enableNarrowOptionsBar"),
                      pref<&Workspace::remember_workspace_changes>("rememberWorkspaceChanges")};
  }
  bool operator==(const Workspace&) const = default;
};

// What the secondary mouse button does on the canvas with a brush-based tool.
enum class RightClickPaint : std::uint8_t { BrushPicker = 0, Erase = 1 };
inline constexpr std::array<std::string_view, 2> kRightClickPaintNames{"brushPicker", "erase"};
constexpr std::span<const std::string_view> enum_names(RightClickPaint) { return kRightClickPaintNames; }

struct Tools {
  bool show_tooltips = true;
  bool use_shift_key_for_tool_switch = false;
  bool zoom_clicked_point_to_center = false;
  bool enable_flick_panning = true;              // kept only
  bool vary_round_brush_hardness_on_hud = true;  // kept only
  bool snap_vector_tools_and_transforms_to_pixel_grid = true;
  bool show_transformation_values = true;  // kept only
  bool overscroll = true;
  bool double_click_layer_mask_launches_select_and_mask = true;  // kept only
  RightClickPaint right_click_with_painting_tools = RightClickPaint::BrushPicker;
  bool use_tablet_pressure = true;

  static constexpr std::string_view type_name = "Tools";
  static constexpr auto fields() {
    return std::tuple{
        pref<&Tools::show_tooltips>("showTooltips"),
        pref<&Tools::use_shift_key_for_tool_switch>("useShiftKeyForToolSwitch"),
        pref<&Tools::zoom_clicked_point_to_center>("zoomClickedPointToCenter"),
        pref<&Tools::enable_flick_panning>("enableFlickPanning"),
        pref<&Tools::vary_round_brush_hardness_on_hud>("varyRoundBrushHardnessOnHud"),
        pref<&Tools::snap_vector_tools_and_transforms_to_pixel_grid>("snapVectorToolsAndTransformsToPixelGrid"),
        pref<&Tools::show_transformation_values>("showTransformationValues"),
        pref<&Tools::overscroll>("overscroll"),
        pref<&Tools::double_click_layer_mask_launches_select_and_mask>("doubleClickLayerMaskLaunchesSelectAndMask"),
        pref<&Tools::right_click_with_painting_tools>("rightClickWithPaintingTools"),
        pref<&Tools::use_tablet_pressure>("useTabletPressure")};
  }
  bool operator==(const Tools&) const = default;
};

struct EnhancedControls {
  bool scrubby_slider_acceleration = true;  // kept only
  bool touch_gestures = true;               // kept only
  bool zoom_with_trackpad_pinch = true;     // kept only
  bool rotate_view_with_trackpad = false;

  static constexpr std::string_view type_name = "EnhancedControls";
  static constexpr auto fields() {
    return std::tuple{pref<&EnhancedControls::scrubby_slider_acceleration>("scrubbySliderAcceleration"),
                      pref<&EnhancedControls::touch_gestures>("touchGestures"),
                      pref<&EnhancedControls::zoom_with_trackpad_pinch>("zoomWithTrackpadPinch"),
                      pref<&EnhancedControls::rotate_view_with_trackpad>("rotateViewWithTrackpad")};
  }
  bool operator==(const EnhancedControls&) const = default;
};

// ---- Cursors ---------------------------------------------------------------

// The pointer of the brush-based tools over the canvas.
enum class PaintingCursor : std::uint8_t { Standard = 0, Precise = 1, NormalTip = 2, FullSizeTip = 3 };
inline constexpr std::array<std::string_view, 4> kPaintingCursorNames{"standard", "precise", "normalTip",
                                                                      "fullSizeTip"};
constexpr std::span<const std::string_view> enum_names(PaintingCursor) { return kPaintingCursorNames; }

// The pointer of the eyedroppers, the Move tool and the Magnetic Lasso.
enum class OtherCursor : std::uint8_t { Standard = 0, Precise = 1 };
inline constexpr std::array<std::string_view, 2> kOtherCursorNames{"standard", "precise"};
constexpr std::span<const std::string_view> enum_names(OtherCursor) { return kOtherCursorNames; }

struct Cursors {
  PaintingCursor painting = PaintingCursor::NormalTip;
  bool show_crosshair_in_brush_tip = false;
  bool show_only_crosshair_while_painting = false;
  OtherCursor other = OtherCursor::Standard;
  std::string brush_preview_color = "#ff0000";  // kept only

  static constexpr std::string_view type_name = "Cursors";
  static constexpr auto fields() {
    return std::tuple{pref<&Cursors::painting>("painting"),
                      pref<&Cursors::show_crosshair_in_brush_tip>("showCrosshairInBrushTip"),
                      pref<&Cursors::show_only_crosshair_while_painting>("showOnlyCrosshairWhilePainting"),
                      pref<&Cursors::other>("other"), pref<&Cursors::brush_preview_color>("brushPreviewColor")};
  }
  bool operator==(const Cursors&) const = default;
};

// Screen radius of the circle that outlines the brush tip, or none when the
// cursor draws no outline ("standard", "precise"). `hardness` is taken within
// 0 to 1; the radius is at least one screen pixel.
std::optional<double> brush_outline_radius(PaintingCursor cursor, double diameter, double hardness, double zoom);

// ---- Type ------------------------------------------------------------------

// The preferences' choice of text engine; not the process-wide text engine.
enum class TextEngine : std::uint8_t { Modern = 0, EastAsian = 1, WorldReady = 2 };
inline constexpr std::array<std::string_view, 3> kTextEngineNames{"modern", "eastAsian", "worldReady"};
constexpr std::span<const std::string_view> enum_names(TextEngine) { return kTextEngineNames; }

enum class FontPreview : std::uint8_t { Off = 0, Small = 1, Medium = 2, Large = 3, ExtraLarge = 4, Huge = 5 };
inline constexpr std::array<std::string_view, 6> kFontPreviewNames{"off",   "small",      "medium",
                                                                   "large", "extraLarge", "huge"};
constexpr std::span<const std::string_view> enum_names(FontPreview) { return kFontPreviewNames; }

struct TypePrefs {
  bool smart_quotes = true;
  bool missing_glyph_protection = true;
  bool show_font_names_in_english = true;
  bool use_esc_to_commit = true;
  TextEngine text_engine = TextEngine::WorldReady;
  FontPreview font_preview = FontPreview::Medium;
  bool fill_new_type_layers_with_placeholder = true;
  std::uint32_t recent_fonts = 10;

  static constexpr std::string_view type_name = "TypePrefs";
  static constexpr auto fields() {
    return std::tuple{pref<&TypePrefs::smart_quotes>("smartQuotes"),
                      pref<&TypePrefs::missing_glyph_protection>("missingGlyphProtection"),
                      pref<&TypePrefs::show_font_names_in_english>("showFontNamesInEnglish"),
                      pref<&TypePrefs::use_esc_to_commit>("useEscToCommit"),
                      pref<&TypePrefs::text_engine>("textEngine"),
                      pref<&TypePrefs::font_preview>("fontPreview"),
                      pref<&TypePrefs::fill_new_type_layers_with_placeholder>("fillNewTypeLayersWithPlaceholder"),
                      pref<&TypePrefs::recent_fonts>("recentFonts")};
  }
  bool operator==(const TypePrefs&) const = default;
};

}  // namespace quorvantis::engine::prefs
