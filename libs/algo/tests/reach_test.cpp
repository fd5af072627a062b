#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include <nlohmann/json.hpp>

#include "quorvantis/algo/apply.h"
#include "quorvantis/algo/params.h"

namespace quorvantis::algo {
namespace {

namespace f = filters;
using artistic::GalleryEffect;
using artistic::GalleryFilter;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

GalleryEffect effect(GalleryFilter k, std::initializer_list<std::pair<const char*, float>> values = {}) {
  GalleryEffect e = GalleryEffect::create(k);
  for (const auto& [name, v] : values) e.values[name] = v;
  return e;
}

TEST(Reach, PerFilter) {
  struct Case {
    FilterParams params;
    Reach reach;
  };
  const Reach whole{true, 0};
  const Case cases[] = {
      {f::GaussianBlur{10}, {false, 31}},
      {f::GaussianBlur{-2}, {false, 1}},
      {f::GaussianBlur{kNaN}, {false, 1}},
      {f::BoxBlur{4.4f}, {false, 6}},
      {f::MotionBlur{30, -9}, {false, 7}},
      {f::RadialBlur{}, whole},
      {f::UnsharpMask{100, 1.5f, 0}, {false, 6}},
      {f::AddNoise{}, {false, 0}},
      {f::Median{2.5f}, {false, 4}},
      {f::Mosaic{0.2f}, {false, 2}},
      {f::Emboss{0, -3.5f, 0}, {false, 6}},
      {f::ColorHalftone{2, {}}, {false, 7}},
      {f::Pointillize{3}, {false, 7}},
      {f::Extrude{{}, 10, 100, false, false, false, 0}, {false, 57}},
      {f::OilPaint{1, 0, 1, 0, false, 0, 0}, {false, 21}},
      {f::Wind{params_ext::WindMethod::Blast}, {false, 41}},
      {f::Wind{params_ext::WindMethod::Stagger}, {false, 13}},
      {f::Relight{0, 0, 0, 0, 0, 50}, {false, 0}},
      {f::Relight{0, 0, 1, 0, 0, 50}, {false, 321}},
      {f::ReduceNoise{}, {false, 35}},
      {f::ShapeBlur{5000}, {false, 1001}},
      {f::ShapeBlur{kInf}, {false, 1}},
      {f::ShapeBlur{2.5f}, {false, 4}},
      {f::TiltShift{10}, {false, 21}},
      {f::IrisBlur{{params_ext::IrisPin{.blur = kNaN}, params_ext::IrisPin{.blur = 10}}}, {false, 21}},
      {f::FieldBlur{}, {false, 3}},
      {f::SpinBlur{}, whole},
      {f::PathBlur{}, {false, 2}},
      {f::PathBlur{{params_ext::BlurPath{.speed = -40}, params_ext::BlurPath{.speed = 5}}}, {false, 22}},
      {f::Twirl{}, whole},
      {f::Custom{}, {false, 3}},
      {f::FilterGallery{}, {false, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.params.halo(), c.reach) << c.params.label() << " " << c.params.serialize().dump();
  }
}

TEST(Reach, GalleryEffects) {
  struct Case {
    std::vector<GalleryEffect> effects;
    std::int32_t reach;
  };
  const Case cases[] = {
      {{effect(GalleryFilter::DarkStrokes), effect(GalleryFilter::NotePaper)}, 16},
      {{effect(GalleryFilter::Stamp, {{"smoothness", 0}})}, 2},
      {{effect(GalleryFilter::SprayedStrokes, {{"sprayRadius", 12.2f}, {"strokeLength", 15}})}, 23},
      {{effect(GalleryFilter::DryBrush, {{"brushSize", 0}})}, 7},
      // sigma 2.1: box widths 3, 5, 5, radii 1 + 2 + 2, plus 1.
      {{effect(GalleryFilter::Cutout, {{"edgeSimplicity", 2}, {"edgeFidelity", 1}})}, 6},
      // softness 0 does not blur (0); the stroke part is 2 x H(8) + 1.
      {{effect(GalleryFilter::PaletteKnife, {{"softness", 0}})}, 9},
      {{effect(GalleryFilter::PaintDaubs, {{"brushSize", 4}, {"brushType", 3}})}, 10},
      {{effect(GalleryFilter::Plaster, {{"smoothness", 0}})}, 8},
      {{effect(GalleryFilter::WaterPaper, {{"fiberLength", 13}})}, 6},
      {{effect(GalleryFilter::StainedGlass)}, 45},
      {{effect(GalleryFilter::Patchwork)}, 11},
      {{effect(GalleryFilter::Watercolor)}, 7},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FilterParams(f::FilterGallery{c.effects}).halo(), (Reach{false, c.reach})) << c.effects[0].values.size();
}

TEST(Reach, RelightFollowsTheBounds) {
  const FilterParams relight = f::Relight{0, 0, 1, 0, 0, 50};
  EXPECT_EQ(run_reach(relight, Rect{0, 0, 1000, 800}), (Reach{false, 129}));
  EXPECT_EQ(tile_edge_for(run_reach(relight, Rect{0, 0, 1000, 800})), 320);
  EXPECT_EQ(run_reach(relight, Rect{}), (Reach{false, 321}));
  // t is at least 2: ceil(6) + 1 + 2.
  EXPECT_EQ(run_reach(f::Relight{0, 0, 1, 0, 0, 1}, Rect{0, 0, 10, 10}), (Reach{false, 9}));
  EXPECT_EQ(run_reach(f::Relight{0, 0, 0, 0, 0, 50}, Rect{0, 0, 1000, 800}), (Reach{false, 0}));
}

TEST(TileEdge, FromReach) {
  const std::pair<Reach, std::int32_t> cases[] = {{{false, 0}, 256},   {{false, 100}, 256}, {{false, 128}, 256},
                                                  {{false, 129}, 320}, {{false, 200}, 448}, {{false, 1500}, 2048},
                                                  {{true, 0}, 256},    {{true, 900}, 256}};
  for (const auto& [reach, edge] : cases) EXPECT_EQ(tile_edge_for(reach), edge) << reach.halo;
}

TEST(Tiles, RowByRowClippedToTheRegion) {
  const auto tiles = tiles_of(Rect{0, 0, 1000, 600}, 256);
  ASSERT_EQ(tiles.size(), 12u);
  EXPECT_EQ(tiles[3], (Rect{768, 0, 1000, 256}));
  EXPECT_EQ(tiles[4], (Rect{0, 256, 256, 512}));
  EXPECT_EQ(tiles[11], (Rect{768, 512, 1000, 600}));
  EXPECT_TRUE(tiles_of(Rect{5, 5, 5, 9}, 256).empty());
}

TEST(OutputArea, Cases) {
  struct Case {
    FilterParams params;
    Rect area;
    std::optional<Rect> clip;
    Rect expected;
  };
  const Rect bounds{0, 0, 400, 300};
  const Case cases[] = {
      {f::GaussianBlur{10}, {100, 100, 200, 200}, std::nullopt, {69, 69, 231, 231}},
      {f::GaussianBlur{10}, {100, 100, 200, 200}, Rect{0, 0, 150, 400}, {69, 69, 150, 231}},
      {f::GaussianBlur{10}, {100, 100, 100, 200}, std::nullopt, {}},
      {f::GaussianBlur{10}, {100, 100, 200, 200}, Rect{500, 500, 600, 600}, {}},
      {f::Twirl{}, {100, 100, 200, 200}, std::nullopt, bounds},
      {f::Twirl{}, {}, Rect{50, -10, 1000, 100}, {50, 0, 400, 100}},
  };
  for (const Case& c : cases) EXPECT_EQ(output_area(c.params, c.area, bounds, c.clip), c.expected);
}

}  // namespace
}  // namespace quorvantis::algo
