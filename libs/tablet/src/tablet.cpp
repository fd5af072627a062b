#include "quorvantis/tablet/tablet.h"

#include <algorithm>
#include <cmath>

namespace quorvantis::tablet {
namespace {

bool mouse_type(std::uint32_t t) { return (t >= 1 && t <= 7) || (t >= 25 && t <= 27); }
bool release_type(std::uint32_t t) { return t == 2 || t == 4 || t == 26; }

float wrap_degrees(float r) {
  if (!std::isfinite(r)) return 0.0f;
  float m = std::fmod(r, 360.0f);
  if (m < 0.0f) m += 360.0f;
  return m >= 360.0f ? 0.0f : m;
}

float tilt_degrees(double t) {
  if (!std::isfinite(t)) return 0.0f;
  return static_cast<float>(std::clamp(t, -1.0, 1.0) * 60.0);
}

}  // namespace

Outcome State::handle(const RawEvent& e) {
  const bool mouse = mouse_type(e.type);
  if (e.type == kTabletProximity || (mouse && e.subtype == 2)) {
    if (e.entering && e.device != 2) {
      eraser_ = e.device == 3;
      return Sample{0.0f, 0.0f, 0.0f, 0.0f, eraser_};
    }
    eraser_ = false;
    return NoPen{};
  }
  if (mouse && e.subtype != 1) return NoPen{};
  if (!mouse && e.type != kTabletPoint) return Nothing{};
  if (release_type(e.type)) return Nothing{};  // the last drag's sample stays
  Sample s;
  s.pressure = std::isfinite(e.pressure) ? std::clamp(e.pressure, 0.0f, 1.0f) : 1.0f;
  s.tilt_x = tilt_degrees(e.tilt_x);
  s.tilt_y = -tilt_degrees(e.tilt_y);
  s.rotation = wrap_degrees(e.rotation);
  s.eraser = eraser_;
  return s;
}

Sample normalized(Sample s) {
  s.pressure = std::isfinite(s.pressure) ? std::clamp(s.pressure, 0.0f, 1.0f) : 1.0f;
  s.tilt_x = std::isfinite(s.tilt_x) ? std::clamp(s.tilt_x, -90.0f, 90.0f) : 0.0f;
  s.tilt_y = std::isfinite(s.tilt_y) ? std::clamp(s.tilt_y, -90.0f, 90.0f) : 0.0f;
  s.rotation = wrap_degrees(s.rotation);
  return s;
}

void deliver(const Sink& sink, const Outcome& outcome) {
  if (const auto* s = std::get_if<Sample>(&outcome))
    sink(normalized(*s));
  else if (std::holds_alternative<NoPen>(outcome))
    sink(std::nullopt);
}

void StylusFeed::set(std::optional<Sample> sample) {
  std::lock_guard lock(mutex_);
  sample_ = sample ? std::optional(normalized(*sample)) : std::nullopt;
}

std::optional<Sample> StylusFeed::get() const {
  std::lock_guard lock(mutex_);
  return sample_;
}

Sink feed_sink(std::shared_ptr<StylusFeed> feed) {
  return [feed = std::move(feed)](std::optional<Sample> sample) { feed->set(sample); };
}

}  // namespace quorvantis::tablet
