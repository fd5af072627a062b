#include <gtest/gtest.h>

#include "../../compose/tests/fx_test_support.h"
#include "quorvantis/gpu/recording.h"
#include "quorvantis/gpucompose/compositor.h"
#include "quorvantis/gpucompose/plan.h"

namespace quorvantis::gpu::plan {
namespace effects_test {

namespace de = doc::effects;
using compose::test::disc;
using compose::test::make_doc;
using compose::test::noisy_layer;
using compose::test::on;
using compose::test::rgb;
using compose::test::styled;
using doc::Layer;

const Rect kCanvas{0, 0, 64, 64};

Layer disc_with(std::vector<de::Effect> effects, float fill = 1.0f) {
  Layer l = styled(compose::test::raster_layer("disc", disc(kCanvas, 32, 32, 12, {0.8f, 0.2f, 0.2f, 1})),
                   std::move(effects));
  l.fill_opacity = fill;
  return l;
}

Plan planned(const doc::Document& d) {
  auto p = plan::plan(d);
  EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().display());
  return p ? std::move(*p) : Plan{};
}

std::vector<const Pass*> of_kernel(const Plan& p, Kernel k) {
  std::vector<const Pass*> out;
  for (const auto& pass : p.passes)
    if (pass.kernel == k) out.push_back(&pass);
  return out;
}

std::string kernels_of(const Plan& plan) {
  std::string out;
  for (const auto& pass : plan.passes) {
    if (!out.empty()) out += ' ';
    out += kKernelNames[static_cast<std::size_t>(pass.kernel)];
    if (pass.kernel == Kernel::FxInit) out += std::to_string(pass.kind);
  }
  return out;
}

de::Shadow drop(float opacity) {
  de::Shadow s = compose::test::shadow(4, 4);
  s.common.opacity = opacity;
  return s;
}

TEST(PlanEffects, PassOrder) {
  de::StrokeFx outside = compose::test::stroke_fx(3, de::StrokePosition::Outside);
  outside.common = on();
  struct Case {
    const char* name;
    std::vector<de::Effect> effects;
    std::string kernels;
  };
  const std::vector<Case> cases{
      {"colour overlay only",
       {de::Effect{std::in_place_index<de::kColorOverlay>, de::ColorOverlay{on(), rgb(0, 1, 0)}}},
       "Clear Content FxInit2 FxPaint FxInit3 FxMerge CopyRect"},
      {"shadow, overlay and outside stroke",
       {de::Effect{std::in_place_index<de::kDropShadow>, drop(1)},
        de::Effect{std::in_place_index<de::kColorOverlay>, de::ColorOverlay{on(), rgb(0, 1, 0)}},
        de::Effect{std::in_place_index<de::kStroke>, outside}},
       "Clear Content FxPaint FxInit2 FxPaint FxInit3 FxInit6 FxStroke FxStroke FxStrokeEnd FxMerge CopyRect"},
      {"emboss merges twice",
       {de::Effect{std::in_place_index<de::kBevelEmboss>, compose::test::bevel(de::BevelStyle::Emboss)}},
       "Clear Content FxInit2 FxInit3 FxMerge FxPaint FxPaint FxMerge CopyRect"},
  };
  for (const auto& c : cases) {
    auto d = make_doc(64, 64);
    d.layers.push_back(disc_with(c.effects));
    const auto p = planned(d);
    EXPECT_EQ(kernels_of(p), c.kernels) << c.name;
    EXPECT_EQ(p.fx_layers.size(), 1u);
  }
}

TEST(PlanEffects, OverlaysAreFullCoverageShadowsReadTheirMaps) {
  auto d = make_doc(64, 64);
  d.layers.push_back(disc_with({de::Effect{std::in_place_index<de::kDropShadow>, drop(0.25f)},
                                de::Effect{std::in_place_index<de::kColorOverlay>, de::ColorOverlay{on(), rgb(0, 1, 0)}},
                                de::Effect{std::in_place_index<de::kDropShadow>, drop(0.75f)}}));
  const auto p = planned(d);
  const auto paints = of_kernel(p, Kernel::FxPaint);
  ASSERT_EQ(paints.size(), 3u);
  // The later shadow in the list is painted first, so the first ends on top.
  EXPECT_EQ(paints[0]->opacity, 0.75f);
  EXPECT_EQ(paints[0]->map->program, 2u);
  EXPECT_EQ(paints[1]->opacity, 0.25f);
  EXPECT_EQ(paints[1]->map->program, 0u);
  EXPECT_EQ(paints[2]->kind, 1);
  EXPECT_EQ(paints[2]->flags & F_GATE, F_GATE);
  EXPECT_FALSE(paints[2]->map.has_value());
}

TEST(PlanEffects, KnockFactorAndCentreStroke) {
  for (const auto& [fill, factor] : std::vector<std::pair<float, float>>{{1.0f, 0.0f}, {0.0f, 1.0f}}) {
    auto d = make_doc(64, 64);
    de::Shadow s = drop(1);
    s.knocks_out = true;
    d.layers.push_back(disc_with({de::Effect{std::in_place_index<de::kDropShadow>, s}}, fill));
    const auto p = planned(d);
    const auto paint = of_kernel(p, Kernel::FxPaint).at(0);
    EXPECT_EQ(paint->flags & F_KNOCKOUT, F_KNOCKOUT);
    EXPECT_EQ(paint->p4[3], factor) << fill;
  }
  auto d = make_doc(64, 64);
  de::StrokeFx centre = compose::test::stroke_fx(6, de::StrokePosition::Center);
  centre.common = on();
  d.layers.push_back(disc_with({de::Effect{std::in_place_index<de::kStroke>, centre}}));
  const auto p = planned(d);
  const auto inside = of_kernel(p, Kernel::FxPaint).at(0);
  EXPECT_EQ(inside->map->map, 1u);
  EXPECT_EQ(inside->p2[3], 1.0f);
  EXPECT_EQ(of_kernel(p, Kernel::FxStroke).at(0)->map->map, 0u);
  EXPECT_EQ(of_kernel(p, Kernel::FxStroke).at(0)->flags & F_FIRST, F_FIRST);
}

TEST(PlanEffects, ClippedStyledLayerKeepsTheBaseAlpha) {
  auto d = make_doc(64, 64);
  d.layers.push_back(noisy_layer("base", Rect{0, 0, 40, 40}, 1));
  Layer top = disc_with({de::Effect{std::in_place_index<de::kColorOverlay>, de::ColorOverlay{on(), rgb(0, 1, 0)}}});
  top.clipped = true;
  d.layers.push_back(std::move(top));
  const auto p = planned(d);
  const auto merges = of_kernel(p, Kernel::FxMerge);
  ASSERT_EQ(merges.size(), 1u);
  EXPECT_EQ(merges[0]->flags & F_ATOP, F_ATOP);
  const auto inits = of_kernel(p, Kernel::FxInit);
  EXPECT_EQ(inits.at(0)->kind, 1) << "the exterior starts from an opaque copy of the base";
}

struct Refusals : ::testing::Test {
  void SetUp() override {
    device = recording::create();
    auto built = Compositor::try_new_with_format(*device, Compositor::preferred_acc_format(*device));
    ASSERT_TRUE(built);
    compositor = std::make_unique<Compositor>(std::move(*built));
    health = health::DeviceHealth::watch(*device);
    compositor->set_health(health);
  }
  std::shared_ptr<recording::RecordingDevice> device;
  std::unique_ptr<Compositor> compositor;
  std::shared_ptr<health::DeviceHealth> health;
};

// A bevel texture is a map-stage pattern: one wider than the device's
// textures must be refused before it reaches the device, and the next
// document still composites on the GPU.
TEST_F(Refusals, EffectLimits) {
  auto noisy = make_doc(64, 64);
  de::Shadow s = drop(1);
  s.noise = 0.1f;
  noisy.layers.push_back(disc_with({de::Effect{std::in_place_index<de::kDropShadow>, s}}));
  EXPECT_EQ(compositor->supports(noisy)->reason, "effect noise on `disc` uses the CPU path");

  auto textured = make_doc(64, 64);
  textured.patterns.push_back(doc::pattern::Pattern::create("huge", raster::Surface::create(compose::test::kRgba8),
                                                            compositor->state.max_tex + 1, 4));
  de::Bevel b = compose::test::bevel(de::BevelStyle::InnerBevel);
  b.texture = de::BevelTexture{"huge", textured.patterns[0].id, 1.0f, 1.0f, false, true, {0, 0}};
  textured.layers.push_back(disc_with({de::Effect{std::in_place_index<de::kBevelEmboss>, b}}));
  const auto refused = compositor->supports(textured);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->reason, "pattern `huge` larger than the GPU texture limit");
  CommandEncoder encoder("qv_compose");
  const auto encoded = compositor->encode_inner(*device, encoder, textured, kCanvas, {}, true);
  ASSERT_FALSE(encoded.has_value());
  device->queue().submit({encoder.finish()});
  EXPECT_TRUE(device->lines("texture qv_pattern").empty());
  EXPECT_FALSE(health->fault().has_value());

