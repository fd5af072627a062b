#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "quorvantis/gpucompose/plan.h"

namespace quorvantis::gpu::plan {
namespace {

namespace adj = doc::adjust;
using color::SampleType;

AdjustmentProgram program(const adj::Adjustment& a, SampleType depth = SampleType::U8, bool mono = false) {
  const bool mono_or_float = mono || depth == SampleType::F32;
  return adjustment_program(a, mono_or_float, depth == SampleType::F32 ? 1.0f : 1.732f, depth);
}

TEST(AdjustmentProgram, ParametersAreLimited) {
  struct Case {
    const char* name;
    adj::Adjustment adjustment;
    std::int32_t kind;
    Vec4 p0;
  };
  const Case cases[]{
      {"legacy contrast 100 counts as 99", adj::BrightnessContrast{10.0f, 100.0f, true}, 4, {10.0f / 255.0f, 100.0f, 0, 0}},
      {"legacy contrast -100", adj::BrightnessContrast{0.0f, -100.0f, true}, 4, {0, 0, 0, 0}},
      {"modern contrast", adj::BrightnessContrast{5.0f, 20.0f, false}, 5, {5, 20, 0, 0}},
      {"threshold rounds half away", adj::Threshold{0.5f}, 2, {128, 0, 0, 0}},
      {"posterize at least 2", adj::Posterize{1}, 3, {2, 0, 0, 0}},
      {"posterize at most 255", adj::Posterize{300}, 3, {255, 0, 0, 0}},
      {"invert", adj::Invert{}, 1, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const auto p = program(c.adjustment);
    EXPECT_EQ(p.kind, c.kind) << c.name;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(p.p0[k], c.p0[k], 1e-3) << c.name << " " << k;
  }
}

TEST(AdjustmentProgram, TransferGammas) {
  struct Case {
    SampleType depth;
    bool mono;
    float exposure;
    float srgb;
  };
  for (const auto& c : {Case{SampleType::U8, false, 2.2f, 0.0f}, Case{SampleType::U8, true, 1.732f, 1.732f},
                        Case{SampleType::F32, false, 1.0f, 1.0f}}) {
    EXPECT_FLOAT_EQ(program(adj::Exposure{1.0f, 0.0f, 0.001f}, c.depth, c.mono).p0[3], c.exposure);
    EXPECT_FLOAT_EQ(program(adj::Exposure{1.0f, 0.0f, 0.001f}, c.depth, c.mono).p0[2], 0.01f);
    EXPECT_FLOAT_EQ(program(adj::Vibrance{10.0f, 20.0f}, c.depth, c.mono).p0[2], c.srgb);
  }
  EXPECT_EQ(program(adj::Vibrance{}, SampleType::F32).p0[3], std::numeric_limits<float>::max());
  EXPECT_EQ(program(adj::Vibrance{}, SampleType::U16).p0[3], 1.0f);
}

TEST(AdjustmentProgram, PhotoFilterLuminosityByDepth) {
  adj::PhotoFilter filter;
  filter.preserve_luminosity = true;
  const auto u8 = program(filter, SampleType::U8);
  const auto f32 = program(filter, SampleType::F32);
  EXPECT_EQ(u8.p3[0], 1.0f);
  EXPECT_EQ(f32.p3[0], 0.0f);
  EXPECT_NE(u8.p0, f32.p0);  // the matrix is normalised only for 32-bit documents
}

TEST(AdjustmentProgram, HueSaturationRowsOnlyForRangeEdits) {
  adj::HueSaturation hs;
  EXPECT_FALSE(program(hs).lut.has_value());
  hs.ranges[0].hue = 20.0f;
  ASSERT_TRUE(program(hs).lut.has_value());
  EXPECT_EQ(program(hs).lut->size(), 3u);
  EXPECT_EQ(program(hs).p1[0], 1.0f);
  hs.colorize = true;
  EXPECT_FALSE(program(hs).lut.has_value());
}

TEST(AdjustmentProgram, ColorLookupRows) {
  adj::ColorLookup lookup;
  lookup.size = 33;
  lookup.lut = base::SharedBlock<std::vector<float>>(std::make_shared<std::vector<float>>(3 * 33 * 33 * 33, 0.5f));
  const auto p = program(lookup);
  EXPECT_EQ(p.kind, 16);
  ASSERT_TRUE(p.lut.has_value());
  EXPECT_EQ(p.lut->size(), 27u);
  EXPECT_EQ(p.lut->back()[107811 % 4096 - 1], 0.5f);
  EXPECT_EQ(p.lut->back()[107811 % 4096], 0.0f);
  lookup.lut = base::SharedBlock<std::vector<float>>(std::make_shared<std::vector<float>>(3 * 33 * 33 * 33 - 1, 0.5f));
  const auto short_table = program(lookup);
  EXPECT_EQ(short_table.kind, 0);
  EXPECT_FALSE(short_table.lut.has_value());
}

TEST(AdjustmentProgram, GradientMapKeepsStoredOrder) {
  adj::GradientMap map;
  map.stops = {{0.0f, {0, 0, 0}}, {1.0f, {1, 1, 1}}, {0.5f, {1, 0, 0}}};
  const auto rows = *program(map).lut;
  // Stored order: t = 0.25 lies between the black and the white stop, so
  // green is 0.25; sorted stops would put it between black and red (green 0).
  const std::size_t i = 1024;
  const float t = 1024.0f / 4095.0f;
  EXPECT_NEAR(rows[0][i], t, 1e-6);
  EXPECT_NEAR(rows[1][i], t, 1e-6);
  adj::GradientMap empty;
  empty.stops.clear();
  EXPECT_FLOAT_EQ((*program(empty).lut)[2][4095], 1.0f);
}

TEST(AdjustmentProgram, LutBytesAreLittleEndianRows) {
  std::vector<LutRow> rows(2, LutRow(kLutWidth, 0.0f));
  rows[1][0] = 1.0f;
  const auto bytes = lut_bytes(rows);
  ASSERT_EQ(bytes.size(), 2 * 16384u);
  EXPECT_EQ(bytes[16384 + 3], 0x3F);
  EXPECT_EQ(bytes[16384 + 2], 0x80);
}

}  // namespace
}  // namespace quorvantis::gpu::plan
