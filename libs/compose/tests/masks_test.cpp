#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "compose_test_support.h"
#include "quorvantis/compose/masks.h"
#include "quorvantis/vector/mask.h"

namespace quorvantis::compose::test {
namespace masks_test {

constexpr color::PixelFormat kGrey8{ColorMode::Grayscale, SampleType::U8, false};

Layer masked_layer() { return raster_layer("l", solid(kRgba8, {0, 0, 64, 64}, {1, 1, 1, 1})); }

float value_at(const raster::Surface& s, std::int32_t x, std::int32_t y) {
  float v = 0.0f;
  s.read_pixel(x, y, std::span(&v, 1));
  return v;
}

class MaskCache : public ::testing::Test {
 protected:
  void SetUp() override {
    masks::testing::reset_limits();
    masks::purge_cache();
  }
  void TearDown() override { masks::testing::reset_limits(); }
};

// ---- mask_vals ----------------------------------------------------------------------------------

TEST(MaskVals, PixelTimesVectorMask) {
  DocCtx dc(make_doc(8, 1));
  Layer l = masked_layer();
  EXPECT_FALSE(mask_vals(l, {0, 0, 8, 1}, dc.ctx));
  l.mask = doc::LayerMask::reveal_all();
  l.mask->surface.fill_rect({0, 0, 4, 1}, std::vector<float>{0.0f});
  l.mask->density = 0.5f;
  EXPECT_EQ(*mask_vals(l, {0, 0, 8, 1}, dc.ctx), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1}));
  l.vector_mask = doc::vector::VectorMask{rect_path(2, -1, 6, 2)};
  EXPECT_EQ(*mask_vals(l, {0, 0, 8, 1}, dc.ctx), (std::vector<float>{0, 0, 0.5f, 0.5f, 1, 1, 0, 0}));
  // A disabled mask with feather reads all ones and takes no feathered path.
  l.vector_mask.reset();
  l.mask->enabled = false;
  l.mask->feather = 10.0f;
  EXPECT_EQ(*mask_vals(l, {0, 0, 8, 1}, dc.ctx), std::vector<float>(8, 1.0f));
}

// ---- Per-render vector masks ----------------------------------------------------------------------