  auto fine = make_doc(64, 64);
  fine.layers.push_back(disc_with({de::Effect{std::in_place_index<de::kBevelEmboss>, compose::test::bevel(de::BevelStyle::InnerBevel)}}));
  EXPECT_EQ(compositor->supports(fine), std::nullopt);
  CommandEncoder next("qv_compose");
  const auto drawn = compositor->encode_inner(*device, next, fine, kCanvas, {}, true);
  device->queue().submit({next.finish()});
  ASSERT_TRUE(drawn.has_value());
  EXPECT_EQ(drawn->fx_maps, 1u);
  EXPECT_FALSE(device->lines("    pipeline fs_mbevelshade").empty());
  EXPECT_FALSE(health->fault().has_value());
}

TEST_F(Refusals, UnchangedStyledLayerDrawsNoMapAgain) {
  auto d = make_doc(64, 64);
  d.layers.push_back(disc_with({de::Effect{std::in_place_index<de::kDropShadow>, drop(1)}}));
  const auto encode = [&] {
    CommandEncoder encoder("qv_compose");
    auto stats = compositor->encode_inner(*device, encoder, d, kCanvas, {}, true);
    device->queue().submit({encoder.finish()});
    return stats ? *stats : Stats{};
  };
  const auto first = encode();
  EXPECT_EQ(first.fx_maps, 1u);
  EXPECT_EQ(first.fx_shapes, 1u);
  const auto second = encode();
  EXPECT_EQ(second.fx_maps, 0u);
  EXPECT_EQ(second.fx_shapes, 0u);
  EXPECT_EQ(second.tiles_uploaded, 0u);
  std::get<raster::Surface>(d.layers[0].content).write_pixel(30, 30, std::vector<float>{0, 0, 1, 1});
  const auto third = encode();
  EXPECT_EQ(third.fx_maps, 1u);
  EXPECT_EQ(third.fx_shapes, 1u);
}

}  // namespace effects_test
}  // namespace quorvantis::gpu::plan
