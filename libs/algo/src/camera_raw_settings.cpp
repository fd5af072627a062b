#include <cmath>
#include <cstdint>
#include <string>

#include "quorvantis/algo/camera_raw.h"
#include "quorvantis/base/json.h"

namespace quorvantis::algo::camera_raw {

namespace json = base::json;

namespace {

// Doubles from here up round to infinity as floats (FLT_MAX plus half an
// ulp rounds to even, which is 2^128).
constexpr double kF32Overflow = 0x1.ffffffp127;

json::Result<float> read_one(const json::Value& v) {
  if (v.is_number_unsigned()) return static_cast<float>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<float>(v.get<std::int64_t>());
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!(std::fabs(d) < kF32Overflow)) return std::unexpected(json::invalid_value(json::describe(v), "f32"));
    return static_cast<float>(d);
  }
  return std::unexpected(json::invalid_type(json::describe(v), "f32"));
}

template <std::size_t N>
json::Result<std::array<float, N>> read_fixed(const json::Value& v, json::Context ctx) {
  const std::string expected = "an array of length " + std::to_string(N);
  if (!v.is_array()) return std::unexpected(json::invalid_type(json::describe(v), expected));
  if (v.size() < N) return std::unexpected(json::invalid_length(v.size(), expected));
  if (v.size() > N) return std::unexpected(json::surplus_elements(v.size(), N, ctx));
  std::array<float, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    auto r = read_one(v[i]);
    if (!r) return std::unexpected(std::move(r.error()));
    out[i] = *r;
  }
  return out;
}

void write_one(json::Writer& w, float v) {
  if (std::isfinite(v))
    w.f32(v);
  else
    w.null();
}

bool is_zero(float v) { return v == 0.0f; }

bool curve_neutral(const Curve& c) {
  if (c.size() < 2) return true;
  for (const CurvePoint& p : c)
    if (!(std::fabs(p[0] - p[1]) < 0.001f)) return false;
  return true;
}

bool wheel_neutral(const Wheel& w) { return is_zero(w.sat) && is_zero(w.lum); }

bool same_curve(const Curve& a, const Curve& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i][0] == b[i][0] && a[i][1] == b[i][1])) return false;
  return true;
}

struct NamedCurve {
  std::string_view key;
  const Curve CameraRaw::*member;
};
constexpr NamedCurve kCurves[] = {{"pointCurve", &CameraRaw::point_curve},
                                  {"pointCurveRed", &CameraRaw::point_curve_red},
                                  {"pointCurveGreen", &CameraRaw::point_curve_green},
                                  {"pointCurveBlue", &CameraRaw::point_curve_blue}};

std::expected<void, std::string> validate_curves(const CameraRaw& s, const CameraRaw* previous) {
  for (const NamedCurve& c : kCurves) {
    if (previous && same_curve(s.*c.member, previous->*c.member)) continue;
    if (auto r = validate_curve(s.*c.member); !r) return std::unexpected(std::string(c.key) + ": " + r.error());
  }
  return {};
}

}  // namespace

template <class M>
json::Result<M> F32Codec<M>::read(const json::Value& v, json::Context ctx) {
  if constexpr (std::is_same_v<M, float>) {
    (void)ctx;
    return read_one(v);
  } else if constexpr (std::is_same_v<M, Curve>) {
    if (!v.is_array()) return std::unexpected(json::invalid_type(json::describe(v), "a sequence"));
    Curve out;
    out.reserve(v.size());
    for (const json::Value& e : v) {
      auto p = read_fixed<2>(e, ctx);
      if (!p) return std::unexpected(std::move(p.error()));
      out.push_back(*p);
    }
    return out;
  } else {
    return read_fixed<std::tuple_size_v<M>>(v, ctx);
  }
}

template <class M>
std::string F32Codec<M>::expecting() {
  if constexpr (std::is_same_v<M, float>)
    return "f32";
  else if constexpr (std::is_same_v<M, Curve>)
    return "a sequence";
  else
    return "an array of length " + std::to_string(std::tuple_size_v<M>);
}

template <class M>
void F32Codec<M>::write(json::Writer& w, const M& v) {
  if constexpr (std::is_same_v<M, float>) {
    write_one(w, v);
  } else if constexpr (std::is_same_v<M, Curve>) {
    w.begin_array();
    for (const CurvePoint& p : v) {
      w.begin_array();
      write_one(w, p[0]);
      write_one(w, p[1]);
      w.end_array();
    }
    w.end_array();
  } else {
    w.begin_array();
    for (float e : v) write_one(w, e);
    w.end_array();
  }
}

template struct F32Codec<float>;
template struct F32Codec<std::array<float, 3>>;
template struct F32Codec<std::array<float, kBands>>;
template struct F32Codec<Curve>;

