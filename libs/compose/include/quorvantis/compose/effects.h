#pragma once
// What the rest of the compositor needs to know about a layer's style: does
// it draw anything, and how far beyond the layer's content it reaches.

#include <cstdint>

#include "quorvantis/doc/effects.h"
#include "quorvantis/doc/layer.h"

namespace quorvantis::compose::effects {

// The style container is enabled and at least one of its effects is; this
// one test decides everywhere whether a layer takes the layer-style path.
inline bool has_effects(const doc::Layer& layer) { return layer.effects.shows_effects(); }

// The reach of the enabled effects in pixels: the largest of shadow and
// satin distance + size, glow and stroke size, bevel size + soften (overlays
// reach nothing), infinite or NaN reaches ignored, clamped to 0..512, then
// ceil + 2. The container's own flag is not consulted.
std::int32_t margin(const doc::Effects& effects);
inline std::int32_t margin(const doc::Layer& layer) { return margin(layer.effects); }

}  // namespace quorvantis::compose::effects
