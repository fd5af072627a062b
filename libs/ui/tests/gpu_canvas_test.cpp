// The GPU canvas on a recording device: settings, tile grids, texture
// writes and mip passes as the device sees them, texel conversion, display
// tables, the View uniform, the report, the budget and the refresh roads
// with the least compositor.

#include "quorvantis/ui/app/gpu_canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app_harness.h"
#include "quorvantis/base/log.h"
#include "quorvantis/gpu/recording.h"

namespace quorvantis::ui::gpu_canvas {
namespace {

using test_support::small_document;

struct Canvas {
  std::shared_ptr<gpu::recording::RecordingDevice> device;
  GpuCanvas canvas;
  explicit Canvas(std::optional<std::uint32_t> tile = std::nullopt, gpu::recording::Options o = {})
      : device(gpu::recording::create(o)), canvas(GpuCanvas::with_tile(RenderState{device}, tile)) {
    device->clear_log();
  }
  Resources& resources() { return *canvas.render_state().renderer->resources; }
};

// Sets an environment variable while alive.
struct Env {
  std::string name;
  Env(std::string n, const char* value) : name(std::move(n)) {
    if (value) ::setenv(name.c_str(), value, 1);
    else ::unsetenv(name.c_str());
  }
  ~Env() { ::unsetenv(name.c_str()); }
};

doc::Document filled(std::uint32_t w, std::uint32_t h, std::array<float, 4> rgba) {
  doc::Document d = small_document("F", 1, w, h);
  std::get<raster::Surface>(d.layers[0].content)
      .fill_rect({0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)}, rgba);
  return d;
}

TEST(GpuCanvasSettings, TileSideHighPolicyAndFormat) {
  const struct {
    std::optional<std::uint32_t> tile;
    const char* env;
    std::uint32_t max, want;
  } sides[] = {{std::nullopt, nullptr, 16384, 8192}, {std::nullopt, nullptr, 4096, 4096}, {1000, nullptr, 16384, 1000},
               {1000, "+512", 16384, 512},           {1000, "512px", 16384, 1000},      {1000, "-5", 16384, 1000},
               {1000, "", 16384, 1000},              {1000, "10", 16384, 64},           {1000, "99999", 16384, 16384}};
  for (const auto& c : sides)
    EXPECT_EQ(tile_side(c.tile, c.env ? std::optional<std::string_view>(c.env) : std::nullopt, c.max), c.want)
        << (c.env ? c.env : "(unset)");
  using namespace gpu::TextureUsage;
  const gpu::TextureFormatFeatures good{CopySrc | CopyDst | TextureBinding | RenderAttachment, true};
  const gpu::TextureFormatFeatures bad{CopyDst | TextureBinding, true};
  EXPECT_EQ(high_policy(good, std::nullopt), HighPolicy::Budget);
  EXPECT_EQ(high_policy(good, "0"), HighPolicy::Off);
  EXPECT_EQ(high_policy(good, "1"), HighPolicy::Always);
  EXPECT_EQ(high_policy(good, "yes"), HighPolicy::Budget);
  EXPECT_EQ(high_policy(bad, "1"), HighPolicy::Off);
  EXPECT_EQ(texture_format(HighPolicy::Budget, true, 10000, 10000), gpu::TextureFormat::Rgba16Float);
  EXPECT_EQ(texture_format(HighPolicy::Budget, true, 100000001, 1), gpu::TextureFormat::Rgba8Unorm);
  EXPECT_EQ(texture_format(HighPolicy::Always, true, 100000001, 1), gpu::TextureFormat::Rgba16Float);
  EXPECT_EQ(texture_format(HighPolicy::Always, false, 10, 10), gpu::TextureFormat::Rgba8Unorm);
  // Without qualifying half floats the 16F pipelines are not made.
  gpu::recording::Options no_half;
  no_half.half_float_tiles = false;
  Canvas c(std::nullopt, no_half);
  EXPECT_EQ(c.canvas.high(), HighPolicy::Off);
  EXPECT_FALSE(c.resources().mip_pipeline_16f);
  EXPECT_FALSE(c.resources().encode_pipeline_16f);
  Canvas d;
  EXPECT_TRUE(d.resources().mip_pipeline_16f);
  EXPECT_TRUE(d.resources().docs.empty());
  EXPECT_FALSE(d.canvas.format_of(doc::DocId{1}));
  // The window's format decides linear output; a second set-up on the same
  // renderer replaces the state with empty maps.
  for (auto [format, linear] : {std::pair{gpu::TextureFormat::Bgra8UnormSrgb, true},
                                std::pair{gpu::TextureFormat::Bgra8Unorm, false}}) {
    RenderState rs{d.device, format, d.canvas.render_state().renderer};
    d.resources().docs.emplace(doc::DocId{3}, DocTextures{});
    GpuCanvas again = GpuCanvas::with_tile(rs, std::nullopt);
    EXPECT_EQ(d.resources().output_linear, linear) << gpu::name_of(format);
    EXPECT_TRUE(d.resources().docs.empty());
    EXPECT_EQ(again.render_state().renderer, d.canvas.render_state().renderer);
  }
  gpu::AdapterInfo gl;
  gl.backend = gpu::Backend::Gl;
  gpu::Limits big;
  big.max_texture_dimension_2d = 16384;
  EXPECT_EQ(device_limits(gl, big).max_texture_dimension_2d, 16384u);
  EXPECT_EQ(device_limits(gl, big).max_texture_dimension_3d, gpu::Limits::downlevel_webgl2_defaults().max_texture_dimension_3d);
}

TEST(DocTextures, GridWritesAndMipAreas) {
  Canvas c(4096);
  const DocTextures wide = DocTextures::create(*c.device, c.resources(), {10000, 300}, 4096, gpu::TextureFormat::Rgba8Unorm);
  ASSERT_EQ(wide.tiles.size(), 3u);
  const std::uint32_t widths[] = {4096, 4096, 1808}, levels[] = {13, 13, 11};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(wide.tiles[i].w, widths[i]);
    EXPECT_EQ(wide.tiles[i].h, 300u);
    EXPECT_EQ(wide.tiles[i].texture->desc.mip_level_count, levels[i]);
  }
  // A write straddling the first tile boundary: one write per tile, each
  // from its own place in the caller's bytes.
  c.device->clear_log();
  std::vector<std::uint8_t> bytes(20 * 2 * 4);
  wide.write(c.device->queue(), {4090, 5}, {10, 2}, 20, bytes);
  EXPECT_EQ(c.device->lines("write_texture"),
            (std::vector<std::string>{"write_texture qv_canvas_tile level 0 at 4090,5 size 6x2 offset 0 row 80",
                                      "write_texture qv_canvas_tile level 0 at 0,5 size 4x2 offset 24 row 80"}));
  c.device->clear_log();
  wide.write(c.device->queue(), {20000, 0}, {4, 4}, 4, bytes);
  EXPECT_TRUE(c.device->lines("write_texture").empty());
  // One pixel at (0, 0): each level re-renders only [0, 2) squared.
  const DocTextures small = DocTextures::create(*c.device, c.resources(), {8, 8}, 4096, gpu::TextureFormat::Rgba8Unorm);
  c.device->clear_log();
  small.regenerate_mips(*c.device, c.resources(), {0, 0, 1, 1});
  EXPECT_EQ(c.device->lines("    scissor"),
            (std::vector<std::string>{"    scissor 0,0 2x2", "    scissor 0,0 2x2", "    scissor 0,0 1x1"}));
  const DocTextures one = DocTextures::create(*c.device, c.resources(), {1, 1}, 4096, gpu::TextureFormat::Rgba8Unorm);
  c.device->clear_log();
  one.regenerate_mips(*c.device, c.resources(), {0, 0, 1, 1});
  EXPECT_TRUE(c.device->lines("  pass").empty());
  // Half-float tiles take 8 bytes a texel, the row length counting texels.
  const DocTextures half = DocTextures::create(*c.device, c.resources(), {4, 4}, 4096, gpu::TextureFormat::Rgba16Float);
  std::vector<std::uint8_t> hb(4 * 4 * 8);
  c.device->clear_log();
  half.write(c.device->queue(), {0, 0}, {4, 4}, 4, hb);
  EXPECT_EQ(c.device->lines("write_texture"),
            std::vector<std::string>{"write_texture qv_canvas_tile level 0 at 0,0 size 4x4 offset 0 row 32"});
}

