// The extended filter reader and its list readers (pins, paths, lights,
// points): lenient, item by item; a list without a readable item falls back
// to one item built from the command's top-level keys.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <tuple>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "quorvantis/engine/filters.h"
#include "quorvantis/engine/params.h"
#include "layer_common.h"

namespace quorvantis::engine::filters_ext {

using json = base::json::Value;
namespace af = algo::filters;
namespace pe = algo::params_ext;

namespace {

using filters::f;
using layer_detail::member;

float clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

float fc(const json& p, std::string_view key, float fallback, float lo, float hi) {
  return clamp(f(p, key, fallback), lo, hi);
}

// Whole number: saturated to 64 bits, fractions rounded half away from zero.
std::optional<std::int64_t> whole(const json& p, std::string_view key) {
  const json* v = member(p, key);
  if (!v || !v->is_number()) return std::nullopt;
  return commands::int_(p, key);
}

std::uint32_t seed(const json& p) {
  auto v = whole(p, "seed");
  return v ? static_cast<std::uint32_t>(static_cast<std::uint64_t>(*v)) : 0u;
}

bool flag(const json& p, std::string_view key, bool fallback = false) {
  const json* v = member(p, key);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

std::string_view text(const json& p, std::string_view key) {
  const json* v = member(p, key);
  return v && v->is_string() ? std::string_view(v->get_ref<const std::string&>()) : std::string_view();
}

// A choice among words; the default for anything else.
template <class E, std::size_t N>
E choice(const json& p, std::string_view key, const std::array<std::pair<std::string_view, E>, N>& words, E fallback) {
  const json* v = member(p, key);
  if (!v || !v->is_string()) return fallback;
  for (const auto& [w, e] : words)
    if (v->get_ref<const std::string&>() == w) return e;
  return fallback;
}

int hex_pair(std::string_view two) {
  // A plus sign and one digit also reads, as an unsigned parse takes it.
  std::string s(two);
  if (s.empty() || s[0] == '-' || s[0] == ' ' || (s[0] >= '\t' && s[0] <= '\r')) return 0;
  char* end = nullptr;
  const unsigned long v = std::strtoul(s.c_str(), &end, 16);
  if (end != s.c_str() + s.size() || v > 255) return 0;
  return static_cast<int>(v);
}

algo::Rgba colour(const json& p, std::string_view key, const algo::Rgba& fallback) {
  const json* v = member(p, key);
  if (!v) return fallback;
  if (v->is_string()) {
    const std::string& s = v->get_ref<const std::string&>();
    if (s.size() != 7 || s[0] != '#') return fallback;
    algo::Rgba c{0, 0, 0, 1};
    for (std::size_t i = 0; i < 3; ++i)
      c[i] = static_cast<float>(hex_pair(std::string_view(s).substr(1 + 2 * i, 2))) / 255.0f;
    return c;
  }
  if (v->is_array() && v->size() >= 3) {
    algo::Rgba c{0, 0, 0, 1};
    for (std::size_t i = 0; i < 3; ++i) c[i] = (*v)[i].is_number() ? static_cast<float>((*v)[i].get<double>()) : 0.0f;
    if (v->size() >= 4 && (*v)[3].is_number()) c[3] = static_cast<float>((*v)[3].get<double>());
    return c;
  }
  return fallback;
}

algo::UndefinedAreas undefined(const json& p, std::string_view fallback) {
  const json* v = member(p, "undefinedAreas");
  const std::string_view t = v && v->is_string() ? std::string_view(v->get_ref<const std::string&>()) : fallback;
  if (t == "transparent") return algo::UndefinedAreas::Transparent;
  if (t == "repeat") return algo::UndefinedAreas::Repeat;
  return algo::UndefinedAreas::Wrap;
}

pe::HsbModel hsb_model(const json& p, std::string_view key, std::string_view fallback) {
  const json* v = member(p, key);
  const std::string_view t = v && v->is_string() ? std::string_view(v->get_ref<const std::string&>()) : fallback;
  if (t == "hsb") return pe::HsbModel::Hsb;
  if (t == "hsl") return pe::HsbModel::Hsl;
  return pe::HsbModel::Rgb;
}

// ---- list items ----

std::optional<float> number(const json& v) {
  if (!v.is_number()) return std::nullopt;
  return static_cast<float>(v.get<double>());
}

std::optional<pe::Point2> point(const json& v) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) return std::nullopt;
  return pe::Point2{static_cast<float>(v[0].get<double>()), static_cast<float>(v[1].get<double>())};
}

bool read_value(const json& v, float& out) {
  auto n = number(v);
  if (n) out = *n;
  return n.has_value();
}

bool read_value(const json& v, pe::LightKind& out) {
  static constexpr std::array<std::pair<std::string_view, pe::LightKind>, 3> kKinds{
      {{"spot", pe::LightKind::Spot}, {"point", pe::LightKind::Point}, {"infinite", pe::LightKind::Infinite}}};
  std::string_view name;
  if (v.is_string()) {
    name = v.get_ref<const std::string&>();
  } else if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) {
    name = v.begin().key();
  } else {
    return false;
  }
  for (const auto& [w, k] : kKinds)
    if (name == w) {
      out = k;
      return true;
    }
  return false;
}

