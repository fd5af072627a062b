#include "quorvantis/cms/profile.h"

#include <gtest/gtest.h>

#include <thread>

#include "icc_fixture.h"
#include "quorvantis/base/hash.h"

namespace quorvantis::cms::profile {
namespace {

using namespace quorvantis::cms::test;
using pipeline::Stage;

std::string error_of(const test::Bytes& b) {
  auto r = Profile::parse(b);
  return r ? std::string("ok") : r.error().message();
}

std::vector<std::size_t> kinds(const Lut& lut) {
  std::vector<std::size_t> k;
  for (const auto& s : lut.stages) k.push_back(s.kind.index());
  return k;
}

TEST(ProfileHeader, MinimalProfile) {
  EXPECT_EQ(error_of(test::Bytes(131, 0)), "ICC profile is truncated");
  test::Bytes b = icc("mntr", "RGB ", "XYZ ", {});
  ASSERT_EQ(b.size(), 132u);
  auto p = Profile::parse(b);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->white_point, math::kD50);
  EXPECT_FALSE(p->trc || p->gray_trc || p->colorants || p->a2b[0] || p->b2a[0]);
  EXPECT_EQ(p->description, "");
  EXPECT_EQ(p->profile_class, ProfileClass::Display);
  EXPECT_EQ(p->color_space, ColorSpace::Rgb);
  EXPECT_EQ(p->version, (std::array<std::uint8_t, 2>{2, 0x10}));
  EXPECT_FALSE(p->hash.computed());
  b[37] = 'b';
  EXPECT_EQ(error_of(b), "not an ICC profile (missing 'acsp' signature)");
}

TEST(ProfileHeader, DeclaredSizeAndIntent) {
  test::Bytes b = icc("mntr", "GRAY", "XYZ ", {{"wtpt", xyz(0.9, 1.0, 0.8)}}, 0x00010002);
  const std::size_t full = b.size();
  b.resize(full + 10, 0xAA);  // trailing bytes beyond the declared size
  auto p = Profile::parse(b);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->intent, Intent::Saturation);
  EXPECT_EQ(p->to_bytes()->size(), full + 10);
  EXPECT_NEAR(p->white_point[0], 0.9, 1e-4);

  set32(b, 0, 140);  // the tag now lies beyond the declared size
  EXPECT_EQ(error_of(b), "ICC profile is truncated");
  for (std::uint32_t declared : {0u, 100u, 1u << 30}) {  // unusable declared sizes: the input length counts
    set32(b, 0, declared);
    EXPECT_EQ(error_of(b), "ok") << declared;
  }
  set32(b, 64, 7);
  EXPECT_EQ(Profile::parse(b)->intent, Intent::Perceptual);
}

TEST(ProfileHeader, Signatures) {
  struct Case {
    const char* sig;
    ColorSpace expected;
    const char* name;
  } cases[] = {
      {"RGB ", ColorSpace::Rgb, "Rgb"},        {"YCbr", ColorSpace::YCbCr, "YCbCr"},
      {"CMYK", ColorSpace::Cmyk, "Cmyk"},      {"CMY ", ColorSpace::Cmy, "Cmy"},
      {"4CLR", ColorSpace::color(4), "Color(4)"}, {"FCLR", ColorSpace::color(15), "Color(15)"},
      {"GCLR", ColorSpace::unknown(sig("GCLR")), "Unknown(1195592786)"},
      {"1CLR", ColorSpace::unknown(sig("1CLR")), "Unknown(826494034)"},
      {"cmyk", ColorSpace::unknown(sig("cmyk")), "Unknown(1668118891)"},
      {"CMYX", ColorSpace::unknown(sig("CMYX")), "Unknown(1129142616)"},
  };
  for (const auto& c : cases) {
    const std::uint32_t s = sig4(c.sig);
    const ColorSpace cs = ColorSpace::from_sig(s);
    EXPECT_EQ(cs, c.expected) << c.sig;
    EXPECT_EQ(base::debug_text(cs), c.name);
    EXPECT_EQ(cs.to_sig(), s);
  }
  EXPECT_EQ(debug_name(ProfileClass::from_sig(sig("link"))), "DeviceLink");
  EXPECT_EQ(ProfileClass::from_sig(sig("abcd")).to_sig(), sig("abcd"));
  EXPECT_EQ(ColorSpace::color(6).channels(), 6u);
  EXPECT_FALSE(ColorSpace::unknown(1).channels());
}

