#include "quorvantis/platform/screen_capture.h"

#include <gtest/gtest.h>

namespace quorvantis::platform::screen_color {
namespace {

TEST(CheckedStride, BudgetsInOrder) {
  constexpr std::uint64_t kMax = 67'108'864;
  constexpr std::uint64_t kHuge = std::uint64_t{1} << 62;
  struct Case {
    std::uint64_t width, height, stride;
    std::expected<std::uint64_t, std::string> result;
  };
  auto err = [](const char* t) { return std::unexpected(std::string(t)); };
  const Case cases[] = {
      {1920, 1080, 7680, 1080u * 7680},
      {1920, 1080, 7680 + 4096, 1080u * (7680 + 4096)},
      {0, 10, 0, err("Screen capture exceeds the 64 MP memory budget")},
      {kMax + 1, 1, (kMax + 1) * 4, err("Screen capture exceeds the 64 MP memory budget")},
      {kHuge, kHuge, 0, err("Screen capture exceeds the 64 MP memory budget")},
      {kMax, 1, kMax * 4, kMax * 4},
      {1920, 1080, 7679, err("Invalid screen row stride")},
      {1920, 1080, 7680 + 4097, err("Invalid screen row stride")},
      {8192, 8192, 8192 * 4 + 4096, err("Screen buffer exceeds the memory budget")},
      {8192, 8192, 8192 * 4, std::uint64_t{8192} * 8192 * 4},
  };
  for (const auto& c : cases)
    EXPECT_EQ(checked_stride(c.width, c.height, c.stride), c.result) << c.width << "x" << c.height << " / " << c.stride;
}

TEST(ChannelPositions, Table) {
  using P = std::array<std::uint8_t, 4>;
  struct Case {
    AlphaInfo alpha;
    ByteOrder order;
    std::expected<P, std::string> positions;
  };
  auto err = [](const char* t) { return std::unexpected(std::string(t)); };
  const Case cases[] = {
      {AlphaInfo::PremultipliedLast, ByteOrder::Default, P{3, 2, 1, 0}},
      {AlphaInfo::NoneSkipLast, ByteOrder::Little32, P{3, 2, 1, 0}},
      {AlphaInfo::Last, ByteOrder::Big32, P{0, 1, 2, 3}},
      {AlphaInfo::NoneSkipFirst, ByteOrder::Little32, P{2, 1, 0, 3}},
      {AlphaInfo::First, ByteOrder::Default, P{2, 1, 0, 3}},
      {AlphaInfo::PremultipliedFirst, ByteOrder::Big32, P{1, 2, 3, 0}},
      {AlphaInfo::None, ByteOrder::Default, err("Unsupported screen capture alpha layout")},
      {AlphaInfo::Only, ByteOrder::Default, err("Unsupported screen capture alpha layout")},
      {AlphaInfo::First, ByteOrder::Little16, err("Unsupported screen capture byte order")},
      {AlphaInfo::Last, ByteOrder::Big16, err("Unsupported screen capture byte order")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(channel_positions(c.alpha, c.order), c.positions) << int(c.alpha) << "/" << int(c.order);
}

TEST(ToRgba, RowsStridesAndPremultipliedAlpha) {
  // Two rows of one pixel, 4 bytes of padding each, little-endian BGRA.
  const std::vector<std::uint8_t> rows = {30, 20, 10, 255, 9, 9, 9, 9,  // opaque
                                          64, 0, 128, 128, 9, 9, 9, 9};  // half covered
  const auto pos = *channel_positions(AlphaInfo::PremultipliedFirst, ByteOrder::Little32);
  EXPECT_EQ(to_rgba(rows, 1, 2, 8, AlphaInfo::PremultipliedFirst, pos),
            (std::vector<std::uint8_t>{10, 20, 30, 255, 255, 0, 128, 255}));
  // Not premultiplied: channels as they are, alpha ignored.
  EXPECT_EQ(to_rgba(rows, 1, 2, 8, AlphaInfo::NoneSkipFirst, pos),
            (std::vector<std::uint8_t>{10, 20, 30, 255, 128, 0, 64, 255}));
  const std::vector<std::uint8_t> clear = {50, 60, 70, 0};
  EXPECT_EQ(to_rgba(clear, 1, 1, 4, AlphaInfo::PremultipliedFirst, pos), (std::vector<std::uint8_t>{0, 0, 0, 255}));
}

TEST(MonitorIndex, MatchesOriginAndPixelSize) {
  const Placement placements[] = {{0, 0, 0, 2880, 1800}, {1, 2880, -360, 1920, 1080}, {2, 2880, -360, 1920, 1080}};
  struct Case {
    float x, y, width;
    std::uint32_t pw, ph;
    std::optional<std::uint32_t> index;
  };
  const Case cases[] = {
      {0, 0, 1440, 2880, 1800, 0u},            // scale 2
      {2880, -360, 1920, 1920, 1080, 1u},     // the first of two equal placements
      {1440, -180, 1440, 2880, 1800, std::nullopt},
      {0.25f, 0.25f, 1440, 2880, 1800, std::nullopt},  // 0.25 × 2 = 0.5 rounds away from zero, to 1
      {0, 0, 1440, 2880, 1799, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(monitor_index(placements, c.x, c.y, c.width, c.pw, c.ph), c.index) << c.x << "," << c.y;
  }
}

TEST(ScreenImageValidate, Geometry) {
  auto image = [](std::uint32_t w, std::uint32_t h) {
    screen_picker::ScreenImage i;
    i.pixel_width = w;
    i.pixel_height = h;
    i.width = static_cast<float>(w);
    i.height = static_cast<float>(h);
    i.rgba.resize(std::size_t{w} * h * 4);
    return i;
  };
  EXPECT_TRUE(image(4, 4).validate());
  EXPECT_EQ(image(0, 4).validate().error(), "Screen image is too large or empty");
  auto short_pixels = image(4, 4);
  short_pixels.rgba.pop_back();
  auto far = image(4, 4);
  far.x = 1'000'001.0f;
  auto nan = image(4, 4);
  nan.height = std::nanf("");
  auto wide = image(4, 4);
  wide.width = 65536.0f;
  auto big_profile = image(4, 4);
  big_profile.icc.emplace(screen_picker::kMaxProfile + 1);
  for (const auto* bad : {&short_pixels, &far, &nan, &wide, &big_profile})
    EXPECT_EQ(bad->validate().error(), "Invalid screen image geometry");
}

}  // namespace
}  // namespace quorvantis::platform::screen_color
