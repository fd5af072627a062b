// The clipboard against a real X server and xclip.
#include <fstream>

#include <gtest/gtest.h>

#include "../support.h"
#include "quorvantis/codecs/encode.h"
#include "quorvantis/codecs/image.h"
#include "quorvantis/platform/clipboard.h"
#include "virtual_display.h"

namespace quorvantis::platform::clipboard {
namespace {

struct XclipFixture : ::testing::Test {
  void SetUp() override {
    if (!system_runner()->has_program("xclip")) GTEST_SKIP() << "xclip is not installed";
    display = std::make_unique<testing::VirtualDisplay>(640, 480);
    if (!display->ok()) GTEST_SKIP() << "Xvfb did not start";
  }
  // Puts `text` on the clipboard under the target, as another program would.
  void offer(const std::string& target, std::string_view text) {
    const std::string argv[] = {"xclip", "-selection", "clipboard", "-i", "-t", target};
    RunOptions options;
    options.capture_output = false;
    auto r = system_runner()->run(argv, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                                  options);
    ASSERT_TRUE(r && r->status == 0);
  }
  std::unique_ptr<testing::VirtualDisplay> display;
  testing::TempDir dir;
};

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

TEST_F(XclipFixture, PngRoundTrip) {
  Clipboard board(system_runner(), Tool::Xclip);
  Bytes rgba;
  for (int i = 0; i < 5 * 3; ++i) rgba.insert(rgba.end(), {std::uint8_t(i * 10), std::uint8_t(255 - i), 7, 255});
  ASSERT_TRUE(board.set_image(5, 3, rgba));
  auto back = board.get_image();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 5u);
  EXPECT_EQ(back->height, 3u);
  EXPECT_EQ(back->rgba, rgba);
}

TEST_F(XclipFixture, FileListsFromAFileManager) {
  std::ofstream(dir.path() / "notes.txt") << "not a picture";
  write_file(dir.path() / "shot.png", testing::png_of(6, 4, {9, 8, 7, 255}));
  Bytes tga_pixels(2 * 2 * 4, 99);
  auto tga_image =
      codecs::Image::from_raw(2, 2, codecs::ChannelLayout::Rgba, codecs::SampleType::U8, tga_pixels);
  const Bytes tga = *codecs::encode(*tga_image, codecs::Format::Tga, codecs::EncodeOptions{});
  write_file(dir.path() / "image.bin", tga);
  write_file(dir.path() / "image.tga", tga);
  auto uri = [&](const char* name) { return "file://" + (dir.path() / name).string() + "\r\n"; };

  Clipboard board(system_runner(), Tool::Xclip);
  offer("text/uri-list", uri("notes.txt") + uri("shot.png"));
  auto image = board.get_image();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 6u);

  // TGA content counts only under a TGA name.
  offer("text/uri-list", uri("image.bin"));
  EXPECT_FALSE(board.get_image());
  offer("text/uri-list", uri("image.bin") + uri("image.tga"));
  image = board.get_image();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 2u);
}

}  // namespace
}  // namespace quorvantis::platform::clipboard