TEST(ProfileTags, DirectoryRules) {
  test::Bytes many = icc("mntr", "RGB ", "XYZ ", {});
  set32(many, 128, 1025);
  EXPECT_EQ(error_of(many), "invalid ICC profile: 1025 tags");
  set32(many, 128, 3);  // the directory runs past the end
  EXPECT_EQ(error_of(many), "ICC profile is truncated");

  // Two entries with the same signature: the first wins.
  auto p = Profile::parse(icc("mntr", "GRAY", "XYZ ", {{"wtpt", xyz(0.5, 0.6, 0.7)}, {"wtpt", xyz(0.1, 0.1, 0.1)}}));
  ASSERT_TRUE(p);
  EXPECT_NEAR(p->white_point[0], 0.5, 1e-4);

  auto two = Profile::parse(icc("mntr", "RGB ", "XYZ ", {{"rXYZ", xyz(0.4, 0.2, 0)}, {"gXYZ", xyz(0.3, 0.7, 0.1)},
                                                        {"rTRC", curv({})}, {"gTRC", curv({})}}));
  ASSERT_TRUE(two);
  EXPECT_FALSE(two->colorants);
  EXPECT_FALSE(two->trc);
}

TEST(ProfileTags, PointsAndMatrices) {
  auto p = Profile::parse(icc("mntr", "RGB ", "XYZ ",
                              {{"bkpt", curv({})},
                               {"chad", [] {
                                  test::Bytes b;
                                  put(b, "sf32");
                                  zeros(b, 4);
                                  for (double v : {1.0, 0.5, 0.0, 0.0, 1.0, 0.0, 0.25, 0.0, 1.0}) put_s15(b, v);
                                  return b;
                                }()},
                               {"rXYZ", xyz(0.4, 0.2, 0.01)},
                               {"gXYZ", xyz(0.3, 0.7, 0.1)},
                               {"bXYZ", xyz(0.15, 0.06, 0.7)}}));
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->black_point);
  ASSERT_TRUE(p->chad);
  EXPECT_EQ((*p->chad)[1], 0.5);
  EXPECT_EQ((*p->chad)[6], 0.25);
  ASSERT_TRUE(p->colorants);
  EXPECT_NEAR((*p->colorants)[1], 0.3, 1e-4);  // X of green
  EXPECT_NEAR((*p->colorants)[3], 0.2, 1e-4);  // Y of red
  // A 'chad' of the wrong type is dropped silently.
  EXPECT_FALSE(Profile::parse(icc("mntr", "RGB ", "XYZ ", {{"chad", xyz(1, 1, 1)}}))->chad);
}

TEST(ProfileTags, CurveElements) {
  using R = std::pair<curve::Curve, std::size_t>;
  auto gamma = parse_curve(curv({0x0233}));
  ASSERT_TRUE(gamma);
  EXPECT_EQ(*gamma, (R{curve::Gamma{2.19921875}, 14}));
  EXPECT_EQ(*parse_curve(curv({})), (R{curve::Identity{}, 12}));
  EXPECT_EQ(*parse_curve(para(0, {2.5})), (R{curve::Gamma{2.5}, 16}));
  EXPECT_EQ(*parse_curve(para(2, {2.0, 0.5, 0.25, 0.125})),
            (R{curve::Parametric{2, {2.0, 0.5, 0.25, 0.125, 0, 0, 0}}, 28}));
  auto table = parse_curve(curv({0, 32768, 65535}));
  ASSERT_TRUE(table);
  EXPECT_EQ(table->first, curve::Curve(curve::Table{{0.0f, 32768.0f / 65535.0f, 1.0f}}));

  struct Bad {
    test::Bytes bytes;
    const char* message;
  } bad[] = {
      {test::Bytes{'c', 'u', 'r'}, "ICC profile is truncated"},
      {test::Bytes{'c', 'u', 'r', 'v', 0, 0, 0, 0, 0, 0, 0}, "ICC profile is truncated"},
      {[] { auto b = curv({1}); b.pop_back(); return b; }(), "ICC profile is truncated"},
      {[] { auto b = curv({1, 2}); set32(b, 8, 1'048'577); return b; }(), "invalid ICC profile: curve too long"},
      {[] { auto b = curv({1, 2}); set32(b, 8, 1'048'576); return b; }(), "ICC profile is truncated"},
      {para(3, {2.4, 1, 0, 1}), "ICC profile is truncated"},
      {para(5, {1, 1, 1, 1, 1, 1, 1, 1}), "unsupported ICC feature: parametric curve type 5"},
      {xyz(1, 1, 1), "unsupported ICC feature: curve type \"XYZ \""},
      {test::Bytes{'s', 'f', '"', 0xFF}, "unsupported ICC feature: curve type \"sf\\\"\xEF\xBF\xBD\""},
  };
  for (const auto& b : bad) {
    auto r = parse_curve(b.bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), b.message);
  }
}

