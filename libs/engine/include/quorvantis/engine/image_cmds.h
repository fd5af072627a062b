#pragma once
// The Image menu commands: the surface visitor the document-wide pixel
// edits share (profile and mode conversion, and the layer commands that
// touch every surface), and the command rows of Image > Mode. Used on the
// thread that owns the document being walked.

#include <functional>
#include <span>
#include <vector>

#include "quorvantis/doc/layer.h"
#include "quorvantis/engine/commands.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::engine::image_cmds {

// For every layer in order: its mask's surface (only with `with_masks`; the
// flag says it is a mask), the fill cache's surface when there is one, then
// by content kind the raster surface, a group's children (recursively), or
// the rendered cache of a text, shape or smart-object layer when present.
void for_each_surface(std::span<doc::Layer> layers, bool with_masks,
                      const std::function<void(raster::Surface&, bool is_mask)>& visit);
void for_each_surface(std::span<const doc::Layer> layers, bool with_masks,
                      const std::function<void(const raster::Surface&, bool is_mask)>& visit);

// The image command rows: Image > Mode > RGB Color, Grayscale, CMYK Color
// and Lab Color.
std::vector<CommandSpec> specs();

}  // namespace quorvantis::engine::image_cmds
