#pragma once
// The displays and their ICC profiles: a helper program beside the
// executable ("ambrelune-displays", over XRandR and the root window's
// _ICC_PROFILE[_n] properties) prints one line per display, eight
// TAB-separated fields with y counted upwards from the primary display's
// bottom edge; `parse_displays` turns them into top-left coordinates. Each
// reading runs on a detached thread of its own, stops the helper after the
// deadline and answers exactly once over a one-shot channel.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/platform/one_shot.h"

namespace quorvantis::platform::display_color {

// One connected display, frame in points with the origin at the primary
// display's top-left corner, y growing downwards.
struct Display {
  std::uint32_t number = 0;
  std::string name;
  std::optional<std::string> color_space;
  double x = 0, y = 0, width = 0, height = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> icc;  // only with a valid ICC header

  bool operator==(const Display& o) const {
    const bool same_icc = (!icc && !o.icc) || (icc && o.icc && *icc == *o.icc);
    return number == o.number && name == o.name && color_space == o.color_space && x == o.x && y == o.y &&
           width == o.width && height == o.height && same_icc;
  }
};

}  // namespace quorvantis::platform::display_color

namespace quorvantis::platform::monitor_profile {

using Reading = std::expected<std::vector<display_color::Display>, std::string>;
using Receiver = OneShot<Reading>::Receiver;

// The displays of the helper's output, bad lines skipped.
std::vector<display_color::Display> parse_displays(std::string_view text);

// How the helper ended.
struct Ending {
  bool exited = true;
  int code = 0;       // exit code, or the signal number when !exited
  bool core = false;  // a core was written
};

// The reading for a finished helper: its displays, or the message for a
// failure or an output without a usable line.
Reading reading_of(const Ending& ending, std::string_view out, std::string_view err);

// Runs the helper (argv[0] a path) and reads its answer on this thread.
Reading run_helper(const std::vector<std::string>& argv,
                   std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Starts one reading on a detached thread.
Receiver detect_async(std::vector<std::string> argv, std::chrono::milliseconds deadline = std::chrono::seconds(10));

// The helper beside the running executable.
std::string helper_path();

}  // namespace quorvantis::platform::monitor_profile
