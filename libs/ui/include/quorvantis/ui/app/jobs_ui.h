#pragma once
// The interface's side of the engine's background jobs: the job-aware
// runner every engine command goes through, the per-frame pump that turns
// each ended job into a status message, a notice or a follow-up and answers
// automation requests waiting for it, cancelling (Escape, buttons,
// automation), the job in view, and the report for automation.
//
// Opening documents: `start_open` leaves the engine's open job running and
// keeps a placeholder (`OpenTab`) until `tick` sees the job end; the
// document area draws its tab and card. Progress views: the bar, the status
// bar's strip and the modal dialog for a job on the active document that
// has run a quarter of a second. UI thread only.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/base/json_value.h"
#include "quorvantis/engine/jobs.h"
#include "quorvantis/engine/open.h"

#include "quorvantis/ui/app/fwd.h"
#include "quorvantis/ui/geometry.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::jobs_ui {

// A document being opened in the background.
struct OpenTab {
  std::optional<std::uint64_t> place;  // tab index to move it to on success
  std::string name;
  std::optional<std::string> path;
  engine::JobId job = 0;
  bool operator==(const OpenTab&) const = default;
};

using Result = std::expected<base::JsonValue, std::string>;

// Runs one engine command: with background jobs, a started job is left
// running ({"job": id, "pending": true}, remembered in `started_job`);
// without, it is waited for. Engine errors come back as their text.
Result run(QuorvantisApp& app, std::string_view id, const base::json::Value& params);
// The per-frame pump.
void tick(QuorvantisApp& app, Context& ctx);
// Cancels a running job; "Cancelled {label}" when the engine ended it.
void cancel(QuorvantisApp& app, engine::JobId job);
// The job the user is looking at: the focused open, else the first job on
// the active document, else the newest job.
std::optional<engine::JobInfo> job_in_view(QuorvantisApp& app);
// {"running": [...], "open": [...], "focus": id or null, "background": bool}.
base::json::Value inspect(QuorvantisApp& app);

// Starts opening one document; nothing or an error text.
std::expected<void, std::string> start_open(QuorvantisApp& app, std::string_view name,
                                            std::optional<std::string> path, engine::OpenSource source);
// Completes an open from the job's result.
std::expected<void, std::string> finish_open(QuorvantisApp& app, const std::string& name,
                                             const std::optional<std::string>& path, const base::json::Value& result,
                                             std::optional<std::uint64_t> place);

struct OpenTabInfo {
  std::string name;
  engine::JobId job = 0;
  float progress = 0.0f;
};
std::vector<OpenTabInfo> open_tabs(QuorvantisApp& app);
void open_card(QuorvantisApp& app, Region& region, engine::JobId job);
// The modal job dialog, and the status bar's progress.
void dialog(QuorvantisApp& app, Context& ctx);
void status_progress(QuorvantisApp& app, Region& region);
// Paints a progress bar into an allocated rectangle: known progress fills
// from the left (at least a full end cap), unknown slides a segment.
void bar(Region& region, Rect rect, bool known, const Tokens& tokens, float progress);

// The texts the views print: "{:.0}%" of the progress (empty at 0 when
// `empty_at_zero`), the elapsed time ("12.3 s", then "1:05"), the strip's
// label with "(+n)" other jobs.
std::string percent_text(float progress, bool empty_at_zero);
std::string elapsed_text(double elapsed_ms);
std::string strip_label(std::string_view label, std::size_t others);
// Whether the modal dialog shows for a job that has run this long.
inline constexpr double kDialogDelayMs = 250.0;

}  // namespace quorvantis::ui::jobs_ui
