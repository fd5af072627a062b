#include "quorvantis/io/abr_map.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "quorvantis/base/numbers.h"
#include "quorvantis/base/utf8.h"

namespace quorvantis::io::abr_map {
namespace {

using descriptor::Descriptor;
using descriptor::Value;
using paint::brush::Control;

constexpr std::uint32_t kMaxTipSide = 2500;
constexpr std::uint32_t kMaxPatternSide = 1024;

// The top-level keys a brush descriptor may carry; every other one is
// reported as having no equivalent.
constexpr std::array<std::string_view, 59> kKnownKeys{
    "Nm  ",           "Brsh",           "useTipDynamics",    "flipX",
    "flipY",          "brushProjection", "minimumDiameter",  "minimumRoundness",
    "tiltScale",      "szVr",           "angleDynamics",     "roundnessDynamics",
    "useScatter",     "Spcn",           "Cnt ",              "bothAxes",
    "countDynamics",  "scatterDynamics", "dualBrush",        "brushGroup",
    "useTexture",     "TxtC",           "interpretation",    "textureBlendMode",
    "textureDepth",   "minimumDepth",   "textureDepthDynamics", "Txtr",
    "textureScale",   "InvT",           "protectTexture",    "textureBrightness",
    "textureContrast", "usePaintDynamics", "prVr",           "opVr",
    "wtVr",           "mxVr",           "useColorDynamics",  "clVr",
    "H   ",           "Strt",           "Brgh",              "purity",
    "colorDynamicsPerTip", "Wtdg",      "Nose",              "Rpt ",
    "useLegacy",      "useBrushPose",   "overridePoseAngle", "overridePoseTiltX",
    "overridePoseTiltY", "overridePosePressure", "brushPosePressure", "brushPoseTiltX",
    "brushPoseTiltY", "brushPoseAngle", "toolOptions"};

// ---- reading descriptor values: the first item with the key decides ----

std::optional<double> number(const Descriptor& d, std::string_view key) {
  const Value* v = d.get(key);
  if (!v) return std::nullopt;
  double x = 0;
  if (const auto* p = std::get_if<descriptor::Double>(&v->kind)) x = p->value;
  else if (const auto* u = std::get_if<descriptor::UnitFloat>(&v->kind)) x = u->value;
  else if (const auto* i = std::get_if<descriptor::Integer>(&v->kind)) x = i->value;
  else if (const auto* l = std::get_if<descriptor::LargeInteger>(&v->kind)) x = static_cast<double>(l->value);
  else return std::nullopt;
  if (!std::isfinite(x)) return std::nullopt;
  return x;
}

std::optional<bool> boolean(const Descriptor& d, std::string_view key) {
  const Value* v = d.get(key);
  if (!v) return std::nullopt;
  if (const auto* b = std::get_if<descriptor::Boolean>(&v->kind)) return b->value;
  return std::nullopt;
}

const Descriptor* object_of(const Value* v) {
  if (!v) return nullptr;
  if (const auto* o = std::get_if<descriptor::Object>(&v->kind)) return &o->descriptor;
  if (const auto* g = std::get_if<descriptor::GlobalObject>(&v->kind)) return &g->descriptor;
  return nullptr;
}

const Descriptor* object(const Descriptor& d, std::string_view key) { return object_of(d.get(key)); }

std::optional<std::string> text(const Descriptor& d, std::string_view key) {
  const Value* v = d.get(key);
  if (!v) return std::nullopt;
  if (const auto* t = std::get_if<descriptor::Text>(&v->kind)) return t->value.to_string_lossy();
  return std::nullopt;
}

bool gate(const Descriptor& d, std::string_view key) { return boolean(d, key).value_or(false); }

float clamped(double v, double lo, double hi) { return static_cast<float>(std::clamp(v, lo, hi)); }

// number / divisor clamped, or `absent`.
float scaled(const Descriptor& d, std::string_view key, double divisor, double lo, double hi, float absent) {
  if (auto v = number(d, key)) return clamped(*v / divisor, lo, hi);
  return absent;
}

std::uint32_t count_of(const Descriptor& d, std::string_view key) {
  if (auto v = number(d, key)) return static_cast<std::uint32_t>(std::trunc(std::clamp(*v, 1.0, 16.0)));
  return 1;
}

std::string trim_white(std::string_view s) {
  const std::u32string cps = base::utf8::decode(s);
  std::size_t b = 0, e = cps.size();
  while (b < e && base::utf8::is_white_space(cps[b])) ++b;
  while (e > b && base::utf8::is_white_space(cps[e - 1])) --e;
  return base::utf8::encode(std::u32string_view(cps).substr(b, e - b));
}

std::uint16_t to_u16(float v) {
  return static_cast<std::uint16_t>(std::trunc(std::clamp(v, 0.0f, 1.0f) * 65535.0f + 0.5f));
}

GrayTile gray_tile(const Fitted& f) {
  GrayTile t{f.width, f.height, {}};
  t.data.reserve(f.samples.size());
  for (float v : f.samples) t.data.push_back(to_u16(v));
  return t;
}

paint::brush::TipShape to_tip(const TipShape& shape) {
  if (const auto* c = std::get_if<ConvertedTip>(&shape)) return paint::brush::Sampled{c->tile};
  return paint::brush::Round{};
}

std::uint32_t round_half_away(float v) { return static_cast<std::uint32_t>(std::round(v)); }

}  // namespace

BrushSettings import_defaults() {
  BrushSettings s;
  s.spacing = 0.25f;
  s.pressure_size = false;
  s.smoothing.amount = 0.0f;
  return s;
}

Fitted fit(std::uint32_t w, std::uint32_t h, std::span<const float> samples, std::uint32_t m) {
  if (w <= m && h <= m) return Fitted{w, h, std::vector<float>(samples.begin(), samples.end())};
  const float g = std::max(static_cast<float>(std::max(w, h)) / static_cast<float>(m), 1.0f);
  const std::uint32_t nw = std::max(std::min(round_half_away(static_cast<float>(w) / g), m), 1u);
  const std::uint32_t nh = std::max(std::min(round_half_away(static_cast<float>(h) / g), m), 1u);
  Fitted out{nw, nh, std::vector<float>(std::size_t{nw} * nh, 0.0f)};
  for (std::uint32_t y = 0; y < nh; ++y) {
    const std::uint64_t y0 = std::uint64_t{y} * h / nh;
    const std::uint64_t y1 = std::min<std::uint64_t>(std::max<std::uint64_t>(std::uint64_t{y + 1} * h / nh, y0 + 1), h);
    for (std::uint32_t x = 0; x < nw; ++x) {
      const std::uint64_t x0 = std::uint64_t{x} * w / nw;
      const std::uint64_t x1 =
          std::min<std::uint64_t>(std::max<std::uint64_t>(std::uint64_t{x + 1} * w / nw, x0 + 1), w);
      double sum = 0;
      std::uint64_t n = 0;
      for (std::uint64_t sy = y0; sy < y1; ++sy)
        for (std::uint64_t sx = x0; sx < x1; ++sx) {
          const std::uint64_t i = sy * w + sx;
          if (i >= samples.size()) continue;
          sum += samples[i];
          ++n;
        }
      out.samples[std::size_t{y} * nw + x] = n == 0 ? 0.0f : static_cast<float>(sum / static_cast<double>(n));
    }
  }
  return out;
}

std::optional<std::string> enum_value(const Descriptor& items, std::string_view key) {
  const Value* v = items.get(key);
  if (!v) return std::nullopt;
  if (const auto* e = std::get_if<descriptor::Enum>(&v->kind)) return e->value.text();
  return std::nullopt;
}

std::optional<MaskMode> mask_mode(const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  static constexpr std::pair<std::string_view, MaskMode> kModes[] = {
      {"Mltp", MaskMode::Multiply},         {"Sbtr", MaskMode::Subtract},     {"Drkn", MaskMode::Darken},
      {"Ovrl", MaskMode::Overlay},          {"CDdg", MaskMode::ColorDodge},   {"CBrn", MaskMode::ColorBurn},
      {"linearBurn", MaskMode::LinearBurn}, {"hardMix", MaskMode::HardMix},   {"linearHeight", MaskMode::LinearHeight},
      {"Hght", MaskMode::Height},           {"height", MaskMode::Height}};
  for (const auto& [name, mode] : kModes)
    if (*id == name) return mode;
  return std::nullopt;
}

std::optional<std::vector<float>> pattern_tile(const psd::patterns::PsdPattern& pattern, std::size_t count,
                                               std::size_t channel) {
  if (channel >= pattern.planes.size()) return std::nullopt;
  const std::vector<std::uint8_t>& plane = pattern.planes[channel];
  const std::size_t width = pattern.depth / 8;
  if ((pattern.depth != 8 && pattern.depth != 16 && pattern.depth != 32) || plane.size() / width < count)
    return std::nullopt;
  std::vector<float> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = plane.data() + i * width;
    switch (pattern.depth) {
      case 8: out[i] = static_cast<float>(p[0]) / 255.0f; break;
      case 16: out[i] = static_cast<float>(std::uint16_t(p[0] << 8 | p[1])) / 65535.0f; break;
      default: {
        const std::uint32_t bits = std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
        // NaN clamps to 0 like every other value outside 0..1 would.
        const float f = std::bit_cast<float>(bits);
        out[i] = std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
      }
    }
  }
  return out;
}

