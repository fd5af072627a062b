// The GPU canvas on OpenGL (an EGL surfaceless llvmpipe context): tiles
// written by the CPU road, mip levels, the encode program and probes of the
// canvas program drawn into an offscreen surface.

#include <gtest/gtest.h>

#include <cmath>

#include "app_harness.h"
#include "quorvantis/compose/render.h"
#include "quorvantis/gpu/gl.h"
#include "quorvantis/ui/app/gpu_canvas.h"

namespace quorvantis::ui::gpu_canvas {
namespace {

using test_support::small_document;
constexpr std::uint32_t kAll = gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst |
                               gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment;
constexpr std::uint32_t kW = 96, kH = 64;

class CanvasGl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto ctx = gpu::gl::EglContext::create();
    if (ctx) context_ = std::move(*ctx);
    else error_ = ctx.error();
  }
  static void TearDownTestSuite() { context_.reset(); }
  void SetUp() override {
    if (!context_) GTEST_SKIP() << error_;
    auto d = gpu::gl::create_device();
    ASSERT_TRUE(d) << d.error();
    device_ = *d;
    canvas_.emplace(GpuCanvas::with_tile(RenderState{device_}, 64));
    surface_ = device_->create_texture({"surface", {kW, kH, 1}, 1, 1, gpu::TextureDimension::D2,
                                        gpu::TextureFormat::Rgba8Unorm, kAll});
    device_->set_surface(surface_);
  }
  void TearDown() override {
    if (!context_) return;
    EXPECT_FALSE(canvas_->health->fault()) << fault_text(*canvas_->health->fault());
    canvas_.reset();
    surface_.reset();
    device_.reset();
  }
  Resources& resources() { return *canvas_->render_state().renderer->resources; }

  // Draws `cb` over the whole surface (cleared to mid grey first) and
  // returns the surface, rows from the top.
  std::vector<std::uint8_t> draw(CanvasCallback cb) {
    gpu::CommandEncoder clear("clear");
    clear.begin_render_pass({"clear", {nullptr, gpu::LoadOp::Clear, {0.5, 0.5, 0.5, 1}}, {kW, kH, 1}}).end();
    device_->queue().submit({clear.finish()});
    cb.rect = Rect::from_min_max({0, 0}, {static_cast<float>(kW), static_cast<float>(kH)});
    canvas_->draw(cb, PaintInfo{cb.rect, 1.0f, kW, kH});
    auto bottom_up = gpu::gl::read_texture(*device_, surface_, 0);
    std::vector<std::uint8_t> rows(bottom_up.size());
    for (std::uint32_t y = 0; y < kH; ++y)
      std::copy_n(bottom_up.begin() + (kH - 1 - y) * kW * 4, kW * 4, rows.begin() + y * kW * 4);
    return rows;
  }
  static std::array<int, 3> at(const std::vector<std::uint8_t>& img, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &img[(y * kW + x) * 4];
    return {p[0], p[1], p[2]};
  }
  // A callback showing document `d` at zoom 1, its top-left corner at the
  // surface's (16, 16).
  CanvasCallback shows(const doc::Document& d, float zoom = 1.0f) {
    CanvasCallback cb;
    cb.key = d.id;
    cb.doc_size = {d.size.width, d.size.height};
    cb.zoom = zoom;
    cb.center = {(kW / 2.0f - 16.0f) / zoom, (kH / 2.0f - 16.0f) / zoom};
    cb.view_key = 1;
    return cb;
  }

  static inline std::unique_ptr<gpu::gl::EglContext> context_;
  static inline std::string error_;
  std::shared_ptr<gpu::gl::GlDevice> device_;
  std::optional<GpuCanvas> canvas_;
  gpu::TextureRef surface_;
};

doc::Document gradient(std::uint32_t w, std::uint32_t h) {
  doc::Document d = small_document("G", 1, w, h);
  auto& s = std::get<raster::Surface>(d.layers[0].content);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const float v[4] = {static_cast<float>(x) / static_cast<float>(w), static_cast<float>(y) / static_cast<float>(h),
                          static_cast<float>((x * 7 + y * 13) % 17) / 16.0f, (x + y) % 3 == 0 ? 0.5f : 1.0f};
      s.fill_rect({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), static_cast<std::int32_t>(x + 1),
                   static_cast<std::int32_t>(y + 1)},
                  v);
    }
  return d;
}

