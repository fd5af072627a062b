#include <gtest/gtest.h>

#include <bit>

#include "fixtures.h"
#include "quorvantis/raw/dng.h"

namespace quorvantis::raw::dng {
namespace {

using rawtest::Bytes;
using rawtest::DngLayout;
using rawtest::Storage;
using namespace rawtest;

DngLayout small(std::uint32_t w = 8, std::uint32_t h = 6, std::uint16_t bits = 16, std::uint16_t spp = 1) {
  DngLayout s;
  s.width = w;
  s.height = h;
  s.bits = bits;
  s.samples_per_pixel = spp;
  s.data.resize(std::size_t{w} * h * spp);
  for (std::size_t i = 0; i < s.data.size(); ++i) s.data[i] = static_cast<std::uint16_t>((i * 2654435761u >> 7) & ((1u << bits) - 1));
  return s;
}

Result<sensor::Sensor> run(const DngLayout& s, Limits limits = {}) {
  Bytes b = make_dng(s);
  return decode(view(b), limits);
}

std::string error_of(const Result<sensor::Sensor>& r) { return r ? std::string("ok") : r.error().text(); }

TEST(RawDng, PlaneLayoutsDecodeToTheirSamples) {
  struct Case {
    const char* what;
    DngLayout layout;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, DngLayout s) { cases.push_back({what, std::move(s)}); };
  add("16-bit strips", small(9, 7));
  {
    DngLayout s = small(9, 7);
    s.little_endian = false;
    s.rows_per_strip = 3;
    add("16-bit big-endian strips of 3 rows", s);
  }
  for (std::uint16_t bits : {10, 12, 14}) {
    DngLayout s = small(10, 5, bits);
    s.storage = Storage::Packed;
    add("packed", s);
    s.storage = Storage::Words;
    add("words below 16 bits", s);
  }
  {
    DngLayout s = small(7, 5, 8);
    s.storage = Storage::Bytes8;
    add("8-bit", s);
  }
  {
    DngLayout s = small(20, 13, 14);
    s.tile_width = 8;
    s.tile_height = 8;
    add("16-bit tiles", s);
    s.storage = Storage::Ljpeg;
    add("LJ92 tiles", s);
    s.ljpeg_components = 4;
    add("four-component LJ92 tiles", s);
    s.ljpeg_components = 2;
    s.ljpeg_predictor = 6;
    s.little_endian = false;
    add("two-component LJ92 tiles, predictor 6", s);
  }
  {
    DngLayout s = small(11, 9, 12, 3);
    add("LinearRaw strips", s);
    s.storage = Storage::Ljpeg;
    s.rows_per_strip = 4;
    add("LinearRaw LJ92 strips", s);
    s.storage = Storage::Packed;
    add("LinearRaw packed", s);
  }
  {
    DngLayout s = small(12, 8);
    s.raw_in_ifd0 = true;
    add("raw data in IFD0", s);
  }
  for (const Case& c : cases) {
    auto r = run(c.layout);
    ASSERT_TRUE(r) << c.what << ": " << error_of(r);
    EXPECT_EQ(r->data, c.layout.data) << c.what;
    EXPECT_EQ(r->width, c.layout.width) << c.what;
    EXPECT_EQ(r->samples, c.layout.samples_per_pixel) << c.what;
    EXPECT_EQ(r->cfa.has_value(), c.layout.samples_per_pixel == 1) << c.what;
    const float white = static_cast<float>((1u << c.layout.bits) - 1);
    EXPECT_EQ(r->white, (std::array<float, 3>{white, white, white})) << c.what;
  }
}

TEST(RawDng, DefaultRecord) {
  DngLayout s = small(10, 8);
  s.cfa = "GBRG";
  s.drop_tags = {33421};  // without CFARepeatPatternDim the pattern is 2 x 2
  auto r = run(s);
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(r->kind, RawKind::Dng);
  EXPECT_EQ(r->cfa->colors, (std::vector<std::uint8_t>{1, 2, 0, 1}));
  EXPECT_EQ(r->active, (sensor::Area{0, 0, 10, 8}));
  EXPECT_EQ(r->crop, r->active);
  EXPECT_EQ(r->make, "Quorvantis");
  EXPECT_EQ(r->model, "Quorvantis Synthetic");
  EXPECT_EQ(r->orientation, 1);
  EXPECT_EQ(r->black, sensor::BlackLevels::uniform(0));
  ASSERT_EQ(r->color.calibrations.size(), 1u);
  EXPECT_EQ(r->color.calibrations[0].temperature, 6504);
  EXPECT_EQ(r->color.calibrations[0].camera_calibration, color::kIdentity);
  EXPECT_EQ(r->color.as_shot_neutral, (color::Vec3{0.5, 1, 0.8}));
  EXPECT_FALSE(r->color.as_shot_multipliers);
  EXPECT_TRUE(r->warnings.empty());
  EXPECT_TRUE(r->tone_curve.empty());
}

TEST(RawDng, RawDirectoryChoice) {
  // Of two candidates the larger wins, in either order.
  for (bool larger_first : {false, true}) {
    TiffBuilder b;
    int ifd0 = b.add_dir(), a = b.add_dir(), c = b.add_dir();
    int blob = b.add_blob(Bytes(40 * 30 * 2, 0));
    auto raw = [&](int d, std::int64_t w, std::int64_t h) {
      b.set(d, 254, longs({0}));
      b.set(d, 256, longs({w}));
      b.set(d, 257, longs({h}));
      b.set(d, 258, shorts({16}));
      b.set(d, 262, shorts({32803}));
      b.set(d, 273, blob_offsets({blob}));
      b.set(d, 279, longs({w * h * 2}));
      b.set(d, 33422, byte_values({0, 1, 1, 2}));
    };
    raw(a, larger_first ? 40 : 20, larger_first ? 30 : 15);
    raw(c, larger_first ? 20 : 40, larger_first ? 15 : 30);
    b.set(ifd0, 254, longs({1}));
    b.set(ifd0, 330, dir_offsets({a, c}));
    Bytes bytes = b.build();
    auto r = decode(view(bytes), {});
    ASSERT_TRUE(r) << error_of(r);
    EXPECT_EQ(r->width, 40u);
    EXPECT_EQ(r->height, 30u);
  }

  DngLayout rgb = small();
  rgb.raw_tags = {{262, shorts({2})}};
  EXPECT_EQ(error_of(run(rgb)), "malformed camera raw: DNG has no raw image");
  DngLayout reduced = small();
  reduced.raw_tags = {{254, longs({1})}};
  EXPECT_EQ(error_of(run(reduced)), "malformed camera raw: DNG has no raw image");
  Bytes none{'I', 'I', 42, 0, 100, 0, 0, 0};
  EXPECT_EQ(error_of(decode(view(none), {})), "malformed camera raw: DNG has no IFD0");
}

TEST(RawDng, EqualCandidatesTakeTheLaterOne) {
  TiffBuilder b;
  int ifd0 = b.add_dir(), a = b.add_dir(), c = b.add_dir();
  int first = b.add_blob(Bytes(4 * 2 * 2, 1)), second = b.add_blob(Bytes(4 * 2 * 2, 2));
  for (auto [d, blob] : {std::pair{a, first}, std::pair{c, second}}) {
    b.set(d, 256, longs({4}));
    b.set(d, 257, longs({2}));
    b.set(d, 258, shorts({16}));
    b.set(d, 262, shorts({32803}));
    b.set(d, 273, blob_offsets({blob}));
    b.set(d, 279, longs({16}));
    b.set(d, 33422, byte_values({0, 1, 1, 2}));
  }
  b.set(ifd0, 330, dir_offsets({a, c}));
  Bytes bytes = b.build();
  auto r = decode(view(bytes), {});
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(r->data[0], 0x0202);
}

TEST(RawDng, Refusals) {
  struct Case {
    const char* what;
    DngLayout layout;
    std::string want;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, std::vector<std::pair<std::uint16_t, Value>> raw, std::string want,
                 DngLayout s = small()) {
    s.raw_tags = std::move(raw);
    cases.push_back({what, std::move(s), std::move(want)});
  };
  add("LinearRaw with one sample", {{262, shorts({34892})}},
      "unsupported camera raw: LinearRaw data with 1 samples per pixel");
  add("CFA with three samples", {{262, shorts({32803})}}, "unsupported camera raw: CFA data with 3 samples per pixel",
      small(8, 6, 16, 3));
  add("three pattern values", {{33422, byte_values({0, 1, 1})}}, "malformed camera raw: bad CFA pattern");
  add("pattern of 17 rows", {{33421, shorts({17, 1})}, {33422, byte_values(std::vector<std::int64_t>(17, 1))}},
      "malformed camera raw: bad CFA pattern");
  add("plane colours", {{50710, byte_values({0, 1, 2, 3})}},
      "unsupported camera raw: CFA plane colours [0, 1, 2, 3] (only red, green, blue)");
  add("plane colours reordered", {{50710, byte_values({2, 1, 0})}},
      "unsupported camera raw: CFA plane colours [2, 1, 0] (only red, green, blue)");
  add("layout", {{50711, shorts({2})}}, "unsupported camera raw: non-rectangular CFA layout");
  add("cyan", {{33422, byte_values({0, 1, 1, 3})}}, "unsupported camera raw: CFA colours other than red, green and blue");
  std::vector<std::int64_t> xtrans{1, 1, 0, 1, 1, 2, 1, 1, 2, 1, 1, 0, 2, 0, 1, 0, 2, 1,
                                   1, 1, 2, 1, 1, 0, 1, 1, 0, 1, 1, 2, 0, 2, 1, 2, 0, 1};
  add("X-Trans", {{33421, shorts({6, 6})}, {33422, byte_values(xtrans)}},
      "unsupported camera raw: 6x6 non-Bayer CFA (e.g. X-Trans)");
  add("empty active area", {{50829, longs({0, 8, 6, 20})}}, "malformed camera raw: empty active area");
  add("negative crop origin", {{50719, srationals({-1, 1, 0, 1})}}, "malformed camera raw: invalid DNG DefaultCropOrigin");
  add("planar RGB", {{284, shorts({2})}}, "unsupported camera raw: planar raw data", small(4, 4, 16, 3));
  for (const Case& c : cases) EXPECT_EQ(error_of(run(c.layout)), c.want) << c.what;
}

TEST(RawDng, AreasAndCrop) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint16_t, Value>> raw;
    sensor::Area active, crop;
    std::vector<std::string> warnings;
  };
  const std::vector<std::string> none;
  const std::vector<std::string> incomplete{"incomplete DNG default crop; active area used"};
  const std::vector<std::string> outside{"out-of-range or empty DNG default crop; active area used"};
  const sensor::Area whole{0, 0, 200, 100}, area{12, 10, 188, 90};
  const Case cases[] = {
      {"inverted ActiveArea", {{50829, longs({10, 20, 5, 100})}}, whole, whole, none},
      {"ActiveArea past the plane", {{50829, longs({0, 0, 80, 8000})}}, {0, 0, 200, 80}, {0, 0, 200, 80}, none},
      {"crop inside the active area",
       {{50829, longs({10, 12, 100, 200})}, {50719, longs({8, 8})}, {50720, longs({100, 50})}},
       area, {20, 18, 100, 50}, none},
      {"rounded crop size",
       {{50829, longs({10, 12, 100, 200})}, {50720, rationals({201, 2, 50, 1})}, {50719, longs({0, 0})}},
       area, {12, 10, 101, 50}, none},
      {"one size value", {{50720, longs({100})}}, whole, whole, incomplete},
      {"origin of three values", {{50719, longs({1, 2, 3})}}, whole, whole, incomplete},
      {"crop past the active area", {{50829, longs({10, 12, 100, 200})}, {50719, longs({8, 8})}, {50720, longs({190, 50})}},
       area, area, outside},
      {"size alone is the whole plane", {{50829, longs({10, 12, 100, 200})}, {50719, longs({0, 0})}}, area, area, outside},
      {"empty crop", {{50720, longs({0, 5})}}, whole, whole, outside},
  };
  for (const Case& c : cases) {
    DngLayout s = small(200, 100);
    s.raw_tags = c.raw;
    auto r = run(s);
    ASSERT_TRUE(r) << c.what << ": " << error_of(r);
    EXPECT_EQ(r->active, c.active) << c.what;
    EXPECT_EQ(r->crop, c.crop) << c.what;
    EXPECT_EQ(r->warnings, c.warnings) << c.what;
    EXPECT_EQ(r->cfa->origin_x, c.active.x) << c.what;
  }
}

