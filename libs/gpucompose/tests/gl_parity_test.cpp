// Parity of the GPU compositor with the CPU compositor on llvmpipe: every
// document is planned, encoded into accumulators and read back, then
// compared with render_tiled channel by channel on straight floats.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "../../compose/tests/compose_test_support.h"
#include "../../compose/tests/golden_scenes.h"
#include "quorvantis/codecs/image.h"
#include "quorvantis/compose/render.h"
#include "quorvantis/gpu/gl.h"
#include "quorvantis/gpucompose/compositor.h"

namespace quorvantis::gpu {
namespace {

using color::BlendMode;
using color::ColorMode;
using color::SampleType;
using compose::test::make_doc;
using compose::test::painted;
using doc::Layer;
using geom::Rect;

constexpr std::int32_t kSide = 64;
const Rect kAll{0, 0, kSide, kSide};

class GlParity : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto ctx = gl::EglContext::create();
    if (!ctx) {
      error_ = ctx.error();
      return;
    }
    context_ = std::move(*ctx);
  }
  static void TearDownTestSuite() { context_.reset(); }
  void SetUp() override {
    if (!context_) GTEST_SKIP() << error_;
    auto d = gl::create_device();
    ASSERT_TRUE(d) << d.error();
    device_ = *d;
    health_ = health::DeviceHealth::watch(*device_);
    build(Compositor::preferred_acc_format(*device_));
  }
  void build(TextureFormat format) {
    auto built = Compositor::try_new_with_format(*device_, format);
    ASSERT_TRUE(built) << built.error();
    compositor_ = std::make_unique<Compositor>(std::move(*built));
    compositor_->set_health(health_);
  }
  void TearDown() override {
    compositor_.reset();
    device_.reset();
  }

  // The composite of `rect` (the whole document by default), tile by tile
  // copied out of the output accumulator and read back as straight floats.
  std::vector<float> gpu_render(const doc::Document& document, std::optional<Rect> rect = std::nullopt) {
    const Rect r = rect.value_or(Rect{0, 0, static_cast<std::int32_t>(document.size.width),
                                      static_cast<std::int32_t>(document.size.height)});
    const auto w = static_cast<std::uint32_t>(r.width());
    const auto h = static_cast<std::uint32_t>(r.height());
    const TextureFormat format = compositor_->acc_format();
    auto target = device_->create_texture({"parity_out", {w, h, 1}, 1, 1, TextureDimension::D2, format,
                                           TextureUsage::CopySrc | TextureUsage::CopyDst | TextureUsage::RenderAttachment});
    CommandEncoder encoder("qv_compose");
    auto stats = compositor_->encode_inner(
        *device_, encoder, document, r,
        [&](CommandEncoder& e, const ChunkOut& c) {
          e.copy_texture_to_texture(
              {c.texture, 0, {}},
              {target, 0, {static_cast<std::uint32_t>(c.rect.x0 - r.x0), static_cast<std::uint32_t>(c.rect.y0 - r.y0), 0}},
              {static_cast<std::uint32_t>(c.rect.width()), static_cast<std::uint32_t>(c.rect.height()), 1});
        },
        true);
    EXPECT_TRUE(stats.has_value()) << (stats ? "" : stats.error().display());
    if (!stats) return {};
    last_stats_ = *stats;
    device_->queue().submit({encoder.finish()});
    const auto bytes = gl::read_texture(*device_, target, 0);
    std::vector<float> px(std::size_t{w} * h * 4);
    if (format == TextureFormat::Rgba16Float) {
      for (std::size_t i = 0; i < px.size(); ++i)
        px[i] = codecs::f16_to_f32(static_cast<std::uint16_t>(bytes[i * 2] | (bytes[i * 2 + 1] << 8)));
    } else {
      std::memcpy(px.data(), bytes.data(), px.size() * 4);
    }
    EXPECT_FALSE(health_->fault().has_value()) << health::text(*health_->fault());
    return px;
  }

