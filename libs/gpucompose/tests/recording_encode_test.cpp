// The encoder against the recording back end: what it asks of the device,
// chunk by chunk, and how it stops on faults.

#include <gtest/gtest.h>

#include <algorithm>

#include "../../compose/tests/fx_test_support.h"
#include "quorvantis/gpu/recording.h"
#include "quorvantis/gpucompose/compositor.h"

namespace quorvantis::gpu {
namespace {

using compose::test::kRgba8;
using compose::test::make_doc;
using compose::test::noisy_layer;
using geom::Rect;

struct Recorded : ::testing::Test {
  void SetUp() override { build({}); }
  void build(recording::Options options) {
    device = recording::create(options);
    health = health::DeviceHealth::watch(*device);
    auto built = Compositor::try_new_with_format(*device, Compositor::preferred_acc_format(*device));
    ASSERT_TRUE(built) << built.error();
    compositor = std::make_unique<Compositor>(std::move(*built));
    compositor->set_health(health);
  }
  plan::Result<Stats> encode(const doc::Document& d, const Rect& rect, std::size_t* tiles = nullptr) {
    CommandEncoder encoder("qv_compose");
    auto stats = compositor->encode_inner(
        *device, encoder, d, rect, [&](CommandEncoder&, const ChunkOut&) { tiles && ++*tiles; }, true);
    device->queue().submit({encoder.finish()});
    return stats;
  }

