#pragma once
// The 52 canvas tools and the one options record that every tool reads.
//
// A tool's name is its JSON form and its debug text; every reader of a tool
// name (control requests, presets, the palette, the toolbar's customisation)
// goes through `tool_from_name`, which also accepts labels, other cases and
// names with spaces, hyphens or underscores. `ToolOptions` holds the option
// bars' settings of all tools at once; its JSON form (one key per field) is
// what tool presets store and automation reports. Plain values, no state.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/color/blend.h"
#include "quorvantis/engine/prefs/basics.h"

namespace quorvantis::ui::state {

enum class Tool : std::uint8_t {
  Move = 0, RectMarquee = 1, EllipseMarquee = 2, Lasso = 3, PolygonLasso = 4, MagneticLasso = 5, MagicWand = 6,
  Crop = 7, Eyedropper = 8, Ruler = 9, Note = 10, Count = 11, Brush = 12, Pencil = 13, MixerBrush = 14, Eraser = 15,
  BackgroundEraser = 16, MagicEraser = 17, Gradient = 18, PaintBucket = 19, Type = 20, VerticalType = 21, Hand = 22,
  RotateView = 23, Zoom = 24, SpotHealing = 25, Healing = 26, Patch = 27, ContentAwareMove = 28, RedEye = 29,
  CloneStamp = 30, PatternStamp = 31, HistoryBrush = 32, Blur = 33, Sharpen = 34, Smudge = 35, Dodge = 36, Burn = 37,
  Sponge = 38, QuickSelection = 39, ObjectSelection = 40, Pen = 41, PathSelection = 42, DirectSelection = 43,
  Rectangle = 44, EllipseShape = 45, Triangle = 46, Polygon = 47, Line = 48, CustomShape = 49, Slice = 50,
  SliceSelect = 51,
};
inline constexpr std::size_t kToolCount = 52;

inline constexpr std::array<std::string_view, kToolCount> kToolNames{
    "Move", "RectMarquee", "EllipseMarquee", "Lasso", "PolygonLasso", "MagneticLasso", "MagicWand", "Crop",
    "Eyedropper", "Ruler", "Note", "Count", "Brush", "Pencil", "MixerBrush", "Eraser", "BackgroundEraser",
    "MagicEraser", "Gradient", "PaintBucket", "Type", "VerticalType", "Hand", "RotateView", "Zoom", "SpotHealing",
    "Healing", "Patch", "ContentAwareMove", "RedEye", "CloneStamp", "PatternStamp", "HistoryBrush", "Blur", "Sharpen",
    "Smudge", "Dodge", "Burn", "Sponge", "QuickSelection", "ObjectSelection", "Pen", "PathSelection",
    "DirectSelection", "Rectangle", "EllipseShape", "Triangle", "Polygon", "Line", "CustomShape", "Slice",
    "SliceSelect"};
constexpr std::span<const std::string_view> enum_names(Tool) { return kToolNames; }

// The English labels, translated where they are drawn.
inline constexpr std::array<std::string_view, kToolCount> kToolLabels{
    "Move Tool", "Rectangular Marquee Tool", "Elliptical Marquee Tool", "Lasso Tool", "Polygonal Lasso Tool",
    "Magnetic Lasso Tool", "Magic Wand Tool", "Crop Tool", "Eyedropper Tool", "Ruler Tool", "Note Tool", "Count Tool",
    "Brush Tool", "Pencil Tool", "Mixer Brush Tool", "Eraser Tool", "Background Eraser Tool", "Magic Eraser Tool",
    "Gradient Tool", "Paint Bucket Tool", "Horizontal Type Tool", "Vertical Type Tool", "Hand Tool",
    "Rotate View Tool", "Zoom Tool", "Spot Healing Brush Tool", "Healing Brush Tool", "Patch Tool",
    "Content-Aware Move Tool", "Red Eye Tool", "Clone Stamp Tool", "Pattern Stamp Tool", "History Brush Tool",
    "Blur Tool", "Sharpen Tool", "Smudge Tool", "Dodge Tool", "Burn Tool", "Sponge Tool", "Quick Selection Tool",
    "Object Selection Tool", "Pen Tool", "Path Selection Tool", "Direct Selection Tool", "Rectangle Tool",
    "Ellipse Tool", "Triangle Tool", "Polygon Tool", "Line Tool", "Custom Shape Tool", "Slice Tool",
    "Slice Select Tool"};

// Default shortcut letters; 0 for the three tools without one.
inline constexpr std::array<char, kToolCount> kToolLetters{
    'V', 'M', 'M', 'L', 'L', 'L', 'W', 'C', 'I', 'I', 'I', 'I', 'B', 'B', 'B', 'E', 'E', 'E', 'G', 'G', 'T', 'T', 'H',
    'R', 'Z', 'J', 'J', 'J', 'J', 'J', 'S', 'S', 'Y', 0,   0,   0,   'O', 'O', 'O', 'W', 'W', 'P', 'A', 'A', 'U', 'U',
    'U', 'U', 'U', 'U', 'C', 'C'};

constexpr std::string_view name(Tool t) { return kToolNames[static_cast<std::size_t>(t)]; }
constexpr std::string_view label(Tool t) { return kToolLabels[static_cast<std::size_t>(t)]; }
// The upper-case shortcut letter; none for Blur, Sharpen and Smudge.
constexpr std::optional<char> key(Tool t) {
  char c = kToolLetters[static_cast<std::size_t>(t)];
  return c ? std::optional<char>(c) : std::nullopt;
}
constexpr Tool tool_at(std::size_t index) { return static_cast<Tool>(index); }

// The tool a name denotes: ASCII letters lower-cased, spaces, hyphens and
// underscores removed, then compared, tool by tool in table order, with the
// lower-cased name, that name without "marquee", and the lower-cased label
// without spaces. None when no tool matches.
std::optional<Tool> tool_from_name(std::string_view text);

// ---- Tool options -------------------------------------------------------

// The defaults of the two fields whose missing JSON keys are filled by name.
std::string default_marquee_style();
std::string default_move_target();

// One option record for every tool; strings are stored as given and
// nothing is clamped (the option bars bound what they edit).
struct ToolOptions {
  float tolerance = 32.0f;
  bool contiguous = true;
  bool anti_alias = true;
  bool sample_all_layers = false;
  float feather = 0.0f;
  std::string gradient_style = "linear";
  bool gradient_reverse = false;
  bool gradient_dither = true;
  bool gradient_classic = false;
  color::BlendMode gradient_blend_mode = color::BlendMode::Normal;
  float fill_opacity = 100.0f;
  bool bucket_fill_pattern = false;
  std::string type_font = "Inter";
  std::string type_style = "Regular";
  float type_size = 48.0f;
  std::string type_aa = "sharp";
  std::string type_align = "left";
  bool clone_aligned = true;
  bool pattern_stamp_aligned = true;
  bool pattern_stamp_impressionist = false;
  float pattern_stamp_scale = 100.0f;
  float pattern_stamp_angle = 0.0f;
  std::string clone_sample = "current";
  std::string spot_type = "contentAware";
  std::string patch_mode = "source";
  std::string cam_mode = "move";
  float cam_structure = 4.0f;
  float cam_color = 0.0f;
  std::string tone_range = "midtones";
  float exposure = 50.0f;
  bool protect_tones = true;
  std::string sponge_mode = "desaturate";
  bool vibrance = true;
  float strength = 50.0f;
  bool protect_detail = true;
  bool finger_painting = false;
  bool enhance_edge = false;
  std::string vector_mode = "path";
  bool shape_fill = true;
  float stroke_width = 0.0f;
  float corner_radius = 0.0f;
  std::uint32_t polygon_sides = 5;
  float line_weight = 3.0f;
  std::string marquee_style = default_marquee_style();
  float marquee_width = 1.0f;
  float marquee_height = 1.0f;
  bool move_auto_select = true;
  std::string move_target = default_move_target();
  bool move_show_transform = false;
  std::string crop_ratio;
  bool crop_delete = true;
  float magic_eraser_opacity = 100.0f;
  std::string bg_sampling = "continuous";
  std::string bg_limits = "contiguous";
  float bg_tolerance = 50.0f;
  bool bg_protect_fg = false;
  bool zoom_scrubby = true;
  bool pencil_auto_erase = false;
  float magnetic_width = 10.0f;
  float magnetic_contrast = 10.0f;
  float magnetic_frequency = 57.0f;
  bool magnetic_pressure = false;
  float red_eye_pupil_size = 50.0f;
  float red_eye_darken = 50.0f;