TEST(ProfileTags, CurveRuns) {
  test::Bytes run = curv({0x0100});  // 14 bytes
  zeros(run, 2);
  const auto identity = curv({});  // 12 bytes at 16
  run.insert(run.end(), identity.begin(), identity.end());
  const auto p4 = para(4, {1, 2, 3, 4, 5, 6, 7});  // 40 bytes at 28
  run.insert(run.end(), p4.begin(), p4.end());
  auto curves = parse_curves_at(run, 0, 3);
  ASSERT_TRUE(curves);
  EXPECT_EQ((*curves)[0], curve::Curve(curve::Gamma{1.0}));
  EXPECT_EQ((*curves)[1], curve::Curve());
  EXPECT_EQ((*curves)[2], curve::Curve(curve::Parametric{4, {1, 2, 3, 4, 5, 6, 7}}));
  EXPECT_TRUE(parse_curves_at(run, 0, 0)->empty());
  EXPECT_EQ(parse_curves_at(run, 0, 4).error(), CmsError::truncated());
  EXPECT_EQ(parse_curves_at(run, 1000, 1).error(), CmsError::truncated());
}

TEST(ProfileTags, Texts) {
  struct Case {
    test::Bytes element;
    std::string expected;
  } cases[] = {
      {desc("Hello", 6), "Hello"},
      {desc("Hello", 600), ""},
      {desc(std::string("ab\0cd", 5), 5), "ab"},
      {[] { test::Bytes b; put(b, "text"); zeros(b, 4); put(b, "  (c) Somebody \n"); return b; }(), "(c) Somebody"},
      {[] { test::Bytes b; put(b, "text"); zeros(b, 4); b.push_back(0xC3); b.push_back('x'); return b; }(),
       "\xEF\xBF\xBDx"},
      {mluc({{"de", "DE", u"Farbe"}, {"en", "US", u"Colour"}, {"fr", "FR", u"Couleur"}}), "Colour"},
      {mluc({{"de", "DE", u"Farbe"}, {"fr", "FR", u"Couleur"}}), "Farbe"},
      {mluc({{"fr", "FR", u"Couleur"}}), "Couleur"},
      {mluc({{"en", "GB", std::u16string(u"  x\u00e9\0\0", 6)}}), "x\xC3\xA9"},
      {mluc({{"en", "US", std::u16string(1, char16_t(0xD800)) + u"a"}}), "\xEF\xBF\xBD" "a"},
      {[] { auto b = mluc({{"en", "US", u"abc"}}); set32(b, 20, 5); return b; }(), "ab"},   // odd length
      {[] { auto b = mluc({{"en", "US", u"abc"}}); set32(b, 24, 999); return b; }(), ""},  // outside the element
      {mluc({}), ""},
      {xyz(1, 1, 1), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_text(c.element), c.expected);

  // An English record beyond the 256th is not looked at.
  std::vector<MlucRecord> records(300, {"fr", "FR", u"Couleur"});
  records[0].text = u"Premier";
  records[280] = {"en", "US", u"Colour"};
  EXPECT_EQ(parse_text(mluc(records)), "Premier");
}

TEST(ProfileLuts, Lut16Shapes) {
  const std::vector<double> swap{0, 1, 0, 1, 0, 0, 0, 0, 1};
  struct Case {
    Direction direction;
    std::vector<double> matrix;
    std::vector<std::size_t> expected;
  } cases[] = {
      {Direction::BToA, kIdentityMatrix, {0, 3, 0}},
      {Direction::BToA, swap, {2, 0, 3, 0}},
      {Direction::AToB, swap, {0, 3, 0}},  // the matrix only applies to BToA
  };
  for (const auto& c : cases) {
    auto lut = parse_lut(identity_mft2(3, 3, c.matrix), c.direction);
    ASSERT_TRUE(lut);
    EXPECT_EQ(lut->kind, LutKind::Lut16);
    EXPECT_EQ(kinds(*lut), c.expected);
  }
  auto cmyk = parse_lut(identity_mft2(4, 3), Direction::AToB);
  ASSERT_TRUE(cmyk);
  pipeline::Pipeline p = pipeline::Pipeline::from_stages(cmyk->stages, 4);
  std::vector<float> out(3);
  p.eval(std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}, out);
  EXPECT_NEAR(out[0], 0.25f, 1e-6);
  EXPECT_NEAR(out[2], 0.75f, 1e-6);
}

