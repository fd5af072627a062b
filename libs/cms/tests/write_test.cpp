#include "quorvantis/cms/write.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "quorvantis/cms/builtin.h"

namespace quorvantis::cms::write {
namespace {

using curve::Curve;
using pipeline::Stage;
using profile::Lut;
using profile::LutKind;
using profile::Profile;

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

struct TagEntry {
  std::uint32_t offset, size;
  bool operator==(const TagEntry&) const = default;
};

std::map<std::string, TagEntry> tag_table(const std::vector<std::uint8_t>& b) {
  std::map<std::string, TagEntry> t;
  for (std::uint32_t i = 0; i < be32(b, 128); ++i) {
    const std::size_t at = 132 + 12 * i;
    t[std::string(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at) + 4)] = {
        be32(b, at + 4), be32(b, at + 8)};
  }
  return t;
}

Profile rgb_profile() {
  Profile p;
  p.profile_class = profile::ProfileClass::Display;
  p.color_space = profile::ColorSpace::Rgb;
  p.version = {2, 0x10};
  p.description = "Same";
  p.copyright = "Same";
  p.colorants = math::Mat3{0.4361, 0.3851, 0.1431, 0.2225, 0.7169, 0.0606, 0.0139, 0.0971, 0.7141};
  const Curve c = curve::Gamma{2.2};
  p.trc = std::array<Curve, 3>{c, c, c};
  return p;
}

Stage curves(std::size_t n, Curve c = Curve()) { return Stage::Curves{std::vector<Curve>(n, c)}; }
Stage grid3(std::size_t points, std::size_t outputs) {
  return Stage::Clut{clut::Clut::sample(std::vector<std::size_t>(3, points), outputs,
                                        [](std::span<const float> x, std::span<float> o) {
                                          for (std::size_t k = 0; k < o.size(); ++k) o[k] = x[k % 3];
                                        })};
}

TEST(WriteHeader, FixedFieldsWhateverTheProfile) {
  const auto b = encode(rgb_profile());
  EXPECT_EQ(be32(b, 0), b.size());
  EXPECT_EQ(be32(b, 8), 0x04300000u);
  EXPECT_EQ(be32(b, 12), profile::sig("mntr"));
  EXPECT_EQ(be32(b, 16), profile::sig("RGB "));
  EXPECT_EQ(be32(b, 20), profile::sig("XYZ "));
  const std::vector<std::uint8_t> date(b.begin() + 24, b.begin() + 36);
  EXPECT_EQ(date, (std::vector<std::uint8_t>{0x07, 0xEA, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(be32(b, 36), profile::sig("acsp"));
  EXPECT_EQ(be32(b, 68), 0xF6D6u);
  EXPECT_EQ(be32(b, 72), 0x10000u);
  EXPECT_EQ(be32(b, 76), 0xD32Du);
  for (std::size_t i = 84; i < 128; ++i) EXPECT_EQ(b[i], 0) << i;
  EXPECT_EQ(b.size() % 4, 0u);
  EXPECT_EQ(encode(rgb_profile()), b);  // the same fields give the same bytes
}

TEST(WriteTags, EqualPayloadsAreStoredOnce) {
  const auto t = tag_table(encode(rgb_profile()));
  EXPECT_EQ(t.at("rTRC"), t.at("gTRC"));
  EXPECT_EQ(t.at("rTRC"), t.at("bTRC"));
  EXPECT_EQ(t.at("desc"), t.at("cprt"));
  EXPECT_NE(t.at("rXYZ").offset, t.at("gXYZ").offset);
  EXPECT_EQ(t.size(), 9u);  // desc cprt wtpt rXYZ gXYZ bXYZ rTRC gTRC bTRC
}

TEST(WriteTags, TablePaddingAndSizes) {
  Profile p;
  p.color_space = profile::ColorSpace::Gray;
  p.gray_trc = Curve(curve::Table{{0.0f, 0.5f, 1.0f}});
  const auto b = encode(p);
  const auto t = tag_table(b);
  EXPECT_EQ(t.at("kTRC").size, 18u);
  EXPECT_EQ(t.at("kTRC").offset % 4, 0u);
  EXPECT_EQ(b.size(), t.at("kTRC").offset + 20u);  // two padding bytes after the last payload
  EXPECT_EQ(mluc("").size(), 28u);
  EXPECT_EQ(mluc("a\xF0\x9F\x8E\xA8").size(), 28u + 6u);  // one BMP unit and a surrogate pair
  EXPECT_EQ(curve_elem(Curve(curve::Parametric{3, {1, 2, 3, 4, 5, 6, 7}})).size(), 32u);
  EXPECT_EQ(curve_elem(Curve(curve::Parametric{0, {2.0}})).size(), 16u);
}

TEST(WriteNumbers, Encodings) {
  EXPECT_EQ(s15(0.5 / 65536), 1);
  EXPECT_EQ(s15(-0.5 / 65536), -1);
  EXPECT_EQ(s15(40000.0), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(s15(-40000.0), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(s15(std::nan("")), 0);
  EXPECT_EQ(entry16(1.5f), 65535);
  EXPECT_EQ(entry16(std::nanf("")), 0);
  EXPECT_EQ(entry16(0.5f), 32768);
  EXPECT_EQ(entry8(0.5f), 128);
  EXPECT_EQ(entry8(-1.0f), 0);
}

std::vector<std::uint8_t> single_lut(Lut lut, bool a2b) {
  Profile p;
  p.color_space = profile::ColorSpace::Rgb;
  (a2b ? p.a2b : p.b2a)[0] = std::move(lut);
  const auto b = encode(p);
  const auto t = tag_table(b);
  const auto it = t.find(a2b ? "A2B0" : "B2A0");
  if (it == t.end()) return {};
  return {b.begin() + it->second.offset, b.begin() + it->second.offset + it->second.size};
}

TEST(WriteLuts, Lut16TableSizes) {
  std::vector<float> long_table(4096), longer(5000);
  for (std::size_t i = 0; i < 4096; ++i) long_table[i] = static_cast<float>(i) / 4095.0f;
  for (std::size_t i = 0; i < 5000; ++i) longer[i] = static_cast<float>(i) / 4999.0f;
  struct Case {
    std::vector<Curve> in;
    std::uint16_t expected;
  } cases[] = {
      {{Curve(), Curve(curve::Table{long_table}), Curve(curve::Gamma{2.0})}, 4096},
      {{Curve(), Curve(), Curve()}, 2},
      {{Curve(), Curve(curve::Gamma{2.0}), Curve()}, 1024},
      {{Curve(curve::Table{longer}), Curve(), Curve()}, 4096},
  };
  for (const auto& c : cases) {
    const auto e = single_lut(Lut{{Stage::Curves{c.in}, grid3(2, 3), curves(3)}, 3, 3, LutKind::Lut16}, true);
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(be32(e, 0), profile::sig("mft2"));
    EXPECT_EQ(e[48] << 8 | e[49], c.expected);
    EXPECT_EQ(e[50] << 8 | e[51], 2);
    EXPECT_EQ(e.size(), 52u + 3u * 2 * c.expected + 8 * 3 * 2 + 3 * 2 * 2);
  }
  const auto lut8 = single_lut(Lut{{curves(3), grid3(2, 3), curves(3)}, 3, 3, LutKind::Lut8}, true);
  EXPECT_EQ(be32(lut8, 0), profile::sig("mft1"));
  EXPECT_EQ(lut8.size(), 48u + 3 * 256 + 8 * 3 + 3 * 256);
}

TEST(WriteLuts, LutAbOffsets) {
  const auto a2b = single_lut(Lut{{curves(3), grid3(2, 3), curves(3)}, 3, 3, LutKind::LutAB}, true);
  ASSERT_FALSE(a2b.empty());
  EXPECT_EQ(be32(a2b, 0), profile::sig("mAB "));
  EXPECT_EQ(be32(a2b, 12), 32u);
  EXPECT_EQ(be32(a2b, 16), 0u);
  EXPECT_EQ(be32(a2b, 20), 0u);
  EXPECT_EQ(be32(a2b, 24), 68u);
  EXPECT_EQ(be32(a2b, 28), 68u + 20 + 48);
  const auto b2a = single_lut(Lut{{curves(3)}, 3, 3, LutKind::LutAB}, false);
  ASSERT_EQ(b2a.size(), 68u);
  for (std::size_t at : {16u, 20u, 24u, 28u}) EXPECT_EQ(be32(b2a, at), 0u);
  EXPECT_EQ(be32(b2a, 12), 32u);
}

TEST(WriteLuts, UnwritableShapesAreLeftOut) {
  const Stage m = Stage::matrix3(math::kIdentity3);
  struct Case {
    const char* name;
    Lut lut;
    bool a2b;
  } cases[] = {
      {"matrix alone", Lut{{m}, 3, 3, LutKind::LutAB}, true},
      {"inverse curves", Lut{{Stage::InverseCurves{std::vector<Curve>(3)}}, 3, 3, LutKind::LutAB}, false},
      {"curve count", Lut{{curves(2)}, 3, 3, LutKind::LutAB}, true},
      {"two curve sets", Lut{{curves(3), curves(3)}, 3, 3, LutKind::LutAB}, true},
      {"lut16 without output curves", Lut{{curves(3), grid3(2, 3)}, 3, 3, LutKind::Lut16}, true},
      {"lut16 uneven grid",
       Lut{{curves(2), Stage::Clut{clut::Clut::create({2, 3}, 3, std::vector<float>(18))}, curves(3)}, 2, 3,
           LutKind::Lut16},
       true},
      {"lab conversion", Lut{{Stage::LabToXyz{}}, 3, 3, LutKind::LutAB}, true},
  };
  for (auto& c : cases) EXPECT_TRUE(single_lut(c.lut, c.a2b).empty()) << c.name;
}

// Everything the writer stores reads back, to the precision of the encoding.
TEST(WriteRoundTrip, FieldsComeBack) {
  Profile p = rgb_profile();
  p.intent = Intent::Saturation;
  p.description = "Caf\xC3\xA9 \xF0\x9F\x8E\xA8";
  p.copyright = "none";
  p.white_point = {0.95, 1.0, 1.09};
  p.black_point = math::Vec3{0.01, 0.0102, 0.008};
  p.chad = math::Mat3{1.04, 0.02, -0.05, 0.03, 0.99, -0.017, -0.009, 0.015, 0.75};
  p.trc = std::array<Curve, 3>{Curve(curve::Parametric{3, {2.4, 0.947, 0.052, 0.077, 0.04045, 0, 0}}),
                               Curve(curve::Table{{0.0f, 0.25f, 1.0f}}), Curve()};
  std::vector<float> values(2 * 2 * 2 * 3);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i % 7) / 6.0f;
  const Stage table = Stage::Clut{clut::Clut::create({2, 2, 2}, 3, values)};
  const Stage mat = Stage::Matrix{{1, 0.5, 0, 0, 1, 0, 0.25, 0, 1}, {0.1, 0, -0.1}, 3, 3};
  p.a2b[0] = Lut{{curves(3, curve::Gamma{1.8}), table, curves(3), mat, curves(3)}, 3, 3, LutKind::LutAB};
  p.a2b[1] = Lut{{curves(3), table, curves(3)}, 3, 3, LutKind::Lut16};
  p.b2a[2] = Lut{{Stage::matrix3({0, 1, 0, 1, 0, 0, 0, 0, 1}), curves(3), table, curves(3)}, 3, 3, LutKind::Lut8};

  const auto bytes = encode(p);
  auto back = Profile::parse(bytes);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->version, (std::array<std::uint8_t, 2>{4, 0x30}));
  EXPECT_EQ(back->profile_class, p.profile_class);
  EXPECT_EQ(back->color_space, p.color_space);
  EXPECT_EQ(back->pcs, p.pcs);
  EXPECT_EQ(back->intent, p.intent);
  EXPECT_EQ(back->description, p.description);
  EXPECT_EQ(back->copyright, p.copyright);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(back->white_point[i], p.white_point[i], 1.0 / 65536);
    EXPECT_NEAR((*back->black_point)[i], (*p.black_point)[i], 1.0 / 65536);
  }
  for (int i = 0; i < 9; ++i) {
    EXPECT_NEAR((*back->chad)[i], (*p.chad)[i], 1.0 / 65536);
    EXPECT_NEAR((*back->colorants)[i], (*p.colorants)[i], 1.0 / 65536);
  }
  for (int c = 0; c < 3; ++c)
    for (double x : {0.0, 0.03, 0.2, 0.5, 0.9, 1.0})
      EXPECT_NEAR((*back->trc)[c].eval64(x), (*p.trc)[c].eval64(x), 1e-4) << c << " " << x;
  for (auto [lut, got] : {std::pair{&p.a2b[0], &back->a2b[0]}, {&p.a2b[1], &back->a2b[1]}, {&p.b2a[2], &back->b2a[2]}}) {
    ASSERT_TRUE(*got);
    EXPECT_EQ((*got)->kind, (*lut)->kind);
    const auto want = pipeline::Pipeline::from_stages((*lut)->stages, 3);
    const auto have = pipeline::Pipeline::from_stages((*got)->stages, 3);
    const double tolerance = (*lut)->kind == LutKind::Lut8 ? 1.0 / 255 : 2e-4;
    for (float x : {0.0f, 0.3f, 0.77f, 1.0f}) {
      std::vector<float> in{x, 1.0f - x, 0.5f}, a(3), b(3);
      want.eval(in, a);
      have.eval(in, b);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], tolerance);
    }
  }
  EXPECT_FALSE(back->a2b[2] || back->b2a[0] || back->b2a[1] || back->gray_trc);
}

}  // namespace
}  // namespace quorvantis::cms::write
