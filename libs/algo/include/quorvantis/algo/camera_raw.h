#pragma once
// Raw Develop: the settings record with its JSON form, the smoothing filters
// and curve tables it develops with, and the development pipeline itself.
//
// `CameraRaw` is a plain value holding every control of a development; one
// record repeats a development exactly. `develop` rewrites a buffer of RGBA
// 32-bit float pixels (straight alpha, sRGB-encoded colour, values outside
// 0..1 allowed) in place through eight stages, each skipped while its
// controls are neutral. Alpha is never written.
//
// Everything here is a pure function: no state between calls, no locks. The
// pixel passes and filters spread their rows over the shared pool and wait
// for it; each row's result depends only on its inputs, so the same settings
// give the same bits on any thread count. Callers size their buffers (4 x
// width x height floats, planes at least width x height; a wrong size throws
// ContractViolation before anything changes) and bound what they develop;
// nothing here reports an error or checks for cancellation.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/base/json_writer.h"
#include "quorvantis/base/record.h"

namespace quorvantis::algo::camera_raw {

// One (input, output) point of a curve, both on the editor's 0..255 scale.
using CurvePoint = std::array<float, 2>;
using Curve = std::vector<CurvePoint>;

// JSON of the single-precision values of the record: any JSON number that a
// 32-bit float can hold (beyond its range is refused, since it could never be
// written back), fixed-length arrays of them and point lists. Non-finite
// values are written as null.
template <class M>
struct F32Codec {
  static base::json::Result<M> read(const base::json::Value& v, base::json::Context ctx);
  static std::string expecting();
  static void write(base::json::Writer& w, const M& v);
  static void debug(std::string& out, const M& v) { base::write_debug(out, v); }
};

// One colour-grading wheel: hue in degrees, strength and luminance change.
struct Wheel {
  float hue = 0.0f;
  float sat = 0.0f;
  float lum = 0.0f;

  bool operator==(const Wheel&) const = default;
  static constexpr std::string_view type_name = "Wheel";
  static constexpr auto fields() {
    return std::tuple{base::field_with<F32Codec<float>>("hue", &Wheel::hue).or_default(),
                      base::field_with<F32Codec<float>>("sat", &Wheel::sat).or_default(),
                      base::field_with<F32Codec<float>>("lum", &Wheel::lum).or_default()};
  }
};

// HSL bands, in the order of the hsl arrays.
inline constexpr std::size_t kBands = 8;
inline constexpr std::size_t kMaxCurvePoints = 16;

struct CameraRaw {
  float temperature = 0.0f;
  float tint = 0.0f;
  float exposure = 0.0f;
  float contrast = 0.0f;
  float highlights = 0.0f;
  float shadows = 0.0f;
  float whites = 0.0f;
  float blacks = 0.0f;
  float texture = 0.0f;
  float clarity = 0.0f;
  float dehaze = 0.0f;
  float vibrance = 0.0f;
  float saturation = 0.0f;
  float curve_highlights = 0.0f;
  float curve_lights = 0.0f;
  float curve_darks = 0.0f;
  float curve_shadows = 0.0f;
  std::array<float, 3> curve_splits{25.0f, 50.0f, 75.0f};
  Curve point_curve;
  Curve point_curve_red;
  Curve point_curve_green;
  Curve point_curve_blue;
  std::array<float, kBands> hsl_hue{};
  std::array<float, kBands> hsl_sat{};
  std::array<float, kBands> hsl_lum{};
  Wheel grade_shadows;
  Wheel grade_midtones;
  Wheel grade_highlights;
  Wheel grade_global;
  float grade_blending = 50.0f;
  float grade_balance = 0.0f;
  float sharpen_amount = 0.0f;
  float sharpen_radius = 1.0f;
  float sharpen_detail = 25.0f;
  float sharpen_masking = 0.0f;
  float noise_luminance = 0.0f;
  float noise_luminance_detail = 50.0f;
  float noise_color = 0.0f;
  float noise_color_detail = 50.0f;
  float grain_amount = 0.0f;
  float grain_size = 25.0f;
  float grain_roughness = 50.0f;
  float vignette_amount = 0.0f;
  float vignette_midpoint = 50.0f;
  float vignette_roundness = 0.0f;
  float vignette_feather = 50.0f;
  float vignette_highlights = 0.0f;
  std::string vignette_style = "highlightPriority";
  std::uint32_t seed = 0;
  float pixel_scale = 1.0f;

