// The basic filter reader: presets, then the thirty basic filters, then the
// extended reader.

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "quorvantis/engine/filters.h"
#include "quorvantis/engine/params.h"
#include "layer_common.h"

namespace quorvantis::engine::filters {

using json = base::json::Value;
namespace af = algo::filters;

namespace {

using layer_detail::member;

float clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

float fc(const json& p, std::string_view key, float fallback, float lo, float hi) {
  return clamp(f(p, key, fallback), lo, hi);
}

bool is_word(const json& p, std::string_view key, std::string_view word) {
  const json* v = member(p, key);
  return v && v->is_string() && v->get_ref<const std::string&>() == word;
}

bool flag(const json& p, std::string_view key) {
  const json* v = member(p, key);
  return v && v->is_boolean() && v->get<bool>();
}

// The 32-bit pattern of the integer reader's result.
std::uint32_t seed(const json& p) { return static_cast<std::uint32_t>(i(p, "seed", 0)); }

}  // namespace

float f(const json& params, std::string_view key, float fallback) {
  const json* v = member(params, key);
  if (!v || !v->is_number()) return fallback;
  return static_cast<float>(v->get<double>());
}

std::int32_t i(const json& params, std::string_view key, std::int32_t fallback) {
  auto v = commands::int_(params, key);
  if (!v) return fallback;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(*v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

algo::Preserve preserve(const json& params) {
  return is_word(params, "preserve", "roundness") ? algo::Preserve::Roundness : algo::Preserve::Squareness;
}

algo::UndefinedAreas undefined(const json& params) {
  if (is_word(params, "undefinedAreas", "repeat")) return algo::UndefinedAreas::Repeat;
  if (is_word(params, "undefinedAreas", "transparent")) return algo::UndefinedAreas::Transparent;
  return algo::UndefinedAreas::Wrap;
}

std::optional<std::pair<std::string_view, algo::FilterParams>> preset(std::string_view id) {
  using P = std::pair<std::string_view, algo::FilterParams>;
  if (id == "filter.blur.blur") return P{"Blur", af::GaussianBlur{0.6f}};
  if (id == "filter.blur.blurMore") return P{"Blur More", af::GaussianBlur{1.4f}};
  if (id == "filter.sharpen.sharpen") return P{"Sharpen", af::UnsharpMask{60.0f, 0.5f, 0.0f}};
  if (id == "filter.sharpen.sharpenMore") return P{"Sharpen More", af::UnsharpMask{150.0f, 0.6f, 0.0f}};
  if (id == "filter.sharpen.sharpenEdges") return P{"Sharpen Edges", af::UnsharpMask{100.0f, 0.8f, 6.0f}};
  if (id == "filter.noise.despeckle") return P{"Despeckle", af::SurfaceBlur{2.0f, 12.0f}};
  return std::nullopt;
}

std::optional<algo::FilterParams> params_for(std::string_view id, const json& p) {
  if (auto pr = preset(id)) return std::move(pr->second);
  if (id == "filter.blur.gaussianBlur") return af::GaussianBlur{fc(p, "radius", 1, 0.1f, 1000)};
  if (id == "filter.blur.boxBlur") return af::BoxBlur{fc(p, "radius", 1, 1, 2000)};
  if (id == "filter.blur.motionBlur") return af::MotionBlur{f(p, "angle", 0), fc(p, "distance", 10, 1, 2000)};
  if (id == "filter.blur.radialBlur") {
    af::RadialBlur r;
    r.amount = fc(p, "amount", 10, 1, 100);
    r.method = is_word(p, "method", "zoom") ? algo::RadialMethod::Zoom : algo::RadialMethod::Spin;
    r.quality = is_word(p, "quality", "draft")  ? algo::RadialQuality::Draft
                : is_word(p, "quality", "best") ? algo::RadialQuality::Best
                                                : algo::RadialQuality::Good;
    r.centerX = f(p, "centerX", 0.5f);
    r.centerY = f(p, "centerY", 0.5f);
    return r;
  }
  if (id == "filter.blur.surfaceBlur") return af::SurfaceBlur{fc(p, "radius", 5, 1, 100), fc(p, "threshold", 15, 2, 255)};
  if (id == "filter.sharpen.unsharpMask")
    return af::UnsharpMask{fc(p, "amount", 50, 1, 500), fc(p, "radius", 1, 0.1f, 1000), fc(p, "threshold", 0, 0, 255)};
  if (id == "filter.sharpen.smartSharpen")
    return af::SmartSharpen{fc(p, "amount", 100, 1, 500), fc(p, "radius", 1, 0.1f, 64),
                            fc(p, "reduceNoise", 10, 0, 100)};
  if (id == "filter.noise.addNoise") {
    af::AddNoise n;
    n.amount = fc(p, "amount", 12.5f, 0.1f, 400);
    n.distribution = is_word(p, "distribution", "gaussian") ? algo::Distribution::Gaussian : algo::Distribution::Uniform;
    n.monochromatic = flag(p, "monochromatic");
    n.seed = seed(p);
    return n;
  }
  if (id == "filter.noise.median") return af::Median{fc(p, "radius", 1, 1, 500)};
  if (id == "filter.noise.dustAndScratches")
    return af::DustAndScratches{fc(p, "radius", 1, 1, 500), fc(p, "threshold", 0, 0, 255)};
  if (id == "filter.pixelate.mosaic") return af::Mosaic{fc(p, "cellSize", 10, 2, 200)};
  if (id == "filter.stylize.emboss")
    return af::Emboss{f(p, "angle", 135), fc(p, "height", 3, 1, 100), fc(p, "amount", 100, 1, 500)};
  if (id == "filter.stylize.findEdges") return af::FindEdges{};
  if (id == "filter.stylize.solarize") return af::Solarize{};
  if (id == "filter.distort.twirl") return af::Twirl{fc(p, "angle", 50, -999, 999)};
  if (id == "filter.distort.pinch") return af::Pinch{fc(p, "amount", 50, -100, 100)};
  if (id == "filter.distort.spherize") {
    af::Spherize s;
    s.amount = fc(p, "amount", 100, -100, 100);
    s.mode = is_word(p, "mode", "horizontalOnly") ? algo::SpherizeMode::HorizontalOnly
             : is_word(p, "mode", "verticalOnly") ? algo::SpherizeMode::VerticalOnly
                                                  : algo::SpherizeMode::Normal;
    return s;
  }
  if (id == "filter.distort.wave") {
    af::Wave w;
    w.generators = static_cast<std::uint32_t>(std::clamp(i(p, "generators", 5), 1, 999));
    w.wavelengthMin = fc(p, "wavelengthMin", 10, 1, 998);
    w.wavelengthMax = fc(p, "wavelengthMax", 120, 2, 999);
    w.amplitudeMin = fc(p, "amplitudeMin", 5, 1, 998);
    w.amplitudeMax = fc(p, "amplitudeMax", 35, 1, 999);
    w.waveType = is_word(p, "type", "triangle") ? algo::WaveType::Triangle
                 : is_word(p, "type", "square") ? algo::WaveType::Square
                                                : algo::WaveType::Sine;
    w.undefined = undefined(p);
    w.seed = seed(p);
    return w;
  }
  if (id == "filter.distort.ripple") {
    af::Ripple r;
    r.amount = fc(p, "amount", 100, -999, 999);
    r.size = is_word(p, "size", "small")   ? algo::RippleSize::Small
             : is_word(p, "size", "large") ? algo::RippleSize::Large
                                           : algo::RippleSize::Medium;
    return r;
  }
  if (id == "filter.distort.polarCoordinates")
    return af::PolarCoordinates{is_word(p, "mode", "polarToRectangular") ? algo::PolarMode::PolarToRectangular
                                                                         : algo::PolarMode::RectangularToPolar};
  if (id == "filter.other.highPass") return af::HighPass{fc(p, "radius", 10, 0.1f, 1000)};
  if (id == "filter.other.minimum") return af::Minimum{fc(p, "radius", 1, 0.2f, 500), preserve(p)};
  if (id == "filter.other.maximum") return af::Maximum{fc(p, "radius", 1, 0.2f, 500), preserve(p)};
  if (id == "filter.other.offset") return af::Offset{i(p, "horizontal", 0), i(p, "vertical", 0), undefined(p)};
  return filters_ext::params_for(id, p);
}

}  // namespace quorvantis::engine::filters
