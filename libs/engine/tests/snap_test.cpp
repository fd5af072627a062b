// Snapping: which candidate lines a document offers and the tie rules.

#include <gtest/gtest.h>

#include "engine_fixtures.h"
#include "quorvantis/engine/snap.h"
#include "quorvantis/raster/mask.h"

namespace qv_engine {
namespace {

using namespace quorvantis::engine::snap;
namespace snap = quorvantis::engine::snap;

SnapTargets lines(std::vector<Target> vertical, std::optional<double> grid = std::nullopt) {
  SnapTargets t;
  t.vertical = std::move(vertical);
  t.grid = grid;
  t.bounds = {0, 0, 100, 100};
  return t;
}

TEST(Snap, TieRules) {
  const struct {
    std::vector<Target> vertical;
    std::optional<double> grid;
    double value;
    std::optional<Target> expected;
  } cases[] = {
      // A guide beats a layer edge at the same distance, whichever comes first.
      {{{12, 0, 1, SnapKind::LayerEdge}, {8, 0, 1, SnapKind::Guide}}, {}, 10, Target{8, 0, 1, SnapKind::Guide}},
      // Two layer edges at the same distance: the first collected.
      {{{12, 0, 1, SnapKind::LayerEdge}, {8, 0, 1, SnapKind::LayerCentre}}, {}, 10, Target{12, 0, 1, SnapKind::LayerEdge}},
      // A layer edge half a pixel nearer than a guide wins.
      {{{8, 0, 1, SnapKind::Guide}, {11.5, 0, 1, SnapKind::LayerEdge}}, {}, 10, Target{11.5, 0, 1, SnapKind::LayerEdge}},
      // The grid must be strictly nearer.
      {{{12, 0, 1, SnapKind::Guide}}, 10, 11, Target{12, 0, 1, SnapKind::Guide}},
      {{{12, 0, 1, SnapKind::Guide}}, 10, 10.6, Target{10, 0, 100, SnapKind::Grid}},
      // Beyond the tolerance nothing snaps.
      {{{13, 0, 1, SnapKind::Guide}}, {}, 10, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(lines(c.vertical, c.grid).nearest(true, c.value, 2.0), c.expected) << c.value;
}

TEST(Snap, Points) {
  SnapTargets t = lines({{50, 10, 20, SnapKind::Guide}});
  t.horizontal = {{30, 0, 5, SnapKind::LayerEdge}};
  const PointSnap p = t.snap_point(49, 31, 2);
  EXPECT_EQ(p.x, 50);
  EXPECT_EQ(p.y, 30);
  ASSERT_EQ(p.marks.size(), 2u);
  EXPECT_EQ(p.marks[0], (SnapLine{50, 10, 31, SnapKind::Guide, true}));
  EXPECT_EQ(p.marks[1], (SnapLine{30, 0, 50, SnapKind::LayerEdge, false}));

  const PointSnap far = t.snap_point(10, 80, 2);
  EXPECT_EQ(far.x, 10);
  EXPECT_EQ(far.y, 80);
  EXPECT_TRUE(far.marks.empty());
}

TEST(Snap, RectangleAgainstTheDocumentBounds) {
  doc::Document d = doc::Document::create("s", 100, 100, color::ColorMode::Rgb, color::SampleType::U8);
  const SnapTargets t = SnapTargets::from_document(d, SnapSources{0, false, false, false, true, false}, {});
  EXPECT_EQ(t.vertical.size() + t.horizontal.size(), 6u);
  const RectSnap r = t.snap_rect(snap::Rect{3, 300, 103, 400}, 5);
  EXPECT_EQ(r.dx, -3);
  EXPECT_EQ(r.dy, 0);
  ASSERT_EQ(r.marks.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(r.marks[i], (SnapLine{50.0 * double(i), 0, 400, i == 1 ? SnapKind::DocumentCentre : SnapKind::DocumentEdge, true}));
}

TEST(Snap, WhatADocumentOffers) {
  doc::Document d = doc::Document::create("s", 100, 100, color::ColorMode::Rgb, color::SampleType::U8);
  const auto painted = [](std::string name, geom::Rect r) {
    doc::Layer l = doc::Layer::raster(std::move(name), kRgba8);
    const float px[4] = {1, 1, 1, 1};
    std::get<raster::Surface>(l.content).fill_rect(r, px);
    return l;
  };
  d.layers.push_back(painted("shown", {10, 10, 20, 20}));
  d.layers.push_back(painted("hidden", {30, 30, 40, 40}));
  d.layers.back().visible = false;
  d.layers.push_back(painted("moving", {50, 50, 60, 60}));
  d.layers.push_back(doc::Layer::create("adj", doc::adjust::Adjustment(doc::adjust::Invert{})));
  d.layers.push_back(doc::Layer::create("adj masked", doc::adjust::Adjustment(doc::adjust::Invert{})));
  d.layers.back().mask = doc::LayerMask::reveal_all();
  d.layers.back().mask->surface.fill_rect(geom::Rect{70, 70, 80, 80}, std::array<float, 1>{0.5f});
  d.layers.push_back(doc::Layer::create("group", doc::GroupContent{}));
  d.selection = raster::mask::empty();
  d.selection->fill_rect(geom::Rect{5, 6, 7, 8}, std::array<float, 1>{1.0f});
  d.guides.vertical = {42};

  const SnapTargets t =
      SnapTargets::from_document(d, SnapSources{8, true, true, true, false, true}, {d.layers[2].id});
  EXPECT_EQ(t.grid, 8.0);
  std::vector<double> xs;
  for (const Target& v : t.vertical) xs.push_back(v.position);
  EXPECT_EQ(xs, (std::vector<double>{42, 10, 20, 15, 70, 80, 75, 5, 7}));
  EXPECT_EQ(t.vertical.back().kind, SnapKind::SelectionEdge);
  EXPECT_EQ(t.horizontal.size(), 8u);

  EXPECT_EQ(layer_rect(d, d.layers[0].id), (snap::Rect{10, 10, 20, 20}));
  EXPECT_FALSE(layer_rect(d, d.layers[3].id));
  EXPECT_EQ(layer_rect(d, d.layers[4].id), (snap::Rect{70, 70, 80, 80}));
  EXPECT_FALSE(layer_rect(d, d.layers[5].id));
  EXPECT_FALSE(layer_rect(d, doc::LayerId{424242424}));
}

}  // namespace
}  // namespace qv_engine
