#include "quorvantis/engine/adjust_params.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "quorvantis/compose/adjust.h"
#include "quorvantis/compose/render.h"
#include "quorvantis/engine/adjust_cmds.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine::adjust_params {

using json = base::json::Value;
namespace da = doc::adjust;

namespace {

// Round half away from zero, in single precision.
float round_half(float v) { return std::round(v); }

// v x 255 x 100, rounded, / 100: a hundredth of a level.
float hundredths(float v) { return round_half(v * 255.0f * 100.0f) / 100.0f; }

std::string hex_of(const Rgb& c) {
  std::string out = "#";
  for (float v : c) {
    const float b = round_half(std::clamp(v, 0.0f, 1.0f) * 255.0f);
    out += fmt::format("{:02x}", static_cast<unsigned>(b));
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A float written in double precision, null when not finite.
json number(float v) { return std::isfinite(v) ? json(static_cast<double>(v)) : json(nullptr); }

template <std::size_t N>
json numbers_of(const std::array<float, N>& values) {
  json a = json::array();
  for (float v : values) a.push_back(number(v));
  return a;
}

std::string command_of(std::string_view kind) { return fmt::format("adjustment `{}`", kind); }

constexpr std::array<std::string_view, 16> kKinds{
    "brightnessContrast", "levels",      "curves",      "exposure",  "vibrance",  "hueSaturation",
    "colorBalance",       "blackWhite",  "photoFilter", "channelMixer", "colorLookup", "invert",
    "posterize",          "threshold",   "gradientMap", "selectiveColor"};

constexpr std::array<std::string_view, 17> kDisplay{
    "Brightness/Contrast", "Levels",        "Curves",        "Exposure",      "Vibrance",     "Hue/Saturation",
    "Color Balance",       "Black & White", "Photo Filter",  "Channel Mixer", "Color Lookup", "Invert",
    "Posterize",           "Threshold",     "Gradient Map",  "Selective Color", "Adjustment"};

constexpr std::array<PhotoFilterPreset, 20> kPhotoFilters{{
    {"warming85", "Warming Filter (85)", {236, 138, 0}},
    {"warmingLBA", "Warming Filter (LBA)", {250, 150, 0}},
    {"warming81", "Warming Filter (81)", {235, 177, 19}},
    {"cooling80", "Cooling Filter (80)", {0, 109, 255}},
    {"coolingLBB", "Cooling Filter (LBB)", {0, 93, 255}},
    {"cooling82", "Cooling Filter (82)", {0, 181, 255}},
    {"red", "Red", {234, 26, 26}},
    {"orange", "Orange", {243, 132, 23}},
    {"yellow", "Yellow", {249, 227, 28}},
    {"green", "Green", {25, 201, 25}},
    {"cyan", "Cyan", {29, 203, 234}},
    {"blue", "Blue", {29, 53, 234}},
    {"violet", "Violet", {155, 29, 234}},
    {"magenta", "Magenta", {227, 24, 227}},
    {"sepia", "Sepia", {172, 122, 51}},
    {"deepRed", "Deep Red", {255, 0, 0}},
    {"deepBlue", "Deep Blue", {0, 34, 205}},
    {"deepEmerald", "Deep Emerald", {0, 140, 0}},
    {"deepYellow", "Deep Yellow", {255, 213, 0}},
    {"underwater", "Underwater", {0, 194, 177}},
}};

constexpr std::array<std::string_view, 6> kHueRanges{"reds", "yellows", "greens", "cyans", "blues", "magentas"};

// Channel keys of a tone space; the fourth, when present, is `black`.
std::span<const std::string_view> channel_keys(da::ToneSpace space) {
  static constexpr std::array<std::string_view, 3> rgb{"red", "green", "blue"};
  static constexpr std::array<std::string_view, 4> cmyk{"cyan", "magenta", "yellow", "black"};
  static constexpr std::array<std::string_view, 3> lab{"lightness", "a", "b"};
  switch (space) {
    case da::ToneSpace::Cmyk: return cmyk;
    case da::ToneSpace::Lab: return lab;
    case da::ToneSpace::Rgb: break;
  }
  return rgb;
}

}  // namespace

EngineError bad(std::string_view command, std::string message) { return invalid_params(command, std::move(message)); }

Read<float> num_in(std::string_view command, std::string_view key, const json& value, float min, float max) {
  if (!value.is_number()) return std::unexpected(bad(command, fmt::format("`{}` must be a number", key)));
  const double d = value.get<double>();
  if (!std::isfinite(d)) return std::unexpected(bad(command, fmt::format("`{}` must be a number", key)));
  // Clamping before narrowing keeps huge values out of the float conversion;
  // the bounds are floats, so the result is the same.
  return static_cast<float>(std::clamp(d, static_cast<double>(min), static_cast<double>(max)));
}

Read<Rgb> color_of(std::string_view command, std::string_view key, const json& value) {
  const auto refuse = [&] {
    return std::unexpected(bad(command, fmt::format("`{}` must be \"#rrggbb\" or [r, g, b] in 0..1", key)));
  };
  if (value.is_string()) {
    std::string_view t = value.get_ref<const std::string&>();
    while (!t.empty() && t.front() == '#') t.remove_prefix(1);
    if (t.size() != 6 && t.size() != 8) return refuse();
    Rgb out{};
    for (std::size_t i = 0; i < 3; ++i) {
      const int hi = hex_digit(t[2 * i]), lo = hex_digit(t[2 * i + 1]);
      if (hi < 0 || lo < 0) return refuse();
      out[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    return out;
  }
  if (value.is_array() && value.size() >= 3) {
    Rgb out{};
    for (std::size_t i = 0; i < 3; ++i) {
      if (!value[i].is_number()) return refuse();
      const double d = value[i].get<double>();
      if (std::isnan(d)) return refuse();
      out[i] = static_cast<float>(std::clamp(d, 0.0, 1.0));
    }
    return out;
  }
  return refuse();
}

// ---- Reader ----

const json* Reader::get(std::string_view key) const {
  if (!value_->is_object()) return nullptr;
  auto it = value_->find(key);
  if (it == value_->end() || it->is_null()) return nullptr;
  return &*it;
}

Read<float> Reader::num(std::string_view key, float fallback, float min, float max) const {
  const json* v = get(key);
  if (!v) return std::clamp(fallback, min, max);
  return num_in(command_, key, *v, min, max);
}

Read<Rgb> Reader::color(std::string_view key, const Rgb& fallback) const {
  const json* v = get(key);
  if (!v) return fallback;
  return color_of(command_, key, *v);
}

Read<std::optional<Reader>> Reader::object(std::string_view key) const {
  const json* v = get(key);
  if (!v) return std::optional<Reader>();
  if (!v->is_object()) return std::unexpected(bad(command_, fmt::format("`{}` must be an object", key)));
  return std::optional<Reader>(Reader(command_, *v));
}

Read<bool> Reader::boolean(std::string_view key, bool fallback) const {
  const json* v = get(key);
  if (!v) return fallback;
  if (!v->is_boolean()) return std::unexpected(bad(command_, fmt::format("`{}` must be true or false", key)));
  return v->get<bool>();
}

Read<std::optional<std::vector<float>>> Reader::numbers(std::string_view key, std::size_t count) const {
  const json* v = get(key);
  if (!v) return std::optional<std::vector<float>>();
  if (!v->is_array() || v->size() != count)
    return std::unexpected(bad(command_, fmt::format("`{}` must be an array of {} numbers", key, count)));
  std::vector<float> out;
  out.reserve(count);
  for (const json& e : *v) {
    auto n = num_in(command_, key, e, -1'000'000.0f, 1'000'000.0f);
    if (!n) return std::unexpected(std::move(n.error()));
    out.push_back(*n);
  }
  return std::optional<std::vector<float>>(std::move(out));
}

// ---- tables ----

std::span<const PhotoFilterPreset> photo_filters() { return kPhotoFilters; }

std::optional<PhotoFilterPreset> photo_filter_preset(std::string_view id) {
  for (const PhotoFilterPreset& p : kPhotoFilters)
    if (p.id == id) return p;
  return std::nullopt;
}

std::string_view kind_name(const da::Adjustment& adjustment) {
  return adjustment.index() < kKinds.size() ? kKinds[adjustment.index()] : std::string_view();
}

std::string_view display_name(const da::Adjustment& adjustment) { return kDisplay[adjustment.index()]; }

json user_keys(const json& params) {
  json out = json::object();
  if (!params.is_object()) return out;
  for (auto it = params.begin(); it != params.end(); ++it) {
    const std::string& k = it.key();
    if (k == "layer" || k == "channel" || k == "coalesce" || k == "targetChannel" || k.starts_with("__")) continue;
    out[k] = it.value();
  }
  return out;
}

// ---- Levels and Curves ----

da::LevelsChannel levels_channel_default() { return {}; }

Read<da::LevelsChannel> levels_channel(const Reader& r, const da::LevelsChannel& c) {
  auto in_black = r.num("inBlack", c.in_black * 255.0f, 0.0f, 253.0f);
  if (!in_black) return std::unexpected(in_black.error());
  auto in_white = r.num("inWhite", c.in_white * 255.0f, 2.0f, 255.0f);
  if (!in_white) return std::unexpected(in_white.error());
  if (*in_white < *in_black + 2.0f) *in_white = *in_black + 2.0f;
  auto gamma = r.num("gamma", c.gamma, 0.01f, 9.99f);
  if (!gamma) return std::unexpected(gamma.error());
  auto out_black = r.num("outBlack", c.out_black * 255.0f, 0.0f, 255.0f);
  if (!out_black) return std::unexpected(out_black.error());
  auto out_white = r.num("outWhite", c.out_white * 255.0f, 0.0f, 255.0f);
  if (!out_white) return std::unexpected(out_white.error());
  return da::LevelsChannel{*in_black / 255.0f, *in_white / 255.0f, *gamma, *out_black / 255.0f, *out_white / 255.0f};
}

da::ToneSpace space_of(const json& params, std::optional<da::ToneSpace> current, color::ColorMode mode) {
  const Reader r("", params);
  if (r.has("cyan") || r.has("magenta") || r.has("yellow") || r.has("black")) return da::ToneSpace::Cmyk;
  if (r.has("a") || r.has("b")) return da::ToneSpace::Lab;
  const bool rgb = r.has("red") || r.has("green") || r.has("blue");
  if (r.has("lightness") && !rgb) return da::ToneSpace::Lab;
  if (rgb) return da::ToneSpace::Rgb;
  if (current) return *current;
  return mode == color::ColorMode::Lab ? da::ToneSpace::Lab : da::ToneSpace::Rgb;
}

namespace {

// Reads the channel object under `key` into `channel` when present.
Read<bool> levels_key(const Reader& r, std::string_view key, da::LevelsChannel& channel) {
  auto sub = r.object(key);
  if (!sub) return std::unexpected(sub.error());
  if (!*sub) return false;
  auto c = levels_channel(**sub, channel);
  if (!c) return std::unexpected(c.error());
  channel = *c;
  return true;
}

Read<da::Levels> read_levels(const Reader& r, const da::Adjustment* base, color::ColorMode mode) {
  da::Levels out;
  std::optional<da::ToneSpace> current;
  if (const auto* b = base ? std::get_if<da::Levels>(base) : nullptr) {
    out = *b;
    current = b->space;
  }
  const da::ToneSpace space = space_of(r.value(), current, mode);
  if (current && *current != space) {
    out.per_channel.fill(da::LevelsChannel{});
    out.black = da::LevelsChannel{};
  }
  const auto keys = channel_keys(space);
  if (space == da::ToneSpace::Lab) {
    auto top = levels_channel(r, out.per_channel[0]);
    if (!top) return std::unexpected(top.error());
    out.per_channel[0] = *top;
  } else {
    auto top = levels_channel(r, out.master);
    if (!top) return std::unexpected(top.error());
    out.master = *top;
    if (auto g = levels_key(r, "gray", out.master); !g) return std::unexpected(g.error());
  }
  for (std::size_t i = 0; i < 3; ++i)
    if (auto c = levels_key(r, keys[i], out.per_channel[i]); !c) return std::unexpected(c.error());
  if (space == da::ToneSpace::Cmyk) {
    if (auto c = levels_key(r, keys[3], out.black); !c) return std::unexpected(c.error());
  } else {
    out.black = da::LevelsChannel{};
  }
  out.space = space;
  return out;
}

bool is_identity(std::span<const da::CurvePoint> c) {
  return c.size() == 2 && c[0] == da::CurvePoint{0.0f, 0.0f} && c[1] == da::CurvePoint{1.0f, 1.0f};
}

Read<da::Curves> read_curves(const Reader& r, const da::Adjustment* base, color::ColorMode mode) {
  da::Curves out;
  std::optional<da::ToneSpace> current;
  if (const auto* b = base ? std::get_if<da::Curves>(base) : nullptr) {
    out = *b;
    current = b->space;
  }
  const da::ToneSpace space = space_of(r.value(), current, mode);
  if (current && *current != space) {
    out.per_channel.fill(da::identity_curve());
    out.black = da::identity_curve();
  }
  const json* composite = r.get("points");
  if (!composite) composite = r.get("gray");
  if (composite) {
    auto c = parse_curve(r.command(), "points", *composite);
    if (!c) return std::unexpected(c.error());
    (space == da::ToneSpace::Lab ? out.per_channel[0] : out.master) = std::move(*c);
  }
  const auto keys = channel_keys(space);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const json* v = r.get(keys[i]);
    if (!v) continue;
    auto c = parse_curve(r.command(), keys[i], *v);
    if (!c) return std::unexpected(c.error());
    (i < 3 ? out.per_channel[i] : out.black) = std::move(*c);
  }
  if (space != da::ToneSpace::Cmyk || is_identity(out.black)) out.black.clear();
  out.space = space;
  return out;
}

}  // namespace

Read<std::vector<da::CurvePoint>> parse_curve(std::string_view command, std::string_view key, const json& value) {
  constexpr std::size_t kMaxPoints = 19;
  const auto refuse = [&] {
    return std::unexpected(
        bad(command, fmt::format("`{}` must be an array of 2..={} [input, output] pairs in 0..255", key, kMaxPoints)));
  };
  if (!value.is_array() || value.size() < 2 || value.size() > 64) return refuse();
  std::vector<da::CurvePoint> points;
  points.reserve(value.size());
  for (const json& e : value) {
    if (!e.is_array() || e.size() != 2 || !e[0].is_number() || !e[1].is_number()) return refuse();
    const double x = e[0].get<double>(), y = e[1].get<double>();
    if (!std::isfinite(x) || !std::isfinite(y)) return refuse();
    points.push_back({static_cast<float>(std::clamp(x, 0.0, 255.0)) / 255.0f,
                      static_cast<float>(std::clamp(y, 0.0, 255.0)) / 255.0f});
  }
  std::stable_sort(points.begin(), points.end(),
                   [](const da::CurvePoint& a, const da::CurvePoint& b) { return a.input < b.input; });
  std::vector<da::CurvePoint> kept;
  for (const da::CurvePoint& p : points)
    if (kept.empty() || p.input - kept.back().input >= 1.0f / 510.0f) kept.push_back(p);
  if (kept.size() < 2 || kept.size() > kMaxPoints) return refuse();
  return kept;
}

json levels_obj(const da::LevelsChannel& c) {
  return json{{"inBlack", number(hundredths(c.in_black))},
              {"inWhite", number(hundredths(c.in_white))},
              {"gamma", number(round_half(c.gamma * 1000.0f) / 1000.0f)},
              {"outBlack", number(hundredths(c.out_black))},
              {"outWhite", number(hundredths(c.out_white))}};
}

json curve_arr(std::span<const da::CurvePoint> curve) {
  json a = json::array();
  if (curve.size() < 2) {
    a.push_back(json::array({0.0, 0.0}));
    a.push_back(json::array({255.0, 255.0}));
    return a;
  }
  for (const da::CurvePoint& p : curve) a.push_back(json::array({number(hundredths(p.input)), number(hundredths(p.output))}));
  return a;
}

Read<std::vector<da::GradientMapStop>> gradient_stops(std::string_view command, const json& value) {
  const auto refuse = [&] {
    return std::unexpected(bad(command, "`stops` must be an array of 2..=64 [location 0..1, colour] pairs"));
  };
  if (!value.is_array() || value.size() < 2 || value.size() > 64) return refuse();
  std::vector<da::GradientMapStop> stops;
  for (const json& e : value) {
    const json* loc = nullptr;
    const json* col = nullptr;
    if (e.is_object() && e.contains("location") && e.contains("color")) {
      loc = &e["location"];
      col = &e["color"];
    } else if (e.is_array() && e.size() == 2) {
      loc = &e[0];
      col = &e[1];
    } else {
      return refuse();
    }
    if (!loc->is_number() || !std::isfinite(loc->get<double>())) return refuse();
    auto c = color_of(command, "stops", *col);
    if (!c) return std::unexpected(c.error());
    stops.emplace_back(static_cast<float>(std::clamp(loc->get<double>(), 0.0, 1.0)), *c);
  }
  std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return stops;
}

std::array<float, 4> mixer_row(std::span<const float> values) {
  std::array<float, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) out[i] = (i < values.size() ? std::clamp(values[i], -200.0f, 200.0f) : 0.0f) / 100.0f;
  return out;
}

std::optional<std::pair<double, double>> eyedropper_point(const json& x, const json& y) {
  if (!x.is_number() || !y.is_number()) return std::nullopt;
  return std::pair{x.get<double>(), y.get<double>()};
}

// ---- from_params ----

namespace {

template <class T>
const T* same_kind(const da::Adjustment* base) {
  return base ? std::get_if<T>(base) : nullptr;
}

#define QV_TRY(var, expr)                                \
  auto var = (expr);                                     \
  if (!var) return std::unexpected(std::move(var.error()))

Read<da::Adjustment> read_kind(std::size_t index, const Reader& r, const da::Adjustment* base,
                               color::ColorMode mode) {
  switch (index) {
    case 0: {
      const da::BrightnessContrast b = same_kind<da::BrightnessContrast>(base) ? *same_kind<da::BrightnessContrast>(base)
                                                                              : da::BrightnessContrast{};
      QV_TRY(legacy, r.boolean("legacy", b.legacy));
      QV_TRY(brightness, r.num("brightness", b.brightness, -150.0f, 150.0f));
      QV_TRY(contrast, r.num("contrast", b.contrast, *legacy ? -100.0f : -50.0f, 100.0f));
      return da::BrightnessContrast{*brightness, *contrast, *legacy};
    }
    case 1: {
      QV_TRY(l, read_levels(r, base, mode));
      return *l;
    }
    case 2: {
      QV_TRY(c, read_curves(r, base, mode));
      return *c;
    }
    case 3: {
      const auto* b = same_kind<da::Exposure>(base);
      const da::Exposure e = b ? *b : da::Exposure{};
      QV_TRY(exposure, r.num("exposure", e.exposure, -20.0f, 20.0f));
      QV_TRY(offset, r.num("offset", e.offset, -0.5f, 0.5f));
      QV_TRY(gamma, r.num("gamma", e.gamma, 0.01f, 9.99f));
      return da::Exposure{*exposure, *offset, *gamma};
    }
    case 4: {
      const auto* b = same_kind<da::Vibrance>(base);
      const da::Vibrance v = b ? *b : da::Vibrance{};
      QV_TRY(vibrance, r.num("vibrance", v.vibrance, -100.0f, 100.0f));
      QV_TRY(saturation, r.num("saturation", v.saturation, -100.0f, 100.0f));
      return da::Vibrance{*vibrance, *saturation};
    }
    case 5: {
      const auto* b = same_kind<da::HueSaturation>(base);
      da::HueSaturation h = b ? *b : da::HueSaturation{};
      QV_TRY(colorize, r.boolean("colorize", h.colorize));
      if (*colorize) {
        float hue_default = 0.0f;
        if (b) {
          hue_default = std::fmod(b->hue, 360.0f);
          if (hue_default < 0.0f) hue_default += 360.0f;
        }
        QV_TRY(hue, r.num("hue", hue_default, 0.0f, 360.0f));
        QV_TRY(sat, r.num("saturation", b ? b->saturation : 0.0f, 0.0f, 100.0f));
        h.hue = *hue;
        h.saturation = *sat;
      } else {
        QV_TRY(hue, r.num("hue", b ? b->hue : 0.0f, -180.0f, 180.0f));
        QV_TRY(sat, r.num("saturation", b ? b->saturation : 0.0f, -100.0f, 100.0f));
        h.hue = *hue;
        h.saturation = *sat;
      }
      h.colorize = *colorize;
      QV_TRY(lightness, r.num("lightness", h.lightness, -100.0f, 100.0f));
      h.lightness = *lightness;
      for (std::size_t i = 0; i < kHueRanges.size(); ++i) {
        QV_TRY(sub, r.object(kHueRanges[i]));
        da::HueRange& range = h.ranges[i];
        if (*sub) {
          const Reader& s = **sub;
          QV_TRY(rh, s.num("hue", range.hue, -180.0f, 180.0f));
          QV_TRY(rs, s.num("saturation", range.saturation, -100.0f, 100.0f));
          QV_TRY(rl, s.num("lightness", range.lightness, -100.0f, 100.0f));
          QV_TRY(bounds, s.numbers("range", 4));
          range.hue = *rh;
          range.saturation = *rs;
          range.lightness = *rl;
          if (*bounds) std::copy_n((*bounds)->begin(), 4, range.bounds.begin());
        }
        range.bounds = da::HueRange::canonical_bounds(range.bounds);
      }
      return h;
    }
    case 6: {
      const auto* b = same_kind<da::ColorBalance>(base);
      da::ColorBalance c = b ? *b : da::ColorBalance{};
      std::array<std::array<float, 3>*, 3> tones{&c.shadows, &c.midtones, &c.highlights};
      constexpr std::array<std::string_view, 3> keys{"shadows", "midtones", "highlights"};
      for (std::size_t i = 0; i < 3; ++i) {
        QV_TRY(list, r.numbers(keys[i], 3));
        if (*list)
          for (std::size_t k = 0; k < 3; ++k) (*tones[i])[k] = std::clamp((**list)[k], -100.0f, 100.0f);
      }
      QV_TRY(preserve, r.boolean("preserveLuminosity", c.preserve_luminosity));
      c.preserve_luminosity = *preserve;
      return c;
    }
    case 7: {
      const auto* b = same_kind<da::BlackWhite>(base);
      da::BlackWhite w = b ? *b : da::BlackWhite{};
      constexpr std::array<std::string_view, 6> keys{"reds", "yellows", "greens", "cyans", "blues", "magentas"};
      for (std::size_t i = 0; i < 6; ++i) {
        QV_TRY(v, r.num(keys[i], w.weights[i], -200.0f, 300.0f));
        w.weights[i] = *v;
      }
      QV_TRY(tint_color, r.color("tintColor", w.tint ? *w.tint : da::kDefaultBlackWhiteTint));
      QV_TRY(tint, r.boolean("tint", w.tint.has_value()));
      w.tint = *tint ? std::optional<std::array<float, 3>>(*tint_color) : std::nullopt;
      return w;
    }
    case 8: {
      const auto* b = same_kind<da::PhotoFilter>(base);
      da::PhotoFilter p = b ? *b : da::PhotoFilter{};
      if (const json* f = r.get("filter")) {
        if (!f->is_string()) return std::unexpected(bad(r.command(), "`filter` must be a preset id"));
        const std::string& id = f->get_ref<const std::string&>();
        const auto preset = photo_filter_preset(id);
        if (!preset) return std::unexpected(bad(r.command(), fmt::format("unknown filter `{}`", id)));
        for (std::size_t i = 0; i < 3; ++i) p.color[i] = static_cast<float>(preset->color[i]) / 255.0f;
      }
      QV_TRY(color, r.color("color", p.color));
      p.color = *color;
      QV_TRY(density, r.num("density", p.density * 100.0f, 0.0f, 100.0f));
      p.density = *density / 100.0f;
      QV_TRY(preserve, r.boolean("preserveLuminosity", p.preserve_luminosity));
      p.preserve_luminosity = *preserve;
      return p;
    }
    case 9: {
      const auto* b = same_kind<da::ChannelMixer>(base);
      da::ChannelMixer m = b ? *b : da::ChannelMixer{};
      QV_TRY(mono, r.boolean("monochrome", m.monochrome));
      const bool gray_key = r.value().is_object() && r.value().contains("gray");
      if (*mono && !(b && b->monochrome) && !gray_key) m.matrix[0] = da::kDefaultMonochromeRow;
      m.monochrome = *mono;
      constexpr std::array<std::string_view, 3> keys{"red", "green", "blue"};
      for (std::size_t i = 0; i < 3; ++i) {
        QV_TRY(row, r.numbers(keys[i], 4));
        if (*row) m.matrix[i] = mixer_row(**row);
      }
      QV_TRY(gray, r.numbers("gray", 4));
      if (*gray) m.matrix[0] = mixer_row(**gray);
      return m;
    }
    case 10: {
      QV_TRY(l, adjust_cmds::lookup_from_params(r.value(), same_kind<da::ColorLookup>(base)));
      return *l;
    }
    case 11:
      return da::Invert{};
    case 12: {
      const auto* b = same_kind<da::Posterize>(base);
      QV_TRY(levels, r.num("levels", b ? static_cast<float>(b->levels) : 4.0f, 2.0f, 255.0f));
      return da::Posterize{static_cast<std::uint32_t>(round_half(*levels))};
    }
    case 13: {
      const auto* b = same_kind<da::Threshold>(base);
      QV_TRY(level, r.num("level", b ? b->level * 255.0f : 128.0f, 1.0f, 255.0f));
      return da::Threshold{round_half(*level) / 255.0f};
    }
    case 14: {
      const auto* b = same_kind<da::GradientMap>(base);
      da::GradientMap g = b ? *b : da::GradientMap{};
      if (const json* s = r.get("stops")) {
        QV_TRY(stops, gradient_stops(r.command(), *s));
        g.stops = std::move(*stops);
      }
      QV_TRY(reverse, r.boolean("reverse", g.reverse));
      QV_TRY(dither, r.boolean("dither", g.dither));
      g.reverse = *reverse;
      g.dither = *dither;
      return g;
    }
    case 15: {
      QV_TRY(s, adjust_cmds::selective_from_params(r.value(), same_kind<da::SelectiveColor>(base)));
      return *s;
    }
    default:
      break;
  }
  return da::Invert{};
}

}  // namespace

Read<da::Adjustment> from_params(std::string_view kind, const json& params, const da::Adjustment* base,
                                 color::ColorMode mode) {
  const std::string command = command_of(kind);
  if (!params.is_null() && !params.is_object()) return std::unexpected(bad(command, "params must be an object"));
  const auto it = std::find(kKinds.begin(), kKinds.end(), kind);
  if (it == kKinds.end()) return std::unexpected(bad("adjustment", fmt::format("unknown adjustment kind `{}`", kind)));
  const json empty = json::object();
  const Reader r(command, params.is_null() ? empty : params);
  return read_kind(static_cast<std::size_t>(it - kKinds.begin()), r, base, mode);
}

// ---- to_params ----

json to_params(const da::Adjustment& adjustment) {
  json o = json::object();
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, da::BrightnessContrast>) {
          o["brightness"] = number(a.brightness);
          o["contrast"] = number(a.contrast);
          o["legacy"] = a.legacy;
        } else if constexpr (std::is_same_v<T, da::Levels>) {
          o = levels_obj(a.master);
          const auto keys = channel_keys(a.space);
          for (std::size_t i = 0; i < 3; ++i) o[std::string(keys[i])] = levels_obj(a.per_channel[i]);
          if (a.space == da::ToneSpace::Cmyk) o["black"] = levels_obj(a.black);
          if (a.space == da::ToneSpace::Lab) o.update(levels_obj(a.per_channel[0]));
        } else if constexpr (std::is_same_v<T, da::Curves>) {
          o["points"] = curve_arr(a.space == da::ToneSpace::Lab ? a.per_channel[0] : a.master);
          const auto keys = channel_keys(a.space);
          for (std::size_t i = 0; i < 3; ++i) o[std::string(keys[i])] = curve_arr(a.per_channel[i]);
          if (a.space == da::ToneSpace::Cmyk) o["black"] = curve_arr(a.black);
        } else if constexpr (std::is_same_v<T, da::Exposure>) {
          o["exposure"] = number(a.exposure);
          o["offset"] = number(a.offset);
          o["gamma"] = number(a.gamma);
        } else if constexpr (std::is_same_v<T, da::Vibrance>) {
          o["vibrance"] = number(a.vibrance);
          o["saturation"] = number(a.saturation);
        } else if constexpr (std::is_same_v<T, da::HueSaturation>) {
          o["hue"] = number(a.hue);
          o["saturation"] = number(a.saturation);
          o["lightness"] = number(a.lightness);
          o["colorize"] = a.colorize;
          for (std::size_t i = 0; i < kHueRanges.size(); ++i) {
            const da::HueRange& h = a.ranges[i];
            o[std::string(kHueRanges[i])] = json{{"hue", number(h.hue)},
                                                 {"saturation", number(h.saturation)},
                                                 {"lightness", number(h.lightness)},
                                                 {"range", numbers_of(h.bounds)}};
          }
        } else if constexpr (std::is_same_v<T, da::ColorBalance>) {
          o["shadows"] = numbers_of(a.shadows);
          o["midtones"] = numbers_of(a.midtones);
          o["highlights"] = numbers_of(a.highlights);
          o["preserveLuminosity"] = a.preserve_luminosity;
        } else if constexpr (std::is_same_v<T, da::BlackWhite>) {
          constexpr std::array<std::string_view, 6> keys{"reds", "yellows", "greens", "cyans", "blues", "magentas"};
          for (std::size_t i = 0; i < 6; ++i) o[std::string(keys[i])] = number(a.weights[i]);
          o["tint"] = a.tint.has_value();
          o["tintColor"] = hex_of(a.tint ? *a.tint : da::kDefaultBlackWhiteTint);
        } else if constexpr (std::is_same_v<T, da::PhotoFilter>) {
          o["color"] = hex_of(a.color);
          o["density"] = number(round_half(a.density * 1000.0f) / 10.0f);
          o["preserveLuminosity"] = a.preserve_luminosity;
        } else if constexpr (std::is_same_v<T, da::ChannelMixer>) {
          const auto row = [](const std::array<float, 4>& r) {
            std::array<float, 4> out{};
            for (std::size_t i = 0; i < 4; ++i) out[i] = round_half(r[i] * 1000.0f) / 10.0f;
            return numbers_of(out);
          };
          o["red"] = row(a.matrix[0]);
          o["green"] = row(a.matrix[1]);
          o["blue"] = row(a.matrix[2]);
          o["monochrome"] = a.monochrome;
          if (a.monochrome) o["gray"] = row(a.matrix[0]);
        } else if constexpr (std::is_same_v<T, da::ColorLookup>) {
          o["interpolation"] = a.tetrahedral ? "tetrahedral" : "trilinear";
          o["dither"] = a.dither;
        } else if constexpr (std::is_same_v<T, da::Posterize>) {
          o["levels"] = a.levels;
        } else if constexpr (std::is_same_v<T, da::Threshold>) {
          o["level"] = number(round_half(a.level * 255.0f));
        } else if constexpr (std::is_same_v<T, da::GradientMap>) {
          json stops = json::array();
          for (const auto& [loc, c] : a.stops) stops.push_back(json::array({number(loc), hex_of(c)}));
          o["stops"] = std::move(stops);
          o["reverse"] = a.reverse;
          o["dither"] = a.dither;
        } else if constexpr (std::is_same_v<T, da::SelectiveColor>) {
          constexpr std::array<std::string_view, 9> keys{"reds",  "yellows", "greens",   "cyans", "blues",
                                                         "magentas", "whites", "neutrals", "blacks"};
          o["method"] = a.relative ? "relative" : "absolute";
          for (std::size_t i = 0; i < 9; ++i) o[std::string(keys[i])] = numbers_of(a.adjustments[i]);
        }
        // Invert and imported adjustments have no settings: {}.
      },
      adjustment);
  return o;
}