TEST(ProfileLuts, Lut8) {
  test::Bytes b;
  put(b, "mft1");
  zeros(b, 4);
  b.insert(b.end(), {1, 1, 2, 0});
  for (double m : kIdentityMatrix) put_s15(b, m);
  for (int i = 0; i < 256; ++i) b.push_back(static_cast<std::uint8_t>(i));
  b.insert(b.end(), {51, 204});
  for (int i = 0; i < 256; ++i) b.push_back(static_cast<std::uint8_t>(i));
  auto lut = parse_lut(b, Direction::AToB);
  ASSERT_TRUE(lut);
  EXPECT_EQ(lut->kind, LutKind::Lut8);
  EXPECT_EQ(std::get<Stage::Clut>(lut->stages[1].kind).table.data, (std::vector<float>{0.2f, 0.8f}));
  b.pop_back();
  EXPECT_EQ(parse_lut(b, Direction::AToB).error(), CmsError::truncated());
}

TEST(ProfileLuts, LutAtoBAndBtoA) {
  // A curves, CLUT, M curves, matrix, B curves, every part present.
  const std::uint32_t b_off = 32, m_off = 32 + 36, matrix_off = m_off + 36, clut_off = matrix_off + 48;
  test::Bytes e = ab_header("mAB ", 3, 3, b_off, matrix_off, m_off, clut_off, 0);
  const auto curves = identity_curves(3);
  e.insert(e.end(), curves.begin(), curves.end());
  e.insert(e.end(), curves.begin(), curves.end());
  for (double v : {2.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.1, 0.0, 0.0}) put_s15(e, v);
  test::Bytes grid(16, 0);
  grid[0] = grid[1] = grid[2] = 2;
  e.insert(e.end(), grid.begin(), grid.end());
  e.insert(e.end(), {1, 0, 0, 0});
  for (int n = 0; n < 8; ++n)
    for (int k = 0; k < 3; ++k) e.push_back(((n >> (2 - k)) & 1) ? 255 : 0);
  const std::uint32_t a_off = static_cast<std::uint32_t>(e.size());
  set32(e, 28, a_off);
  e.insert(e.end(), curves.begin(), curves.end());

  auto a2b = parse_lut(e, Direction::AToB);
  ASSERT_TRUE(a2b) << a2b.error().message();
  EXPECT_EQ(kinds(*a2b), (std::vector<std::size_t>{0, 3, 0, 2, 0}));
  EXPECT_EQ(a2b->kind, LutKind::LutAB);
  const auto& m = std::get<Stage::Matrix>(a2b->stages[3].kind);
  EXPECT_EQ(m.m[0], 2.0);
  EXPECT_NEAR(m.offset[0], 0.1, 1e-4);

  auto b2a = parse_lut(e, Direction::BToA);  // the same parts read in the other order
  ASSERT_TRUE(b2a);
  EXPECT_EQ(kinds(*b2a), (std::vector<std::size_t>{0, 2, 0, 3, 0}));
}