TEST(Texels, ConversionCases) {
  const struct {
    compose::Px in;
    std::array<std::uint8_t, 4> rgba8;
  } cases[] = {
      {{1.0f, 0.5f, 0.0f, 1.0f}, {255, 128, 0, 255}},
      {{1.0f, 1.0f, 1.0f, 0.5f}, {128, 128, 128, 128}},
      {{2.0f, -1.0f, NAN, 1.0f}, {255, 0, 0, 255}},
      {{1.0f, 1.0f, 1.0f, NAN}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> out;
    texels(gpu::TextureFormat::Rgba8Unorm, std::span(&c.in, 1), out);
    EXPECT_EQ((std::array{out[0], out[1], out[2], out[3]}), c.rgba8) << c.in[0] << "," << c.in[3];
  }
  EXPECT_EQ(to_half(1.0f), 0x3C00);
  EXPECT_EQ(to_half(65504.0f), 0x7BFF);
  EXPECT_EQ(to_half(1e9f), 0x7BFF);
  EXPECT_EQ(to_half(INFINITY), 0x7BFF);
  EXPECT_EQ(to_half(NAN), 0);
  EXPECT_EQ(to_half(6.103515625e-5f), 0x0400);  // the smallest normal
  EXPECT_EQ(to_half(5.9604645e-8f), 0x0001);    // the smallest subnormal
  EXPECT_EQ(to_half(1.0f + 1.0f / 2048.0f), 0x3C00);  // a tie rounds to even
  EXPECT_EQ(to_half(1.0f + 3.0f / 2048.0f), 0x3C02);
  // Above 1.0 is kept premultiplied; infinity times 0 alpha becomes 0.
  const compose::Px px[] = {{4.0f, 0.0f, 0.0f, 0.5f}, {INFINITY, 0.0f, 0.0f, 0.0f}};
  std::vector<std::uint8_t> out;
  texels(gpu::TextureFormat::Rgba16Float, px, out);
  ASSERT_EQ(out.size(), 16u);
  auto half_at = [&](std::size_t i) { return static_cast<std::uint16_t>(out[i * 2] | out[i * 2 + 1] << 8); };
  EXPECT_EQ(half_at(0), to_half(2.0f));
  EXPECT_EQ(half_at(3), to_half(0.5f));
  EXPECT_EQ(half_at(4), 0);
  // The threaded split gives the same bytes as one thread.
  std::vector<compose::Px> many(300'000);
  for (std::size_t i = 0; i < many.size(); ++i)
    many[i] = {static_cast<float>(i % 256) / 255.0f, 0.25f, 1.0f, static_cast<float>(i % 7) / 6.0f};
  std::vector<std::uint8_t> threaded, single(many.size() * 4);
  texels(gpu::TextureFormat::Rgba8Unorm, many, threaded);
  texels_into::rgba8(many, single);
  EXPECT_EQ(threaded, single);
}

TEST(DisplayLut, InstallRefuseRemove) {
  Canvas c;
  std::vector<std::string> warnings;
  auto old = base::log::set_sink([&](const base::log::Record& r) {
    if (r.level == base::log::Level::Warn) warnings.emplace_back(r.message);
  });
  const doc::DocId key{7};
  std::vector<std::uint8_t> table(143748);
  c.resources().lut_signatures[{key, 0}] = {1, 1};
  c.canvas.set_display_lut(key, 0, 33, std::span<const std::uint8_t>(table));
  EXPECT_EQ(c.resources().luts.count({key, 0}), 1u);
  EXPECT_FALSE(c.resources().lut_signatures.count({key, 0}));
  const auto installed = c.resources().luts.at({key, 0});
  table.resize(143744);
  c.canvas.set_display_lut(key, 0, 33, std::span<const std::uint8_t>(table));
  EXPECT_EQ(c.resources().luts.at({key, 0}), installed) << "a refused table keeps the previous one";
  const std::uint8_t tiny[4] = {};
  c.canvas.set_display_lut(key, 0, 1, std::span<const std::uint8_t>(tiny));
  base::log::set_sink(old);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "set_display_lut: 143744 bytes for a 33\u00b3 LUT; ignored");
  c.canvas.set_display_lut(key, 1, 2, std::span<const std::uint8_t>(table.data(), 32));
  EXPECT_EQ(c.resources().luts.size(), 2u) << "two displays keep two tables";
  c.canvas.set_display_lut(key, 0, 33, std::nullopt);
  c.canvas.set_display_lut(doc::DocId{99}, 0, 33, std::nullopt);
  EXPECT_EQ(c.resources().luts.size(), 1u);
}

TEST(ViewUniform, FilterCheckerGridPreviewRotation) {
  const struct {
    float scale, mode, lod;
  } filters[] = {{0.5f, 0, 1}, {0.999f, 2, 0}, {0.99f, 0, -std::log2(0.99f)}, {1.0f, 2, 0}, {1.5f, 1, 0}, {2.0f, 2, 0}, {3.7f, 2, 0}};
  for (const auto& f : filters) {
    const auto [mode, lod] = filter_for(f.scale);
    EXPECT_EQ(mode, f.mode) << f.scale;
    EXPECT_FLOAT_EQ(lod, f.lod) << f.scale;
  }
  Resources r;
  CanvasCallback cb;
  cb.rect = Rect::from_min_max({0, 0}, {100, 60});
  cb.doc_size = {40, 30};
  cb.center = {20.0f, 15.0f};
  auto v = view_values(cb, r, {200, 120}, 2.0f);
  EXPECT_EQ(v[11], 16.0f) << "8 points at 2 pixels per point";
  EXPECT_EQ(v[4], 60.0f);  // (0 + 100) / 2 * 2 - 20 * 2
  EXPECT_EQ(v[5], 30.0f);
  EXPECT_EQ(v[23], 0.0f);
  EXPECT_EQ(v[27], 1.0f);
  r.style.checker_size = 0.0f;
  EXPECT_EQ(view_values(cb, r, {200, 120}, 2.0f)[11], 0.0f);
  cb.grid = true;
  cb.zoom = 5.0f;
  EXPECT_EQ(view_values(cb, r, {200, 120}, 1.0f)[10], 0.0f);
  cb.zoom = 5.01f;
  EXPECT_EQ(view_values(cb, r, {200, 120}, 1.0f)[10], 0.25f);
  cb.preview = std::pair{30.0f, 2.0f};
  v = view_values(cb, r, {200, 120}, 1.0f);
  EXPECT_EQ(v[23], std::exp2(20.0f));
  EXPECT_EQ(v[27], 0.5f);
  for (auto p : {std::pair{0.0f, 0.0f}, std::pair{INFINITY, 1.0f}}) {
    cb.preview = p;
    v = view_values(cb, r, {200, 120}, 1.0f);
    EXPECT_EQ(v[23], 0.0f);
    EXPECT_EQ(v[27], 1.0f);
  }
  cb.angle = 1e-9f;
  v = view_values(cb, r, {200, 120}, 1.0f);
  EXPECT_EQ(v[28], 1.0f);
  EXPECT_EQ(v[29], 0.0f);
}

TEST(PaintCallback, WritesTheUniformOnlyOnChangeAndCullsTiles) {
  Canvas c(64);
  const doc::Document d = filled(200, 64, {1, 0, 0, 1});
  c.canvas.upload_composite(d.id, d, std::nullopt);
  CanvasCallback cb;
  cb.rect = Rect::from_min_max({0, 0}, {100, 100});
  cb.key = d.id;
  cb.doc_size = {200, 64};
  cb.center = {32.0f, 32.0f};
  cb.view_key = 5;
  const PaintInfo info{cb.rect, 1.0f, 100, 100};
  c.device->clear_log();
  c.canvas.draw(cb, info);
  EXPECT_EQ(c.device->lines("write_buffer qv_canvas_view").size(), 1u);
  // Tiles at x 0, 64, 128 (and the 8-pixel last one): the view shows x -18
  // .. 82, so the tile at 64 touches, and the ones at 128 and 192 are culled.
  EXPECT_EQ(c.device->lines("    draw 6").size(), 2u);
  c.device->clear_log();
  c.canvas.draw(cb, info);
  EXPECT_TRUE(c.device->lines("write_buffer").empty()) << "an unchanged view writes nothing";
  cb.center = {40.0f, 32.0f};
  cb.shadow = true;
  c.device->clear_log();
  c.canvas.draw(cb, info);
  EXPECT_EQ(c.device->lines("write_buffer").size(), 1u);
  EXPECT_EQ(c.device->lines("    pipeline"),
            (std::vector<std::string>{"    pipeline qv_canvas_shadow", "    pipeline qv_canvas_tile"}));
  // A page covering the whole view leaves no shadow to draw.
  CanvasCallback covering = cb;
  covering.zoom = 4.0f;
  c.device->clear_log();
  c.canvas.draw(covering, info);
  EXPECT_EQ(c.device->lines("    pipeline"), std::vector<std::string>{"    pipeline qv_canvas_tile"});
  // So does a turned page that covers it; one whose corner shows casts it.
  covering.angle = 0.3f;
  c.device->clear_log();
  c.canvas.draw(covering, info);
  EXPECT_EQ(c.device->lines("    pipeline"), std::vector<std::string>{"    pipeline qv_canvas_tile"});
  covering.zoom = 1.0f;
  c.device->clear_log();
  c.canvas.draw(covering, info);
  EXPECT_EQ(c.device->lines("    pipeline"),
            (std::vector<std::string>{"    pipeline qv_canvas_shadow", "    pipeline qv_canvas_tile"}));
  // A size that no longer matches shows only the shadow.
  cb.doc_size = {201, 64};
  c.device->clear_log();
  c.canvas.draw(cb, info);
  EXPECT_EQ(c.device->lines("    draw 6").size(), 1u);
}

TEST(GpuReport, LinesRecordAndSpans) {
  GpuInfo g;
  gpu::AdapterInfo a;
  a.device_type = gpu::DeviceType::Cpu;
  a.driver = "Mesa";
  g.set_adapter(a);
  EXPECT_EQ(g.driver, "Mesa");
  auto lines = g.lines();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "Graphics adapter: unknown");
  EXPECT_EQ(lines[1], "Backend: noop (cpu)");
  EXPECT_EQ(lines[6], "Window renderer: Software adapter");
  a.name = "X";
  a.device_type = gpu::DeviceType::DiscreteGpu;
  a.driver = "";
  a.driver_info = "";
  g.set_adapter(a);
  g.canvas = "GPU";
  g.lost = "GPU device lost";
  lines = g.lines();
  EXPECT_EQ(lines[2], "Driver: unknown");
  EXPECT_EQ(lines[5], "Image compositor: CPU");
  EXPECT_EQ(lines[6], "Window renderer: Graphics adapter");
  EXPECT_EQ(lines.back(), "This session: GPU device lost");
  Perf p;
  const struct {
    double in, out;
  } spans[] = {{0.125, 0.13}, {-0.125, -0.13}, {3.14159, 3.14}, {0.005, 0.01}, {1.005, 1.0}};
  for (const auto& s : spans) {
    p.span("x", s.in);
    EXPECT_EQ(p.spans["x"], s.out) << s.in;
  }
  p.gpu_fallback = "why";
  p.gpu_uploads = 3;
  p.record("gpu-full", 10, 1, 0);
  EXPECT_TRUE(p.gpu_fallback.empty());
  EXPECT_EQ(p.gpu_uploads, 3u);
  p.gpu_fallback = "why";
  p.record("proxy", 10, 1, 0);
  EXPECT_EQ(p.gpu_uploads, 0u);
  EXPECT_EQ(p.gpu_fallback, "why");
}

