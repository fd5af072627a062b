// The extra command table: 32 rows from several menus, their enabled tests
// and the handlers that forward to the operations of extra_cmds.

#include <nlohmann/json.hpp>
#include <string>

#include "commands_table.h"
#include "handlers.h"
#include "quorvantis/engine/layer_extra.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine::extra_cmds {

using json = base::json::Value;

namespace {

// A row that composes another command stays refused until that command is
// served by the session's table.
Enabled needs(const Session& session, std::string_view id) {
  const CommandSpec* spec = session.registry ? session.registry->find(id) : nullptr;
  if (!spec || spec->run == &commands::unserved_run) return commands::unserved_refusal(session);
  return {};
}

constexpr std::string_view kTransform = "edit.transform";
constexpr std::string_view kPaste = "edit.paste";
constexpr std::string_view kCrop = "image.crop";
constexpr std::string_view kTypeRasterize = "type.rasterize";

template <const std::string_view& Command, EnabledTest Then>
Enabled composed(const Session& s) {
  if (auto e = needs(s, Command); !e) return e;
  return Then(s);
}

Enabled style_copied(const Session& s) {
  if (auto e = has_layer(s); !e) return e;
  if (!s.copied_style) return std::unexpected(std::string("no layer style has been copied"));
  return {};
}

Enabled group_active(const Session& s) {
  auto l = active_layer_of(s);
  if (!l) return std::unexpected(std::move(l.error()));
  if ((*l)->kind() != doc::ContentKind::Group) return std::unexpected(std::string("the active layer is not a group"));
  return {};
}

Reply run_stroke(Session& s, const json& p) { return stroke(s, p); }
Reply run_rotate180(Session& s, const json&) { return transform_preset(s, "rotate180"); }
Reply run_rotate90cw(Session& s, const json&) { return transform_preset(s, "rotate90Cw"); }
Reply run_rotate90ccw(Session& s, const json&) { return transform_preset(s, "rotate90Ccw"); }
Reply run_flip_h(Session& s, const json&) { return transform_preset(s, "flipHorizontal"); }
Reply run_flip_v(Session& s, const json&) { return transform_preset(s, "flipVertical"); }
Reply run_paste_into(Session& s, const json& p) { return paste_into(s, p, false); }
Reply run_paste_outside(Session& s, const json& p) { return paste_into(s, p, true); }
Reply run_reselect(Session& s, const json& p) { return reselect(s, p); }
Reply run_equalize(Session& s, const json& p) { return equalize(s, p); }
Reply run_reveal_all(Session& s, const json& p) { return reveal_all(s, p); }
Reply run_from_background(Session& s, const json& p) { return layer_from_background(s, p); }
Reply run_copy_style(Session& s, const json& p) { return copy_layer_style(s, p); }
Reply run_paste_style(Session& s, const json& p) { return paste_layer_style(s, p); }
Reply all_effects(Session& s, bool on, std::string_view label) {
  auto r = s.edit(label, [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    set_all_effects(d, on);
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json(nullptr);
}
Reply run_hide_effects(Session& s, const json&) { return all_effects(s, false, "Hide All Effects"); }
Reply run_show_effects(Session& s, const json&) { return all_effects(s, true, "Show All Effects"); }
Reply run_mask_enabled(Session& s, const json& p) { return toggle_mask(s, p, "enabled"); }
Reply run_mask_linked(Session& s, const json& p) { return toggle_mask(s, p, "linked"); }
Reply run_rasterize_layer(Session& s, const json& p) { return rasterize(s, p, std::nullopt); }
Reply run_rasterize_all(Session& s, const json& p) { return rasterize_all(s, p); }
Reply run_rasterize_type(Session& s, const json& p) { return rasterize(s, p, "type"); }
Reply run_rasterize_fill(Session& s, const json& p) { return rasterize(s, p, "fill"); }
Reply run_rasterize_smart(Session& s, const json& p) { return rasterize(s, p, "smart"); }
Reply run_delete_hidden(Session& s, const json&) {
  return delete_where(s, "Delete Hidden Layers", [](const doc::Layer& l) { return !l.visible; });
}
Reply run_delete_empty(Session& s, const json&) {
  return delete_where(s, "Delete All Empty Layers", [](const doc::Layer& l) { return is_empty_layer(l); });
}
Reply run_ungroup(Session& s, const json& p) { return ungroup(s, p); }
Reply run_hide(Session& s, const json& p) { return set_visible(s, p, false); }
Reply run_show(Session& s, const json& p) { return set_visible(s, p, true); }
Reply run_show_only(Session& s, const json& p) { return show_only(s, p); }
Reply run_average(Session& s, const json& p) { return average(s, p); }
Reply run_clouds(Session& s, const json& p) { return clouds(s, p, false); }
Reply run_difference_clouds(Session& s, const json& p) { return clouds(s, p, true); }

}  // namespace

Enabled has_doc(const Session& session) { return commands::has_document(session); }
Enabled has_layer(const Session& session) { return commands::has_layer(session); }
Enabled has_pixels(const Session& session) { return commands::has_pixel_layer(session); }

Enabled has_mask(const Session& session) {
  auto l = active_layer_of(session);
  if (!l) return std::unexpected(std::move(l.error()));
  if (!(*l)->mask) return std::unexpected(std::string("the active layer has no layer mask"));
  return {};
}

Enabled has_background(const Session& session) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(std::string("no document open"));
  const doc::Document& d = *st->document();
  if (d.layers.empty() || !is_background(d.layers.front()))
    return std::unexpected(std::string("the document has no Background layer"));
  return {};
}

Enabled has_clip_and_selection(const Session& session) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(std::string("no document open"));
  if (!session.clipboard) return std::unexpected(std::string("the clipboard is empty"));
  if (!st->document()->selection) return std::unexpected(std::string("Paste Into needs a selection"));
  return {};
}

