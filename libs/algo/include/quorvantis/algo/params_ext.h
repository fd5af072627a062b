#pragma once
// Enumerations and sub-records of the filter parameters beyond the first
// filters: lights of Lighting Effects, pins of Iris, Spin and Field Blur,
// paths of Path Blur. Each has a fixed JSON spelling; the five sub-records
// and the light kind are also read from JSON (the filter commands' "lights",
// "pins" and "paths"), from an object whose missing keys take the defaults
// below, or from an array of the values in declared order.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/base/record.h"

namespace quorvantis::algo::params_ext {

enum class WindMethod : std::uint8_t { Wind, Blast, Stagger };
inline constexpr std::array<std::string_view, 3> kWindMethodNames{"wind", "blast", "stagger"};
constexpr std::span<const std::string_view> enum_names(WindMethod) { return kWindMethodNames; }

enum class BlurQuality : std::uint8_t { Low, Medium, High };
inline constexpr std::array<std::string_view, 3> kBlurQualityNames{"low", "medium", "high"};
constexpr std::span<const std::string_view> enum_names(BlurQuality) { return kBlurQualityNames; }

enum class DepthSource : std::uint8_t { None, Transparency, LayerMask };
inline constexpr std::array<std::string_view, 3> kDepthSourceNames{"none", "transparency", "layerMask"};
constexpr std::span<const std::string_view> enum_names(DepthSource) { return kDepthSourceNames; }

enum class DiffuseMode : std::uint8_t { Normal, DarkenOnly, LightenOnly, Anisotropic };
inline constexpr std::array<std::string_view, 4> kDiffuseModeNames{"normal", "darkenOnly", "lightenOnly",
                                                                   "anisotropic"};
constexpr std::span<const std::string_view> enum_names(DiffuseMode) { return kDiffuseModeNames; }

enum class ExtrudeType : std::uint8_t { Blocks, Pyramids };
inline constexpr std::array<std::string_view, 2> kExtrudeTypeNames{"blocks", "pyramids"};
constexpr std::span<const std::string_view> enum_names(ExtrudeType) { return kExtrudeTypeNames; }

enum class ZigZagStyle : std::uint8_t { AroundCenter, OutFromCenter, PondRipples };
inline constexpr std::array<std::string_view, 3> kZigZagStyleNames{"aroundCenter", "outFromCenter", "pondRipples"};
constexpr std::span<const std::string_view> enum_names(ZigZagStyle) { return kZigZagStyleNames; }

enum class MezzotintType : std::uint8_t {
  FineDots,
  MediumDots,
  GrainyDots,
  CoarseDots,
  ShortLines,
  MediumLines,
  LongLines,
  ShortStrokes,
  MediumStrokes,
  LongStrokes
};
inline constexpr std::array<std::string_view, 10> kMezzotintTypeNames{
    "fineDots",    "mediumDots", "grainyDots",   "coarseDots",    "shortLines",
    "mediumLines", "longLines",  "shortStrokes", "mediumStrokes", "longStrokes"};
constexpr std::span<const std::string_view> enum_names(MezzotintType) { return kMezzotintTypeNames; }

enum class SmartBlurMode : std::uint8_t { Normal, EdgeOnly, OverlayEdge };
inline constexpr std::array<std::string_view, 3> kSmartBlurModeNames{"normal", "edgeOnly", "overlayEdge"};
constexpr std::span<const std::string_view> enum_names(SmartBlurMode) { return kSmartBlurModeNames; }

enum class TextureChannel : std::uint8_t { None, Red, Green, Blue, Alpha, Luminance };
inline constexpr std::array<std::string_view, 6> kTextureChannelNames{"none", "red",   "green",
                                                                      "blue", "alpha", "luminance"};
constexpr std::span<const std::string_view> enum_names(TextureChannel) { return kTextureChannelNames; }

enum class HsbModel : std::uint8_t { Rgb, Hsb, Hsl };
inline constexpr std::array<std::string_view, 3> kHsbModelNames{"rgb", "hsb", "hsl"};
constexpr std::span<const std::string_view> enum_names(HsbModel) { return kHsbModelNames; }

enum class LensType : std::uint8_t { Zoom, Prime35, Prime105, MoviePrime };
inline constexpr std::array<std::string_view, 4> kLensTypeNames{"zoom", "prime35", "prime105", "moviePrime"};
constexpr std::span<const std::string_view> enum_names(LensType) { return kLensTypeNames; }

enum class TileFill : std::uint8_t { Background, Foreground, Inverse, Unaltered };
inline constexpr std::array<std::string_view, 4> kTileFillNames{"background", "foreground", "inverse", "unaltered"};
constexpr std::span<const std::string_view> enum_names(TileFill) { return kTileFillNames; }

enum class BlurShape : std::uint8_t { Circle, Ring, Square, Diamond, Triangle, Hexagon, Star, Heart, Cross };
inline constexpr std::array<std::string_view, 9> kBlurShapeNames{"circle",  "ring", "square", "diamond", "triangle",
                                                                 "hexagon", "star", "heart",  "cross"};
constexpr std::span<const std::string_view> enum_names(BlurShape) { return kBlurShapeNames; }

enum class LightKind : std::uint8_t { Spot, Point, Infinite };
inline constexpr std::array<std::string_view, 3> kLightKindNames{"spot", "point", "infinite"};
constexpr std::span<const std::string_view> enum_names(LightKind) { return kLightKindNames; }

namespace detail {

template <class P>
struct MemberOf;
template <class C, class M>
struct MemberOf<M C::*> {
  using Class = C;
  using Member = M;
};

// The value a default-constructed record holds in member P.
template <auto P>
typename MemberOf<decltype(P)>::Member record_default() {
  static const typename MemberOf<decltype(P)>::Class fresh{};
  return fresh.*P;
}

}  // namespace detail

// A field that may be left out when read; it then takes the record's default.
template <auto P>
constexpr auto optional_field(std::string_view key) {
  return base::field(key, P).or_default(&detail::record_default<P>);
}

using Point2 = std::array<float, 2>;

// One light of Lighting Effects.
struct Light {
  LightKind kind = LightKind::Spot;
  float x = 0.25f;
  float y = 0.2f;
  float z = 0.6f;  // height above the image
  float targetX = 0.5f;
  float targetY = 0.55f;
  float angle = 135.0f;     // degrees
  float elevation = 45.0f;  // degrees
  std::array<float, 3> color{1.0f, 1.0f, 1.0f};
  float intensity = 75.0f;
  float cone = 45.0f;     // spot cone, degrees
  float hotspot = 50.0f;  // percent
  float radius = 0.8f;

