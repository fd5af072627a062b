// The real window under a virtual X server: `ambrelune first.png
// quadrants.png missing.png` shows the last file that opened (the fixture)
// fitted to the window over the checkerboard, reports the missing file,
// writes its window state and exits 0. Pixels are probed in the program's own screenshot at rectangles
// computed from the window and image sizes.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "../first_window.h"
#include "quorvantis/codecs/decode.h"
#include "quorvantis/codecs/png.h"
#include "quorvantis/compose/reduced.h"
#include "quorvantis/ui/shell.h"

namespace quorvantis::app {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Rgb {
  int r, g, b;
};

TEST(WindowE2e, ShowsFixtureReportsMissingFileAndKeepsState) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  fs::path dir = fs::temp_directory_path() / ("ambrelune-e2e-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "settings");
  fs::path shot = dir / "shot.png";
  fs::path err = dir / "stderr.txt";
  fs::path fixture = fs::path(QV_APP_TEST_DATA_DIR) / "quadrants.png";
  fs::path missing = dir / "missing.png";
  // Opened first, so it must not be the one shown: a large yellow picture.
  fs::path first = dir / "first.png";
  {
    auto yellow = codecs::Image::from_raw(3000, 2000, codecs::ChannelLayout::Rgb, codecs::SampleType::U8,
                                          std::vector<std::uint8_t>(std::size_t{3000} * 2000 * 3, 230));
    for (std::size_t i = 2; i < yellow->data.size(); i += 3) yellow->data[i] = 0;
    auto png = codecs::png::encode(*yellow, codecs::SampleType::U8, codecs::ChannelLayout::Rgb, {});
    std::ofstream(first, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  }
  std::string cmd = "cd '" + dir.string() + "' && timeout 90 xvfb-run -a -s '-screen 0 1600x1000x24' env LIBGL_ALWAYS_SOFTWARE=1 " +
                    "QUORVANTIS_CONFIG_DIR='" + (dir / "settings").string() + "' QUORVANTIS_SCREENSHOT='" + shot.string() +
                    "' '" + std::string(QV_AMBRELUNE_EXE) + "' '" + first.string() + "' '" + fixture.string() + "' '" + missing.string() +
                    "' 2>'" + err.string() + "'";
  int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << cmd;
  ASSERT_EQ(WEXITSTATUS(status), 0) << read_file(err);

  std::string errors = read_file(err);
  EXPECT_NE(errors.find("Couldn't open " + missing.string() + ": "), std::string::npos) << errors;

  std::string png = read_file(shot);
  auto image = codecs::decode(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->width, 1440u);
  ASSERT_EQ(image->height, 900u);
  std::size_t ch = image->layout == codecs::ChannelLayout::Rgba ? 4 : 3;
  auto at = [&](ui::Vec2 p) {
    std::size_t i = (static_cast<std::size_t>(p.y) * image->width + static_cast<std::size_t>(p.x)) * ch;
    return Rgb{image->data[i], image->data[i + 1], image->data[i + 2]};
  };
  // The central panel keeps its margin; the 160 x 100 image is fitted in it.
  ui::Rect area = ui::Rect::from_min_size({0, 0}, {1440, 900}).shrink(ui::Style::stock().spacing.window_margin);
  ui::Rect img = fit_rect({160, 100}, area);
  auto quad = [&](float fx, float fy) {
    return ui::Vec2{img.min.x + img.width() * fx, img.min.y + img.height() * fy};
  };
  struct Probe {
    const char* what;
    ui::Vec2 at;
    Rgb want;
  };
  const Probe probes[] = {
      {"top left red", quad(0.25f, 0.25f), {220, 30, 30}},
      {"top right green", quad(0.75f, 0.25f), {30, 200, 60}},
      {"bottom left blue", quad(0.25f, 0.75f), {30, 60, 220}},
  };
  for (const auto& p : probes) {
    Rgb got = at(p.at);
    EXPECT_NEAR(got.r, p.want.r, 3) << p.what;
    EXPECT_NEAR(got.g, p.want.g, 3) << p.what;
    EXPECT_NEAR(got.b, p.want.b, 3) << p.what;
  }
  // The transparent quarter shows the checkerboard's two greys.
  Rgb a = at(quad(0.75f, 0.75f));
  Rgb b = at(quad(0.75f, 0.75f) + ui::Vec2{8, 0});
  EXPECT_EQ(a.r, a.g);
  EXPECT_EQ(b.r, b.b);
  EXPECT_NE(a.r, b.r);
  EXPECT_TRUE((a.r == 204 || a.r == 153) && (b.r == 204 || b.r == 153)) << a.r << " " << b.r;
  // Outside the image: the backdrop, not the image.
  Rgb outside = at({img.min.x - 3, img.center().y});
  EXPECT_EQ(outside.r, 40);

  auto state = ui::parse_window_state(read_file(dir / "settings" / "window-state.json"));
  ASSERT_TRUE(state.has_value());
  auto folder = state->memory.find(last_folder_id().value);
  ASSERT_NE(folder, state->memory.end());
  EXPECT_EQ(std::get<std::string>(folder->second), fixture.parent_path().string());
  fs::remove_all(dir);
}

TEST(FirstWindowFrames, LargeImagesShowFromAProxyThenInFullQuality) {
  // Fine detail that point sampling by 2 or 3 never sees: one bright
  // column in six, at a position no multiple of 2 or 3 takes.
  constexpr std::uint32_t w = 2400;
  constexpr std::uint32_t h = 1600;
  std::vector<std::uint8_t> px(std::size_t{w} * h * 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::size_t i = (std::size_t{y} * w + x) * 3;
      px[i] = px[i + 1] = px[i + 2] = (x % 6 == 5) ? 250 : 10;
    }
  auto image = codecs::Image::from_raw(w, h, codecs::ChannelLayout::Rgb, codecs::SampleType::U8, std::move(px));
  auto png = codecs::png::encode(*image, codecs::SampleType::U8, codecs::ChannelLayout::Rgb, {});
  fs::path path = fs::temp_directory_path() / ("ambrelune-stripes-" + std::to_string(::getpid()) + ".png");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));

  ui::NullShell shell({{800, 600}, 1.0f, 0.0});
  FirstWindow window;
  window.open({path.string()});
  auto update = [&](ui::Context& ctx) { window.update(ctx); };
  for (int i = 0; i < 2000 && !window.showing(); ++i) {
    shell.frame(update);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(window.showing());
  ASSERT_FALSE(window.full_quality());
  auto mean_grey = [&] {
    const ui::ColorImage* img = shell.textures().image(*window.shown_texture());
    double sum = 0;
    for (std::size_t i = 0; i < img->rgba.size(); i += 4) sum += img->rgba[i];
    return sum / (img->rgba.size() / 4);
  };
  // The proxy saw the dark columns only.
  EXPECT_NEAR(mean_grey(), 10.0, 1.0);
  for (int i = 0; i < 2000 && !window.full_quality(); ++i) {
    shell.frame(update);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(window.full_quality());
  EXPECT_NEAR(mean_grey(), 50.0, 2.0);
  fs::remove(path);
}

}  // namespace
}  // namespace quorvantis::app