  std::shared_ptr<recording::RecordingDevice> device;
  std::shared_ptr<health::DeviceHealth> health;
  std::unique_ptr<Compositor> compositor;
};

// A layer of shared solid tiles over `rect`: large documents without the memory.
doc::Layer tiled_layer(const Rect& rect) {
  auto surface = raster::Surface::create(kRgba8);
  const std::vector<float> red{1, 0, 0, 1};
  auto tile = surface.solid_tile(red);
  for (std::int32_t ty = rect.y0 / 256; ty < (rect.y1 + 255) / 256; ++ty)
    for (std::int32_t tx = rect.x0 / 256; tx < (rect.x1 + 255) / 256; ++tx) surface.insert_tile({tx, ty}, tile);
  return doc::Layer::create("tiles", std::move(surface));
}

TEST_F(Recorded, PipelinesAndFormats) {
  EXPECT_EQ(compositor->acc_format(), TextureFormat::Rgba32Float);
  EXPECT_TRUE(compositor->has_pipeline(plan::Kernel::Blend, TextureFormat::Rgba32Float));
  EXPECT_FALSE(health->fault().has_value());
  EXPECT_EQ(compositor->state.chunk, 2048u);
  EXPECT_EQ(compositor->state.tile, 1024u);
}

// Devices that cannot render to a float format. Without rgba32float every
// chunk pipeline and accumulator is rgba16float; without a single-channel
// float target there are no effect-map pipelines and styled documents go to
// the CPU. Whatever the device lacks, nothing asks it for that format, so
// no validation error is recorded.
TEST(RecordedCapabilities, FormatsTheDeviceCannotRender) {
  namespace de = doc::effects;
  using namespace TextureUsage;
  const TextureFormatFeatures sampled_only{CopySrc | CopyDst | TextureBinding, false};
  struct Case {
    const char* name;
    TextureFormat format;
    TextureFormat acc;
    bool float_maps;
  };
  const Case cases[] = {
      {"rgba32float", TextureFormat::Rgba32Float, TextureFormat::Rgba16Float, true},
      {"r16float", TextureFormat::R16Float, TextureFormat::Rgba32Float, false},
      {"r32float", TextureFormat::R32Float, TextureFormat::Rgba32Float, false},
  };
  // Plain, 16-bit, adjusted and styled layers, a masked group and a clipped layer.
  auto d = make_doc(300, 300, color::ColorMode::Rgb, color::SampleType::U16);
  d.layers.push_back(noisy_layer("base", Rect{0, 0, 300, 300}, 1));
  d.layers.push_back(compose::test::raster_layer(
      "deep", compose::test::solid({color::ColorMode::Rgb, color::SampleType::U16, true}, Rect{20, 20, 280, 200},
                                   {0.25f, 0.5f, 0.75f, 0.8f})));
  d.layers.push_back(compose::test::adjustment_layer("curves", doc::adjust::Curves{}));
  auto group = compose::test::group_layer("group", {noisy_layer("inner", Rect{50, 50, 250, 250}, 2)},
                                          color::BlendMode::Normal);
  group.mask = doc::LayerMask::reveal_all();
  d.layers.push_back(std::move(group));
  auto clipped = noisy_layer("clipped", Rect{0, 0, 300, 300}, 3, color::BlendMode::Multiply);
  clipped.clipped = true;
  d.layers.push_back(std::move(clipped));
  d.layers.push_back(compose::test::styled(
      compose::test::box_layer("styled", Rect{100, 100, 200, 200}),
      {de::Effect{std::in_place_index<de::kDropShadow>, compose::test::shadow(4, 6, 0.5f)},
       de::Effect{std::in_place_index<de::kStroke>, compose::test::stroke_fx(3, de::StrokePosition::Center)}}));
  auto plain = d;
  plain.layers.pop_back();

  for (const auto& c : cases) {
    recording::Options options;
    options.features[c.format] = sampled_only;
    auto device = recording::create(options);
    auto health = health::DeviceHealth::watch(*device);
    EXPECT_EQ(Compositor::preferred_acc_format(*device), c.acc) << c.name;
    auto built = Compositor::try_new_with_format(*device, Compositor::preferred_acc_format(*device));
    ASSERT_TRUE(built) << c.name << ": " << built.error();
    auto& compositor = *built;
    compositor.set_health(health);
    EXPECT_EQ(compositor.acc_format(), c.acc) << c.name;
    EXPECT_EQ(compositor.state.float_maps, c.float_maps) << c.name;
    for (const auto& line : device->lines("pipeline fs_")) {
      const bool map = line.starts_with("pipeline fs_m");
      if (!map) {
        EXPECT_TRUE(line.ends_with(name_of(c.acc))) << c.name << ": " << line;
      }
      EXPECT_FALSE(line.ends_with(name_of(c.format))) << c.name << ": " << line;
    }
    EXPECT_EQ(compositor.has_pipeline(plan::Kernel::MBlur, TextureFormat::R16Float), c.float_maps) << c.name;

    const auto encode = [&](const doc::Document& doc) {
      CommandEncoder encoder("qv_compose");
      auto stats = compositor.encode_inner(*device, encoder, doc, Rect{0, 0, 300, 300}, {}, true);
      device->queue().submit({encoder.finish()});
      return stats;
    };
    device->clear_log();
    const auto styled = encode(d);
    if (c.float_maps) {
      ASSERT_TRUE(styled.has_value()) << c.name << ": " << styled.error().display();
      EXPECT_EQ(styled->fx_maps, 2u) << c.name;
    } else {
      ASSERT_FALSE(styled.has_value()) << c.name;
      EXPECT_EQ(styled.error().reason, "layer effects need float effect-map render targets, which this GPU lacks");
      EXPECT_EQ(compositor.supports(d), styled.error()) << c.name;
      ASSERT_TRUE(encode(plain).has_value()) << c.name;
    }
    const auto chunks = device->lines("texture qv_compose_chunk");
    ASSERT_FALSE(chunks.empty()) << c.name;
    for (const auto& line : chunks) EXPECT_TRUE(line.ends_with(name_of(c.acc))) << c.name << ": " << line;
    EXPECT_FALSE(health->fault().has_value()) << c.name << ": " << health::text(*health->fault());
  }

  // Neither accumulator format: no compositor, and the canvas stays on the CPU.
  recording::Options neither;
  neither.features[TextureFormat::Rgba32Float] = sampled_only;
  neither.features[TextureFormat::Rgba16Float] = sampled_only;
  auto device = recording::create(neither);
  const auto built = Compositor::try_new_with_format(*device, Compositor::preferred_acc_format(*device));
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error(),
            "couldn't build the compositor's pipelines: render pipeline `fs_content`: format Rgba16Float is not renderable");
}

TEST_F(Recorded, PassProgramsBuiltOncePerModeAndFlags) {
  const auto two_layers = [] {
    auto d = make_doc(512, 256);
    d.layers.push_back(noisy_layer("A", Rect{0, 0, 512, 256}, 1));
    d.layers.push_back(noisy_layer("B", Rect{0, 0, 512, 256}, 2));
    d.layers[0].blend = color::BlendMode::Multiply;
    d.layers[1].blend = color::BlendMode::Screen;
    return d;
  };
  const auto d = two_layers();
  device->clear_log();
  ASSERT_TRUE(encode(d, Rect{0, 0, 512, 256}).has_value());
  EXPECT_EQ(device->lines("pipeline fs_blend").size(), 2u) << "one program per blend mode";
  EXPECT_EQ(device->lines("pipeline fs_content").size(), 1u) << "both contents share one";
  EXPECT_EQ(device->lines("    pipeline fs_content").size(), 2u);
  device->clear_log();
  ASSERT_TRUE(encode(d, Rect{0, 0, 512, 256}).has_value());
  EXPECT_TRUE(device->lines("pipeline ").empty()) << "nothing is rebuilt for the next frame";

  // A software GL rasteriser draws each Content inside its layer's Blend.
  recording::Options software;
  software.adapter.backend = Backend::Gl;
  build(software);
  device->clear_log();
  ASSERT_TRUE(encode(d, Rect{0, 0, 512, 256}).has_value());
  EXPECT_TRUE(device->lines("    pipeline fs_content").empty());
  EXPECT_EQ(device->lines("    pipeline fs_blend").size(), 2u);
  EXPECT_FALSE(health->fault().has_value());
}

TEST_F(Recorded, ReleasedPageTexturesReusedOnlyWhenNothingRecordedReadsThem) {
  auto d = make_doc(512, 256);
  d.layers.push_back(noisy_layer("A", Rect{0, 0, 512, 256}, 1));
  const auto pages = [&] { return device->lines("texture qv_compose_layer").size(); };
  ASSERT_TRUE(encode(d, Rect{0, 0, 512, 256}).has_value());
  compositor->forget_doc(d.id);
  device->clear_log();
  ASSERT_TRUE(encode(d, Rect{0, 0, 512, 256}).has_value());
  EXPECT_EQ(pages(), 0u) << "the forgotten page's texture serves again";
  EXPECT_EQ(device->lines("  buffer copy qv_page_upload -> qv_compose_layer").size(), 1u);

  // An encoder not yet submitted still reads the page: a new texture then.
  CommandEncoder pending("qv_compose");
  ASSERT_TRUE(compositor->encode_inner(*device, pending, d, Rect{0, 0, 512, 256}, {}, false).has_value());
  compositor->forget_doc(d.id);
  device->clear_log();
  ASSERT_TRUE(encode(d, Rect{0, 0, 512, 256}).has_value());
  EXPECT_EQ(pages(), 1u);
  device->queue().submit({pending.finish()});
  EXPECT_FALSE(health->fault().has_value());
}

TEST_F(Recorded, TheChunkExample) {
  auto d = make_doc(5000, 3000);
  std::size_t tiles = 0;
  const auto stats = encode(d, Rect{0, 0, 5000, 3000}, &tiles);
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(stats->chunks, 6u);
  EXPECT_EQ(stats->chunk_tiles, 15u);
  EXPECT_EQ(tiles, 15u);
  EXPECT_EQ(stats->passes, 1u);
  EXPECT_EQ(stats->accumulators, 1u);

  tiles = 0;
  const auto outside = encode(d, Rect{6000, 0, 7000, 100}, &tiles);
  ASSERT_TRUE(outside.has_value());
  EXPECT_EQ(*outside, (Stats{.passes = 1, .accumulators = 1}));
  EXPECT_EQ(tiles, 0u);
}

TEST_F(Recorded, ClippedPassesSkipTilesTheyMiss) {
  auto d = make_doc(2048, 1024);
  d.layers.push_back(noisy_layer("small", Rect{10, 10, 60, 60}, 1));
  device->clear_log();
  ASSERT_TRUE(encode(d, Rect{0, 0, 2048, 1024}).has_value());
  // Two tiles: the Clear of slot 0 runs in both; the bounded layer's
  // Content and Blend only in the first, then its CopyRect.
  EXPECT_EQ(device->lines("  pass").size(), 2u + 2u);
  const auto copies = device->lines("  copy");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0], "  copy qv_compose_chunk level 0 at 10,10 -> qv_compose_chunk level 0 at 10,10 size 50x50");
  EXPECT_EQ(device->lines("    pipeline fs_content").size(), 1u);
  EXPECT_EQ(device->lines("    scissor 10,10 50x50").size(), 2u);
}