// Profiles and elements that must fail with a given message, never crash.
TEST(ProfileHostile, ElementTable) {
  auto rgb_with = [](const char* tag, test::Bytes element) {
    return icc("mntr", "RGB ", "XYZ ", {{tag, std::move(element)}});
  };
  auto mab = [](std::uint8_t in, std::uint8_t out, std::uint32_t b, std::uint32_t mx, std::uint32_t m, std::uint32_t c,
                std::uint32_t a, test::Bytes tail) {
    auto h = ab_header("mAB ", in, out, b, mx, m, c, a);
    h.insert(h.end(), tail.begin(), tail.end());
    return h;
  };
  // Identity B curves followed by a CLUT header of `g0` grid points at
  // `precision` bytes, without the values.
  auto curves_and_clut = [](std::uint8_t g0, std::uint8_t precision) {
    test::Bytes b = identity_curves(3);
    const std::size_t at = b.size();
    b.resize(at + 16, 0);
    b[at] = b[at + 1] = b[at + 2] = g0;
    b.insert(b.end(), {precision, 0, 0, 0});
    return b;
  };
  struct Case {
    const char* name;
    test::Bytes profile;
    const char* message;
  } cases[] = {
      {"wtpt not XYZ", rgb_with("wtpt", curv({})), "invalid ICC profile: tag wtpt is not XYZType"},
      {"short rXYZ", rgb_with("rXYZ", test::Bytes{'X', 'Y', 'Z', ' ', 0, 0, 0, 0}),
       "invalid ICC profile: tag rXYZ is not XYZType"},
      {"rTRC sf32", rgb_with("rTRC", xyz(1, 1, 1)), "unsupported ICC feature: curve type \"XYZ \""},
      {"lut type", rgb_with("A2B0", curv({})), "unsupported ICC feature: LUT type \"curv\""},
      {"lut dims", rgb_with("A2B0", mft2(0, 3, 2, kIdentityMatrix, 2, 2, {})),
       "invalid ICC profile: bad lut dimensions"},
      {"lut16 size", rgb_with("A2B0", mft2(3, 3, 2, kIdentityMatrix, 1, 2, {})),
       "invalid ICC profile: bad lut16 table size"},
      {"lut16 size high", rgb_with("A2B0", mft2(3, 3, 2, kIdentityMatrix, 2, 4097, {})),
       "invalid ICC profile: bad lut16 table size"},
      {"clut too large", rgb_with("A2B0", mft2(15, 3, 255, kIdentityMatrix, 2, 2, std::vector<std::uint16_t>(30))),
       "invalid ICC profile: CLUT too large"},
      {"clut missing", rgb_with("A2B0", mft2(3, 3, 17, kIdentityMatrix, 2, 2, std::vector<std::uint16_t>(6))),
       "ICC profile is truncated"},
      {"channel count", icc("mntr", "RGB ", "XYZ ", {{"A2B0", identity_mft2(4, 3)}}),
       "invalid ICC profile: AToB tag has 4\u21923 channels for a Rgb profile"},
      {"btoa channels", icc("prtr", "CMYK", "Lab ", {{"B2A1", identity_mft2(3, 3)}}),
       "invalid ICC profile: BToA tag has 3\u21923 channels for a Cmyk profile"},
      {"ab dims", rgb_with("A2B0", mab(3, 16, 32, 0, 0, 0, 0, identity_curves(3))),
       "invalid ICC profile: bad lutAB dimensions"},
      {"ab short", rgb_with("A2B0", test::Bytes{'m', 'A', 'B', ' ', 0, 0, 0, 0, 3, 3, 0, 0}),
       "ICC profile is truncated"},
      {"ab no B", rgb_with("A2B0", mab(3, 3, 0, 0, 0, 0, 0, {})), "invalid ICC profile: lutAtoB without B curves"},
      {"ab channel change", rgb_with("A2B0", mab(1, 3, 32, 0, 0, 0, 0, identity_curves(3))),
       "invalid ICC profile: lutAtoB without CLUT changes channel count"},
      {"ab clut no A", rgb_with("A2B0", mab(3, 3, 32, 0, 0, 68, 0, identity_curves(3))),
       "invalid ICC profile: lutAtoB with CLUT but no A curves"},
      {"ab curve beyond", rgb_with("A2B0", mab(3, 3, 4000, 0, 0, 0, 0, identity_curves(3))),
       "ICC profile is truncated"},
      {"ab zero grid", rgb_with("A2B0", mab(3, 3, 32, 0, 0, 68, 32, curves_and_clut(0, 1))),
       "invalid ICC profile: zero grid points"},
      {"ab precision", rgb_with("A2B0", mab(3, 3, 32, 0, 0, 68, 32, curves_and_clut(2, 3))),
       "invalid ICC profile: CLUT precision 3"},
      {"ab clut values missing", rgb_with("A2B0", mab(3, 3, 32, 0, 0, 68, 32, curves_and_clut(100, 2))),
       "ICC profile is truncated"},
      {"ab clut too large", rgb_with("A2B0", mab(3, 3, 32, 0, 0, 68, 32, curves_and_clut(255, 2))),
       "invalid ICC profile: CLUT too large"},
      {"ab matrix short", rgb_with("A2B0", mab(3, 3, 32, 60, 32, 0, 0, identity_curves(3))),
       "ICC profile is truncated"},
      {"ba no B", rgb_with("B2A0", ab_header("mBA ", 3, 3, 0, 0, 0, 0, 0)),
       "invalid ICC profile: lutBtoA without B curves"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.profile), c.message) << c.name;

  // A tag whose offset plus size overflows 32 bits.
  test::Bytes wrap = rgb_with("wtpt", xyz(1, 1, 1));
  set32(wrap, 136, 0xFFFFFFF0u);
  set32(wrap, 140, 0x20);
  EXPECT_EQ(error_of(wrap), "ICC profile is truncated");
  // A broken bkpt is ignored, even out of bounds.
  test::Bytes bk = icc("mntr", "GRAY", "XYZ ", {{"bkpt", xyz(0, 0, 0)}});
  set32(bk, 136, 0x7FFFFFFF);
  EXPECT_EQ(error_of(bk), "ok");
}

