#include "quorvantis/platform/clipboard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "quorvantis/codecs/decode.h"
#include "quorvantis/codecs/encode.h"
#include "quorvantis/codecs/image.h"
#include "support.h"

namespace quorvantis::platform::clipboard {
namespace {

using testing::FakeRunner;
using testing::TempDir;

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

Bytes tga_of(std::uint32_t width, std::uint32_t height) {
  Bytes pixels(std::size_t{width} * height * 4, 200);
  auto image = codecs::Image::from_raw(width, height, codecs::ChannelLayout::Rgba, codecs::SampleType::U8, pixels);
  return *codecs::encode(*image, codecs::Format::Tga, codecs::EncodeOptions{});
}

TEST(UriList, LocalPathsOnly) {
  struct Case {
    const char* text;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"file:///tmp/a.png\r\nfile:///tmp/b%20c.png\r\n", {"/tmp/a.png", "/tmp/b c.png"}},
      {"# copied by a file manager\nfile://localhost/x/y.png\n", {"/x/y.png"}},
      {"https://example.com/a.png\nfile://otherhost/a.png\nfile:///ok.png", {"/ok.png"}},
      {"/plain/path.png\r\r\n", {"/plain/path.png"}},
      {"file:///bad%2escape%zz%4", {"/bad.scape%zz%4"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(paths_from_uri_list(c.text), c.paths) << c.text;
}

TEST(ImageFromFiles, SkipsWhatIsNotAReadableImageFile) {
  TempDir dir;
  const auto& d = dir.path();
  // A FIFO nobody writes to: opening it to read would block for ever.
  ASSERT_EQ(::mkfifo((d / "pipe.png").c_str(), 0600), 0);
  // A PNG signature in a sparse file of a terabyte: its size must be
  // refused before anything is read or allocated.
  const Bytes small = testing::png_of(1, 1, {1, 2, 3, 255});
  write_file(d / "huge.png", small);
  if (::truncate((d / "huge.png").c_str(), off_t{1} << 40) != 0) GTEST_SKIP() << "no sparse files here";
  std::ofstream(d / "notes.txt") << "just text";
  write_file(d / "tga-content.bin", tga_of(2, 2));
  std::filesystem::create_directory(d / "folder.png");
  write_file(d / "broken.png", Bytes(small.begin(), small.begin() + 20));
  write_file(d / "good.png", testing::png_of(3, 2, {10, 20, 30, 255}));
  write_file(d / "picture.tga", tga_of(2, 2));

  const std::vector<std::string> skipped = {(d / "missing.png").string(), (d / "pipe.png").string(),
                                            (d / "huge.png").string(),    (d / "notes.txt").string(),
                                            (d / "tga-content.bin").string(), (d / "folder.png").string(),
                                            (d / "broken.png").string()};
  EXPECT_FALSE(image_from_files(skipped));

  auto list = skipped;
  list.push_back((d / "good.png").string());
  auto image = image_from_files(list);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 3u);
  EXPECT_EQ(image->height, 2u);
  ASSERT_EQ(image->rgba.size(), 3u * 2 * 4);
  EXPECT_EQ((std::vector<std::uint8_t>(image->rgba.begin(), image->rgba.begin() + 4)),
            (std::vector<std::uint8_t>{10, 20, 30, 255}));

  // TGA is taken when the extension agrees with the content.
  auto tga = image_from_files(std::vector<std::string>{(d / "picture.tga").string()});
  ASSERT_TRUE(tga);
  EXPECT_EQ(tga->width, 2u);
}

struct ClipboardFixture : ::testing::Test {
  std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
  TempDir dir;
  static constexpr const char* kTargets = "xclip -selection clipboard -o -t TARGETS";
  static constexpr const char* kUris = "xclip -selection clipboard -o -t text/uri-list";
  static constexpr const char* kPng = "xclip -selection clipboard -o -t image/png";
};

TEST_F(ClipboardFixture, FileListBeforeTheClipboardImage) {
  std::ofstream(dir.path() / "a.txt") << "text";
  write_file(dir.path() / "b.png", testing::png_of(4, 1, {0, 0, 255, 255}));
  runner->answer(kTargets, "TARGETS\ntext/uri-list\nimage/png\n");
  runner->answer(kUris, "file://" + (dir.path() / "a.txt").string() + "\r\nfile://" + (dir.path() / "b.png").string());
  runner->answer(kPng, testing::png_of(9, 9, {0, 0, 0, 255}));
  Clipboard board(runner, Tool::Xclip);
  auto image = board.get_image();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 4u);

  // Nothing usable in the list: the clipboard's own image.
  runner->answer(kUris, "file://" + (dir.path() / "a.txt").string());
  image = board.get_image();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 9u);

  // Neither: nothing, and the image target is not even asked for.
  runner->answer(kTargets, "TARGETS\nUTF8_STRING\n");
  runner->calls.clear();
  EXPECT_FALSE(board.get_image());
  EXPECT_EQ(runner->calls.size(), 1u);

  // No clipboard owner: xclip fails.
  runner->answer(kTargets, "", 1);
  EXPECT_FALSE(board.get_image());
}

TEST_F(ClipboardFixture, SetImageHandsPngToTheTool) {
  struct Case {
    Tool tool;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {Tool::Xclip, {"xclip", "-selection", "clipboard", "-i", "-t", "image/png"}},
      {Tool::WlClipboard, {"wl-copy", "--type", "image/png"}},
  };
  const Bytes rgba = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const auto& c : cases) {
    runner->calls.clear();
    Clipboard board(runner, c.tool);
    runner->answer(FakeRunner::key(c.argv), "");
    ASSERT_TRUE(board.set_image(2, 1, rgba));
    ASSERT_EQ(runner->calls.size(), 1u);
    const auto& call = runner->calls[0];
    EXPECT_EQ(call.argv, c.argv);
    EXPECT_FALSE(call.options.capture_output);
    auto back = codecs::decode(call.input);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->to_rgba8(), rgba);

    // A failing tool and a byte count that does not match are errors.
    runner->answer(FakeRunner::key(c.argv), "", 1);
    EXPECT_FALSE(board.set_image(2, 1, rgba));
    EXPECT_FALSE(board.set_image(3, 1, rgba));
  }
}

TEST_F(ClipboardFixture, WaylandToolReadsWithWlPaste) {
  runner->answer("wl-paste --list-types", "image/png\ntext/plain\n");
  runner->answer("wl-paste --no-newline --type image/png", testing::png_of(2, 3, {5, 5, 5, 255}));
  Clipboard board(runner, Tool::WlClipboard);
  auto image = board.get_image();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->height, 3u);
}

}  // namespace
}  // namespace quorvantis::platform::clipboard