TEST(RenderVectorMasks, CompiledOncePerRender) {
  const RenderVectorMasks table;
  const doc::vector::VectorMask mask{rect_path(1.5, 1.5, 200.5, 100.5)};
  std::latch start(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      const Rect r{t * 16, 0, t * 16 + 16, 16};
      EXPECT_EQ(table.values(mask, r), vector::vector_mask_values(mask, r));
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(table.compilations(), 1u);
}

TEST(RenderVectorMasks, ConstantMasks) {
  const RenderVectorMasks table;
  doc::vector::VectorMask disabled{rect_path(0, 0, 1, 1)};
  disabled.enabled = false;
  EXPECT_EQ(table.values(disabled, {0, 0, 3, 1}), std::vector<float>(3, 1.0f));
  doc::vector::VectorMask none{};
  EXPECT_EQ(table.values(none, {0, 0, 3, 1}), std::vector<float>(3, 1.0f));
  doc::vector::VectorMask inverted{doc::vector::Path{{}, doc::vector::FillRule::NonZero, true}};
  EXPECT_EQ(table.values(inverted, {0, 0, 3, 1}), std::vector<float>(3, 0.0f));
  inverted.density = 0.25f;
  EXPECT_EQ(table.values(inverted, {0, 0, 3, 1}), std::vector<float>(3, 0.75f));
  inverted.density = -1.0f;
  EXPECT_EQ(table.values(inverted, {0, 0, 3, 1}), std::vector<float>(3, 1.0f));
  EXPECT_TRUE(table.values(none, {4, 4, 4, 9}).empty());
}

TEST(RenderVectorMasks, ShortLivedCopiesNeverGetAnotherRecordsMask) {
  const RenderVectorMasks table;
  const Rect r{0, 0, 8, 1};
  std::optional<doc::vector::VectorMask> temp;
  temp.emplace(doc::vector::VectorMask{rect_path(0, -1, 4, 2)});
  EXPECT_EQ(table.values(*temp, r), (std::vector<float>{1, 1, 1, 1, 0, 0, 0, 0}));
  // Another record at the same address.
  temp.emplace(doc::vector::VectorMask{rect_path(4, -1, 8, 2)});
  EXPECT_EQ(table.values(*temp, r), (std::vector<float>{0, 0, 0, 0, 1, 1, 1, 1}));
  // Copies keyed by content share one compilation.
  const auto before = table.compilations();
  const doc::vector::VectorMask a{rect_path(1, -1, 3, 2)}, b = a;
  EXPECT_EQ(table.values(a, r, Keying::Content), table.values(b, r, Keying::Content));
  EXPECT_EQ(table.compilations(), before + 1);
}

// ---- Combined masks ------------------------------------------------------------------------------

TEST_F(MaskCache, WhenACombinedMaskApplies) {
  Layer l = masked_layer();
  EXPECT_FALSE(masks::combined_mask(l, {0, 0, 64, 64}));
  l.vector_mask = doc::vector::VectorMask{rect_path(0, 0, 4, 4)};
  l.vector_mask->enabled = false;
  l.mask = doc::LayerMask::reveal_all();
  EXPECT_FALSE(masks::combined_mask(l, {0, 0, 64, 64}));
  l.vector_mask.reset();
  l.mask->feather = 0.5f;
  l.mask->surface.fill_rect({10, 10, 20, 20}, std::vector<float>{0.0f});
  // Radius 0: the unblurred values.
  auto m = masks::combined_mask(l, {0, 0, 64, 64});
  ASSERT_TRUE(m);
  EXPECT_EQ(value_at(*m, 10, 10), 0.0f);
  EXPECT_EQ(value_at(*m, 9, 10), 1.0f);
  // Feather 1: box width 3, so the edge softens by a third per pass.
  l.mask->feather = 1.0f;
  m = masks::combined_mask(l, {0, 0, 64, 64});
  ASSERT_TRUE(m);
  EXPECT_GT(value_at(*m, 9, 15), 0.0f);
  EXPECT_LT(value_at(*m, 9, 15), 1.0f);
  EXPECT_GT(value_at(*m, 10, 15), 0.0f);
  EXPECT_EQ(value_at(*m, 60, 60), 1.0f);
}

TEST_F(MaskCache, OuterCoverageAndRegion) {
  Layer l = masked_layer();
  l.vector_mask = doc::vector::VectorMask{doc::vector::Path{}};
  auto m = masks::combined_mask(l, {0, 0, 64, 64});
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->tiles().empty());
  EXPECT_EQ(m->default_pixel(), std::vector<float>{1.0f});
  l.vector_mask->path.inverted = true;
  m = masks::combined_mask(l, {0, 0, 64, 64});
  EXPECT_EQ(m->default_pixel(), std::vector<float>{0.0f});
  // A pixel mask with nothing painted: no tiles, its density applied to the default.
  l.vector_mask.reset();
  l.mask = doc::LayerMask::hide_all();
  l.mask->feather = 4.0f;
  l.mask->density = 0.25f;
  m = masks::combined_mask(l, {0, 0, 64, 64});
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->tiles().empty());
  EXPECT_EQ(m->default_pixel(), std::vector<float>{0.75f});
  // A vector mask with a pixel mask: 0 outside the widened path box, and
  // the pixel mask's content out there does not widen the region.
  l.mask = doc::LayerMask::reveal_all();
  l.mask->feather = 1.0f;
  l.mask->surface.fill_rect({600, 600, 700, 700}, std::vector<float>{0.5f});
  l.vector_mask = doc::vector::VectorMask{rect_path(10, 10, 20, 20)};
  m = masks::combined_mask(l, {0, 0, 1024, 1024});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->default_pixel(), std::vector<float>{0.0f});
  EXPECT_EQ(m->tile_bounds(), (Rect{0, 0, 256, 256}));
  EXPECT_EQ(value_at(*m, 15, 15), 1.0f);
  EXPECT_EQ(value_at(*m, 650, 650), 0.0f);
}