TEST(Budget, SharesAndPhysicalMemory) {
  constexpr std::uint64_t MiB = 1 << 20, GiB = 1ull << 30;
  EXPECT_EQ(budget_for(4096 * MiB, GiB, 16 * GiB), 3 * GiB);
  EXPECT_EQ(budget_shares(3 * GiB), (std::pair<std::uint64_t, std::uint64_t>{805306368, 2415919104}));
  EXPECT_EQ(budget_for(1024 * MiB, 900 * MiB, 16 * GiB), 512 * MiB);
  EXPECT_EQ(budget_for(16 * GiB, 0, std::nullopt), 4 * GiB);
  EXPECT_EQ(budget_for(64 * GiB, 0, 16 * GiB), 4 * GiB);
  EXPECT_EQ(budget_shares(8 * GiB), (std::pair<std::uint64_t, std::uint64_t>{1610612736, 6979321856}));
  EXPECT_EQ(budget_shares(GiB), (std::pair<std::uint64_t, std::uint64_t>{268435456, 805306368}));
  EXPECT_EQ(physical_memory_from(" 8192 ", 1), 8589934592u);
  EXPECT_EQ(physical_memory_from("+8192", 1), 8589934592u);
  EXPECT_EQ(physical_memory_from("8 GB", 1), 1u);
  EXPECT_EQ(physical_memory_from("+", 1), 1u);
  EXPECT_EQ(physical_memory_from("99999999999999999", 1), std::nullopt);
  EXPECT_EQ(physical_memory_from(std::nullopt, std::nullopt), std::nullopt);
}