ConvertedTip Mapper::tip(const psd::abr::AbrSample& sample) {
  const std::uint32_t w = static_cast<std::uint32_t>(std::max(sample.width, 0));
  const std::uint32_t h = static_cast<std::uint32_t>(std::max(sample.height, 0));
  const std::vector<float> unit = sample.to_unit();
  const Fitted fitted = fit(w, h, unit, kMaxTipSide);
  if (fitted.width != w || fitted.height != h) note(fmt::format("tips larger than {} px were downsampled", kMaxTipSide));
  return ConvertedTip{gray_tile(fitted), static_cast<float>(std::max(sample.width, sample.height))};
}

TipShape Mapper::tip_shape(const Descriptor& brush) {
  const bool sampled = brush.class_id.matches("sampledBrush") || brush.get("sampledData") != nullptr;
  if (!sampled) return paint::brush::Round{};
  const std::string wanted = text(brush, "sampledData").value_or("");
  const auto& samples = abr_.samples;
  auto it = std::find_if(samples.begin(), samples.end(), [&](const auto& s) { return s.id == wanted; });
  if (it == samples.end()) {
    if (samples.size() != 1) return TipMissing{};
    it = samples.begin();
  }
  return tip(*it);
}

Dynamic Mapper::dynamic(const Value* value) {
  Dynamic d;
  const Descriptor* o = object_of(value);
  if (!o) return d;
  if (auto t = number(*o, "bVTy")) {
    switch (base::sat_cast<std::int32_t>(*t)) {
      case 1: d.control = Control::Fade; break;
      case 2: d.control = Control::PenPressure; break;
      case 3: d.control = Control::PenTilt; break;
      case 4: d.control = Control::StylusWheel; break;
      case 5: d.control = Control::InitialDirection; break;
      case 6: d.control = Control::Direction; break;
      case 7:
        d.control = Control::Rotation;
        note("\"Initial Rotation\" control mapped to Rotation");
        break;
      case 8: d.control = Control::Rotation; break;
      default: break;
    }
  }
  if (auto j = number(*o, "jitter")) d.jitter = static_cast<float>(std::max(*j / 100.0, 0.0));
  if (auto f = number(*o, "fStp")) d.fade_steps = static_cast<std::uint32_t>(std::trunc(std::clamp(*f, 1.0, 9999.0)));
  d.minimum = scaled(*o, "Mnm ", 100.0, 0.0, 1.0, 0.0f);
  return d;
}

