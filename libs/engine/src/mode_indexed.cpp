// Image > Mode > Indexed Color and Color Table.

#include <cmath>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "quorvantis/algo/quantize.h"
#include "quorvantis/compose/render.h"
#include "quorvantis/engine/mode_cmds.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine::mode_cmds {

using base::json::Value;
using color::ColorMode;
namespace q = algo::quantize;

namespace {

constexpr std::string_view kIndexedId = "image.mode.indexedColor";

using Rgb8 = std::array<std::uint8_t, 3>;

std::uint8_t round_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0)); }

std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// Two characters of hex, or a plus sign and one hex digit.
std::optional<std::uint8_t> hex_pair(char a, char b) {
  const auto lo = hex_digit(b);
  if (!lo) return std::nullopt;
  if (a == '+') return static_cast<std::uint8_t>(*lo);
  const auto hi = hex_digit(a);
  if (!hi) return std::nullopt;
  return static_cast<std::uint8_t>(*hi * 16 + *lo);
}

std::string hex_text(const Rgb8& c) { return fmt::format("#{:02x}{:02x}{:02x}", c[0], c[1], c[2]); }

// One lenient choice: absent or not a text gives the default.
template <class T>
std::expected<T, EngineError> choice(const Value& params, const char* key, T fallback,
                                     std::optional<T> (*lookup)(std::string_view), std::string_view message) {
  if (!params.contains(key) || !params[key].is_string()) return fallback;
  auto found = lookup(params[key].get_ref<const std::string&>());
  if (!found) return std::unexpected(bad(kIndexedId, std::string(message)));
  return *found;
}

std::optional<q::ForcedColors> forced_from_id(std::string_view id) {
  if (id == "none") return q::ForcedColors::None;
  if (id == "blackWhite" || id == "blackAndWhite") return q::ForcedColors::BlackWhite;
  if (id == "primaries") return q::ForcedColors::Primaries;
  if (id == "web") return q::ForcedColors::Web;
  return std::nullopt;
}

std::optional<q::DitherKind> dither_from_id(std::string_view id) {
  if (id == "none") return q::DitherKind::None;
  if (id == "diffusion") return q::DitherKind::Diffusion;
  if (id == "pattern") return q::DitherKind::Pattern;
  if (id == "noise") return q::DitherKind::Noise;
  return std::nullopt;
}

struct IndexedParams {
  q::PaletteKind palette = q::PaletteKind::Selective;
  q::ForcedColors forced = q::ForcedColors::BlackWhite;
  q::DitherKind dither = q::DitherKind::Diffusion;
  std::size_t colors = 256;
  float amount = 0.75f;
  bool transparency = true;
};

std::expected<IndexedParams, EngineError> read_indexed(const Value& raw) {
  static const Value kEmpty = Value::object();
  const Value& p = raw.is_object() ? raw : kEmpty;
  IndexedParams out;
  auto palette = choice(p, "palette", out.palette, &q::palette_kind_from_id,
                        "palette: exact|systemMac|systemWindows|web|uniform|perceptual|selective|adaptive");
  if (!palette) return std::unexpected(palette.error());
  auto forced = choice(p, "forced", out.forced, &forced_from_id, "forced: none|blackWhite|primaries|web");
  if (!forced) return std::unexpected(forced.error());
  auto dither = choice(p, "dither", out.dither, &dither_from_id, "dither: none|diffusion|pattern|noise");
  if (!dither) return std::unexpected(dither.error());
  out.palette = *palette;
  out.forced = *forced;
  out.dither = *dither;
  if (p.contains("colors")) {
    const Value& c = p["colors"];
    const double v = c.is_number() ? c.get<double>() : std::nan("");
    if (!(v >= 2.0 && v <= 256.0) || v != std::floor(v))
      return std::unexpected(bad(kIndexedId, "colors must be an integer from 2 to 256"));
    out.colors = static_cast<std::size_t>(v);
  }
  if (p.contains("amount") && p["amount"].is_number())
    out.amount = static_cast<float>(std::clamp(p["amount"].get<double>(), 0.0, 100.0) / 100.0);
  if (p.contains("transparency") && p["transparency"].is_boolean()) out.transparency = p["transparency"].get<bool>();
  return out;
}

float dist2(const raster::Rgba& px, const Rgb8& c) {
  float d = 0.0f;
  for (int k = 0; k < 3; ++k) {
    const float e = px[k] - static_cast<float>(c[k]) / 255.0f;
    d += e * e;
  }
  return d;
}