TEST(RawDng, CropValues) {
  struct Case {
    double v;
    std::string want;
  };
  const Case cases[] = {{100.5, "101"},
                        {2.4999, "2"},
                        {-0.0, "0"},
                        {-1, "malformed camera raw: invalid DNG DefaultCropSize"},
                        {std::nan(""), "malformed camera raw: invalid DNG DefaultCropSize"},
                        {HUGE_VAL, "malformed camera raw: invalid DNG DefaultCropSize"},
                        {18446744073709551616.0, "malformed camera raw: DNG DefaultCropSize is not representable"},
                        {18446744073709549568.0, "18446744073709549568"}};
  for (const Case& c : cases) {
    auto r = crop_value("DefaultCropSize", c.v);
    EXPECT_EQ(r ? std::to_string(*r) : r.error().text(), c.want) << c.v;
  }
}

Bytes opcode_list(const std::vector<std::pair<std::uint32_t, Bytes>>& ops) {
  Bytes b;
  auto be32 = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
  };
  be32(static_cast<std::uint32_t>(ops.size()));
  for (const auto& [n, p] : ops) {
    be32(n);
    be32(0);
    be32(0);
    be32(static_cast<std::uint32_t>(p.size()));
    b.insert(b.end(), p.begin(), p.end());
  }
  return b;
}