doc::Document solid(std::uint32_t w, std::uint32_t h, std::array<float, 4> rgba) {
  doc::Document d = small_document("S", 1, w, h);
  std::get<raster::Surface>(d.layers[0].content)
      .fill_rect({0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)}, rgba);
  return d;
}

TEST_F(CanvasGl, CpuRoadTilesHoldTheConvertedComposite) {
  const doc::Document d = gradient(70, 64);
  ASSERT_TRUE(canvas_->upload_composite(d.id, d, std::nullopt));
  auto buffer = compose::render_tiled(d, {0, 0, 70, 64}, compose::kTileSide);
  ASSERT_TRUE(buffer);
  std::vector<std::uint8_t> want;
  texels(gpu::TextureFormat::Rgba8Unorm, buffer->pixels, want);
  const DocTextures& t = resources().docs.at(d.id);
  ASSERT_EQ(t.tiles.size(), 2u);
  for (const Tile& tile : t.tiles) {
    const auto got = gpu::gl::read_texture(*device_, tile.texture, 0);
    for (std::uint32_t y = 0; y < tile.h; ++y)
      for (std::uint32_t x = 0; x < tile.w; ++x)
        for (int c = 0; c < 4; ++c)
          ASSERT_EQ(got[(y * tile.w + x) * 4 + c], want[((tile.y + y) * 70 + tile.x + x) * 4 + c])
              << "tile " << tile.x << " texel " << x << "," << y << " channel " << c;
  }
  // Mip levels average 2 x 2 blocks of the level above (the first tile is
  // 64 x 64, so every level halves exactly).
  const Tile& tile = t.tiles[0];
  for (std::uint32_t level = 1; level < tile.levels.size(); ++level) {
    const auto above = gpu::gl::read_texture(*device_, tile.texture, level - 1);
    const auto got = gpu::gl::read_texture(*device_, tile.texture, level);
    const auto up = gpu::mip_level_size(tile.texture->desc, level - 1), lv = gpu::mip_level_size(tile.texture->desc, level);
    for (std::uint32_t y = 0; y < lv.height; ++y)
      for (std::uint32_t x = 0; x < lv.width; ++x)
        for (std::uint32_t c = 0; c < 4; ++c) {
          double sum = 0;
          for (std::uint32_t k = 0; k < 4; ++k)
            sum += above[((std::min(2 * y + k / 2, up.height - 1)) * up.width + std::min(2 * x + k % 2, up.width - 1)) * 4 + c];
          EXPECT_NEAR(got[(y * lv.width + x) * 4 + c], sum / 4.0, 1.0) << "level " << level << " " << x << "," << y;
        }
  }
}

