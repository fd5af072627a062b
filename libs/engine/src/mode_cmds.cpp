// The colour-mode command rows and what the five handlers share: enabled
// tests, parameter errors, the single-layer replacement and the display
// copy of a Duotone document.

#include "quorvantis/engine/mode_cmds.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "commands_table.h"
#include "quorvantis/engine/color_cmds.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine::mode_cmds {

using color::ColorMode;

namespace {

constexpr std::string_view kRotateParams =
    R"~({"angle":-359.99..359.99=0,"direction":"cw|ccw"="cw","interpolation":"bicubic|bilinear|nearest"="bicubic"})~";
constexpr std::string_view kIndexedParams =
    R"~({"palette":"selective|perceptual|adaptive|exact|systemMac|systemWindows|web|uniform"="selective","colors":2..256=256,"forced":"blackWhite|none|primaries|web"="blackWhite","transparency":bool=true,"dither":"diffusion|none|pattern|noise"="diffusion","amount":0..100=75} (flattens))~";
constexpr std::string_view kTableParams =
    "{\"table\":\"custom|blackBody|grayscale|spectrum|systemMac|systemWindows|web\"=\"custom\",\"colors\":json,"
    "\"entries\":json,\"transparent\":json} (colors: [\"#rrggbb\", \u2026]; entries: {\"index\": \"#rrggbb\"}; "
    "transparent: index|null)";
constexpr std::string_view kBitmapParams =
    R"~({"method":"diffusion|threshold|pattern|halftone"="diffusion","frequency":1..999=53,"angle":-180..180=45,"shape":"round|ellipse|line|square|diamond|cross"="round"} (halftone frequency in lines/inch; flattens))~";
constexpr std::string_view kDuotoneParams =
    "{\"type\":\"duotone|monotone|tritone|quadtone\"=\"duotone\",\"inks\":json} (inks: [{\"name\",\"color\":"
    "\"#rrggbb\",\"curve\":[[in,out],\u2026] in 0..100}, \u2026])";

Enabled mode_in(const Session& session, std::initializer_list<ColorMode> accepted, std::string_view message) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(std::string("no document open"));
  const ColorMode mode = st->document()->mode;
  for (ColorMode m : accepted)
    if (m == mode) return {};
  return std::unexpected(
      fmt::format("{} (the document is {})", message, color::kColorModeNames[static_cast<std::size_t>(mode)]));
}

}  // namespace

Enabled can_index(const Session& session) {
  return mode_in(session,
                 {ColorMode::Grayscale, ColorMode::Indexed, ColorMode::Rgb, ColorMode::Cmyk, ColorMode::Lab,
                  ColorMode::Duotone},
                 "Indexed Color needs an RGB or Grayscale image");
}

Enabled can_edit_table(const Session& session) {
  return mode_in(session, {ColorMode::Indexed}, "Color Table needs an Indexed Color image");
}

Enabled can_bitmap(const Session& session) {
  return mode_in(session, {ColorMode::Grayscale},
                 "Bitmap needs a Grayscale image (Image \u203a Mode \u203a Grayscale first)");
}

Enabled can_duotone(const Session& session) {
  return mode_in(session, {ColorMode::Grayscale, ColorMode::Duotone},
                 "Duotone needs a Grayscale image (Image \u203a Mode \u203a Grayscale first)");
}

EngineError bad(std::string_view id, std::string message) { return invalid_params(id, std::move(message)); }
EngineError bad(std::string message) { return invalid_params("image.mode.colorTable", std::move(message)); }

std::vector<CommandSpec> specs() {
  using commands::table::served;
  return {
      served("image.rotation.arbitrary", "Arbitrary\u2026", {"Image", "Image Rotation"}, kRotateParams,
             &color_cmds::has_doc, &rotate_arbitrary, std::nullopt, true),
      served("image.mode.indexedColor", "Indexed Color\u2026", {"Image", "Mode"}, kIndexedParams, &can_index,
             &indexed_color, std::nullopt, true),
      served("image.mode.colorTable", "Color Table\u2026", {"Image", "Mode"}, kTableParams, &can_edit_table,
             &color_table, std::nullopt, true),
      served("image.mode.bitmap", "Bitmap\u2026", {"Image", "Mode"}, kBitmapParams, &can_bitmap, &bitmap,
             std::nullopt, true),
      served("image.mode.duotone", "Duotone\u2026", {"Image", "Mode"}, kDuotoneParams, &can_duotone, &duotone,
             std::nullopt, true),
  };
}

void single_layer(doc::Document& document, std::optional<doc::LayerId>& active, ColorMode target,
                  std::span<const raster::Rgba> pixels, std::string name, bool background) {
  document.mode = target;
  document.depth = color::SampleType::U8;
  const ColorMode layer_mode = target == ColorMode::Indexed  ? ColorMode::Rgb
                               : target == ColorMode::Bitmap ? ColorMode::Grayscale
                                                             : target;
  const color::PixelFormat format{layer_mode, color::SampleType::U8, true};
  const std::size_t channels = format.channels();
  std::vector<float> samples(pixels.size() * channels);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    raster::from_rgba_into(format, pixels[i], std::span(samples).subspan(i * channels, channels));
  raster::Surface surface = raster::Surface::create(format);
  const geom::Rect canvas{0, 0, static_cast<std::int32_t>(document.size.width),
                          static_cast<std::int32_t>(document.size.height)};
  surface.write_region(canvas, samples);
  surface.prune();

  doc::Layer layer = doc::Layer::create(std::move(name), std::move(surface));
  if (background) {
    layer.locks.transparency = true;
    layer.locks.position = true;
  }
  active = layer.id;
  document.layers.clear();
  document.layers.push_back(std::move(layer));
  for (doc::AlphaChannel& ch : document.channels)
    ch.surface = ch.surface.convert({ColorMode::Grayscale, color::SampleType::U8, ch.surface.format().alpha});
  document.quick_mask.reset();
  document.color_table.reset();
  document.duotone.reset();
}

std::optional<doc::Document> display_document(const doc::Document& document) {
  if (document.mode != ColorMode::Duotone || !document.duotone) return std::nullopt;
  doc::Document copy = document;
  doc::adjust::GradientMap map;
  map.stops.clear();
  for (int i = 0; i <= 32; ++i) {
    const float at = i == 32 ? 1.0f : static_cast<float>(i) / 32.0f;
    map.stops.emplace_back(at, document.duotone->render(at));
  }
  copy.layers.push_back(doc::Layer::create("Duotone", doc::adjust::Adjustment(std::move(map))));
  return copy;
}

}  // namespace quorvantis::engine::mode_cmds
