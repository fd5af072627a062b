#include "quorvantis/engine/image_cmds.h"

#include "commands_table.h"
#include "quorvantis/engine/color_cmds.h"

namespace quorvantis::engine::image_cmds {

namespace {

// One walk for both constness: L is Layer or const Layer.
template <class L, class Visit>
void walk_surfaces(std::span<L> layers, bool with_masks, const Visit& visit) {
  for (L& layer : layers) {
    if (with_masks && layer.mask) visit(layer.mask->surface, true);
    if (layer.fill_cache) visit(layer.fill_cache->surface, false);
    if (auto* raster = std::get_if<raster::Surface>(&layer.content)) {
      visit(*raster, false);
    } else if (auto* group = std::get_if<doc::GroupContent>(&layer.content)) {
      walk_surfaces(std::span<L>(group->children), with_masks, visit);
    } else if (auto* text = std::get_if<doc::TextLayer>(&layer.content)) {
      if (text->cache) visit(*text->cache, false);
    } else if (auto* shape = std::get_if<doc::vector::ShapeLayer>(&layer.content)) {
      if (shape->cache) visit(*shape->cache, false);
    } else if (auto* smart = std::get_if<doc::SmartObject>(&layer.content)) {
      if (smart->cache) visit(*smart->cache, false);
    }
  }
}

constexpr std::string_view kModeParams =
    R"~({"profile":"<builtin id>|working|/path/to/profile.icc"=working,"intent":"perceptual|relative|saturation|absolute"="relative","bpc":bool=true})~";

template <color::ColorMode Target>
Reply to_mode(Session& session, const base::json::Value& params) {
  return color_cmds::convert_mode(session, Target, params);
}

}  // namespace

void for_each_surface(std::span<doc::Layer> layers, bool with_masks,
                      const std::function<void(raster::Surface&, bool)>& visit) {
  walk_surfaces(layers, with_masks, visit);
}

void for_each_surface(std::span<const doc::Layer> layers, bool with_masks,
                      const std::function<void(const raster::Surface&, bool)>& visit) {
  walk_surfaces(layers, with_masks, visit);
}

std::vector<CommandSpec> specs() {
  using commands::table::served;
  using color::ColorMode;
  return {
      served("image.mode.rgb", "RGB Color", {"Image", "Mode"}, kModeParams, &color_cmds::has_doc,
             &to_mode<ColorMode::Rgb>, std::nullopt, true),
      served("image.mode.grayscale", "Grayscale", {"Image", "Mode"}, kModeParams, &color_cmds::has_doc,
             &to_mode<ColorMode::Grayscale>, std::nullopt, true),
      served("image.mode.cmyk", "CMYK Color", {"Image", "Mode"}, kModeParams, &color_cmds::has_doc,
             &to_mode<ColorMode::Cmyk>, std::nullopt, true),
      served("image.mode.lab", "Lab Color", {"Image", "Mode"}, kModeParams, &color_cmds::has_doc,
             &to_mode<ColorMode::Lab>, std::nullopt, true),
  };
}

}  // namespace quorvantis::engine::image_cmds