TEST_F(CanvasGl, CanvasProgramProbes) {
  const doc::Document red = solid(32, 32, {1, 0, 0, 1});
  const doc::Document clear = solid(32, 32, {0, 0, 0, 0});
  canvas_->upload_composite(red.id, red, std::nullopt);
  canvas_->upload_composite(clear.id, clear, std::nullopt);
  // Checkerboard under transparency: 8-pixel cells from the page corner.
  CanvasStyle style;
  style.checker_light = {1, 1, 1};
  style.checker_dark = {0, 0, 1};
  style.gamut_color = {0, 1, 0};
  canvas_->set_style(style);
  auto img = draw(shows(clear));
  EXPECT_EQ(at(img, 16 + 3, 16 + 3), (std::array{255, 255, 255}));
  EXPECT_EQ(at(img, 16 + 11, 16 + 3), (std::array{0, 0, 255}));
  EXPECT_EQ(at(img, 16 + 11, 16 + 11), (std::array{255, 255, 255}));
  style.checker_size = 0;
  canvas_->set_style(style);
  EXPECT_EQ(at(draw(shows(clear)), 16 + 11, 16 + 3), (std::array{255, 255, 255})) << "no checker: white";
  EXPECT_NEAR(at(img, 4, 4)[0], 128, 1) << "outside the page nothing is drawn without a shadow";
  // Display tables: identity, inverting, gamut warning only in mode 2.
  std::vector<std::uint8_t> identity, inverting, warning;
  for (int b = 0; b < 2; ++b)
    for (int g = 0; g < 2; ++g)
      for (int r = 0; r < 2; ++r) {
        const std::uint8_t v[3] = {static_cast<std::uint8_t>(r * 255), static_cast<std::uint8_t>(g * 255),
                                   static_cast<std::uint8_t>(b * 255)};
        identity.insert(identity.end(), {v[0], v[1], v[2], 0});
        inverting.insert(inverting.end(), {static_cast<std::uint8_t>(255 - v[0]), static_cast<std::uint8_t>(255 - v[1]),
                                           static_cast<std::uint8_t>(255 - v[2]), 0});
        warning.insert(warning.end(), {v[0], v[1], v[2], 255});
      }
  const struct {
    const std::vector<std::uint8_t>* table;
    std::uint8_t mode;
    std::array<int, 3> want;
  } tables[] = {{&identity, 1, {255, 0, 0}}, {&inverting, 1, {0, 255, 255}}, {&warning, 1, {255, 0, 0}},
                {&warning, 2, {0, 255, 0}},  {&identity, 2, {255, 0, 0}},   {&inverting, 0, {255, 0, 0}}};
  for (const auto& c : tables) {
    canvas_->set_display_lut(red.id, 0, 2, std::span<const std::uint8_t>(*c.table));
    CanvasCallback cb = shows(red);
    cb.display_mode = c.mode;
    EXPECT_EQ(at(draw(cb), 16 + 10, 16 + 10), c.want) << "mode " << int(c.mode);
  }
  canvas_->set_display_lut(red.id, 0, 2, std::nullopt);
  // The pixel grid shows above 500 % only, on the pixels' top and left edges.
  CanvasCallback grid = shows(red, 8.0f);
  grid.grid = true;
  img = draw(grid);
  EXPECT_NE(at(img, 16 + 16, 16 + 3), at(img, 16 + 19, 16 + 3)) << "the edge column of a pixel is marked";
  grid.zoom = 5.0f;
  grid.center = {(kW / 2.0f - 16.0f) / 5.0f, (kH / 2.0f - 16.0f) / 5.0f};
  img = draw(grid);
  EXPECT_EQ(at(img, 16 + 15, 16 + 3), at(img, 16 + 17, 16 + 3)) << "no grid at 500 %";
  // The 32-bit preview: two stops brighten a dark grey.
  const doc::Document grey = solid(32, 32, {0.2f, 0.2f, 0.2f, 1});
  canvas_->upload_composite(grey.id, grey, std::nullopt);
  CanvasCallback plain = shows(grey), bright = shows(grey);
  bright.preview = std::pair{2.0f, 1.0f};
  const int before = at(draw(plain), 26, 26)[0], after = at(draw(bright), 26, 26)[0];
  const double linear = std::pow((0.2 * 255.0 / 255.0 + 0.055) / 1.055, 2.4) * 4.0;
  const double want = (linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055) * 255.0;
  EXPECT_EQ(before, 51);
  EXPECT_NEAR(after, want, 1.5);
  // The shadow falls outside the page, never on it.
  CanvasCallback shadow = shows(red);
  shadow.shadow = true;
  img = draw(shadow);
  EXPECT_EQ(at(img, 16 + 10, 16 + 10), (std::array{255, 0, 0}));
  EXPECT_LT(at(img, 16 + 10, 16 + 32 + 2)[0], 128) << "below the page";
  EXPECT_EQ(at(img, 16 + 10, 16 + 32 + 2)[0], at(img, 16 + 10, 16 + 32 + 2)[2]);
}

TEST_F(CanvasGl, SpecialisedProgramsDrawWhatTheGeneralOneDraws) {
  // Texels with alpha, so the checker and the tables have work to do.
  const doc::Document d = gradient(70, 64);
  ASSERT_TRUE(canvas_->upload_composite(d.id, d, std::nullopt));
  std::vector<std::uint8_t> warning;
  for (int i = 0; i < 8; ++i) warning.insert(warning.end(), {static_cast<std::uint8_t>(i * 36), 90, 200, i % 2 ? 255 : 0});
  canvas_->set_display_lut(d.id, 0, 2, std::span<const std::uint8_t>(warning));
  const struct {
    const char* name;
    float zoom, angle;
    bool grid, shadow;
    std::uint8_t mode;
    std::optional<std::pair<float, float>> preview;
    float checker;
  } cases[] = {
      {"trilinear at a third", 1.0f / 3, 0, false, false, 0, std::nullopt, 8},
      {"a quarter, turned, shadow", 0.25f, 0.5f, false, true, 0, std::nullopt, 8},
      {"bilinear at 1.5", 1.5f, 0, false, false, 1, std::nullopt, 8},
      {"sharp at 1 with warning", 1.0f, 0, false, false, 2, std::nullopt, 0},
      {"grid at 8 with preview", 8.0f, 0, true, false, 0, std::pair{1.0f, 2.2f}, 4},
      {"turned at 2 with a table", 2.0f, -0.7f, true, true, 1, std::pair{-1.0f, 1.0f}, 8},
  };
  for (const auto& c : cases) {
    CanvasStyle style;
    style.checker_size = c.checker;
    canvas_->set_style(style);
    CanvasCallback cb = shows(d, c.zoom);
    cb.angle = c.angle;
    cb.grid = c.grid;
    cb.shadow = c.shadow;
    cb.display_mode = c.mode;
    cb.preview = c.preview;
    resources().specialise = false;
    const auto general = draw(cb);
    resources().specialise = true;
    EXPECT_EQ(draw(cb), general) << c.name;
  }
  EXPECT_FALSE(resources().tile_variants.empty());
}

