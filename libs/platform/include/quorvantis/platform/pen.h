#pragma once
// Pen input from the X server's input extension: each tablet device's
// pressure, tilt and rotation axes, found by their labels, turn XInput2
// events into the tablet library's raw events. A change of pen device
// stands for proximity (the eraser end is a device of its own); an event
// of a device without a pressure axis is a plain mouse.
//
// `Listener` reads raw XInput2 events of every device from the root window
// on a thread and connection of its own, feeding a StylusFeed.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "quorvantis/tablet/tablet.h"

namespace quorvantis::platform::pen {

struct Axis {
  int number = 0;
  double min = 0, max = 0;
};

struct Device {
  int id = 0;
  bool eraser = false;
  std::optional<Axis> pressure, tilt_x, tilt_y, rotation;
  bool is_pen() const { return pressure.has_value(); }
};

struct Label {
  std::string name;  // "Abs Pressure", "Abs Tilt X", "Abs Tilt Y", "Abs Wheel"
  Axis axis;
};

// A device from its name and labelled valuators; "eraser" in the name
// marks the eraser end.
Device describe(int id, std::string_view name, std::span<const Label> labels);

enum class Kind : std::uint8_t { Motion = 0, Press = 1, Release = 2 };

// Turns one device event into the raw events State::handle takes, in order:
// a proximity event first when the pen device changed, then the event.
class Mapper {
 public:
  std::vector<tablet::RawEvent> map(const Device& device, Kind kind, bool button_held,
                                    std::span<const std::optional<double>> values);

 private:
  std::optional<int> pen_;  // the pen device in proximity
};

class Listener {
 public:
  // Starts reading; nothing happens without an X display or XInput 2.
  explicit Listener(std::shared_ptr<tablet::StylusFeed> feed);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  bool running() const { return thread_.joinable(); }

 private:
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::thread thread_;
};

}  // namespace quorvantis::platform::pen