TEST(Refresh, RoadsThroughTheCompositor) {
  Canvas c(64);
  const doc::Document d = filled(100, 80, {0, 0, 1, 1});
  RefreshStats s = c.canvas.refresh(d.id, d, geom::Rect{0, 0, 10, 10}, std::nullopt);
  EXPECT_EQ(s.label, "gpu-full") << "no textures yet: a full refresh";
  EXPECT_FALSE(s.note);
  EXPECT_EQ(s.pixels, 8000u);
  EXPECT_TRUE(c.canvas.has(d.id, {100, 80}));
  EXPECT_FALSE(c.resources().compositor_error);
  EXPECT_TRUE(c.canvas.supports(d));
  s = c.canvas.refresh(d.id, d, geom::Rect{90, 70, 200, 200}, std::nullopt);
  EXPECT_EQ(s.label, "gpu-rect");
  EXPECT_EQ(s.pixels, 100u);
  EXPECT_EQ(s.gpu_uploads, 0u) << "an unchanged document uploads no tile";
  s = c.canvas.refresh(d.id, d, geom::Rect{500, 500, 600, 600}, std::nullopt);
  EXPECT_EQ(s.label, "rect");
  EXPECT_FALSE(s.note);
  EXPECT_EQ(s.pixels, 0u);
  s = c.canvas.refresh(doc::DocId{d.id.value + 1}, d, std::nullopt, std::nullopt);
  EXPECT_EQ(s.note, "preview texture");
  EXPECT_EQ(s.label, "full");
  EXPECT_TRUE(c.canvas.composite(d, {0, 0, 1, 1}, false).has_value());
  // A document the planner declines takes the CPU road with the reason.
  doc::Document multi = filled(100, 80, {0, 0, 1, 1});
  multi.mode = color::ColorMode::Multichannel;
  EXPECT_FALSE(c.canvas.supports(multi));
  EXPECT_EQ(c.canvas.composite(multi, {0, 0, 1, 1}, false).error(), "Multichannel inks (printed on the CPU)");
  {
    Env env("QUORVANTIS_CPU_COMPOSE", "");
    EXPECT_EQ(c.canvas.composite(d, {0, 0, 1, 1}, false).error(), "disabled by QUORVANTIS_CPU_COMPOSE");
  }
  const doc::Document empty = small_document("E", 1, 0, 5);
  EXPECT_EQ(c.canvas.composite(empty, {0, 0, 1, 1}, false).error(), "empty document");
  EXPECT_EQ(c.canvas.refresh(empty.id, empty, std::nullopt, std::nullopt).pixels, 0u);
  // A key of another size is refreshed in full even with damage.
  const doc::Document bigger = filled(120, 80, {0, 0, 1, 1});
  s = c.canvas.refresh(d.id, bigger, geom::Rect{0, 0, 1, 1}, std::nullopt);
  EXPECT_EQ(s.label, "full");
  // A fault: "lost", and nothing drawn.
  c.canvas.health->mark({Fault::Kind::Lost, ""});
  s = c.canvas.refresh(d.id, d, std::nullopt, std::nullopt);
  EXPECT_EQ(s.label, "lost");
  EXPECT_EQ(s.note, "GPU device lost");
  c.canvas.release();
  EXPECT_FALSE(c.canvas.has(d.id, {100, 80}));
  EXPECT_EQ(c.resources().compositor_error, "GPU device lost");
}

