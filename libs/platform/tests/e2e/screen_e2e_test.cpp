// Screen capture and the display-profile helper against a private Xvfb.
#include <gtest/gtest.h>

#include "../support.h"
#include "quorvantis/platform/monitor_profile.h"
#include "quorvantis/platform/pen.h"
#include "quorvantis/platform/screen_capture.h"
#include "virtual_display.h"
// Last: Xlib's macros (None) would rewrite the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quorvantis::platform {
namespace {

struct ScreenFixture : ::testing::Test {
  void SetUp() override {
    display = std::make_unique<testing::VirtualDisplay>(320, 200);
    if (!display->ok()) GTEST_SKIP() << "Xvfb did not start";
  }
  std::unique_ptr<testing::VirtualDisplay> display;
};

TEST_F(ScreenFixture, CaptureSeesTheRootColour) {
  if (!system_runner()->has_program("xsetroot")) GTEST_SKIP() << "xsetroot is not installed";
  const std::string argv[] = {"xsetroot", "-solid", "red"};
  auto set = system_runner()->run(argv, {}, RunOptions{});
  ASSERT_TRUE(set && set->status == 0);
  const screen_color::Placement placements[] = {{0, 0, 0, 320, 200}};
  std::atomic<bool> cancel = false;
  auto result = screen_color::capture_x11(cancel, placements);
  ASSERT_TRUE(result) << result.error();
  auto* images = std::get_if<std::vector<screen_picker::ScreenImage>>(&*result);
  ASSERT_TRUE(images);
  ASSERT_EQ(images->size(), 1u);
  const auto& image = images->front();
  EXPECT_TRUE(image.validate());
  EXPECT_EQ(image.pixel_width, 320u);
  EXPECT_EQ(image.monitor, 0u);
  for (std::size_t probe : {std::size_t{0}, std::size_t{160 + 100 * 320}, std::size_t{320 * 200 - 1}})
    EXPECT_EQ((std::vector<std::uint8_t>(image.rgba.begin() + probe * 4, image.rgba.begin() + probe * 4 + 4)),
              (std::vector<std::uint8_t>{255, 0, 0, 255}))
        << "pixel " << probe;

  cancel = true;
  auto cancelled = screen_color::capture_x11(cancel, placements);
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(std::holds_alternative<screen_picker::Cancelled>(*cancelled));
}

TEST_F(ScreenFixture, HelperReadsTheRootProfile) {
  // A profile as a colour manager would publish it on the root window.
  std::vector<unsigned char> icc(300);
  for (std::size_t i = 0; i < icc.size(); ++i) icc[i] = static_cast<unsigned char>(i);
  std::copy_n("acsp", 4, icc.begin() + 36);
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_TRUE(dpy);
  Atom atom = XInternAtom(dpy, "_ICC_PROFILE", False);
  XChangeProperty(dpy, DefaultRootWindow(dpy), atom, XA_CARDINAL, 8, PropModeReplace, icc.data(),
                  static_cast<int>(icc.size()));
  XSync(dpy, False);

  auto reading = monitor_profile::run_helper({QV_DISPLAYS_HELPER});
  XCloseDisplay(dpy);
  ASSERT_TRUE(reading) << reading.error();
  ASSERT_EQ(reading->size(), 1u);
  const auto& d = reading->front();
  EXPECT_EQ(d.x, 0);
  EXPECT_EQ(d.y, 0);
  EXPECT_EQ(d.width, 320);
  EXPECT_EQ(d.height, 200);
  EXPECT_FALSE(d.name.empty());
  ASSERT_TRUE(d.icc);
  EXPECT_EQ(*d.icc, std::vector<std::uint8_t>(icc.begin(), icc.end()));
}

TEST_F(ScreenFixture, PenListenerStartsAndStops) {
  // Xvfb has no tablet: the listener runs, delivers nothing and ends when dropped.
  auto feed = std::make_shared<tablet::StylusFeed>();
  {
    pen::Listener listener(feed);
    EXPECT_TRUE(listener.running());
  }
  EXPECT_EQ(feed->get(), std::nullopt);
}

}  // namespace
}  // namespace quorvantis::platform