TEST_F(MaskCache, OneFillUnderContention) {
  Layer l = masked_layer();
  l.mask = doc::LayerMask::reveal_all();
  l.mask->surface.fill_rect({100, 100, 900, 900}, std::vector<float>{0.0f});
  l.mask->feather = 12.0f;
  const auto fills = masks::testing::fills();
  std::latch start(12);
  std::vector<std::thread> threads;
  std::vector<std::optional<raster::Surface>> results(12);
  for (int t = 0; t < 12; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      results[static_cast<std::size_t>(t)] = masks::combined_mask(l, {0, 0, 1024, 1024});
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(masks::testing::fills(), fills + 1);
  for (const auto& r : results) {
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, *results[0]);
  }
  // Another rectangle is another entry.
  EXPECT_TRUE(masks::combined_mask(l, {0, 0, 512, 512}));
  EXPECT_EQ(masks::testing::fills(), fills + 2);
  EXPECT_EQ(masks::testing::entries(), 2u);
}

TEST_F(MaskCache, EvictionAndPurge) {
  auto layer_with_box = [](double x) {
    Layer l = masked_layer();
    l.vector_mask = doc::vector::VectorMask{rect_path(x, 10, x + 20, 30)};
    return l;
  };
  // One tile of floats plus the default pixel.
  constexpr std::uint64_t kEntry = 4 + 256 * 256 * 4;
  std::vector<Layer> layers;
  for (int i = 0; i < 65; ++i) layers.push_back(layer_with_box(i));
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(masks::combined_mask(layers[static_cast<std::size_t>(i)], {0, 0, 256, 256}));
  EXPECT_EQ(masks::cache_bytes(), 64 * kEntry);
  ASSERT_TRUE(masks::combined_mask(layers[0], {0, 0, 256, 256}));  // a hit makes layer 0 recent
  ASSERT_TRUE(masks::combined_mask(layers[64], {0, 0, 256, 256}));
  EXPECT_EQ(masks::testing::entries(), 64u);
  auto fills = masks::testing::fills();
  ASSERT_TRUE(masks::combined_mask(layers[0], {0, 0, 256, 256}));
  EXPECT_EQ(masks::testing::fills(), fills);  // still there
  ASSERT_TRUE(masks::combined_mask(layers[1], {0, 0, 256, 256}));
  EXPECT_EQ(masks::testing::fills(), fills + 1);  // evicted as least recently used
  // A byte budget of three entries.
  masks::testing::set_limits(64, 3 * kEntry);
  ASSERT_TRUE(masks::combined_mask(layers[2], {0, 0, 256, 256}));
  EXPECT_LE(masks::cache_bytes(), 3 * kEntry);
  EXPECT_LE(masks::testing::entries(), 3u);
  const auto held = masks::cache_bytes();
  EXPECT_EQ(masks::purge_cache(), held);
  EXPECT_EQ(masks::cache_bytes(), 0u);
  EXPECT_EQ(masks::testing::entries(), 0u);
}

TEST(Gaussian, BoxPasses) {
  std::vector<float> v{0, 0, 0, 9, 0, 0, 0};
  masks::gaussian(v, 7, 1, 0.5f);  // radius 0: unchanged
  EXPECT_EQ(v, (std::vector<float>{0, 0, 0, 9, 0, 0, 0}));
  masks::gaussian(v, 7, 1, 1.0f);  // three passes of width 3 along the row
  EXPECT_NEAR(v[3], 7.0f / 3.0f, 1e-5f);
  EXPECT_NEAR(v[0], 1.0f / 3.0f, 1e-5f);
  float sum = 0.0f;
  for (float x : v) sum += x;
  EXPECT_NEAR(sum, 9.0f, 1e-4f);
  std::vector<float> col{0, 0, 9, 0, 0};
  masks::gaussian(col, 1, 5, 1.0f);  // columns too; edge samples repeat
  EXPECT_NEAR(col[2], 7.0f / 3.0f, 1e-5f);
  std::vector<float> empty;
  masks::gaussian(empty, 0, 0, 3.0f);
}

}  // namespace masks_test
}  // namespace quorvantis::compose::test