// A tile smaller than the accumulator has only its own part cleared: the
// load-op clear covers the whole texture.
TEST_F(Recorded, ClearsOnlyTheTilesPartOfAnAccumulator) {
  auto d = make_doc(1536, 1024);
  d.layers.push_back(tiled_layer(Rect{0, 0, 1536, 1024}));
  device->clear_log();
  ASSERT_TRUE(encode(d, Rect{0, 0, 1536, 1024}).has_value());
  const auto& log = device->log();
  std::size_t cleared = 0, zeroed = 0;
  for (std::size_t k = 0; k < log.size(); ++k) {
    if (log[k].starts_with("  pass qv_compose_pass") && log[k].ends_with(" clear")) ++cleared;
    if (log[k] != "    pipeline fs_zero") continue;
    ++zeroed;
    ASSERT_LT(k + 2, log.size());
    EXPECT_TRUE(log[k - 1].ends_with(" load"));
    EXPECT_EQ(log[k + 1], "    scissor 0,0 512x1024");
    EXPECT_EQ(log[k + 2], "    draw 3 1");
  }
  EXPECT_GT(cleared, 0u) << "the whole tile clears its accumulator";
  EXPECT_EQ(zeroed, cleared) << "the half tile clears its part of each";

  // An edit inside one tile redraws a smaller tile: nothing is cleared whole.
  device->clear_log();
  ASSERT_TRUE(encode(d, Rect{100, 100, 612, 612}).has_value());
  EXPECT_EQ(device->lines("    pipeline fs_zero").size(), cleared);
  EXPECT_EQ(device->lines("    scissor 0,0 512x512").size(), device->lines("    draw").size());
  for (const auto& line : device->lines("  pass qv_compose_pass")) EXPECT_TRUE(line.ends_with(" load")) << line;
}