// ---- Curves eyedroppers ----

bool curve_round_trip_keeps_anchor(std::span<const da::CurvePoint> curve, da::CurvePoint anchor) {
  auto back = parse_curve("curves eyedropper", "curve", curve_arr(curve));
  if (!back || back->size() != curve.size()) return false;
  const float ax = std::clamp(hundredths(anchor.input), 0.0f, 255.0f) / 255.0f;
  const float ay = std::clamp(hundredths(anchor.output), 0.0f, 255.0f) / 255.0f;
  return std::any_of(back->begin(), back->end(), [&](const da::CurvePoint& p) {
    return std::fabs(p.input - ax) <= 1e-6f && std::fabs(p.output - ay) <= 1e-6f;
  });
}

void move_curve_endpoint(std::vector<da::CurvePoint>& curve, float value, bool black) {
  const float v = std::clamp(value, 0.0f, 1.0f);
  std::vector<da::CurvePoint> moved = curve;
  for (da::CurvePoint& p : moved) p.input = black ? p.input * (1.0f - v) + v : p.input * v;
  const da::CurvePoint anchor{v, black ? 0.0f : 1.0f};
  if (curve_round_trip_keeps_anchor(moved, anchor)) {
    curve = std::move(moved);
    return;
  }
  // The move would merge points: the end of the curve is forced instead.
  if (curve.empty()) return;
  if (black) {
    const std::size_t from = curve.size() >= 2 ? curve.size() - 2 : 0;
    for (std::size_t i = from; i < curve.size(); ++i) curve[i].output = 0.0f;
  } else {
    for (std::size_t i = 0; i < std::min<std::size_t>(2, curve.size()); ++i) curve[i].output = 1.0f;
  }
}

