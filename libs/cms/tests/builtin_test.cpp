#include "quorvantis/cms/builtin.h"

#include <gtest/gtest.h>

#include <thread>

#include "quorvantis/cms/write.h"

namespace quorvantis::cms::builtin {
namespace {

using cms::profile::ColorSpace;

TEST(BuiltinNames, FromId) {
  struct Case {
    const char* text;
    std::optional<Builtin> expected;
  } cases[] = {
      {"sRGB IEC61966-2.1", Builtin::Srgb},
      {"SRGB", Builtin::Srgb},
      {"s-RGB", Builtin::Srgb},
      {"Display P3", Builtin::DisplayP3},
      {"display_p3", Builtin::DisplayP3},
      {"P3", Builtin::DisplayP3},
      {"DCI-P3", std::nullopt},
      {"Adobe RGB (1998)", Builtin::AdobeRgbCompat},
      {"vidariv WIDE GAMUT (AMBRELUNE)", Builtin::AdobeRgbCompat},
      {"gray", Builtin::GrayGamma22},
      {"sgray", Builtin::Sgray},
      {"lab", Builtin::LabD50},
      {"CIELAB", Builtin::LabD50},
      {"CMYK", Builtin::CoatedCmyk},
      {"gray-gamma-2.2", Builtin::GrayGamma22},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(from_id(c.text), c.expected) << c.text;
  for (std::size_t i = 0; i < kCount; ++i) EXPECT_EQ(from_id(id(static_cast<Builtin>(i))), static_cast<Builtin>(i));
}

TEST(BuiltinNames, Intents) {
  struct Case {
    const char* text;
    std::optional<Intent> expected;
  } cases[] = {
      {"Relative Colorimetric", Intent::RelativeColorimetric},
      {"relative-colorimetric", Intent::RelativeColorimetric},
      {"colorimetric", Intent::RelativeColorimetric},
      {"1", Intent::RelativeColorimetric},
      {"ABSOLUTE", Intent::AbsoluteColorimetric},
      {"Perceptual", Intent::Perceptual},
      {"saturation", Intent::Saturation},
      {"4", std::nullopt},
      {"abs", std::nullopt},
      {"x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_intent(c.text), c.expected) << c.text;
}

std::int64_t s15_sum(const math::Mat3& m, int row) {
  return std::int64_t{write::s15(m[row * 3])} + write::s15(m[row * 3 + 1]) + write::s15(m[row * 3 + 2]);
}

TEST(BuiltinProfiles, RgbColorantsSumToTheStoredWhite) {
  for (Builtin b : {Builtin::Srgb, Builtin::DisplayP3, Builtin::AdobeRgbCompat, Builtin::ProphotoCompat,
                    Builtin::LinearSrgb, Builtin::Rec2020}) {
    const auto p = profile(b);
    ASSERT_TRUE(p->colorants);
    EXPECT_EQ(s15_sum(*p->colorants, 0), 63190) << id(b);
    EXPECT_EQ(s15_sum(*p->colorants, 1), 65536) << id(b);
    EXPECT_EQ(s15_sum(*p->colorants, 2), 54061) << id(b);
    EXPECT_EQ(p->chad.has_value(), b != Builtin::ProphotoCompat) << id(b);
    EXPECT_EQ(p->description, description(b));
    EXPECT_EQ(p->copyright, kCopyright);
    EXPECT_EQ(p->white_point, kD50Stored);
    EXPECT_EQ(p->version, (std::array<std::uint8_t, 2>{4, 0x30}));
  }
  // The sRGB colorants adapted to D50 are the well-known ones.
  const math::Mat3 expected{0.4361, 0.3851, 0.1431, 0.2225, 0.7169, 0.0606, 0.0139, 0.0971, 0.7141};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR((*profile(Builtin::Srgb)->colorants)[i], expected[i], 2e-4);
}

TEST(BuiltinProfiles, StoredBytesAreTheWritersAndReadBack) {
  for (std::size_t i = 0; i < kCount; ++i) {
    const auto p = profile(static_cast<Builtin>(i));
    ASSERT_TRUE(p->encoded);
    EXPECT_EQ(*p->encoded, write::encode(*p));
    auto back = cms::profile::Profile::parse(*p->encoded);
    ASSERT_TRUE(back) << id(static_cast<Builtin>(i));
    EXPECT_EQ(back->content_hash(), p->content_hash());
    EXPECT_EQ(back->description, p->description);
  }
}

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// (signature, offset, size) of each tag.
std::vector<std::array<std::uint32_t, 3>> tags(const std::vector<std::uint8_t>& b) {
  std::vector<std::array<std::uint32_t, 3>> t;
  for (std::uint32_t i = 0; i < be32(b, 128); ++i) t.push_back({be32(b, 132 + 12 * i), be32(b, 136 + 12 * i), be32(b, 140 + 12 * i)});
  return t;
}

TEST(BuiltinProfiles, TagLayouts) {
  const auto srgb = tags(*profile(Builtin::Srgb)->encoded);
  std::vector<std::uint32_t> sigs;
  for (const auto& t : srgb) sigs.push_back(t[0]);
  using cms::profile::sig;
  EXPECT_EQ(sigs, (std::vector<std::uint32_t>{sig("desc"), sig("cprt"), sig("wtpt"), sig("chad"), sig("rXYZ"),
                                              sig("gXYZ"), sig("bXYZ"), sig("rTRC"), sig("gTRC"), sig("bTRC")}));
  EXPECT_EQ(srgb[7][1], srgb[8][1]);
  EXPECT_EQ(srgb[7][1], srgb[9][1]);
  EXPECT_EQ(srgb[7][2], 32u);  // 'para' type 3
  const auto adobe = tags(*profile(Builtin::AdobeRgbCompat)->encoded);
  EXPECT_EQ(adobe[7][2], 16u);  // 'para' type 0

  const auto& gray = *profile(Builtin::GrayGamma22)->encoded;
  const auto g = tags(gray);
  ASSERT_EQ(g.size(), 4u);
  EXPECT_EQ(g[3][0], sig("kTRC"));
  EXPECT_EQ(be32(gray, g[3][1]), sig("para"));
  EXPECT_EQ(be32(gray, g[3][1] + 12), 144179u);

  const auto& lab = *profile(Builtin::LabD50)->encoded;
  const auto l = tags(lab);
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(l[3][0], sig("A2B0"));
  EXPECT_EQ(l[3][2], 68u);
  EXPECT_EQ(l[4][2], 68u);
  EXPECT_EQ(be32(lab, l[4][1]), sig("mBA "));
  EXPECT_EQ(be32(lab, l[3][1] + 12), 32u);
  for (std::uint32_t at : {16u, 20u, 24u, 28u}) EXPECT_EQ(be32(lab, l[3][1] + at), 0u);
}

TEST(BuiltinProfiles, LabIdentityDecodesToLab) {
  const auto lab = profile(Builtin::LabD50);
  auto stages = lab->a2b[0]->stages;
  stages.push_back(pipeline::Stage::DecodeLabV4{});
  const auto p = pipeline::Pipeline::from_stages(stages, 3);
  std::vector<float> out(3);
  p.eval(std::vector<float>{0.5f, 0.5f, 0.5f}, out);
  EXPECT_EQ(out, (std::vector<float>{50.0f, -0.5f, -0.5f}));
}

TEST(BuiltinProfiles, CoatedCmyk) {
  const auto p = profile(Builtin::CoatedCmyk);
  EXPECT_EQ(p->profile_class, cms::profile::ProfileClass::Output);
  EXPECT_EQ(p->color_space, ColorSpace::Cmyk);
  EXPECT_EQ(p->pcs, cms::profile::Pcs::Lab);
  EXPECT_EQ(p->description, description(Builtin::CoatedCmyk));
  EXPECT_EQ(p->white_point, (math::Vec3{0.844818115234375, 0.876190185546875, 0.74566650390625}));
  ASSERT_EQ(p->encoded->size(), 236844u);
  const auto t = tags(*p->encoded);
  using cms::profile::sig;
  ASSERT_EQ(t.size(), 9u);
  EXPECT_EQ(t[3][0], sig("A2B0"));
  EXPECT_EQ(t[3][2], 87926u);
  EXPECT_EQ(t[4][1], t[3][1]);  // A2B1 and A2B2 share A2B0's payload
  EXPECT_EQ(t[5][1], t[3][1]);
  EXPECT_EQ(t[6][2], 74168u);
  EXPECT_EQ(t[8][1], t[6][1]);  // B2A2 shares B2A0's payload
  EXPECT_NE(t[7][1], t[6][1]);
  EXPECT_EQ(t[7][2], 74168u);
  EXPECT_EQ(be32(*p->encoded, t[3][1]), sig("mft2"));
}

TEST(BuiltinProfiles, DamagedCmykBytesFallBackToSynthesis) {
  std::vector<std::uint8_t> damaged(stored_coated_cmyk().begin(), stored_coated_cmyk().end());
  damaged[36] = 'x';  // no 'acsp'
  const auto p = coated_cmyk_from(damaged);
  EXPECT_EQ(p.color_space, ColorSpace::Cmyk);
  EXPECT_EQ(p.profile_class, cms::profile::ProfileClass::Output);
  EXPECT_EQ(p.description, description(Builtin::CoatedCmyk));
  EXPECT_EQ(p.encoded->size(), 236844u);
}

TEST(BuiltinProfiles, BuiltOnceAcrossThreads) {
  std::array<ProfilePtr, 8> got;
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i) threads.emplace_back([&, i] { got[i] = profile(Builtin::Rec2020); });
  for (auto& t : threads) t.join();
  for (const auto& p : got) EXPECT_EQ(p.get(), got[0].get());
  EXPECT_EQ(profile(Builtin::Rec2020)->content_hash(), got[0]->content_hash());
}

TEST(BuiltinProfiles, DefaultFor) {
  EXPECT_EQ(default_for(ColorSpace::Rgb).get(), profile(Builtin::Srgb).get());
  EXPECT_EQ(default_for(ColorSpace::Gray).get(), profile(Builtin::Sgray).get());
  EXPECT_EQ(default_for(ColorSpace::Lab).get(), profile(Builtin::LabD50).get());
  EXPECT_EQ(default_for(ColorSpace::Cmyk).get(), profile(Builtin::CoatedCmyk).get());
  for (const auto& s : {ColorSpace::Xyz, ColorSpace::Hsv, ColorSpace::Cmy, ColorSpace::color(5), ColorSpace::unknown(7)})
    EXPECT_EQ(default_for(s), nullptr);
}

}  // namespace
}  // namespace quorvantis::cms::builtin
