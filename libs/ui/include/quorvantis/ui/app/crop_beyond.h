#pragma once
// The content beyond the canvas while the Crop tool's frame reaches past
// it: the canvas joined with every layer's content, less the canvas
// itself, rendered piece by piece (at a reduced level when the whole is
// larger than 4,096 pixels a side, from a proxy document) and turned into
// display pictures. Never touches the document. UI thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "quorvantis/engine/doc_state.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/ui/image.h"
#include "quorvantis/ui/texture.h"

#include "quorvantis/ui/app/display_doc.h"

namespace quorvantis::ui::canvas {

struct BeyondPiece {
  geom::Rect document;  // in document pixels: the reduced rectangle times the level
  geom::Rect reduced;   // in pixels of the level
  ColorImage image;
  TextureHandle texture;
};

// What the crop-beyond textures were made from, and the pieces.
struct BeyondCanvas {
  engine::SharedDocument from;
  std::uint64_t signature = 0;
  geom::Rect bounds;
  std::uint32_t level = 1;
  std::vector<BeyondPiece> pieces;
};

// The level for the revealed bounds: max(1, ceil(longest side / 4096)).
std::uint32_t beyond_level(const geom::Rect& bounds);
// Builds the pieces of `document` (no textures); a render failure's text.
std::expected<BeyondCanvas, std::string> build_beyond_canvas(const engine::SharedDocument& document,
                                                             const engine::display_color::CanvasDisplayPtr& display);

}  // namespace quorvantis::ui::canvas
