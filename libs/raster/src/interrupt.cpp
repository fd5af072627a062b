#include "quorvantis/raster/interrupt.h"

#include <cmath>

namespace quorvantis::raster::interrupt {

bool never() noexcept { return false; }
void ignore(float) noexcept {}

namespace {
// FunctionRef borrows its callable, so the function pointers need a home.
constexpr bool (*kNever)() noexcept = never;
constexpr void (*kIgnore)(float) noexcept = ignore;
}  // namespace

const Hooks& default_hooks() noexcept {
  static const Hooks hooks{kNever, kIgnore};
  return hooks;
}

void SubStep::operator()(float fraction) const {
  float v = from_ + span_ * fraction;
  if (!std::isfinite(v)) return;
  parent_.progress(v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v));
}

}  // namespace quorvantis::raster::interrupt
