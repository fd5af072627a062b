#pragma once
// The pieces of the Layers panel that its frame hands data to (the list,
// the header rows, the footer), the layer tree's display rows and the row
// records and in-place rename of the rows. UI thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvantis/doc/document.h"
#include "panel_widgets.h"
#include "quorvantis/ui/app/panels.h"
#include "quorvantis/ui/region.h"

namespace quorvantis::ui::panels {

// The memory key of the dragged row's layer.
Id layer_drag_id();
// The document's Background layer: a raster layer named "Background" with
// its transparency lock, at the bottom of the top-level list.
bool is_background_of(const doc::Document& document, const doc::Layer& layer);
// The layer list's scroll area.
Id layers_list_scroll_id();

struct ListInput {
  std::vector<std::pair<std::uint32_t, const doc::Layer*>> rows;
  const doc::Document* document = nullptr;
  std::vector<doc::LayerId> isolated;
  std::vector<doc::LayerId> selected;
  std::optional<doc::LayerId> active;
  std::optional<doc::LayerId> reveal;
};
// The list body, drawn inside the list's scroll area; `viewport` is the
// visible part of the area on the screen.
void layers_list(QuorvantisApp& app, Region& ui, Rect viewport, const ListInput& in, PendingCommands& pending);

void kind_filter_row(Region& ui, std::vector<std::string>& filter);
void blend_opacity_row(QuorvantisApp& app, Region& ui, const doc::Layer& layer, bool background, bool pro,
                       PendingCommands& pending);
void lock_fill_row(Region& ui, bool pro, const doc::Layer& layer, bool background, PendingCommands& pending);
void layers_footer(QuorvantisApp& app, Region& ui, const doc::Document& document, doc::LayerId dragged,
                   DragMode mode, PendingCommands& pending);

}  // namespace quorvantis::ui::panels

namespace quorvantis::ui::layer_tree_ui::display_rows {
// (depth, layer) pairs of a layer list, top of the stack first; a group's
// children follow it when it is expanded or `all` is set.
void rec(const std::vector<doc::Layer>& layers, std::uint32_t depth, bool all,
         std::vector<std::pair<std::uint32_t, const doc::Layer*>>& out);
}  // namespace quorvantis::ui::layer_tree_ui::display_rows

namespace quorvantis::ui::layer_tree_ui {
// A group's disclosure triangle at x (moving x past it); false for others.
bool disclosure(Region& ui, Rect row, float& x, const doc::Layer& layer, panels::PendingCommands& pending);
}  // namespace quorvantis::ui::layer_tree_ui

namespace quorvantis::ui::layer_row_ui {
struct RowRects {
  doc::LayerId layer;
  Rect row;
  bool name_drawn = false;
  float name_x = 0;
  Rect name;
  Rect eye;
  Rect thumb;
};
struct Rename {
  doc::LayerId layer;
  std::string text;
};
void begin(Context& ctx);
void record(Context& ctx, const RowRects& rects);
std::vector<RowRects> recorded(const Context& ctx);
std::optional<Rename> rename(const Context& ctx);
std::optional<panels::PendingCommand> start_rename(Context& ctx, doc::LayerId layer, std::string_view name);
std::optional<panels::PendingCommand> rename_field(Region& ui, doc::LayerId layer, Rect rect);
std::optional<panels::PendingCommand> end_rename(Context& ctx, bool commit);
// A one-line label cut with an ellipsis to the width; none under 8 points.
std::shared_ptr<const Galley> truncated(Context& ctx, std::string_view text, const FontId& font, Color32 colour,
                                        float max_width);
}  // namespace quorvantis::ui::layer_row_ui