std::optional<GrayTile> Mapper::pattern_gray(const psd::patterns::PsdPattern& p) const {
  const std::size_t count = std::size_t{p.width} * p.height;
  if (count == 0) return std::nullopt;
  std::vector<float> gray;
  switch (p.mode) {
    case 3: {
      auto r = pattern_tile(p, count, 0), g = pattern_tile(p, count, 1), b = pattern_tile(p, count, 2);
      if (!r || !g || !b) return std::nullopt;
      gray.resize(count);
      for (std::size_t i = 0; i < count; ++i) gray[i] = 0.299f * (*r)[i] + 0.587f * (*g)[i] + 0.114f * (*b)[i];
      break;
    }
    case 4: {
      auto c = pattern_tile(p, count, 0), k = pattern_tile(p, count, 3);
      if (!c || !k) return std::nullopt;
      gray.resize(count);
      for (std::size_t i = 0; i < count; ++i) gray[i] = std::clamp((*c)[i] * (*k)[i], 0.0f, 1.0f);
      break;
    }
    case 2: {
      if (!p.color_table || p.planes.empty()) return std::nullopt;
      const auto& plane = p.planes[0];
      const auto& pal = *p.color_table;
      auto at = [&](std::size_t i) { return i < pal.size() ? static_cast<float>(pal[i]) : 0.0f; };
      gray.resize(count);
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t idx = i < plane.size() ? plane[i] : 0;
        gray[i] = (0.299f * at(3 * idx) + 0.587f * at(3 * idx + 1) + 0.114f * at(3 * idx + 2)) / 255.0f;
      }
      break;
    }
    default: {
      auto v = pattern_tile(p, count, 0);
      if (!v) return std::nullopt;
      gray = std::move(*v);
    }
  }
  return gray_tile(fit(p.width, p.height, gray, kMaxPatternSide));
}