  // Largest channel difference; colours only where either side is not transparent.
  float compare(const doc::Document& document, std::string* where = nullptr) {
    const Rect all{0, 0, static_cast<std::int32_t>(document.size.width), static_cast<std::int32_t>(document.size.height)};
    const std::int32_t side = all.width();
    const auto cpu = compose::render_tiled(document, all, 256);
    EXPECT_TRUE(cpu.has_value());
    const auto gpu = gpu_render(document);
    if (!cpu || gpu.empty()) return 1e9f;
    float worst = 0.0f;
    for (std::size_t i = 0; i < cpu->pixels.size(); ++i) {
      const auto& c = cpu->pixels[i];
      const bool visible = c[3] > 1e-6f || gpu[i * 4 + 3] > 1e-6f;
      for (std::size_t ch = 0; ch < 4; ++ch) {
        if (ch < 3 && !visible) continue;
        const float d = std::fabs(c[ch] - gpu[i * 4 + ch]);
        if (!(d <= worst)) {
          worst = std::isnan(d) ? 1e9f : d;
          if (where)
            *where = "pixel " + std::to_string(i % side) + "," + std::to_string(i / side) + " ch " +
                     std::to_string(ch) + " cpu " + std::to_string(c[ch]) + " gpu " + std::to_string(gpu[i * 4 + ch]);
        }
      }
    }
    return worst;
  }

  static inline std::unique_ptr<gl::EglContext> context_;
  static inline std::string error_;
  std::shared_ptr<gl::GlDevice> device_;
  std::shared_ptr<health::DeviceHealth> health_;
  std::unique_ptr<Compositor> compositor_;
  Stats last_stats_;
};

// Values on a grid of 1/256 survive every page format exactly; integer
// documents quantise them to their own steps.
Layer grid_layer(std::string name, const color::PixelFormat& format, int seed, BlendMode mode = BlendMode::Normal,
                 float opacity = 1.0f, Rect rect = kAll) {
  auto f = [seed, &format](std::int32_t x, std::int32_t y) {
    std::uint32_t h = (static_cast<std::uint32_t>(x) * 73856093u) ^ (static_cast<std::uint32_t>(y) * 19349663u) ^
                      (static_cast<std::uint32_t>(seed) * 83492791u);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    std::vector<float> v;
    const std::size_t colours = color::channels(format.mode);
    for (std::size_t c = 0; c < colours; ++c) v.push_back(static_cast<float>((h >> (c * 8)) & 255u) / 256.0f);
    // Some fully transparent, some opaque, the rest partly covered.
    const std::uint32_t a = (h >> 24) & 255u;
    v.push_back(a < 24 ? 0.0f : a > 200 ? 1.0f : static_cast<float>(a) / 256.0f);
    return v;
  };
  Layer l = Layer::create(std::move(name), painted(format, rect, f));
  l.blend = mode;
  l.opacity = opacity;
  return l;
}

color::PixelFormat format_for(ColorMode mode, SampleType depth) { return {mode, depth, true}; }

struct Depth {
  const char* name;
  ColorMode mode;
  SampleType depth;
  float tolerance;   // plain kernels
  float tolerance_pow;  // kernels with pow, exp, sqrt or Lab
};

// 16-bit layers reach the GPU as half floats, so their values carry the
// half-float step (2^-11 near 1) beside the CPU's exact 16-bit values.
const Depth kDepths[] = {
    {"8-bit", ColorMode::Rgb, SampleType::U8, 1e-5f, 5e-4f},
    {"16-bit", ColorMode::Rgb, SampleType::U16, 5e-4f, 1e-3f},
    {"32-bit", ColorMode::Rgb, SampleType::F32, 1e-5f, 5e-4f},
    {"Lab", ColorMode::Lab, SampleType::U8, 1e-5f, 5e-4f},
};

bool uses_pow(BlendMode mode) {
  return mode == BlendMode::SoftLight || mode == BlendMode::Hue || mode == BlendMode::Saturation ||
         mode == BlendMode::Color || mode == BlendMode::Luminosity;
}

