#include "quorvantis/tablet/tablet.h"

#include <cmath>

#include <gtest/gtest.h>

namespace quorvantis::tablet {
namespace {

constexpr std::uint32_t kLeftDown = 1, kLeftUp = 2, kMoved = 5, kLeftDragged = 6;

RawEvent drag(float pressure, double tx, double ty, float rotation) {
  return RawEvent{kLeftDragged, 1, tx, ty, pressure, rotation, 0, false};
}
RawEvent proximity(std::uint32_t device, bool entering) {
  return RawEvent{kTabletProximity, 0, 0, 0, 0, 0, device, entering};
}

TEST(Tablet, SamplesFromEvents) {
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    std::vector<RawEvent> events;
    std::optional<Sample> last;
  };
  const Case cases[] = {
      {"pen drag", {drag(0.5f, 0.5, 0.25, -90.0f)}, Sample{0.5f, 30.0f, -15.0f, 270.0f, false}},
      {"clamped", {drag(1.2f, 2.0, -3.0, 720.0f)}, Sample{1.0f, 60.0f, 60.0f, 0.0f, false}},
      {"not finite", {drag(nan, nan, nan, nan)}, Sample{1.0f, 0.0f, 0.0f, 0.0f, false}},
      {"tablet point type", {RawEvent{kTabletPoint, 0, 0, 0, 0.25f, 10.0f, 0, false}}, Sample{0.25f, 0, 0, 10.0f, false}},
      {"eraser enters", {proximity(3, true)}, Sample{0, 0, 0, 0, true}},
      {"eraser drags", {proximity(3, true), drag(0.5f, 0, 0, 0)}, Sample{0.5f, 0, 0, 0, true}},
      {"eraser leaves", {proximity(3, true), proximity(3, false), drag(0.5f, 0, 0, 0)}, Sample{0.5f, 0, 0, 0, false}},
      {"puck arrives", {proximity(3, true), proximity(2, true)}, std::nullopt},
      {"proximity as a mouse subtype", {RawEvent{kMoved, 2, 0, 0, 0, 0, 1, true}}, Sample{0, 0, 0, 0, false}},
      {"plain mouse", {drag(0.5f, 0, 0, 0), RawEvent{kMoved, 0, 0, 0, 0, 0, 0, false}}, std::nullopt},
      {"release keeps the drag", {drag(0.75f, 0, 0, 0), RawEvent{kLeftUp, 1, 0, 0, 0, 0, 0, false}},
       Sample{0.75f, 0, 0, 0, false}},
      {"other event types", {RawEvent{10, 0, 0, 0, 0, 0, 0, false}}, Sample{0.125f, 0, 0, 0, false}},
      {"pen down", {RawEvent{kLeftDown, 1, 0, 0, 0.3f, 0, 0, false}}, Sample{0.3f, 0, 0, 0, false}},
  };
  for (const auto& c : cases) {
    State state;
    auto feed = std::make_shared<StylusFeed>();
    feed->set(Sample{0.125f, 0, 0, 0, false});
    for (const auto& e : c.events) deliver(feed_sink(feed), state.handle(e));
    EXPECT_EQ(feed->get(), c.last) << c.what;
  }
}

TEST(Tablet, FeedNormalisesWhatItStores) {
  StylusFeed feed;
  feed.set(Sample{-1.0f, 120.0f, -std::numeric_limits<float>::infinity(), -30.0f, true});
  EXPECT_EQ(feed.get(), (Sample{0.0f, 90.0f, 0.0f, 330.0f, true}));
  feed.set(std::nullopt);
  EXPECT_EQ(feed.get(), std::nullopt);
}

}  // namespace
}  // namespace quorvantis::tablet
