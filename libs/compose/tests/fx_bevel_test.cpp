#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "compose_test_support.h"
#include "quorvantis/compose/fx_bevel.h"

namespace quorvantis::compose::effects {
namespace fx_bevel_test {

namespace de = doc::effects;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr std::size_t kSide = 40;

// A 40 x 40 map with a fully covered square over 10..30 and a soft left
// column at x = 9.
Map square() {
  Map m = Map::filled(kSide, kSide, 0.0f);
  for (std::size_t y = 10; y < 30; ++y) {
    m.values[y * kSide + 9] = 0.5f;
    for (std::size_t x = 10; x < 30; ++x) m.values[y * kSide + x] = 1.0f;
  }
  return m;
}

float at(const Map& m, std::size_t x, std::size_t y) { return m.values[y * m.width + x]; }

de::Bevel bevel(de::BevelStyle style, de::BevelTechnique technique = de::BevelTechnique::Smooth) {
  de::Bevel b;
  b.enabled = true;
  b.style = style;
  b.technique = technique;
  b.depth = 1.0f;
  b.up = true;
  b.size = 5.0f;
  b.angle = 0.0f;  // light from the right
  b.altitude = 30.0f;
  return b;
}

struct Fixture {
  doc::pattern::Pattern pats[1] = {doc::pattern::Pattern{
      "tex", "Texture",
      test::painted(test::kRgba8, Rect{0, 0, 3, 3},
                    [](std::int32_t x, std::int32_t y) {
                      return std::vector<float>{float(x) / 2.0f, float(y) / 2.0f, 0.5f, 1.0f};
                    }),
      3, 3}};
  pattern::PreparedPatterns patterns{pats};

  BevelResult run(const de::Bevel& b, const Map& c = square()) const {
    return bevel_emboss(c, b, {0.0, 0.0}, patterns, 0, 0, 120.0f, 30.0f);
  }
};

bool all_finite(const BevelResult& r) {
  for (const Map* m : {&r.highlight, &r.shadow})
    for (float v : m->values)
      if (!std::isfinite(v)) return false;
  return true;
}

float max_of(const Map& m) {
  float best = 0.0f;
  for (float v : m.values) best = std::max(best, v);
  return best;
}

TEST(FxBevel, PlacementFollowsTheStyle) {
  const Fixture f;
  struct Case {
    de::BevelStyle style;
    BevelPlacement placement;
  };
  const Case cases[] = {{de::BevelStyle::OuterBevel, BevelPlacement::Below},
                        {de::BevelStyle::InnerBevel, BevelPlacement::Interior},
                        {de::BevelStyle::Emboss, BevelPlacement::Above},
                        {de::BevelStyle::PillowEmboss, BevelPlacement::Above},
                        {de::BevelStyle::StrokeEmboss, BevelPlacement::Interior}};
  for (const auto& c : cases) EXPECT_EQ(f.run(bevel(c.style)).placement, c.placement);
}

TEST(FxBevel, FlatInteriorIsNeitherLitNorShaded) {
  const Fixture f;
  for (auto technique : {de::BevelTechnique::Smooth, de::BevelTechnique::ChiselHard, de::BevelTechnique::ChiselSoft}) {
    const BevelResult r = f.run(bevel(de::BevelStyle::InnerBevel, technique));
    EXPECT_NEAR(at(r.highlight, 20, 20), 0.0f, 1e-5f);
    EXPECT_NEAR(at(r.shadow, 20, 20), 0.0f, 1e-5f);
  }
}

TEST(FxBevel, DirectionDecidesWhichEdgeFacesTheLight) {
  const Fixture f;
  de::Bevel up = bevel(de::BevelStyle::InnerBevel);
  de::Bevel down = up;
  down.up = false;
  const BevelResult ru = f.run(up), rd = f.run(down);
  // Raised: the right edge faces the light from the right, the left edge
  // turns away; sunk: the other way round.
  EXPECT_GT(at(ru.highlight, 28, 20), 0.1f);
  EXPECT_EQ(at(ru.shadow, 28, 20), 0.0f);
  EXPECT_GT(at(ru.shadow, 11, 20), 0.1f);
  EXPECT_GT(at(rd.shadow, 28, 20), 0.1f);
  EXPECT_GT(at(rd.highlight, 11, 20), 0.1f);
  EXPECT_EQ(at(rd.highlight, 28, 20), 0.0f);
}

TEST(FxBevel, OuterBevelNeverLightsTheInterior) {
  const Fixture f;
  for (auto technique : {de::BevelTechnique::Smooth, de::BevelTechnique::ChiselHard}) {
    const Map c = square();
    const BevelResult r = f.run(bevel(de::BevelStyle::OuterBevel, technique), c);
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      if (c.values[i] < kOpaqueThreshold) continue;
      EXPECT_EQ(r.highlight.values[i], 0.0f);
      EXPECT_EQ(r.shadow.values[i], 0.0f);
    }
    EXPECT_GT(max_of(r.highlight) + max_of(r.shadow), 0.1f);
  }
}

TEST(FxBevel, LightFromTheViewerOnlyShades) {
  const Fixture f;
  de::Bevel b = bevel(de::BevelStyle::InnerBevel);
  b.altitude = 90.0f;
  const BevelResult r = f.run(b);
  EXPECT_LE(max_of(r.highlight), 1e-6f);
  EXPECT_GT(max_of(r.shadow), 0.1f);
  // With the global light the bevel's own angle and altitude are ignored.
  b.use_global_light = true;
  b.altitude = kNaN;
  EXPECT_GT(max_of(f.run(b).highlight), 0.1f);
}

TEST(FxBevel, PillowAndEmbossAgreeWhereFullyCovered) {
  const Fixture f;
  const Map c = square();
  for (auto technique : {de::BevelTechnique::Smooth, de::BevelTechnique::ChiselHard}) {
    const BevelResult e = f.run(bevel(de::BevelStyle::Emboss, technique), c);
    const BevelResult p = f.run(bevel(de::BevelStyle::PillowEmboss, technique), c);
    bool differ = false;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      if (c.values[i] >= 1.0f) {
        EXPECT_EQ(e.highlight.values[i], p.highlight.values[i]);
        EXPECT_EQ(e.shadow.values[i], p.shadow.values[i]);
      } else if (e.highlight.values[i] != p.highlight.values[i] || e.shadow.values[i] != p.shadow.values[i]) {
        differ = true;
      }
    }
    EXPECT_TRUE(differ);
  }
}