TEST_F(GlParity, BlendModesAtEveryDepth) {
  for (const auto& depth : kDepths) {
    for (int m = 0; m < 28; ++m) {
      const auto mode = static_cast<BlendMode>(m);
      auto d = make_doc(kSide, kSide, depth.mode, depth.depth);
      // Lab documents get 8-bit RGB layers: their pages hold the stored bytes,
      // while Lab pixels would reach the GPU quantised to 8-bit display RGB.
      const auto format = format_for(depth.mode == ColorMode::Lab ? ColorMode::Rgb : depth.mode, depth.depth);
      d.layers.push_back(grid_layer("base", format, 1));
      d.layers.push_back(grid_layer("top", format, 2, mode, 0.75f));
      std::string where;
      const float worst = compare(d, &where);
      const bool lab_normal = depth.mode == ColorMode::Lab && (mode == BlendMode::Normal || mode == BlendMode::PassThrough);
      const float tolerance = lab_normal || uses_pow(mode) ? depth.tolerance_pow : depth.tolerance;
      EXPECT_LE(worst, tolerance) << depth.name << " mode " << m << " " << where;
    }
  }
}

TEST_F(GlParity, MasksClippingGroupsAndBounds) {
  const auto format = format_for(ColorMode::Rgb, SampleType::U8);
  auto masked = [&](Layer l, bool texels) {
    l.mask = doc::LayerMask::reveal_all();
    l.mask->density = 0.8f;
    if (texels)
      l.mask->surface = painted({ColorMode::Grayscale, SampleType::U8, false}, Rect{8, 8, 40, 50},
                                [](std::int32_t x, std::int32_t y) {
                                  return std::vector<float>{static_cast<float>((x * 7 + y * 3) % 256) / 255.0f};
                                });
    return l;
  };
  auto clipped = [](Layer l) {
    l.clipped = true;
    return l;
  };
  auto group = [](std::vector<Layer> children, BlendMode mode, float opacity = 1.0f) {
    doc::GroupContent g;
    g.children = std::move(children);
    Layer l = Layer::create("group", std::move(g));
    l.blend = mode;
    l.opacity = opacity;
    return l;
  };
  struct Case {
    const char* name;
    std::function<void(doc::Document&)> fill;
  };
  const std::vector<Case> cases{
      {"mask without texels", [&](auto& d) { d.layers.push_back(masked(grid_layer("a", format, 1), false)); }},
      {"mask with texels",
       [&](auto& d) {
         d.layers.push_back(grid_layer("a", format, 1));
         d.layers.push_back(masked(grid_layer("b", format, 2, BlendMode::Multiply, 0.9f), true));
       }},
      {"clipping",
       [&](auto& d) {
         d.layers.push_back(grid_layer("base", format, 1));
         d.layers.push_back(grid_layer("mid", format, 2));
         d.layers.push_back(clipped(grid_layer("c1", format, 3, BlendMode::Screen, 0.7f)));
         d.layers.push_back(clipped(grid_layer("c2", format, 4, BlendMode::Overlay)));
       }},
      {"bounded layer",
       [&](auto& d) {
         d.layers.push_back(grid_layer("base", format, 1));
         d.layers.push_back(grid_layer("small", format, 2, BlendMode::Difference, 1.0f, Rect{3, 5, 30, 20}));
       }},
      {"isolated group with mask",
       [&](auto& d) {
         d.layers.push_back(grid_layer("base", format, 1));
         d.layers.push_back(
             masked(group({grid_layer("a", format, 2), grid_layer("b", format, 3, BlendMode::Multiply)},
                          BlendMode::Normal, 0.8f),
                    true));
       }},
      {"pass-through group with clipped layers",
       [&](auto& d) {
         d.layers.push_back(grid_layer("base", format, 1));
         d.layers.push_back(group({grid_layer("a", format, 2, BlendMode::Screen), grid_layer("b", format, 3)},
                                  BlendMode::PassThrough, 0.6f));
         d.layers.push_back(clipped(grid_layer("c", format, 4, BlendMode::Multiply)));
       }},
      {"channel restriction",
       [&](auto& d) {
         d.layers.push_back(grid_layer("base", format, 1));
         auto l = grid_layer("r", format, 2);
         l.excluded_channels = 0b010;
         d.layers.push_back(std::move(l));
       }},
      {"artboard",
       [&](auto& d) {
         auto g = group({grid_layer("a", format, 2)}, BlendMode::Normal);
         g.group()->artboard = doc::comps::Artboard{Rect{-10, 12, 40, 90}, doc::comps::WhiteBackground{}, ""};
         d.layers.push_back(grid_layer("base", format, 1));
         d.layers.push_back(std::move(g));
       }},
  };
  for (const auto& c : cases) {
    auto d = make_doc(kSide, kSide);
    c.fill(d);
    std::string where;
    EXPECT_LE(compare(d, &where), 1e-5f) << c.name << " " << where;
  }
}

