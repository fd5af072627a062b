#pragma once
// Preferences of what the canvas draws and measures: the sections
// "transparencyAndGamut", "unitsAndRulers" and "guidesGridAndSlices", and the
// length unit they share.
//
// Colours are texts "#rrggbb" stored exactly as read or set; nothing here
// checks them, and a consumer that cannot read one draws that member's
// factory colour instead.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "quorvantis/engine/prefs/basics.h"

namespace quorvantis::engine::prefs {

// ---- Units and rulers ------------------------------------------------------

// The seven length units of the rulers and the grid.
enum class Unit : std::uint8_t { Pixels = 0, Inches = 1, Cm = 2, Mm = 3, Points = 4, Picas = 5, Percent = 6 };
inline constexpr std::array<std::string_view, 7> kUnitNames{"pixels", "inches", "cm",     "mm",
                                                            "points", "picas",  "percent"};
constexpr std::span<const std::string_view> enum_names(Unit) { return kUnitNames; }

// A unit of its own, not a subset of `Unit`: "points" is its first variant.
enum class TypeUnit : std::uint8_t { Points = 0, Pixels = 1, Mm = 2 };
inline constexpr std::array<std::string_view, 3> kTypeUnitNames{"points", "pixels", "mm"};
constexpr std::span<const std::string_view> enum_names(TypeUnit) { return kTypeUnitNames; }

enum class PointSize : std::uint8_t { PostScript = 0, Traditional = 1 };
inline constexpr std::array<std::string_view, 2> kPointSizeNames{"postScript", "traditional"};
constexpr std::span<const std::string_view> enum_names(PointSize) { return kPointSizeNames; }

// Points per inch: 72 ("postScript") or 72.27 ("traditional").
double points_per_inch(PointSize p);

// What a length in a `Unit` is measured against.
struct LengthBasis {
  double resolution = 72.0;       // document pixels per inch; below 1 counts as 1
  double points_per_inch = 72.0;  // of the "pointSize" in force
  double document_width = 0.0;    // in pixels, for "percent"
};

// A length in `unit` as document pixels.
double to_pixels(double length, Unit unit, const LengthBasis& basis);

struct UnitsAndRulers {
  Unit rulers = Unit::Pixels;
  TypeUnit type_units = TypeUnit::Points;
  double column_width = 180.0;
  double gutter = 12.0;
  double print_resolution = 300.0;
  double screen_resolution = 72.0;
  PointSize point_size = PointSize::PostScript;

  static constexpr std::string_view type_name = "UnitsAndRulers";
  static constexpr auto fields() {
    return std::tuple{pref<&UnitsAndRulers::rulers>("rulers"),
                      pref<&UnitsAndRulers::type_units>("typeUnits"),
                      pref<&UnitsAndRulers::column_width>("columnWidth"),
                      pref<&UnitsAndRulers::gutter>("gutter"),
                      pref<&UnitsAndRulers::print_resolution>("printResolution"),
                      pref<&UnitsAndRulers::screen_resolution>("screenResolution"),
                      pref<&UnitsAndRulers::point_size>("pointSize")};
  }
  bool operator==(const UnitsAndRulers&) const = default;
};

// ---- Transparency and gamut ------------------------------------------------

// Side of the checkerboard squares on screen: none, 4, 8 or 16.
enum class CheckerSize : std::uint8_t { None = 0, Small = 1, Medium = 2, Large = 3 };
inline constexpr std::array<std::string_view, 4> kCheckerSizeNames{"none", "small", "medium", "large"};
constexpr std::span<const std::string_view> enum_names(CheckerSize) { return kCheckerSizeNames; }

enum class CheckerColors : std::uint8_t {
  Light = 0,
  Medium = 1,
  Dark = 2,
  Red = 3,
  Orange = 4,
  Green = 5,
  Blue = 6,
  Purple = 7,
  Custom = 8,
};
inline constexpr std::array<std::string_view, 9> kCheckerColorsNames{"light", "medium", "dark",   "red",   "orange",
                                                                     "green", "blue",   "purple", "custom"};
constexpr std::span<const std::string_view> enum_names(CheckerColors) { return kCheckerColorsNames; }

struct TransparencyAndGamut {
  CheckerSize grid_size = CheckerSize::Medium;
  CheckerColors grid_colors = CheckerColors::Light;
  std::string custom_light = "#ffffff";
  std::string custom_dark = "#cccccc";
  std::string gamut_warning_color = "#808080";
  std::uint32_t gamut_warning_opacity = 100;  // per cent, unbounded here

  static TransparencyAndGamut default_() { return {}; }

  static constexpr std::string_view type_name = "TransparencyAndGamut";
  static constexpr auto fields() {
    return std::tuple{pref<&TransparencyAndGamut::grid_size>("gridSize"),
                      pref<&TransparencyAndGamut::grid_colors>("gridColors"),
                      pref<&TransparencyAndGamut::custom_light>("customLight"),
                      pref<&TransparencyAndGamut::custom_dark>("customDark"),
                      pref<&TransparencyAndGamut::gamut_warning_color>("gamutWarningColor"),
                      pref<&TransparencyAndGamut::gamut_warning_opacity>("gamutWarningOpacity")};
  }
  bool operator==(const TransparencyAndGamut&) const = default;
};

// ---- Guides, grid and slices -----------------------------------------------

enum class LineStyle : std::uint8_t { Lines = 0, DashedLines = 1, Dots = 2 };
inline constexpr std::array<std::string_view, 3> kLineStyleNames{"lines", "dashedLines", "dots"};
constexpr std::span<const std::string_view> enum_names(LineStyle) { return kLineStyleNames; }

struct GuidesGridAndSlices {
  std::string guide_color = "#4affff";
  LineStyle guide_style = LineStyle::Lines;
  std::string smart_guide_color = "#ff00ff";
  std::string grid_color = "#8c8c8c";
  LineStyle grid_style = LineStyle::Lines;
  double gridline_every = 1.0;  // in grid_unit, unbounded here
  Unit grid_unit = Unit::Inches;
  std::uint32_t subdivisions = 4;  // 0 and 1 draw no subdivision lines
  std::string slice_color = "#38b5ff";
  bool show_slice_numbers = true;

  static GuidesGridAndSlices default_() { return {}; }

  static constexpr std::string_view type_name = "GuidesGridAndSlices";
  static constexpr auto fields() {
    return std::tuple{pref<&GuidesGridAndSlices::guide_color>("guideColor"),
                      pref<&GuidesGridAndSlices::guide_style>("guideStyle"),
                      pref<&GuidesGridAndSlices::smart_guide_color>("smartGuideColor"),
                      pref<&GuidesGridAndSlices::grid_color>("gridColor"),
                      pref<&GuidesGridAndSlices::grid_style>("gridStyle"),
                      pref<&GuidesGridAndSlices::gridline_every>("gridlineEvery"),
                      pref<&GuidesGridAndSlices::grid_unit>("gridUnit"),
                      pref<&GuidesGridAndSlices::subdivisions>("subdivisions"),
                      pref<&GuidesGridAndSlices::slice_color>("sliceColor"),
                      pref<&GuidesGridAndSlices::show_slice_numbers>("showSliceNumbers")};
  }
  bool operator==(const GuidesGridAndSlices&) const = default;
};

}  // namespace quorvantis::engine::prefs
