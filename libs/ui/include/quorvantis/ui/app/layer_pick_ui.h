#pragma once
// The layer picker: a secondary click on the canvas with the Move tool, or
// with Command held, lists the layers with pixels under the point, topmost
// first; choosing one selects it. At most one picker is open; its record
// lives in the interface state. UI thread only.

#include <string>
#include <utility>
#include <vector>

#include "quorvantis/doc/ids.h"
#include "quorvantis/ui/geometry.h"

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::layer_pick_ui {

struct LayerMenu {
  // Topmost first, as the engine lists them.
  std::vector<std::pair<doc::LayerId, std::string>> items;
  // The popup's top-left corner on the screen.
  Vec2 pos;
  bool operator==(const LayerMenu&) const = default;
};

// The layers with pixels at the document point; empty for a point that is
// not finite or on any engine failure.
std::vector<std::pair<doc::LayerId, std::string>> layers_at(QuorvantisApp& app, double x, double y);
// Opens the picker at `pos` for the point; false (and any open picker
// closed) when no layer lies there.
bool open(QuorvantisApp& app, Vec2 pos, double x, double y);
// Draws the open picker and handles Escape, a choice and a press outside.
void show(QuorvantisApp& app, Context& ctx);
// Closes the picker and selects the layer.
void choose(QuorvantisApp& app, doc::LayerId layer);

}  // namespace quorvantis::ui::layer_pick_ui