std::size_t nearest_entry(const std::vector<Rgb8>& table, const raster::Rgba& px) {
  std::size_t best = 0;
  float best_d = 0.0f;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const float d = dist2(px, table[i]);
    if (i == 0 || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

// Repaints every top-level raster layer with the new table, keeping a
// pixel's entry where the new table still has it.
void remap_layers(doc::Document& document, const doc::mode::ColorTable& before, const doc::mode::ColorTable& after) {
  for (doc::Layer& layer : document.layers) {
    auto* surface = std::get_if<raster::Surface>(&layer.content);
    if (!surface) continue;
    const geom::Rect bounds = surface->content_bounds();
    if (bounds.is_empty()) continue;
    auto samples = surface->read_region(bounds);
    if (!samples) continue;
    const color::PixelFormat format = surface->format();
    const std::size_t ch = format.channels();
    for (std::size_t i = 0; i + ch <= samples->size(); i += ch) {
      const std::span<float> px_samples(samples->data() + i, ch);
      raster::Rgba px = raster::to_rgba(format, px_samples);
      if (!(px[3] > 0.0f)) continue;
      const std::size_t o = before.colors.empty() ? 0 : nearest_entry(before.colors, px);
      const std::size_t n = o < after.colors.size() ? o : nearest_entry(after.colors, px);
      const Rgb8& c = after.colors[n];
      px = {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, after.transparent && *after.transparent == o ? 0.0f : px[3]};
      raster::from_rgba_into(format, px, px_samples);
    }
    surface->write_region(bounds, *samples);
    surface->prune();
  }
}

Value describe(const doc::mode::ColorTable& table) {
  Value colors = Value::array();
  for (const Rgb8& c : table.colors) colors.push_back(hex_text(c));
  return Value{{"colors", std::move(colors)},
               {"transparent", table.transparent ? Value(*table.transparent) : Value(nullptr)}};
}

// Unsigned decimal with at most one leading plus sign.
std::optional<std::size_t> entry_index(std::string_view key) {
  if (!key.empty() && key.front() == '+') key.remove_prefix(1);
  if (key.empty() || key.size() > 9) return std::nullopt;
  std::size_t v = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::size_t>(c - '0');
  }
  return v;
}

}  // namespace

std::optional<Rgb8> parse_color(const Value& value) {
  if (value.is_array()) {
    if (value.size() < 3) return std::nullopt;
    Rgb8 out;
    for (std::size_t i = 0; i < 3; ++i) {
      if (!value[i].is_number()) return std::nullopt;
      out[i] = round_byte(value[i].get<double>());
    }
    return out;
  }
  if (!value.is_string()) return std::nullopt;
  std::string_view text = value.get_ref<const std::string&>();
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() < 6) return std::nullopt;
  Rgb8 out;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto b = hex_pair(text[2 * i], text[2 * i + 1]);
    if (!b) return std::nullopt;
    out[i] = *b;
  }
  return out;
}

std::optional<std::vector<Rgb8>> preset_table(std::string_view name) {
  if (name == "web") return q::web_palette();
  if (name == "system" || name == "systemMac") return q::mac_palette();
  if (name == "systemWindows") return q::windows_palette();
  using Ramp = std::array<float, 3> (*)(float);
  Ramp ramp = nullptr;
  if (name == "grayscale") {
    ramp = [](float x) { return std::array<float, 3>{x, x, x}; };
  } else if (name == "blackBody") {
    ramp = [](float x) {
      const float t = 3.0f * x;
      return std::array<float, 3>{std::min(t, 1.0f), std::clamp(t - 1.0f, 0.0f, 1.0f), std::clamp(t - 2.0f, 0.0f, 1.0f)};
    };
  } else if (name == "spectrum") {
    ramp = [](float x) {
      const float h = x * 300.0f / 60.0f;
      const float f = 1.0f - std::fabs(h - 2.0f * std::trunc(h / 2.0f) - 1.0f);
      switch (static_cast<int>(std::trunc(h))) {
        case 0: return std::array<float, 3>{1.0f, f, 0.0f};
        case 1: return std::array<float, 3>{f, 1.0f, 0.0f};
        case 2: return std::array<float, 3>{0.0f, 1.0f, f};
        case 3: return std::array<float, 3>{0.0f, f, 1.0f};
        default: return std::array<float, 3>{f, 0.0f, 1.0f};
      }
    };
  } else {
    return std::nullopt;
  }
  std::vector<Rgb8> out(256);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = ramp(static_cast<float>(i) / 255.0f);
    for (int k = 0; k < 3; ++k) out[i][k] = round_byte(std::clamp(c[k], 0.0f, 1.0f) * 255.0f);
  }
  return out;
}

