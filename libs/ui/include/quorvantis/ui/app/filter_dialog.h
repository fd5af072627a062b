#pragma once
// Filter dialogs, the filter-preview worker and the Filter Gallery, in the
// form they have today: no preview worker is ever started, so polling
// finds nothing, and the Filter Gallery draws nothing.

#include <optional>

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::filter_preview_worker {
// The one preview computation off the UI thread, with its result channel.
struct Worker {
  // A finished result, taken once; none while nothing has arrived.
  struct Result {};
  std::optional<Result> poll() { return std::nullopt; }
};
}  // namespace quorvantis::ui::filter_preview_worker

namespace quorvantis::ui::gallery_ui {
void show(QuorvantisApp& app, Context& ctx);
}
