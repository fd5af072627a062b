// The extended filter rows and Relight's own checks.

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "handlers.h"
#include "quorvantis/engine/filters.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine::filters_ext {

using json = base::json::Value;

namespace {

constexpr std::string_view kRelight = "filter.render.relight";

struct Row {
  std::string_view id;
  std::string_view title;
  std::string_view submenu;
  std::string_view params;
};

constexpr std::array<Row, 32> kRows{{
    {"filter.pixelate.colorHalftone", "Color Halftone…", "Pixelate",
     R"~({"maxRadius":4..127=8,"channel1":-360..360=108,"channel2":-360..360=162,"channel3":-360..360=90,"channel4":-360..360=45})~"},
    {"filter.pixelate.crystallize", "Crystallize…", "Pixelate", R"~({"cellSize":3..300=10,"seed":u32=0})~"},
    {"filter.pixelate.facet", "Facet", "Pixelate", "{}"},
    {"filter.pixelate.fragment", "Fragment", "Pixelate", "{}"},
    {"filter.pixelate.mezzotint", "Mezzotint…", "Pixelate",
     R"~({"type":"fineDots|mediumDots|grainyDots|coarseDots|shortLines|mediumLines|longLines|shortStrokes|mediumStrokes|longStrokes","seed":u32=0})~"},
    {"filter.pixelate.pointillize", "Pointillize…", "Pixelate", R"~({"cellSize":3..300=5,"seed":u32=0,"background":json})~"},
    {"filter.stylize.diffuse", "Diffuse…", "Stylize", R"~({"mode":"normal|darkenOnly|lightenOnly|anisotropic","seed":u32=0})~"},
    {"filter.stylize.extrude", "Extrude…", "Stylize",
     R"~({"type":"blocks|pyramids","size":2..255=30,"depth":1..255=30,"depthMode":"random|levelBased","solidFrontFaces":bool,"maskIncompleteBlocks":bool,"seed":u32=0})~"},
    {"filter.stylize.oilPaint", "Oil Paint…", "Stylize",
     R"~({"stylization":0.1..10=4,"cleanliness":0..10=5,"scale":0.1..10=1,"bristleDetail":0..10=5,"lighting":bool=true,"angle":-180..180=-60,"shine":0..10=1})~"},
    {"filter.stylize.tiles", "Tiles…", "Stylize",
     R"~({"count":1..99=10,"maxOffset":1..99=10,"fill":"background|foreground|inverse|unaltered","seed":u32=0,"foreground":json,"background":json})~"},
    {"filter.stylize.traceContour", "Trace Contour…", "Stylize", R"~({"level":0..255=128,"edge":"lower|upper"})~"},
    {"filter.stylize.wind", "Wind…", "Stylize", R"~({"method":"wind|blast|stagger","direction":"fromRight|fromLeft","seed":u32=0})~"},
    {"filter.distort.displace", "Displace…", "Distort",
     R"~({"horizontal":-999..999=10,"vertical":-999..999=10,"fit":"stretch|tile","undefinedAreas":"repeat|wrap","mapDocument":doc,"mapPath":text,"mapLayer":json})~"},
    {"filter.distort.shear", "Shear…", "Distort", R"~({"amount":-100..100=0,"undefinedAreas":"wrap|repeat","points":json})~"},
    {"filter.distort.zigZag", "ZigZag…", "Distort",
     R"~({"amount":-100..100=10,"ridges":0..20=5,"style":"pondRipples|outFromCenter|aroundCenter"})~"},
    {"filter.render.fibers", "Fibers…", "Render",
     R"~({"variance":1..64=16,"strength":1..64=4,"seed":u32=0,"foreground":json,"background":json})~"},
    {"filter.render.lensFlare", "Lens Flare…", "Render",
     R"~({"brightness":10..300=100,"centerX":0..1=0.5,"centerY":0..1=0.5,"lens":"zoom|prime35|prime105|moviePrime"})~"},
    {"filter.render.lightingEffects", "Lighting Effects…", "Render",
     R"~({"lightType":"spot|point|infinite","intensity":-100..100=75,"lightX":0..1=0.25,"lightY":0..1=0.2,"lightZ":0..2=0.6,"targetX":0..1=0.5,"targetY":0..1=0.55,"cone":1..89=45,"hotspot":0..100=50,"angle":-180..180=135,"elevation":0..90=45,"gloss":-100..100=0,"metallic":-100..100=0,"exposure":-100..100=0,"ambience":-100..100=8,"texture":"none|red|green|blue|alpha|luminance","height":0..100=50,"whiteIsHigh":bool=true,"lights":json})~"},
    {"filter.render.relight", "Relight…", "Render",
     R"~({"angle":-180..180=45,"elevation":0..90=40,"intensity":0..100=40,"ambient":0..100=55,"warmth":-100..100=0,"softness":1..100=25})~"},
    {"filter.noise.reduceNoise", "Reduce Noise…", "Noise",
     R"~({"strength":0..10=6,"preserveDetails":0..100=60,"reduceColorNoise":0..100=45,"sharpenDetails":0..100=25,"removeJpegArtifact":bool})~"},
    {"filter.blur.smartBlur", "Smart Blur…", "Blur",
     R"~({"radius":0.1..100=3,"threshold":0.1..100=25,"quality":"high|medium|low","mode":"normal|edgeOnly|overlayEdge"})~"},
    {"filter.blur.lensBlur", "Lens Blur…", "Blur",
     R"~({"radius":0..100=15,"shape":"hexagon|triangle|square|pentagon|heptagon|octagon","bladeCurvature":0..100=0,"rotation":0..360=0,"depthMap":"none|transparency|layerMask","focalDistance":0..255=0,"invert":bool,"brightness":0..100=0,"threshold":0..255=255,"noise":0..100=0,"distribution":"uniform|gaussian","monochromatic":bool,"seed":u32=0})~"},
    {"filter.blur.shapeBlur", "Shape Blur…", "Blur",
     R"~({"radius":5..1000=10,"shape":"circle|ring|square|diamond|triangle|hexagon|star|heart|cross"})~"},
    {"filter.blurGallery.tiltShift", "Tilt-Shift…", "Blur Gallery",
     R"~({"blur":0..500=15,"centerX":0..1=0.5,"centerY":0..1=0.5,"angle":-90..90=0,"focus":0..1=0.1,"transition":0.01..1=0.15})~"},
    {"filter.blurGallery.irisBlur", "Iris Blur…", "Blur Gallery",
     R"~({"blur":0..500=15,"centerX":0..1=0.5,"centerY":0..1=0.5,"radiusX":0.01..1=0.35,"radiusY":0.01..1=0.25,"angle":-180..180=0,"roundness":0..100=0,"feather":0..0.99=0.5,"pins":json})~"},
    {"filter.blurGallery.fieldBlur", "Field Blur…", "Blur Gallery",
     R"~({"blur":0..500=15,"centerX":0..1=0.5,"centerY":0..1=0.5,"pins":json})~"},
    {"filter.blurGallery.spinBlur", "Spin Blur…", "Blur Gallery",
     R"~({"blurAngle":0..360=15,"centerX":0..1=0.5,"centerY":0..1=0.5,"radiusX":0.01..1=0.3,"radiusY":0.01..1=0.3,"angle":-180..180=0,"pins":json})~"},
    {"filter.blurGallery.pathBlur", "Path Blur…", "Blur Gallery",
     R"~({"speed":0..500=50,"taper":0..100=0,"startX":0..1=0.2,"startY":0..1=0.5,"endX":0..1=0.8,"endY":0..1=0.5,"paths":json})~"},
    {"filter.other.custom", "Custom…", "Other", R"~({"kernel":int[25],"scale":1..9999=1,"offset":-9999..9999=0})~"},
    {"filter.other.hsbHsl", "HSB/HSL", "Other", R"~({"inputMode":"rgb|hsb|hsl","rowOrder":"hsb|hsl|rgb"})~"},
    {"filter.video.deInterlace", "De-Interlace…", "Video",
     R"~({"eliminate":"oddFields|evenFields","createBy":"interpolation|duplication"})~"},
    {"filter.video.ntscColors", "NTSC Colors", "Video", "{}"},
}};

template <std::size_t N>
bool built() {
  static const bool b = [] {
    auto p = params_for(kRows[N].id, json());
    return p && filters::kernel_built(*p);
  }();
  return b;
}

template <std::size_t N>
Reply run_row(Session& s, const json& params) {
  // A mask target skips the enabled test: the refusal must hold here too.
  if (!built<N>()) return commands::unserved_run(s, params);
  if (kRows[N].id == kRelight) return run_relight(s, params);
  return filters::run_filter(s, kRows[N].id, params);
}

template <std::size_t N>
Enabled enabled_row(const Session& s) {
  if (!built<N>()) return commands::unserved_refusal(s);
  if (kRows[N].id == kRelight) return relight_enabled(s);
  return filters::has_filterable_layer(s);
}

template <std::size_t... N>
std::vector<CommandSpec> rows(std::index_sequence<N...>) {
  return {CommandSpec{kRows[N].id, kRows[N].title, {"Filter", kRows[N].submenu}, kRows[N].params, &enabled_row<N>,
                      &run_row<N>, std::nullopt, true}...};
}

// Shortest decimal form of a bound: 1, -180, 0.5.
std::string bound(float v) { return fmt::format("{}", v); }

}  // namespace

