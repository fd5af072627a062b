// Effect maps against the recording back end: the work that follows an
// edit, field textures as the needed reach changes, maps built page by page
// for layers wider than the texture limit, and the timing trace.

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "../../compose/tests/fx_test_support.h"
#include "quorvantis/gpu/recording.h"
#include "quorvantis/gpucompose/compositor.h"

namespace quorvantis::gpu {
namespace {

namespace de = doc::effects;
using compose::test::box_layer;
using compose::test::make_doc;
using compose::test::styled;
using geom::Rect;

// A drop shadow in place, spread 0.5: one Outside field of reach
// round(size / 2) + 2, then a tent blur; margin size + 2.
de::Effect drop(float size, float spread = 0.5f) {
  return de::Effect{std::in_place_index<de::kDropShadow>, compose::test::shadow(0, size, spread)};
}

doc::Layer box_with(const Rect& rect, std::vector<de::Effect> effects) {
  return styled(box_layer("box", rect), std::move(effects));
}

struct RecordedFx : ::testing::Test {
  void SetUp() override {
    device = recording::create();
    health = health::DeviceHealth::watch(*device);
    auto built = Compositor::try_new_with_format(*device, Compositor::preferred_acc_format(*device));
    ASSERT_TRUE(built) << built.error();
    compositor = std::make_unique<Compositor>(std::move(*built));
    compositor->set_health(health);
  }
  Stats encode(const doc::Document& d) {
    CommandEncoder encoder("qv_compose");
    const Rect all{0, 0, static_cast<std::int32_t>(d.size.width), static_cast<std::int32_t>(d.size.height)};
    auto stats = compositor->encode_inner(*device, encoder, d, all, {}, true);
    EXPECT_TRUE(stats.has_value()) << (stats ? "" : stats.error().display());
    device->queue().submit({encoder.finish()});
    EXPECT_FALSE(health->fault().has_value()) << health::text(*health->fault());
    return stats ? *stats : Stats{};
  }
  void paint(doc::Document& d, std::int32_t x, std::int32_t y) {
    std::get<raster::Surface>(d.layers[0].content).write_pixel(x, y, std::vector<float>{0, 0, 1, 1});
  }

