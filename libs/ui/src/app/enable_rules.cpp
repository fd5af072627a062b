// The per-command predicates of the menus: live, enabled, checked and
// allowed past modal interface, plus the document-structure vetoes.
// They run for every menu entry of a frame, so they compare ids directly.

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "quorvantis/doc/document.h"
#include "quorvantis/engine/commands.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/menu_table.h"
#include "quorvantis/ui/app/menus.h"

namespace quorvantis::ui::enable_rules {
namespace {

bool is_background(const doc::Layer& l) {
  return l.kind() == doc::ContentKind::Raster && l.name == "Background" && l.locks.transparency &&
         l.locks.position;
}

bool any_hidden(const std::vector<doc::Layer>& layers) {
  for (const doc::Layer& l : layers) {
    if (!l.visible) return true;
    if (const doc::GroupContent* g = l.group(); g && any_hidden(g->children)) return true;
  }
  return false;
}

bool has_effects(const doc::Layer& l) { return !l.effects.items.empty(); }

}  // namespace

bool disabled_for(const doc::Document& document, const doc::Layer* active, std::string_view id) {
  using K = doc::ContentKind;
  const bool lone_background = document.layers.size() == 1 && is_background(document.layers[0]);
  if (lone_background && (id == "layer.mergeLayers" || id == "layer.mergeVisible" || id == "layer.flattenImage" ||
                          id == "layer.rasterize.allLayers"))
    return true;
  if (id == "layer.delete.hiddenLayers") return !any_hidden(document.layers);
  if (!active) return false;
  const doc::Layer& layer = *active;
  if (is_background(layer) && !document.layers.empty() && document.layers.front().id == layer.id) {
    if (id.starts_with("layer.layerMask.") || id.starts_with("layer.vectorMask.") || id.starts_with("layer.arrange.") ||
        id.starts_with("layer.matting."))
      return true;
    if (id.starts_with("layer.layerStyle.") && id != "layer.layerStyle.globalLight" &&
        id != "layer.layerStyle.hideAllEffects" && id != "layer.layerStyle.copyLayerStyle")
      return true;
    static constexpr std::array<std::string_view, 8> kBackgroundOff{
        "layer.mergeDown",        "edit.puppetWarp",         "layer.lockLayers",         "layer.maskAllObjects",
        "edit.perspectiveWarp",   "edit.contentAwareScale",  "layer.createClippingMask", "layer.releaseClippingMask"};
    for (std::string_view off : kBackgroundOff)
      if (id == off) return true;
    if (!document.selection &&
        (id == "edit.freeTransform" || (id.starts_with("edit.transform.") && id != "edit.transform.again")))
      return true;
  }
  const K kind = layer.kind();
  if (id == "layer.rasterize.type" || id == "layer.rasterize.rasterizeType") return kind != K::Text;
  if (id == "layer.rasterize.shape" || id == "layer.rasterize.rasterizeShape") return kind != K::Shape;
  if (id == "layer.rasterize.fillContent") return kind != K::Fill;
  if (id == "layer.rasterize.smartObject") return kind != K::Smart;
  if (id == "layer.rasterize.vectorMask") return !layer.vector_mask;
  if (id == "layer.rasterize.layer")
    return (kind == K::Raster || kind == K::Group || kind == K::Adjustment) && !layer.vector_mask &&
           !has_effects(layer);
  if (id == "layer.layerStyle.clear" || id == "layer.layerStyle.copyLayerStyle") return !has_effects(layer);
  if (id.starts_with("layer.combineShapes.")) return kind != K::Shape;
  return false;
}

}  // namespace quorvantis::ui::enable_rules

