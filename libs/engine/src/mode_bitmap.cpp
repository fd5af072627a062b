// Image > Mode > Bitmap and Duotone.

#include <algorithm>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "quorvantis/algo/quantize.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/compose/render.h"
#include "quorvantis/engine/mode_cmds.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine::mode_cmds {

using base::json::Value;
using color::ColorMode;
namespace q = algo::quantize;

namespace {

constexpr std::string_view kBitmapId = "image.mode.bitmap";
constexpr std::string_view kDuotoneId = "image.mode.duotone";

const Value& object_or_empty(const Value& raw) {
  static const Value kEmpty = Value::object();
  return raw.is_object() ? raw : kEmpty;
}

std::optional<double> number(const Value& p, const char* key) {
  if (!p.contains(key) || !p[key].is_number()) return std::nullopt;
  return p[key].get<double>();
}

std::expected<q::BitmapMethod, EngineError> read_method(const Value& p, float resolution) {
  q::BitmapMethod m;
  std::string text = "diffusion";
  if (p.contains("method") && p["method"].is_string()) text = p["method"].get<std::string>();
  if (text == "diffusion") {
    m.kind = q::BitmapMethod::Kind::Diffusion;
  } else if (text == "threshold" || text == "threshold50") {
    m.kind = q::BitmapMethod::Kind::Threshold;
  } else if (text == "pattern") {
    m.kind = q::BitmapMethod::Kind::Pattern;
  } else if (text == "halftone") {
    m.kind = q::BitmapMethod::Kind::Halftone;
    const double frequency = std::clamp(number(p, "frequency").value_or(53.0), 1.0, 999.0);
    m.angle = static_cast<float>(number(p, "angle").value_or(45.0));
    std::string shape;
    if (p.contains("shape") && p["shape"].is_string()) shape = p["shape"].get<std::string>();
    m.shape = shape == "ellipse"   ? q::HalftoneShape::Ellipse
              : shape == "line"    ? q::HalftoneShape::Line
              : shape == "square"  ? q::HalftoneShape::Square
              : shape == "diamond" ? q::HalftoneShape::Diamond
              : shape == "cross"   ? q::HalftoneShape::Cross
                                   : q::HalftoneShape::Round;
    m.cell = std::max(static_cast<float>(std::max(double(resolution), 1.0) / frequency), 2.0f);
  } else {
    return std::unexpected(bad(kBitmapId, fmt::format("method `{}` (threshold|pattern|diffusion|halftone)", text)));
  }
  return m;
}

doc::mode::DuotoneInk read_ink(const Value& element, doc::mode::DuotoneInk ink) {
  if (!element.is_object()) return ink;
  if (element.contains("name") && element["name"].is_string()) ink.name = element["name"].get<std::string>();
  if (element.contains("color"))
    if (auto c = parse_color(element["color"])) ink.color = {(*c)[0] / 255.0f, (*c)[1] / 255.0f, (*c)[2] / 255.0f};
  if (element.contains("curve") && element["curve"].is_array()) {
    std::vector<doc::adjust::CurvePoint> points;
    for (const Value& pt : element["curve"])
      if (pt.is_array() && pt.size() >= 2 && pt[0].is_number() && pt[1].is_number())
        points.push_back({static_cast<float>(pt[0].get<double>() / 100.0), static_cast<float>(pt[1].get<double>() / 100.0)});
    if (points.size() >= 2) {
      std::stable_sort(points.begin(), points.end(),
                       [](const auto& a, const auto& b) { return base::total_less(a.input, b.input); });
      ink.curve = std::move(points);
    }
  }
  return ink;
}

}  // namespace

std::vector<doc::mode::DuotoneInk> default_inks(std::size_t count) {
  static const std::array<std::pair<const char*, std::array<float, 3>>, 4> kInks{{
      {"Black", {0.0f, 0.0f, 0.0f}},
      {"Warm Brown", {0.62f, 0.38f, 0.18f}},
      {"Gold", {0.86f, 0.68f, 0.18f}},
      {"Slate Blue", {0.27f, 0.38f, 0.58f}},
  }};
  std::vector<doc::mode::DuotoneInk> out;
  for (std::size_t i = 0; i < std::min(count, kInks.size()); ++i)
    out.push_back(doc::mode::DuotoneInk::create(kInks[i].first, kInks[i].second));
  return out;
}

Reply bitmap(Session& session, const Value& raw) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  const Value& p = object_or_empty(raw);
  auto method = read_method(p, st->document()->resolution_dpi);
  if (!method) return std::unexpected(std::move(method.error()));

  auto done = session.edit("Bitmap", [&](doc::Document& d, std::optional<doc::LayerId>& active)
                                      -> std::expected<void, EngineError> {
    const geom::Rect canvas{0, 0, static_cast<std::int32_t>(d.size.width), static_cast<std::int32_t>(d.size.height)};
    auto flat = compose::render_tiled(d, canvas, compose::kTileSide);
    if (!flat) return std::unexpected(failed(flat.error().message()));
    std::vector<float> gray(flat->pixels.size());
    for (std::size_t i = 0; i < gray.size(); ++i) {
      const raster::Rgba& px = flat->pixels[i];
      const float a = px[3];
      const float red = px[0] * a + (1.0f - a), green = px[1] * a + (1.0f - a), blue = px[2] * a + (1.0f - a);
      gray[i] = 0.299f * red + 0.587f * green + 0.114f * blue;
    }
    q::to_bitmap(gray, flat->width(), *method);
    std::vector<raster::Rgba> pixels(gray.size());
    for (std::size_t i = 0; i < gray.size(); ++i) pixels[i] = {gray[i], gray[i], gray[i], 1.0f};
    single_layer(d, active, ColorMode::Bitmap, pixels, "Background", true);
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return Value(nullptr);
}

Reply duotone(Session& session, const Value& raw) {
  const Value& p = object_or_empty(raw);
  std::size_t count = 2;
  if (p.contains("type") && p["type"].is_string()) {
    const std::string& type = p["type"].get_ref<const std::string&>();
    if (type == "monotone") count = 1;
    else if (type == "duotone") count = 2;
    else if (type == "tritone") count = 3;
    else if (type == "quadtone") count = 4;
    else return std::unexpected(bad(kDuotoneId, fmt::format("type `{}` (monotone|duotone|tritone|quadtone)", type)));
  }
  const std::vector<doc::mode::DuotoneInk> defaults = default_inks(4);
  std::vector<doc::mode::DuotoneInk> inks;
  if (p.contains("inks")) {
    const Value& given = p["inks"];
    if (!given.is_array())
      return std::unexpected(bad(kDuotoneId,
                                 "inks: [{\"name\",\"color\":\"#rrggbb\",\"curve\":[[in,out],\u2026] (0..100)}, \u2026]"));
    for (std::size_t i = 0; i < std::min<std::size_t>(given.size(), 4); ++i)
      inks.push_back(read_ink(given[i], defaults[i]));
  }
  for (std::size_t i = inks.size(); i < count; ++i) inks.push_back(defaults[i]);
  inks.resize(count, defaults[0]);
  if (!session.active_state()) return std::unexpected(EngineError::NoDocument{});

  auto r = session.edit("Duotone", [&](doc::Document& d, std::optional<doc::LayerId>&)
                                       -> std::expected<void, EngineError> {
    d.mode = ColorMode::Duotone;
    d.duotone = doc::mode::Duotone{inks, std::nullopt};
    d.color_table.reset();
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  Value names = Value::array();
  for (const auto& ink : inks) names.push_back(ink.name);
  return Value{{"inks", std::move(names)}};
}

}  // namespace quorvantis::engine::mode_cmds