  std::shared_ptr<recording::RecordingDevice> device;
  std::shared_ptr<health::DeviceHealth> health;
  std::unique_ptr<Compositor> compositor;
};

// Box (100, 100)-(500, 500) with a drop shadow of size 8: effect rectangle
// (90, 90)-(510, 510); field reach 6; the shadow map reads the field at
// +9 and blurs twice with a tent of radius 4, so its output depends on 17
// pixels around.
TEST_F(RecordedFx, AnEditRedoesItsTileGrownByEachReach) {
  auto d = make_doc(600, 600);
  d.layers.push_back(box_with(Rect{100, 100, 500, 500}, {drop(8)}));
  const auto first = encode(d);
  EXPECT_EQ(first.fx_shapes, 1u);
  EXPECT_EQ(first.fx_maps, 1u);
  EXPECT_EQ(device->lines("write_texture qv_fx_field"),
            std::vector<std::string>{"write_texture qv_fx_field level 0 at 0,0 size 420x420 offset 0 row 1680"});

  // One pixel in tile (1, 1): D = (256, 256)-(510, 510) inside the entry.
  device->clear_log();
  paint(d, 300, 300);
  const auto edited = encode(d);
  EXPECT_EQ(edited.fx_shapes, 1u);
  EXPECT_EQ(edited.fx_maps, 1u);
  EXPECT_TRUE(device->lines("texture qv_fx").empty()) << "the entry's textures are kept";
  EXPECT_EQ(device->lines("write_texture qv_fx_shape"),
            std::vector<std::string>{"write_texture qv_fx_shape level 0 at 166,166 size 254x254 offset 0 row 1016"});
  EXPECT_EQ(device->lines("write_texture qv_fx_field"),
            std::vector<std::string>{"write_texture qv_fx_field level 0 at 157,157 size 263x263 offset 0 row 1052"});
  // The output stage (the last qv_fx_map pass) redraws D grown by 17.
  const auto& log = device->log();
  std::string last_scissor;
  for (std::size_t i = 0; i < log.size(); ++i)
    if (log[i].starts_with("  pass qv_fx_map target qv_fx_map"))
      for (std::size_t j = i + 1; j < log.size() && log[j].starts_with("    "); ++j)
        if (log[j].starts_with("    scissor")) last_scissor = log[j];
  EXPECT_EQ(last_scissor, "    scissor 149,149 271x271");
}

// A needed reach that grows recomputes the field over the whole entry in a
// new texture; one that shrinks keeps the texture and its larger reach.
TEST_F(RecordedFx, FieldTexturesFollowTheNeededReach) {
  auto d = make_doc(200, 200);
  d.layers.push_back(box_with(Rect{50, 50, 150, 150}, {drop(8)}));
  encode(d);
  struct Case {
    float spread;
    std::size_t new_fields;
    std::size_t field_writes;
  };
  for (const auto& c : {Case{0.75f, 1, 1}, Case{0.5f, 0, 0}, Case{0.75f, 0, 0}, Case{1.0f, 1, 1}}) {
    d.layers[0].effects.items = {drop(8, c.spread)};
    device->clear_log();
    const auto stats = encode(d);
    EXPECT_EQ(device->lines("texture qv_fx_field").size(), c.new_fields) << c.spread;
    EXPECT_EQ(device->lines("write_texture qv_fx_field").size(), c.field_writes) << c.spread;
    EXPECT_EQ(stats.fx_maps, 1u) << "a changed program redraws its maps: " << c.spread;
    EXPECT_EQ(stats.fx_shapes, 0u) << c.spread;
  }
}

// A layer moved by whole pixels, its coverage unchanged, keeps its maps:
// the entry follows it and nothing is computed, uploaded or drawn.
TEST_F(RecordedFx, AMovedLayerKeepsItsMaps) {
  auto d = make_doc(400, 400);
  d.layers.push_back(box_with(Rect{100, 100, 200, 180}, {drop(8)}));
  encode(d);
  auto& surface = std::get<raster::Surface>(d.layers[0].content);
  surface = surface.translated(37, 11, surface.content_bounds());
  device->clear_log();
  const auto moved = encode(d);
  EXPECT_EQ(moved.fx_shapes, 0u);
  EXPECT_EQ(moved.fx_maps, 0u);
  EXPECT_EQ(moved.fx_pixels, 0u);
  EXPECT_TRUE(device->lines("write_texture qv_fx").empty());
  EXPECT_TRUE(device->lines("texture qv_fx").empty());
  EXPECT_TRUE(device->lines("  pass qv_fx_map").empty());
}

std::set<FxKey> keys_of(const CompositorState& state) {
  std::set<FxKey> out;
  for (const auto& [key, entry] : state.fx) out.insert(key);
  return out;
}

// With a texture limit of 256 a styled box 1020 pixels wide has its maps
// built per 256-pixel page: apron 19 around each page's part of the
// effect rectangle (30, 30)-(1070, 270).
TEST_F(RecordedFx, LargeLayersAreBuiltPageByPage) {
  compositor->set_texture_limit(256);
  auto d = make_doc(1100, 300);
  d.layers.push_back(box_with(Rect{40, 40, 1060, 260}, {drop(8)}));
  EXPECT_EQ(compositor->supports(d), std::nullopt);
  const auto first = encode(d);
  std::set<FxKey> pages;
  for (std::int32_t cy = 0; cy < 2; ++cy)
    for (std::int32_t cx = 0; cx < 5; ++cx) pages.insert(FxKey{d.layers[0].id, std::pair{cx, cy}});
  EXPECT_EQ(keys_of(compositor->state), pages);
  EXPECT_EQ(first.fx_shapes, 10u);
  EXPECT_EQ(first.fx_maps, 10u);
  std::multiset<std::string> sizes;
  for (const auto& line : device->lines("texture qv_fx_map")) sizes.insert(line.substr(18, line.find(' ', 18) - 18));
  // Columns 30..275, 237..531, 493..787, 749..1043, 1005..1070; rows 30..270 and 237..270.
  EXPECT_EQ(sizes, (std::multiset<std::string>{"245x240x1", "294x240x1", "294x240x1", "294x240x1", "65x240x1",
                                               "245x33x1", "294x33x1", "294x33x1", "294x33x1", "65x33x1"}));

  const auto unchanged = encode(d);
  EXPECT_EQ(unchanged.fx_shapes, 0u);
  EXPECT_EQ(unchanged.fx_maps, 0u);

  // Tile (1, 0) lies within the apron of the pages of columns 0 to 2 only.
  paint(d, 300, 100);
  const auto edited = encode(d);
  EXPECT_EQ(edited.fx_shapes, 6u);
  EXPECT_EQ(edited.fx_maps, 6u);

  // A limit that no longer splits the layer: one entry for the whole layer.
  compositor->set_texture_limit(2048);
  encode(d);
  EXPECT_EQ(keys_of(compositor->state), (std::set<FxKey>{FxKey{d.layers[0].id, std::nullopt}}));
}

// Maps built page by page see only the page and its apron, which must fit
// a texture beside a chunk (here 2 x apron <= 2048 - 256) and cover every
// distance the effects need.
TEST(RecordedFxReach, PagesRefuseEffectsThatReachTooFar) {
  recording::Options options;
  options.limits.max_texture_dimension_2d = 2048;
  auto device = recording::create(options);
  auto built = Compositor::try_new_with_format(*device, Compositor::preferred_acc_format(*device));
  ASSERT_TRUE(built) << built.error();
  built->set_texture_limit(256);
  struct Case {
    const char* name;
    de::Effect effect;
    bool refused;
  };
  const Case cases[] = {
      {"shadow of apron 302", de::Effect{std::in_place_index<de::kDropShadow>, compose::test::shadow(0, 150)}, false},
      {"shadow of apron 1026", de::Effect{std::in_place_index<de::kDropShadow>, compose::test::shadow(0, 512)}, true},
      {"stroke of apron 519 needing a field beyond 512 pixels",
       de::Effect{std::in_place_index<de::kStroke>, compose::test::stroke_fx(600, de::StrokePosition::Outside)}, true},
  };
  for (const auto& c : cases) {
    auto d = make_doc(600, 100);
    d.layers.push_back(box_with(Rect{0, 0, 600, 100}, {c.effect}));
    const auto why = built->supports(d);
    if (c.refused) {
      ASSERT_TRUE(why.has_value()) << c.name;
      EXPECT_EQ(why->reason, "effects of `box` reach too far to build per page");
    } else {
      EXPECT_EQ(why, std::nullopt) << c.name;
    }
  }
}

// The trace switch is read once per process, so each case runs in a child
// process of its own.
struct FxTrace : RecordedFx {
  static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  void encode_twice_and_edit(doc::Document& d, bool set_late) {
    encode(d);
    if (set_late) setenv("QUORVANTIS_FX_TRACE", "1", 1);
    encode(d);
    paint(d, 60, 60);
    encode(d);
  }
};

TEST_F(FxTrace, ALinePerMapUpdateWhenSet) {
  auto d = make_doc(128, 128);
  d.layers.push_back(box_with(Rect{20, 20, 100, 100}, {drop(8)}));
  EXPECT_EXIT(
      {
        setenv("QUORVANTIS_FX_TRACE", "", 1);
        encode_twice_and_edit(d, false);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^effect maps of `box`: shape \\+ distance fields over Rect \\{ x0: 10, y0: 10, x1: 110, y1: 110 \\} in "
      "[0-9]+\\.[0-9][0-9] ms \\(CPU\\)\n"
      "effect maps of `box`: shape \\+ distance fields over Rect \\{ x0: 10, y0: 10, x1: 110, y1: 110 \\} in "
      "[0-9]+\\.[0-9][0-9] ms \\(CPU\\)\n$");
}

TEST_F(FxTrace, NothingWhenUnsetAtFirstUse) {
  auto d = make_doc(128, 128);
  d.layers.push_back(box_with(Rect{20, 20, 100, 100}, {drop(8)}));
  EXPECT_EXIT(
      {
        unsetenv("QUORVANTIS_FX_TRACE");
        encode_twice_and_edit(d, true);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace quorvantis::gpu
