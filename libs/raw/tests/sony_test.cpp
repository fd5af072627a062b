#include <gtest/gtest.h>

#include "fixtures.h"
#include "quorvantis/raw/identify.h"
#include "quorvantis/raw/sony.h"

namespace quorvantis::raw::sony {
namespace {

using namespace rawtest;

__extension__ using U128 = unsigned __int128;

// A block from its fields; the steps fill the positions other than i_max and i_min in order.
std::array<std::uint8_t, 16> block(std::uint32_t max, std::uint32_t min, std::uint32_t i_max, std::uint32_t i_min,
                                   std::uint32_t step) {
  U128 v = U128{max} | (U128{min} << 11) | (U128{i_max} << 22) | (U128{i_min} << 26);
  for (unsigned at = 30; at + 7 <= 128; at += 7) v |= U128{step} << at;
  std::array<std::uint8_t, 16> out{};
  for (int i = 0; i < 16; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  return out;
}

TEST(RawSony, Blocks) {
  const auto narrow = decode_block(block(1000, 900, 3, 7, 127));
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(narrow[i], i == 3 ? 1000 : i == 7 ? 900 : 1027) << i;

  const auto wide = decode_block(block(2047, 0, 0, 1, 127));  // range 2047: steps of 16
  EXPECT_EQ(wide[2], 2032);

  const auto same = decode_block(block(700, 600, 5, 5, 1));  // only 14 steps fit in 15 positions
  EXPECT_EQ(same[5], 700);
  EXPECT_EQ(same[14], 600 + 1);
  EXPECT_EQ(same[15], 600);
}

TEST(RawSony, ToneCurves) {
  const std::uint32_t usual[] = {8000, 10400, 12900, 14100};
  const auto c = tone_curve(usual);
  ASSERT_TRUE(c);
  EXPECT_EQ((*c)[500], 1000);
  EXPECT_EQ((*c)[1000], 2000);
  EXPECT_EQ((*c)[1001], 2004);
  EXPECT_EQ((*c)[1300], 3200);
  EXPECT_EQ((*c)[2047], 16383);
  const std::uint32_t falling[] = {8000, 7000, 12900, 14100}, too_high[] = {8000, 10400, 12900, 16385},
                      three[] = {8000, 10400, 12900};
  EXPECT_FALSE(tone_curve(falling));
  EXPECT_FALSE(tone_curve(too_high));
  EXPECT_FALSE(tone_curve(three));
}

std::vector<std::uint16_t> craw_values(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint16_t> v(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      v[std::size_t{y} * w + x] = static_cast<std::uint16_t>(300 + ((x * 13 + y * 29) % 97) + (x % 2) * 400);
  return v;
}

TEST(RawSony, CompressedArwRoundTrip) {
  // Blocks of a range under 128 keep every value exactly.
  ArwLayout l;
  l.width = 96;
  l.height = 300;  // 256-row bands and a short last band
  l.rows_per_strip = 7;
  l.values = craw_values(l.width, l.height);
  const Bytes file = make_arw(l);
  ASSERT_EQ(identify(file), RawKind::Arw);
  auto s = raw::decode(file, Limits{});
  ASSERT_TRUE(s) << s.error().text();
  const std::uint32_t breakpoints[] = {8000, 10400, 12900, 14100};
  const auto curve = *tone_curve(breakpoints);
  ASSERT_EQ(s->data.size(), l.values.size());
  for (std::size_t i = 0; i < l.values.size(); ++i) ASSERT_EQ(s->data[i], curve[l.values[i]]) << i;
  EXPECT_EQ(s->kind, RawKind::Arw);
  EXPECT_EQ(s->width, 96u);
}

TEST(RawSony, CompressedArwVariants) {
  struct Case {
    const char* what;
    ArwLayout layout;
    std::string error;  // empty: decodes
  };
  auto arw = [](std::vector<std::pair<std::uint16_t, Value>> tags, std::optional<std::int64_t> raw_type = 2,
                std::uint32_t width = 64) {
    ArwLayout l;
    l.width = width;
    l.height = 8;
    l.values = craw_values(width, 8);
    l.raw_tags = std::move(tags);
    l.raw_type = raw_type;
    return l;
  };
  const Case cases[] = {
      {"no 28672, counts equal to the pixels", arw({}, std::nullopt), ""},
      {"no 28672, counts twice the pixels", arw({{279, longs({64 * 8 * 2})}}, std::nullopt),
       "unsupported camera raw: Sony compressed ARW"},
      {"width 80", arw({{256, longs({80})}}), "unsupported camera raw: Sony compressed ARW 80 pixels wide (not a multiple of 32)"},
      {"falling breakpoints", arw({{28688, shorts({8000, 7000, 12900, 14100})}}),
       "unsupported camera raw: Sony compressed ARW without a usable tone curve (0x7010)"},
      {"breakpoint 16385", arw({{28688, shorts({8000, 10400, 12900, 16385})}}),
       "unsupported camera raw: Sony compressed ARW without a usable tone curve (0x7010)"},
      {"strip shorter than its rows", arw({{279, longs({64 * 8 - 1})}}),
       "malformed camera raw: compressed ARW strip is shorter than its rows"},
      {"strip past the end", arw({{273, longs({1 << 20})}}), "malformed camera raw: compressed ARW data lies outside the file"},
      {"tiles holding more rows than the image", arw({{322, longs({32})}, {323, longs({8})}, {324, longs({8, 8})},
                                                      {325, longs({512, 512})}}),
       "malformed camera raw: compressed ARW strips do not cover the image"},
  };
  for (const Case& c : cases) {
    auto s = raw::decode(make_arw(c.layout), Limits{});
    if (c.error.empty()) {
      ASSERT_TRUE(s) << c.what << ": " << s.error().text();
      EXPECT_EQ(s->data.size(), 64u * 8) << c.what;
    } else {
      ASSERT_FALSE(s) << c.what;
      EXPECT_EQ(s.error().text(), c.error) << c.what;
    }
  }
}

}  // namespace
}  // namespace quorvantis::raw::sony
