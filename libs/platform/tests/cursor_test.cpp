#include "quorvantis/platform/cursor.h"

#include <gtest/gtest.h>

namespace quorvantis::platform::cursor {
namespace {

TEST(PointerIn, EdgesAndZoom) {
  const Frame frame{100, 50, 800, 600};
  struct Case {
    float x, y, zoom;
    std::optional<ui::Vec2> point;
  };
  const Case cases[] = {
      {200, 90, 2.0f, ui::Vec2{50, 20}},
      {100, 50, 1.0f, ui::Vec2{0, 0}},      // left and top edges count
      {900, 300, 1.0f, std::nullopt},       // right edge does not
      {899.5f, 300, 1.0f, ui::Vec2{799.5f, 250}},
      {300, 650, 1.0f, std::nullopt},       // bottom edge does not
      {99, 300, 1.0f, std::nullopt},
      {300, 49, 1.0f, std::nullopt},
      {200, 90, 0.0f, std::nullopt},        // no zoom factor
  };
  for (const auto& c : cases) {
    auto got = pointer_in(c.x, c.y, frame, c.zoom);
    ASSERT_EQ(got.has_value(), c.point.has_value()) << c.x << "," << c.y;
    if (got) {
      EXPECT_EQ(got->x, c.point->x);
      EXPECT_EQ(got->y, c.point->y);
    }
  }
}

}  // namespace
}  // namespace quorvantis::platform::cursor
