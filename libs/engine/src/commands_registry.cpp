#include <array>

#include "commands_table.h"
#include "quorvantis/engine/adjust_cmds.h"
#include "quorvantis/engine/color_cmds.h"
#include "quorvantis/engine/commands.h"
#include "quorvantis/engine/edit_cmds.h"
#include "quorvantis/engine/image_cmds.h"
#include "quorvantis/engine/layer_extra.h"
#include "quorvantis/engine/layer_menu.h"
#include "quorvantis/engine/layer_multi.h"
#include "quorvantis/engine/layer_view.h"
#include "quorvantis/engine/mode_cmds.h"
#include "quorvantis/engine/proof_sim.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine {

Registry::Registry(std::vector<CommandSpec> rows) : specs(std::move(rows)) {
  index.reserve(specs.size());
  // The first row of an id wins; a later duplicate stays listed but is never found.
  for (std::size_t i = 0; i < specs.size(); ++i) index.try_emplace(specs[i].id, i);
}

const CommandSpec* Registry::find(std::string_view id) const {
  if (index.empty()) return nullptr;
  auto it = index.find(id);
  if (it == index.end() || it->second >= specs.size()) return nullptr;
  return &specs[it->second];
}

namespace commands {

Enabled always(const Session&) { return {}; }

std::vector<CommandSpec> build() {
  std::vector<CommandSpec> rows = table::core_rows();
  const auto add = [&](std::vector<CommandSpec> group) {
    rows.insert(rows.end(), std::make_move_iterator(group.begin()), std::make_move_iterator(group.end()));
  };
  add(table::adjustment_rows());
  add(table::filter_rows());
  add(table::color_to_alpha_rows());
  add(table::transform_rows());
  add(table::float_rows());
  add(table::path_edit_rows());
  add(table::cutout_rows());
  add(table::symmetry_rows());
  add(color_cmds::specs());
  add(table::eraser_rows());
  add(table::preset_import_rows());
  add(table::redeye_rows());
  add(image_cmds::specs());
  add(edit_cmds::specs());
  add(mode_cmds::specs());
  add(proof_sim::specs());
  add(table::magnetic_rows());
  add(table::select_extra_rows());
  add(table::paint_rows());
  add(extra_cmds::specs());
  add(table::type_spell_rows());
  add(table::type_caret_rows());
  add(layer_multi_cmds::specs());
  add(table::layer_copy_rows());
  add(table::stamp_rows());
  add(table::align_rows());
  add(table::photo_rows());
  add(table::vp_rows());
  add(adjust_cmds::specs());
  add(layer_menu_cmds::specs());
  add(table::layer_label_rows());
  add(table::multichannel_rows());
  add(table::render_rows());
  add(table::pick_rows());
  add(layer_nav_cmds::specs());
  add(table::frame_rows());
  add(table::migrate_rows());
  add(table::trap_rows());
  add(table::timeline_rows());
  add(table::video_rows());
  add(table::jobs_rows());
  add(table::wia_rows());
  add(table::variables_rows());
  add(table::group_view_rows());
  add(table::fx_view_rows());
  add(table::fx_visibility_rows());
  add(table::mask_view_rows());
  return rows;
}

const Registry& registry() {
  static const Registry r(build());
  return r;
}

const CommandSpec* find(std::string_view id) { return registry().find(id); }

std::string_view adjustment_kind(std::uint8_t kind) {
  static constexpr std::array<std::string_view, 16> kKinds{
      "brightnessContrast", "levels",    "curves",      "exposure",      "vibrance",   "hueSaturation",
      "colorBalance",       "blackWhite", "photoFilter", "channelMixer", "colorLookup", "invert",
      "posterize",          "threshold", "gradientMap", "selectiveColor"};
  return kind < kKinds.size() ? kKinds[kind] : std::string_view("invert");
}

}  // namespace commands
}  // namespace quorvantis::engine
