#include "quorvantis/engine/color_convert.h"

#include <algorithm>
#include <vector>

#include "quorvantis/base/contract.h"
#include "quorvantis/engine/color_cmds.h"
#include "quorvantis/engine/image_cmds.h"
#include "quorvantis/io/flat.h"

namespace quorvantis::engine::color_cmds {

using color::ColorMode;
using cms::profile::ColorSpace;
using cms::transform::Transform;

// The mode documents are flattened in is the same mapping.
ColorMode composite_mode(ColorMode mode) { return io::flat::export_mode(mode); }

std::optional<ColorMode> mode_of_space(const ColorSpace& space) {
  if (space == ColorSpace::Lab) return ColorMode::Lab;
  if (space == ColorSpace::Rgb) return ColorMode::Rgb;
  if (space == ColorSpace::Gray) return ColorMode::Grayscale;
  if (space == ColorSpace::Cmyk) return ColorMode::Cmyk;
  return std::nullopt;
}

namespace {

void convert_stops(color::ColorStops& stops, ColorMode from, ColorMode to, const Transform& t) {
  for (color::ColorStop& stop : stops) convert_color(stop.second, from, to, t);
}

}  // namespace

void convert_color(color::Color& c, ColorMode source_mode, ColorMode target_mode, const Transform& transform) {
  if (c.mode != source_mode) return;
  std::array<float, 16> in{};
  std::array<float, 16> out{};
  std::copy_n(c.c.begin(), std::min<std::size_t>(color::channels(source_mode), 4), in.begin());
  transform.eval_fast(in, out);
  const std::size_t m = std::min<std::size_t>(color::channels(target_mode), 4);
  for (std::size_t i = 0; i < 4; ++i) c.c[i] = i < m ? std::clamp(out[i], 0.0f, 1.0f) : 0.0f;
  c.mode = target_mode;
}

void convert_fill(doc::Fill& fill, ColorMode source_mode, ColorMode target_mode, const Transform& transform) {
  if (auto* solid = std::get_if<color::Color>(&fill))
    convert_color(*solid, source_mode, target_mode, transform);
  else if (auto* gradient = std::get_if<doc::GradientFill>(&fill))
    convert_stops(gradient->stops, source_mode, target_mode, transform);
}

void paint_colors(doc::effects::FxPaint& paint, ColorMode source_mode, ColorMode target_mode,
                  const Transform& transform) {
  if (auto* solid = std::get_if<color::Color>(&paint))
    convert_color(*solid, source_mode, target_mode, transform);
  else if (auto* gradient = std::get_if<doc::effects::Gradient>(&paint))
    convert_stops(gradient->stops, source_mode, target_mode, transform);
}

void convert_layer_colors(doc::Layer& layer, ColorMode from, ColorMode to, const Transform& t) {
  namespace fx = doc::effects;
  for (fx::Effect& effect : layer.effects.items) {
    switch (effect.index()) {
      case fx::kDropShadow:
        convert_color(std::get<fx::kDropShadow>(effect).color, from, to, t);
        break;
      case fx::kInnerShadow:
        convert_color(std::get<fx::kInnerShadow>(effect).color, from, to, t);
        break;
      case fx::kOuterGlow:
        paint_colors(std::get<fx::kOuterGlow>(effect).paint, from, to, t);
        break;
      case fx::kInnerGlow:
        paint_colors(std::get<fx::kInnerGlow>(effect).paint, from, to, t);
        break;
      case fx::kStroke:
        paint_colors(std::get<fx::kStroke>(effect).paint, from, to, t);
        break;
      case fx::kColorOverlay:
        convert_color(std::get<fx::kColorOverlay>(effect).color, from, to, t);
        break;
      case fx::kGradientOverlay:
        convert_stops(std::get<fx::kGradientOverlay>(effect).gradient.stops, from, to, t);
        break;
      case fx::kPatternOverlay:
        break;
      case fx::kSatin:
        convert_color(std::get<fx::kSatin>(effect).color, from, to, t);
        break;
      case fx::kBevelEmboss: {
        fx::Bevel& bevel = std::get<fx::kBevelEmboss>(effect);
        convert_color(bevel.highlight_color, from, to, t);
        convert_color(bevel.shadow_color, from, to, t);
        break;
      }
      default:
        break;
    }
  }
  if (auto* g = std::get_if<doc::GroupContent>(&layer.content)) {
    for (doc::Layer& child : g->children) convert_layer_colors(child, from, to, t);
  } else if (auto* fill = std::get_if<doc::Fill>(&layer.content)) {
    convert_fill(*fill, from, to, t);
  } else if (auto* text = std::get_if<doc::TextLayer>(&layer.content)) {
    convert_color(text->color, from, to, t);
    for (doc::text::TextRun& run : text->runs) convert_color(run.style.color, from, to, t);
  } else if (auto* shape = std::get_if<doc::vector::ShapeLayer>(&layer.content)) {
    if (shape->fill) convert_fill(*shape->fill, from, to, t);
    if (shape->stroke) convert_fill(shape->stroke->paint, from, to, t);
  }
}

raster::Surface convert_surface(const raster::Surface& surface, ColorMode source_mode,
                                const color::PixelFormat& target, const Transform& transform,
                                std::size_t batch_tiles) {
  const color::PixelFormat& format = surface.format();
  const std::size_t in_ch = color::channels(source_mode);
  const std::size_t out_ch = color::channels(target.mode);
  const bool fast = format.mode == source_mode && in_ch == transform.inputs && out_ch == transform.outputs &&
                    format.alpha == target.alpha;
  if (!fast) return surface.convert(target);

  const std::size_t extra = format.alpha ? 1 : 0;
  const std::size_t in_stride = in_ch + extra;
  const std::size_t out_stride = out_ch + extra;
  const color::PixelFormat out_format{target.mode, format.sample, format.alpha};

  const std::vector<float> def_in = surface.default_pixel();
  std::vector<float> def_out(out_stride, 0.0f);
  transform.run_f32(def_in, in_stride, def_out, out_stride, extra);
  raster::Surface out = raster::Surface::with_default(out_format, def_out);

  // Tiles are converted straight into new tiles whose bytes the transform
  // sets, so no fill pass, buffer or copy comes first; batches bound the
  // tiles in flight and still give the pool many at a time.
  const std::size_t tile_out_bytes = raster::kTilePixels * out_format.pixel_bytes();
  const std::uint8_t sample_code = static_cast<std::uint8_t>(format.sample);
  const std::size_t batch = std::max<std::size_t>(batch_tiles, 1);
  std::vector<std::pair<raster::TileCoord, const raster::Tile*>> tiles;
  tiles.reserve(surface.tiles().size());
  for (const auto& [coord, tile] : surface.tiles()) tiles.emplace_back(coord, tile.get());
  std::vector<std::shared_ptr<raster::Tile>> fresh;
  std::vector<cms::transform::BytesJob> jobs;
  for (std::size_t first = 0; first < tiles.size(); first += batch) {
    const std::size_t n = std::min(batch, tiles.size() - first);
    fresh.clear();
    jobs.clear();
    for (std::size_t i = 0; i < n; ++i) {
      fresh.push_back(raster::Tile::unset(out_format.pixel_bytes()));
      std::span<std::uint8_t> dst = raster::make_writable(fresh.back());
      base::require(dst.size() == tile_out_bytes, "converted tile size differs from the tile's");
      jobs.push_back({tiles[first + i].second->data(), dst});
    }
    transform.convert_bytes_many(sample_code, jobs, in_stride, out_stride, true);
    for (std::size_t i = 0; i < n; ++i) out.insert_tile(tiles[first + i].first, std::move(fresh[i]));
  }
  return out;
}

std::expected<void, EngineError> convert_document(doc::Document& document, const cms::profile::Profile& target,
                                                  cms::Intent intent, bool black_point_compensation,
                                                  std::size_t batch_tiles) {
  const std::optional<ColorMode> new_mode = mode_of_space(target.color_space);
  if (!new_mode) return std::unexpected(failed("cannot convert to a " + debug_name(target.color_space) + " profile"));
  const ProfilePtr source = document_profile(document);
  const ColorMode source_mode = composite_mode(document.mode);
  cms::transform::TransformOptions options;
  options.intent = intent;
  options.black_point_compensation = black_point_compensation;
  options.exact_float = true;
  auto transform = Transform::with_options(*source, target, options);
  if (!transform) return std::unexpected(cms_err(transform.error()));

  image_cmds::for_each_surface(document.layers, false, [&](raster::Surface& s, bool) {
    const color::PixelFormat to{*new_mode, document.depth, s.format().alpha};
    s = convert_surface(s, source_mode, to, *transform, batch_tiles);
  });
  for (doc::Layer& layer : document.layers) convert_layer_colors(layer, source_mode, *new_mode, *transform);
  document.mode = *new_mode;
  document.icc_profile = target.to_bytes();
  document.color_table.reset();
  document.duotone.reset();
  return {};
}

}  // namespace quorvantis::engine::color_cmds