void Mapper::map_texture(const Descriptor& items, BrushSettings& s) {
  auto& t = s.texture;
  t.enabled = true;
  t.each_tip = boolean(items, "TxtC").value_or(false);
  t.invert = boolean(items, "InvT").value_or(false);
  t.scale = scaled(items, "textureScale", 100.0, 0.01, 10.0, 1.0f);
  t.brightness = scaled(items, "textureBrightness", 150.0, -1.0, 1.0, 0.0f);
  t.contrast = scaled(items, "textureContrast", 50.0, -1.0, 2.0, 0.0f);
  t.mode = mask_mode(enum_value(items, "textureBlendMode")).value_or(MaskMode::Multiply);
  t.depth = scaled(items, "textureDepth", 100.0, 0.0, 1.0, 1.0f);
  t.depth_jitter = dynamic(items.get("textureDepthDynamics"));
  if (auto m = number(items, "minimumDepth")) t.depth_jitter.minimum = static_cast<float>(*m / 100.0);
  t.depth_jitter.minimum = std::clamp(t.depth_jitter.minimum, 0.0f, 1.0f);

  const Descriptor* txtr = object(items, "Txtr");
  if (!txtr) return;
  const std::string id = text(*txtr, "Idnt").value_or("");
  const std::string name = text(*txtr, "Nm  ").value_or("");
  const psd::patterns::PsdPattern* found = nullptr;
  const auto& patterns = abr_.patterns;
  if (!id.empty())
    if (auto it = std::find_if(patterns.begin(), patterns.end(), [&](const auto& p) { return p.id == id; });
        it != patterns.end())
      found = &*it;
  if (!found && !name.empty())
    if (auto it = std::find_if(patterns.begin(), patterns.end(), [&](const auto& p) { return p.name == name; });
        it != patterns.end())
      found = &*it;
  if (found)
    if (auto tile = pattern_gray(*found)) {
      t.pattern = paint::brush::TilePattern{std::move(*tile)};
      return;
    }
  note(fmt::format("texture pattern \"{}\" is not embedded in the file; a procedural paper texture stands in",
                   name.empty() ? id : name));
  t.pattern = paint::brush::Procedural{};
}

void Mapper::map_dual_brush(const Descriptor& dual, BrushSettings& s) {
  auto& d = s.dual_brush;
  d.enabled = true;
  if (const Descriptor* brsh = object(dual, "Brsh")) {
    const TipShape shape = tip_shape(*brsh);
    if (std::holds_alternative<TipMissing>(shape)) {
      note("a dual brush tip is missing from the file; a round tip stands in");
      d.tip = paint::brush::Round{};
      d.size = 20.0f;
    } else {
      d.tip = to_tip(shape);
      const auto* c = std::get_if<ConvertedTip>(&shape);
      d.size = scaled(*brsh, "Dmtr", 1.0, 1.0, 5000.0, clamped(c ? c->size : 20.0, 1.0, 5000.0));
    }
    d.hardness = scaled(*brsh, "Hrdn", 100.0, 0.0, 1.0, 1.0f);
    d.roundness = scaled(*brsh, "Rndn", 100.0, 0.01, 1.0, 1.0f);
    d.angle = static_cast<float>(number(*brsh, "Angl").value_or(0.0));
    d.spacing = scaled(*brsh, "Spcn", 100.0, 0.01, 10.0, 0.25f);
  }
  d.mode = mask_mode(enum_value(dual, "BlnM")).value_or(MaskMode::Multiply);
  d.flip = boolean(dual, "Flip").value_or(false);
  d.spacing = scaled(dual, "Spcn", 100.0, 0.01, 10.0, d.spacing);
  d.scatter = dynamic(dual.get("scatterDynamics")).jitter;
  d.both_axes = boolean(dual, "bothAxes").value_or(false);
  d.count = count_of(dual, "Cnt ");
}

