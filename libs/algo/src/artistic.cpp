#include "quorvantis/algo/artistic.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "quorvantis/base/numbers.h"

namespace quorvantis::algo::artistic {

namespace {

// Display names, in GalleryFilter order.
constexpr std::array<std::string_view, kGalleryFilterCount> kNames{
    "Colored Pencil", "Cutout",        "Dry Brush",        "Film Grain",       "Fresco",         "Neon Glow",
    "Paint Daubs",    "Palette Knife", "Plastic Wrap",     "Poster Edges",     "Rough Pastels",  "Smudge Stick",
    "Sponge",         "Underpainting", "Watercolor",       "Accented Edges",   "Angled Strokes", "Crosshatch",
    "Dark Strokes",   "Ink Outlines",  "Spatter",          "Sprayed Strokes",  "Sumi-e",         "Diffuse Glow",
    "Glass",          "Ocean Ripple",  "Bas Relief",       "Chalk & Charcoal", "Charcoal",       "Chrome",
    "Conté Crayon",   "Graphic Pen",   "Halftone Pattern", "Note Paper",       "Photocopy",      "Plaster",
    "Reticulation",   "Stamp",         "Torn Edges",       "Water Paper",      "Glowing Edges",  "Craquelure",
    "Grain",          "Mosaic Tiles",  "Patchwork",        "Stained Glass",    "Texturizer",
};

// Parameter schemas, in GalleryFilter order (Fresco shares Dry Brush's).
constexpr std::array<std::string_view, kGalleryFilterCount> kSchemas{
    "{\"pencilWidth\":1..24=4,\"strokePressure\":0..15=8,\"paperBrightness\":0..50=25}",
    "{\"numberOfLevels\":2..8=4,\"edgeSimplicity\":0..10=4,\"edgeFidelity\":1..3=2}",
    "{\"brushSize\":0..10=2,\"brushDetail\":0..10=8,\"texture\":1..3=1}",
    "{\"grain\":0..20=4,\"highlightArea\":0..20=0,\"intensity\":0..10=10}",
    "{\"brushSize\":0..10=2,\"brushDetail\":0..10=8,\"texture\":1..3=1}",
    "{\"glowSize\":-24..24=5,\"glowBrightness\":0..50=15,\"glowColor\":json}",
    "{\"brushSize\":1..50=8,\"sharpness\":0..40=7,\"brushType\":\"simple|lightRough|darkRough|wideSharp|wideBlurry|"
    "sparkle\"}",
    "{\"strokeSize\":1..50=25,\"strokeDetail\":1..3=3,\"softness\":0..10=0}",
    "{\"highlightStrength\":0..20=15,\"detail\":1..15=9,\"smoothness\":1..15=7}",
    "{\"edgeThickness\":0..10=2,\"edgeIntensity\":0..10=1,\"posterization\":0..6=2}",
    "{\"strokeLength\":0..40=6,\"strokeDetail\":1..20=4,\"texture\":\"canvas|brick|burlap|sandstone\",\"scaling\":50.."
    "200=100,\"relief\":0..50=20,\"light\":\"bottom|bottomLeft|left|topLeft|top|topRight|right|bottomRight\","
    "\"invert\":bool}",
    "{\"strokeLength\":0..10=2,\"highlightArea\":0..20=0,\"intensity\":0..10=10}",
    "{\"brushSize\":0..10=2,\"definition\":0..25=12,\"smoothness\":1..15=5}",
    "{\"brushSize\":0..40=6,\"textureCoverage\":0..40=16,\"texture\":\"canvas|brick|burlap|sandstone\",\"scaling\":50.."
    "200=100,\"relief\":0..50=4,\"light\":\"top|topRight|right|bottomRight|bottom|bottomLeft|left|topLeft\",\"invert\":"
    "bool}",
    "{\"brushDetail\":1..14=9,\"shadowIntensity\":0..10=1,\"texture\":1..3=1}",
    "{\"edgeWidth\":1..14=2,\"edgeBrightness\":0..50=38,\"smoothness\":1..15=5}",
    "{\"directionBalance\":0..100=50,\"strokeLength\":3..50=15,\"sharpness\":0..10=3}",
    "{\"strokeLength\":3..50=9,\"sharpness\":0..20=6,\"strength\":1..3=1}",
    "{\"balance\":0..10=5,\"blackIntensity\":0..10=6,\"whiteIntensity\":0..10=2}",
    "{\"strokeLength\":1..50=4,\"darkIntensity\":0..50=20,\"lightIntensity\":0..50=10}",
    "{\"sprayRadius\":0..25=10,\"smoothness\":1..15=5}",
    "{\"strokeLength\":0..20=12,\"sprayRadius\":0..25=7,\"strokeDirection\":\"rightDiagonal|horizontal|leftDiagonal|"
    "vertical\"}",
    "{\"strokeWidth\":3..15=10,\"strokePressure\":0..15=2,\"contrast\":0..40=16}",
    "{\"graininess\":0..10=6,\"glowAmount\":0..20=10,\"clearAmount\":0..20=15,\"background\":json}",
    "{\"distortion\":0..20=5,\"smoothness\":1..15=3,\"texture\":\"frosted|blocks|canvas|tinyLens\",\"scaling\":50..200="
    "100,\"invert\":bool}",
    "{\"rippleSize\":1..15=9,\"rippleMagnitude\":0..20=9}",
    "{\"detail\":1..15=13,\"smoothness\":1..15=3,\"light\":\"bottom|bottomLeft|left|topLeft|top|topRight|right|"
    "bottomRight\",\"foreground\":json,\"background\":json}",
    "{\"charcoalArea\":0..20=6,\"chalkArea\":0..20=6,\"strokePressure\":0..5=1,\"foreground\":json,\"background\":"
    "json}",
    "{\"charcoalThickness\":1..7=1,\"detail\":0..5=5,\"lightDarkBalance\":0..100=50,\"foreground\":json,\"background\":"
    "json}",
    "{\"detail\":0..10=4,\"smoothness\":0..10=7}",
    "{\"foregroundLevel\":1..15=11,\"backgroundLevel\":1..15=7,\"texture\":\"canvas|brick|burlap|sandstone\","
    "\"scaling\":50..200=100,\"relief\":0..50=4,\"light\":\"top|topRight|right|bottomRight|bottom|bottomLeft|left|"
    "topLeft\",\"invert\":bool,\"foreground\":json,\"background\":json}",
    "{\"strokeLength\":1..15=15,\"lightDarkBalance\":0..100=50,\"strokeDirection\":\"rightDiagonal|horizontal|"
    "leftDiagonal|vertical\",\"foreground\":json,\"background\":json}",
    "{\"size\":1..12=1,\"contrast\":0..50=5,\"patternType\":\"dot|circle|line\",\"foreground\":json,\"background\":"
    "json}",
    "{\"imageBalance\":0..50=25,\"graininess\":0..20=10,\"relief\":0..25=11,\"foreground\":json,\"background\":json}",
    "{\"detail\":1..24=7,\"darkness\":1..50=8,\"foreground\":json,\"background\":json}",
    "{\"imageBalance\":0..50=20,\"smoothness\":1..15=2,\"light\":\"top|topRight|right|bottomRight|bottom|bottomLeft|"
    "left|topLeft\",\"foreground\":json,\"background\":json}",
    "{\"density\":0..50=12,\"foregroundLevel\":0..50=40,\"backgroundLevel\":0..50=5,\"foreground\":json,\"background\":"
    "json}",
    "{\"lightDarkBalance\":0..50=25,\"smoothness\":1..50=5,\"foreground\":json,\"background\":json}",
    "{\"imageBalance\":0..50=25,\"smoothness\":1..15=11,\"contrast\":1..25=17,\"foreground\":json,\"background\":json}",
    "{\"fiberLength\":3..50=15,\"brightness\":0..100=60,\"contrast\":0..100=80}",
    "{\"edgeWidth\":1..14=2,\"edgeBrightness\":0..20=6,\"smoothness\":1..15=5}",
    "{\"crackSpacing\":2..100=15,\"crackDepth\":0..10=6,\"crackBrightness\":0..10=9}",
    "{\"intensity\":0..100=40,\"contrast\":0..100=50,\"grainType\":\"regular|soft|sprinkles|clumped|contrasty|enlarged|"
    "stippled|horizontal|vertical|speckle\",\"foreground\":json,\"background\":json}",
    "{\"tileSize\":2..100=12,\"groutWidth\":1..15=3,\"lightenGrout\":0..10=9}",
    "{\"squareSize\":0..10=4,\"relief\":0..25=8}",
    "{\"cellSize\":2..50=10,\"borderThickness\":1..20=4,\"lightIntensity\":0..10=3,\"foreground\":json}",
    "{\"texture\":\"canvas|brick|burlap|sandstone\",\"scaling\":50..200=100,\"relief\":0..50=4,\"light\":\"top|"
    "topRight|right|bottomRight|bottom|bottomLeft|left|topLeft\",\"invert\":bool}",
};

std::size_t index_of(GalleryFilter f) {
  return std::min<std::size_t>(static_cast<std::size_t>(f), kGalleryFilterCount - 1);
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view space = " \t\r\n";
  const auto a = s.find_first_not_of(space);
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(space) - a + 1);
}

// A decimal f32 with an optional sign ("inf" and "nan" spelt out accepted);
// anything that does not read whole gives 0.
float read_number(std::string_view s) {
  s = trim(s);
  if (s.starts_with('+')) s.remove_prefix(1);
  float v = 0.0f;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return 0.0f;
  return v;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

const GalleryParam* find(const std::vector<GalleryParam>& ps, std::string_view name) {
  for (const GalleryParam& p : ps)
    if (p.name == name) return &p;
  return nullptr;
}

}  // namespace

std::string_view name(GalleryFilter f) { return kNames[index_of(f)]; }
std::string_view schema(GalleryFilter f) { return kSchemas[index_of(f)]; }

std::vector<GalleryParam> params(GalleryFilter f) {
  std::string_view text = trim(schema(f));
  while (text.starts_with('{')) text.remove_prefix(1);
  while (text.ends_with('}')) text.remove_suffix(1);
  std::vector<GalleryParam> out;
  for (std::string_view entry : split(text, ',')) {
    const std::size_t colon = entry.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = trim(entry.substr(0, colon));
    while (name.starts_with('"')) name.remove_prefix(1);
    while (name.ends_with('"')) name.remove_suffix(1);
    std::string_view spec = trim(entry.substr(colon + 1));
    if (spec.starts_with('"')) {
      spec.remove_prefix(1);
      while (spec.ends_with('"')) spec.remove_suffix(1);
      out.push_back({name, GalleryParam::Choice{split(spec, '|')}});
      continue;
    }
    if (spec == "bool") {
      out.push_back({name, GalleryParam::Bool{false}});
      continue;
    }
    const std::size_t eq = spec.find('=');
    if (eq == std::string_view::npos) continue;  // a colour input
    const std::string_view range = spec.substr(0, eq);
    GalleryParam::Number n;
    if (const std::size_t dots = range.find(".."); dots != std::string_view::npos) {
      n.min = read_number(range.substr(0, dots));
      n.max = read_number(range.substr(dots + 2));
    } else {
      n.max = 1.0f;
    }
    n.default_value = read_number(spec.substr(eq + 1));
    out.push_back({name, n});
  }
  return out;
}

namespace {

float default_of(const GalleryParam& p) {
  if (const auto* n = std::get_if<GalleryParam::Number>(&p.kind)) return n->default_value;
  if (const auto* b = std::get_if<GalleryParam::Bool>(&p.kind)) return b->default_value ? 1.0f : 0.0f;
  return 0.0f;
}

}  // namespace

GalleryEffect GalleryEffect::create(GalleryFilter f) {
  GalleryEffect e;
  e.filter = f;
  for (const GalleryParam& p : params(f)) e.values.emplace(std::string(p.name), default_of(p));
  return e;
}

float GalleryEffect::get(std::string_view name) const {
  if (auto it = values.find(std::string(name)); it != values.end()) return it->second;
  const auto ps = params(filter);
  const GalleryParam* p = find(ps, name);
  return p ? default_of(*p) : 0.0f;
}

std::string_view GalleryEffect::choice(std::string_view name) const {
  const auto ps = params(filter);
  const GalleryParam* p = find(ps, name);
  const auto* c = p ? std::get_if<GalleryParam::Choice>(&p->kind) : nullptr;
  if (!c || c->options.empty()) return {};
  const auto i = base::sat_cast<std::size_t>(std::max(get(name), 0.0f));
  return i < c->options.size() ? c->options[i] : c->options.front();
}

}  // namespace quorvantis::algo::artistic

namespace quorvantis::algo::artistic_fx {

std::uint32_t daubs_radius(const artistic::GalleryEffect& effect) {
  float r = effect.get("brushSize") * 0.5f;
  const std::string_view type = effect.choice("brushType");
  if (type == "wideSharp" || type == "wideBlurry") r *= 1.5f;
  r = base::nan_max(r, 1.0f);
  return base::sat_cast<std::uint32_t>(r);
}

}  // namespace quorvantis::algo::artistic_fx
