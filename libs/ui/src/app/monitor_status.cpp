#include "quorvantis/ui/app/monitor_status.h"

#include <algorithm>
#include <chrono>

#include "quorvantis/base/log.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/notices.h"

namespace quorvantis::ui::monitor_status {

namespace {
constexpr std::string_view kTarget = "quorvantis_ui::monitor_status";
constexpr std::string_view kReaderStopped = "the display profile reader stopped without an answer";

void notify(QuorvantisApp& app, std::uint32_t id, const std::string& name, const std::string& reason) {
  auto& notified = app.monitor.notified;
  const std::pair<std::uint32_t, std::string> key{id, reason};
  if (std::find(notified.begin(), notified.end(), key) != notified.end()) return;
  notified.push_back(key);
  notices::post(app, "Display profile not used",
                {reason, "The canvas" + (name.empty() ? std::string() : " on " + name) +
                             " is shown as sRGB. Choose a monitor profile in Edit › Color Settings."},
                true);
}
}  // namespace

void apply(QuorvantisApp& app, Reading reading) {
  engine::ColorState& color = app.session.color;
  if (auto kept = color.set_displays(std::move(reading)))
    base::log::warn(kTarget, "re-reading the display profiles failed: " + *kept + "; keeping the previous ones");
  // A display whose profile can't be used is shown through sRGB.
  if (!color.displays.empty()) {
    for (const Display& d : color.displays) {
      const engine::display_color::MonitorStatus status = color.resolved_monitor(d.id).second;
      if (status.reason) notify(app, d.id, d.name, *status.reason);
    }
  } else if (color.detection.state == Detection::Failed && !color.detection.reason.empty()) {
    notify(app, 0, "", color.detection.reason);
  }
}

Wake step(QuorvantisApp& app, double now, bool focused, bool displays_changed) {
  State& st = app.monitor;
  Wake wake;
  if (st.pending) {
    if (st.pending->wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      Reading reading = std::unexpected(std::string(kReaderStopped));
      try {
        reading = st.pending->get();
      } catch (const std::future_error&) {
        // The reader went without sending.
      }
      st.pending.reset();
      apply(app, std::move(reading));
      wake.now = true;
    } else {
      wake.after = kPollSeconds;
    }
  }
  // The window's display: the toolkit gives no window frame, so none.
  if (app.session.color.window_display) {
    app.session.color.window_display.reset();
    wake.now = true;
  }
  const bool has_focus = focused || std::exchange(st.focus_seen, false);
  if (has_focus) {
    if (st.focus_state == 0) st.reread_requested = true;
    st.focus_state = 1;
  } else {
    st.focus_state = 0;
  }
  if (displays_changed) st.reread_requested = true;
  if (!st.reread_requested && !st.reread_forced) return wake;
  if (st.pending) return wake;
  if (!st.reread_forced && st.last_reread) {
    const double wait = *st.last_reread + kRereadSeconds - now;
    if (wait > 0) {
      wake.after = wake.after ? std::min(*wake.after, wait) : wait;
      return wake;
    }
  }
  st.reread_requested = false;
  st.reread_forced = false;
  if (!st.reader) return wake;
  st.last_reread = now;
  st.pending = st.reader();
  if (st.pending) wake.after = kPollSeconds;
  return wake;
}

std::vector<std::string> summary_lines(const QuorvantisApp& app) {
  const engine::ColorState& color = app.session.color;
  std::vector<std::string> lines;
  if (color.displays.empty()) {
    lines.push_back("Monitor profile: " + color.resolved_monitor(color.window_display).second.summary());
    return lines;
  }
  for (const Display& d : color.displays)
    lines.push_back("Monitor profile on " + d.name + (color.window_display == d.id ? " (main window)" : "") + ": " +
                    color.resolved_monitor(d.id).second.summary());
  if (color.detection.state == Detection::Retained)
    lines.push_back("Display profiles: previous reading kept; the last re-read failed: " + color.detection.reason);
  return lines;
}

void poll(QuorvantisApp& app, Context& ctx) {
  const Wake wake = step(app, ctx.time(), ctx.input().focused(), false);
  if (wake.now) ctx.request_repaint();
  if (wake.after) ctx.request_repaint_after(*wake.after);
}

void check_window(QuorvantisApp& app, Context& ctx) {
  if (!ctx.input().focused()) return;
  app.monitor.focus_seen = true;
  if (app.monitor.focus_state == 0) ctx.request_repaint();
}

}  // namespace quorvantis::ui::monitor_status