TEST_F(GlParity, Adjustments) {
  namespace adj = doc::adjust;
  struct Case {
    const char* name;
    adj::Adjustment adjustment;
    float tolerance;
  };
  adj::Levels levels;
  levels.master.gamma = 1.4f;
  levels.master.in_black = 0.1f;
  adj::Curves curves;
  curves.master = {{0.0f, 0.0f}, {0.3f, 0.45f}, {1.0f, 1.0f}};
  adj::HueSaturation hue;
  hue.hue = 30.0f;
  hue.saturation = 20.0f;
  hue.ranges[1].saturation = -40.0f;
  adj::HueSaturation colorize;
  colorize.colorize = true;
  colorize.hue = 200.0f;
  colorize.lightness = 10.0f;
  adj::ColorBalance balance;
  balance.midtones = {20.0f, -10.0f, 5.0f};
  adj::BlackWhite bw;
  bw.tint = std::array<float, 3>{0.9f, 0.8f, 0.6f};
  adj::ChannelMixer mixer;
  mixer.matrix[0] = {0.5f, 0.3f, 0.2f, 0.05f};
  adj::SelectiveColor selective;
  selective.adjustments[0] = {20.0f, -10.0f, 5.0f, 3.0f};
  selective.adjustments[7] = {-5.0f, 5.0f, 10.0f, 0.0f};
  adj::GradientMap gradient;
  gradient.stops = {{0.0f, {0.1f, 0.0f, 0.3f}}, {0.6f, {0.9f, 0.5f, 0.1f}}, {1.0f, {1.0f, 1.0f, 0.9f}}};
  const std::vector<Case> cases{
      {"invert", adj::Invert{}, 1e-5f},
      {"brightness legacy", adj::BrightnessContrast{20.0f, 30.0f, true}, 1e-5f},
      {"brightness modern", adj::BrightnessContrast{20.0f, 30.0f, false}, 5e-4f},
      {"exposure", adj::Exposure{0.5f, 0.01f, 1.1f}, 5e-4f},
      {"levels", levels, 1e-5f},
      {"curves", curves, 1e-5f},
      {"hue/saturation", hue, 5e-4f},
      {"colorize", colorize, 5e-4f},
      {"vibrance", adj::Vibrance{40.0f, 10.0f}, 5e-4f},
      {"color balance", balance, 1e-5f},
      {"black & white", bw, 1e-5f},
      {"photo filter", adj::PhotoFilter{}, 5e-4f},
      {"channel mixer", mixer, 1e-5f},
      {"selective color", selective, 1e-5f},
      {"gradient map", gradient, 1e-5f},
  };
  const auto format = format_for(ColorMode::Rgb, SampleType::U8);
  for (const auto& c : cases) {
    auto d = make_doc(kSide, kSide);
    d.layers.push_back(grid_layer("base", format, 1));
    auto l = Layer::create(c.name, c.adjustment);
    l.opacity = 0.85f;
    d.layers.push_back(std::move(l));
    std::string where;
    // Results of 8-bit documents are quantised to 1/255 steps on both sides;
    // a value within the tolerance of a half step may round either way.
    const float worst = compare(d, &where);
    EXPECT_TRUE(worst <= c.tolerance || std::fabs(worst - 1.0f / 255.0f) <= c.tolerance)
        << c.name << " " << worst << " " << where;
  }
}

