// The interface toolkit's own costs: rebuilding the glyph atlas of the
// interface fonts at the sizes the theme uses, and launching on a large
// image up to its first picture on screen (open job, reduced render,
// texture) beside decoding the same file alone.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../apps/ambrelune/first_window.h"
#include "quorvantis/codecs/decode.h"
#include "quorvantis/codecs/png.h"
#include "quorvantis/ui/cjk_fonts.h"
#include "quorvantis/ui/region.h"
#include "quorvantis/ui/shell.h"
#include "quorvantis/ui/theme.h"
#include "quorvantis/ui/theme_fonts.h"

namespace quorvantis::ui {
namespace {

void BM_AtlasRebuild(benchmark::State& state) {
  NullShell shell;
  theme::apply(shell.ctx(), ThemeKind::Studio);
  theme::install_fonts_with(shell.ctx(), cjk_fonts::Sources{});
  // Text in every style the interface draws, so that their sizes are baked.
  auto ui = [](Context& ctx) {
    central_panel(ctx, [&](Region& r) {
      for (const auto& [style, font] : ctx.style().text_styles) r.colored_label("Ambrelune 0123", font, kWhite);
      for (float size : {11.5f, 12.5f, 13.0f}) {
        r.colored_label("Medium", FontId{size, theme::medium_family()}, kWhite);
        r.colored_label("Semibold", FontId{size, theme::semibold_family()}, kWhite);
      }
    });
  };
  for (int i = 0; i < 4; ++i) shell.frame(ui);
  for (auto _ : state) shell.ctx().rebuild_fonts();
  state.counters["atlas_builds"] = static_cast<double>(shell.ctx().atlas_builds());
}
BENCHMARK(BM_AtlasRebuild)->Unit(benchmark::kMillisecond);

// A 7680 x 4320 RGB picture with gradients and detail, written once.
const std::filesystem::path& large_png() {
  static const std::filesystem::path path = [] {
    constexpr std::uint32_t w = 7680;
    constexpr std::uint32_t h = 4320;
    std::vector<std::uint8_t> px(std::size_t{w} * h * 3);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        std::size_t i = (std::size_t{y} * w + x) * 3;
        px[i] = static_cast<std::uint8_t>(x * 255 / w);
        px[i + 1] = static_cast<std::uint8_t>(y * 255 / h);
        px[i + 2] = static_cast<std::uint8_t>((x ^ y) & 0xff);
      }
    auto image = codecs::Image::from_raw(w, h, codecs::ChannelLayout::Rgb, codecs::SampleType::U8, std::move(px));
    auto png = codecs::png::encode(*image, codecs::SampleType::U8, codecs::ChannelLayout::Rgb, {});
    auto p = std::filesystem::temp_directory_path() / "quorvantis-bench-7680x4320.png";
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    return p;
  }();
  return path;
}

void BM_LargePngDecodeAlone(benchmark::State& state) {
  const auto& path = large_png();
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto image = codecs::decode(bytes);
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_LargePngDecodeAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LargePngLaunchToFirstImage(benchmark::State& state) {
  const auto& path = large_png();
  for (auto _ : state) {
    NullShell shell({{1440, 900}, 1.0f, 0.0});
    app::FirstWindow window;
    window.open({path.string()});
    auto update = [&](Context& ctx) { window.update(ctx); };
    while (!window.showing()) {
      shell.frame(update);
      if (!window.showing()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
}
BENCHMARK(BM_LargePngLaunchToFirstImage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quorvantis::ui