bool read_value(const json& v, std::array<float, 3>& out) {
  if (!v.is_array() || v.size() != 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    auto n = number(v[i]);
    if (!n) return false;
    out[i] = *n;
  }
  return true;
}

bool read_value(const json& v, std::vector<pe::Point2>& out) {
  if (!v.is_array()) return false;
  std::vector<pe::Point2> pts;
  pts.reserve(v.size());
  for (const json& e : v) {
    auto pt = point(e);
    if (!pt) return false;
    pts.push_back(*pt);
  }
  out = std::move(pts);
  return true;
}

// One record from an object (by field name) or an array (in field order).
template <class T>
std::optional<T> item(const json& v) {
  T rec{};
  constexpr auto fields = T::fields();
  constexpr std::size_t n = std::tuple_size_v<decltype(fields)>;
  if (v.is_object()) {
    bool ok = true;
    std::apply(
        [&](const auto&... fd) {
          ((ok = ok && [&] {
             auto it = v.find(fd.name);
             return it == v.end() || read_value(*it, rec.*(fd.member));
           }()),
           ...);
        },
        fields);
    if (!ok) return std::nullopt;
    return rec;
  }
  if (v.is_array()) {
    if (v.size() > n) return std::nullopt;
    bool ok = true;
    std::size_t i = 0;
    std::apply(
        [&](const auto&... fd) {
          ((ok = ok && [&] {
             const std::size_t at = i++;
             return at >= v.size() || read_value(v[at], rec.*(fd.member));
           }()),
           ...);
        },
        fields);
    if (!ok) return std::nullopt;
    return rec;
  }
  return std::nullopt;
}

template <class T, class Read>
std::optional<std::vector<T>> list_with(const json& p, std::string_view key, Read read) {
  const json* v = member(p, key);
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<T> out;
  out.reserve(4);
  for (const json& e : *v)
    if (auto r = read(e)) out.push_back(std::move(*r));
  if (out.empty()) return std::nullopt;
  return out;
}

template <class T>
std::optional<std::vector<T>> list(const json& p, std::string_view key) {
  return list_with<T>(p, key, [](const json& e) { return item<T>(e); });
}

// ---- filters ----

using W = std::string_view;