void Mapper::map_tool_options(const Descriptor& o, BrushSettings& s) {
  s.opacity = scaled(o, "Opct", 100.0, 0.0, 1.0, s.opacity);
  s.flow = scaled(o, "flow", 100.0, 0.0, 1.0, s.flow);
  s.pressure_size = boolean(o, "usePressureOverridesSize").value_or(false);
  s.pressure_opacity = boolean(o, "usePressureOverridesOpacity").value_or(false);
  if (boolean(o, "smoothing") != std::optional<bool>(false))
    s.smoothing.amount = scaled(o, "smoothingValue", 100.0, 0.0, 1.0, s.smoothing.amount);
  s.smoothing.pulled_string = boolean(o, "smoothingRadiusMode").value_or(s.smoothing.pulled_string);
  s.smoothing.catch_up = boolean(o, "smoothingCatchup").value_or(s.smoothing.catch_up);
  s.smoothing.catch_up_on_end = boolean(o, "smoothingCatchupAtEnd").value_or(s.smoothing.catch_up_on_end);
  s.smoothing.adjust_for_zoom = boolean(o, "smoothingZoomCompensation").value_or(s.smoothing.adjust_for_zoom);

  auto first_number = [&](std::initializer_list<std::string_view> keys) -> std::optional<double> {
    for (std::string_view k : keys)
      if (auto v = number(o, k)) return v;
    return std::nullopt;
  };
  const auto wet = first_number({"wetness", "Wtns", "wet"});
  const auto load = first_number({"dryness", "load", "Ld  "});
  const auto mix = first_number({"mix", "mixRatio", "Mx  "});
  if (wet || load || mix) {
    auto& m = s.mixer;
    if (wet) m.wet = static_cast<float>(*wet / 100.0);
    if (load) m.load = static_cast<float>(*load / 100.0);
    if (mix) m.mix = static_cast<float>(*mix / 100.0);
    m.wet = std::clamp(m.wet, 0.0f, 1.0f);
    m.load = std::clamp(m.load, 0.0f, 1.0f);
    m.mix = std::clamp(m.mix, 0.0f, 1.0f);
    m.flow = scaled(o, "flow", 100.0, 0.0, 1.0, m.flow);
    for (std::string_view k : {"sampleMerged", "useAllLayers", "sampleAllLayers", "Mrgd"})
      if (auto b = boolean(o, k)) {
        m.sample_all_layers = *b;
        break;
      }
  }
  if (auto md = enum_value(o, "Md  "); md && *md != "Nrml") note("tool blend modes stored with presets are not applied");
}