Enabled can_reselect(const Session& session) {
  if (!session.active_state()) return std::unexpected(std::string("no document open"));
  if (!reselect_target(session)) return std::unexpected(std::string("there is no selection to restore"));
  return {};
}

std::vector<CommandSpec> specs() {
  using commands::table::served;
  constexpr std::string_view kLayer = R"~({"layer":id?})~";
  constexpr std::string_view kPasteParams =
      R"~({"center":[x,y]?,"target":"pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target (not pixels: the luminosity pasted into that mask or channel)})~";
  constexpr std::string_view kSeed = R"~({"seed":u32=0})~";
  return {
      served(
          "edit.stroke", "Stroke…", {"Edit"},
          R"~({"width":1..250=1,"color":"#rrggbb|[r,g,b,a]"=foreground,"location":"inside|center|outside"="center","opacity":0..100=100})~",
          &has_pixels, &run_stroke, std::nullopt, true),
      served("edit.transform.rotate180", "Rotate 180°", {"Edit", "Transform"}, "{}", &composed<kTransform, &has_layer>,
             &run_rotate180, std::nullopt, true),
      served("edit.transform.rotate90Cw", "Rotate 90° Clockwise", {"Edit", "Transform"}, "{}",
             &composed<kTransform, &has_layer>, &run_rotate90cw, std::nullopt, true),
      served("edit.transform.rotate90Ccw", "Rotate 90° Counter Clockwise", {"Edit", "Transform"}, "{}",
             &composed<kTransform, &has_layer>, &run_rotate90ccw, std::nullopt, true),
      served("edit.transform.flipHorizontal", "Flip Horizontal", {"Edit", "Transform"}, "{}",
             &composed<kTransform, &has_layer>, &run_flip_h, std::nullopt, true),
      served("edit.transform.flipVertical", "Flip Vertical", {"Edit", "Transform"}, "{}",
             &composed<kTransform, &has_layer>, &run_flip_v, std::nullopt, true),
      served("edit.pasteSpecial.pasteInto", "Paste Into", {"Edit", "Paste Special"}, kPasteParams,
             &composed<kPaste, &has_clip_and_selection>, &run_paste_into, "Cmd+Alt+Shift+V", true),
      served("edit.pasteSpecial.pasteOutside", "Paste Outside", {"Edit", "Paste Special"}, kPasteParams,
             &composed<kPaste, &has_clip_and_selection>, &run_paste_outside, std::nullopt, true),
      served("select.reselect", "Reselect", {"Select"}, "{}", &can_reselect, &run_reselect, "Cmd+Shift+D", true),
      served("image.adjustments.equalize", "Equalize", {"Image", "Adjustments"}, "{}", &has_pixels, &run_equalize,
             std::nullopt, true),
      served("image.revealAll", "Reveal All", {"Image"}, "{}", &composed<kCrop, &has_doc>, &run_reveal_all,
             std::nullopt, true),
      served("layer.new.layerFromBackground", "Layer From Background…", {"Layer", "New"}, "{}", &has_background,
             &run_from_background, std::nullopt, true),
      served("layer.layerStyle.copyLayerStyle", "Copy Layer Style", {"Layer", "Layer Style"}, kLayer, &has_layer,
             &run_copy_style, std::nullopt, true),
      served("layer.layerStyle.pasteLayerStyle", "Paste Layer Style", {"Layer", "Layer Style"}, kLayer, &style_copied,
             &run_paste_style, std::nullopt, true),
      served("layer.layerStyle.hideAllEffects", "Hide All Effects", {"Layer", "Layer Style"}, "{}", &has_doc,
             &run_hide_effects, std::nullopt, true),
      served("layer.layerStyle.showAllEffects", "Show All Effects", {}, "{}", &has_doc, &run_show_effects, std::nullopt,
             true),
      served("layer.layerMask.enabled", "Disable Layer Mask", {"Layer", "Layer Mask"},
             R"~({"layer":id?,"enabled":bool? (default: toggle)})~", &has_mask, &run_mask_enabled, std::nullopt, true),
      served("layer.layerMask.linked", "Unlink Layer Mask", {"Layer", "Layer Mask"},
             R"~({"layer":id?,"linked":bool? (default: toggle)})~", &has_mask, &run_mask_linked, std::nullopt, true),
      served("layer.rasterize.layer", "Layer", {"Layer", "Rasterize"}, kLayer, &has_layer, &run_rasterize_layer,
             std::nullopt, true),
      served("layer.rasterize.allLayers", "All Layers", {"Layer", "Rasterize"}, "{}", &has_doc, &run_rasterize_all,
             std::nullopt, true),
      served("layer.rasterize.type", "Type", {"Layer", "Rasterize"}, kLayer, &composed<kTypeRasterize, &has_layer>,
             &run_rasterize_type, std::nullopt, true),
      served("layer.rasterize.fillContent", "Fill Content", {"Layer", "Rasterize"}, kLayer, &has_layer,
             &run_rasterize_fill, std::nullopt, true),
      served("layer.rasterize.smartObject", "Smart Object", {"Layer", "Rasterize"}, kLayer, &has_layer,
             &run_rasterize_smart, std::nullopt, true),
      served("layer.delete.hiddenLayers", "Hidden Layers", {"Layer", "Delete"}, "{}", &has_doc, &run_delete_hidden,
             std::nullopt, true),
      served("file.scripts.deleteAllEmptyLayers", "Delete All Empty Layers", {"File", "Scripts"}, "{}", &has_doc,
             &run_delete_empty, std::nullopt, true),
      served("layer.ungroupLayers", "Ungroup Layers", {"Layer"}, kLayer, &group_active, &run_ungroup, "Cmd+Shift+G",
             true),
      served("layer.hideLayers", "Hide Layers", {"Layer"}, kLayer, &has_layer, &run_hide, "Cmd+,", true),
      served("layer.showLayers", "Show Layers", {}, kLayer, &has_layer, &run_show, std::nullopt, true),
      served("layer.showOnly", "Show Only This Layer", {},
             R"~({"layer":id?} → {shownAlone} (⌥-click a layer's eye; again restores the other layers' visibility))~",
             &has_layer, &run_show_only, std::nullopt, true),
      served("filter.blur.average", "Average", {"Filter", "Blur"}, "{}", &has_pixels, &run_average, std::nullopt, true),
      served("filter.render.clouds", "Clouds", {"Filter", "Render"}, kSeed, &has_pixels, &run_clouds, std::nullopt,
             true),
      served("filter.render.differenceClouds", "Difference Clouds", {"Filter", "Render"}, kSeed, &has_pixels,
             &run_difference_clouds, std::nullopt, true),
  };
}

}  // namespace quorvantis::engine::extra_cmds