TEST(FxBevel, SettingsWithoutEffect) {
  const Fixture f;
  const de::Bevel base = bevel(de::BevelStyle::InnerBevel);
  auto same = [&](de::Bevel changed, de::Bevel reference, const char* what) {
    const BevelResult a = f.run(changed), b = f.run(reference);
    EXPECT_EQ(a.highlight.values, b.highlight.values) << what;
    EXPECT_EQ(a.shadow.values, b.shadow.values) << what;
  };
  de::Bevel soft = base, unsoft = base;
  soft.soften = 0.5f;
  unsoft.soften = 0.0f;
  same(soft, unsoft, "soften below 1");
  de::Bevel tiny = base, one = base;
  tiny.size = 0.3f;
  one.size = 1.0f;
  same(tiny, one, "size below 1");
  de::Bevel missing = base;
  missing.texture = de::BevelTexture{"Nothing", "none", 1.0f, 1.0f, false, false, {0.0f, 0.0f}};
  same(missing, base, "missing texture");
  de::Bevel flat_texture = base;
  flat_texture.texture = de::BevelTexture{"Texture", "tex", 1.0f, 0.0f, false, false, {0.0f, 0.0f}};
  same(flat_texture, base, "texture depth 0");

  de::Bevel textured = flat_texture;
  textured.texture->depth = 1.0f;
  EXPECT_NE(f.run(textured).highlight.values, f.run(base).highlight.values);
  de::Bevel linear_full = base;
  linear_full.contour = de::BevelContour{de::LinearContour{}, 1.0f, false};
  EXPECT_EQ(f.run(linear_full).highlight.values.size(), kSide * kSide);
}

TEST(FxBevel, OddParametersGiveFiniteMaps) {
  const Fixture f;
  struct Case {
    const char* what;
    void (*change)(de::Bevel&);
  };
  const Case cases[] = {
      {"size NaN", [](de::Bevel& b) { b.size = kNaN; }},
      {"size inf", [](de::Bevel& b) { b.size = kInf; }},
      {"size huge", [](de::Bevel& b) { b.size = 1e30f; }},
      {"depth NaN", [](de::Bevel& b) { b.depth = kNaN; }},
      {"depth inf", [](de::Bevel& b) { b.depth = kInf; }},
      {"altitude NaN", [](de::Bevel& b) { b.altitude = kNaN; }},
      {"angle inf", [](de::Bevel& b) { b.angle = kInf; }},
      {"soften inf", [](de::Bevel& b) { b.soften = kInf; }},
      {"range NaN", [](de::Bevel& b) { b.contour = de::BevelContour{de::LinearContour{}, kNaN, false}; }},
      {"texture NaN", [](de::Bevel& b) {
         b.texture = de::BevelTexture{"Texture", "tex", kNaN, kNaN, true, true, {kNaN, kInf}};
       }},
  };
  const de::BevelStyle styles[] = {de::BevelStyle::OuterBevel, de::BevelStyle::InnerBevel, de::BevelStyle::Emboss,
                                   de::BevelStyle::PillowEmboss, de::BevelStyle::StrokeEmboss};
  const de::BevelTechnique techniques[] = {de::BevelTechnique::Smooth, de::BevelTechnique::ChiselHard,
                                           de::BevelTechnique::ChiselSoft};
  const Map small = [] {
    Map m = Map::filled(12, 9, 0.0f);
    for (std::size_t y = 3; y < 6; ++y)
      for (std::size_t x = 3; x < 8; ++x) m.values[y * 12 + x] = 1.0f;
    return m;
  }();
  for (const auto& c : cases)
    for (auto style : styles)
      for (auto technique : techniques) {
        de::Bevel b = bevel(style, technique);
        c.change(b);
        const BevelResult r = f.run(b, small);
        EXPECT_TRUE(all_finite(r)) << c.what << " style " << int(style) << " technique " << int(technique);
      }
  const BevelResult empty = f.run(bevel(de::BevelStyle::Emboss), Map{});
  EXPECT_TRUE(empty.highlight.values.empty());
}

}  // namespace fx_bevel_test
}  // namespace quorvantis::compose::effects
