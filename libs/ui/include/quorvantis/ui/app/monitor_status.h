#pragma once
// Monitor-profile status: hands each background reading of the displays to
// the colour state, reads them again when the window regains focus or the
// screen changes (at most once every 30 seconds unless forced), and tells
// the user once per display and reason when a display's automatic profile
// cannot be used. The displays, the window's display and the detection
// state are the session's colour state. The toolkit reports no window frame
// or monitor size yet, so the window's display stays unknown (the first
// display is used) and a screen change is never seen. UI thread only;
// readings arrive from their own threads through a future.

#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvantis/engine/display_color.h"
#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::monitor_status {

// The displays live in the session's colour state (engine display_color).
using Display = engine::display_color::Display;
using Detection = engine::display_color::DetectionState;
using Reading = std::expected<std::vector<Display>, std::string>;

// Starts a reading; none when it could not be started.
using Reader = std::function<std::optional<std::future<Reading>>()>;

struct State {
  std::optional<double> last_reread;
  std::optional<std::future<Reading>> pending;
  std::vector<std::pair<std::uint32_t, std::string>> notified;
  bool reread_requested = false;
  bool reread_forced = false;
  bool focus_seen = false;
  // 0 not focused, 1 focused, 2 not seen yet.
  std::uint8_t focus_state = 2;
  // Installed by the application entry.
  Reader reader;
};

inline constexpr double kRereadSeconds = 30.0;
inline constexpr double kPollSeconds = 0.25;

// What one poll asks of the frame loop.
struct Wake {
  bool now = false;
  std::optional<double> after;
};

// One poll at `now` with the window's focus, without the toolkit.
Wake step(QuorvantisApp& app, double now, bool focused, bool displays_changed);
void poll(QuorvantisApp& app, Context& ctx);
// Each canvas frame: notes focus so that the next poll sees it.
void check_window(QuorvantisApp& app, Context& ctx);
// "Monitor profile on <name>[ (main window)]: <summary>" per known display,
// or one "Monitor profile: <summary>" line.
std::vector<std::string> summary_lines(const QuorvantisApp& app);

// Hands a reading to the colour state and posts the notices it calls for.
void apply(QuorvantisApp& app, Reading reading);

}  // namespace quorvantis::ui::monitor_status
