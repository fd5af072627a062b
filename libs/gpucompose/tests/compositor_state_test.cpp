#include "quorvantis/gpucompose/compositor_state.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "../../compose/tests/compose_test_support.h"
#include "quorvantis/codecs/image.h"
#include "quorvantis/gpucompose/op.h"

namespace quorvantis::gpu {
namespace {

using compose::test::kRgba8;
using compose::test::make_doc;
using compose::test::noisy_layer;
using compose::test::solid;
using geom::Rect;
using Counts = std::pair<std::uint64_t, std::uint64_t>;

std::uint32_t word(const std::array<std::uint8_t, kOpBytes>& bytes, std::size_t i) {
  std::uint32_t w = 0;
  for (int k = 0; k < 4; ++k) w |= std::uint32_t{bytes[i * 4 + k]} << (8 * k);
  return w;
}
float fword(const std::array<std::uint8_t, kOpBytes>& bytes, std::size_t i) {
  return std::bit_cast<float>(word(bytes, i));
}

TEST(OpWords, MaskAndPlacements) {
  plan::Pass pass;
  pass.kernel = plan::Kernel::Content;
  pass.mode = 4;
  pass.kind = 2;
  pass.flags = plan::F_MASK;  // set by the pass itself, without a mask
  pass.opacity = 0.5f;
  pass.color = {0.1f, 0.2f, 0.3f, 0.4f};
  pass.p4 = {1, 2, 3, 4};
  auto bytes = op_words(pass, Placement{256, 512, 100, 50}, Placement{1, 2, 3, 4}, Rect{10, 20, 5, 30});
  EXPECT_EQ(word(bytes, 0), 4u);
  EXPECT_EQ(word(bytes, 1), 2u);
  EXPECT_EQ(word(bytes, 2), plan::F_MASK | plan::F_TEX);
  EXPECT_EQ(fword(bytes, 5), 0.0f);  // no mask: density 0, default 1
  EXPECT_EQ(fword(bytes, 6), 1.0f);
  EXPECT_EQ(word(bytes, 8), 256u);
  EXPECT_EQ(word(bytes, 11), 50u);
  EXPECT_EQ(word(bytes, 12), 0u);  // a mask placement without a mask is ignored
  EXPECT_EQ(fword(bytes, 16), 0.1f);
  EXPECT_EQ(word(bytes, 36), 10u);
  EXPECT_EQ(word(bytes, 38), 0u);  // x1 < x0: width 0
  EXPECT_EQ(word(bytes, 39), 10u);
  EXPECT_EQ(fword(bytes, 43), 4.0f);

  pass.flags = 0;
  pass.gradient = true;
  pass.mask = plan::MaskUse{{}, doc::LayerId{}, 0.75f, 0.25f};
  bytes = op_words(pass, std::nullopt, Placement{-5, 6, 7, 8}, std::nullopt);
  EXPECT_EQ(word(bytes, 2), plan::F_MASK | plan::F_MASK_TEX | plan::F_GRADIENT);
  EXPECT_EQ(fword(bytes, 5), 0.75f);
  EXPECT_EQ(fword(bytes, 6), 0.25f);
  EXPECT_EQ(static_cast<std::int32_t>(word(bytes, 12)), -5);
  EXPECT_EQ(word(bytes, 8), 0u);
  EXPECT_EQ(word(bytes, 36), 0u);
}

TEST(Grid, RectsAndTheChunkExample) {
  EXPECT_EQ(grid_rects(Rect{-10, 0, 10, 5}, 8),
            (std::vector<Rect>{{-10, 0, -8, 5}, {-8, 0, 0, 5}, {0, 0, 8, 5}, {8, 0, 10, 5}}));
  EXPECT_TRUE(grid_rects(Rect{5, 5, 5, 9}, 8).empty());
  EXPECT_EQ(grid_rects(Rect{0, 0, 2, 1}, 0).size(), 2u);

  CompositorState state(8192);
  const auto chunks = grid_rects(Rect{0, 0, 5000, 3000}, static_cast<std::int32_t>(state.chunk));
  EXPECT_EQ(chunks.size(), 6u);
  std::size_t tiles = 0;
  for (const auto& c : chunks) tiles += grid_rects(c, static_cast<std::int32_t>(state.tile)).size();
  EXPECT_EQ(tiles, 15u);
}

TEST(CompositorState, TextureLimits) {
  struct Case {
    std::uint32_t max_tex, limit, tex_limit, chunk, tile;
  };
  for (const auto& c : {Case{1500, 1500, 1500, 1024, 1024}, Case{8192, 8192, 8192, 2048, 1024},
                        Case{8192, 100, 256, 256, 256}, Case{8192, 600, 600, 512, 512}}) {
    CompositorState state(c.max_tex);
    state.set_texture_limit(c.limit);
    EXPECT_EQ(state.tex_limit, c.tex_limit) << c.limit;
    EXPECT_EQ(state.chunk, c.chunk) << c.limit;
    EXPECT_EQ(state.tile, c.tile) << c.limit;
  }
}

TEST(CompositorState, ChunkOrderAndFocus) {
  CompositorState state(8192);
  const Rect all{0, 0, 5000, 3000};
  state.counters.frame = 1;
  const auto odd = state.chunk_order(all);
  EXPECT_EQ(odd.front(), (Rect{0, 0, 2048, 2048}));
  state.counters.frame = 2;
  const auto even = state.chunk_order(all);
  EXPECT_EQ(even.front(), (Rect{4096, 2048, 5000, 3000}));
  state.focus = Rect{100, 100, 200, 200};
  for (const std::uint64_t frame : {1u, 2u}) {
    state.counters.frame = frame;
    EXPECT_EQ(state.chunk_order(all).back(), (Rect{0, 0, 2048, 2048})) << frame;
  }
}

TEST(CompositorState, BudgetsAndFlushThreshold) {
  EXPECT_EQ(budgets_for(4ull << 30), Counts(1ull << 30, 3ull << 30));
  EXPECT_EQ(budgets_for(8ull << 30), Counts(kDefaultFxBudget, (8ull << 30) - kDefaultFxBudget));
  CompositorState state(8192);
  EXPECT_EQ(state.flush_threshold(), 536'870'912u);
  state.page_budget = 1;
  state.fx_budget = 1;
  EXPECT_EQ(state.flush_threshold(), 16'777'216u);
  state.page_budget = ~0ull;
  EXPECT_EQ(state.flush_threshold(), 536'870'912u);
}

Resident page_of(std::int32_t side, Stamp stamp) {
  Resident r;
  r.rect = Rect{0, 0, side, side};
  r.layout = TexelLayout::Rgba8;
  r.stamp = stamp;
  return r;
}

TEST(Eviction, LeastRecentlyUsedFirstNeverTheCurrentChunk) {
  CompositorState state(8192);
  state.counters = {5, 50, 0, 0};
  const doc::LayerId a{1}, b{2}, c{3};
  // Within budget: nothing goes.
  state.resident.entries()[PageKey{a}] = page_of(1024, {5, 10});  // 4 MiB
  EXPECT_EQ(state.evict(), Counts(0, 0));

  // Two old pages of 4 MiB and one effect entry of 10 MiB over budget.
  state.resident.entries()[PageKey{b}] = page_of(1024, {5, 20});
  state.resident.entries()[PageKey{c}] = page_of(1024, {5, 50});  // the current chunk's
  state.page_budget = 4u << 20;
  state.fx[FxKey{a, std::pair{0, 0}}] = FxEntry{{}, {5, 30}, 10u << 20, nullptr};
  state.fx[FxKey{b, std::nullopt}] = FxEntry{{}, {5, 1}, 10u << 20, nullptr};  // whole layer, this encode
  state.fx_budget = 10u << 20;
  EXPECT_EQ(state.evict(), Counts(3, 18'874'368));
  EXPECT_TRUE(state.resident.entries().contains(PageKey{c}));
  EXPECT_TRUE(state.fx.contains(FxKey{b, std::nullopt}));

  // Over budget with only current items: nothing can go.
  state.page_budget = 0;
  state.fx_budget = 0;
  EXPECT_EQ(state.evict(), Counts(0, 0));

  // One candidate larger than the whole excess goes alone.
  state.page_budget = 5u << 20;
  state.resident.entries()[PageKey{a}] = page_of(1024, {4, 7});
  EXPECT_EQ(state.evict(), Counts(1, 4'194'304));
}

struct PageFixture : ::testing::Test {
  CompositorState state{8192};
  Stats stats;
  doc::DocId doc{7};
  PageKey key{doc::LayerId{9}, plan::Role::Pixels, 0, 0};
  Rect page{0, 0, 512, 512};

