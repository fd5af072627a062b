#include <gtest/gtest.h>

#include "fixtures.h"
#include "quorvantis/raw/identify.h"
#include "quorvantis/raw/rw2.h"

namespace quorvantis::raw::rw2 {
namespace {

using namespace rawtest;

struct Rw2Layout {
  std::uint32_t width = 20, height = 8, bits = 12;
  std::vector<std::pair<std::uint16_t, Value>> tags;  // replace the defaults of the same number
  std::vector<std::uint16_t> drop;
  std::int64_t short_by = 0;  // bytes cut from the end of the data
};

std::vector<std::uint16_t> plane_of(const Rw2Layout& l) {
  std::vector<std::uint16_t> p(std::uint64_t{l.width} * l.height);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint16_t>((i * 2654435761u >> 7) % (1u << l.bits));
  return p;
}

// An "IIU" file whose data follows the directory, at the offset in tag 0x0118.
Bytes make_rw2(const Rw2Layout& l, std::span<const std::uint16_t> plane) {
  std::vector<std::pair<std::uint16_t, Value>> tags = {
      {0x0002, shorts({l.width})}, {0x0003, shorts({l.height})}, {0x000A, shorts({l.bits})},
      {0x0009, shorts({1})},      {0x002D, shorts({5})},        {271, ascii("Panasonic")},
      {0x001C, shorts({60})},     {0x001D, shorts({64})},       {0x001E, shorts({68})}};
  for (auto& [tag, v] : l.tags) {
    auto it = std::find_if(tags.begin(), tags.end(), [&](auto& t) { return t.first == tag; });
    if (it != tags.end()) it->second = v; else tags.push_back({tag, v});
  }
  auto build = [&](std::int64_t offset) {
    TiffBuilder b;
    int d = b.add_dir();
    for (auto& [tag, v] : tags)
      if (std::find(l.drop.begin(), l.drop.end(), tag) == l.drop.end()) b.set(d, tag, v);
    b.set(d, 0x0118, longs({offset}));
    return b.build();
  };
  Bytes file = build(build(0).size());
  file[2] = 'U';
  Bytes data = pack_rw2(plane, l.width, l.bits);
  if (l.short_by > 0) data.resize(std::uint64_t{l.width} / (l.bits == 12 ? 10 : 9) * 16 * l.height - l.short_by);
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

TEST(RawRw2, BlocksUnpackAcrossSections) {
  struct Case {
    std::uint32_t width, height, bits;
  };
  // 32-byte rows x 600 rows and 32-byte rows x 700 rows cross the 16 KB sections.
  for (const Case& c : {Case{20, 600, 12}, Case{18, 700, 14}, Case{6003, 2, 14}}) {
    Rw2Layout l{c.width, c.height, c.bits};
    const auto plane = plane_of(l);
    const Bytes file = make_rw2(l, plane);
    ASSERT_EQ(identify(file), RawKind::Rw2);
    auto s = raw::decode(file, Limits{});
    ASSERT_TRUE(s) << c.width << ": " << s.error().text();
    EXPECT_EQ(s->data, plane) << c.width;
    EXPECT_EQ(s->kind, RawKind::Rw2);
  }
}

TEST(RawRw2, BitPositions) {
  // V's lowest 12 bits are pixel 0; pixel 9 is bits 108..119; 120..127 ignored.
  const std::array<std::uint64_t, 2> w{0xABC, (std::uint64_t{0x5A} << 56) | (std::uint64_t{0xDEF} << 44)};
  EXPECT_EQ(block_pixel(w, 0, 12), 0xABC);
  EXPECT_EQ(block_pixel(w, 9, 12), 0xDEF);
  EXPECT_EQ(block_pixel(w, 8, 12), 0);
  EXPECT_EQ(block_pixel(w, 8, 14), ((0x5A << 8) | (0xDEF >> 4)) & 0x3FFF);  // bits 112..125
}

TEST(RawRw2, RefusalsAndTruncation) {
  struct Case {
    const char* what;
    Rw2Layout layout;
    std::string error;  // empty: decodes
  };
  const Case cases[] = {
      {"raw format 4", {20, 8, 12, {{0x002D, shorts({4})}}},
       "unsupported camera raw: Panasonic RW2 raw format 4 (vendor-compressed) is not decoded yet"},
      {"no raw format", {20, 8, 12, {}, {0x002D}},
       "unsupported camera raw: Panasonic RW2 raw format unknown (vendor-compressed) is not decoded yet"},
      {"no sensor height", {20, 8, 12, {}, {0x0003}}, "malformed camera raw: RW2 has no sensor height"},
      {"16-bit", {20, 8, 12, {{0x000A, shorts({16})}}}, "unsupported camera raw: Panasonic RW2 with 16-bit samples"},
      {"12-bit, 6001 wide", {6001, 1, 12}, "unsupported camera raw: Panasonic RW2 6001 pixels wide (not whole 10-pixel blocks)"},
      {"pattern code 5", {20, 8, 12, {{0x0009, shorts({5})}}}, "unsupported camera raw: Panasonic RW2 without a CFA pattern"},
      {"16,000 bytes short", {100, 200, 12, {}, {}, 16000}, ""},
      {"17,000 bytes short", {100, 200, 12, {}, {}, 17000}, "malformed camera raw: RW2 raw data is truncated"},
  };
  for (const Case& c : cases) {
    const auto plane = c.layout.width == 6001 ? std::vector<std::uint16_t>(6000) : plane_of(c.layout);
    Rw2Layout l = c.layout;
    if (l.width == 6001) l.width = 6000;  // packed as 6,000, declared as 6,001
    if (c.layout.width == 6001) l.tags.push_back({0x0002, shorts({6001})});
    auto s = raw::decode(make_rw2(l, plane), Limits{});
    if (c.error.empty()) {
      ASSERT_TRUE(s) << c.what << ": " << s.error().text();
      // Blocks of the first 7,800 logical bytes have both words before the
      // cut (at +0x1FF8 and +0x2000): the first 40 rows of 160 bytes.
      EXPECT_TRUE(std::equal(plane.begin(), plane.begin() + 40 * 100, s->data.begin())) << c.what;
      EXPECT_EQ(s->data.back(), 0) << c.what;
    } else {
      ASSERT_FALSE(s) << c.what;
      EXPECT_EQ(s.error().text(), c.error) << c.what;
    }
  }
}

TEST(RawRw2, LevelsBalanceAndCrop) {
  Rw2Layout l;
  l.tags = {{0x0009, shorts({2})},   // GRBG
            {0x000E, shorts({0})},    {0x000F, shorts({4000})}, {0x0010, shorts({5000})},
            {0x0024, shorts({512})},  {0x0025, shorts({256})},  {0x0026, shorts({384})},
            {0x0005, shorts({2})},    {0x0004, shorts({1})},    {0x0007, shorts({500})}, {0x0006, shorts({6})}};
  auto s = raw::decode(make_rw2(l, plane_of(l)), Limits{});
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(s->black.values, (std::vector<float>{64, 60, 68, 64}));  // G R / B G
  EXPECT_EQ(s->white, (std::array<float, 3>{4095, 4000, 4095}));
  ASSERT_TRUE(s->color.as_shot_multipliers);
  EXPECT_EQ(*s->color.as_shot_multipliers, (color::Vec3{2.0, 1.0, 1.5}));
  EXPECT_EQ(s->crop, (sensor::Area{2, 1, 18, 5}));  // right border clamped to the width
  EXPECT_TRUE(s->warnings.empty());

  l.tags.clear();
  l.drop = {0x001D};
  auto unblack = raw::decode(make_rw2(l, plane_of(l)), Limits{});
  ASSERT_TRUE(unblack);
  EXPECT_EQ(unblack->black, sensor::BlackLevels::uniform(0));
  EXPECT_EQ(unblack->warnings, std::vector<std::string>{"RW2: black level not recorded; assumed 0"});
}

}  // namespace
}  // namespace quorvantis::raw::rw2