TEST_F(Recorded, FlushesWaitForThePreviousSubmission) {
  auto d = make_doc(6144, 2048);
  d.layers.push_back(tiled_layer(Rect{0, 0, 6144, 2048}));
  compositor->state.page_budget = 1;
  compositor->state.fx_budget = 1;  // threshold 16 MiB: one 2048 x 2048 page reaches it
  const auto polls = device->polls();
  const auto stats = encode(d, Rect{0, 0, 6144, 2048});
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(stats->flushes, 3u);
  EXPECT_EQ(device->polls() - polls, 2u);  // each flush after the first waits for its predecessor
  EXPECT_EQ(stats->tiles_uploaded, 24u * 8u);
}

TEST_F(Recorded, AFaultAfterAFlushStopsTheEncode) {
  auto d = make_doc(6144, 2048);
  d.layers.push_back(tiled_layer(Rect{0, 0, 6144, 2048}));
  compositor->state.page_budget = 1;
  compositor->state.fx_budget = 1;
  device->clear_log();
  device->inject_error({ErrorFilter::Validation, "boom"});
  const auto stats = encode(d, Rect{0, 0, 6144, 2048});
  ASSERT_FALSE(stats.has_value());
  EXPECT_EQ(stats.error().reason, "GPU error: boom");
  EXPECT_EQ(device->lines("    pipeline fs_content").size(), 4u) << "one chunk of four tiles was drawn";

  // A faulted device refuses the next encode before recording anything.
  device->clear_log();
  const auto next = encode(make_doc(64, 64), Rect{0, 0, 64, 64});
  ASSERT_FALSE(next.has_value());
  EXPECT_EQ(next.error().reason, "GPU error: boom");
  EXPECT_TRUE(device->lines("  pass").empty());
}