std::expected<BrushSettings, TipMissing> Mapper::preset(const Descriptor& items) {
  for (const descriptor::Item& item : items.items) {
    std::string key = item.key.text();
    if (std::find(kKnownKeys.begin(), kKnownKeys.end(), key) == kKnownKeys.end()) ignored_.insert(std::move(key));
  }
  BrushSettings s = import_defaults();

  if (const Descriptor* brsh = object(items, "Brsh")) {
    const TipShape shape = tip_shape(*brsh);
    if (std::holds_alternative<TipMissing>(shape)) return std::unexpected(TipMissing{});
    s.tip = to_tip(shape);
    const auto* c = std::get_if<ConvertedTip>(&shape);
    s.size = scaled(*brsh, "Dmtr", 1.0, 1.0, 5000.0, clamped(c ? c->size : 20.0, 1.0, 5000.0));
    s.hardness = scaled(*brsh, "Hrdn", 100.0, 0.0, 1.0, 1.0f);
    s.angle = static_cast<float>(number(*brsh, "Angl").value_or(0.0));
    s.roundness = scaled(*brsh, "Rndn", 100.0, 0.01, 1.0, 1.0f);
    s.spacing = scaled(*brsh, "Spcn", 100.0, 0.01, 10.0, 0.25f);
    s.spacing_enabled = boolean(*brsh, "Intr").value_or(true);
    s.flip_x = boolean(*brsh, "flipX").value_or(false);
    s.flip_y = boolean(*brsh, "flipY").value_or(false);
  }

  if (gate(items, "useTipDynamics")) {
    auto& sd = s.shape_dynamics;
    sd.enabled = true;
    auto with_minimum = [&](std::string_view dyn, std::string_view minimum) {
      Dynamic d = dynamic(items.get(dyn));
      if (auto m = number(items, minimum)) d.minimum = static_cast<float>(*m / 100.0);
      d.minimum = std::clamp(d.minimum, 0.0f, 1.0f);
      return d;
    };
    sd.size = with_minimum("szVr", "minimumDiameter");
    sd.angle = dynamic(items.get("angleDynamics"));
    sd.roundness = with_minimum("roundnessDynamics", "minimumRoundness");
    sd.tilt_scale = scaled(items, "tiltScale", 100.0, 0.0, 2.0, 0.0f);
    sd.flip_x_jitter = boolean(items, "flipX").value_or(false);
    sd.flip_y_jitter = boolean(items, "flipY").value_or(false);
    sd.brush_projection = boolean(items, "brushProjection").value_or(false);
  }

  if (gate(items, "useScatter")) {
    auto& sc = s.scattering;
    sc.enabled = true;
    sc.scatter = dynamic(items.get("scatterDynamics"));
    sc.both_axes = boolean(items, "bothAxes").value_or(false);
    sc.count = count_of(items, "Cnt ");
    sc.count_jitter = dynamic(items.get("countDynamics"));
  }

  if (gate(items, "useTexture")) map_texture(items, s);
  s.protect_texture = boolean(items, "protectTexture").value_or(false);

  if (const Descriptor* dual = object(items, "dualBrush"); dual && !dual->items.empty() && gate(*dual, "useDualBrush"))
    map_dual_brush(*dual, s);

  if (gate(items, "useColorDynamics")) {
    auto& cd = s.color_dynamics;
    cd.enabled = true;
    cd.per_tip = boolean(items, "colorDynamicsPerTip").value_or(true);
    cd.hue_jitter = scaled(items, "H   ", 100.0, 0.0, 1.0, 0.0f);
    cd.saturation_jitter = scaled(items, "Strt", 100.0, 0.0, 1.0, 0.0f);
    cd.brightness_jitter = scaled(items, "Brgh", 100.0, 0.0, 1.0, 0.0f);
    cd.purity = scaled(items, "purity", 100.0, -1.0, 1.0, 0.0f);
    cd.fg_bg = dynamic(items.get("clVr"));
  }

  if (gate(items, "usePaintDynamics")) {
    auto& t = s.transfer;
    t.enabled = true;
    t.opacity = dynamic(items.get("opVr"));
    t.flow = dynamic(items.get("prVr"));
    t.wetness = dynamic(items.get("wtVr"));
    t.mix = dynamic(items.get("mxVr"));
  }

  if (gate(items, "useBrushPose")) {
    auto& p = s.pose;
    p.enabled = true;
    auto tilt = [&](std::string_view key) {
      auto v = number(items, key);
      return v ? clamped(*v * 0.9, -90.0, 90.0) : 0.0f;
    };
    p.tilt_x = tilt("brushPoseTiltX");
    p.tilt_y = tilt("brushPoseTiltY");
    if (auto a = number(items, "brushPoseAngle")) {
      double r = std::fmod(*a, 360.0);
      if (r < 0) r += 360.0;
      p.rotation = static_cast<float>(r);
    }
    p.pressure = scaled(items, "brushPosePressure", 100.0, 0.0, 1.0, 1.0f);
    p.override_tilt = gate(items, "overridePoseTiltX") || gate(items, "overridePoseTiltY");
    p.override_rotation = gate(items, "overridePoseAngle");
    p.override_pressure = gate(items, "overridePosePressure");
  }

  s.noise = boolean(items, "Nose").value_or(false);
  s.wet_edges = boolean(items, "Wtdg").value_or(false);
  s.build_up = boolean(items, "Rpt ").value_or(false);

  if (const Descriptor* options = object(items, "toolOptions")) map_tool_options(*options, s);
  return s;
}

