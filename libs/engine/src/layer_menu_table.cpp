// The Layer menu module's table and its enabled tests.

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands_table.h"
#include "quorvantis/engine/color_cmds.h"
#include "quorvantis/engine/layer_menu.h"
#include "quorvantis/engine/routines.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine::layer_menu_cmds {

using json = base::json::Value;
using doc::ContentKind;

namespace {

Reply apply_row(Session& s, const json& p) { return apply_mask(s, p); }
Reply from_transparency_row(Session& s, const json& p) { return mask_from_transparency(s, p); }
Reply hide_selection_row(Session& s, const json& p) { return hide_selection(s, p); }
Reply defringe_row(Session& s, const json& p) { return matting_defringe(s, p); }
// The matte rows act on the active layer alone; their parameters are not read.
Reply black_matte_row(Session& s, const json&) { return edit_rgba(s, "Remove Black Matte", Matte::Black); }
Reply white_matte_row(Session& s, const json&) { return edit_rgba(s, "Remove White Matte", Matte::White); }
Reply decontaminate_row(Session& s, const json& p) { return color_decontaminate(s, p); }
Reply reveal_row(Session& s, const json& p) { return reveal_in_finder(s, p); }
Reply blending_row(Session& s, const json& p) { return blending_options(s, p); }
Reply global_light_row(Session& s, const json& p) { return global_light(s, p); }
Reply create_layer_row(Session& s, const json& p) { return create_layer(s, p); }
Reply scale_effects_row(Session& s, const json& p) { return scale_effects(s, p); }
Reply content_options_row(Session& s, const json&) { return content_options(s); }
Reply quick_export_row(Session& s, const json& p) { return export_layer(s, p, "layer.quickExportAsPng", true); }
Reply export_as_row(Session& s, const json& p) { return export_layer(s, p, "layer.exportAs", false); }

constexpr std::string_view kLayerParam = R"~({"layer":id?})~";

constexpr std::string_view kBlendingParams =
    R"~({"layer":id?,"blend":"normal|multiply|…"?,"opacity":0..100?,"fillOpacity":0..100?,"blendIf":{"channel":"gray|red|green|blue|cyan|…"|index="gray","thisLayer":[black,white]|[blackLo,blackHi,whiteLo,whiteHi]?,"underlying":[…]?}|[{…},…]|null?,"channels":[bool,…]?,"knockout":"none|shallow|deep"?,"blendInteriorEffectsAsGroup":bool?,"blendClippedLayersAsGroup":bool?,"transparencyShapesLayer":bool?,"layerMaskHidesEffects":bool?,"vectorMaskHidesEffects":bool?} (Blend If values 0..255; split points fade; null resets. Advanced Blending: channels = which colour channels blend (R G B / C M Y K / L a b); Photoshop's defaults are knockout none, interior effects off, clipped layers as group on, transparency shapes on, masks hide effects off))~";

CommandSpec row(std::string_view id, std::string_view title, std::initializer_list<std::string_view> menu,
                std::string_view params, EnabledTest enabled, Handler run, bool recordable = true) {
  return commands::table::served(id, title, menu, params, enabled, run, std::nullopt, recordable);
}

// The stack modes are stored and rendered by the smart-object renderer,
// which this build does not have: the rows stay listed and refused.
CommandSpec stack_row(std::string_view id, std::string_view title) {
  return commands::table::unserved(id, title, {"Layer", "Smart Objects", "Stack Mode"}, kLayerParam, std::nullopt,
                                   true);
}

}  // namespace

EngineError bad(std::string_view id, std::string_view message) { return invalid_params(id, std::string(message)); }

Enabled has_smart(const Session& session) {
  auto l = active_layer_of(session);
  if (!l) return std::unexpected(std::move(l.error()));
  if ((*l)->kind() != ContentKind::Smart) return std::unexpected(std::string("the active layer is not a smart object"));
  return {};
}

Enabled has_effects(const Session& session) {
  auto l = active_layer_of(session);
  if (!l) return std::unexpected(std::move(l.error()));
  for (const doc::effects::Effect& e : (*l)->effects.items)
    if (doc::effects::is_enabled(e)) return {};
  return std::unexpected(std::string("the layer has no layer effects"));
}

Enabled has_content_options(const Session& session) {
  auto l = active_layer_of(session);
  if (!l) return std::unexpected(std::move(l.error()));
  const ContentKind k = (*l)->kind();
  if (k == ContentKind::Raster || k == ContentKind::Group)
    return std::unexpected(fmt::format("{} layers have no content options", k == ContentKind::Raster ? "Pixel" : "Group"));
  return {};
}

Enabled has_raster_with_mask(const Session& session) {
  auto l = active_layer_of(session);
  if (!l) return std::unexpected(std::move(l.error()));
  const ContentKind k = (*l)->kind();
  if (k != ContentKind::Raster)
    return std::unexpected(fmt::format("active layer is {} {} layer, not a pixel layer", commands::kind_article(k),
                                       commands::kind_name(k)));
  if (!(*l)->mask) return std::unexpected(std::string("the layer has no layer mask"));
  return {};
}

