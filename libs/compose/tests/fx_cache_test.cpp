#include <gtest/gtest.h>

#include <cstdlib>

#include "fx_test_support.h"
#include "quorvantis/compose/fx_cache.h"

namespace quorvantis::compose::test {
namespace fx_cache_test {

using E = de::Effect;

Layer shadowed(const Rect& box, float distance = 6) {
  return styled(box_layer("box", box), {E{std::in_place_index<de::kDropShadow>, shadow(distance, 4)}});
}

class FxCache : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    fx_cache::purge_effect_cache();
    fx_cache::FX_CACHE_BUDGET = 805'306'368;
    fx_cache::testing::set_after_fill(nullptr);
  }
};

TEST_F(FxCache, ASecondRenderBuildsNoMaps) {
  doc::Document d = make_doc(600, 600);
  d.layers.push_back(shadowed({100, 100, 400, 400}));
  d.layers.push_back(shadowed({300, 50, 500, 200}, 3));
  const auto before = fx_cache::testing::builds();
  const Buffer first = flat(d);
  EXPECT_EQ(fx_cache::testing::builds() - before, 2u);
  EXPECT_EQ(fx_cache::testing::entries(), 2u);
  const Buffer second = flat(d);
  EXPECT_EQ(fx_cache::testing::builds() - before, 2u);
  EXPECT_TRUE(same_bits(first, second));
}

TEST_F(FxCache, KeysAreComputedOncePerLayerPerRender) {
  doc::Document d = make_doc(1024, 1024);
  d.layers.push_back(shadowed({100, 100, 900, 900}));
  const auto before = fx_cache::testing::keys();
  (void)flat(d);  // 16 tiles
  EXPECT_EQ(fx_cache::testing::keys() - before, 1u);
}

TEST_F(FxCache, TheRenderTablePreparesEveryStyledLayerFirst) {
  doc::Document d = make_doc(600, 300);
  d.layers.push_back(shadowed({10, 10, 100, 100}));
  d.layers.push_back(group_layer("group", {shadowed({200, 10, 300, 100})}));
  const DocCtx dc(d);
  ASSERT_TRUE(render_tiled_with(d, Rect{0, 0, 600, 300}, kTileSide, dc.ctx));
  EXPECT_EQ(dc.ctx.fx_maps.size(), 2u);
}

TEST_F(FxCache, ABudgetBelowOneEntryKeepsOnlyTheLatest) {
  fx_cache::FX_CACHE_BUDGET = 1;
  doc::Document d = make_doc(200, 200);
  d.layers.push_back(shadowed({10, 10, 60, 60}));
  d.layers.push_back(shadowed({100, 100, 180, 150}));
  for (const Layer& l : d.layers) {
    const DocCtx dc(d);
    const auto maps = effect_maps(l, dc.ctx);
    EXPECT_EQ(fx_cache::testing::entries(), 1u);
    EXPECT_EQ(fx_cache::effect_cache_bytes(), maps->byte_size());
  }
}

TEST_F(FxCache, GlobalLightIsPartOfTheKey) {
  doc::Document d = make_doc(100, 100);
  d.layers.push_back(shadowed({10, 10, 60, 60}));
  const std::uint64_t k1 = fx_cache::cache_key(d.layers[0], DocCtx(d).ctx);
  d.global_light.angle = 90.0f;
  const std::uint64_t k2 = fx_cache::cache_key(d.layers[0], DocCtx(d).ctx);
  EXPECT_NE(k1, k2);
  d.global_light.angle = 120.0f;
  EXPECT_EQ(fx_cache::cache_key(d.layers[0], DocCtx(d).ctx), k1);
}

TEST_F(FxCache, DocumentPatternsArePartOfTheKey) {
  doc::Document d = make_doc(64, 64);
  d.patterns.push_back(checker());
  de::Bevel b = bevel(de::BevelStyle::InnerBevel);
  b.texture = de::BevelTexture{"checker", d.patterns[0].id, 1.0f, 1.0f, false, false, {0.0f, 0.0f}};
  d.layers.push_back(styled(box_layer("box", {16, 16, 48, 48}), {E{std::in_place_index<de::kBevelEmboss>, b}}));
  const Buffer textured = flat(d);
  // Without the pattern the texture goes; the cached maps must not keep it.
  const doc::pattern::Pattern kept = d.patterns[0];
  d.patterns.clear();
  const Buffer plain = flat(d);
  EXPECT_FALSE(same_bits(textured, plain));
  fx_cache::purge_effect_cache();
  EXPECT_TRUE(same_bits(plain, flat(d)));
  d.patterns.push_back(kept);
  EXPECT_TRUE(same_bits(textured, flat(d)));
}

TEST_F(FxCache, PurgeReturnsWhatWasHeld) {
  doc::Document d = make_doc(100, 100);
  d.layers.push_back(shadowed({10, 10, 60, 60}));
  const auto maps = effect_maps(d.layers[0], DocCtx(d).ctx);
  EXPECT_EQ(fx_cache::purge_effect_cache(), maps->byte_size());
  EXPECT_EQ(fx_cache::effect_cache_bytes(), 0u);
  EXPECT_EQ(fx_cache::testing::entries(), 0u);
}

TEST_F(FxCache, BudgetFromThePreferences) {
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {{0, 1'048'576}, {1, 1'048'576}, {2, 2'097'152}, {768, 805'306'368}};
  for (const auto& [mb, bytes] : cases) {
    fx_cache::set_budget_mb(mb);
    EXPECT_EQ(fx_cache::FX_CACHE_BUDGET.load(), bytes);
  }
}

TEST_F(FxCache, NoCacheSwitchKeepsTheCacheEmpty) {
  ::setenv("QUORVANTIS_FX_NOCACHE", "", 1);
  doc::Document d = make_doc(300, 300);
  d.layers.push_back(shadowed({10, 10, 260, 260}));
  const auto before = fx_cache::testing::builds();
  (void)flat(d);
  ::unsetenv("QUORVANTIS_FX_NOCACHE");
  EXPECT_GT(fx_cache::testing::builds() - before, 1u);  // every request builds
  EXPECT_EQ(fx_cache::testing::entries(), 0u);
  EXPECT_EQ(fx_cache::effect_cache_bytes(), 0u);
}

// An entry evicted after it was filled and before its size was counted
// must neither leave bytes behind nor take away bytes never added.
TEST_F(FxCache, EvictionBetweenFillAndCountKeepsTheTotalExact) {
  fx_cache::FX_CACHE_BUDGET = 1;
  doc::Document d = make_doc(400, 400);
  d.layers.push_back(shadowed({10, 10, 300, 300}));  // the larger entry, filled first
  d.layers.push_back(shadowed({320, 320, 360, 360}));
  const DocCtx dc(d);
  std::shared_ptr<const effects::FxMaps> small;
  bool once = false;
  fx_cache::testing::set_after_fill([&] {
    if (std::exchange(once, true)) return;
    // While the first request sits between filling and counting, another
    // request fills, counts and evicts the first entry.
    const DocCtx other(d);
    small = effect_maps(d.layers[1], other.ctx);
  });
  const auto large = effect_maps(d.layers[0], dc.ctx);
  ASSERT_TRUE(small);
  EXPECT_GT(large->byte_size(), small->byte_size());
  EXPECT_EQ(fx_cache::testing::entries(), 1u);
  EXPECT_EQ(fx_cache::effect_cache_bytes(), small->byte_size());
  EXPECT_EQ(fx_cache::purge_effect_cache(), small->byte_size());
}

}  // namespace fx_cache_test
}  // namespace quorvantis::compose::test
