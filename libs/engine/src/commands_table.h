#pragma once
// The rows of the command table, group by group, in table order;
// commands::build joins the groups.

#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "quorvantis/engine/commands.h"

namespace quorvantis::engine::commands::table {

// A row with its handler and enabled test.
CommandSpec served(std::string_view id, std::string_view title, std::initializer_list<std::string_view> menu,
                  std::string_view params, EnabledTest enabled, Handler run,
                  std::optional<std::string_view> shortcut, bool recordable);
// A row without a handler in the engine: listed with its own metadata,
// refused by unserved_refusal and unserved_run.
CommandSpec unserved(std::string_view id, std::string_view title, std::initializer_list<std::string_view> menu,
                  std::string_view params, std::optional<std::string_view> shortcut, bool recordable);

// File > New to the composite pixel reader: the 50 rows opening the table.
std::vector<CommandSpec> core_rows();
// "layer.newAdjustmentLayer.<kind>" and "image.adjustments.<kind>" for each
// adjustment kind.
std::vector<CommandSpec> adjustment_rows();

// The basic and the extended filter rows.
std::vector<CommandSpec> filter_rows();

// The remaining groups, in table order.
std::vector<CommandSpec> color_to_alpha_rows();
std::vector<CommandSpec> transform_rows();
std::vector<CommandSpec> float_rows();
std::vector<CommandSpec> path_edit_rows();
std::vector<CommandSpec> cutout_rows();
std::vector<CommandSpec> symmetry_rows();
std::vector<CommandSpec> eraser_rows();
std::vector<CommandSpec> preset_import_rows();
std::vector<CommandSpec> redeye_rows();
std::vector<CommandSpec> magnetic_rows();
std::vector<CommandSpec> select_extra_rows();
std::vector<CommandSpec> paint_rows();
std::vector<CommandSpec> type_spell_rows();
std::vector<CommandSpec> type_caret_rows();
std::vector<CommandSpec> layer_copy_rows();
std::vector<CommandSpec> stamp_rows();
std::vector<CommandSpec> align_rows();
std::vector<CommandSpec> photo_rows();
std::vector<CommandSpec> vp_rows();
std::vector<CommandSpec> layer_label_rows();
std::vector<CommandSpec> multichannel_rows();
std::vector<CommandSpec> render_rows();
std::vector<CommandSpec> pick_rows();
std::vector<CommandSpec> frame_rows();
std::vector<CommandSpec> migrate_rows();
std::vector<CommandSpec> trap_rows();
std::vector<CommandSpec> timeline_rows();
std::vector<CommandSpec> video_rows();
std::vector<CommandSpec> jobs_rows();
std::vector<CommandSpec> wia_rows();
std::vector<CommandSpec> variables_rows();
std::vector<CommandSpec> group_view_rows();
std::vector<CommandSpec> fx_view_rows();
std::vector<CommandSpec> fx_visibility_rows();
std::vector<CommandSpec> mask_view_rows();

}  // namespace quorvantis::engine::commands::table