Bytes gain_map_params(float gain) {
  Bytes b;
  auto be32 = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
  };
  for (std::uint32_t v : {0u, 0u, 100u, 100u, 0u, 1u, 1u, 1u, 1u, 1u}) be32(v);
  for (double d : {1.0, 1.0, 0.0, 0.0}) {
    auto u = std::bit_cast<std::uint64_t>(d);
    be32(static_cast<std::uint32_t>(u >> 32));
    be32(static_cast<std::uint32_t>(u));
  }
  be32(1);
  be32(std::bit_cast<std::uint32_t>(gain));
  return b;
}

TEST(RawDng, OpcodeListsAndScale) {
  DngLayout s = small();
  s.raw_tags = {{51008, undefined(opcode_list({{99, {}}, {6, Bytes(16)}}))},
                {51009, undefined(opcode_list({{9, gain_map_params(1.5f)}, {9, Bytes(10)}}))},
                {51022, undefined(opcode_list({{9, gain_map_params(2)}}))},
                {50718, rationals({1, 1, 2, 1})}};
  auto r = run(s);
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(r->warnings, (std::vector<std::string>{"non-square pixels (DefaultScale) are not resampled",
                                                    "DNG OpcodeList1: opcode 99, TrimBounds not applied",
                                                    "DNG OpcodeList2: GainMap not applied",
                                                    "DNG OpcodeList3: GainMap is not applied"}));
  ASSERT_EQ(r->gain_maps.size(), 1u);
  EXPECT_EQ(r->gain_maps[0].gains, std::vector<float>{1.5f});

  s.raw_tags = {{50718, doubles({1, 1.0000001})}};
  auto square = run(s);
  ASSERT_TRUE(square);
  EXPECT_TRUE(square->warnings.empty());

  // A list that does not lie inside the file is skipped silently.
  Value outside = longs({1, 2});
  outside.type = 7;
  outside.count = 1000000;
  s.raw_tags = {{51009, outside}};
  auto skipped = run(s);
  ASSERT_TRUE(skipped) << error_of(skipped);
  EXPECT_TRUE(skipped->warnings.empty());
}

