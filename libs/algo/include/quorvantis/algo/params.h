#pragma once
// FilterParams: the value that names one filter and carries its settings,
// one variant per filter of the engine and of the families it dispatches to.
// The variant index (0 to 59, the order below) is fixed: labels, JSON tags
// and every dispatch follow it. Each variant's fields are named by their
// JSON keys and declared in the order the JSON writer emits them.
//
// A record is built once by a filter command and never changed afterwards;
// worker threads read it at the same time. Copies share the two images
// (Displace's map, Lens Blur's depth map) through an atomic count and copy
// everything else. The record has a JSON writer and no reader.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "quorvantis/algo/artistic.h"
#include "quorvantis/algo/image.h"
#include "quorvantis/algo/params_ext.h"
#include "quorvantis/base/json_fwd.h"
#include "quorvantis/base/record.h"

namespace quorvantis::algo {

enum class RippleSize : std::uint8_t { Small, Medium, Large };
inline constexpr std::array<std::string_view, 3> kRippleSizeNames{"small", "medium", "large"};
constexpr std::span<const std::string_view> enum_names(RippleSize) { return kRippleSizeNames; }

enum class Distribution : std::uint8_t { Uniform, Gaussian };
inline constexpr std::array<std::string_view, 2> kDistributionNames{"uniform", "gaussian"};
constexpr std::span<const std::string_view> enum_names(Distribution) { return kDistributionNames; }

enum class RadialMethod : std::uint8_t { Spin, Zoom };
inline constexpr std::array<std::string_view, 2> kRadialMethodNames{"spin", "zoom"};
constexpr std::span<const std::string_view> enum_names(RadialMethod) { return kRadialMethodNames; }

enum class SpherizeMode : std::uint8_t { Normal, HorizontalOnly, VerticalOnly };
inline constexpr std::array<std::string_view, 3> kSpherizeModeNames{"normal", "horizontalOnly", "verticalOnly"};
constexpr std::span<const std::string_view> enum_names(SpherizeMode) { return kSpherizeModeNames; }

enum class RadialQuality : std::uint8_t { Draft, Good, Best };
inline constexpr std::array<std::string_view, 3> kRadialQualityNames{"draft", "good", "best"};
constexpr std::span<const std::string_view> enum_names(RadialQuality) { return kRadialQualityNames; }

enum class UndefinedAreas : std::uint8_t { Wrap, Repeat, Transparent };
inline constexpr std::array<std::string_view, 3> kUndefinedAreasNames{"wrap", "repeat", "transparent"};
constexpr std::span<const std::string_view> enum_names(UndefinedAreas) { return kUndefinedAreasNames; }

// Wrap reads as Wrap, repeat as Repeat, transparent as Transparent.
constexpr image::EdgeMode edge_mode(UndefinedAreas u) {
  return static_cast<image::EdgeMode>(2 - (static_cast<int>(u) % 3));
}

enum class Preserve : std::uint8_t { Squareness, Roundness };
inline constexpr std::array<std::string_view, 2> kPreserveNames{"squareness", "roundness"};
constexpr std::span<const std::string_view> enum_names(Preserve) { return kPreserveNames; }

enum class WaveType : std::uint8_t { Sine, Triangle, Square };
inline constexpr std::array<std::string_view, 3> kWaveTypeNames{"sine", "triangle", "square"};
constexpr std::span<const std::string_view> enum_names(WaveType) { return kWaveTypeNames; }

enum class PolarMode : std::uint8_t { RectangularToPolar, PolarToRectangular };
inline constexpr std::array<std::string_view, 2> kPolarModeNames{"rectangularToPolar", "polarToRectangular"};
constexpr std::span<const std::string_view> enum_names(PolarMode) { return kPolarModeNames; }

// Red, green, blue, alpha, normalised 0..1.
using Rgba = std::array<float, 4>;

// The sixty filters. Besides its fields each names its JSON tag and label.
namespace filters {

using base::field;

// 0
struct GaussianBlur {
  float radius = 0.0f;
  static constexpr std::string_view type_name = "GaussianBlur";
  static constexpr std::string_view tag = "gaussianBlur";
  static constexpr std::string_view label = "Gaussian Blur";
  static constexpr auto fields() { return std::tuple{base::field("radius", &GaussianBlur::radius)}; }
  bool operator==(const GaussianBlur&) const = default;
};

// 1
struct BoxBlur {
  float radius = 0.0f;
  static constexpr std::string_view type_name = "BoxBlur";
  static constexpr std::string_view tag = "boxBlur";
  static constexpr std::string_view label = "Box Blur";
  static constexpr auto fields() { return std::tuple{base::field("radius", &BoxBlur::radius)}; }
  bool operator==(const BoxBlur&) const = default;
};

// 2
struct MotionBlur {
  float angle = 0.0f;
  float distance = 0.0f;
  static constexpr std::string_view type_name = "MotionBlur";
  static constexpr std::string_view tag = "motionBlur";
  static constexpr std::string_view label = "Motion Blur";
  static constexpr auto fields() {
    return std::tuple{base::field("angle", &MotionBlur::angle), base::field("distance", &MotionBlur::distance)};
  }
  bool operator==(const MotionBlur&) const = default;
};

// 3
struct RadialBlur {
  float amount = 0.0f;
  RadialMethod method{};
  RadialQuality quality{};
  float centerX = 0.0f;
  float centerY = 0.0f;
  static constexpr std::string_view type_name = "RadialBlur";
  static constexpr std::string_view tag = "radialBlur";
  static constexpr std::string_view label = "Radial Blur";
  static constexpr auto fields() {
    return std::tuple{base::field("amount", &RadialBlur::amount), base::field("method", &RadialBlur::method),
                      base::field("quality", &RadialBlur::quality), base::field("centerX", &RadialBlur::centerX),
                      base::field("centerY", &RadialBlur::centerY)};
  }
  bool operator==(const RadialBlur&) const = default;
};

// 4
struct SurfaceBlur {
  float radius = 0.0f;
  float threshold = 0.0f;
  static constexpr std::string_view type_name = "SurfaceBlur";
  static constexpr std::string_view tag = "surfaceBlur";
  static constexpr std::string_view label = "Surface Blur";
  static constexpr auto fields() {
    return std::tuple{base::field("radius", &SurfaceBlur::radius), base::field("threshold", &SurfaceBlur::threshold)};
  }
  bool operator==(const SurfaceBlur&) const = default;
};

// 5
struct UnsharpMask {
  float amount = 0.0f;
  float radius = 0.0f;
  float threshold = 0.0f;
  static constexpr std::string_view type_name = "UnsharpMask";
  static constexpr std::string_view tag = "unsharpMask";
  static constexpr std::string_view label = "Unsharp Mask";
  static constexpr auto fields() {
    return std::tuple{base::field("amount", &UnsharpMask::amount), base::field("radius", &UnsharpMask::radius),
                      base::field("threshold", &UnsharpMask::threshold)};
  }
  bool operator==(const UnsharpMask&) const = default;
};

// 6
struct SmartSharpen {
  float amount = 0.0f;
  float radius = 0.0f;
  float reduceNoise = 0.0f;
  static constexpr std::string_view type_name = "SmartSharpen";
  static constexpr std::string_view tag = "smartSharpen";
  static constexpr std::string_view label = "Smart Sharpen";
  static constexpr auto fields() {
    return std::tuple{base::field("amount", &SmartSharpen::amount), base::field("radius", &SmartSharpen::radius),
                      base::field("reduceNoise", &SmartSharpen::reduceNoise)};
  }
  bool operator==(const SmartSharpen&) const = default;
};

// 7
struct HighPass {
  float radius = 0.0f;
  static constexpr std::string_view type_name = "HighPass";
  static constexpr std::string_view tag = "highPass";
  static constexpr std::string_view label = "High Pass";
  static constexpr auto fields() { return std::tuple{base::field("radius", &HighPass::radius)}; }
  bool operator==(const HighPass&) const = default;
};

// 8
struct AddNoise {
  float amount = 0.0f;
  Distribution distribution{};
  bool monochromatic = false;
  std::uint32_t seed = 0;
  static constexpr std::string_view type_name = "AddNoise";
  static constexpr std::string_view tag = "addNoise";
  static constexpr std::string_view label = "Add Noise";
  static constexpr auto fields() {
    return std::tuple{base::field("amount", &AddNoise::amount), base::field("distribution", &AddNoise::distribution),
                      base::field("monochromatic", &AddNoise::monochromatic), base::field("seed", &AddNoise::seed)};
  }
  bool operator==(const AddNoise&) const = default;
};

// 9
struct Median {
  float radius = 0.0f;
  static constexpr std::string_view type_name = "Median";
  static constexpr std::string_view tag = "median";
  static constexpr std::string_view label = "Median";
  static constexpr auto fields() { return std::tuple{base::field("radius", &Median::radius)}; }
  bool operator==(const Median&) const = default;
};

// 10
struct DustAndScratches {
  float radius = 0.0f;
  float threshold = 0.0f;
  static constexpr std::string_view type_name = "DustAndScratches";
  static constexpr std::string_view tag = "dustAndScratches";
  static constexpr std::string_view label = "Dust & Scratches";
  static constexpr auto fields() {
    return std::tuple{base::field("radius", &DustAndScratches::radius),
                      base::field("threshold", &DustAndScratches::threshold)};
  }
  bool operator==(const DustAndScratches&) const = default;
};

// 11
struct Minimum {
  float radius = 0.0f;
  Preserve preserve{};
  static constexpr std::string_view type_name = "Minimum";
  static constexpr std::string_view tag = "minimum";
  static constexpr std::string_view label = "Minimum";
  static constexpr auto fields() {
    return std::tuple{base::field("radius", &Minimum::radius), base::field("preserve", &Minimum::preserve)};
  }
  bool operator==(const Minimum&) const = default;
};

// 12
struct Maximum {
  float radius = 0.0f;
  Preserve preserve{};
  static constexpr std::string_view type_name = "Maximum";
  static constexpr std::string_view tag = "maximum";
  static constexpr std::string_view label = "Maximum";
  static constexpr auto fields() {
    return std::tuple{base::field("radius", &Maximum::radius), base::field("preserve", &Maximum::preserve)};
  }
  bool operator==(const Maximum&) const = default;
};

// 13
struct Offset {
  std::int32_t horizontal = 0;
  std::int32_t vertical = 0;
  UndefinedAreas undefined{};
  static constexpr std::string_view type_name = "Offset";
  static constexpr std::string_view tag = "offset";
  static constexpr std::string_view label = "Offset";
  static constexpr auto fields() {
    return std::tuple{base::field("horizontal", &Offset::horizontal), base::field("vertical", &Offset::vertical),
                      base::field("undefined", &Offset::undefined)};
  }
  bool operator==(const Offset&) const = default;
};

// 14
struct Mosaic {
  float cellSize = 0.0f;
  static constexpr std::string_view type_name = "Mosaic";
  static constexpr std::string_view tag = "mosaic";
  static constexpr std::string_view label = "Mosaic";
  static constexpr auto fields() { return std::tuple{base::field("cellSize", &Mosaic::cellSize)}; }
  bool operator==(const Mosaic&) const = default;
};

// 15
struct Emboss {
  float angle = 0.0f;
  float height = 0.0f;
  float amount = 0.0f;
  static constexpr std::string_view type_name = "Emboss";
  static constexpr std::string_view tag = "emboss";
  static constexpr std::string_view label = "Emboss";
  static constexpr auto fields() {
    return std::tuple{base::field("angle", &Emboss::angle), base::field("height", &Emboss::height),
                      base::field("amount", &Emboss::amount)};
  }
  bool operator==(const Emboss&) const = default;
};

// 16
struct FindEdges {
  static constexpr std::string_view type_name = "FindEdges";
  static constexpr std::string_view tag = "findEdges";
  static constexpr std::string_view label = "Find Edges";
  static constexpr auto fields() { return std::tuple{}; }
  bool operator==(const FindEdges&) const = default;
};

// 17
struct Solarize {
  static constexpr std::string_view type_name = "Solarize";
  static constexpr std::string_view tag = "solarize";
  static constexpr std::string_view label = "Solarize";
  static constexpr auto fields() { return std::tuple{}; }
  bool operator==(const Solarize&) const = default;
};

// 18
struct Invert {
  static constexpr std::string_view type_name = "Invert";
  static constexpr std::string_view tag = "invert";
  static constexpr std::string_view label = "Invert";
  static constexpr auto fields() { return std::tuple{}; }
  bool operator==(const Invert&) const = default;
};

// 19
struct Desaturate {
  static constexpr std::string_view type_name = "Desaturate";
  static constexpr std::string_view tag = "desaturate";
  static constexpr std::string_view label = "Desaturate";
  static constexpr auto fields() { return std::tuple{}; }
  bool operator==(const Desaturate&) const = default;
};

// 20
struct Twirl {
  float angle = 0.0f;
  static constexpr std::string_view type_name = "Twirl";
  static constexpr std::string_view tag = "twirl";
  static constexpr std::string_view label = "Twirl";
  static constexpr auto fields() { return std::tuple{base::field("angle", &Twirl::angle)}; }
  bool operator==(const Twirl&) const = default;
};

// 21
struct Pinch {
  float amount = 0.0f;
  static constexpr std::string_view type_name = "Pinch";
  static constexpr std::string_view tag = "pinch";
  static constexpr std::string_view label = "Pinch";
  static constexpr auto fields() { return std::tuple{base::field("amount", &Pinch::amount)}; }
  bool operator==(const Pinch&) const = default;
};

// 22
struct Spherize {
  float amount = 0.0f;
  SpherizeMode mode{};
  static constexpr std::string_view type_name = "Spherize";
  static constexpr std::string_view tag = "spherize";
  static constexpr std::string_view label = "Spherize";
  static constexpr auto fields() {
    return std::tuple{base::field("amount", &Spherize::amount), base::field("mode", &Spherize::mode)};
  }
  bool operator==(const Spherize&) const = default;
};

// 23
struct Wave {
  std::uint32_t generators = 0;
  float wavelengthMin = 0.0f;
  float wavelengthMax = 0.0f;
  float amplitudeMin = 0.0f;
  float amplitudeMax = 0.0f;
  WaveType waveType{};
  UndefinedAreas undefined{};
  std::uint32_t seed = 0;
  static constexpr std::string_view type_name = "Wave";
  static constexpr std::string_view tag = "wave";
  static constexpr std::string_view label = "Wave";
  static constexpr auto fields() {
    return std::tuple{
        base::field("generators", &Wave::generators),       base::field("wavelengthMin", &Wave::wavelengthMin),
        base::field("wavelengthMax", &Wave::wavelengthMax), base::field("amplitudeMin", &Wave::amplitudeMin),
        base::field("amplitudeMax", &Wave::amplitudeMax),   base::field("waveType", &Wave::waveType),
        base::field("undefined", &Wave::undefined),         base::field("seed", &Wave::seed)};
  }
  bool operator==(const Wave&) const = default;
};

// 24
struct Ripple {
  float amount = 0.0f;
  RippleSize size{};
  static constexpr std::string_view type_name = "Ripple";
  static constexpr std::string_view tag = "ripple";
  static constexpr std::string_view label = "Ripple";
  static constexpr auto fields() {
    return std::tuple{base::field("amount", &Ripple::amount), base::field("size", &Ripple::size)};
  }
  bool operator==(const Ripple&) const = default;
};

// 25
struct PolarCoordinates {
  PolarMode mode{};
  static constexpr std::string_view type_name = "PolarCoordinates";
  static constexpr std::string_view tag = "polarCoordinates";
  static constexpr std::string_view label = "Polar Coordinates";
  static constexpr auto fields() { return std::tuple{base::field("mode", &PolarCoordinates::mode)}; }
  bool operator==(const PolarCoordinates&) const = default;
};

// 26
struct ColorHalftone {
  float maxRadius = 0.0f;
  std::array<float, 4> angles{};
  static constexpr std::string_view type_name = "ColorHalftone";
  static constexpr std::string_view tag = "colorHalftone";
  static constexpr std::string_view label = "Color Halftone";
  static constexpr auto fields() {
    return std::tuple{base::field("maxRadius", &ColorHalftone::maxRadius),
                      base::field("angles", &ColorHalftone::angles)};
  }
  bool operator==(const ColorHalftone&) const = default;
};

// 27
struct Crystallize {
  float cellSize = 0.0f;
  std::uint32_t seed = 0;
  static constexpr std::string_view type_name = "Crystallize";
  static constexpr std::string_view tag = "crystallize";
  static constexpr std::string_view label = "Crystallize";
  static constexpr auto fields() {
    return std::tuple{base::field("cellSize", &Crystallize::cellSize), base::field("seed", &Crystallize::seed)};
  }
  bool operator==(const Crystallize&) const = default;
};

// 28
struct Facet {
  static constexpr std::string_view type_name = "Facet";
  static constexpr std::string_view tag = "facet";
  static constexpr std::string_view label = "Facet";
  static constexpr auto fields() { return std::tuple{}; }
  bool operator==(const Facet&) const = default;
};

// 29
struct Fragment {
  static constexpr std::string_view type_name = "Fragment";
  static constexpr std::string_view tag = "fragment";
  static constexpr std::string_view label = "Fragment";
  static constexpr auto fields() { return std::tuple{}; }
  bool operator==(const Fragment&) const = default;
};

// 30
struct Mezzotint {
  params_ext::MezzotintType kind{};
  std::uint32_t seed = 0;
  static constexpr std::string_view type_name = "Mezzotint";
  static constexpr std::string_view tag = "mezzotint";
  static constexpr std::string_view label = "Mezzotint";
  static constexpr auto fields() {
    return std::tuple{base::field("kind", &Mezzotint::kind), base::field("seed", &Mezzotint::seed)};
  }
  bool operator==(const Mezzotint&) const = default;
};

// 31
struct Pointillize {
  float cellSize = 0.0f;
  std::uint32_t seed = 0;
  Rgba background{};
  static constexpr std::string_view type_name = "Pointillize";
  static constexpr std::string_view tag = "pointillize";
  static constexpr std::string_view label = "Pointillize";
  static constexpr auto fields() {
    return std::tuple{base::field("cellSize", &Pointillize::cellSize), base::field("seed", &Pointillize::seed),
                      base::field("background", &Pointillize::background)};
  }
  bool operator==(const Pointillize&) const = default;
};

// 32
struct Diffuse {
  params_ext::DiffuseMode mode{};
  std::uint32_t seed = 0;
  static constexpr std::string_view type_name = "Diffuse";
  static constexpr std::string_view tag = "diffuse";
  static constexpr std::string_view label = "Diffuse";
  static constexpr auto fields() {
    return std::tuple{base::field("mode", &Diffuse::mode), base::field("seed", &Diffuse::seed)};
  }
  bool operator==(const Diffuse&) const = default;
};

// 33
struct Extrude {
  params_ext::ExtrudeType kind{};
  float size = 0.0f;
  float depth = 0.0f;
  bool levelBased = false;
  bool solidFront = false;
  bool maskIncomplete = false;
  std::uint32_t seed = 0;
  static constexpr std::string_view type_name = "Extrude";
  static constexpr std::string_view tag = "extrude";
  static constexpr std::string_view label = "Extrude";
  static constexpr auto fields() {
    return std::tuple{base::field("kind", &Extrude::kind),
                      base::field("size", &Extrude::size),
                      base::field("depth", &Extrude::depth),
                      base::field("levelBased", &Extrude::levelBased),
                      base::field("solidFront", &Extrude::solidFront),
                      base::field("maskIncomplete", &Extrude::maskIncomplete),
                      base::field("seed", &Extrude::seed)};
  }
  bool operator==(const Extrude&) const = default;
};

// 34
struct OilPaint {
  float stylization = 0.0f;
  float cleanliness = 0.0f;
  float scale = 0.0f;
  float bristleDetail = 0.0f;
  bool lighting = false;
  float angle = 0.0f;
  float shine = 0.0f;
  static constexpr std::string_view type_name = "OilPaint";
  static constexpr std::string_view tag = "oilPaint";
  static constexpr std::string_view label = "Oil Paint";
  static constexpr auto fields() {
    return std::tuple{base::field("stylization", &OilPaint::stylization),
                      base::field("cleanliness", &OilPaint::cleanliness),
                      base::field("scale", &OilPaint::scale),
                      base::field("bristleDetail", &OilPaint::bristleDetail),
                      base::field("lighting", &OilPaint::lighting),
                      base::field("angle", &OilPaint::angle),
                      base::field("shine", &OilPaint::shine)};
  }
  bool operator==(const OilPaint&) const = default;
};

// 35
struct Tiles {
  std::uint32_t count = 0;
  float maxOffset = 0.0f;
  params_ext::TileFill fill{};
  Rgba foreground{};
  Rgba background{};
  std::uint32_t seed = 0;
  static constexpr std::string_view type_name = "Tiles";
  static constexpr std::string_view tag = "tiles";
  static constexpr std::string_view label = "Tiles";
  static constexpr auto fields() {
    return std::tuple{base::field("count", &Tiles::count),
                      base::field("maxOffset", &Tiles::maxOffset),
                      base::field("fill", &Tiles::fill),
                      base::field("foreground", &Tiles::foreground),
                      base::field("background", &Tiles::background),
                      base::field("seed", &Tiles::seed)};
  }
  bool operator==(const Tiles&) const = default;
};

// 36
struct TraceContour {
  float level = 0.0f;
  bool upper = false;
  static constexpr std::string_view type_name = "TraceContour";
  static constexpr std::string_view tag = "traceContour";
  static constexpr std::string_view label = "Trace Contour";
  static constexpr auto fields() {
    return std::tuple{base::field("level", &TraceContour::level), base::field("upper", &TraceContour::upper)};
  }
  bool operator==(const TraceContour&) const = default;
};

// 37
struct Wind {
  params_ext::WindMethod method{};
  bool fromRight = false;
  std::uint32_t seed = 0;
  static constexpr std::string_view type_name = "Wind";
  static constexpr std::string_view tag = "wind";
  static constexpr std::string_view label = "Wind";
  static constexpr auto fields() {
    return std::tuple{base::field("method", &Wind::method), base::field("fromRight", &Wind::fromRight),
                      base::field("seed", &Wind::seed)};
  }
  bool operator==(const Wind&) const = default;
};

// 38
struct Displace {
  float horizontal = 0.0f;
  float vertical = 0.0f;
  bool stretch = false;
  UndefinedAreas undefined{};
  // The displacement map the command loaded; shared by copies, never written.
  std::shared_ptr<const image::Image> map;
  static constexpr std::string_view type_name = "Displace";
  static constexpr std::string_view tag = "displace";
  static constexpr std::string_view label = "Displace";
  static constexpr auto fields() {
    return std::tuple{base::field("horizontal", &Displace::horizontal), base::field("vertical", &Displace::vertical),
                      base::field("stretch", &Displace::stretch), base::field("undefined", &Displace::undefined)};
  }
  bool operator==(const Displace&) const = default;
};

// 39
struct Shear {
  std::vector<params_ext::Point2> points;
  UndefinedAreas undefined{};
  static constexpr std::string_view type_name = "Shear";
  static constexpr std::string_view tag = "shear";
  static constexpr std::string_view label = "Shear";
  static constexpr auto fields() {
    return std::tuple{base::field("points", &Shear::points), base::field("undefined", &Shear::undefined)};
  }
  bool operator==(const Shear&) const = default;
};

// 40
struct ZigZag {
  float amount = 0.0f;
  float ridges = 0.0f;
  params_ext::ZigZagStyle style{};
  static constexpr std::string_view type_name = "ZigZag";
  static constexpr std::string_view tag = "zigZag";
  static constexpr std::string_view label = "ZigZag";
  static constexpr auto fields() {
    return std::tuple{base::field("amount", &ZigZag::amount), base::field("ridges", &ZigZag::ridges),
                      base::field("style", &ZigZag::style)};
  }
  bool operator==(const ZigZag&) const = default;
};

// 41
struct Fibers {
  float variance = 0.0f;
  float strength = 0.0f;
  std::uint32_t seed = 0;
  Rgba foreground{};
  Rgba background{};
  static constexpr std::string_view type_name = "Fibers";
  static constexpr std::string_view tag = "fibers";
  static constexpr std::string_view label = "Fibers";
  static constexpr auto fields() {
    return std::tuple{base::field("variance", &Fibers::variance), base::field("strength", &Fibers::strength),
                      base::field("seed", &Fibers::seed), base::field("foreground", &Fibers::foreground),
                      base::field("background", &Fibers::background)};
  }
  bool operator==(const Fibers&) const = default;
};

// 42
struct LensFlare {
  float brightness = 0.0f;
  float centerX = 0.0f;
  float centerY = 0.0f;
  params_ext::LensType lens{};
  static constexpr std::string_view type_name = "LensFlare";
  static constexpr std::string_view tag = "lensFlare";
  static constexpr std::string_view label = "Lens Flare";
  static constexpr auto fields() {
    return std::tuple{base::field("brightness", &LensFlare::brightness), base::field("centerX", &LensFlare::centerX),
                      base::field("centerY", &LensFlare::centerY), base::field("lens", &LensFlare::lens)};
  }
  bool operator==(const LensFlare&) const = default;
};

// 43
struct LightingEffects {
  std::vector<params_ext::Light> lights;
  float gloss = 0.0f;
  float metallic = 0.0f;
  float exposure = 0.0f;
  float ambience = 0.0f;
  params_ext::TextureChannel texture{};
  float height = 0.0f;
  bool whiteIsHigh = false;
  static constexpr std::string_view type_name = "LightingEffects";
  static constexpr std::string_view tag = "lightingEffects";
  static constexpr std::string_view label = "Lighting Effects";
  static constexpr auto fields() {
    return std::tuple{
        base::field("lights", &LightingEffects::lights),     base::field("gloss", &LightingEffects::gloss),
        base::field("metallic", &LightingEffects::metallic), base::field("exposure", &LightingEffects::exposure),
        base::field("ambience", &LightingEffects::ambience), base::field("texture", &LightingEffects::texture),
        base::field("height", &LightingEffects::height),     base::field("whiteIsHigh", &LightingEffects::whiteIsHigh)};
  }
  bool operator==(const LightingEffects&) const = default;
};

// 44
struct Relight {
  float angle = 0.0f;
  float elevation = 0.0f;
  float intensity = 0.0f;
  float ambient = 0.0f;
  float warmth = 0.0f;
  float softness = 0.0f;
  static constexpr std::string_view type_name = "Relight";
  static constexpr std::string_view tag = "relight";
  static constexpr std::string_view label = "Relight";
  static constexpr auto fields() {
    return std::tuple{base::field("angle", &Relight::angle),         base::field("elevation", &Relight::elevation),
                      base::field("intensity", &Relight::intensity), base::field("ambient", &Relight::ambient),
                      base::field("warmth", &Relight::warmth),       base::field("softness", &Relight::softness)};
  }
  bool operator==(const Relight&) const = default;
};

// 45
struct ReduceNoise {
  float strength = 0.0f;
  float preserveDetails = 0.0f;
  float reduceColorNoise = 0.0f;
  float sharpenDetails = 0.0f;
  bool removeJpegArtifact = false;
  static constexpr std::string_view type_name = "ReduceNoise";
  static constexpr std::string_view tag = "reduceNoise";
  static constexpr std::string_view label = "Reduce Noise";
  static constexpr auto fields() {
    return std::tuple{base::field("strength", &ReduceNoise::strength),
                      base::field("preserveDetails", &ReduceNoise::preserveDetails),
                      base::field("reduceColorNoise", &ReduceNoise::reduceColorNoise),
                      base::field("sharpenDetails", &ReduceNoise::sharpenDetails),
                      base::field("removeJpegArtifact", &ReduceNoise::removeJpegArtifact)};
  }
  bool operator==(const ReduceNoise&) const = default;
};

// 46
struct SmartBlur {
  float radius = 0.0f;
  float threshold = 0.0f;
  params_ext::BlurQuality quality{};
  params_ext::SmartBlurMode mode{};
  static constexpr std::string_view type_name = "SmartBlur";
  static constexpr std::string_view tag = "smartBlur";
  static constexpr std::string_view label = "Smart Blur";
  static constexpr auto fields() {
    return std::tuple{base::field("radius", &SmartBlur::radius), base::field("threshold", &SmartBlur::threshold),
                      base::field("quality", &SmartBlur::quality), base::field("mode", &SmartBlur::mode)};
  }
  bool operator==(const SmartBlur&) const = default;
};

// 47
struct LensBlur {
  float radius = 0.0f;
  std::uint32_t blades = 0;
  float curvature = 0.0f;
  float rotation = 0.0f;
  params_ext::DepthSource depth{};
  float focalDistance = 0.0f;
  bool invertDepth = false;
  float brightness = 0.0f;
  float threshold = 0.0f;
  float noise = 0.0f;
  Distribution distribution{};
  bool monochromatic = false;
  std::uint32_t seed = 0;
  // The depth map the "depth" source reads; shared by copies, never written.
  std::shared_ptr<const image::Image> depthMap;
  static constexpr std::string_view type_name = "LensBlur";
  static constexpr std::string_view tag = "lensBlur";
  static constexpr std::string_view label = "Lens Blur";
  static constexpr auto fields() {
    return std::tuple{base::field("radius", &LensBlur::radius),
                      base::field("blades", &LensBlur::blades),
                      base::field("curvature", &LensBlur::curvature),
                      base::field("rotation", &LensBlur::rotation),
                      base::field("depth", &LensBlur::depth),
                      base::field("focalDistance", &LensBlur::focalDistance),
                      base::field("invertDepth", &LensBlur::invertDepth),
                      base::field("brightness", &LensBlur::brightness),
                      base::field("threshold", &LensBlur::threshold),
                      base::field("noise", &LensBlur::noise),
                      base::field("distribution", &LensBlur::distribution),
                      base::field("monochromatic", &LensBlur::monochromatic),
                      base::field("seed", &LensBlur::seed)};
  }
  bool operator==(const LensBlur&) const = default;
};

// 48
struct ShapeBlur {
  float radius = 0.0f;
  params_ext::BlurShape shape{};
  static constexpr std::string_view type_name = "ShapeBlur";
  static constexpr std::string_view tag = "shapeBlur";
  static constexpr std::string_view label = "Shape Blur";
  static constexpr auto fields() {
    return std::tuple{base::field("radius", &ShapeBlur::radius), base::field("shape", &ShapeBlur::shape)};
  }
  bool operator==(const ShapeBlur&) const = default;
};

// 49
struct TiltShift {
  float blur = 0.0f;
  float centerX = 0.0f;
  float centerY = 0.0f;
  float angle = 0.0f;
  float focus = 0.0f;
  float transition = 0.0f;
  static constexpr std::string_view type_name = "TiltShift";
  static constexpr std::string_view tag = "tiltShift";
  static constexpr std::string_view label = "Tilt-Shift";
  static constexpr auto fields() {
    return std::tuple{base::field("blur", &TiltShift::blur),       base::field("centerX", &TiltShift::centerX),
                      base::field("centerY", &TiltShift::centerY), base::field("angle", &TiltShift::angle),
                      base::field("focus", &TiltShift::focus),     base::field("transition", &TiltShift::transition)};
  }
  bool operator==(const TiltShift&) const = default;
};

// 50
struct IrisBlur {
  std::vector<params_ext::IrisPin> pins;
  static constexpr std::string_view type_name = "IrisBlur";
  static constexpr std::string_view tag = "irisBlur";
  static constexpr std::string_view label = "Iris Blur";
  static constexpr auto fields() { return std::tuple{base::field("pins", &IrisBlur::pins)}; }
  bool operator==(const IrisBlur&) const = default;
};

// 51
struct FieldBlur {
  std::vector<params_ext::FieldPin> pins;
  static constexpr std::string_view type_name = "FieldBlur";
  static constexpr std::string_view tag = "fieldBlur";
  static constexpr std::string_view label = "Field Blur";
  static constexpr auto fields() { return std::tuple{base::field("pins", &FieldBlur::pins)}; }
  bool operator==(const FieldBlur&) const = default;
};

// 52
struct SpinBlur {
  std::vector<params_ext::SpinPin> pins;
  static constexpr std::string_view type_name = "SpinBlur";
  static constexpr std::string_view tag = "spinBlur";
  static constexpr std::string_view label = "Spin Blur";
  static constexpr auto fields() { return std::tuple{base::field("pins", &SpinBlur::pins)}; }
  bool operator==(const SpinBlur&) const = default;
};

// 53
struct PathBlur {
  std::vector<params_ext::BlurPath> paths;
  static constexpr std::string_view type_name = "PathBlur";
  static constexpr std::string_view tag = "pathBlur";
  static constexpr std::string_view label = "Path Blur";
  static constexpr auto fields() { return std::tuple{base::field("paths", &PathBlur::paths)}; }
  bool operator==(const PathBlur&) const = default;
};

// 54
struct Custom {
  std::vector<float> kernel;
  float scale = 0.0f;
  float offset = 0.0f;
  static constexpr std::string_view type_name = "Custom";
  static constexpr std::string_view tag = "custom";
  static constexpr std::string_view label = "Custom";
  static constexpr auto fields() {
    return std::tuple{base::field("kernel", &Custom::kernel), base::field("scale", &Custom::scale),
                      base::field("offset", &Custom::offset)};
  }
  bool operator==(const Custom&) const = default;
};

// 55
struct HsbHsl {
  params_ext::HsbModel input{};
  params_ext::HsbModel output{};
  static constexpr std::string_view type_name = "HsbHsl";
  static constexpr std::string_view tag = "hsbHsl";
  static constexpr std::string_view label = "HSB/HSL";
  static constexpr auto fields() {
    return std::tuple{base::field("input", &HsbHsl::input), base::field("output", &HsbHsl::output)};
  }
  bool operator==(const HsbHsl&) const = default;
};

// 56
struct ColorToAlpha {
  Rgba color{};
  float transparencyThreshold = 0.0f;
  float opacityThreshold = 0.0f;
  static constexpr std::string_view type_name = "ColorToAlpha";
  static constexpr std::string_view tag = "colorToAlpha";
  static constexpr std::string_view label = "Color to Alpha";
  static constexpr auto fields() {
    return std::tuple{base::field("color", &ColorToAlpha::color),
                      base::field("transparencyThreshold", &ColorToAlpha::transparencyThreshold),
                      base::field("opacityThreshold", &ColorToAlpha::opacityThreshold)};
  }
  bool operator==(const ColorToAlpha&) const = default;
};

// 57
struct DeInterlace {
  bool eliminateEven = false;
  bool interpolate = false;
  static constexpr std::string_view type_name = "DeInterlace";
  static constexpr std::string_view tag = "deInterlace";
  static constexpr std::string_view label = "De-Interlace";
  static constexpr auto fields() {
    return std::tuple{base::field("eliminateEven", &DeInterlace::eliminateEven),
                      base::field("interpolate", &DeInterlace::interpolate)};
  }
  bool operator==(const DeInterlace&) const = default;
};

// 58
struct NtscColors {
  static constexpr std::string_view type_name = "NtscColors";
  static constexpr std::string_view tag = "ntscColors";
  static constexpr std::string_view label = "NTSC Colors";
  static constexpr auto fields() { return std::tuple{}; }
  bool operator==(const NtscColors&) const = default;
};

// 59
struct FilterGallery {
  std::vector<artistic::GalleryEffect> effects;
  static constexpr std::string_view type_name = "FilterGallery";
  static constexpr std::string_view tag = "filterGallery";
  static constexpr std::string_view label = "Filter Gallery";
  static constexpr auto fields() { return std::tuple{base::field("effects", &FilterGallery::effects)}; }
  bool operator==(const FilterGallery&) const = default;
};
}  // namespace filters

using FilterVariant = std::variant<
    filters::GaussianBlur, filters::BoxBlur, filters::MotionBlur, filters::RadialBlur, filters::SurfaceBlur,
    filters::UnsharpMask, filters::SmartSharpen, filters::HighPass, filters::AddNoise, filters::Median,
    filters::DustAndScratches, filters::Minimum, filters::Maximum, filters::Offset, filters::Mosaic, filters::Emboss,
    filters::FindEdges, filters::Solarize, filters::Invert, filters::Desaturate, filters::Twirl, filters::Pinch,
    filters::Spherize, filters::Wave, filters::Ripple, filters::PolarCoordinates, filters::ColorHalftone,
    filters::Crystallize, filters::Facet, filters::Fragment, filters::Mezzotint, filters::Pointillize, filters::Diffuse,
    filters::Extrude, filters::OilPaint, filters::Tiles, filters::TraceContour, filters::Wind, filters::Displace,
    filters::Shear, filters::ZigZag, filters::Fibers, filters::LensFlare, filters::LightingEffects, filters::Relight,
    filters::ReduceNoise, filters::SmartBlur, filters::LensBlur, filters::ShapeBlur, filters::TiltShift,
    filters::IrisBlur, filters::FieldBlur, filters::SpinBlur, filters::PathBlur, filters::Custom, filters::HsbHsl,
    filters::ColorToAlpha, filters::DeInterlace, filters::NtscColors, filters::FilterGallery>;
inline constexpr std::size_t kFilterCount = std::variant_size_v<FilterVariant>;

// How far a filter reads around each output pixel: the whole source, or a
// margin of `halo` pixels around each tile.
struct Reach {
  bool whole = false;
  std::int32_t halo = 0;
  bool operator==(const Reach&) const = default;
};

struct FilterParams {
  FilterVariant filter;

  FilterParams() = default;
  template <class T>
  requires std::is_constructible_v<FilterVariant, T&&> FilterParams(T&& v)
      : filter(std::forward<T>(v)) {}  // NOLINT: implicit by design

  std::size_t index() const { return filter.index(); }
  // The Label column; a Filter Gallery of exactly one effect is named after it.
  std::string_view label() const;
  // {"filter": tag, then the fields}; numbers that are not finite become
  // null, single-precision numbers are widened exactly. Never fails.
  base::json::Value serialize() const;
  // A deep copy; the two images stay shared.
  FilterParams clone() const { return *this; }
  // The reach table. Relight's 321 is replaced by its rule from the run's
  // bounds in every driver entry point (apply.h).
  Reach halo() const;

  bool operator==(const FilterParams&) const = default;
};

}  // namespace quorvantis::algo