TEST(Refresh, ARenderThatRunsOutOfMemoryLeavesNoTilesCountedAsDrawn) {
  Canvas c;
  // 4096 x 4096 floats need 256 MiB for one band; 16 MiB of memory cannot.
  const doc::Document d = filled(4096, 4096, {1, 1, 1, 1});
  Env ram("QUORVANTIS_RAM_MB", "16");
  Env cpu("QUORVANTIS_CPU_COMPOSE", "");  // the CPU road, whose bands need the memory
  const RefreshStats s = c.canvas.refresh(d.id, d, std::nullopt, std::nullopt);
  EXPECT_EQ(s.label, "full");
  ASSERT_TRUE(s.note);
  EXPECT_NE(s.note->find("memory"), std::string::npos) << *s.note;
  EXPECT_EQ(s.pixels, 0u);
  EXPECT_FALSE(c.canvas.has(d.id, {4096, 4096})) << "the next frame retries";
}

TEST(Residency, RetainForgetsClosedDocuments) {
  Canvas c;
  const doc::Document a = filled(8, 8, {1, 0, 0, 1}), b = filled(8, 8, {0, 1, 0, 1});
  c.canvas.upload_composite(a.id, a, std::nullopt);
  c.canvas.upload_composite(b.id, b, std::nullopt);
  std::vector<std::uint8_t> table(32);
  c.canvas.set_display_lut(a.id, 0, 2, std::span<const std::uint8_t>(table));
  const doc::DocId keep[] = {b.id};
  c.canvas.retain(keep);
  EXPECT_FALSE(c.canvas.has(a.id, {8, 8}));
  EXPECT_TRUE(c.canvas.has(b.id, {8, 8}));
  EXPECT_TRUE(c.resources().luts.empty());
  c.canvas.retain({});
  EXPECT_TRUE(c.resources().docs.empty());
  // Uploads refuse what does not fit.
  c.canvas.upload_composite(a.id, a, std::nullopt);
  std::vector<std::uint8_t> px(4 * 4 * 4);
  EXPECT_TRUE(c.canvas.upload_rect(a.id, {4, 4}, {4, 4}, px));
  EXPECT_FALSE(c.canvas.upload_rect(a.id, {5, 4}, {4, 4}, px));
  EXPECT_FALSE(c.canvas.upload_rect(a.id, {0, 0}, {4, 3}, px));
  EXPECT_FALSE(c.canvas.upload_rect(doc::DocId{12345}, {0, 0}, {4, 4}, px));
  EXPECT_TRUE(c.canvas.upload_rect(a.id, {8, 8}, {0, 0}, {}));
}

}  // namespace
}  // namespace quorvantis::ui::gpu_canvas