TEST_F(GlParity, GradientFills) {
  for (int style = 0; style < 5; ++style) {
    for (const bool dither : {false, true}) {
      auto d = make_doc(kSide, kSide);
      doc::GradientFill g;
      g.stops = {{0.0f, color::Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}}, {1.0f, color::Color{ColorMode::Rgb, {0, 0, 1, 0}, 1}}};
      g.style = static_cast<doc::GradientStyle>(style);
      g.angle = 30.0f;
      g.dither = dither;
      g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.5f}};
      d.layers.push_back(Layer::create("gradient", doc::Fill{g}));
      std::string where;
      EXPECT_LE(compare(d, &where), 5e-4f) << "style " << style << " dither " << dither << " " << where;
    }
  }
}

TEST_F(GlParity, PatternFills) {
  struct Case {
    const char* name;
    float scale;
    float angle;
    bool link;
  };
  for (const auto& c : {Case{"plain", 1.0f, 0.0f, true}, Case{"scaled", 1.5f, 0.0f, false},
                        Case{"rotated", 0.75f, 30.0f, true}}) {
    auto d = make_doc(kSide, kSide);
    const auto tile = painted(compose::test::kRgba8, Rect{0, 0, 5, 3}, [](std::int32_t x, std::int32_t y) {
      return std::vector<float>{static_cast<float>(x) / 4.0f, static_cast<float>(y) / 2.0f, 0.5f,
                                (x + y) % 3 == 0 ? 0.5f : 1.0f};
    });
    d.patterns.push_back(doc::pattern::Pattern::create("tile", tile, 5, 3));
    d.layers.push_back(grid_layer("base", format_for(ColorMode::Rgb, SampleType::U8), 1));
    doc::PatternFill fill{.name = "tile", .scale = c.scale, .id = d.patterns[0].id, .angle = c.angle, .link = c.link,
                          .phase = {2.0f, 1.0f}};
    auto l = Layer::create("pattern", doc::Fill{fill});
    l.opacity = 0.8f;
    d.layers.push_back(std::move(l));
    std::string where;
    EXPECT_LE(compare(d, &where), 5e-4f) << c.name << " " << where;
  }
}

// The CPU compositor's golden scenes: every effect kind, the fill kinds and
// a split shape, all drawn on the GPU.
TEST_F(GlParity, GoldenScenes) {
  for (const auto& scene : compose::test::golden_test::scenes()) {
    const doc::Document d = scene.build();
    const auto why = compositor_->supports(d);
    EXPECT_FALSE(why.has_value()) << scene.name << ": " << why->reason;
    std::string where;
    EXPECT_LE(compare(d, &where), 5e-4f) << scene.name << " " << where;
  }
}

