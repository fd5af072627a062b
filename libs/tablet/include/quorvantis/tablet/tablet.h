#pragma once
// Pen input: `State::handle` turns one raw pointer event (the fields a
// tablet-aware event source reads: type numbers of the pointer events, pen
// pressure, tilt, rotation, proximity and device kind) into a pen sample,
// the news that no pen is in use, or nothing; `deliver` normalises and
// hands it to a sink. `StylusFeed` keeps the last sample for the brush
// tools, behind its mutex.
//
// Thread rule: a State belongs to the thread that reads the events; the
// feed may be read and written from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace quorvantis::tablet {

// Event type numbers: mouse types 1 to 7 and 25 to 27, tablet point 23,
// tablet proximity 24.
inline constexpr std::uint32_t kTabletPoint = 23;
inline constexpr std::uint32_t kTabletProximity = 24;

struct RawEvent {
  std::uint32_t type = 0;
  std::int16_t subtype = 0;  // 1 tablet point, 2 proximity, on mouse types
  double tilt_x = 0, tilt_y = 0;  // -1 … 1
  float pressure = 0;
  float rotation = 0;  // degrees
  std::uint32_t device = 0;  // 0 unknown, 1 pen, 2 cursor, 3 eraser
  bool entering = false;
};

struct Sample {
  float pressure = 0;
  float tilt_x = 0, tilt_y = 0;  // degrees
  float rotation = 0;            // degrees, 0 ≤ r < 360
  bool eraser = false;

  bool operator==(const Sample&) const = default;
};

struct NoPen {};
struct Nothing {};
using Outcome = std::variant<Sample, NoPen, Nothing>;

class State {
 public:
  Outcome handle(const RawEvent& event);
  bool eraser() const { return eraser_; }

 private:
  bool eraser_ = false;
};

// Pressure to 0 … 1 (not finite: 1), tilts to ±90 (not finite: 0),
// rotation to 0 ≤ r < 360 (not finite: 0).
Sample normalized(Sample sample);

using Sink = std::function<void(std::optional<Sample>)>;

// Calls the sink with the normalised sample, or empty for NoPen; Nothing
// is not delivered.
void deliver(const Sink& sink, const Outcome& outcome);

// The latest pen sample, shared between the event source and the tools.
class StylusFeed {
 public:
  void set(std::optional<Sample> sample);
  std::optional<Sample> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<Sample> sample_;
};

// A sink that stores into the feed.
Sink feed_sink(std::shared_ptr<StylusFeed> feed);

}  // namespace quorvantis::tablet