float inverse_master_target(std::span<const da::CurvePoint> master, float target) {
  if (master.size() < 2 || is_identity(master)) return target;
  const std::vector<float> lut = compose::adjust::curve_lut(master);
  if (lut.size() < 2) return target;
  std::size_t best = 0;
  float best_d = std::fabs(lut[0] - target);
  for (std::size_t i = 1; i < lut.size(); ++i) {
    const float d = std::fabs(lut[i] - target);
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return static_cast<float>(best) / static_cast<float>(lut.size() - 1);
}

Read<da::Curves> curves_eyedropper(const json& params, Point point, const Rgb& sample, color::ColorMode mode) {
  constexpr std::string_view kCommand = "curves eyedropper";
  for (float c : sample)
    if (!std::isfinite(c)) return std::unexpected(bad(kCommand, "sample components must be finite"));
  const bool gray_doc = mode == color::ColorMode::Grayscale;
  if (gray_doc && point == Point::Gray)
    return std::unexpected(bad(kCommand, "Neutral Gray is unavailable for Grayscale documents"));
  if (!gray_doc && mode != color::ColorMode::Rgb)
    return std::unexpected(bad(kCommand, "only RGB and Grayscale documents are supported"));
  auto read = from_params("curves", params, nullptr, mode);
  if (!read) return std::unexpected(std::move(read.error()));
  auto* curves = std::get_if<da::Curves>(&*read);
  if (!curves) return std::unexpected(bad(kCommand, "expected a Curves adjustment"));
  Rgb s = sample;
  for (float& c : s) c = std::clamp(c, 0.0f, 1.0f);

  if (point != Point::Gray) {
    const bool black = point == Point::Black;
    if (gray_doc) {
      move_curve_endpoint(curves->master, (s[0] + s[1] + s[2]) / 3.0f, black);
      return *curves;
    }
    for (std::size_t i = 0; i < 3; ++i) move_curve_endpoint(curves->per_channel[i], s[i], black);
    if (!curves->master.empty()) (black ? curves->master.front() : curves->master.back()).output = black ? 0.0f : 1.0f;
    return *curves;
  }

  const float luma = 0.2126f * s[0] + 0.7152f * s[1] + 0.0722f * s[2];
  const float t = std::clamp(inverse_master_target(curves->master, luma), 0.0f, 1.0f);
  for (std::size_t i = 0; i < 3; ++i) {
    std::vector<da::CurvePoint>& curve = curves->per_channel[i];
    const float si = s[i];
    std::vector<da::CurvePoint> copy = curve;
    auto near = std::find_if(copy.begin(), copy.end(),
                             [&](const da::CurvePoint& p) { return std::fabs(p.input - si) <= 1.0f / 510.0f; });
    if (near != copy.end()) {
      *near = {si, t};
    } else if (copy.size() < 19) {
      copy.push_back({si, t});
    } else if (copy.size() > 2) {
      std::size_t best = 1;
      for (std::size_t k = 2; k + 1 < copy.size(); ++k)
        if (std::fabs(copy[k].input - si) < std::fabs(copy[best].input - si)) best = k;
      copy[best] = {si, t};
    }
    std::stable_sort(copy.begin(), copy.end(),
                     [](const da::CurvePoint& a, const da::CurvePoint& b) { return a.input < b.input; });
    if (curve_round_trip_keeps_anchor(copy, {si, t})) {
      curve = std::move(copy);
      continue;
    }
    // The new point would merge with a neighbour: flatten the curve around
    // the sample instead.
    if (curve.empty()) continue;
    const std::size_t last = curve.size() - 1;
    const std::size_t p = static_cast<std::size_t>(
        std::count_if(curve.begin(), curve.end(), [&](const da::CurvePoint& q) { return q.input < si; }));
    std::size_t lo = p > 0 ? p - 1 : 0;
    std::size_t hi = std::min(p, last);
    if (lo == hi) {
      if (hi < last)
        ++hi;
      else if (lo > 0)
        --lo;
    }
    curve[lo].output = t;
    curve[hi].output = t;
  }
  return *curves;
}

Read<std::optional<da::Curves>> curves_eyedropper_from_params(const Session& session, const json& params) {
  constexpr std::string_view kCommand = "curves eyedropper";
  if (!params.is_object() || !params.contains("eyedropper")) return std::optional<da::Curves>();
  const json& e = params["eyedropper"];
  std::optional<Point> point;
  if (e.is_object())
    if (auto it = e.find("point"); it != e.end() && it->is_string()) {
      const std::string& p = it->get_ref<const std::string&>();
      if (p == "black") point = Point::Black;
      if (p == "gray") point = Point::Gray;
      if (p == "white") point = Point::White;
    }
  if (!point) return std::unexpected(bad(kCommand, "`eyedropper.point` must be \"black\", \"gray\" or \"white\""));
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  const doc::Document& d = *st->document();
  Rgb sample{};
  if (auto c = e.find("color"); c != e.end()) {
    if (!c->is_array() || c->size() != 3 || !(*c)[0].is_number() || !(*c)[1].is_number() || !(*c)[2].is_number())
      return std::unexpected(bad(kCommand, "`eyedropper.color` must be [r, g, b] in 0..1"));
    for (std::size_t i = 0; i < 3; ++i) sample[i] = static_cast<float>((*c)[i].get<double>());
  } else {
    auto at = e.find("at");
    if (at == e.end()) return std::unexpected(bad(kCommand, "`eyedropper` needs `at` [x, y] or `color` [r, g, b]"));
    std::optional<std::pair<double, double>> xy;
    if (at->is_array() && at->size() == 2) xy = eyedropper_point((*at)[0], (*at)[1]);
    if (!xy || !std::isfinite(xy->first) || !std::isfinite(xy->second))
      return std::unexpected(bad(kCommand, "`eyedropper.at` must be [x, y] in document pixels"));
    if (xy->first < 0.0 || xy->second < 0.0 || xy->first >= static_cast<double>(d.size.width) ||
        xy->second >= static_cast<double>(d.size.height))
      return std::unexpected(bad(kCommand, "`eyedropper.at` is outside the image"));
    const auto x = static_cast<std::int32_t>(std::floor(xy->first));
    const auto y = static_cast<std::int32_t>(std::floor(xy->second));
    auto px = compose::render_tiled(d, geom::Rect{x, y, x + 1, y + 1}, compose::kTileSide);
    if (!px || px->pixels.empty()) return std::unexpected(failed("the sampled pixel could not be rendered"));
    const auto& p = px->pixels[0];
    if (!(p[3] > 0.0f)) return std::unexpected(bad(kCommand, "the sampled pixel is transparent"));
    sample = {p[0], p[1], p[2]};
  }
  json rest = params;
  rest.erase("eyedropper");
  auto curves = curves_eyedropper(rest, *point, sample, d.mode);
  if (!curves) return std::unexpected(std::move(curves.error()));
  return std::optional<da::Curves>(std::move(*curves));
}

}  // namespace quorvantis::engine::adjust_params
