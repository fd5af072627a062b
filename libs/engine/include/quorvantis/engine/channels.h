#pragma once
// Routing of edits to channels: the "target" parameter that sends a command
// to the layer pixels, the layer mask, the quick mask or an extra channel;
// the commands that follow the Channels panel; the colour restriction that
// keeps every component but one unchanged; and the repair of a document's
// channel view after a change.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <variant>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/color/color.h"
#include "quorvantis/doc/channels.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/doc/ids.h"
#include "quorvantis/engine/errors.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::engine {

class Session;
class DocState;

// The session's quick-mask options.
struct QuickMaskOptions {
  color::Color color{color::ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
  float opacity = 0.5f;
  doc::ColorIndicates indicates = doc::ColorIndicates::MaskedAreas;
};

// The one colour component a routed edit of the layer pixels may change.
struct ColorRestriction {
  std::uint32_t component = 0;
  bool operator==(const ColorRestriction&) const = default;
};

namespace channel_cmds {

// Where a command writes, as its "target" parameter says.
struct Pixels {
  bool operator==(const Pixels&) const = default;
};
struct Mask {
  bool operator==(const Mask&) const = default;
};
struct Channel {
  std::uint64_t index = 0;
  bool operator==(const Channel&) const = default;
};
struct QuickMask {
  bool operator==(const QuickMask&) const = default;
};
using CommandTarget = std::variant<Pixels, Mask, Channel, QuickMask>;

// "mask", "quickMask" or {"channel": n}; anything else is the layer pixels.
CommandTarget target_of(const base::json::Value& params);

// Whether the command's edits follow the Channels panel.
bool routed(std::string_view id);

// The parameters with the implicit "target" from the active document's
// channel view, for a routed command that names none.
base::json::Value inject_target(const Session& session, std::string_view id, const base::json::Value& params);

// The component a routed edit of the layer pixels may change, when the
// Channels panel targets one.
std::optional<ColorRestriction> color_restriction(const Session& session, std::string_view id,
                                                  const base::json::Value& params);

// Copies every channel but the restricted component of the layer back from
// `before` into `after`, in the tiles the edit touched.
void restrict_to_color(const doc::Document& before, doc::Document& after, doc::LayerId layer,
                       ColorRestriction restriction);

// Repairs the channel view and the layer-mask view after a document change.
void fix_view(DocState& state);

// The surface a filter or adjustment aimed at a channel edits: the alpha
// channel of {"channel": i} or the quick mask; null for the layer pixels or
// mask. "no alpha channel {} (document has {})", "not in Quick Mask mode".
std::expected<raster::Surface*, EngineError> channel_surface_for_filter(doc::Document& document,
                                                                        const base::json::Value& params);

// {"layer", "mode": "gray"|"overlay"} while the active layer's mask is
// shown; null otherwise.
base::json::Value mask_view_json(const DocState& state);

// The Channels-panel description of a document: "composite", "colors",
// "alpha", "quickMask", "target", "compositeVisible", "layerMaskView".
base::json::Value channels_json(const DocState& state);

}  // namespace channel_cmds
}  // namespace quorvantis::engine