  std::optional<SyncResult> sync(const raster::Surface& s, const Rect& r) {
    return state.resident.sync(doc, key, s, r, state.counters, stats);
  }
};

TEST_F(PageFixture, EditedTileReuploadsOneTile) {
  auto surface = solid(kRgba8, Rect{0, 0, 512, 512}, {1, 0, 0, 1});
  auto first = sync(surface, page);
  ASSERT_TRUE(first && first->staging);
  EXPECT_EQ(first->staging->size(), 512u * 512 * 4);
  EXPECT_EQ(stats.tiles_uploaded, 4u);
  EXPECT_TRUE(first->writes.empty());

  auto again = sync(surface, page);
  EXPECT_FALSE(again->staging);
  EXPECT_TRUE(again->writes.empty());
  EXPECT_EQ(stats.tiles_uploaded, 4u);

  surface.write_pixel(300, 10, std::vector<float>{0, 1, 0, 1});
  auto edited = sync(surface, page);
  ASSERT_EQ(edited->writes.size(), 1u);
  EXPECT_EQ(edited->writes[0].x, 256);
  EXPECT_EQ(edited->writes[0].y, 0);
  EXPECT_EQ(stats.tiles_uploaded, 5u);
  const std::size_t at = (10 * 256 + 44) * 4;
  EXPECT_EQ(edited->writes[0].bytes[at + 1], 255);
}

TEST_F(PageFixture, DeletedTileGetsTheDefaultFill) {
  auto surface = solid(kRgba8, Rect{0, 0, 512, 256}, {1, 1, 1, 1});
  sync(surface, page);
  const Stats before = stats;
  surface.take_tiles(Rect{256, 0, 512, 256});
  auto result = sync(surface, page);
  ASSERT_EQ(result->writes.size(), 1u);
  EXPECT_EQ(result->writes[0].bytes, std::vector<std::uint8_t>(256u * 256 * 4, 0));
  EXPECT_EQ(stats, before);  // the refill is not counted
}

TEST_F(PageFixture, UncoveredCellsHoldTheDefaultFill) {
  const std::vector<float> white{1, 1, 1, 1};
  auto surface = raster::Surface::with_default(kRgba8, white);
  surface.write_pixel(5, 5, std::vector<float>{0, 0, 0, 1});
  auto result = sync(surface, page);
  ASSERT_TRUE(result->staging);
  const auto& bytes = *result->staging;
  EXPECT_EQ(bytes[(5 * 512 + 5) * 4], 0);
  EXPECT_EQ(bytes[(300 * 512 + 300) * 4], 255);
  EXPECT_EQ(stats.tiles_uploaded, 1u);
}

TEST_F(PageFixture, RebuiltWhenTheCmykSpaceChanges) {
  const color::PixelFormat cmyk{color::ColorMode::Cmyk, color::SampleType::U8, true};
  auto surface = solid(cmyk, Rect{0, 0, 256, 256}, {0, 0, 0, 0, 1});
  state.counters.cmyk_id = 1;
  EXPECT_TRUE(sync(surface, page)->staging);
  EXPECT_FALSE(sync(surface, page)->staging);
  state.counters.cmyk_id = 2;
  EXPECT_TRUE(sync(surface, page)->staging);
  EXPECT_FALSE(sync(surface, Rect{})) << "an empty page is not made resident";
}

TEST(Residency, TexelLayouts) {
  using color::ColorMode;
  using color::SampleType;
  EXPECT_EQ(layout_for(plan::Role::Pixels, kRgba8), TexelLayout::Rgba8Direct);
  EXPECT_EQ(layout_for(plan::Role::StrokePixels, {ColorMode::Rgb, SampleType::U8, false}), TexelLayout::Rgba8);
  EXPECT_EQ(layout_for(plan::Role::Pixels, {ColorMode::Rgb, SampleType::U16, true}), TexelLayout::Rgba16F);
  EXPECT_EQ(layout_for(plan::Role::MaskPixels, {ColorMode::Grayscale, SampleType::U8, false}), TexelLayout::R8Direct);
  EXPECT_EQ(layout_for(plan::Role::MaskPixels, {ColorMode::Grayscale, SampleType::F32, false}), TexelLayout::R32F);

  const color::PixelFormat f32{ColorMode::Rgb, SampleType::F32, true};
  auto surface = solid(f32, Rect{0, 0, 1, 1}, {1.5f, 0.25f, -1.0f, 1.0f});
  const auto* tile = surface.find_tile(geom::TileCoord{0, 0});
  const auto half = convert_tile(surface, tile, TexelLayout::Rgba16F, 0, 0);
  EXPECT_FLOAT_EQ(codecs::f16_to_f32(static_cast<std::uint16_t>(half[0] | (half[1] << 8))), 1.5f);
  const auto bytes8 = convert_tile(surface, tile, TexelLayout::Rgba8, 0, 0);
  EXPECT_EQ(bytes8[0], 255);
  EXPECT_EQ(bytes8[1], 64);
  EXPECT_EQ(bytes8[2], 0);
}

// The byte-expanding road of 8-bit RGB and grey tiles gives the bytes of
// the float conversion.
TEST(Residency, EightBitTilesExpandToTheirDisplayBytes) {
  using color::ColorMode;
  using color::SampleType;
  for (const color::PixelFormat format : {color::PixelFormat{ColorMode::Rgb, SampleType::U8, false},
                                          color::PixelFormat{ColorMode::Grayscale, SampleType::U8, true},
                                          color::PixelFormat{ColorMode::Grayscale, SampleType::U8, false}}) {
    auto surface = compose::test::painted(format, Rect{0, 0, 256, 256}, [](std::int32_t x, std::int32_t y) {
      return std::vector<float>{static_cast<float>(x) / 255.0f, static_cast<float>(y) / 255.0f,
                                static_cast<float>((x + y) % 256) / 255.0f, 0.5f};
    });
    const auto* tile = surface.find_tile(geom::TileCoord{0, 0});
    const auto fast = convert_tile(surface, tile, TexelLayout::Rgba8, 0, 0);
    std::vector<std::uint8_t> slow(256 * 256 * 4);
    for (std::int32_t y = 0; y < 256; ++y)
      for (std::int32_t x = 0; x < 256; ++x) {
        const auto rgba = surface.rgba(x, y);
        for (std::size_t c = 0; c < 4; ++c)
          slow[(static_cast<std::size_t>(y) * 256 + static_cast<std::size_t>(x)) * 4 + c] =
              static_cast<std::uint8_t>(std::floor(std::clamp(rgba[c], 0.0f, 1.0f) * 255.0f + 0.5f));
      }
    EXPECT_EQ(fast, slow) << static_cast<int>(format.mode) << " alpha " << format.alpha;
  }
}

TEST(Residency, WorkingSetCountsEachSourceOnce) {
  auto d = make_doc(600, 300);
  d.layers.push_back(noisy_layer("A", Rect{0, 0, 600, 300}, 1));
  auto masked = noisy_layer("B", Rect{0, 0, 600, 300}, 2);
  masked.mask = doc::LayerMask::hide_all();
  masked.mask->surface.write_pixel(0, 0, std::vector<float>{1.0f});
  d.layers.push_back(std::move(masked));
  // Two colour sources of 768 x 512 texels (tile bounds), one mask tile.
  EXPECT_EQ(working_set(d, Rect{0, 0, 600, 300}, 2048), 2u * 768 * 512 * 4 + 256 * 256);
  auto declined = make_doc(8, 8, color::ColorMode::Multichannel);
  EXPECT_EQ(working_set(declined, Rect{0, 0, 8, 8}, 2048), 0u);
}

TEST(Residency, SweepAndForget) {
  CompositorState state(8192);
  auto d = make_doc(64, 64);
  d.layers.push_back(noisy_layer("A", Rect{0, 0, 64, 64}, 1));
  const doc::LayerId live = d.layers[0].id;
  const doc::LayerId gone{123456};
  Resident r = page_of(256, {1, 1});
  r.doc = d.id;
  state.resident.entries()[PageKey{live}] = r;
  state.resident.entries()[PageKey{gone}] = r;
  state.fx[FxKey{gone, std::nullopt}] = FxEntry{d.id, {1, 1}, 10, nullptr};
  state.counters.frame = 2;
  state.sweep(d);
  EXPECT_TRUE(state.resident.entries().contains(PageKey{live}));
  EXPECT_FALSE(state.resident.entries().contains(PageKey{gone}));
  EXPECT_TRUE(state.fx.empty());
  state.forget_doc(doc::DocId{999});
  EXPECT_EQ(state.resident.entries().size(), 1u);
  state.forget_doc(d.id);
  EXPECT_TRUE(state.resident.entries().empty());
}

// Texture sizes that come from document data must be refused before they
// reach the device, and the refusal must not stop the next document.
TEST(Supports, OversizedTexturesGoToTheCpu) {
  CompositorState state(8192);
  state.set_texture_limit(256);

  auto lut_doc = [](std::uint32_t n) {
    auto d = make_doc(64, 64);
    d.layers.push_back(noisy_layer("A", Rect{0, 0, 64, 64}, 1));
    doc::adjust::ColorLookup lookup;
    lookup.size = n;
    lookup.lut = base::SharedBlock<std::vector<float>>(std::make_shared<std::vector<float>>(3ull * n * n * n, 0.5f));
    d.layers.push_back(doc::Layer::create("Look", doc::adjust::Adjustment{lookup}));
    return d;
  };
  // 70^3 x 3 values fill 252 rows; 71^3 x 3 need 263, above the limit of 256.
  EXPECT_EQ(state.supports(lut_doc(70)), std::nullopt);
  const auto refused = state.supports(lut_doc(71));
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->reason, "lookup table of `Look` too large for the GPU path");

  auto pattern_doc = [](std::uint32_t width) {
    auto d = make_doc(64, 64);
    d.patterns.push_back(doc::pattern::Pattern::create("wide", solid(kRgba8, Rect{0, 0, 1, 1}, {1, 0, 0, 1}), width, 4));
    d.layers.push_back(doc::Layer::create("P", doc::Fill{doc::PatternFill{.name = "wide", .id = d.patterns[0].id}}));
    return d;
  };
  EXPECT_EQ(state.supports(pattern_doc(8192)), std::nullopt);
  const auto wide = state.supports(pattern_doc(8193));
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(wide->reason, "pattern `wide` larger than the GPU texture limit");
  EXPECT_EQ(state.supports(lut_doc(70)), std::nullopt);
}

}  // namespace
}  // namespace quorvantis::gpu
