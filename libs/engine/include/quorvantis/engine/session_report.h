#pragma once
// Read-only descriptions of the session, one open document and its layers
// as JSON values, for automation clients and scripts ("session.inspect",
// "document.inspect" and the control server's ui.inspect).
//
// Objects keep their members in key order; single-precision values are
// widened to double precision (0.3 reads as 0.30000001192092896) and a value
// that is not finite becomes null. Nothing here changes the session.

#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/doc/ids.h"
#include "quorvantis/doc/layer.h"

namespace quorvantis::engine {

class Session;
class DocState;

namespace inspect {

// {"active", "documents": [{"index", "name", "path", "width", "height",
// "dirty", "revision"}], "foreground", "background"}.
base::json::Value session(const Session& session);

// Size, mode, depth and resolution, the layer selection, the selection
// bounds, the layer tree from the top down, the history, channels, layer
// comps, measurement, notes, timeline and variables.
base::json::Value document(const DocState& state);

// One layer (a group with its children, top first); "selected" when its id
// is in `selection`.
base::json::Value layer_sel(const doc::Layer& layer, const std::vector<doc::LayerId>& selection);

}  // namespace inspect
}  // namespace quorvantis::engine
