#pragma once
// Sampling a colour anywhere on the screen, in the form this program has
// today: there is no screen capture service, so the sampler is never
// available and its button is drawn disabled. Samples can still be handed
// to a widget by key (deliver), which is how a capture service will answer;
// each is taken exactly once, by the widget whose key asked for it.

#include <cstdint>
#include <optional>

#include "quorvantis/ui/context.h"
#include "quorvantis/ui/region.h"

namespace quorvantis::ui::screen_picker {

// A sampled colour: sRGB-encoded red, green and blue in 0..1.
struct Sample {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  bool operator==(const Sample&) const = default;
};

// The finished sample for `key`, handed out once; none otherwise.
std::optional<Sample> take(Context& ctx, Id key);
// The sampler's button ("Pick screen color"): takes a finished sample for
// `key` first, then draws the button, enabled only while a capture service
// is available and no pick is pending.
std::optional<Sample> button(Region& region, Id key);
// Whether a capture service is available (never, today).
bool available(Context& ctx);
// Finishes a pick for `key` (what the capture service does).
void deliver(Context& ctx, Id key, Sample sample);

}  // namespace quorvantis::ui::screen_picker

namespace quorvantis::ui {

// Alpha modes of RGBA colour buttons.
inline constexpr std::uint8_t kAlphaOpaque = 0;
inline constexpr std::uint8_t kAlphaNormal = 1;
inline constexpr std::uint8_t kAlphaNormalOrAdditive = 2;

// The colour an RGBA colour button keeps for a screen sample: channels
// clamped and rounded to 8 bits; an additive colour (alpha 0 in mode 2)
// stays additive; otherwise premultiplied by the kept alpha (255 in the
// opaque mode, the current colour's alpha in the others).
Color32 sampled_color(screen_picker::Sample sample, Color32 current, std::uint8_t alpha_mode);

}  // namespace quorvantis::ui