std::optional<AbrImport> map_file_with(const psd::abr::AbrFile& abr, std::string_view group,
                                       base::par::FunctionRef<bool()> cancel,
                                       base::par::FunctionRef<void(float)> progress) {
  AbrImport result;
  result.warnings = abr.warnings;
  Mapper mapper(abr);
  const std::size_t total =
      std::max({abr.legacy.size(), abr.samples.size(), abr.brush_settings.size(), std::size_t{1}});
  auto make = [&](std::string name, BrushSettings brush) {
    result.presets.push_back(BrushPreset{std::move(name), std::move(brush), false, std::string(group)});
  };
  // Asks before item i; false when cancelled.
  auto before = [&](std::size_t i) {
    if (cancel()) return false;
    const float p = std::min(static_cast<float>(i) / static_cast<float>(total), 1.0f);
    if (std::isfinite(p)) progress(p);
    return true;
  };

  if (!abr.legacy.empty()) {
    for (std::size_t i = 0; i < abr.legacy.size(); ++i) {
      if (!before(i)) return std::nullopt;
      const psd::abr::LegacyBrush& b = abr.legacy[i];
      BrushSettings s = import_defaults();
      s.spacing = b.spacing == 0 ? 0.25f : static_cast<float>(b.spacing) / 100.0f;
      std::string fallback;
      if (const auto* sample = std::get_if<psd::abr::AbrSample>(&b.shape)) {
        ConvertedTip tip = mapper.tip(*sample);
        s.tip = paint::brush::Sampled{std::move(tip.tile)};
        s.size = tip.size;
        s.hardness = 1.0f;
        s.aliased = !b.antialias;
        fallback = fmt::format("Sampled Brush {}", i + 1);
      } else {
        const auto& c = std::get<psd::abr::Computed>(b.shape);
        s.tip = paint::brush::Round{};
        s.size = static_cast<float>(std::max<std::uint16_t>(c.diameter, 1));
        s.hardness = std::min(static_cast<float>(c.hardness) / 100.0f, 1.0f);
        s.angle = static_cast<float>(std::bit_cast<std::int16_t>(c.angle));
        s.roundness = std::clamp(static_cast<float>(c.roundness) / 100.0f, 0.01f, 1.0f);
        s.aliased = false;
        fallback = fmt::format("{} px Round", c.diameter);
      }
      std::string name = trim_white(b.name);
      make(name.empty() ? std::move(fallback) : std::move(name), std::move(s));
    }
  } else if (!abr.brush_settings.empty()) {
    for (std::size_t i = 0; i < abr.brush_settings.size(); ++i) {
      if (!before(i)) return std::nullopt;
      const Descriptor& d = abr.brush_settings[i];
      std::string name = trim_white(text(d, "Nm  ").value_or(""));
      if (name.empty()) name = fmt::format("Brush {}", i + 1);
      auto settings = mapper.preset(d);
      if (!settings) {
        mapper.note(fmt::format("\"{}\": its sampled tip is missing from the file; skipped", name));
        continue;
      }
      make(std::move(name), std::move(*settings));
    }
  } else {
    for (std::size_t i = 0; i < abr.samples.size(); ++i) {
      if (!before(i)) return std::nullopt;
      ConvertedTip tip = mapper.tip(abr.samples[i]);
      BrushSettings s = import_defaults();
      s.tip = paint::brush::Sampled{std::move(tip.tile)};
      s.size = tip.size;
      make(fmt::format("Sampled Brush {}", i + 1), std::move(s));
    }
  }

  for (const std::string& n : mapper.notes()) result.warnings.push_back(n);
  if (!mapper.ignored().empty()) {
    std::string keys;
    for (const std::string& k : mapper.ignored()) keys += (keys.empty() ? "" : ", ") + k;
    result.warnings.push_back(fmt::format("settings without a QuorVantis equivalent were ignored: {}", keys));
  }
  progress(1.0f);
  return result;
}

std::expected<AbrImport, std::string> read_abr_with(std::span<const std::uint8_t> bytes, std::string_view group,
                                                    const InterruptHooks& hooks, const psd::Library& library) {
  auto abr = library.parse_abr(bytes);
  if (!abr) return std::unexpected(fmt::format("not a readable .abr brush file: {}", abr.error().text()));
  hooks.progress(0.1f);
  auto scaled_progress = [&](float p) {
    const float v = 0.1f + 0.9f * p;
    if (std::isfinite(v)) hooks.progress(std::clamp(v, 0.0f, 1.0f));
  };
  auto mapped = map_file_with(*abr, group, hooks.cancelled, scaled_progress);
  if (!mapped) return std::unexpected(std::string("cancelled"));
  return std::move(*mapped);
}

}  // namespace quorvantis::io::abr_map
