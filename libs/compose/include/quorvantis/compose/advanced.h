#pragma once
// Advanced blending: knockout (shallow and deep), clipped layers blended as
// a group or one by one, the transparency-shapes option, and masks that
// hide a layer's effects.

#include <optional>
#include <span>
#include <vector>

#include "quorvantis/compose/buffer.h"
#include "quorvantis/compose/context.h"
#include "quorvantis/doc/layer.h"

namespace quorvantis::compose::advanced {

// The layer needs the CPU compositor's advanced path (for the GPU planner).
bool advanced_active(const doc::Layer& layer, std::span<const doc::Layer> clipped);

// What deep knockout reveals: the document's transparency-locked
// "Background" layer alone over transparency (or the ink rendering of a
// multichannel document); transparency without a document.
Buffer deep_target(const Ctx& ctx, const Rect& rect);

// How much of each pixel of `rect` the layer knocks out, 0..1 (values above
// 1 act as 1): its content's alpha, or its masks, or everything.
std::vector<float> knockout_shape(const doc::Layer& layer, const Rect& rect, const Ctx& ctx,
                                  Keying keying = Keying::Identity);

// A layer borrowed, or a copy the caller owns for the length of one call.
// Copies are sampled by content (Keying::Content).
class SourceLayer {
 public:
  struct Borrow {};
  struct Own {};
  SourceLayer(Borrow, const doc::Layer& borrowed) : layer_(&borrowed) {}
  SourceLayer(Own, doc::Layer owned) : owned_(std::move(owned)), layer_(&*owned_) {}
  SourceLayer(const SourceLayer&) = delete;
  SourceLayer& operator=(const SourceLayer&) = delete;
  // A moved borrow keeps pointing at the borrowed layer; a moved copy at
  // the new holder's own copy.
  SourceLayer(SourceLayer&& o) noexcept : owned_(std::move(o.owned_)), layer_(owned_ ? &*owned_ : o.layer_) {}
  SourceLayer& operator=(SourceLayer&&) = delete;

  const doc::Layer& get() const { return *layer_; }
  bool is_copy() const { return owned_.has_value(); }
  Keying keying() const { return owned_ ? Keying::Content : Keying::Identity; }

 private:
  std::optional<doc::Layer> owned_;
  const doc::Layer* layer_;
};

// The layer its effects are built from: a copy without the masks that hide
// its effects, when such a mask is in force; otherwise the layer itself.
SourceLayer effects_source(const doc::Layer& layer);

// The values of the masks that hide a styled layer's effects, when such a
// mask is in force.
std::optional<std::vector<float>> hiding_mask(const doc::Layer& layer, const Rect& rect, const Ctx& ctx);

// The visible layers of `clipped`, bottom to top, onto the buffer holding
// their base; knockout among them knocks out to the base.
void composite_clipped(std::span<const doc::Layer> clipped, Buffer& buffer, const Ctx& ctx);

}  // namespace quorvantis::compose::advanced
