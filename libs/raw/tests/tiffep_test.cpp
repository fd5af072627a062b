#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "fixtures.h"
#include "quorvantis/raw/identify.h"
#include "quorvantis/raw/tiffep.h"

namespace quorvantis::raw::tiffep {
namespace {

using namespace rawtest;

// An uncompressed NEF-like file: a gradient plane and the given tags.
NefLayout plain_nef(std::uint32_t w, std::uint32_t h, std::uint16_t bits = 12) {
  NefLayout l;
  l.width = w;
  l.height = h;
  l.bits = bits;
  l.compressed = false;
  l.values.resize(std::size_t{w} * h);
  for (std::size_t i = 0; i < l.values.size(); ++i) l.values[i] = static_cast<std::uint16_t>(1000 + (i * 7) % 2000);
  return l;
}

sensor::Sensor decoded(const Bytes& file) {
  auto s = raw::decode(file, Limits{});
  if (!s) ADD_FAILURE() << s.error().text();
  return s ? std::move(*s) : sensor::Sensor{};
}

TEST(RawTiffEp, NikonDarkBorder) {
  struct Case {
    const char* what;
    std::uint32_t width;
    std::uint16_t border_value;
    int border_columns;
    double share;  // of the rows holding the border value
    std::uint64_t active;
  };
  const Case cases[] = {
      {"4 dark columns", 6036, 0, 4, 1.0, 6032},
      {"89 % of the rows: not border", 6036, 0, 4, 0.89, 6036},
      {"90 % of the rows", 6036, 0, 4, 0.90, 6032},
      {"middle row ends at 1100 (not below 1024)", 6037, 1100, 4, 1.0, 6037},
      {"odd width, no border: rounded down", 6037, 0, 0, 1.0, 6036},
  };
  for (const Case& c : cases) {
    NefLayout l = plain_nef(c.width, 100);
    const std::uint32_t h = l.height;
    for (std::uint32_t y = 0; y < h; ++y) {
      const bool dark = y < std::lround(c.share * h) || y == h / 2;
      for (int k = 0; k < c.border_columns; ++k)
        if (dark) l.values[std::size_t{y} * c.width + c.width - 1 - k] = c.border_value;
    }
    if (c.border_columns == 0) l.values[std::size_t{h / 2 + 1} * c.width - 1] = 0;
    const auto s = decoded(make_nef(l));
    EXPECT_EQ(s.active.width, c.active) << c.what;
    EXPECT_EQ(s.crop.width, c.active) << c.what;
    EXPECT_EQ(s.width, c.width) << c.what;
  }
}

TEST(RawTiffEp, BlackLevelsAndTheirWarning) {
  const std::vector<float> none;
  struct Case {
    const char* what;
    NefLayout layout;
    RawKind kind;
    std::vector<float> black;  // the cell values
    bool warned;
  };
  auto nef = [](std::uint16_t bits, std::vector<std::pair<std::uint16_t, Value>> note,
                std::vector<std::pair<std::uint16_t, Value>> raw = {}) {
    NefLayout l = plain_nef(64, 8, bits);
    l.note_tags = std::move(note);
    l.note_tags.emplace_back(0x0002, shorts({0, 100}));  // a directory needs an entry
    l.raw_tags = std::move(raw);
    return l;
  };
  auto other = [](const char* make, std::vector<std::pair<std::uint16_t, Value>> raw) {
    NefLayout l = plain_nef(64, 8);
    l.maker_note = false;
    l.make = make;
    l.raw_tags = std::move(raw);
    return l;
  };
  const Case cases[] = {
      {"NEF 12-bit, 600s in the maker note", nef(12, {{0x003D, shorts({600, 600, 600, 600})}}), RawKind::Nef,
       {150, 150, 150, 150}, false},
      {"NEF 14-bit, 600s in the maker note", nef(14, {{0x003D, shorts({600, 600, 600, 600})}}), RawKind::Nef,
       {600, 600, 600, 600}, false},
      {"NEF, maker note without levels", nef(12, {}), RawKind::Nef, {0}, false},
      {"BlackLevel wins", nef(14, {{0x003D, shorts({600, 600, 600, 600})}}, {{50714, shorts({512})}}), RawKind::Nef,
       {512}, false},
      {"PEF without a level", other("PENTAX", {}), RawKind::Pef, {0}, true},
      {"ARW levels by position (GRBG)",
       other("SONY", {{29456, shorts({510, 512, 514, 516})}, {33422, byte_values({1, 0, 2, 1})}}), RawKind::Arw,
       {512, 510, 516, 514}, false},
  };
  for (const Case& c : cases) {
    const Bytes file = make_nef(c.layout);
    ASSERT_EQ(identify(file), c.kind) << c.what;
    const auto s = decoded(file);
    EXPECT_EQ(s.black.values, c.black) << c.what;
    EXPECT_EQ(s.black.repeat_cols, c.black.size() == 4 ? 2u : 1u) << c.what;
    const std::string name(kind_name(c.kind));
    EXPECT_EQ(s.warnings, c.warned ? std::vector<std::string>{name + ": black level not recorded in a documented tag; assumed 0"}
                                   : std::vector<std::string>{})
        << c.what;
  }
}

TEST(RawTiffEp, WhiteBalanceCropAndOrientation) {
  struct Case {
    const char* what;
    NefLayout layout;
    std::optional<color::Vec3> balance;
    sensor::Area crop;
    std::uint16_t orientation;
  };
  auto with = [](std::vector<std::pair<std::uint16_t, Value>> raw, bool note = false, std::uint16_t orientation = 6) {
    NefLayout l = plain_nef(64, 40);
    l.maker_note = note;
    l.make = note ? "NIKON CORPORATION" : "SONY";
    l.raw_tags = std::move(raw);
    l.orientation = orientation;
    return l;
  };
  NefLayout nikon_wb = with({}, true);
  nikon_wb.note_tags = {{0x000C, rationals({2, 1, 3, 2})}};
  const Case cases[] = {
      {"Sony levels", with({{29459, shorts({2000, 1024, 1024, 1600})}}), color::Vec3{1.953125, 1, 1.5625}, {0, 0, 64, 40}, 6},
      {"Sony red of 8 dropped", with({{29459, shorts({4096, 512, 512, 1024})}}), std::nullopt, {0, 0, 64, 40}, 6},
      {"Sony greens summing to 0", with({{29459, shorts({2000, 0, 0, 1600})}}), std::nullopt, {0, 0, 64, 40}, 6},
      {"Nikon levels", nikon_wb, color::Vec3{2, 1, 1.5}, {0, 0, 64, 40}, 6},
      {"crop rounded half away from zero, cut at the width",
       with({{50719, rationals({25, 2, 8, 1})}, {50720, rationals({6030, 1, 4000, 1})}}), std::nullopt, {13, 8, 51, 32}, 6},
      {"negative crop width", with({{50719, srationals({0, 1, 0, 1})}, {50720, srationals({-10, 1, 20, 1})}}),
       std::nullopt, {0, 0, 64, 40}, 6},
      {"orientation 9", with({}, false, 9), std::nullopt, {0, 0, 64, 40}, 1},
  };
  for (const Case& c : cases) {
    const auto s = decoded(make_nef(c.layout));
    EXPECT_EQ(s.color.as_shot_multipliers, c.balance) << c.what;
    EXPECT_EQ(s.crop, c.crop) << c.what;
    EXPECT_EQ(s.orientation, c.orientation) << c.what;
  }
}

TEST(RawTiffEp, WhiteLevel) {
  NefLayout l = plain_nef(64, 8);
  const auto estimate = decoded(make_nef(l)).white;
  EXPECT_NE(estimate[0], 0);
  l.raw_tags = {{50717, shorts({0})}};
  EXPECT_EQ(decoded(make_nef(l)).white, estimate);
  l.raw_tags = {{50717, shorts({3000})}};
  EXPECT_EQ(decoded(make_nef(l)).white, (std::array<float, 3>{3000, 3000, 3000}));
}

TEST(RawTiffEp, PatternsAndRawDirectory) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint16_t, Value>> raw;
    std::string error;  // empty: decodes with red at (0, 0)
  };
  Value exif_cfa = undefined({2, 0, 2, 0, 0, 1, 1, 2});
  const Case cases[] = {
      {"(2, 2) and 0 1 1 2", {}, ""},
      {"3 values fall back to EXIF", {{33422, byte_values({0, 1, 1})}, {41730, exif_cfa}}, ""},
      {"3 values and no EXIF pattern", {{33422, byte_values({0, 1, 1})}}, "unsupported camera raw: NEF: CFA pattern not recorded"},
      {"dimensions (2, 17)", {{33421, shorts({2, 17})}, {41730, exif_cfa}}, "unsupported camera raw: NEF: CFA pattern not recorded"},
      {"cell value 3", {{33422, byte_values({0, 1, 1, 3})}}, "unsupported camera raw: NEF: CFA pattern not recorded"},
      {"2 x 4 not Bayer", {{33421, shorts({2, 4})}, {33422, byte_values({0, 1, 0, 1, 1, 2, 2, 1})}},
       "unsupported camera raw: 2x4 non-Bayer CFA"},
      {"6 x 6 not Bayer", {{33421, shorts({6, 6})}, {33422, byte_values(std::vector<std::int64_t>(36, 1))}},
       "unsupported camera raw: 6x6 non-Bayer CFA"},
      {"Nikon compressed without a table", {{259, shorts({34713})}},
       "unsupported camera raw: Nikon compressed NEF without a linearization table (maker note 0x96)"},
      {"three samples", {{256, longs({21})}, {277, shorts({3})}, {258, shorts({16, 16, 16})}},
       "unsupported camera raw: CFA data with 3 samples per pixel"},
  };
  for (const Case& c : cases) {
    NefLayout l = plain_nef(64, 8);
    l.raw_tags = c.raw;
    l.raw_in_ifd0 = true;  // the EXIF pattern then lives in the same directory as the data
    auto s = raw::decode(make_nef(l), Limits{});
    if (c.error.empty()) {
      ASSERT_TRUE(s) << c.what << ": " << s.error().text();
      EXPECT_EQ(s->cfa->color_at(0, 0), 0) << c.what;
      EXPECT_EQ(s->cfa->color_at(1, 1), 2) << c.what;
    } else {
      ASSERT_FALSE(s) << c.what;
      EXPECT_EQ(s.error().text(), c.error) << c.what;
    }
  }