TEST_F(GlParity, SecondEncodeUploadsNothingAndOneEditUploadsOneTile) {
  auto d = make_doc(600, 300);
  const auto format = format_for(ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(grid_layer("a", format, 1, BlendMode::Normal, 1.0f, Rect{0, 0, 600, 300}));
  const auto encode = [&] {
    CommandEncoder encoder("qv_compose");
    auto stats = compositor_->encode_inner(*device_, encoder, d, Rect{0, 0, 600, 300}, {}, true);
    device_->queue().submit({encoder.finish()});
    return stats ? *stats : Stats{};
  };
  EXPECT_EQ(encode().tiles_uploaded, 6u);
  EXPECT_EQ(encode().tiles_uploaded, 0u);
  std::get<raster::Surface>(d.layers[0].content).write_pixel(300, 10, std::vector<float>{1, 1, 1, 1});
  EXPECT_EQ(encode().tiles_uploaded, 1u);
}


// Half-float accumulators, as on a device that cannot render to
// rgba32float: every store rounds to the half-float step (2^-11 just below
// 1), a few stores per pixel. 32-bit documents show that error alone; in
// 8-bit ones it may also move a result to the next 1/255 step.
TEST_F(GlParity, HalfFloatAccumulators) {
  build(TextureFormat::Rgba16Float);
  ASSERT_EQ(compositor_->acc_format(), TextureFormat::Rgba16Float);
  constexpr float kHalf = 2e-3f;
  constexpr float kHalf8 = 1.0f / 255.0f + 1e-3f;
  struct Case {
    const char* name;
    std::function<void(doc::Document&)> fill;
    float tolerance = kHalf;
  };
  const auto format = format_for(ColorMode::Rgb, SampleType::F32);
  // Values up to 3 stay above 1 in the accumulators (step 2^-9 there).
  const auto bright = [&](std::string name, int seed, BlendMode mode) {
    Layer l = grid_layer(std::move(name), format, seed, mode);
    auto& surface = std::get<raster::Surface>(l.content);
    std::vector<float> px = surface.read_region(kAll).value();
    for (std::size_t i = 0; i < px.size(); ++i)
      if (i % 4 != 3) px[i] *= 3.0f;
    surface.write_region(kAll, px);
    return l;
  };
  const std::vector<Case> cases{
      {"high dynamic range",
       [&](auto& d) {
         d.layers.push_back(bright("base", 1, BlendMode::Normal));
         d.layers.push_back(bright("add", 2, BlendMode::LinearDodge));
       },
       3.0f * kHalf},
      {"blend modes",
       [&](auto& d) {
         d.layers.push_back(grid_layer("base", format, 1));
         d.layers.push_back(grid_layer("multiply", format, 2, BlendMode::Multiply, 0.8f));
         d.layers.push_back(grid_layer("soft light", format, 3, BlendMode::SoftLight, 0.6f));
         d.layers.push_back(grid_layer("difference", format, 4, BlendMode::Difference, 1.0f, Rect{5, 7, 50, 40}));
       }},
      {"clipped group with mask and curves",
       [&](auto& d) {
         d.layers.push_back(grid_layer("base", format, 1));
         doc::GroupContent g;
         g.children = {grid_layer("a", format, 2), grid_layer("b", format, 3, BlendMode::Screen, 0.7f)};
         auto group = Layer::create("group", std::move(g));
         group.blend = BlendMode::Normal;
         group.mask = doc::LayerMask::reveal_all();
         group.mask->density = 0.6f;
         d.layers.push_back(std::move(group));
         auto clipped = grid_layer("c", format, 4, BlendMode::Overlay);
         clipped.clipped = true;
         d.layers.push_back(std::move(clipped));
         doc::adjust::Curves curves;
         curves.master = {{0.0f, 0.0f}, {0.3f, 0.45f}, {1.0f, 1.0f}};
         d.layers.push_back(Layer::create("curves", curves));
       }},
  };
  for (const auto& c : cases) {
    auto d = make_doc(kSide, kSide, ColorMode::Rgb, SampleType::F32);
    c.fill(d);
    std::string where;
    EXPECT_LE(compare(d, &where), c.tolerance) << c.name << " " << where;
  }
  for (const auto& scene : compose::test::golden_test::scenes()) {
    std::string where;
    EXPECT_LE(compare(scene.build(), &where), kHalf8) << scene.name << " " << where;
  }
}

// A styled layer drawn whole and, under a texture limit of 256, page by
// page; then edited, so that only the damaged parts of its maps are redone.
TEST_F(GlParity, EffectMapsPerPageAndAfterAnEdit) {
  namespace de = doc::effects;
  // Two discs and a bar: 520 pixels wide, with holes in its coverage.
  const Rect canvas{0, 0, 600, 300};
  auto blob = [&] {
    return painted(compose::test::kRgba8, canvas, [](std::int32_t x, std::int32_t y) {
      const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
      const float a = std::clamp(100.0f - std::hypot(fx - 150.0f, fy - 150.0f) + 0.5f, 0.0f, 1.0f);
      const float b = std::clamp(110.0f - std::hypot(fx - 420.0f, fy - 140.0f) + 0.5f, 0.0f, 1.0f);
      const float bar = fx > 150.0f && fx < 420.0f && fy > 130.5f && fy < 170.25f ? 1.0f : 0.0f;
      const float hole = std::hypot(fx - 420.0f, fy - 140.0f) < 30.0f ? 0.0f : 1.0f;
      return std::vector<float>{0.9f, 0.6f, 0.2f, std::max({a, b * hole, bar})};
    });
  };
  auto shadow = compose::test::shadow(9, 12, 0.25f);
  shadow.common.opacity = 0.8f;
  auto glow = compose::test::glow(10, de::GlowTechnique::Precise, 0.2f);
  const std::vector<de::Effect> effects{
      de::Effect{std::in_place_index<de::kDropShadow>, shadow},
      de::Effect{std::in_place_index<de::kOuterGlow>, glow},
      de::Effect{std::in_place_index<de::kStroke>, compose::test::stroke_fx(4, de::StrokePosition::Center)},
      de::Effect{std::in_place_index<de::kBevelEmboss>, compose::test::bevel(de::BevelStyle::InnerBevel, 8)},
  };
  for (const std::uint32_t limit : {8192u, 256u}) {
    compositor_->set_texture_limit(limit);
    auto d = make_doc(canvas.width(), canvas.height());
    d.layers.push_back(grid_layer("base", format_for(ColorMode::Rgb, SampleType::U8), 1, BlendMode::Normal, 1.0f, canvas));
    d.layers.push_back(compose::test::styled(compose::test::raster_layer("blob", blob()), effects));
    ASSERT_EQ(compositor_->supports(d), std::nullopt);
    std::string where;
    EXPECT_LE(compare(d, &where), 5e-4f) << "limit " << limit << " " << where;
    const auto pages = compositor_->state.fx.size();
    EXPECT_EQ(pages, limit == 256 ? 6u : 1u);

    // Fill the hole and cut a notch into the first disc's rim, in tile (1, 0).
    auto& surface = std::get<raster::Surface>(d.layers[1].content);
    surface.write_region(Rect{390, 110, 450, 170}, std::vector<float>(60 * 60 * 4, 1.0f));
    surface.write_region(Rect{236, 130, 256, 150}, std::vector<float>(20 * 20 * 4, 0.0f));
    EXPECT_LE(compare(d, &where), 5e-4f) << "limit " << limit << " edited " << where;
    EXPECT_EQ(last_stats_.fx_shapes, limit == 256 ? 6u : 1u);

    // Moved by whole pixels: the whole layer's maps follow it unchanged.
    surface = surface.translated(-13, 7, surface.content_bounds());
    EXPECT_LE(compare(d, &where), 5e-4f) << "limit " << limit << " moved " << where;
    if (limit != 256) {
      EXPECT_EQ(last_stats_.fx_maps, 0u);
    }
  }
}


// Styled layers whose maps depend on more than their own tiles: a group's
// children, a fill's parameters, a mask. Each is drawn, changed, and drawn
// again from the cached maps.
TEST_F(GlParity, StyledLayersAfterAChange) {
  namespace de = doc::effects;
  const auto format = format_for(ColorMode::Rgb, SampleType::U8);
  const std::vector<de::Effect> effects{
      de::Effect{std::in_place_index<de::kDropShadow>, compose::test::shadow(4, 6, 0.3f)},
      de::Effect{std::in_place_index<de::kStroke>, compose::test::stroke_fx(2, de::StrokePosition::Outside)},
  };
  struct Case {
    const char* name;
    std::function<Layer()> make;
    std::function<void(Layer&)> change;
  };
  const std::vector<Case> cases{
      {"group after a child edit",
       [&] {
         doc::GroupContent g;
         g.children = {grid_layer("a", format, 2, BlendMode::Normal, 1.0f, Rect{10, 12, 40, 44})};
         return compose::test::styled(Layer::create("group", std::move(g)), effects);
       },
       [](Layer& l) {
         std::get<raster::Surface>(l.group()->children[0].content)
             .write_region(Rect{30, 30, 50, 50}, std::vector<float>(20 * 20 * 4, 1.0f));
       }},
      {"solid fill under a changed mask",
       [&] {
         auto l = compose::test::styled(Layer::create("fill", doc::Fill{compose::test::rgb(0.2f, 0.5f, 0.9f)}),
                                        effects);
         l.mask = doc::LayerMask::reveal_all();
         l.mask->surface = compose::test::solid({ColorMode::Grayscale, SampleType::U8, false}, Rect{0, 0, 64, 64}, {0.0f});
         l.mask->surface.write_region(Rect{16, 16, 48, 40}, std::vector<float>(32 * 24, 1.0f));
         return l;
       },
       [](Layer& l) { l.mask->surface.write_region(Rect{8, 40, 30, 58}, std::vector<float>(22 * 18, 1.0f)); }},
      {"layer whose mask is disabled",
       [&] {
         auto l = compose::test::styled(compose::test::raster_layer(
                                            "masked", compose::test::solid(compose::test::kRgba8, Rect{8, 8, 56, 56},
                                                                           {0.9f, 0.1f, 0.1f, 1.0f})),
                                        effects);
         l.mask = doc::LayerMask::reveal_all();
         l.mask->surface = compose::test::solid({ColorMode::Grayscale, SampleType::U8, false}, Rect{0, 0, 64, 64}, {0.0f});
         l.mask->surface.write_region(Rect{20, 20, 44, 44}, std::vector<float>(24 * 24, 1.0f));
         return l;
       },
       [](Layer& l) { l.mask->enabled = false; }},
  };
  for (const auto& c : cases) {
    auto d = make_doc(kSide, kSide);
    d.layers.push_back(grid_layer("base", format, 1));
    d.layers.push_back(c.make());
    ASSERT_EQ(compositor_->supports(d), std::nullopt) << c.name;
    std::string where;
    EXPECT_LE(compare(d, &where), 5e-4f) << c.name << " " << where;
    c.change(d.layers[1]);
    EXPECT_LE(compare(d, &where), 5e-4f) << c.name << " changed " << where;
  }
}

// Effects wider than the 512 pixels that distance fields are computed
// around each band: two thin bars 1554 rows apart, so that the middle rows
// lie more than 512 pixels from both.
TEST_F(GlParity, EffectsBeyondTheFieldReach) {
  namespace de = doc::effects;
  const Rect canvas{0, 0, 64, 1562};
  struct Case {
    const char* name;
    de::Effect effect;
  };
  const Case cases[] = {
      {"outside stroke 800",
       de::Effect{std::in_place_index<de::kStroke>, compose::test::stroke_fx(800, de::StrokePosition::Outside)}},
      {"precise glow 900",
       de::Effect{std::in_place_index<de::kOuterGlow>, compose::test::glow(900, de::GlowTechnique::Precise)}},
  };
  for (const auto& c : cases) {
    auto d = make_doc(canvas.width(), canvas.height());
    auto bars = compose::test::solid(compose::test::kRgba8, Rect{0, 0, 64, 4}, {1, 0, 0, 1});
    bars.write_region(Rect{0, 1558, 64, 1562}, std::vector<float>(64 * 4 * 4, 1.0f));
    d.layers.push_back(compose::test::styled(compose::test::raster_layer("bars", std::move(bars)), {c.effect}));
    ASSERT_EQ(compositor_->supports(d), std::nullopt) << c.name;
    std::string where;
    EXPECT_LE(compare(d, &where), 5e-4f) << c.name << " " << where;
    // Half of the lower bar goes: the fields change far beyond the edited tile.
    std::get<raster::Surface>(d.layers[0].content).write_region(Rect{0, 1558, 32, 1562}, std::vector<float>(32 * 4 * 4, 0.0f));
    EXPECT_LE(compare(d, &where), 5e-4f) << c.name << " edited " << where;
  }
}

}  // namespace
}  // namespace quorvantis::gpu
