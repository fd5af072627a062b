#include "quorvantis/gpucompose/fx.h"

#include <gtest/gtest.h>

#include "../../compose/tests/fx_test_support.h"

namespace quorvantis::gpu::fx {
namespace {

namespace de = doc::effects;
using compose::test::kRgba8;
using compose::test::make_doc;
using compose::test::noisy_layer;
using plan::Kernel;

MapProgram build(const de::Effect& e, bool vector = false, std::span<const doc::pattern::Pattern> patterns = {}) {
  return program_with(e, vector, patterns, 120.0f, 30.0f, 0.0, 0.0);
}

std::vector<Kernel> kernels(const MapProgram& p) {
  std::vector<Kernel> out;
  for (const auto& s : p.stages) out.push_back(s.kernel);
  return out;
}

de::Shadow shadow(float distance, float size, float spread) {
  de::Shadow s;
  s.common.enabled = true;
  s.distance = distance;
  s.size = size;
  s.spread = spread;
  return s;
}

TEST(MapProgram, StagesPerEffect) {
  struct Case {
    const char* name;
    de::Effect effect;
    bool vector;
    std::vector<Kernel> kernels;
  };
  de::StrokeFx inside;
  inside.size = 4;
  inside.position = de::StrokePosition::Inside;
  de::StrokeFx outside = inside;
  outside.position = de::StrokePosition::Outside;
  de::StrokeFx none = inside;
  none.size = 0;
  de::Glow softer;
  softer.size = 1.5f;
  de::Bevel bevel;
  bevel.size = 5;
  bevel.soften = 1.0f;
  bevel.contour = de::BevelContour{de::LinearContour{}, 1.0f, false};
  de::Bevel soft = bevel;
  soft.soften = 1.5f;
  soft.contour.reset();
  const std::vector<Case> cases{
      {"still drop shadow", de::Effect{std::in_place_index<de::kDropShadow>, shadow(0, 0, 0)}, false, {Kernel::MFinish}},
      {"inner shadow shifts at distance 0", de::Effect{std::in_place_index<de::kInnerShadow>, shadow(0, 0, 0)}, false,
       {Kernel::MShift, Kernel::MFinish}},
      {"spread 1 is all dilation", de::Effect{std::in_place_index<de::kDropShadow>, shadow(0, 6, 1)}, false,
       {Kernel::MDilate, Kernel::MFinish}},
      {"moved, spread and blur", de::Effect{std::in_place_index<de::kDropShadow>, shadow(5, 6, 0.5f)}, false,
       {Kernel::MShift, Kernel::MShift, Kernel::MDilate, Kernel::MBlur, Kernel::MBlur, Kernel::MFinish}},
      {"inside stroke", de::Effect{std::in_place_index<de::kStroke>, inside}, false, {Kernel::MStroke}},
      {"empty stroke", de::Effect{std::in_place_index<de::kStroke>, none}, false, {}},
      {"glow of 1.5 blurs with radius 1", de::Effect{std::in_place_index<de::kOuterGlow>, softer}, false,
       {Kernel::MBlur, Kernel::MBlur, Kernel::MFinish}},
      {"identity bevel contour still finishes, soften 1 adds nothing",
       de::Effect{std::in_place_index<de::kBevelEmboss>, bevel}, false,
       {Kernel::MBlur, Kernel::MBlur, Kernel::MFinish, Kernel::MBevelShade, Kernel::MBevelShade}},
      {"soften 1.5 adds a pair", de::Effect{std::in_place_index<de::kBevelEmboss>, soft}, false,
       {Kernel::MBlur, Kernel::MBlur, Kernel::MBlur, Kernel::MBlur, Kernel::MBevelShade, Kernel::MBevelShade}},
      {"colour overlay", de::Effect{std::in_place_index<de::kColorOverlay>, de::ColorOverlay{}}, false, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(kernels(build(c.effect, c.vector)), c.kernels) << c.name;

  const auto in = build(de::Effect{std::in_place_index<de::kStroke>, inside});
  EXPECT_EQ(in.stages[0].out, 1u);
  EXPECT_EQ(in.outputs, 2u);
  EXPECT_EQ(build(de::Effect{std::in_place_index<de::kStroke>, outside}, true).fields[0].first,
            FieldKind::OutsideNormalised);
  EXPECT_EQ(build(de::Effect{std::in_place_index<de::kStroke>, outside}, false).fields[0].first, FieldKind::Outside);
  EXPECT_EQ(build(de::Effect{std::in_place_index<de::kColorOverlay>, de::ColorOverlay{}}).key, 0u);
}

TEST(MapProgram, KeysFollowTheInputs) {
  de::Satin s;
  s.distance = 4;
  s.size = 3;
  s.contour = de::CustomContour{"c", {{0, 0}, {0.5f, 0.7f}, {1, 1}}};
  const de::Effect a{std::in_place_index<de::kSatin>, s};
  EXPECT_EQ(build(a).key, build(a).key);
  EXPECT_EQ(build(a).key & 1u, 1u);
  de::Satin t = s;
  std::get<de::CustomContour>(t.contour).points[1].output = 0.71f;
  EXPECT_NE(build(a).key, build(de::Effect{std::in_place_index<de::kSatin>, t}).key);
}

TEST(MapProgram, BevelTextureNeedsItsPattern) {
  de::Bevel bevel;
  bevel.size = 4;
  bevel.texture = de::BevelTexture{"dots", "missing", 1.0f, 1.0f, false, true, {0, 0}};
  EXPECT_EQ(std::ranges::count(kernels(build(de::Effect{std::in_place_index<de::kBevelEmboss>, bevel})),
                               Kernel::MBevelTex),
            0);
  const std::vector<doc::pattern::Pattern> patterns{doc::pattern::Pattern::create(
      "dots", compose::test::solid(kRgba8, geom::Rect{0, 0, 2, 2}, {1, 1, 1, 1}), 2, 2)};
  bevel.texture->id = patterns[0].id;
  const auto p = program_with(de::Effect{std::in_place_index<de::kBevelEmboss>, bevel}, false, patterns, 120, 30, 10.0,
                              20.0);
  const auto tex = std::ranges::find(p.stages, Kernel::MBevelTex, &Stage::kernel);
  ASSERT_NE(tex, p.stages.end());
  EXPECT_EQ(tex->p3[0], 10.0f);  // linked: the origin is added to the phase
  EXPECT_EQ(tex->p3[1], 20.0f);
}

TEST(MapProgram, ReachesAndApron) {
  // Stage 0 writes a temporary from a field needed with reach 5 and reads 2
  // around; stage 1 writes map 0 from stage 0 and reads 4 around.
  MapProgram p;
  p.fields = {{FieldKind::Outside, 5}};
  Stage s0;
  s0.a = FieldSrc{FieldKind::Outside};
  s0.reach = 2;
  Stage s1;
  s1.a = StageSrc{0};
  s1.reach = 4;
  s1.out = 0;
  p.stages = {s0, s1};
  const std::vector<MapProgram> programs{p};
  EXPECT_EQ(stage_reach(p.stages, field_reaches(programs)), (std::vector<std::int32_t>{10, 14}));
  EXPECT_EQ(apron(programs), 16);
  EXPECT_EQ(apron({}), 2);
}

TEST(MapProgram, StageRegionsAndTemporarySlots) {
  // shape -> blur h (temp) -> blur v (temp) -> finish (map 0); a second
  // chain reads the first temporary again later.
  std::vector<Stage> stages(5);
  stages[0].a = ShapeSrc{};
  stages[0].reach = 3;
  stages[1].a = StageSrc{0};
  stages[1].reach = 3;
  stages[2].a = StageSrc{1};
  stages[2].out = 0;
  stages[3].a = StageSrc{0};
  stages[4].a = StageSrc{3};
  stages[4].out = 1;
  const auto reach = stage_reach(stages, {});
  const Rect r{0, 0, 100, 100};
  const auto regions = stage_regions(stages, reach, Rect{40, 40, 50, 50}, r);
  EXPECT_EQ(regions[2], (Rect{34, 34, 56, 56}));
  EXPECT_EQ(regions[1], (Rect{34, 34, 56, 56}));
  EXPECT_EQ(regions[0], (Rect{31, 31, 59, 59}));
  EXPECT_EQ(stage_regions(stages, reach, Rect{}, r)[0], Rect{});
  const auto slots = temp_slots(stages);
  EXPECT_EQ(slots[0], 0u);
  EXPECT_EQ(slots[1], 1u);
  EXPECT_FALSE(slots[2].has_value());
  EXPECT_EQ(slots[3], 1u);  // stage 1's slot is free again after stage 2 read it
}

TEST(EffectMaps, DirtyRectFromSnapshots) {
  auto surface = compose::test::solid(kRgba8, Rect{0, 0, 600, 300}, {1, 0, 0, 1});
  const auto before = snapshot(surface);
  const Rect r{0, 0, 700, 400};
  EXPECT_EQ(dirty_rect(before, &surface, std::nullopt, nullptr, r), Rect{});
  surface.write_pixel(300, 10, std::vector<float>{0, 1, 0, 1});
  EXPECT_EQ(dirty_rect(before, &surface, std::nullopt, nullptr, r), (Rect{256, 0, 512, 256}));
  surface.take_tiles(Rect{512, 256, 768, 512});
  EXPECT_EQ(dirty_rect(before, &surface, std::nullopt, nullptr, r), (Rect{256, 0, 700, 400}));
  const auto mask = compose::test::solid(kRgba8, Rect{0, 0, 1, 1}, {1, 1, 1, 1});
  EXPECT_EQ(dirty_rect(snapshot(surface), &surface, std::nullopt, &mask, r), r) << "a mask appeared";
}

TEST(EffectMaps, CropAndShape) {
  const std::vector<float> map{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};  // 4 x 3 at (10, 20)
  EXPECT_EQ(crop(map, Rect{10, 20, 14, 23}, Rect{11, 21, 13, 23}), (std::vector<float>{5, 6, 9, 10}));
  EXPECT_TRUE(crop(map, Rect{10, 20, 14, 23}, Rect{}).empty());
  auto d = make_doc(64, 300);
  d.layers.push_back(compose::test::raster_layer("box", compose::test::solid(kRgba8, Rect{2, 2, 10, 290}, {1, 0, 0, 1})));
  const auto cov = shape(d, d.layers[0], Rect{0, 0, 16, 300});
  ASSERT_EQ(cov.size(), 16u * 300);
  EXPECT_EQ(cov[2 * 16 + 2], 1.0f);
  EXPECT_EQ(cov[289 * 16 + 9], 1.0f);
  EXPECT_EQ(cov[295 * 16 + 5], 0.0f);
  EXPECT_TRUE(shape(d, d.layers[0], Rect{}).empty());
}

TEST(EffectMaps, GroupFingerprints) {
  auto d = make_doc(64, 64);
  doc::GroupContent g;
  g.children.push_back(noisy_layer("a", Rect{0, 0, 64, 64}, 1));
  g.children.push_back(noisy_layer("b", Rect{0, 0, 32, 32}, 2));
  d.layers.push_back(doc::Layer::create("group", std::move(g)));
  const auto fp = [&](const doc::Document& doc) { return layer_fingerprint(doc, doc.layers[0], false); };
  const auto base = fp(d);
  const doc::Document copy = d;
  EXPECT_EQ(fp(copy), base) << "a copy shares its tiles";
  struct Case {
    const char* name;
    std::function<void(doc::Document&)> change;
    bool changes;
  };
  const std::vector<Case> cases{
      {"child hidden", [](auto& x) { x.layers[0].group()->children[1].visible = false; }, true},
      {"child opacity", [](auto& x) { x.layers[0].group()->children[0].opacity = 0.5f; }, true},
      {"children reordered",
       [](auto& x) { std::swap(x.layers[0].group()->children[0], x.layers[0].group()->children[1]); }, true},
      {"tile painted",
       [](auto& x) {
         std::get<raster::Surface>(x.layers[0].group()->children[0].content).write_pixel(1, 1, std::vector<float>{0, 0, 0, 1});
       },
       true},
      {"global light", [](auto& x) { x.global_light.angle = 90.0f; }, true},
      {"group opacity", [](auto& x) { x.layers[0].opacity = 0.3f; }, false},
      {"group blend mode", [](auto& x) { x.layers[0].blend = color::BlendMode::Multiply; }, false},
  };
  for (const auto& c : cases) {
    doc::Document changed = d;
    c.change(changed);
    EXPECT_EQ(fp(changed) != base, c.changes) << c.name;
  }
}

TEST(EffectMaps, CoverageStrokeFlag) {
  doc::vector::ShapeLayer s;
  s.path.subpaths.push_back(doc::vector::Subpath{true, {doc::vector::Knot{}}});
  s.fill = doc::Fill{color::Color{}};
  const auto flag = [](const doc::vector::ShapeLayer& shape) {
    return coverage_stroke(doc::Layer::create("s", shape));
  };
  EXPECT_FALSE(flag(s));
  auto unfilled = s;
  unfilled.fill.reset();
  EXPECT_TRUE(flag(unfilled));
  auto stroked = s;
  stroked.stroke = doc::vector::ShapeStroke{};
  EXPECT_TRUE(flag(stroked));
  stroked.stroke->align = doc::vector::StrokeAlign::Inside;
  EXPECT_FALSE(flag(stroked));
  EXPECT_FALSE(coverage_stroke(noisy_layer("r", Rect{0, 0, 4, 4}, 1)));
}

}  // namespace
}  // namespace quorvantis::gpu::fx
