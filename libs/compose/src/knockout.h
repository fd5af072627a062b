#pragma once
// The knockout procedures the per-layer compositor wraps around a layer.

#include <span>

#include "quorvantis/base/par.h"
#include "quorvantis/compose/buffer.h"
#include "quorvantis/compose/context.h"
#include "quorvantis/doc/layer.h"

namespace quorvantis::compose::advanced::detail {

// Knocks the layer's shape out of `dst` towards `target`, runs `composite`
// (the layer's own compositing) and scales the knockout by the layer's
// opacity. A target or shape that does not match `dst` leaves only
// `composite`.
void knockout_around(const doc::Layer& layer, const Buffer& target, Buffer& dst, const Ctx& ctx,
                     base::par::FunctionRef<void()> composite);

// Clipped layers blended one by one: each blends with its own mode against
// everything below, limited to the base's coverage times its opacity.
void composite_one_by_one(const doc::Layer& base, std::span<const doc::Layer> clipped, Buffer& dst, const Ctx& ctx,
                          const Buffer* base_target, bool isolated);

// The knockout target of a layer in a stack: the stack's shallow snapshot
// for shallow knockout when there is one, otherwise transparency inside an
// isolated stack and the deep target elsewhere. None for no knockout.
std::optional<Buffer> target_for(const doc::Layer& layer, const Buffer* shallow, const Rect& rect, const Ctx& ctx,
                                 bool isolated);

}  // namespace quorvantis::compose::advanced::detail
