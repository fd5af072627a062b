#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>

#include "frame_harness.h"
#include "quorvantis/ui/color_button.h"

namespace quorvantis::ui::widgets {
namespace {

using test_support::Harness;

std::string show(Color32 c) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "(%u, %u, %u, %u)", c.r, c.g, c.b, c.a);
  return buf;
}

TEST(HueStops, ThirteenColoursAroundTheCircle) {
  const std::uint32_t expected[13] = {0xFF6C6C, 0xFFC86C, 0xFFFF6C, 0xC8FF6C, 0x6CFF6C, 0x6CFFC8, 0x6CFFFF,
                                      0x6CC8FF, 0x6C6CFF, 0xC86CFF, 0xFF6CFF, 0xFF6CC8, 0xFF6C6C};
  const auto stops = hue_stops();
  for (std::size_t i = 0; i < stops.size(); ++i) {
    const std::uint32_t rgb = (std::uint32_t{stops[i].r} << 16) | (std::uint32_t{stops[i].g} << 8) | stops[i].b;
    EXPECT_EQ(rgb, expected[i]) << i;
    EXPECT_EQ(stops[i].a, 255);
  }
}

TEST(ColorMath, TransferAndHsv) {
  const std::pair<float, int> encode[] = {{-1, 0}, {0, 0}, {1, 255}, {2, 255}, {0.5f, 188}, {0.001f, 3}};
  for (const auto& [linear, byte] : encode) EXPECT_EQ(linear_to_srgb8(linear), byte) << linear;
  EXPECT_FLOAT_EQ(srgb_to_linear(0.5f), 0.21404114f);
  EXPECT_FLOAT_EQ(srgb_to_linear(-0.5f), -0.21404114f) << "sign kept";
  EXPECT_FLOAT_EQ(srgb_to_linear(0.04f), 0.04f / 12.92f);
  const auto grey = rgb_to_hsv(0.3f, 0.3f, 0.3f);
  EXPECT_EQ(grey[0], 0);
  EXPECT_EQ(grey[1], 0);
  const auto green = rgb_to_hsv(0, 1, 0);
  EXPECT_FLOAT_EQ(green[0], 1.0f / 3);
  const auto back = hsv_to_rgb(green[0], green[1], green[2]);
  EXPECT_FLOAT_EQ(back[1], 1);
  EXPECT_FLOAT_EQ(hsv_to_rgb(1.5f, 1, 1)[0], 0) << "hue wraps: 1.5 is cyan";
}

TEST(ColorSwatch, PopupTogglesAndStaysInsideTheScreen) {
  Harness h;
  Color32 colour{200, 0, 0, 255};
  Response swatch;
  std::optional<Rect> popup;
  Vec2 at{0, 0};
  auto frame = [&] {
    return h.frame([&](Region& r) {
      Region c = r.child_at(Rect::from_min_size(r.cursor() + at, {60, 60}), Layout::top_down());
      swatch = color_edit_button(c, colour, kAlphaOpaque);
      popup = h.ctx().memory().open_popup.and_then([&](Id id) { return h.ctx().memory().area_rect(id); });
    });
  };
  const FrameOutput out = frame();
  const auto rect = Harness::find(out, AccessRole::ColorButton, "");
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->size(), Vec2(24, 24));
  h.shell().click(rect->center());
  frame();
  frame();
  frame();
  ASSERT_TRUE(h.ctx().memory().open_popup);
  EXPECT_FALSE(swatch.changed) << "opening changes nothing";
  EXPECT_EQ(show(colour), show({200, 0, 0, 255}));
  h.shell().click(rect->center());
  frame();
  EXPECT_FALSE(h.ctx().memory().open_popup);

  // Near the right edge of the screen the popup moves left, 32 points inside.
  at = {1280 - 20 - 40 - 24 - 16, 0};
  frame();
  const Rect near = swatch.rect;
  h.shell().click(near.center());
  for (int i = 0; i < 4; ++i) frame();
  ASSERT_TRUE(popup) << near.left() << "," << near.top() << " open " << h.ctx().memory().open_popup.has_value();
  EXPECT_LE(popup->right(), 1280 - 32 + 0.5f);
  const Rect first = *popup;
  frame();
  EXPECT_EQ(popup->left(), first.left()) << "does not move while open";
}

TEST(ColorButtons, ASampleReachesOnlyTheButtonThatAskedForIt) {
  Harness h;
  Color32 first{10, 20, 30, 255};
  Color32 second{10, 20, 30, 128};
  std::array<float, 3> rgb{0, 0, 0};
  Response a, b, c;
  auto frame = [&] {
    h.frame([&](Region& r) {
      a = color_edit_button(r, first, kAlphaOpaque);
      b = color_edit_button(r, second, kAlphaNormal);
      c = color_edit_button_rgb(r, rgb);
    });
  };
  frame();
  screen_picker::deliver(h.ctx(), color_sample_key(b.id), {1.0f, 1.0f, 1.0f});
  frame();
  EXPECT_EQ(show(first), show({10, 20, 30, 255}));
  EXPECT_FALSE(a.changed);
  EXPECT_EQ(show(second), show({128, 128, 128, 128})) << "premultiplied by the kept alpha, popup closed";
  EXPECT_TRUE(b.changed);
  frame();
  EXPECT_FALSE(b.changed) << "taken once";

  screen_picker::deliver(h.ctx(), color_sample_key(c.id), {0.5f, 0.0f, 1.0f});
  frame();
  EXPECT_TRUE(c.changed);
  EXPECT_FLOAT_EQ(rgb[0], srgb_to_linear(0.5f));
  EXPECT_EQ(rgb[1], 0);
  EXPECT_EQ(rgb[2], 1);
}

}  // namespace
}  // namespace quorvantis::ui::widgets