algo::FilterParams lighting(const json& p) {
  af::LightingEffects l;
  if (auto lights = list<pe::Light>(p, "lights")) {
    l.lights = std::move(*lights);
  } else {
    pe::Light one;
    one.kind = choice<pe::LightKind, 2>(p, "lightType", {{{"point", pe::LightKind::Point}, {"infinite", pe::LightKind::Infinite}}},
                                        pe::LightKind::Spot);
    one.x = f(p, "lightX", 0.25f);
    one.y = f(p, "lightY", 0.2f);
    one.z = fc(p, "lightZ", 0.6f, 0, 10);
    one.targetX = f(p, "targetX", 0.5f);
    one.targetY = f(p, "targetY", 0.55f);
    one.angle = f(p, "angle", 135);
    one.elevation = fc(p, "elevation", 45, 0, 90);
    const algo::Rgba c = colour(p, "color", {1, 1, 1, 1});
    one.color = {c[0], c[1], c[2]};
    one.intensity = fc(p, "intensity", 75, -100, 100);
    one.cone = fc(p, "cone", 45, 1, 89);
    one.hotspot = fc(p, "hotspot", 50, 0, 100);
    one.radius = fc(p, "radius", 0.8f, 0.01f, 10);
    l.lights.push_back(one);
  }
  l.gloss = fc(p, "gloss", 0, -100, 100);
  l.metallic = fc(p, "metallic", 0, -100, 100);
  l.exposure = fc(p, "exposure", 0, -100, 100);
  l.ambience = fc(p, "ambience", 8, -100, 100);
  l.texture = choice<pe::TextureChannel, 5>(p, "texture",
                                            {{{"red", pe::TextureChannel::Red},
                                              {"green", pe::TextureChannel::Green},
                                              {"blue", pe::TextureChannel::Blue},
                                              {"alpha", pe::TextureChannel::Alpha},
                                              {"luminance", pe::TextureChannel::Luminance}}},
                                            pe::TextureChannel::None);
  l.height = fc(p, "height", 50, 0, 100);
  l.whiteIsHigh = flag(p, "whiteIsHigh", true);
  return l;
}

algo::FilterParams lens_blur(const json& p) {
  af::LensBlur b;
  b.radius = fc(p, "radius", 15, 0, 100);
  b.blades = choice<std::uint32_t, 6>(
      p, "shape", {{{"triangle", 3}, {"square", 4}, {"pentagon", 5}, {"hexagon", 6}, {"heptagon", 7}, {"octagon", 8}}}, 6);
  b.curvature = fc(p, "bladeCurvature", 0, 0, 100);
  b.rotation = f(p, "rotation", 0);
  b.depth = choice<pe::DepthSource, 2>(
      p, "depthMap", {{{"transparency", pe::DepthSource::Transparency}, {"layerMask", pe::DepthSource::LayerMask}}},
      pe::DepthSource::None);
  b.focalDistance = fc(p, "focalDistance", 0, 0, 255);
  b.invertDepth = flag(p, "invert");
  b.brightness = fc(p, "brightness", 0, 0, 100);
  b.threshold = fc(p, "threshold", 255, 0, 255);
  b.noise = fc(p, "noise", 0, 0, 100);
  b.distribution = text(p, "distribution") == "gaussian" ? algo::Distribution::Gaussian : algo::Distribution::Uniform;
  b.monochromatic = flag(p, "monochromatic");
  b.seed = seed(p);
  return b;
}

float finite_or_zero(float v, float lo, float hi) { return std::isfinite(v) ? clamp(v, lo, hi) : 0.0f; }

algo::FilterParams custom(const json& p) {
  af::Custom c;
  const json* k = member(p, "kernel");
  if (k && k->is_array()) {
    for (std::size_t i = 0; i < std::min<std::size_t>(k->size(), 25); ++i) {
      const json& e = (*k)[i];
      c.kernel.push_back(e.is_number() ? static_cast<float>(std::clamp(e.get<double>(), -999.0, 999.0)) : 0.0f);
    }
  } else {
    c.kernel.assign(25, 0.0f);
    c.kernel[12] = 1.0f;
  }
  c.scale = fc(p, "scale", 1, 1, 9999);
  c.offset = fc(p, "offset", 0, -9999, 9999);
  return c;
}

algo::FilterParams color_to_alpha(const json& p) {
  af::ColorToAlpha c;
  const commands::ColorParam col = commands::color_param(p, "color", {1, 1, 1, 1});
  for (std::size_t i = 0; i < 3; ++i) c.color[i] = std::isfinite(col[i]) ? clamp(col[i], 0, 1) : 1.0f;
  c.color[3] = 1.0f;
  const float t = f(p, "transparencyThreshold", 0);
  const float q = f(p, "opacityThreshold", 1);
  c.transparencyThreshold = std::isfinite(t) ? clamp(t, 0, 1) : 0.0f;
  c.opacityThreshold = std::isfinite(q) ? clamp(q, 0, 1) : 1.0f;
  return c;
}

}  // namespace

