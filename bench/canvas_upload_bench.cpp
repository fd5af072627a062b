// The CPU canvas's texture uploads through the window's OpenGL texture
// registry on a real context (EGL surfaceless, llvmpipe under
// LIBGL_ALWAYS_SOFTWARE), beside a memcpy of the same bytes. The texture is
// the CPU canvas texture of a 7680 x 4320 document (reduced by 2 to
// 3840 x 2160 texels); the uploads are a 512 x 512 document change
// (256 x 256 texels), a 2048 x 2048 one (1024 x 1024 texels) and the whole
// picture. Each iteration times one upload (ended by glFinish) and one
// memcpy of the same bytes into a buffer of the texture's size, interleaved;
// the counters give both rates in MB/s and their ratio (aim: 0.5 or more).

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "quorvantis/gpu/gl.h"
#include "quorvantis/ui/gl_textures.h"

namespace canvas_upload_bench {

using namespace quorvantis;

constexpr std::uint32_t kTexW = 3840, kTexH = 2160;

struct UploadScene {
  std::unique_ptr<gpu::gl::EglContext> context;
  std::shared_ptr<ui::TextureRegistry> textures;
  ui::TextureId texture;
  static UploadScene* get() {
    static UploadScene* scene = [] {
      auto* s = new UploadScene;
      auto ctx = gpu::gl::EglContext::create();
      if (!ctx) return s;
      s->context = std::move(*ctx);
      s->textures = ui::gl_textures(nullptr);
      ui::ColorImage img;
      img.width = kTexW;
      img.height = kTexH;
      img.premultiplied = false;
      img.rgba.assign(std::size_t{kTexW} * kTexH * 4, 200);
      ui::TextureOptions o;
      o.magnification = ui::TextureFilter::Linear;
      o.minification = ui::TextureFilter::Linear;
      o.wrap = ui::TextureWrap::Clamp;
      s->texture = s->textures->create("canvas", img, o);
      glFinish();
      return s;
    }();
    return scene;
  }
};

// Arg: the side of the uploaded square in texels, 0 for the whole texture.
void BM_CanvasUploadVsMemcpy(benchmark::State& state) {
  UploadScene* s = UploadScene::get();
  if (!s->textures) {
    state.SkipWithError("no EGL surfaceless context");
    return;
  }
  const bool whole = state.range(0) == 0;
  const std::uint32_t w = whole ? kTexW : static_cast<std::uint32_t>(state.range(0));
  const std::uint32_t h = whole ? kTexH : static_cast<std::uint32_t>(state.range(0));
  ui::ColorImage img;
  img.width = w;
  img.height = h;
  img.premultiplied = false;
  img.rgba.resize(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < img.rgba.size(); ++i) img.rgba[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<std::uint8_t> target(std::size_t{kTexW} * kTexH * 4, 0);
  const std::size_t bytes = img.rgba.size();
  using Clock = std::chrono::steady_clock;
  double upload_s = 0.0, copy_s = 0.0;
  std::uint32_t step = 0;
  for (auto _ : state) {
    // A different place each time, as successive changes would be.
    const std::uint32_t x = whole ? 0 : (step * 613u) % (kTexW - w + 1);
    const std::uint32_t y = whole ? 0 : (step * 389u) % (kTexH - h + 1);
    ++step;
    const auto t0 = Clock::now();
    s->textures->update(s->texture, img, whole ? std::nullopt : std::optional(std::pair{x, y}));
    glFinish();
    const auto t1 = Clock::now();
    std::memcpy(target.data() + (std::size_t{y} * kTexW + x) * 4 % (target.size() - bytes + 1), img.rgba.data(),
                bytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    const double up = std::chrono::duration<double>(t1 - t0).count();
    upload_s += up;
    copy_s += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(up);
  }
  const double n = static_cast<double>(state.iterations());
  const double upload_mbps = upload_s > 0 ? static_cast<double>(bytes) * n / upload_s / 1e6 : 0.0;
  const double copy_mbps = copy_s > 0 ? static_cast<double>(bytes) * n / copy_s / 1e6 : 0.0;
  state.counters["upload_MBps"] = upload_mbps;
  state.counters["memcpy_MBps"] = copy_mbps;
  state.counters["ratio"] = copy_mbps > 0 ? upload_mbps / copy_mbps : 0.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_CanvasUploadVsMemcpy)->Arg(256)->Arg(1024)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace canvas_upload_bench