TEST_F(CanvasGl, EncodeProgramCases) {
  // A 4 x 4 accumulator of colour 2.0, alpha 0.5, copied into a half-float
  // tile with and without keeping values above one, and into an 8-bit tile
  // with the sRGB curve.
  auto acc = device_->create_texture({"acc", {4, 4, 1}, 1, 1, gpu::TextureDimension::D2, gpu::TextureFormat::Rgba32Float,
                                      gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding});
  std::vector<float> px;
  for (int i = 0; i < 16; ++i) px.insert(px.end(), {2.0f, 0.25f, -1.0f, 0.5f});
  device_->queue().write_texture({acc, 0, {}}, std::span(reinterpret_cast<const std::uint8_t*>(px.data()), px.size() * 4),
                                 {0, 64, 4}, {4, 4, 1});
  const struct {
    gpu::TextureFormat format;
    std::int32_t srgb, keep;
    std::array<float, 4> want;
  } cases[] = {
      {gpu::TextureFormat::Rgba16Float, 0, 1, {1.0f, 0.125f, 0.0f, 0.5f}},
      {gpu::TextureFormat::Rgba16Float, 0, 0, {0.5f, 0.125f, 0.0f, 0.5f}},
      {gpu::TextureFormat::Rgba8Unorm, 1, 0, {0.5f, 0.2684f, 0.0f, 0.5f}},
  };
  for (const auto& c : cases) {
    auto tile = device_->create_texture({"tile", {4, 4, 1}, 1, 1, gpu::TextureDimension::D2, c.format, kAll});
    const std::int32_t offset[4] = {1, 0, c.srgb, c.keep};
    auto ubo = init_buffer(*device_, "qv_encode", std::span<const std::uint8_t, 16>(reinterpret_cast<const std::uint8_t*>(offset), 16));
    auto bg = device_->create_bind_group(
        {"qv_encode", resources().encode_layout, {{0, device_->create_view(acc)}, {1, gpu::BufferBinding{ubo}}}});
    gpu::CommandEncoder enc("qv_compose");
    {
      auto pass = enc.begin_render_pass({"qv_encode", {device_->create_view(tile), gpu::LoadOp::Clear}});
      pass.set_pipeline(c.format == gpu::TextureFormat::Rgba16Float ? resources().encode_pipeline_16f
                                                                    : resources().encode_pipeline);
      pass.set_bind_group(0, bg);
      pass.set_scissor_rect(1, 0, 3, 4);
      pass.draw(3);
    }
    device_->queue().submit({enc.finish()});
    const auto got = gpu::gl::read_texture(*device_, tile, 0);
    auto value = [&](std::size_t texel, std::size_t ch) -> float {
      if (c.format == gpu::TextureFormat::Rgba8Unorm) return got[texel * 4 + ch] / 255.0f;
      const std::uint16_t h = static_cast<std::uint16_t>(got[(texel * 4 + ch) * 2] | got[(texel * 4 + ch) * 2 + 1] << 8);
      const int e = (h >> 10) & 31, m = h & 1023;
      return e == 0 ? std::ldexp(static_cast<float>(m), -24) : std::ldexp(1.0f + static_cast<float>(m) / 1024.0f, e - 15);
    };
    for (std::size_t ch = 0; ch < 4; ++ch) EXPECT_NEAR(value(2, ch), c.want[ch], 0.004) << "channel " << ch;
    EXPECT_EQ(value(0, 3), 0.0f) << "outside the scissor the tile keeps its contents";
  }
}

}  // namespace
}  // namespace quorvantis::ui::gpu_canvas