TEST(ProfileHostile, EveryPrefixAndByteFlipIsHandled) {
  const std::uint32_t b_off = 32, clut_off = 32 + 36, a_off = clut_off + 20 + 24 + 4;
  test::Bytes ab = ab_header("mAB ", 3, 3, b_off, 0, 0, clut_off, a_off);
  auto curves = identity_curves(3);
  ab.insert(ab.end(), curves.begin(), curves.end());
  test::Bytes grid(16, 0);
  grid[0] = grid[1] = grid[2] = 2;
  ab.insert(ab.end(), grid.begin(), grid.end());
  ab.insert(ab.end(), {1, 0, 0, 0});
  zeros(ab, 24);
  zeros(ab, 4);
  ab.insert(ab.end(), curves.begin(), curves.end());
  const test::Bytes full = icc("mntr", "RGB ", "XYZ ",
                               {{"desc", mluc({{"en", "US", u"Full"}})},
                                {"wtpt", xyz(0.95, 1, 1.09)},
                                {"rTRC", curv({0, 100, 65535})},
                                {"gTRC", para(3, {2.4, 0.9, 0.1, 0.07, 0.04})},
                                {"bTRC", curv({0x0233})},
                                {"A2B0", ab},
                                {"B2A0", identity_mft2(3, 3, {1, 0.5, 0, 0, 1, 0, 0, 0, 1})}});
  ASSERT_TRUE(Profile::parse(full)) << error_of(full);
  for (std::size_t n = 0; n < full.size(); ++n) {
    test::Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    auto r = Profile::parse(cut);
    if (n < 132) {
      EXPECT_FALSE(r);
    }
  }
  for (std::size_t i = 0; i < full.size(); ++i)
    for (std::uint8_t v : {std::uint8_t{0}, std::uint8_t{0xFF}, std::uint8_t{0x7F}}) {
      test::Bytes flipped = full;
      flipped[i] = v;
      auto r = Profile::parse(flipped);
      if (r) {  // whatever parsed must evaluate without reading out of bounds
        for (const auto& lut : r->a2b)
          if (lut) {
            auto p = pipeline::Pipeline::from_stages(lut->stages, lut->inputs);
            std::vector<float> in(p.inputs, 0.5f), out(p.outputs);
            p.eval(in, out);
          }
      }
    }
}

TEST(ProfileHash, StableAndShared) {
  const test::Bytes bytes = icc("mntr", "GRAY", "XYZ ", {{"kTRC", curv({0x0233})}});
  auto a = Profile::parse(bytes);
  auto b = Profile::parse(bytes);
  ASSERT_TRUE(a && b);
  const Profile copy_before = *a;
  EXPECT_FALSE(copy_before.hash.computed());
  std::uint64_t seen[4];
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { seen[i] = a->content_hash(); });
  for (auto& t : threads) t.join();
  for (auto h : seen) EXPECT_EQ(h, seen[0]);
  EXPECT_EQ(a->content_hash(), b->content_hash());
  const Profile copy_after = *a;
  EXPECT_TRUE(copy_after.hash.computed());
  EXPECT_EQ(copy_after.content_hash(), seen[0]);
  EXPECT_EQ(copy_after.encoded.get(), a->encoded.get());  // bytes stay shared
  EXPECT_EQ(copy_before.content_hash(), seen[0]);
  // The hash covers the byte count followed by the bytes.
  base::SipHasher13 h;
  h.write_u64(bytes.size());
  h.write(bytes);
  EXPECT_EQ(seen[0], h.finish());
}

}  // namespace
}  // namespace quorvantis::cms::profile