Enabled has_selection_layer(const Session& session) {
  auto l = active_layer_of(session);
  if (!l) return std::unexpected(std::move(l.error()));
  if (!session.active_state()->document()->selection) return std::unexpected(std::string("no selection"));
  return {};
}

Enabled has_linked_smart(const Session& session) {
  auto l = active_layer_of(session);
  if (!l) return std::unexpected(std::move(l.error()));
  const auto* smart = std::get_if<doc::SmartObject>(&(*l)->content);
  if (!smart || !std::holds_alternative<doc::LinkedSource>(smart->source))
    return std::unexpected(std::string("the active layer is not a linked smart object"));
  return {};
}

std::vector<CommandSpec> specs() {
  using commands::table::unserved;
  return {
      row("layer.layerMask.apply", "Apply", {"Layer", "Layer Mask"}, kLayerParam, &has_raster_with_mask, &apply_row),
      row("layer.layerMask.fromTransparency", "From Transparency", {"Layer", "Layer Mask"}, kLayerParam,
          &commands::has_pixel_layer, &from_transparency_row),
      row("layer.layerMask.hideSelection", "Hide Selection", {"Layer", "Layer Mask"}, kLayerParam,
          &has_selection_layer, &hide_selection_row),
      // Subject detection is not part of this build.
      unserved("layer.maskAllObjects", "Mask All Objects", {"Layer"}, kLayerParam, std::nullopt, true),
      row("layer.matting.defringe", "Defringe\u2026", {"Layer", "Matting"}, R"~({"width":1..200=1})~",
          &commands::has_pixel_layer, &defringe_row),
      row("layer.matting.removeBlackMatte", "Remove Black Matte", {"Layer", "Matting"}, "{}",
          &commands::has_pixel_layer, &black_matte_row),
      row("layer.matting.removeWhiteMatte", "Remove White Matte", {"Layer", "Matting"}, "{}",
          &commands::has_pixel_layer, &white_matte_row),
      row("layer.matting.colorDecontaminate", "Color Decontaminate\u2026", {"Layer", "Matting"},
          R"~({"amount":0..100=100,"radius":1..100=4})~", &commands::has_pixel_layer, &decontaminate_row),
      stack_row("layer.smartObjects.stackMode.entropy", "Entropy"),
      stack_row("layer.smartObjects.stackMode.kurtosis", "Kurtosis"),
      stack_row("layer.smartObjects.stackMode.maximum", "Maximum"),
      stack_row("layer.smartObjects.stackMode.mean", "Mean"),
      stack_row("layer.smartObjects.stackMode.median", "Median"),
      stack_row("layer.smartObjects.stackMode.minimum", "Minimum"),
      stack_row("layer.smartObjects.stackMode.range", "Range"),
      stack_row("layer.smartObjects.stackMode.skewness", "Skewness"),
      stack_row("layer.smartObjects.stackMode.standardDeviation", "Standard Deviation"),
      stack_row("layer.smartObjects.stackMode.summation", "Summation"),
      stack_row("layer.smartObjects.stackMode.variance", "Variance"),
      stack_row("layer.smartObjects.stackMode.none", "None"),
      row("layer.smartObjects.revealInFinder", "Reveal in Finder", {"Layer", "Smart Objects"},
          R"~({"dryRun":bool=false})~", &has_linked_smart, &reveal_row),
      row("layer.layerStyle.blendingOptions", "Blending Options\u2026", {"Layer", "Layer Style"}, kBlendingParams,
          &commands::has_layer, &blending_row),
      row("layer.layerStyle.globalLight", "Global Light\u2026", {"Layer", "Layer Style"},
          R"~({"angle":-180..180=120,"altitude":0..90=30})~", &color_cmds::has_doc, &global_light_row),
      row("layer.layerStyle.createLayer", "Create Layer", {"Layer", "Layer Style"}, kLayerParam, &has_effects,
          &create_layer_row),
      row("layer.layerStyle.scaleEffects", "Scale Effects\u2026", {"Layer", "Layer Style"},
          R"~({"scale":1..1000=100})~", &has_effects, &scale_effects_row),
      row("layer.layerContentOptions", "Layer Content Options\u2026", {"Layer"}, "{}", &has_content_options,
          &content_options_row, false),
      row("layer.quickExportAsPng", "Quick Export as PNG", {"Layer"}, R"~({"layer":id?,"path":text})~",
          &commands::has_layer, &quick_export_row),
      row("layer.exportAs", "Export As\u2026", {"Layer"},
          R"~({"layer":id?,"path":text,"scale":1..1000=100} (format from the path's extension))~",
          &commands::has_layer, &export_as_row),
  };
}

}  // namespace quorvantis::engine::layer_menu_cmds
