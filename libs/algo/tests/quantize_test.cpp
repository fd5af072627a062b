// Nearest-colour search, fixed palettes, palette building, dithered
// mapping and the black-and-white reduction.

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "quorvantis/algo/quantize.h"

namespace quorvantis::algo::quantize {
namespace {

using Px = std::array<float, 4>;

TEST(QuantizeTest, TreeAndScanAgree) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> level(0, 20);  // few levels: many ties
  std::vector<nearest::Entry> entries;
  for (std::size_t i = 0; i < 200; ++i)
    entries.push_back({i, 0, {float(level(rng) * 12), float(level(rng) * 12), float(level(rng) * 12)}});
  std::vector<nearest::Entry> tree = entries;
  nearest::partition(tree);
  for (int k = 0; k < 2000; ++k) {
    const std::array<float, 3> q{float(rng() % 256), float(rng() % 256), float(rng() % 256)};
    nearest::Best best;
    nearest::search(tree, q, best);
    ASSERT_EQ(best.index, nearest::linear(entries, q)) << q[0] << "," << q[1] << "," << q[2];
  }
  const std::vector<nearest::Entry> two{{0, 0, {0, 0, 0}}, {1, 0, {2, 0, 0}}};
  EXPECT_EQ(nearest::linear(two, {1, 0, 0}), 0u);
}

TEST(QuantizeTest, FixedPalettes) {
  EXPECT_EQ(web_palette().size(), 216u);
  EXPECT_EQ(web_palette()[1], (Rgb8{0, 0, 51}));
  for (const Palette& p : {mac_palette(), windows_palette()}) {
    EXPECT_EQ(p.size(), 256u);
    EXPECT_EQ(std::set<Rgb8>(p.begin(), p.end()).size(), 256u);
  }
  EXPECT_EQ(windows_palette().back(), (Rgb8{88, 88, 88}));
  EXPECT_EQ(mac_palette()[216], (Rgb8{238, 0, 0}));
  struct Case {
    std::size_t wanted, size;
  };
  for (const Case c : {Case{0, 8}, Case{1, 8}, Case{63, 27}, Case{64, 64}, Case{256, 216}})
    EXPECT_EQ(uniform_palette(c.wanted).size(), c.size) << c.wanted;
  EXPECT_EQ(uniform_palette(27)[1], (Rgb8{0, 0, 128}));
  EXPECT_EQ(palette_kind_from_id("localSelective"), PaletteKind::Selective);
  EXPECT_EQ(palette_kind_from_id("Web"), std::nullopt);
  EXPECT_EQ(palette_kind_from_id("restrictive"), std::nullopt);
}

std::vector<Px> distinct_colours(std::size_t n) {
  std::vector<Px> out;
  for (std::size_t i = 0; i < n; ++i)
    out.push_back({float(i % 16) / 15.0f, float(i / 16 % 16) / 15.0f, float(i / 256) / 15.0f, 1.0f});
  return out;
}

TEST(QuantizeTest, BuildPalette) {
  EXPECT_EQ(build_palette(distinct_colours(256), PaletteKind::Exact, 16, ForcedColors::None)->size(), 256u);
  EXPECT_EQ(build_palette(distinct_colours(257), PaletteKind::Exact, 16, ForcedColors::None).error(),
            "the image has 257 colours; Exact needs 256 or fewer");

  // Ten colours fit: exactly those, sorted.
  std::vector<Px> ten;
  for (int i = 9; i >= 0; --i) ten.push_back({i / 255.0f, 0.0f, 0.0f, 1.0f});
  auto p = build_palette(ten, PaletteKind::Adaptive, 256, ForcedColors::None);
  ASSERT_EQ(p->size(), 10u);
  EXPECT_EQ(p->front(), (Rgb8{0, 0, 0}));
  EXPECT_EQ(p->back(), (Rgb8{9, 0, 0}));

  // Forced colours lead; clustering fills the rest to the count.
  auto forced = build_palette(distinct_colours(4096), PaletteKind::Adaptive, 16, ForcedColors::BlackWhite);
  ASSERT_EQ(forced->size(), 16u);
  EXPECT_EQ((*forced)[0], (Rgb8{0, 0, 0}));
  EXPECT_EQ((*forced)[1], (Rgb8{255, 255, 255}));
  EXPECT_EQ(std::set<Rgb8>(forced->begin(), forced->end()).size(), 16u);

  auto primaries = build_palette({}, PaletteKind::Web, 16, ForcedColors::Primaries);
  ASSERT_EQ(primaries->size(), 216u);
  EXPECT_EQ((*primaries)[2], (Rgb8{255, 0, 0}));
  EXPECT_EQ(build_palette({}, PaletteKind::Selective, 16, ForcedColors::Web)->size(), 216u);
  EXPECT_EQ(*build_palette({}, PaletteKind::Adaptive, 16, ForcedColors::None), (Palette{{0, 0, 0}}));

  // Alpha exactly 0.5 counts, just below does not.
  const std::vector<Px> half{{1, 0, 0, 0.5f}, {0, 1, 0, 0.4999f}};
  EXPECT_EQ(*build_palette(half, PaletteKind::Exact, 2, ForcedColors::None), (Palette{{255, 0, 0}}));

  // Selective pulls a clustered colour near the web grid onto it: one heavy
  // colour and 300 light reds, clustered into two.
  std::vector<Px> near_web(1000, Px{48 / 255.0f, 100 / 255.0f, 210 / 255.0f, 1.0f});
  for (int i = 0; i < 300; ++i) near_web.push_back({(200 + i % 50) / 255.0f, (i / 50) / 255.0f, 0.1f, 1.0f});
  auto sel = build_palette(near_web, PaletteKind::Selective, 2, ForcedColors::None);
  ASSERT_EQ(sel->size(), 2u);
  EXPECT_NE(std::find(sel->begin(), sel->end(), Rgb8{51, 102, 204}), sel->end());
  auto adaptive = build_palette(near_web, PaletteKind::Adaptive, 2, ForcedColors::None);
  EXPECT_NE(std::find(adaptive->begin(), adaptive->end(), Rgb8{48, 100, 210}), adaptive->end());
}

TEST(QuantizeTest, MedianCutSplitsByWeight) {
  const auto centres = median_cut({{{0, 0, 0}, 1}, {{10, 0, 0}, 3}}, 2);
  ASSERT_EQ(centres.size(), 2u);
  std::set<float> reds{centres[0][0], centres[1][0]};
  EXPECT_EQ(reds, (std::set<float>{0.0f, 10.0f}));
}

TEST(QuantizeTest, DitherKinds) {
  const Palette bw{{0, 0, 0}, {255, 255, 255}};
  // Diffusion: the first mid-grey pixel takes black, the second white.
  std::vector<Px> row(4, Px{0.5f, 0.5f, 0.5f, 1.0f});
  auto idx = quantize(row, 4, bw, 1.0f, DitherKind::Diffusion, std::nullopt);
  EXPECT_EQ(idx[0], 0);
  EXPECT_EQ(idx[1], 1);

  // Pattern: half of each 8 x 8 block white, by the matrix.
  std::vector<Px> grey(64, Px{0.5f, 0.5f, 0.5f, 1.0f});
  idx = quantize(grey, 8, bw, 1.0f, DitherKind::Pattern, std::nullopt);
  EXPECT_EQ(std::count(idx.begin(), idx.end(), 1), 32);
  EXPECT_EQ(idx[0], 0);  // matrix value 0
  EXPECT_EQ(idx[1], 1);  // matrix value 32

  // Noise is fixed per position; amount 0 gives no dither at all.
  std::vector<Px> a = grey, b = grey;
  EXPECT_EQ(quantize(a, 8, bw, 1.0f, DitherKind::Noise, std::nullopt),
            quantize(b, 8, bw, 1.0f, DitherKind::Noise, std::nullopt));
  std::vector<Px> c(64, Px{0.4f, 0.4f, 0.4f, 1.0f});
  idx = quantize(c, 8, bw, 0.0f, DitherKind::Pattern, std::nullopt);
  EXPECT_EQ(std::count(idx.begin(), idx.end(), 0), 64);

  // Transparency: under half opacity takes the transparent index.
  std::vector<Px> t{{1, 1, 1, 0.3f}, {1, 1, 1, 0.0f}, {0.9f, 0.9f, 0.9f, 0.7f}};
  idx = quantize(t, 3, {{0, 0, 0}, {255, 255, 255}, {255, 255, 255}}, 1.0f, DitherKind::None, std::uint8_t(2));
  EXPECT_EQ(idx, (std::vector<std::uint8_t>{2, 2, 1}));
  EXPECT_EQ(t[0], (Px{0, 0, 0, 0}));
  EXPECT_EQ(t[2], (Px{1, 1, 1, 1}));
  std::vector<Px> u{{1, 1, 1, 0.3f}, {0.2f, 0.2f, 0.2f, 0.0f}};
  quantize(u, 2, bw, 1.0f, DitherKind::None, std::nullopt);
  EXPECT_EQ(u[0], (Px{1, 1, 1, 0.3f}));
  EXPECT_EQ(u[1], (Px{0.2f, 0.2f, 0.2f, 0.0f}));
}

TEST(QuantizeTest, ToBitmap) {
  using Kind = BitmapMethod::Kind;
  std::vector<float> th{0.5f, 0.49999f, std::nanf("")};
  to_bitmap(th, 3, {Kind::Threshold});
  EXPECT_EQ(th, (std::vector<float>{1, 0, 0}));

  std::vector<float> row(4, 0.3f);
  to_bitmap(row, 4, {Kind::Diffusion});
  EXPECT_EQ(row, (std::vector<float>{0, 0, 0, 1}));

  std::vector<float> grey(64, 0.5f);
  to_bitmap(grey, 8, {Kind::Pattern});
  EXPECT_EQ(grey[0], 1.0f);  // 0.5 > 0.5/64
  EXPECT_EQ(grey[1], 0.0f);  // 0.5 <= 32.5/64
  EXPECT_EQ(std::count(grey.begin(), grey.end(), 1.0f), 32);

  // Cells of 0, 1 and 2 all screen as 2; black stays black.
  std::vector<std::vector<float>> screens;
  for (float cell : {0.0f, 1.0f, 2.0f}) {
    std::vector<float> s(30 * 30, 0.4f);
    to_bitmap(s, 30, {Kind::Halftone, cell, 45.0f, HalftoneShape::Round});
    screens.push_back(s);
  }
  EXPECT_EQ(screens[0], screens[1]);
  EXPECT_EQ(screens[1], screens[2]);
  // A coarse screen of 30-pixel cells keeps the grey level on average.
  std::vector<float> coarse(120 * 120, 0.4f);
  to_bitmap(coarse, 120, {Kind::Halftone, 30.0f, 0.0f, HalftoneShape::Square});
  const double white = std::count(coarse.begin(), coarse.end(), 1.0f) / double(coarse.size());
  EXPECT_NEAR(white, 0.4, 0.05);
  std::vector<float> black(100, 0.0f);
  to_bitmap(black, 10, {Kind::Halftone, 4.0f, 45.0f, HalftoneShape::Cross});
  EXPECT_EQ(std::count(black.begin(), black.end(), 0.0f), 100);
}

}  // namespace
}  // namespace quorvantis::algo::quantize
