// How far each filter reads around a tile.

#include <algorithm>
#include <cmath>

#include "quorvantis/algo/fxutil.h"
#include "quorvantis/algo/params.h"
#include "quorvantis/base/numbers.h"

namespace quorvantis::algo {

namespace {

namespace f = filters;
using artistic::GalleryEffect;
using artistic::GalleryFilter;

constexpr Reach kWhole{true, 0};

// ceil(x) in single precision, converted with saturation, plus k.
std::int32_t ceil_plus(float x, std::int32_t k) { return base::sat_add(base::sat_cast<std::int32_t>(std::ceil(x)), k); }
Reach margin(std::int32_t halo) { return Reach{false, halo}; }
Reach radius_plus_one(float r) { return margin(ceil_plus(std::fmax(r, 0.0f), 1)); }
Reach gaussian_reach(float r) { return margin(ceil_plus(3.0f * std::fmax(r, 0.0f), 1)); }
Reach gallery_blur_reach(float blur) {
  return margin(ceil_plus(3.0f * (0.6f * std::clamp(blur, 0.0f, 500.0f)) + 2.0f, 1));
}

// ---- Filter Gallery effects ----

std::int32_t trunc_i(float x) { return base::sat_cast<std::int32_t>(x); }
std::uint64_t trunc_u(float x) { return base::sat_cast<std::uint64_t>(x); }
// n - floor(n / 2), at least 1.
std::int32_t half_up(std::uint64_t n) {
  return static_cast<std::int32_t>(std::clamp<std::uint64_t>(n - n / 2, 1, INT32_MAX));
}
// The total radius of fxutil::gauss_blur_n at sigma s.
std::int32_t blur_total(float s) {
  const auto r = fxutil::gauss_radii(s);
  return static_cast<std::int32_t>(std::min<std::uint64_t>(std::uint64_t{r[0]} + r[1] + r[2], INT32_MAX));
}
std::int32_t blur_or(float s, std::int32_t none, std::int32_t extra) {
  return s < 0.3f ? none : base::sat_add(blur_total(s), extra);
}
// 2 x H(U(size) + 1) + extra.
std::int32_t brush(float size, std::int32_t extra) {
  const std::uint64_t u = trunc_u(size);
  return base::sat_add(base::sat_mul(2, half_up(u == UINT64_MAX ? u : u + 1)), extra);
}

std::int32_t effect_reach(const GalleryEffect& e) {
  const auto g = [&](const char* name) { return e.get(name); };
  const auto sum = [](std::int32_t a, std::int32_t b) { return base::sat_add(a, b); };
  switch (e.filter) {
    case GalleryFilter::ColoredPencil:
      return 2;
    case GalleryFilter::Cutout:
      return blur_or((1.1f - 0.3f * g("edgeFidelity")) * g("edgeSimplicity") + 0.5f, 0, 1);
    case GalleryFilter::DryBrush:
    case GalleryFilter::Fresco:
      return brush(g("brushSize"), 5);
    case GalleryFilter::FilmGrain:
      return 0;
    case GalleryFilter::NeonGlow:
      return blur_or(std::abs(g("glowSize")) * 0.6f + 0.5f, 0, 1);
    case GalleryFilter::PaintDaubs:
      return sum(base::sat_mul(2, half_up(artistic_fx::daubs_radius(e))), 6);
    case GalleryFilter::PaletteKnife:
      return sum(sum(blur_or(g("softness") * 0.5f, 0, 1),
                     base::sat_mul(2, half_up(trunc_u(std::fmax(g("strokeSize") / 3.0f, 1.0f))))),
                 1);
    case GalleryFilter::PlasticWrap:
      return blur_or((15.0f - g("detail")) * 0.2f + (g("smoothness") * 0.5f + 0.5f), 2, 3);
    case GalleryFilter::PosterEdges:
      return blur_or(g("edgeThickness") * 0.6f + 0.6f, 2, 3);
    case GalleryFilter::RoughPastels:
      return sum(trunc_i((g("strokeLength") + 2.0f) * 0.5f), 8);
    case GalleryFilter::SmudgeStick:
      return sum(trunc_i(g("strokeLength") * 1.5f), 2);
    case GalleryFilter::Sponge:
      return brush(g("brushSize"), 1);
    case GalleryFilter::Underpainting:
      return blur_or(g("brushSize") * 0.4f + 0.5f, 0, 1);
    case GalleryFilter::Watercolor:
      return brush((15.0f - g("brushDetail")) / 2.5f, 3);
    case GalleryFilter::AccentedEdges:
      return sum(blur_or(g("smoothness") * 0.3f + 0.4f, 2, 3), blur_or(g("edgeWidth") * 0.5f, 0, 1));
    case GalleryFilter::AngledStrokes:
      return sum(trunc_i(std::fmax(g("strokeLength"), 3.0f) * 0.5f), 7);
    case GalleryFilter::Crosshatch:
      return sum(trunc_i(g("strokeLength") / 3.0f), 4);
    case GalleryFilter::DarkStrokes:
      return 9;
    case GalleryFilter::InkOutlines:
      return sum(trunc_i(g("strokeLength") * 0.5f), 3);
    case GalleryFilter::Spatter:
      return sum(trunc_i(std::ceil(g("sprayRadius"))), 2);
    case GalleryFilter::SprayedStrokes:
      return sum(sum(trunc_i(std::ceil(g("sprayRadius"))), trunc_i(g("strokeLength") * 0.5f)), 3);
    case GalleryFilter::SumiE:
      return sum(blur_or(g("strokeWidth") * 0.2f, 2, 3), trunc_i(g("strokeWidth") * 0.5f));
    case GalleryFilter::DiffuseGlow:
      return 0;
    case GalleryFilter::Glass:
      return sum(trunc_i(std::ceil(g("distortion") * 2.0f)), 2);
    case GalleryFilter::OceanRipple:
      return sum(trunc_i(std::ceil(g("rippleMagnitude") * 0.9f)), 2);
    case GalleryFilter::BasRelief:
      return blur_or((15.0f - g("detail")) * 0.12f + (g("smoothness") * 0.5f + 0.3f), 2, 3);
    case GalleryFilter::ChalkCharcoal:
      return 0;
    case GalleryFilter::Charcoal:
      return 4;
    case GalleryFilter::Chrome:
      return blur_or(g("smoothness") * 0.4f + 1.0f, 2, 3);
    case GalleryFilter::ConteCrayon:
      return 0;
    case GalleryFilter::GraphicPen:
      return sum(trunc_i(g("strokeLength") * 0.5f), 2);
    case GalleryFilter::HalftonePattern:
      return blur_or(g("size") * 0.3f + 0.5f, 0, 1);
    case GalleryFilter::NotePaper:
      return 7;
    case GalleryFilter::Photocopy:
      return blur_or(g("detail") * 0.5f + 1.0f, 0, 1);
    case GalleryFilter::Plaster:
      return blur_or(g("smoothness") * 0.8f + 0.5f, 6, 7);
    case GalleryFilter::Reticulation:
      return 0;
    case GalleryFilter::Stamp:
      return blur_or(g("smoothness") * 0.3f + 0.3f, 0, 1);
    case GalleryFilter::TornEdges:
      return 2;
    case GalleryFilter::WaterPaper:
      return sum(base::sat_mul(2, trunc_i(g("fiberLength") / 6.0f)), 2);
    case GalleryFilter::GlowingEdges:
      return sum(blur_or(g("smoothness") * 0.25f + 0.3f, 2, 3), blur_or(g("edgeWidth") * 0.4f, 0, 1));
    case GalleryFilter::Craquelure:
    case GalleryFilter::Grain:
    case GalleryFilter::MosaicTiles:
      return 0;
    case GalleryFilter::Patchwork:
      return sum(trunc_i(std::ceil(g("squareSize") * 1.5f + 3.0f)), 2);
    case GalleryFilter::StainedGlass:
      return sum(trunc_i(std::ceil((g("cellSize") * 1.6f + 1.0f) * 2.5f)), 2);
    case GalleryFilter::Texturizer:
      return 0;
  }
  return 0;
}

// ---- the filters ----

struct ReachOf {
  Reach operator()(const f::GaussianBlur& p) const { return gaussian_reach(p.radius); }
  Reach operator()(const f::BoxBlur& p) const { return radius_plus_one(p.radius); }
  Reach operator()(const f::MotionBlur& p) const { return margin(ceil_plus(std::abs(p.distance) * 0.5f, 2)); }
  Reach operator()(const f::RadialBlur&) const { return kWhole; }
  Reach operator()(const f::SurfaceBlur& p) const { return radius_plus_one(p.radius); }
  Reach operator()(const f::UnsharpMask& p) const { return gaussian_reach(p.radius); }
  Reach operator()(const f::SmartSharpen& p) const { return gaussian_reach(p.radius); }
  Reach operator()(const f::HighPass& p) const { return gaussian_reach(p.radius); }
  Reach operator()(const f::AddNoise&) const { return margin(0); }
  Reach operator()(const f::Median& p) const { return radius_plus_one(p.radius); }
  Reach operator()(const f::DustAndScratches& p) const { return radius_plus_one(p.radius); }
  Reach operator()(const f::Minimum& p) const { return radius_plus_one(p.radius); }
  Reach operator()(const f::Maximum& p) const { return radius_plus_one(p.radius); }
  Reach operator()(const f::Offset&) const { return kWhole; }
  Reach operator()(const f::Mosaic& p) const { return margin(ceil_plus(std::fmax(p.cellSize, 1.0f), 1)); }
  Reach operator()(const f::Emboss& p) const { return margin(ceil_plus(std::abs(p.height), 2)); }
  Reach operator()(const f::FindEdges&) const { return margin(1); }
  Reach operator()(const f::Solarize&) const { return margin(0); }
  Reach operator()(const f::Invert&) const { return margin(0); }
  Reach operator()(const f::Desaturate&) const { return margin(0); }
  Reach operator()(const f::Twirl&) const { return kWhole; }
  Reach operator()(const f::Pinch&) const { return kWhole; }
  Reach operator()(const f::Spherize&) const { return kWhole; }
  Reach operator()(const f::Wave&) const { return kWhole; }
  Reach operator()(const f::Ripple&) const { return kWhole; }
  Reach operator()(const f::PolarCoordinates&) const { return kWhole; }
  Reach operator()(const f::ColorHalftone& p) const {
    return margin(ceil_plus(std::fmax(3.0f * p.maxRadius, 0.0f), 1));
  }
  Reach operator()(const f::Crystallize& p) const { return margin(ceil_plus(3.0f * std::fmax(p.cellSize, 1.0f), 1)); }
  Reach operator()(const f::Facet&) const { return margin(4); }
  Reach operator()(const f::Fragment&) const { return margin(5); }
  Reach operator()(const f::Mezzotint&) const { return margin(0); }
  Reach operator()(const f::Pointillize& p) const { return margin(ceil_plus(2.0f * std::fmax(p.cellSize, 1.0f), 1)); }
  Reach operator()(const f::Diffuse&) const { return margin(2); }
  Reach operator()(const f::Extrude& p) const {
    return margin(
        ceil_plus(3.0f * std::clamp(p.size, 2.0f, 255.0f) + 0.25f * std::clamp(p.depth, 0.0f, 255.0f) + 1.0f, 1));
  }
  Reach operator()(const f::OilPaint& p) const {
    const float a = std::clamp(p.stylization, 0.1f, 10.0f), b = std::clamp(p.scale, 0.1f, 10.0f);
    return margin(ceil_plus(3.0f * (0.6f * b + 0.8f) + (2.0f * a + 1.5f) + 7.5f + 4.0f, 1));
  }
  Reach operator()(const f::Tiles&) const { return kWhole; }
  Reach operator()(const f::TraceContour&) const { return margin(2); }
  Reach operator()(const f::Wind& p) const {
    switch (p.method) {
      case params_ext::WindMethod::Wind:
        return margin(17);
      case params_ext::WindMethod::Blast:
        return margin(41);
      case params_ext::WindMethod::Stagger:
        return margin(13);
    }
    return margin(17);
  }
  Reach operator()(const f::Displace&) const { return kWhole; }
  Reach operator()(const f::Shear&) const { return kWhole; }
  Reach operator()(const f::ZigZag&) const { return kWhole; }
  Reach operator()(const f::Fibers&) const { return margin(0); }
  Reach operator()(const f::LensFlare&) const { return margin(0); }
  Reach operator()(const f::LightingEffects&) const { return margin(2); }
  Reach operator()(const f::Relight& p) const { return margin(p.intensity == 0.0f ? 0 : 321); }
  Reach operator()(const f::ReduceNoise&) const { return margin(35); }
  Reach operator()(const f::SmartBlur& p) const { return radius_plus_one(p.radius); }
  Reach operator()(const f::LensBlur& p) const { return radius_plus_one(p.radius); }
  Reach operator()(const f::ShapeBlur& p) const {
    if (!std::isfinite(p.radius)) return margin(1);
    return margin(ceil_plus(std::clamp(p.radius, 0.0f, 1000.0f), 1));
  }
  Reach operator()(const f::TiltShift& p) const { return gallery_blur_reach(p.blur); }
  template <class Pin>
  static float largest_blur(const std::vector<Pin>& pins) {
    float m = 0.0f;
    for (const Pin& pin : pins)
      if (!std::isnan(pin.blur)) m = std::max(m, pin.blur);
    return m;
  }
  Reach operator()(const f::IrisBlur& p) const { return gallery_blur_reach(largest_blur(p.pins)); }
  Reach operator()(const f::FieldBlur& p) const { return gallery_blur_reach(largest_blur(p.pins)); }
  Reach operator()(const f::SpinBlur&) const { return kWhole; }
  Reach operator()(const f::PathBlur& p) const {
    if (p.paths.empty()) return margin(2);
    float m = 0.0f;
    for (const auto& path : p.paths) m = std::fmax(m, std::abs(path.speed));
    return margin(ceil_plus(0.5f * m + 1.0f, 1));
  }
  Reach operator()(const f::Custom&) const { return margin(3); }
  Reach operator()(const f::HsbHsl&) const { return margin(0); }
  Reach operator()(const f::ColorToAlpha&) const { return margin(0); }
  Reach operator()(const f::DeInterlace&) const { return margin(2); }
  Reach operator()(const f::NtscColors&) const { return margin(0); }
  Reach operator()(const f::FilterGallery& p) const {
    std::int32_t total = 0;
    for (const GalleryEffect& e : p.effects) total = base::sat_add(total, effect_reach(e));
    return margin(total);
  }
};

}  // namespace

Reach FilterParams::halo() const { return std::visit(ReachOf{}, filter); }

}  // namespace quorvantis::algo
