#include "quorvantis/platform/pen.h"

#include <gtest/gtest.h>

namespace quorvantis::platform::pen {
namespace {

const Label kPenAxes[] = {{"Abs X", {0, 0, 10000}},
                          {"Abs Pressure", {2, 0, 2048}},
                          {"Abs Tilt X", {3, -64, 64}},
                          {"Abs Tilt Y", {4, -64, 64}},
                          {"Abs Wheel", {5, -900, 900}}};

TEST(PenDevices, AxesByLabel) {
  const Device pen = describe(11, "Wacom Intuos Pen stylus", kPenAxes);
  EXPECT_TRUE(pen.is_pen());
  EXPECT_FALSE(pen.eraser);
  ASSERT_TRUE(pen.tilt_y);
  EXPECT_EQ(pen.tilt_y->number, 4);
  EXPECT_TRUE(describe(12, "Wacom Intuos Pen ERASER", kPenAxes).eraser);
  const Label mouse_axes[] = {{"Rel X", {0, -1, -1}}, {"Rel Y", {1, -1, -1}}};
  EXPECT_FALSE(describe(13, "Logitech Mouse", mouse_axes).is_pen());
}

TEST(PenDevices, EventsThroughTheTabletRules) {
  const Device pen = describe(11, "Pen stylus", kPenAxes);
  const Device eraser = describe(12, "Pen eraser", kPenAxes);
  const Device mouse = describe(13, "Mouse", {});
  // Pressure 1024 of 2048, tilt x 32 of ±64, tilt y −16, wheel 0 (180°).
  const std::vector<std::optional<double>> values = {5000.0, 5000.0, 1024.0, 32.0, -16.0, 0.0};
  const std::vector<std::optional<double>> no_pressure = {5000.0, 5000.0};

  struct Step {
    const Device* device;
    Kind kind;
    bool held;
    const std::vector<std::optional<double>>* values;
    std::optional<tablet::Sample> feed;
  };
  const std::vector<Step> steps = {
      {&pen, Kind::Motion, false, &values, tablet::Sample{0.5f, 30.0f, 15.0f, 180.0f, false}},
      {&pen, Kind::Press, true, &values, tablet::Sample{0.5f, 30.0f, 15.0f, 180.0f, false}},
      {&pen, Kind::Motion, true, &no_pressure, tablet::Sample{1.0f, 0.0f, 0.0f, 0.0f, false}},
      {&eraser, Kind::Motion, true, &values, tablet::Sample{0.5f, 30.0f, 15.0f, 180.0f, true}},
      {&mouse, Kind::Motion, false, &no_pressure, std::nullopt},
      {&pen, Kind::Motion, true, &values, tablet::Sample{0.5f, 30.0f, 15.0f, 180.0f, false}},
  };
  Mapper mapper;
  tablet::State state;
  auto feed = std::make_shared<tablet::StylusFeed>();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& s = steps[i];
    for (const auto& e : mapper.map(*s.device, s.kind, s.held, *s.values))
      tablet::deliver(tablet::feed_sink(feed), state.handle(e));
    EXPECT_EQ(feed->get(), s.feed) << "step " << i;
  }
}

}  // namespace
}  // namespace quorvantis::platform::pen