  static constexpr std::string_view type_name = "Light";
  static constexpr auto fields() {
    return std::tuple{optional_field<&Light::kind>("kind"),
                      optional_field<&Light::x>("x"),
                      optional_field<&Light::y>("y"),
                      optional_field<&Light::z>("z"),
                      optional_field<&Light::targetX>("targetX"),
                      optional_field<&Light::targetY>("targetY"),
                      optional_field<&Light::angle>("angle"),
                      optional_field<&Light::elevation>("elevation"),
                      optional_field<&Light::color>("color"),
                      optional_field<&Light::intensity>("intensity"),
                      optional_field<&Light::cone>("cone"),
                      optional_field<&Light::hotspot>("hotspot"),
                      optional_field<&Light::radius>("radius")};
  }
  bool operator==(const Light&) const = default;
};

// One elliptical focus area of Iris Blur.
struct IrisPin {
  float x = 0.5f;
  float y = 0.5f;
  float radiusX = 0.35f;
  float radiusY = 0.25f;
  float angle = 0.0f;  // degrees
  float roundness = 0.0f;
  float feather = 0.5f;
  float blur = 15.0f;

  static constexpr std::string_view type_name = "IrisPin";
  static constexpr auto fields() {
    return std::tuple{optional_field<&IrisPin::x>("x"),
                      optional_field<&IrisPin::y>("y"),
                      optional_field<&IrisPin::radiusX>("radiusX"),
                      optional_field<&IrisPin::radiusY>("radiusY"),
                      optional_field<&IrisPin::angle>("angle"),
                      optional_field<&IrisPin::roundness>("roundness"),
                      optional_field<&IrisPin::feather>("feather"),
                      optional_field<&IrisPin::blur>("blur")};
  }
  bool operator==(const IrisPin&) const = default;
};

// One rotating blur of Spin Blur.
struct SpinPin {
  float x = 0.5f;
  float y = 0.5f;
  float radiusX = 0.3f;
  float radiusY = 0.3f;
  float angle = 0.0f;       // degrees
  float blurAngle = 15.0f;  // degrees

  static constexpr std::string_view type_name = "SpinPin";
  static constexpr auto fields() {
    return std::tuple{optional_field<&SpinPin::x>("x"),
                      optional_field<&SpinPin::y>("y"),
                      optional_field<&SpinPin::radiusX>("radiusX"),
                      optional_field<&SpinPin::radiusY>("radiusY"),
                      optional_field<&SpinPin::angle>("angle"),
                      optional_field<&SpinPin::blurAngle>("blurAngle")};
  }
  bool operator==(const SpinPin&) const = default;
};

// One control point of Field Blur.
struct FieldPin {
  float x = 0.5f;
  float y = 0.5f;
  float blur = 15.0f;

  static constexpr std::string_view type_name = "FieldPin";
  static constexpr auto fields() {
    return std::tuple{optional_field<&FieldPin::x>("x"), optional_field<&FieldPin::y>("y"),
                      optional_field<&FieldPin::blur>("blur")};
  }
  bool operator==(const FieldPin&) const = default;
};

// One path of Path Blur.
struct BlurPath {
  std::vector<Point2> points{{0.2f, 0.5f}, {0.8f, 0.5f}};  // in drawing order
  float speed = 50.0f;
  float taper = 0.0f;  // percent

  static constexpr std::string_view type_name = "BlurPath";
  static constexpr auto fields() {
    return std::tuple{optional_field<&BlurPath::points>("points"), optional_field<&BlurPath::speed>("speed"),
                      optional_field<&BlurPath::taper>("taper")};
  }
  bool operator==(const BlurPath&) const = default;
};

// The readers of the filter commands' "lights", "pins" and "paths" elements
// and of a light kind; the error texts are the record reader's.
base::json::Result<LightKind> read_light_kind(const base::json::Value& v);
base::json::Result<Light> read_light(const base::json::Value& v);
base::json::Result<IrisPin> read_iris_pin(const base::json::Value& v);
base::json::Result<SpinPin> read_spin_pin(const base::json::Value& v);
base::json::Result<FieldPin> read_field_pin(const base::json::Value& v);
base::json::Result<BlurPath> read_blur_path(const base::json::Value& v);

}  // namespace quorvantis::algo::params_ext