std::optional<algo::FilterParams> params_for(std::string_view id, const json& p) {
  if (id == "filter.pixelate.colorHalftone")
    return af::ColorHalftone{fc(p, "maxRadius", 8, 4, 127),
                             {f(p, "channel1", 108), f(p, "channel2", 162), f(p, "channel3", 90), f(p, "channel4", 45)}};
  if (id == "filter.pixelate.crystallize") return af::Crystallize{fc(p, "cellSize", 10, 3, 300), seed(p)};
  if (id == "filter.pixelate.facet") return af::Facet{};
  if (id == "filter.pixelate.fragment") return af::Fragment{};
  if (id == "filter.pixelate.mezzotint") {
    using M = pe::MezzotintType;
    return af::Mezzotint{choice<M, 10>(p, "type",
                                       {{{"fineDots", M::FineDots},
                                         {"mediumDots", M::MediumDots},
                                         {"grainyDots", M::GrainyDots},
                                         {"coarseDots", M::CoarseDots},
                                         {"shortLines", M::ShortLines},
                                         {"mediumLines", M::MediumLines},
                                         {"longLines", M::LongLines},
                                         {"shortStrokes", M::ShortStrokes},
                                         {"mediumStrokes", M::MediumStrokes},
                                         {"longStrokes", M::LongStrokes}}},
                                       M::FineDots),
                         seed(p)};
  }
  if (id == "filter.pixelate.pointillize")
    return af::Pointillize{fc(p, "cellSize", 5, 3, 300), seed(p), colour(p, "background", {1, 1, 1, 1})};
  if (id == "filter.stylize.diffuse")
    return af::Diffuse{choice<pe::DiffuseMode, 3>(p, "mode",
                                                  {{{"darkenOnly", pe::DiffuseMode::DarkenOnly},
                                                    {"lightenOnly", pe::DiffuseMode::LightenOnly},
                                                    {"anisotropic", pe::DiffuseMode::Anisotropic}}},
                                                  pe::DiffuseMode::Normal),
                       seed(p)};
  if (id == "filter.stylize.extrude") {
    af::Extrude e;
    e.kind = text(p, "type") == "pyramids" ? pe::ExtrudeType::Pyramids : pe::ExtrudeType::Blocks;
    e.size = fc(p, "size", 30, 2, 255);
    e.depth = fc(p, "depth", 30, 1, 255);
    e.levelBased = text(p, "depthMode") == "levelBased";
    e.solidFront = flag(p, "solidFrontFaces");
    e.maskIncomplete = flag(p, "maskIncompleteBlocks");
    e.seed = seed(p);
    return e;
  }
  if (id == "filter.stylize.oilPaint")
    return af::OilPaint{fc(p, "stylization", 4, 0.1f, 10), fc(p, "cleanliness", 5, 0, 10), fc(p, "scale", 1, 0.1f, 10),
                        fc(p, "bristleDetail", 5, 0, 10),  flag(p, "lighting", true),     f(p, "angle", -60),
                        fc(p, "shine", 1, 0, 10)};
  if (id == "filter.stylize.tiles") {
    af::Tiles t;
    t.count = static_cast<std::uint32_t>(std::clamp<std::int64_t>(whole(p, "count").value_or(10), 1, 99));
    t.maxOffset = fc(p, "maxOffset", 10, 1, 99);
    t.fill = choice<pe::TileFill, 3>(p, "fill",
                                     {{{"foreground", pe::TileFill::Foreground},
                                       {"inverse", pe::TileFill::Inverse},
                                       {"unaltered", pe::TileFill::Unaltered}}},
                                     pe::TileFill::Background);
    t.foreground = colour(p, "foreground", {0, 0, 0, 1});
    t.background = colour(p, "background", {1, 1, 1, 1});
    t.seed = seed(p);
    return t;
  }
  if (id == "filter.stylize.traceContour")
    return af::TraceContour{fc(p, "level", 128, 0, 255), text(p, "edge") == "upper"};
  if (id == "filter.stylize.wind")
    return af::Wind{choice<pe::WindMethod, 2>(
                        p, "method", {{{"blast", pe::WindMethod::Blast}, {"stagger", pe::WindMethod::Stagger}}},
                        pe::WindMethod::Wind),
                    text(p, "direction") != "fromLeft", seed(p)};
  if (id == "filter.distort.displace") {
    af::Displace d;
    d.horizontal = fc(p, "horizontal", 10, -999, 999);
    d.vertical = fc(p, "vertical", 10, -999, 999);
    d.stretch = text(p, "fit") != "tile";
    d.undefined = undefined(p, "repeat");
    return d;
  }
  if (id == "filter.distort.shear") {
    af::Shear s;
    if (auto pts = list_with<pe::Point2>(p, "points", [](const json& e) { return point(e); })) {
      s.points = std::move(*pts);
    } else {
      const float a = fc(p, "amount", 0, -100, 100) / 100.0f;
      s.points = {{0.0f, 0.0f}, {0.5f, a}, {1.0f, 0.0f}};
    }
    s.undefined = undefined(p, "wrap");
    return s;
  }
  if (id == "filter.distort.zigZag")
    return af::ZigZag{fc(p, "amount", 10, -100, 100), fc(p, "ridges", 5, 0, 20),
                      choice<pe::ZigZagStyle, 2>(p, "style",
                                                 {{{"aroundCenter", pe::ZigZagStyle::AroundCenter},
                                                   {"outFromCenter", pe::ZigZagStyle::OutFromCenter}}},
                                                 pe::ZigZagStyle::PondRipples)};
  if (id == "filter.render.fibers")
    return af::Fibers{fc(p, "variance", 16, 1, 64), fc(p, "strength", 4, 1, 64), seed(p),
                      colour(p, "foreground", {0, 0, 0, 1}), colour(p, "background", {1, 1, 1, 1})};
  if (id == "filter.render.lensFlare")
    return af::LensFlare{fc(p, "brightness", 100, 10, 300), fc(p, "centerX", 0.5f, -0.5f, 1.5f),
                         fc(p, "centerY", 0.5f, -0.5f, 1.5f),
                         choice<pe::LensType, 3>(p, "lens",
                                                 {{{"prime35", pe::LensType::Prime35},
                                                   {"prime105", pe::LensType::Prime105},
                                                   {"moviePrime", pe::LensType::MoviePrime}}},
                                                 pe::LensType::Zoom)};
  if (id == "filter.render.lightingEffects") return lighting(p);
  if (id == "filter.render.relight")
    return af::Relight{fc(p, "angle", 45, -180, 180), fc(p, "elevation", 40, 0, 90),  fc(p, "intensity", 40, 0, 100),
                       fc(p, "ambient", 55, 0, 100),  fc(p, "warmth", 0, -100, 100), fc(p, "softness", 25, 1, 100)};
  if (id == "filter.noise.reduceNoise")
    return af::ReduceNoise{fc(p, "strength", 6, 0, 10), fc(p, "preserveDetails", 60, 0, 100),
                           fc(p, "reduceColorNoise", 45, 0, 100), fc(p, "sharpenDetails", 25, 0, 100),
                           flag(p, "removeJpegArtifact")};
  if (id == "filter.blur.smartBlur")
    return af::SmartBlur{fc(p, "radius", 3, 0.1f, 100), fc(p, "threshold", 25, 0.1f, 100),
                         choice<pe::BlurQuality, 2>(
                             p, "quality", {{{"low", pe::BlurQuality::Low}, {"medium", pe::BlurQuality::Medium}}},
                             pe::BlurQuality::High),
                         choice<pe::SmartBlurMode, 2>(p, "mode",
                                                      {{{"edgeOnly", pe::SmartBlurMode::EdgeOnly},
                                                        {"overlayEdge", pe::SmartBlurMode::OverlayEdge}}},
                                                      pe::SmartBlurMode::Normal)};
  if (id == "filter.blur.lensBlur") return lens_blur(p);
  if (id == "filter.blur.shapeBlur") {
    using S = pe::BlurShape;
    return af::ShapeBlur{fc(p, "radius", 10, 5, 1000),
                         choice<S, 9>(p, "shape",
                                      {{{"circle", S::Circle},
                                        {"ring", S::Ring},
                                        {"square", S::Square},
                                        {"diamond", S::Diamond},
                                        {"triangle", S::Triangle},
                                        {"hexagon", S::Hexagon},
                                        {"star", S::Star},
                                        {"heart", S::Heart},
                                        {"cross", S::Cross}}},
                                      S::Circle)};
  }
  if (id == "filter.blurGallery.tiltShift")
    return af::TiltShift{fc(p, "blur", 15, 0, 500), f(p, "centerX", 0.5f),          f(p, "centerY", 0.5f),
                         f(p, "angle", 0),         fc(p, "focus", 0.1f, 0, 2), fc(p, "transition", 0.15f, 0.001f, 2)};
  if (id == "filter.blurGallery.irisBlur") {
    af::IrisBlur b;
    if (auto pins = list<pe::IrisPin>(p, "pins")) {
      b.pins = std::move(*pins);
    } else {
      constexpr float kInf = std::numeric_limits<float>::infinity();
      b.pins.push_back(pe::IrisPin{f(p, "centerX", 0.5f), f(p, "centerY", 0.5f), fc(p, "radiusX", 0.35f, 0.001f, kInf),
                                   fc(p, "radiusY", 0.25f, 0.001f, kInf), f(p, "angle", 0),
                                   fc(p, "roundness", 0, 0, 100), fc(p, "feather", 0.5f, 0, 0.99f),
                                   fc(p, "blur", 15, 0, 500)});
    }
    return b;
  }
  if (id == "filter.blurGallery.fieldBlur") {
    af::FieldBlur b;
    if (auto pins = list<pe::FieldPin>(p, "pins")) {
      b.pins = std::move(*pins);
    } else {
      b.pins.push_back(pe::FieldPin{f(p, "centerX", 0.5f), f(p, "centerY", 0.5f), fc(p, "blur", 15, 0, 500)});
    }
    return b;
  }
  if (id == "filter.blurGallery.spinBlur") {
    af::SpinBlur b;
    if (auto pins = list<pe::SpinPin>(p, "pins")) {
      b.pins = std::move(*pins);
      for (pe::SpinPin& pin : b.pins) {
        pin.angle = finite_or_zero(pin.angle, -360, 360);
        pin.blurAngle = finite_or_zero(pin.blurAngle, 0, 360);
      }
    } else {
      constexpr float kInf = std::numeric_limits<float>::infinity();
      b.pins.push_back(pe::SpinPin{f(p, "centerX", 0.5f), f(p, "centerY", 0.5f), fc(p, "radiusX", 0.3f, 0.001f, kInf),
                                   fc(p, "radiusY", 0.3f, 0.001f, kInf), fc(p, "angle", 0, -360, 360),
                                   fc(p, "blurAngle", 15, 0, 360)});
    }
    return b;
  }
  if (id == "filter.blurGallery.pathBlur") {
    af::PathBlur b;
    if (auto paths = list<pe::BlurPath>(p, "paths")) {
      b.paths = std::move(*paths);
      for (pe::BlurPath& path : b.paths) path.speed = clamp(path.speed, 0, 500);
    } else {
      pe::BlurPath path;
      path.points = {{f(p, "startX", 0.2f), f(p, "startY", 0.5f)}, {f(p, "endX", 0.8f), f(p, "endY", 0.5f)}};
      path.speed = fc(p, "speed", 50, 0, 500);
      path.taper = fc(p, "taper", 0, 0, 100);
      b.paths.push_back(std::move(path));
    }
    return b;
  }
  if (id == "filter.other.custom") return custom(p);
  if (id == "filter.other.hsbHsl") return af::HsbHsl{hsb_model(p, "inputMode", "rgb"), hsb_model(p, "rowOrder", "hsb")};
  if (id == "filter.other.colorToAlpha") return color_to_alpha(p);
  if (id == "filter.video.deInterlace")
    return af::DeInterlace{text(p, "eliminate") == "evenFields", text(p, "createBy") != "duplication"};
  if (id == "filter.video.ntscColors") return af::NtscColors{};
  return gallery_cmds::params_for(id, p);
}

}  // namespace quorvantis::engine::filters_ext

namespace quorvantis::engine::gallery_cmds {

// The Filter Gallery effects are not built yet: no gallery id reads.
std::optional<algo::FilterParams> params_for(std::string_view, const base::json::Value&) { return std::nullopt; }

}  // namespace quorvantis::engine::gallery_cmds
