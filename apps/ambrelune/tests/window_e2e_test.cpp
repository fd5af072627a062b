// The real window under a virtual X server: `ambrelune missing.png
// b.tif` shows the file that opened, fitted (never enlarged) in the
// middle of its canvas below the document tabs, over the checkerboard, reports the missing file in the log and as an error
// notice at the bottom right, shows the status bar, writes its window state
// and exits 0 when it closes. Pixels are probed in the program's own
// screenshot at rectangles computed from the window and image sizes.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "quorvantis/codecs/decode.h"
#include "quorvantis/codecs/encode.h"
#include "quorvantis/codecs/png.h"
#include "quorvantis/ui/app/panels.h"
#include "quorvantis/ui/shell.h"
#include "quorvantis/ui/theme.h"
#include "test_files.h"

namespace quorvantis::app {
namespace {

namespace fs = std::filesystem;

using testing::read_file;

void write_file(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
}

struct Rgb {
  int r, g, b;
};

// 160 x 100 RGBA in four quarters: red, green / blue, transparent.
std::vector<std::uint8_t> quadrants_tiff() {
  constexpr std::uint32_t w = 160;
  constexpr std::uint32_t h = 100;
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
      const bool right = x >= w / 2;
      const bool bottom = y >= h / 2;
      const Rgb c = !bottom ? (!right ? Rgb{220, 30, 30} : Rgb{30, 200, 60}) : Rgb{30, 60, 220};
      p[0] = static_cast<std::uint8_t>(c.r);
      p[1] = static_cast<std::uint8_t>(c.g);
      p[2] = static_cast<std::uint8_t>(c.b);
      p[3] = bottom && right ? 0 : 255;
    }
  auto image = codecs::Image::from_raw(w, h, codecs::ChannelLayout::Rgba, codecs::SampleType::U8, std::move(px));
  return codecs::encode(*image, codecs::Format::Tiff, {}).value();
}

TEST(WindowE2e, OpensTheReadableFilesReportsTheMissingOneAndClosesCleanly) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  const fs::path dir = fs::temp_directory_path() / ("ambrelune-e2e-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "settings");
  const fs::path shot = dir / "shot.png";
  const fs::path err = dir / "stderr.txt";
  // Opens run in the background and the one that ends last becomes active,
  // so only one readable file is named: the picture shown is known.
  write_file(dir / "b.tif", quadrants_tiff());
  // Relative paths, as typed in a terminal in that folder.
  const std::string cmd = "cd '" + dir.string() + "' && timeout 90 xvfb-run -a -s '-screen 0 1600x1000x24' env " +
                          "LIBGL_ALWAYS_SOFTWARE=1 QUORVANTIS_CONFIG_DIR='" + (dir / "settings").string() +
                          "' QUORVANTIS_SCREENSHOT='" + shot.string() + "' '" + std::string(QV_AMBRELUNE_EXE) +
                          "' missing.png b.tif 2>'" + err.string() + "'";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << cmd;
  ASSERT_EQ(WEXITSTATUS(status), 0) << read_file(err);

  // The failure names the file as typed.
  const std::string errors = read_file(err);
  EXPECT_NE(errors.find("Couldn't open missing.png: "), std::string::npos) << errors;
  EXPECT_EQ(errors.find("b.tif"), std::string::npos) << errors;

  const std::string png = read_file(shot);
  auto image = codecs::decode(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->width, 1440u);
  ASSERT_EQ(image->height, 900u);
  const std::size_t ch = image->layout == codecs::ChannelLayout::Rgba ? 4 : 3;
  auto at = [&](ui::Vec2 p) {
    const std::size_t i = (static_cast<std::size_t>(p.y) * image->width + static_cast<std::size_t>(p.x)) * ch;
    return Rgb{image->data[i], image->data[i + 1], image->data[i + 2]};
  };
  auto near = [](Rgb got, ui::Color32 want, int tolerance) {
    return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
           std::abs(got.b - want.b) <= tolerance;
  };

  // The document area is the window above the status bar; the canvas is
  // what the 36-point tab strip leaves of it, and a fit never enlarges.
  const ui::Rect area = ui::Rect::from_min_max({0, 0}, {1440, 900 - ui::panels::kStatusBarHeight});
  const ui::Rect canvas = ui::Rect::from_min_max({area.min.x, area.min.y + 36}, area.max);
  const ui::Rect img = ui::Rect::from_center_size(canvas.center(), {160, 100});
  auto quad = [&](float fx, float fy) { return ui::Vec2{img.min.x + img.width() * fx, img.min.y + img.height() * fy}; };
  const struct {
    const char* what;
    ui::Vec2 at;
    ui::Color32 want;
  } probes[] = {
      {"top left red", quad(0.25f, 0.25f), ui::Color32::from_rgb(220, 30, 30)},
      {"top right green", quad(0.75f, 0.25f), ui::Color32::from_rgb(30, 200, 60)},
      {"bottom left blue", quad(0.25f, 0.75f), ui::Color32::from_rgb(30, 60, 220)},
  };
  for (const auto& p : probes) EXPECT_TRUE(near(at(p.at), p.want, 3)) << p.what;
  // The transparent quarter shows the checkerboard's white and light grey,
  // in squares of 8 document pixels.
  const Rgb a = at(quad(0.75f, 0.75f));
  const Rgb b = at(quad(0.75f, 0.75f) + ui::Vec2{8, 0});
  EXPECT_NE(a.r, b.r);
  EXPECT_TRUE((a.r == 255 || a.r == 204) && (b.r == 255 || b.r == 204)) << a.r << " " << b.r;

  const ui::Tokens tokens = ui::theme::tokens_for(ui::ThemeKind::Studio);
  // Beside the image, beyond its drop shadow: the canvas colour.
  EXPECT_TRUE(near(at({img.min.x - 80, img.center().y}), tokens.canvas, 2));
  // Just beside it the shadow darkens the canvas colour.
  EXPECT_LT(at({img.min.x - 3, img.center().y}).r, tokens.canvas.r);
  // The status bar along the bottom, with its message drawn at its left.
  EXPECT_TRUE(near(at({1300, 900 - 6}), tokens.panel, 2));
  bool text = false;
  for (float x = 10; x < 120 && !text; x += 1) text = !near(at({x, 900 - 12}), tokens.panel, 20);
  EXPECT_TRUE(text) << "no status message";
  // The error notice: a card filled with the panel colour and outlined in
  // the warning colour (blended by the 1-point stroke's edges), its right
  // edge 16 points from the window's and its bottom 36 points up.
  const float card_y = 900 - 36 - 20;
  const Rgb outline = at({1440 - 16 - 1, card_y});
  EXPECT_GT(outline.r - outline.b, 50) << outline.r << " " << outline.g << " " << outline.b;
  EXPECT_TRUE(near(at({1440 - 16 - 6, card_y}), tokens.panel, 2));
  // Right of the card, before the canvas's 12-point vertical scroll bar.
  EXPECT_TRUE(near(at({1440 - 14, card_y}), tokens.canvas, 2)) << "right of the card";

  EXPECT_TRUE(ui::parse_window_state(read_file(dir / "settings" / "window-state.json")).has_value());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quorvantis::app