bool CameraRaw::curves_neutral() const {
  if (!(is_zero(curve_highlights) && is_zero(curve_lights) && is_zero(curve_darks) && is_zero(curve_shadows)))
    return false;
  for (const NamedCurve& c : kCurves)
    if (!curve_neutral(this->*c.member)) return false;
  return true;
}

bool CameraRaw::hsl_neutral() const {
  for (const auto* a : {&hsl_hue, &hsl_sat, &hsl_lum})
    for (float v : *a)
      if (!is_zero(v)) return false;
  return true;
}

bool CameraRaw::is_identity() const {
  for (float v : {temperature, tint, exposure, contrast, highlights, shadows, whites, blacks, texture, clarity, dehaze,
                  vibrance, saturation})
    if (!is_zero(v)) return false;
  if (!curves_neutral() || !hsl_neutral()) return false;
  for (const Wheel* w : {&grade_shadows, &grade_midtones, &grade_highlights, &grade_global})
    if (!wheel_neutral(*w)) return false;
  for (float v : {sharpen_amount, noise_luminance, noise_color, grain_amount, vignette_amount})
    if (!is_zero(v)) return false;
  return true;
}

std::expected<void, std::string> validate_curve(std::span<const CurvePoint> points) {
  if (points.size() == 1) return std::unexpected(std::string("a nonempty curve needs at least two points"));
  if (points.size() > kMaxCurvePoints) return std::unexpected("at most " + std::to_string(kMaxCurvePoints) + " curve points");
  for (const CurvePoint& p : points)
    for (float v : p)
      if (!(std::isfinite(v) && v >= 0.0f && v <= 255.0f))
        return std::unexpected(std::string("curve coordinates must be finite and in 0..=255"));
  for (std::size_t i = 1; i < points.size(); ++i)
    if (points[i][0] - points[i - 1][0] < 1.0f)
      return std::unexpected(std::string("curve inputs must increase by at least one level"));
  return {};
}

std::expected<void, std::string> CameraRaw::validate() const { return validate_curves(*this, nullptr); }

std::expected<void, std::string> CameraRaw::validate_changes(const CameraRaw& previous) const {
  return validate_curves(*this, &previous);
}

std::expected<CameraRaw, std::string> from_json(const json::Value& v) {
  auto r = json::read<CameraRaw>(v, json::Context::Direct);
  if (!r) return std::unexpected(std::move(r.error().message));
  return std::move(*r);
}

json::Value to_json(const CameraRaw& s) {
  json::Writer w(json::Writer::Style::Tree);
  json::write(w, s);
  return w.take_tree();
}

std::string to_json_text(const CameraRaw& s) { return to_json(s).dump(); }

const std::string_view kParamSpec =
    R"({"temperature":-100..100=0,"tint":-100..100=0,"exposure":-5..5=0,"contrast":-100..100=0,)"
    R"("highlights":-100..100=0,"shadows":-100..100=0,"whites":-100..100=0,"blacks":-100..100=0,)"
    R"("texture":-100..100=0,"clarity":-100..100=0,"dehaze":-100..100=0,"vibrance":-100..100=0,)"
    R"("saturation":-100..100=0,"curveHighlights":-100..100=0,"curveLights":-100..100=0,)"
    R"("curveDarks":-100..100=0,"curveShadows":-100..100=0,"curveSplits":[25,50,75],"pointCurve":[[in,out]],)"
    R"("pointCurveRed":[[in,out]],"pointCurveGreen":[[in,out]],"pointCurveBlue":[[in,out]],"hslHue":[8],)"
    R"("hslSat":[8],"hslLum":[8],"gradeShadows":{"hue":deg,"sat":0..100,"lum":-100..100},"gradeMidtones":{},)"
    R"("gradeHighlights":{},"gradeGlobal":{},"gradeBlending":0..100=50,"gradeBalance":-100..100=0,)"
    R"("sharpenAmount":0..150=0,"sharpenRadius":0.5..3=1,"sharpenDetail":0..100=25,"sharpenMasking":0..100=0,)"
    R"("noiseLuminance":0..100=0,"noiseLuminanceDetail":0..100=50,"noiseColor":0..100=0,)"
    R"("noiseColorDetail":0..100=50,"grainAmount":0..100=0,"grainSize":0..100=25,"grainRoughness":0..100=50,)"
    R"("vignetteAmount":-100..100=0,"vignetteMidpoint":0..100=50,"vignetteRoundness":-100..100=0,)"
    R"("vignetteFeather":0..100=50,"vignetteHighlights":0..100=0,)"
    R"("vignetteStyle":"highlightPriority|colorPriority|paintOverlay","seed":u32=0})";

}  // namespace quorvantis::algo::camera_raw
