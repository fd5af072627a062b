#include <gtest/gtest.h>

#include <cmath>

#include "fx_test_support.h"
#include "quorvantis/compose/fx_build.h"

namespace quorvantis::compose::test {
namespace fx_build_test {

using effects::Map;

// A map of `w` x `h` with the rectangle `r` (map coordinates) fully covered.
Map covered(std::size_t w, std::size_t h, const Rect& r) {
  Map m = Map::filled(w, h, 0.0f);
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) m.values[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] = 1.0f;
  return m;
}

float value(const Map& m, std::size_t x, std::size_t y) { return m.values[y * m.width + x]; }

TEST(ShadowMap, OffsetAwayFromTheLight) {
  const Map c = covered(40, 40, {10, 10, 20, 20});
  const Map m = effects::shadow_map(c, shadow(10, 0), false, 0, 0, 0.0f);
  // 120 degrees and distance 10: 5 right, 9 down, unblurred.
  EXPECT_EQ(m.values, c.shifted(5, 9, 0).values);
  // The global angle replaces the shadow's own when it follows the light.
  de::Shadow global = shadow(10, 0, 0, 0.0f);
  global.use_global_light = true;
  EXPECT_EQ(effects::shadow_map(c, global, false, 0, 0, 120.0f).values, m.values);
}

TEST(ShadowMap, SpreadDilatesAndTheRestBlurs) {
  const Map c = covered(60, 60, {20, 20, 40, 40});
  EXPECT_EQ(effects::shadow_map(c, shadow(0, 8, 1.0f), false, 0, 0, 120).values, effects::dilate(c, 8).values);
  Map half = effects::dilate(c, 4);
  effects::tent(half, 4);
  EXPECT_EQ(effects::shadow_map(c, shadow(0, 8, 0.5f), false, 0, 0, 120).values, half.values);
}

TEST(ShadowMap, InnerShadowOfACoveredMapWithoutOffsetIsEmpty) {
  const Map c = Map::filled(16, 16, 1.0f);
  for (float v : effects::shadow_map(c, shadow(0, 0), true, 0, 0, 120).values) EXPECT_EQ(v, 0.0f);
}

TEST(ShadowMap, NoiseIsFixedToTheDocument) {
  de::Shadow s = shadow(0, 6);
  s.noise = 0.5f;
  const Map c = covered(40, 40, {10, 10, 30, 30});
  const Map a = effects::shadow_map(c, s, false, 100, 200, 120);
  // The same pixels seen from a map starting 3 columns further right.
  Map shifted_cov = Map::filled(40, 40, 0.0f);
  for (std::size_t y = 0; y < 40; ++y)
    for (std::size_t x = 0; x + 3 < 40; ++x) shifted_cov.values[y * 40 + x] = c.values[y * 40 + x + 3];
  const Map b = effects::shadow_map(shifted_cov, s, false, 103, 200, 120);
  EXPECT_EQ(value(a, 10, 20), value(b, 7, 20));
  // Along the edge the blur is the same from row to row; the grain is not.
  EXPECT_NE(value(a, 10, 20), value(a, 10, 21));
}

TEST(GlowMap, InnerCenterIsTheComplementOfEdge) {
  const Map c = covered(40, 40, {8, 8, 32, 32});
  de::Glow edge = glow(6);
  edge.source = de::GlowSource::Edge;
  de::Glow center = edge;
  center.source = de::GlowSource::Center;
  const Map e = effects::glow_map(c, edge, true, 0, 0);
  const Map k = effects::glow_map(c, center, true, 0, 0);
  for (std::size_t i = 0; i < c.values.size(); ++i) {
    // Edge = E x c and Center = (1 - E) x c.
    EXPECT_NEAR(k.values[i], c.values[i] - e.values[i], 1e-6f);
  }
}

TEST(GlowMap, PreciseOuterGlowIsALinearRamp) {
  const Map c = covered(60, 1, {0, 0, 20, 1});
  const Map m = effects::glow_map(c, glow(10, de::GlowTechnique::Precise), false, 0, 0);
  EXPECT_EQ(value(m, 5, 0), 1.0f);
  EXPECT_EQ(value(m, 19, 0), 1.0f);
  // Pixel 20 + k is at distance k + 0.5 from the shape.
  EXPECT_NEAR(value(m, 24, 0), 1.0f - 4.5f / 10.0f, 1e-6f);
  EXPECT_EQ(value(m, 30, 0), 0.0f);
  // With a range of 0.5 the ramp is compressed into its first half.
  de::Glow ranged = glow(10, de::GlowTechnique::Precise);
  ranged.range = 0.5f;
  EXPECT_NEAR(value(effects::glow_map(c, ranged, false, 0, 0), 24, 0), std::min((1.0f - 0.45f) / 0.5f, 1.0f), 1e-3f);
}

TEST(SatinMap, DistanceZeroCancelsAndInvertGivesTheShape) {
  const Map c = covered(30, 30, {5, 5, 25, 25});
  de::Satin s;
  s.common = on();
  s.size = 4;
  for (float v : effects::satin_map(c, s).values) EXPECT_EQ(v, 0.0f);
  s.invert = true;
  EXPECT_EQ(effects::satin_map(c, s).values, c.values);
}

TEST(FxMaps, BuildFollowsTheEnabledList) {
  const Rect r{0, 0, 32, 32};
  const pattern::PreparedPatterns patterns({});
  std::vector<float> shape(32 * 32, 0.0f);
  for (std::size_t y = 8; y < 24; ++y)
    for (std::size_t x = 8; x < 24; ++x) shape[y * 32 + x] = 1.0f;
  auto build = [&](std::vector<de::Effect> items) {
    const Layer l = styled(box_layer("l", {8, 8, 24, 24}), std::move(items));
    return effects::build_maps_prepared(l, shape, r, {0, 0}, patterns, 120, 30);
  };
  // Only a colour overlay: one empty list, no distances, no frames.
  const auto overlay = build({de::Effect{std::in_place_index<de::kColorOverlay>, de::ColorOverlay{on(), rgb(1, 0, 0)}}});
  ASSERT_EQ(overlay.maps.size(), 1u);
  EXPECT_TRUE(overlay.maps[0].empty());
  EXPECT_FALSE(overlay.inside || overlay.outside || overlay.shape_outside);
  EXPECT_TRUE(overlay.stroke_frames.empty());
  EXPECT_EQ(overlay.byte_size(), 4u * 32 * 32);

  // Disabled effects take no place; two gradient strokes of one reach
  // share a frame; an Inside gradient stroke's frame is the covered box.
  de::Shadow off = shadow(3, 3);
  off.common.enabled = false;
  const auto g = two_stop_gradient(rgb(0, 0, 0), rgb(1, 1, 1));
  const auto maps = build({de::Effect{std::in_place_index<de::kDropShadow>, off},
                           de::Effect{std::in_place_index<de::kStroke>, stroke_fx(4, de::StrokePosition::Outside, g)},
                           de::Effect{std::in_place_index<de::kStroke>, stroke_fx(8, de::StrokePosition::Center, g)},
                           de::Effect{std::in_place_index<de::kStroke>, stroke_fx(2, de::StrokePosition::Inside, g)},
                           de::Effect{std::in_place_index<de::kBevelEmboss>, bevel(de::BevelStyle::Emboss)}});
  ASSERT_EQ(maps.maps.size(), 4u);
  EXPECT_EQ(maps.maps[3].size(), 2u);
  EXPECT_EQ(maps.placements, (std::vector<std::uint8_t>{0, 0, 0, 2}));
  ASSERT_EQ(maps.stroke_frames.size(), 2u);
  EXPECT_EQ(maps.stroke_frames[0], (std::pair<float, Rect>{4.0f, Rect{5, 5, 27, 27}}));
  EXPECT_EQ(maps.stroke_frame(0.0f), (Rect{8, 8, 24, 24}));
  EXPECT_TRUE(maps.inside && maps.outside);
  EXPECT_FALSE(maps.shape_outside);
  EXPECT_EQ(maps.byte_size(), 4u * 32 * 32 * (1 + 2 + 2));

  // A reach that is not finite keeps the covered box as it is.
  for (const float size : {INFINITY, NAN}) {
    const auto odd = build({de::Effect{std::in_place_index<de::kStroke>, stroke_fx(size, de::StrokePosition::Outside, g)}});
    ASSERT_EQ(odd.stroke_frames.size(), 1u);
    EXPECT_EQ(odd.stroke_frames[0].second, (Rect{8, 8, 24, 24})) << size;
  }
}

TEST(FxMaps, CropOutsideTheMapsGivesTheFill) {
  effects::FxMaps maps;
  maps.rect = {10, 10, 14, 12};
  const std::vector<float> v{1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(maps.crop_vec(v, {50, 50, 52, 51}, 9.0f), (std::vector<float>{9, 9}));
  EXPECT_EQ(maps.crop_vec(v, {13, 11, 15, 12}, 0.0f), (std::vector<float>{8, 0}));
  EXPECT_TRUE(maps.crop_vec(v, {5, 5, 4, 4}, 0.0f).empty());
}

TEST(EffectShape, TransparencyShapesOffCoversTheWholeRectangle) {
  doc::Document d = make_doc(64, 64);
  Layer l = styled(box_layer("l", {20, 20, 30, 30}),
                   {de::Effect{std::in_place_index<de::kDropShadow>, shadow(10, 0)}});
  l.advanced.transparency_shapes = false;
  const DocCtx dc(d);
  const Rect r = effect_rect(l, dc.ctx);
  EXPECT_EQ(r, (Rect{-12, -12, 76, 76}));  // the canvas grown by the margin of 12
  const auto shape = effect_shape(l, r, dc.ctx);
  EXPECT_TRUE(std::ranges::all_of(shape, [](float v) { return v == 1.0f; }));
  const auto maps = build_effect_maps(l, dc.ctx);
  const Map& m = maps.maps[0][0];
  // A shifted rectangle: empty only in the 5 columns and 9 rows it moved away from.
  EXPECT_EQ(value(m, 4, 40), 0.0f);
  EXPECT_EQ(value(m, 5, 40), 1.0f);
  EXPECT_EQ(value(m, 40, 8), 0.0f);
  EXPECT_EQ(value(m, 40, 9), 1.0f);
}

TEST(EffectShape, PathShapedLayerUsesItsPath) {
  doc::Document d = make_doc(64, 64);
  Layer l = styled(shape_layer("s", rect_path(10, 10, 30.5, 30), doc::Fill{rgb(1, 0, 0)}, std::nullopt),
                   {de::Effect{std::in_place_index<de::kDropShadow>, shadow(4, 2)}});
  const DocCtx dc(d);
  ASSERT_TRUE(effects::path_shape(l));
  const auto shape = effect_shape(l, Rect{0, 0, 40, 40}, dc.ctx);
  EXPECT_EQ(shape[15 * 40 + 15], 1.0f);
  EXPECT_NEAR(shape[15 * 40 + 30], 0.5f, 1e-3f);
  EXPECT_EQ(shape[5 * 40 + 5], 0.0f);
  // Without a rendering the layer is still a shape for its effects.
  const auto maps = build_effect_maps(l, dc.ctx);
  EXPECT_TRUE(maps.shape_flag);
}

TEST(EffectLayers, WalkSkipsHiddenGroupsAndLayersClippedToHiddenBases) {
  const auto fx = [](Layer l) { return styled(std::move(l), {de::Effect{std::in_place_index<de::kDropShadow>, shadow(2, 2)}}); };
  std::vector<Layer> layers;
  Layer hidden_base = box_layer("hidden base", {0, 0, 10, 10});
  hidden_base.visible = false;
  layers.push_back(std::move(hidden_base));
  Layer clipped = fx(box_layer("clipped", {0, 0, 10, 10}));
  clipped.clipped = true;
  layers.push_back(std::move(clipped));
  Layer hidden_group = group_layer("hidden group", {fx(box_layer("in hidden", {0, 0, 10, 10}))});
  hidden_group.visible = false;
  layers.push_back(std::move(hidden_group));
  Layer masked = fx(box_layer("masked", {0, 0, 10, 10}));
  masked.mask = doc::LayerMask::reveal_all();
  masked.advanced.layer_mask_hides_effects = true;
  layers.push_back(group_layer("group", {fx(box_layer("in group", {0, 0, 10, 10})), std::move(masked)}));
  layers.push_back(fx(box_layer("far away", {500, 500, 510, 510})));

  std::vector<StyledLayer> out;
  effect_layers(layers, Rect{0, 0, 100, 100}, 0, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].layer->name, "in group");
  EXPECT_FALSE(out[0].source.is_copy());
  EXPECT_EQ(out[1].layer->name, "masked");
  EXPECT_TRUE(out[1].source.is_copy());
  EXPECT_FALSE(out[1].source.get().mask.has_value());
}

}  // namespace fx_build_test
}  // namespace quorvantis::compose::test
