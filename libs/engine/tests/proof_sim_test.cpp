// The View > Proof Setup presets, the 32-bit preview options and the
// display tables that simulate them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "color_test_support.h"
#include "engine_fixtures.h"
#include "quorvantis/cms/builtin.h"
#include "quorvantis/engine/proof_sim.h"

namespace qv_engine::proof_sim_tests {
namespace {

using color::ColorMode;
using color::SampleType;
using quorvantis::engine::color_cmds::color_test::run;
namespace ps = quorvantis::engine::proof_sim;
using ps::ProofKind;
using ps::ProofVariant;

Session with_doc(SampleType depth = SampleType::U8) {
  Session s;
  s.add_document(doc::Document::create("doc", 4, 4, ColorMode::Rgb, depth), std::nullopt);
  return s;
}

std::string refusal(const Enabled& e) { return e ? std::string() : e.error(); }

std::array<float, 4> entry(const cms::lut3d::Lut3d& lut, std::size_t r, std::size_t g, std::size_t b) {
  return lut.entries[(b * lut.size + g) * lut.size + r];
}

TEST(ProofSimTest, KindIdentifiers) {
  struct Case {
    const char* id;
    std::optional<ProofKind> kind;
  };
  const Case cases[] = {
      {"profile", ProofKind{ProofVariant::ProfileProof, 0}},
      {"workingMagentaPlate", ProofKind{ProofVariant::WorkingPlate, 1}},
      {"workingBlackPlate", ProofKind{ProofVariant::WorkingPlate, 3}},
      {"colorBlindnessDeuteranopia", ProofKind{ProofVariant::ColorBlindnessDeuteranopia, 0}},
      {"WorkingMagentaPlate", std::nullopt},
      {"legacyMacintoshRGB", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ps::kind_from_id(c.id), c.kind) << c.id;
    if (c.kind) EXPECT_EQ(ps::kind_id(*c.kind), c.id);
  }
  EXPECT_EQ(ps::kind_id({ProofVariant::WorkingPlate, 9}), "workingBlackPlate");
}

TEST(ProofSimTest, PresetCommands) {
  Session s = with_doc();
  auto legacy = run(s, "view.proofSetup.legacyMacintoshRgb", json::object());
  ASSERT_TRUE(legacy.has_value()) << legacy.error().message();
  EXPECT_EQ((*legacy)["proof"], "legacyMacintoshRgb");
  EXPECT_EQ((*legacy)["proofColors"], true);
  const doc::DocId id = s.active_state()->document()->id;
  EXPECT_EQ(s.color.proof(id).setup.kind.variant, ProofVariant::LegacyMacintoshRgb);

  auto plate = run(s, "view.proofSetup.workingYellowPlate", json::object());
  ASSERT_TRUE(plate.has_value()) << plate.error().message();
  EXPECT_EQ((*plate)["proof"], "workingYellowPlate");
  EXPECT_EQ(s.color.proof(id).setup.profile_name, "working-cmyk");
  EXPECT_EQ(s.color.proof(id).setup.kind, (ProofKind{ProofVariant::WorkingPlate, 2}));

  Session none;
  EXPECT_EQ(ps::set_kind(none, json::object(), {}).error().message(),
            EngineError(EngineError::NoDocument{}).message());
}

TEST(ProofSimTest, TablesOfThePresets) {
  Session s = with_doc();
  const doc::Document& d = *s.active_state()->document();
  auto nothing = ps::display_lut_with(s.color, d, 33, true, std::nullopt);
  ASSERT_TRUE(nothing.has_value());
  EXPECT_FALSE(nothing->has_value());

  ASSERT_TRUE(run(s, "view.proofSetup.legacyMacintoshRgb", json::object()).has_value());
  for (std::size_t n : {0u, 1u, 2u}) EXPECT_EQ((*ps::display_lut_with(s.color, d, n, true, std::nullopt))->entries.size(), 8u);
  const auto legacy = **ps::display_lut_with(s.color, d, 33, true, std::nullopt);
  EXPECT_EQ(legacy.entries.size(), 35937u);
  EXPECT_NEAR(entry(legacy, 0, 0, 0)[0], 0.0f, 2e-3f);
  EXPECT_NEAR(entry(legacy, 32, 32, 32)[1], 1.0f, 2e-3f);
  EXPECT_NEAR(entry(legacy, 16, 16, 16)[2], 0.5723f, 3e-3f);  // 0.5^1.8 linear, encoded

  struct Blind {
    const char* id;
    std::array<float, 3> white, red, green;
  };
  const Blind blinds[] = {
      {"view.proofSetup.colorBlindnessProtanopia", {0.998f, 0.998f, 0.998f}, {0.374f, 0.374f, 0.086f},
       {0.947f, 0.947f, 0.0f}},
      {"view.proofSetup.colorBlindnessDeuteranopia", {0.998f, 0.998f, 0.998f}, {0.579f, 0.579f, 0.0f},
       {0.857f, 0.857f, 0.176f}},
  };
  for (const Blind& b : blinds) {
    SCOPED_TRACE(b.id);
    ASSERT_TRUE(run(s, b.id, json::object()).has_value());
    const auto lut = **ps::display_lut_with(s.color, d, 2, false, std::nullopt);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(entry(lut, 1, 1, 1)[c], b.white[c], 4e-3f);
      EXPECT_NEAR(entry(lut, 1, 0, 0)[c], b.red[c], 4e-3f);
      EXPECT_NEAR(entry(lut, 0, 1, 0)[c], b.green[c], 4e-3f);
    }
  }