  // Two CFA directories: the larger wins in either order, the later on a tie.
  for (const auto& [first, second, sample] : std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint16_t>>{
           {64, 32, 0x0101}, {32, 64, 0x0202}, {64, 64, 0x0202}}) {
    TiffBuilder b;
    const int d0 = b.add_dir(), d1 = b.add_dir();
    b.link(d0, d1);
    std::uint8_t fill = 0;
    for (const auto& [dir, width] : {std::pair{d0, first}, std::pair{d1, second}}) {
      const Bytes data(std::size_t{width} * 4 * 2, ++fill);
      b.set(dir, 256, longs({width}));
      b.set(dir, 257, longs({4}));
      b.set(dir, 258, shorts({16}));
      b.set(dir, 262, shorts({32803}));
      b.set(dir, 271, ascii("PENTAX"));
      b.set(dir, 273, blob_offsets({b.add_blob(data)}));
      b.set(dir, 279, longs({static_cast<std::int64_t>(data.size())}));
      b.set(dir, 33421, shorts({2, 2}));
      b.set(dir, 33422, byte_values({0, 1, 1, 2}));
    }
    const auto s = decoded(b.build());
    EXPECT_EQ(s.width, 64u) << first << " " << second;
    EXPECT_EQ(s.data.front(), sample) << first << " " << second;
  }
}