  bool operator==(const ToolOptions&) const = default;

  static constexpr std::string_view type_name = "ToolOptions";
  static constexpr auto fields() {
    using engine::prefs::pref;
    using T = ToolOptions;
    return std::tuple{
        pref<&T::tolerance>("tolerance"), pref<&T::contiguous>("contiguous"), pref<&T::anti_alias>("anti_alias"),
        pref<&T::sample_all_layers>("sample_all_layers"), pref<&T::feather>("feather"),
        pref<&T::gradient_style>("gradient_style"), pref<&T::gradient_reverse>("gradient_reverse"),
        pref<&T::gradient_dither>("gradient_dither"), pref<&T::gradient_classic>("gradient_classic"),
        pref<&T::gradient_blend_mode>("gradient_blend_mode"), pref<&T::fill_opacity>("fill_opacity"),
        pref<&T::bucket_fill_pattern>("bucket_fill_pattern"), pref<&T::type_font>("type_font"),
        pref<&T::type_style>("type_style"), pref<&T::type_size>("type_size"), pref<&T::type_aa>("type_aa"),
        pref<&T::type_align>("type_align"), pref<&T::clone_aligned>("clone_aligned"),
        pref<&T::pattern_stamp_aligned>("pattern_stamp_aligned"),
        pref<&T::pattern_stamp_impressionist>("pattern_stamp_impressionist"),
        pref<&T::pattern_stamp_scale>("pattern_stamp_scale"), pref<&T::pattern_stamp_angle>("pattern_stamp_angle"),
        pref<&T::clone_sample>("clone_sample"), pref<&T::spot_type>("spot_type"), pref<&T::patch_mode>("patch_mode"),
        pref<&T::cam_mode>("cam_mode"), pref<&T::cam_structure>("cam_structure"), pref<&T::cam_color>("cam_color"),
        pref<&T::tone_range>("tone_range"), pref<&T::exposure>("exposure"), pref<&T::protect_tones>("protect_tones"),
        pref<&T::sponge_mode>("sponge_mode"), pref<&T::vibrance>("vibrance"), pref<&T::strength>("strength"),
        pref<&T::protect_detail>("protect_detail"), pref<&T::finger_painting>("finger_painting"),
        pref<&T::enhance_edge>("enhance_edge"), pref<&T::vector_mode>("vector_mode"),
        pref<&T::shape_fill>("shape_fill"), pref<&T::stroke_width>("stroke_width"),
        pref<&T::corner_radius>("corner_radius"), pref<&T::polygon_sides>("polygon_sides"),
        pref<&T::line_weight>("line_weight"), pref<&T::marquee_style>("marquee_style"),
        pref<&T::marquee_width>("marquee_width"), pref<&T::marquee_height>("marquee_height"),
        pref<&T::move_auto_select>("move_auto_select"), pref<&T::move_target>("move_target"),
        pref<&T::move_show_transform>("move_show_transform"), pref<&T::crop_ratio>("crop_ratio"),
        pref<&T::crop_delete>("crop_delete"), pref<&T::magic_eraser_opacity>("magic_eraser_opacity"),
        pref<&T::bg_sampling>("bg_sampling"), pref<&T::bg_limits>("bg_limits"), pref<&T::bg_tolerance>("bg_tolerance"),
        pref<&T::bg_protect_fg>("bg_protect_fg"), pref<&T::zoom_scrubby>("zoom_scrubby"),
        pref<&T::pencil_auto_erase>("pencil_auto_erase"), pref<&T::magnetic_width>("magnetic_width"),
        pref<&T::magnetic_contrast>("magnetic_contrast"), pref<&T::magnetic_frequency>("magnetic_frequency"),
        pref<&T::magnetic_pressure>("magnetic_pressure"), pref<&T::red_eye_pupil_size>("red_eye_pupil_size"),
        pref<&T::red_eye_darken>("red_eye_darken")};
  }
};

// The JSON form: an object of all 64 keys (sorted, as value trees keep them).
base::json::Value to_json(const ToolOptions& options);
// An object by key (missing keys defaulted, unknown keys ignored) or an
// array in field order (at most 64 elements); anything else, or a value of
// the wrong type, fails with the JSON reader's text.
std::expected<ToolOptions, std::string> read_tool_options(const base::json::Value& value);

}  // namespace quorvantis::ui::state
