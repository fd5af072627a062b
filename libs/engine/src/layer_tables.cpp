// The multi-layer command table: the Select and Layer menu rows that work
// on the selected layers, each forwarding to its operation.

#include <nlohmann/json.hpp>

#include "quorvantis/engine/layer_multi.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine::layer_multi_cmds {

using json = base::json::Value;

namespace {

template <const char* Edge>
Reply align_row(Session& s, const json& params) {
  return align(s, params, Edge);
}
template <const char* Kind>
Reply distribute_row(Session& s, const json&) {
  return distribute(s, Kind);
}

constexpr char kTop[] = "topEdges";
constexpr char kVCenter[] = "verticalCenters";
constexpr char kBottom[] = "bottomEdges";
constexpr char kLeft[] = "leftEdges";
constexpr char kHCenter[] = "horizontalCenters";
constexpr char kRight[] = "rightEdges";
constexpr char kHorizontally[] = "horizontally";
constexpr char kVertically[] = "vertically";

Reply group_row(Session& s, const json& params) { return group_layers(s, params); }

constexpr std::string_view kAlignParams =
    R"~({"to":"auto|layers|selection|canvas"="auto"} (auto: the selection bounds with one layer and an active selection, else the selected layers' bounds))~";

CommandSpec row(std::string_view id, std::string_view title, std::initializer_list<std::string_view> menu,
                std::string_view params, EnabledTest enabled, Handler run,
                std::optional<std::string_view> shortcut = std::nullopt) {
  return CommandSpec{id, title, std::vector<std::string_view>(menu), params, enabled, run, shortcut, true};
}

}  // namespace

std::vector<CommandSpec> specs() {
  return {
      row("select.allLayers", "All Layers", {"Select"}, "{}", &has_doc, &select_all, "Cmd+Alt+A"),
      row("select.deselectLayers", "Deselect Layers", {"Select"}, "{}", &has_layer, &deselect),
      row("select.findLayers", "Find Layers", {"Select"}, R"~({"name":str (case-insensitive substring)})~", &has_doc,
          &find_layers, "Cmd+Alt+Shift+F"),
      row("layer.selectLinkedLayers", "Select Linked Layers", {"Layer"}, "{}", &has_linked, &select_linked),
      row("layer.align.topEdges", "Top Edges", {"Layer", "Align"}, kAlignParams, &can_align, &align_row<kTop>),
      row("layer.align.verticalCenters", "Vertical Centers", {"Layer", "Align"}, kAlignParams, &can_align,
          &align_row<kVCenter>),
      row("layer.align.bottomEdges", "Bottom Edges", {"Layer", "Align"}, kAlignParams, &can_align, &align_row<kBottom>),
      row("layer.align.leftEdges", "Left Edges", {"Layer", "Align"}, kAlignParams, &can_align, &align_row<kLeft>),
      row("layer.align.horizontalCenters", "Horizontal Centers", {"Layer", "Align"}, kAlignParams, &can_align,
          &align_row<kHCenter>),
      row("layer.align.rightEdges", "Right Edges", {"Layer", "Align"}, kAlignParams, &can_align, &align_row<kRight>),
      row("layer.distribute.topEdges", "Top Edges", {"Layer", "Distribute"}, "{}", &can_distribute,
          &distribute_row<kTop>),
      row("layer.distribute.verticalCenters", "Vertical Centers", {"Layer", "Distribute"}, "{}", &can_distribute,
          &distribute_row<kVCenter>),
      row("layer.distribute.bottomEdges", "Bottom Edges", {"Layer", "Distribute"}, "{}", &can_distribute,
          &distribute_row<kBottom>),
      row("layer.distribute.leftEdges", "Left Edges", {"Layer", "Distribute"}, "{}", &can_distribute,
          &distribute_row<kLeft>),
      row("layer.distribute.horizontalCenters", "Horizontal Centers", {"Layer", "Distribute"}, "{}", &can_distribute,
          &distribute_row<kHCenter>),
      row("layer.distribute.rightEdges", "Right Edges", {"Layer", "Distribute"}, "{}", &can_distribute,
          &distribute_row<kRight>),
      row("layer.distribute.horizontally", "Horizontally", {"Layer", "Distribute"}, "{} (equal horizontal gaps)",
          &can_distribute, &distribute_row<kHorizontally>),
      row("layer.distribute.vertically", "Vertically", {"Layer", "Distribute"}, "{} (equal vertical gaps)",
          &can_distribute, &distribute_row<kVertically>),
      row("layer.linkLayers", "Link Layers", {"Layer"},
          "{} (toggles: unlinks when the selection is already one link group)", &can_link, &link_layers),
      row("layer.mergeLayers", "Merge Layers", {"Layer"}, "{} (one layer selected: Merge Down)", &has_layer,
          &merge_layers, "Cmd+E"),
      row("layer.new.groupFromLayers", "Group from Layers…", {"Layer", "New"}, R"~({"name":str?})~", &has_layer,
          &group_row),
      row("layer.arrange.reverse", "Reverse", {"Layer", "Arrange"}, "{}", &two_plus, &reverse),
      row("layer.lockLayers", "Lock Layers…", {"Layer"},
          R"~({"transparency":bool?,"pixels":bool?,"position":bool?,"artboard":bool?,"all":bool?} (none given: toggle lock all))~",
          &has_layer, &lock_layers),
      row("layer.renameLayer", "Rename Layer", {"Layer"}, R"~({"layer":id?,"name":str})~", &has_layer, &rename_layer),
  };
}

}  // namespace quorvantis::engine::layer_multi_cmds