TEST(RawTiffEp, NikonD4BuiltInEntry) {
  for (const auto& [w, h, applies] : std::vector<std::tuple<std::uint32_t, std::uint32_t, bool>>{
           {4992, 3292, true}, {4992, 3290, false}}) {
    NefLayout l = plain_nef(w, h, 14);
    l.model = " NIKON D4 ";
    l.maker_note = false;
    const auto s = decoded(make_nef(l));
    if (applies) {
      EXPECT_EQ(s.crop, (sensor::Area{8, 6, 4928, 3280}));
      EXPECT_EQ(s.white, (std::array<float, 3>{15520, 15520, 15520}));
      EXPECT_TRUE(s.warnings.empty());
      ASSERT_EQ(s.color.calibrations.size(), 1u);
      EXPECT_EQ(s.color.calibrations[0].temperature, 5003);
      EXPECT_EQ(s.color.calibrations[0].color_matrix[4], 2.06898);
      EXPECT_EQ(s.color.calibrations[0].camera_calibration, color::kIdentity);
      ASSERT_EQ(s.tone_curve.size(), 31u);
      EXPECT_EQ(s.tone_curve[16].output, 0.236109f);
    } else {
      EXPECT_TRUE(s.color.calibrations.empty());
      EXPECT_TRUE(s.tone_curve.empty());
      EXPECT_EQ(s.warnings.size(), 1u);
    }
  }
}

TEST(RawTiffEp, NoCfaImage) {
  struct Case {
    const char* what;
    std::int64_t photometric;
    const char* make;
    bool sony_tag;
    std::string error;
  };
  const Case cases[] = {
      {"Sony LinearRaw with 28672", 34892, "Sony", true, "unsupported camera raw: Sony reduced-size (M / S) lossless ARW"},
      {"Sony RGB with 28672", 2, "sONY", true, "unsupported camera raw: Sony reduced-size (M / S) lossless ARW"},
      {"LinearRaw of another maker", 34892, "ACME", false, "unsupported camera raw: TIFF/EP raw: no CFA image found"},
  };
  for (const Case& c : cases) {
    TiffBuilder b;
    const int d = b.add_dir();
    b.set(d, 262, shorts({c.photometric}));
    b.set(d, 271, ascii(c.make));
    if (c.sony_tag) b.set(d, 28672, shorts({1}));
    auto r = raw::decode(b.build(), Limits{});
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().text(), c.error) << c.what;
  }
}

}  // namespace
}  // namespace quorvantis::raw::tiffep
