// The annex functions that read a whole document.

#include <unordered_set>

#include "quorvantis/doc/comps.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/doc/slices.h"

namespace quorvantis::doc {

namespace comps {

std::vector<LayerId> LayerComp::missing_layers(const Document& doc) const {
  std::unordered_set<LayerId> present;
  for (const WalkEntry& e : doc.walk()) present.insert(e.layer->id);
  return missing_layers(present);
}

std::vector<CompLayerState> capture_states(const Document& doc) {
  std::vector<WalkEntry> entries = doc.walk();
  std::vector<CompLayerState> out;
  out.reserve(entries.size());
  for (const WalkEntry& e : entries) {
    const Layer& l = *e.layer;
    geom::Rect placement;
    if (const raster::Surface* s = l.surface())
      placement = s->content_bounds();
    else if (const GroupContent* g = l.group(); g && g->artboard)
      placement = g->artboard->rect;
    CompLayerState state;
    state.layer = l.id;
    state.visible = l.visible;
    if (placement.x1 > placement.x0 && placement.y1 > placement.y0)
      state.position = std::pair{placement.x0, placement.y0};
    state.appearance = CompAppearance{l.effects, l.blend, l.opacity, l.fill_opacity};
    out.push_back(std::move(state));
  }
  return out;
}

}  // namespace comps

namespace slices {

std::vector<ResolvedSlice> resolve(const Document& doc) { return resolve(doc.name, doc.size, doc.slices); }

}  // namespace slices

}  // namespace quorvantis::doc
