#include <gtest/gtest.h>

#include "fixtures.h"
#include "quorvantis/raw/identify.h"
#include "quorvantis/raw/orf.h"

namespace quorvantis::raw::orf {
namespace {

using namespace rawtest;

std::vector<std::uint16_t> ramp(std::size_t n, std::uint16_t top) {
  std::vector<std::uint16_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint16_t>(200 + i * 37 % (top - 199));
  return v;
}

TEST(RawOrf, ByteCountsAndRefusals) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint16_t, Value>> ifd0;
    std::string error;  // empty: decodes
  };
  const Case cases[] = {
      {"exactly 2 bytes a pixel", {}, ""},
      {"one byte short", {{279, longs({16 * 6 * 2 - 1})}}, "unsupported camera raw: Olympus compressed (or packed) ORF is not decoded"},
      {"compression 6", {{259, shorts({6})}}, "unsupported camera raw: Olympus compressed (or packed) ORF is not decoded"},
      {"no byte counts", {{279, Value{3, {}, {}, {}, {}, {}, 0}}}, "malformed camera raw: ORF IFD0 has no readable strip byte counts"},
      {"no pattern", {{33421, shorts({2})}}, "unsupported camera raw: ORF: CFA pattern not recorded"},
      {"not Bayer", {{33422, byte_values({1, 1, 1, 1})}}, "unsupported camera raw: ORF: non-Bayer CFA"},
  };
  for (const Case& c : cases) {
    OrfLayout l;
    l.samples = ramp(16 * 6, 4095);
    l.ifd0 = c.ifd0;
    const Bytes file = make_orf(l);
    ASSERT_EQ(identify(file), RawKind::Orf);
    auto s = raw::decode(file, Limits{});
    if (c.error.empty()) {
      ASSERT_TRUE(s) << c.what << ": " << s.error().text();
      EXPECT_EQ(s->data, l.samples);
      EXPECT_EQ(s->orientation, 8);
      EXPECT_EQ(s->make, "OLYMPUS IMAGING CORP.");
    } else {
      ASSERT_FALSE(s) << c.what;
      EXPECT_EQ(s.error().text(), c.error) << c.what;
    }
  }
}

TEST(RawOrf, ValidBitsShift) {
  struct Case {
    const char* what;
    double valid_bits;
    std::uint16_t largest;
    float white;
    bool shifted;
  };
  const Case cases[] = {
      {"12 bits, largest 4095", 12, 4095, 4095, false},
      {"12 bits, a sample of 4096", 12, 4096, 4095, true},
      {"7 bits: estimate", 7, 4095, -1, false},
      {"17 bits: estimate", 17, 4095, -1, false},
  };
  for (const Case& c : cases) {
    OrfLayout l;
    l.samples = ramp(16 * 6, 4000);
    l.samples[17] = c.largest;
    l.processing = {{0x0611, c.valid_bits == 7 || c.valid_bits == 17 ? shorts({std::int64_t(c.valid_bits)}) : shorts({12})}};
    auto s = raw::decode(make_orf(l), Limits{});
    ASSERT_TRUE(s) << c.what << ": " << s.error().text();
    std::vector<std::uint16_t> expected = l.samples;
    if (c.shifted)
      for (auto& v : expected) v = static_cast<std::uint16_t>(v >> 4);
    EXPECT_EQ(s->data, expected) << c.what;
    if (c.white > 0) {
      EXPECT_EQ(s->white[0], c.white) << c.what;
    } else {
      EXPECT_NE(s->white[0], 4095) << c.what;  // the estimate from the samples, 16-bit data
    }
  }
}

TEST(RawOrf, MakerNoteLayouts) {
  const std::vector<std::pair<std::uint16_t, Value>> processing = {
      {0x0600, shorts({64, 65, 66, 67})}, {0x0100, shorts({512, 384})}, {0x011F, shorts({0})},
      {0x0612, shorts({2})},  {0x0613, shorts({1})}, {0x0614, shorts({100})}, {0x0615, shorts({4})}};
  for (OrfNote note : {OrfNote::New, OrfNote::NewBigEndian, OrfNote::Old}) {
    OrfLayout l;
    l.samples = ramp(16 * 6, 4095);
    l.note = note;
    l.processing = processing;
    auto s = raw::decode(make_orf(l), Limits{});
    ASSERT_TRUE(s) << static_cast<int>(note) << ": " << s.error().text();
    EXPECT_EQ(s->black.values, (std::vector<float>{65, 64, 67, 66})) << static_cast<int>(note);  // G R / B G
    EXPECT_EQ(s->color.as_shot_multipliers, (color::Vec3{2, 1, 1.5})) << static_cast<int>(note);
    EXPECT_EQ(s->crop, (sensor::Area{2, 1, 14, 4})) << static_cast<int>(note);
    EXPECT_TRUE(s->warnings.empty()) << static_cast<int>(note);
  }

  struct Case {
    const char* what;
    OrfNote note;
    std::vector<std::pair<std::uint16_t, Value>> processing;
  };
  const Case missing[] = {
      {"byte order other than II or MM", OrfNote::BadByteOrder, processing},
      {"no maker note", OrfNote::None, {}},
      {"crop width of 1,000,000", OrfNote::New, {{0x0612, shorts({2})}, {0x0613, shorts({1})}, {0x0614, longs({1000000})},
                                              {0x0615, shorts({4})}}},
  };
  for (const Case& c : missing) {
    OrfLayout l;
    l.samples = ramp(16 * 6, 4095);
    l.note = c.note;
    l.processing = c.processing;
    auto s = raw::decode(make_orf(l), Limits{});
    ASSERT_TRUE(s) << c.what << ": " << s.error().text();
    EXPECT_EQ(s->black, sensor::BlackLevels::uniform(0)) << c.what;
    EXPECT_EQ(s->warnings, std::vector<std::string>{"ORF: black level not recorded; assumed 0"}) << c.what;
    EXPECT_FALSE(s->color.as_shot_multipliers) << c.what;
    EXPECT_EQ(s->crop, (sensor::Area{0, 0, 16, 6})) << c.what;
  }

  OrfLayout divided;
  divided.samples = ramp(16 * 6, 4095);
  divided.processing = {{0x0100, shorts({512, 384})}, {0x011F, shorts({128})}};
  auto s = raw::decode(make_orf(divided), Limits{});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->color.as_shot_multipliers, (color::Vec3{4, 1, 3}));
}

}  // namespace
}  // namespace quorvantis::raw::orf
