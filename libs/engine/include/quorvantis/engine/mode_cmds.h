#pragma once
// Image > Image Rotation > Arbitrary and the colour modes Indexed Color,
// Color Table, Bitmap and Duotone: their command rows, enabled tests and
// handlers, and the helpers they share. Handlers run on the thread that
// dispatches the command and change the active document through
// Session::edit, one history state each; the module keeps no state.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/color/format.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/doc/mode.h"
#include "quorvantis/engine/commands.h"
#include "quorvantis/raster/pixel.h"

namespace quorvantis::engine::mode_cmds {

// The five rows in table order.
std::vector<CommandSpec> specs();

// "{} (the document is {})" refusals, "no document open" without one.
Enabled can_index(const Session& session);
Enabled can_edit_table(const Session& session);
Enabled can_bitmap(const Session& session);
Enabled can_duotone(const Session& session);

// InvalidParams for `id`; the one-argument form is Color Table's.
EngineError bad(std::string_view id, std::string message);
EngineError bad(std::string message);

// Replaces the whole layer stack with one 8-bit layer of `pixels` (RGBA, row
// by row over the canvas) in `target` mode, converts extra channels to 8-bit
// grey and drops the quick mask, colour table and duotone data.
void single_layer(doc::Document& document, std::optional<doc::LayerId>& active, color::ColorMode target,
                  std::span<const raster::Rgba> pixels, std::string name, bool background);

// The copy of a Duotone document the canvas shows (a gradient map of the
// inks on top); none for any other document.
std::optional<doc::Document> display_document(const doc::Document& document);

Reply rotate_arbitrary(Session& session, const base::json::Value& params);
Reply indexed_color(Session& session, const base::json::Value& params);
Reply color_table(Session& session, const base::json::Value& params);
Reply bitmap(Session& session, const base::json::Value& params);
Reply duotone(Session& session, const base::json::Value& params);

// "web", "system"/"systemMac", "systemWindows", "grayscale", "blackBody",
// "spectrum"; none for any other name.
std::optional<std::vector<std::array<std::uint8_t, 3>>> preset_table(std::string_view name);
// [r, g, b] numbers or "#rrggbb" text.
std::optional<std::array<std::uint8_t, 3>> parse_color(const base::json::Value& value);
// The first `count` (1..4) default duotone inks.
std::vector<doc::mode::DuotoneInk> default_inks(std::size_t count);

}  // namespace quorvantis::engine::mode_cmds
