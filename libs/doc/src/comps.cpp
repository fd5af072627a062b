#include "quorvantis/doc/comps.h"

namespace quorvantis::doc::comps {

std::vector<LayerId> LayerComp::missing_layers(const std::unordered_set<LayerId>& present) const {
  std::vector<LayerId> out;
  for (const CompLayerState& s : states)
    if (!present.contains(s.layer)) out.push_back(s.layer);
  return out;
}

}  // namespace quorvantis::doc::comps
