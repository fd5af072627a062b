#pragma once
// Filter dialogs, the filter-preview worker and the Filter Gallery, in the
// form they have today: the preview records only; no preview worker is
// ever started, so polling finds nothing, and the Filter Gallery draws
// nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "quorvantis/base/json_value.h"
#include "quorvantis/doc/ids.h"
#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::doc {
struct Document;
}
namespace quorvantis::compose {
struct Buffer;
}

namespace quorvantis::ui::filter_dialog {
// What a filter preview was asked for; equal only when every field is.
struct FilterPreviewKey {
  std::optional<doc::LayerId> layer;
  std::string command;
  base::JsonValue params;
  doc::DocId document;
  std::uint64_t revision = 0;
  std::uint64_t dialog = 0;
  std::uint32_t level = 1;
  bool operator==(const FilterPreviewKey&) const = default;
};
// A computed preview: the previewed document and its flattened pixels at
// a reduction level.
struct FilterPreviewResult {
  std::shared_ptr<const doc::Document> document;
  std::shared_ptr<const compose::Buffer> pixels;
  std::uint32_t level = 1;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
// The application's filter-preview slot: the last request and its result,
// none when the computation failed.
struct FilterPreview {
  FilterPreviewKey key;
  std::optional<FilterPreviewResult> result;
};
}  // namespace quorvantis::ui::filter_dialog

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