namespace quorvantis::ui::menus {
namespace {

using state::Tool;

bool in_ui_table(std::string_view id) {
  // Fifty rows, lengths compared first: cheaper than hashing every id.
  for (const TableRow& row : kUiCommands)
    if (row.id.size() == id.size() && row.id == id) return true;
  return false;
}

bool is_proof_id(std::string_view id) {
  return id == "view.proofSetup.custom" || id == "view.proofSetup.monitorRgb" ||
         id == "view.proofSetup.workingCmyk" || id == "view.proofSetup.internetStandardRgb";
}

const engine::DocState* active_doc(const QuorvantisApp& app) { return app.session.active_state(); }

const doc::Layer* active_layer(const engine::DocState& st) {
  if (!st.active) return nullptr;
  return st.document()->layer(*st.active);
}

bool has_active_layer(const QuorvantisApp& app) {
  const engine::DocState* st = active_doc(app);
  return st && active_layer(*st);
}

bool engine_enabled(const QuorvantisApp& app, std::string_view id) {
  base::json::Value params = app.with_mask_target(id, base::json::Value());
  return app.session.is_enabled_with(id, params);
}

bool is_brush_tip_tool(Tool t) {
  switch (t) {
    case Tool::Brush: case Tool::Pencil: case Tool::MixerBrush: case Tool::Eraser: case Tool::BackgroundEraser:
    case Tool::SpotHealing: case Tool::Healing: case Tool::CloneStamp: case Tool::PatternStamp:
    case Tool::HistoryBrush: case Tool::Blur: case Tool::Sharpen: case Tool::Smudge: case Tool::Dodge:
    case Tool::Burn: case Tool::Sponge:
      return true;
    default:
      return false;
  }
}

bool is_transform_mode_id(std::string_view id) {
  return id == "edit.freeTransform" || id == "edit.transform.scale" || id == "edit.transform.rotate" ||
         id == "edit.transform.skew" || id == "edit.transform.distort" || id == "edit.transform.perspective";
}

}  // namespace

bool is_live(std::string_view id) {
  if (engine::commands::find(id)) return true;
  if (in_ui_table(id)) return true;
  if (panel_alias(id) || workspace_name(id)) return true;
  if (is_proof_id(id)) return true;
  if (workspace_ui::handles(id)) return true;
  return id == "window.panel.timeline";
}

bool is_enabled(const QuorvantisApp& app, std::string_view id) {
  const engine::DocState* doc = active_doc(app);
  if (doc && enable_rules::disabled_for(*doc->document(), active_layer(*doc), id)) return false;
  if (id == "view.thirtyTwoBitPreviewOptions")
    return !app.session.disabled_reason_with(id, base::json::Value()).has_value();
  if (id == "window.workspace.deleteWorkspace") return !app.session.prefs.workspaces.empty();
  if (workspace_ui::handles(id)) return true;
  if (id == "window.panel.notes" || id == "window.panel.measurementLog" || id == "window.panel.timeline")
    return true;
  if (id == "file.open" || id == "file.exit" || id == "help.about" || id == "help.website" ||
      id == "help.systemInfo" || id == "edit.search" || id == "file.clearRecent" || id.starts_with("file.openRecent.") ||
      id.starts_with("window.theme.") || id.starts_with("window.toggle.") || id == "window.togglePanels")
    return true;
  if (id == "file.save" || id == "file.saveAs" || id == "file.export.exportAs" ||
      id == "file.export.quickExportAsPng")
    return doc && app.services.write_file != nullptr;
  if (panel_alias(id) || workspace_name(id)) return true;
  if (proof_preset(id)) return doc != nullptr;
  if (view_cmds::toggle_flag(app.state.view_options, id)) return true;
  if (id == "edit.paste" || id == "file.newFromClipboard")
    return app.session.is_enabled(id) || app.services.clipboard_get_image != nullptr;
  if (id == "edit.pasteSpecial.pasteInPlace")
    return app.session.is_enabled(id) || (app.services.clipboard_get_image != nullptr && doc);
  if (id == "type.editText") {
    const doc::Layer* l = doc ? active_layer(*doc) : nullptr;
    return l && l->kind() == doc::ContentKind::Text;
  }
  if (id == "select.selectAndMask") return app.session.is_enabled("select.refineEdge");
  if (id == "view.proofSetup.custom") return doc != nullptr;
  if (id == "select.transformSelection") return !app.state.free_transform && engine_enabled(app, id);
  if (id == "tools.increaseBrushHardness" || id == "tools.decreaseBrushHardness")
    return is_brush_tip_tool(app.state.tool);
  if (id.starts_with("view.zoom") || id == "view.fitOnScreen" || id == "view.actualPixels" ||
      id == "window.newWindowForDocument")
    return doc != nullptr;
  if (is_transform_mode_id(id)) {
    if (app.state.free_transform) return !app.state.free_transform->warp.has_value();
    return has_active_layer(app);
  }
  if (id == "edit.freeTransformCopy") return !app.state.free_transform && has_active_layer(app);
  return engine_enabled(app, id);
}

std::optional<bool> checked(const QuorvantisApp& app, std::string_view id) {
  const engine::DocState* doc = active_doc(app);
  const auto& st = app.state;
  const auto& vo = st.view_options;
  if (id.starts_with("window.theme.") && id != "window.theme.toggle") {
    auto kind = theme::kind_from_name(id.substr(13));
    return kind && *kind == st.theme;
  }
  if (id == "view.lockSlices") return vo.lock_slices;
  if (id == "window.workspace.lockWorkspace") return app.session.prefs.workspace_locked;
  if (id == "window.panel.modifierKeys") return st.shell.modifier_keys_open;
  if (id == "view.pixelAspectRatio.custom") return vo.pixel_aspect.starts_with("custom:");
  if (id == "window.panel.timeline") return st.timeline.shown;
  if (id == "window.panel.swatches") return checked(app, "window.toggle.color");
  if (auto alias = panel_alias(id)) return checked(app, *alias);
  if (id == "view.proofColors" || id == "view.gamutWarning") {
    if (!doc) return false;
    const auto proof = app.session.color.proof(doc->document()->id);
    return id == "view.proofColors" ? proof.proof_colors : proof.gamut_warning;
  }
  if (id == "select.isolateLayers") return doc && !doc->isolated.empty();
  if (id.starts_with("window.workspace.")) {
    auto name = workspace_name(id);
    if (!name || id == "window.workspace.resetWorkspace") return std::nullopt;
    const std::string_view want = name->empty() ? "Essentials" : *name;
    const std::string_view current = st.workspace_name.empty() ? "Essentials" : std::string_view(st.workspace_name);
    return current == want;
  }
  if (id.starts_with("image.mode.")) {
    using M = color::ColorMode;
    using S = color::SampleType;
    static constexpr std::pair<std::string_view, M> kModes[] = {
        {"image.mode.bitmap", M::Bitmap}, {"image.mode.grayscale", M::Grayscale},
        {"image.mode.indexedColor", M::Indexed}, {"image.mode.rgb", M::Rgb},
        {"image.mode.cmyk", M::Cmyk}, {"image.mode.lab", M::Lab},
        {"image.mode.multichannel", M::Multichannel}, {"image.mode.duotone", M::Duotone}};
    static constexpr std::pair<std::string_view, S> kDepths[] = {
        {"image.mode.bits8", S::U8}, {"image.mode.bits16", S::U16}, {"image.mode.bits32", S::F32}};
    for (const auto& [mid, mode] : kModes)
      if (mid == id) return doc && doc->document()->mode == mode;
    for (const auto& [did, depth] : kDepths)
      if (did == id) return doc && doc->document()->depth == depth;
    return std::nullopt;
  }
  if (const bool* flag = view_cmds::toggle_flag(vo, id)) return *flag;
  const auto& p = st.panels;
  if (id.starts_with("window.toggle.")) {
    const std::string_view key = id.substr(14);
    if (key == "layers") return p.layers;
    if (key == "history") return p.history;
    if (key == "properties") return p.properties;
    if (key == "color") return p.color;
    if (key == "navigator") return p.navigator;
    if (key == "toolbar") return p.toolbar;
    if (key == "options") return p.options_bar;
    if (key == "brushSettings") return p.brush_settings;
    if (key == "dock") return p.dock;
    return std::nullopt;
  }
  if (id == "window.togglePanels") return p.toolbar || p.options_bar || p.dock;
  return std::nullopt;
}

bool modal_allows(const QuorvantisApp& app, std::string_view id) {
  if (app.state.dialogs.empty() && !app.discard_prompt) return true;
  return id == "view.zoomIn" || id == "view.zoomOut" || id == "view.fitOnScreen" || id == "view.actualPixels";
}

}  // namespace quorvantis::ui::menus