std::vector<CommandSpec> specs() { return rows(std::make_index_sequence<kRows.size()>{}); }

std::expected<float, EngineError> relight_num(const json& params, std::string_view key, float fallback, float min,
                                              float max) {
  const auto bad = [&](std::string_view what) {
    return std::unexpected(invalid_params(kRelight, fmt::format("\"{}\" {}", key, what)));
  };
  if (!params.is_object()) return fallback;
  auto it = params.find(key);
  if (it == params.end()) return fallback;
  if (!it->is_number()) return bad("must be a number");
  const float v = static_cast<float>(it->get<double>());
  if (!std::isfinite(v)) return bad("must be finite");
  if (v < min || v > max) return bad(fmt::format("must be in {}..{}", bound(min), bound(max)));
  return v;
}

Reply run_relight(Session& session, const json& params) {
  if (!params.is_object()) return std::unexpected(invalid_params(kRelight, "params must be a JSON object"));
  struct Check {
    std::string_view key;
    float fallback, min, max;
  };
  static constexpr std::array<Check, 6> kChecks{{{"angle", 45, -180, 180},
                                                 {"elevation", 40, 0, 90},
                                                 {"intensity", 40, 0, 100},
                                                 {"ambient", 55, 0, 100},
                                                 {"warmth", 0, -100, 100},
                                                 {"softness", 25, 1, 100}}};
  for (const Check& c : kChecks)
    if (auto v = relight_num(params, c.key, c.fallback, c.min, c.max); !v) return std::unexpected(std::move(v.error()));
  return filters::run_filter(session, kRelight, params);
}

Enabled relight_enabled(const Session& session) {
  if (auto r = filters::has_filterable_layer(session); !r) return r;
  const DocState* st = session.active_state();
  const doc::Document& d = *st->document();
  const ChannelTarget& t = st->channel_view.target;
  if (d.quick_mask && t.kind == ChannelTargetKind::Composite) return {};
  if (t.kind == ChannelTargetKind::Alpha && t.index < d.channels.size()) return {};
  auto layer = active_layer_of(session);
  if (!layer) return std::unexpected(std::move(layer.error()));
  if (auto path = d.path_of((*layer)->id)) {
    const doc::Locks locks = d.locks_at(*path);
    if (locks.pixels || locks.all) return std::unexpected(fmt::format("the layer \"{}\" is locked", (*layer)->name));
  }
  return {};
}

}  // namespace quorvantis::engine::filters_ext