TEST(RawDng, LevelsAndLinearisation) {
  struct Case {
    const char* what;
    std::uint16_t spp;
    std::vector<std::pair<std::uint16_t, Value>> raw;
    std::array<float, 3> white;
    sensor::BlackLevels black;
    bool linearised;
  };
  using sensor::BlackLevels;
  std::vector<std::int64_t> table(300);
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::int64_t>(i * 50);
  table[200] = 16383;
  table[299] = 70000;  // clamped to 65535 and then the largest
  std::vector<std::int64_t> small_table{0, 100, 16383, 200};
  const Case cases[] = {
      {"no WhiteLevel", 1, {}, {4095, 4095, 4095}, BlackLevels::uniform(0), false},
      {"table sets the default white", 1, {{50712, shorts(small_table)}}, {16383, 16383, 16383}, BlackLevels::uniform(0), true},
      {"table entries clamp", 1, {{50712, longs(table)}}, {65535, 65535, 65535}, BlackLevels::uniform(0), true},
      {"one WhiteLevel", 1, {{50717, longs({15000})}}, {15000, 15000, 15000}, BlackLevels::uniform(0), false},
      {"three WhiteLevels", 3, {{50717, longs({100, 200, 300})}}, {100, 200, 300}, BlackLevels::uniform(0), false},
      {"WhiteLevel 0", 1, {{50717, longs({0})}}, {4095, 4095, 4095}, BlackLevels::uniform(0), false},
      {"2x2 black", 1, {{50713, shorts({2, 2})}, {50714, longs({1, 2, 3, 4})}}, {4095, 4095, 4095},
       BlackLevels{{1, 2, 3, 4}, {}, {}, 2, 2}, false},
      {"three of four black values", 1, {{50713, shorts({2, 2})}, {50714, longs({7, 2, 3})}}, {4095, 4095, 4095},
       BlackLevels::uniform(7), false},
      {"linear 2x2 needs twelve", 3, {{50713, shorts({2, 2})}, {50714, longs({5, 2, 3, 4})}}, {4095, 4095, 4095},
       BlackLevels::uniform(5), false},
      {"rational black", 1, {{50714, rationals({257, 2})}}, {4095, 4095, 4095}, BlackLevels::uniform(128.5f), false},
      {"repeat of 17 ignored", 1, {{50713, shorts({17, 1})}, {50714, longs({9})}}, {4095, 4095, 4095},
       BlackLevels::uniform(9), false},
      {"deltas", 1, {{50715, sshorts({1, -1, 2, -2, 3, -3, 4, -4})}, {50716, longs({1, 2, 3, 4, 5, 6})}},
       {4095, 4095, 4095}, BlackLevels{{0}, {1, -1, 2, -2, 3, -3, 4, -4}, {1, 2, 3, 4, 5, 6}, 1, 1}, false},
      {"deltas of the wrong length", 1, {{50715, longs({1, 2})}, {50716, longs({1})}}, {4095, 4095, 4095},
       BlackLevels::uniform(0), false},
  };
  for (const Case& c : cases) {
    DngLayout s = small(8, 6, 12, c.spp);
    s.raw_tags = c.raw;
    auto r = run(s);
    ASSERT_TRUE(r) << c.what << ": " << error_of(r);
    EXPECT_EQ(r->white, c.white) << c.what;
    EXPECT_EQ(r->black, c.black) << c.what;
    EXPECT_EQ(r->linearization.has_value(), c.linearised) << c.what;
  }
  std::vector<std::int64_t> twelve(12, 3);
  DngLayout lin = small(8, 6, 12, 3);
  lin.raw_tags = {{50713, shorts({2, 2})}, {50714, longs(twelve)}};
  auto r = run(lin);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->black.values.size(), 12u);
  EXPECT_EQ(r->black.repeat_rows, 2u);
}