// Sizes from document data must never reach the device: a colour lookup
// table with more rows than the texture limit and a pattern wider than the
// device's textures are refused, the document goes to the CPU, and the next
// document is still drawn on the GPU.
TEST_F(Recorded, OversizedTexturesAreRefusedBeforeTheDevice) {
  compositor->set_texture_limit(256);
  auto look = make_doc(64, 64);
  look.layers.push_back(noisy_layer("A", Rect{0, 0, 64, 64}, 1));
  doc::adjust::ColorLookup lookup;
  lookup.size = 71;
  lookup.lut = base::SharedBlock<std::vector<float>>(std::make_shared<std::vector<float>>(3 * 71 * 71 * 71, 0.5f));
  look.layers.push_back(doc::Layer::create("Look", doc::adjust::Adjustment{lookup}));
  const auto why = compositor->supports(look);
  ASSERT_TRUE(why.has_value());
  EXPECT_EQ(why->display(), "GPU compositor: lookup table of `Look` too large for the GPU path");
  device->clear_log();
  const auto refused = encode(look, Rect{0, 0, 64, 64});
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(device->lines("texture qv_compose_lut").empty());

  auto wide = make_doc(64, 64);
  wide.patterns.push_back(doc::pattern::Pattern::create("wide", raster::Surface::create(kRgba8), 9000, 4));
  wide.layers.push_back(doc::Layer::create("P", doc::Fill{doc::PatternFill{.name = "wide", .id = wide.patterns[0].id}}));
  const auto pattern_why = compositor->supports(wide);
  ASSERT_TRUE(pattern_why.has_value());
  EXPECT_EQ(pattern_why->reason, "pattern `wide` larger than the GPU texture limit");
  EXPECT_TRUE(device->lines("texture qv_pattern").empty());

  auto plain = make_doc(64, 64);
  plain.layers.push_back(noisy_layer("A", Rect{0, 0, 64, 64}, 1));
  EXPECT_EQ(compositor->supports(plain), std::nullopt);
  const auto drawn = encode(plain, Rect{0, 0, 64, 64});
  ASSERT_TRUE(drawn.has_value());
  EXPECT_FALSE(health->fault().has_value());
  EXPECT_EQ(device->lines("    pipeline fs_blend").size(), 1u);
}

TEST_F(Recorded, ResidencyAcrossEncodes) {
  auto d = make_doc(600, 300);
  d.layers.push_back(noisy_layer("A", Rect{0, 0, 600, 300}, 1));
  auto first = encode(d, Rect{0, 0, 600, 300});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->tiles_uploaded, 6u);
  device->clear_log();
  auto second = encode(d, Rect{0, 0, 600, 300});
  EXPECT_EQ(second->tiles_uploaded, 0u);
  EXPECT_TRUE(device->lines("write_texture qv_compose_layer").empty());
  // A deleted layer's page goes at the end of the encode.
  d.layers.clear();
  encode(d, Rect{0, 0, 600, 300});
  EXPECT_TRUE(compositor->state.resident.entries().empty());
}

}  // namespace
}  // namespace quorvantis::gpu