  // The black plate: pure black shows as the black ink alone.
  ASSERT_TRUE(run(s, "view.proofSetup.workingBlackPlate", json::object()).has_value());
  const auto black = **ps::display_lut_with(s.color, d, 2, false, std::nullopt);
  const auto px = entry(black, 0, 0, 0);
  EXPECT_NEAR(px[0], px[1], 0.01f);  // a grey: the black ink alone
  EXPECT_LT(px[0], 0.5f);
  EXPECT_NEAR(entry(black, 1, 1, 1)[0], 1.0f, 2e-3f);  // white paper carries no ink

  // A plate against a proof profile without four inks fails, setup untouched.
  s.color.proof_mut(d.id).setup.profile = cms::builtin::profile(cms::builtin::Builtin::Srgb);
  EXPECT_EQ(ps::display_lut_with(s.color, d, 2, false, std::nullopt).error().message(),
            "plate previews need a CMYK proof profile");
}

TEST(ProofSimTest, PreviewOptions) {
  Session u8 = with_doc();
  EXPECT_EQ(refusal(ps::is_32(u8)), "32-bit Preview Options apply to 32-bit documents");
  Session none;
  EXPECT_EQ(refusal(ps::is_32(none)), "no document open");

  Session s = with_doc(SampleType::F32);
  EXPECT_TRUE(ps::is_32(s).has_value());
  struct Case {
    json params;
    json reply;  // null: refused
  };
  const Case cases[] = {
      {{{"method", "exposureAndGamma"}, {"exposure", 35}}, {{"method", "exposureGamma"}, {"exposure", 20.0}, {"gamma", 1.0}}},
      {{{"gamma", 0}, {"exposure", "x"}}, {{"method", "exposureGamma"}, {"exposure", 20.0}, {"gamma", 0.1f}}},
      {{{"method", "tonemap"}, {"exposure", 1}}, nullptr},
      {{{"method", "highlightCompression"}, {"exposure", 1}, {"gamma", 1}},
       {{"method", "highlightCompression"}, {"exposure", 1.0}, {"gamma", 1.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params.dump());
    auto r = run(s, "view.thirtyTwoBitPreviewOptions", c.params);
    if (c.reply.is_null()) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(),
                "invalid parameters for `view.thirtyTwoBitPreviewOptions`: method `tonemap` (exposureGamma|highlightCompression)");
    } else {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_EQ(*r, c.reply);
    }
  }
  // Exposure +1 baked into the table: 0.5 doubles in linear light.
  ASSERT_TRUE(run(s, "view.thirtyTwoBitPreviewOptions", {{"method", "exposureGamma"}}).has_value());
  const doc::Document& d = *s.active_state()->document();
  const auto lut = **ps::display_lut_with(s.color, d, 3, true, std::nullopt);
  EXPECT_NEAR(entry(lut, 1, 1, 1)[0], 0.6858f, 3e-3f);
  EXPECT_FALSE(ps::display_lut_with(s.color, d, 3, false, std::nullopt)->has_value());
  // Highlight compression still gets a table, of the plain display: its grid is not adjusted.
  ASSERT_TRUE(run(s, "view.thirtyTwoBitPreviewOptions", {{"method", "highlightCompression"}}).has_value());
  const auto plain = ps::display_lut_with(s.color, d, 3, true, std::nullopt);
  ASSERT_TRUE(plain.has_value() && plain->has_value());
  EXPECT_NEAR(entry(**plain, 1, 1, 1)[0], 0.5f, 3e-3f);
}

}  // namespace
}  // namespace qv_engine::proof_sim_tests