TEST(RawDng, Colour) {
  const std::vector<std::int64_t> cm{10, 10, 2, 10, 1, 10, 1, 10, 9, 10, 1, 10, 0, 1, 1, 10, 8, 10};
  const std::vector<std::int64_t> cm2{12, 10, 1, 10, 0, 1, 1, 10, 11, 10, 0, 1, 0, 1, 0, 1, 1, 1};
  const std::vector<std::int64_t> fm{6, 10, 3, 10, 1, 10, 2, 10, 7, 10, 1, 10, 0, 1, 1, 10, 7, 10};
  const std::vector<std::int64_t> singular(18, 1);
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint16_t, Value>> ifd0;
    std::vector<double> temperatures;
    bool forward;
  };
  const Case cases[] = {
      {"illuminants 21 and 17", {{50721, srationals(cm)}, {50722, srationals(cm2)}, {50778, shorts({21})}, {50779, shorts({17})}},
       {2856, 6504}, false},
      {"illuminant code 0", {{50721, srationals(cm)}, {50722, srationals(cm2)}, {50778, shorts({0})}, {50779, shorts({0})}},
       {2856, 6504}, false},
      {"ColorMatrix1 only", {{50721, srationals(cm)}, {50778, shorts({23})}}, {5003}, false},
      {"one forward matrix is dropped",
       {{50721, srationals(cm)}, {50722, srationals(cm2)}, {50964, srationals(fm)}, {50778, shorts({17})}, {50779, shorts({21})}},
       {2856, 6504}, false},
      {"both forward matrices kept",
       {{50721, srationals(cm)}, {50722, srationals(cm2)}, {50964, srationals(fm)}, {50965, srationals(fm)}},
       {2856, 6504}, true},
      {"singular matrix is not a calibration", {{50721, srationals(singular)}, {50722, srationals(cm2)}}, {6504}, false},
  };
  for (const Case& c : cases) {
    DngLayout s = small();
    s.colour = false;
    s.ifd0_tags = c.ifd0;
    auto r = run(s);
    ASSERT_TRUE(r) << c.what << ": " << error_of(r);
    std::vector<double> temps;
    for (const auto& cal : r->color.calibrations) {
      temps.push_back(cal.temperature);
      EXPECT_EQ(cal.forward_matrix.has_value(), c.forward) << c.what;
    }
    EXPECT_EQ(temps, c.temperatures) << c.what;
    EXPECT_TRUE(r->warnings.empty()) << c.what;
  }
  DngLayout bare = small();
  bare.colour = false;
  bare.ifd0_tags = {{50727, rationals({1, 1, 2, 1, 0, 1})},
                    {50728, rationals({1, 2, 1, 1})},
                    {50729, rationals({3127, 10000, 3290, 10000})}};
  auto r = run(bare);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->warnings, std::vector<std::string>{"the DNG has no colour matrix; colours are approximate"});
  EXPECT_TRUE(r->color.calibrations.empty());
  EXPECT_FALSE(r->color.analog_balance);  // a zero gain
  EXPECT_FALSE(r->color.as_shot_neutral);  // two values
  ASSERT_TRUE(r->color.as_shot_white_xy);
  EXPECT_DOUBLE_EQ(r->color.as_shot_white_xy->x, 0.3127);
  EXPECT_EQ(illuminant_temperature(5, 2856), 2856);
  EXPECT_EQ(illuminant_temperature(24, 0), 3200);
  EXPECT_EQ(illuminant_temperature(255, 6504), 6504);
}

TEST(RawDng, ExposureNamesOrientation) {
  struct Case {
    std::vector<std::pair<std::uint16_t, Value>> ifd0;
    std::vector<std::uint16_t> drop;
    double exposure;
    std::uint16_t orientation;
    std::string model;
  };
  const Case cases[] = {
      {{{50730, srationals({12, 1})}}, {}, 10, 1, "Quorvantis Synthetic"},
      {{{50730, srationals({-1, 2})}, {51109, srationals({1, 4})}}, {}, -0.25, 1, "Quorvantis Synthetic"},
      {{{274, shorts({9})}}, {50708}, 0, 1, "Synthetic"},
      {{{274, shorts({6})}, {50708, ascii("  ")}}, {}, 0, 6, "Synthetic"},
  };
  for (const Case& c : cases) {
    DngLayout s = small();
    s.ifd0_tags = c.ifd0;
    s.drop_tags = c.drop;
    auto r = run(s);
    ASSERT_TRUE(r) << error_of(r);
    EXPECT_DOUBLE_EQ(r->baseline_exposure, c.exposure);
    EXPECT_EQ(r->orientation, c.orientation);
    EXPECT_EQ(r->model, c.model);
  }
}

}  // namespace
}  // namespace quorvantis::raw::dng