  bool operator==(const CameraRaw&) const = default;
  // An independent copy (the record shares nothing).
  CameraRaw clone() const { return *this; }

  // Developing with this record leaves every pixel as it is.
  bool is_identity() const;
  // No tone curve, parametric or point, changes anything.
  bool curves_neutral() const;
  // The three HSL arrays are all zero.
  bool hsl_neutral() const;
  // The four point curves, in key order; the text names the first bad curve.
  std::expected<void, std::string> validate() const;
  // The same, skipping curves equal to those of `previous`.
  std::expected<void, std::string> validate_changes(const CameraRaw& previous) const;

 private:
  template <class M>
  struct MemberType;
  template <class M>
  struct MemberType<M CameraRaw::*> {
    using type = M;
  };
  template <auto P>
  using Of = typename MemberType<decltype(P)>::type;
  // A missing key takes the default record's value.
  template <auto P>
  static Of<P> default_of() {
    return CameraRaw{}.*P;
  }
  template <auto P>
  static constexpr auto f32(std::string_view key) {
    return base::field_with<F32Codec<Of<P>>>(key, P).or_default(&default_of<P>);
  }
  template <auto P>
  static constexpr auto own(std::string_view key) {
    return base::field(key, P).or_default(&default_of<P>);
  }

 public:
  static constexpr std::string_view type_name = "CameraRaw";
  static constexpr auto fields() {
    return std::tuple{
        f32<&CameraRaw::temperature>("temperature"),
        f32<&CameraRaw::tint>("tint"),
        f32<&CameraRaw::exposure>("exposure"),
        f32<&CameraRaw::contrast>("contrast"),
        f32<&CameraRaw::highlights>("highlights"),
        f32<&CameraRaw::shadows>("shadows"),
        f32<&CameraRaw::whites>("whites"),
        f32<&CameraRaw::blacks>("blacks"),
        f32<&CameraRaw::texture>("texture"),
        f32<&CameraRaw::clarity>("clarity"),
        f32<&CameraRaw::dehaze>("dehaze"),
        f32<&CameraRaw::vibrance>("vibrance"),
        f32<&CameraRaw::saturation>("saturation"),
        f32<&CameraRaw::curve_highlights>("curveHighlights"),
        f32<&CameraRaw::curve_lights>("curveLights"),
        f32<&CameraRaw::curve_darks>("curveDarks"),
        f32<&CameraRaw::curve_shadows>("curveShadows"),
        f32<&CameraRaw::curve_splits>("curveSplits"),
        f32<&CameraRaw::point_curve>("pointCurve"),
        f32<&CameraRaw::point_curve_red>("pointCurveRed"),
        f32<&CameraRaw::point_curve_green>("pointCurveGreen"),
        f32<&CameraRaw::point_curve_blue>("pointCurveBlue"),
        f32<&CameraRaw::hsl_hue>("hslHue"),
        f32<&CameraRaw::hsl_sat>("hslSat"),
        f32<&CameraRaw::hsl_lum>("hslLum"),
        own<&CameraRaw::grade_shadows>("gradeShadows"),
        own<&CameraRaw::grade_midtones>("gradeMidtones"),
        own<&CameraRaw::grade_highlights>("gradeHighlights"),
        own<&CameraRaw::grade_global>("gradeGlobal"),
        f32<&CameraRaw::grade_blending>("gradeBlending"),
        f32<&CameraRaw::grade_balance>("gradeBalance"),
        f32<&CameraRaw::sharpen_amount>("sharpenAmount"),
        f32<&CameraRaw::sharpen_radius>("sharpenRadius"),
        f32<&CameraRaw::sharpen_detail>("sharpenDetail"),
        f32<&CameraRaw::sharpen_masking>("sharpenMasking"),
        f32<&CameraRaw::noise_luminance>("noiseLuminance"),
        f32<&CameraRaw::noise_luminance_detail>("noiseLuminanceDetail"),
        f32<&CameraRaw::noise_color>("noiseColor"),
        f32<&CameraRaw::noise_color_detail>("noiseColorDetail"),
        f32<&CameraRaw::grain_amount>("grainAmount"),
        f32<&CameraRaw::grain_size>("grainSize"),
        f32<&CameraRaw::grain_roughness>("grainRoughness"),
        f32<&CameraRaw::vignette_amount>("vignetteAmount"),
        f32<&CameraRaw::vignette_midpoint>("vignetteMidpoint"),
        f32<&CameraRaw::vignette_roundness>("vignetteRoundness"),
        f32<&CameraRaw::vignette_feather>("vignetteFeather"),
        f32<&CameraRaw::vignette_highlights>("vignetteHighlights"),
        own<&CameraRaw::vignette_style>("vignetteStyle"),
        own<&CameraRaw::seed>("seed"),
        f32<&CameraRaw::pixel_scale>("pixelScale"),
    };
  }

};

// Checks one point list: empty, or 2 to 16 points with finite coordinates
// in 0..255 whose inputs rise by at least one level from point to point.
std::expected<void, std::string> validate_curve(std::span<const CurvePoint> points);

// Reads a record from a parsed object (fields by key, others ignored,
// absent ones at their defaults) or array (fields in declaration order).
std::expected<CameraRaw, std::string> from_json(const base::json::Value& v);
// The JSON object of all fifty fields, keys in byte order, single-precision
// values widened to double, non-finite ones null. Never fails.
base::json::Value to_json(const CameraRaw& s);
// to_json as compact text.
std::string to_json_text(const CameraRaw& s);

// The parameter specification of the camera-raw filter: every key but
// "pixelScale", with ranges and defaults.
extern const std::string_view kParamSpec;

// ---- Smoothing filters and curve tables over planes of width x height floats.

// Mean over the (2r + 1)^2 square around each value, edges repeating.
std::vector<float> box_mean(std::span<const float> plane, std::size_t width, std::size_t height, std::uint32_t radius);
// Gaussian blur approximated by three box means; a copy below sigma 0.3.
std::vector<float> gauss(std::span<const float> plane, std::size_t width, std::size_t height, float sigma);
// The three box radii of gauss at sigma (sigma >= 0.3).
std::array<std::uint32_t, 3> gauss_radii(float sigma);
// Guided filter of p steered by guide i.
std::vector<float> guided(std::span<const float> i, std::span<const float> p, std::size_t width, std::size_t height,
                          std::uint32_t radius, float epsilon);
// The guided filter on a grid subsampled by min(radius / 8, 8) for radii of
// 16 and more; exactly guided below.
std::vector<float> guided_fast(std::span<const float> i, std::span<const float> p, std::size_t width,
                               std::size_t height, std::uint32_t radius, float epsilon);
// Monotone cubic table of n entries (output 0..1 for input k / (n - 1)) of
// points on 0..255 given in any order. n >= 2.
std::vector<float> curve_lut(std::span<const CurvePoint> points, std::size_t n);

// ---- Development.

// Scales of one call: ps for sizes given in full-resolution pixels, m the
// longer side for sizes that follow the image.
struct Scale {
  float ps = 1.0f;
  float m = 0.0f;
  static Scale of(const CameraRaw& s, std::size_t width, std::size_t height);
};

// Develops `rgba` (4 floats per pixel, width x height pixels) in place.
// Without float_output the colour is clamped to 0..1 at the end.
void develop(std::span<float> rgba, std::size_t width, std::size_t height, const CameraRaw& s, bool float_output);

// The stages, in the order develop runs them; each runs whatever its
// controls say (develop decides which to skip).
void white_balance_exposure(std::span<float> rgba, std::size_t width, const CameraRaw& s);
void dehaze(std::span<float> rgba, std::size_t width, std::size_t height, const CameraRaw& s);
void tone(std::span<float> rgba, std::size_t width, std::size_t height, const CameraRaw& s, const Scale& sc);
void colour(std::span<float> rgba, std::size_t width, const CameraRaw& s);
void detail(std::span<float> rgba, std::size_t width, std::size_t height, const CameraRaw& s, const Scale& sc);
void vignette(std::span<float> rgba, std::size_t width, std::size_t height, const CameraRaw& s);
void grain(std::span<float> rgba, std::size_t width, const CameraRaw& s, const Scale& sc);
void final_clamp(std::span<float> rgba, std::size_t width);
// Radius of the luminance noise reduction's guided filter.
std::uint32_t luminance_noise_radius(float noise_luminance, float ps);

// Which stages develop would run for s, in stage order (final clamp aside).
struct Stages {
  bool white_balance = false;
  bool dehaze = false;
  bool tone = false;
  bool colour = false;
  bool detail = false;
  bool vignette = false;
  bool grain = false;
};
Stages stages_of(const CameraRaw& s);

}  // namespace quorvantis::algo::camera_raw