Reply indexed_color(Session& session, const Value& params) {
  auto p = read_indexed(params);
  if (!p) return std::unexpected(std::move(p.error()));
  if (!session.active_state()) return std::unexpected(EngineError::NoDocument{});

  auto reply = session.edit("Indexed Color", [&](doc::Document& d, std::optional<doc::LayerId>& active)
                                                 -> std::expected<Value, EngineError> {
    auto flat = compose::flatten(d);
    if (!flat) return std::unexpected(failed(flat.error().message()));
    std::size_t colors = p->colors;
    bool has_transparency = false;
    if (p->transparency) {
      has_transparency = std::any_of(flat->pixels.begin(), flat->pixels.end(),
                                     [](const raster::Rgba& px) { return px[3] < 0.5f; });
      if (has_transparency) colors = std::max<std::size_t>(colors - 1, 2);
    } else {
      flat->flatten_over({1.0f, 1.0f, 1.0f});
    }
    std::span<raster::Rgba> pixels(flat->pixels.data(), flat->pixels.size());
    auto palette = q::build_palette(pixels, p->palette, colors, p->forced);
    if (!palette) return std::unexpected(bad(kIndexedId, palette.error()));
    std::optional<std::uint8_t> transparent;
    if (has_transparency && palette->size() <= 255) {
      transparent = static_cast<std::uint8_t>(palette->size());
      palette->push_back({255, 255, 255});
    }
    q::quantize(pixels, flat->width(), *palette, p->amount, p->dither, transparent);
    single_layer(d, active, ColorMode::Indexed, pixels, transparent ? "Index" : "Background", !transparent);
    d.color_table = doc::mode::ColorTable{*palette, transparent};
    return Value{{"colors", palette->size()}, {"transparentIndex", transparent ? Value(*transparent) : Value(nullptr)}};
  });
  return reply;
}

Reply color_table(Session& session, const Value& raw) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  const doc::Document& current = *st->document();
  if (!current.color_table) return std::unexpected(failed("the document has no color table"));
  static const Value kEmpty = Value::object();
  const Value& p = raw.is_object() ? raw : kEmpty;

  doc::mode::ColorTable next = *current.color_table;
  if (p.contains("table") && p["table"].is_string()) {
    const std::string& name = p["table"].get_ref<const std::string&>();
    if (name != "custom") {
      auto preset = preset_table(name);
      if (!preset) return std::unexpected(bad(fmt::format("unknown table `{}`", name)));
      next.colors = std::move(*preset);
    }
  }
  if (p.contains("colors") && p["colors"].is_array()) {
    std::vector<Rgb8> colors;
    for (const Value& v : p["colors"]) {
      auto c = parse_color(v);
      if (!c) return std::unexpected(bad("colors: [\"#rrggbb\" | [r, g, b], \u2026]"));
      colors.push_back(*c);
    }
    if (colors.empty() || colors.size() > 256) return std::unexpected(bad("a color table has 1 to 256 entries"));
    next.colors = std::move(colors);
  }
  if (p.contains("entries") && p["entries"].is_object()) {
    for (const auto& [key, value] : p["entries"].items()) {
      const auto index = entry_index(key);
      if (!index) return std::unexpected(bad(fmt::format("entry index `{}`", key)));
      const auto c = parse_color(value);
      if (!c) return std::unexpected(bad(fmt::format("entry {}: bad colour", *index)));
      if (*index >= next.colors.size())
        return std::unexpected(bad(fmt::format("entry {} is past the table ({} entries)", *index, next.colors.size())));
      next.colors[*index] = *c;
    }
  }
  if (p.contains("transparent")) {
    const Value& t = p["transparent"];
    if (t.is_null()) next.transparent.reset();
    else if (t.is_number_integer() && t.get<std::int64_t>() >= 0 &&
             static_cast<std::uint64_t>(t.get<std::int64_t>()) < next.colors.size())
      next.transparent = static_cast<std::uint8_t>(t.get<std::int64_t>());
  }
  const doc::mode::ColorTable& before = *current.color_table;
  if (next == before) return describe(next);
  // A transparent entry left past a shortened table still decides the remap
  // but names no colour, so it is not stored.
  doc::mode::ColorTable stored = next;
  if (stored.transparent && *stored.transparent >= stored.colors.size()) stored.transparent.reset();
  const doc::mode::ColorTable previous = before;
  auto r = session.edit("Color Table", [&](doc::Document& d, std::optional<doc::LayerId>&)
                                           -> std::expected<void, EngineError> {
    remap_layers(d, previous, next);
    d.color_table = stored;
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return describe(stored);
}

}  // namespace quorvantis::engine::mode_cmds
