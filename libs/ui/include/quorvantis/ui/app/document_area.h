#pragma once
// Small pieces of the document area: the dotted backdrop (one soft dot per
// 22-point tile, a texture made once per theme and kept in the context's
// temporary memory) and the ring of rectangles around a hole. UI thread.

#include <optional>
#include <vector>

#include "quorvantis/geom/geom.h"
#include "quorvantis/ui/geometry.h"
#include "quorvantis/ui/image.h"
#include "quorvantis/ui/texture.h"
#include "quorvantis/ui/theme.h"

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::canvas {

// The parts of `outer` outside `inner`: top, bottom, left and right bands,
// the empty ones left out; `outer` alone when they do not overlap.
std::vector<geom::Rect> ring(const geom::Rect& outer, const geom::Rect& inner);

// The 22 x 22 premultiplied tile with its dot in `dot`.
ColorImage dot_tile(Color32 dot);
std::optional<TextureId> dots(Context& ctx, ThemeKind theme);
// The backdrop over `rect`, repeating every 22 points.
void paint_dots(QuorvantisApp& app, Region& region, Rect rect);

}  // namespace quorvantis::ui::canvas
