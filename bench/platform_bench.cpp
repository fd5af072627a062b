// Platform services against their command-line peers, on the X display in
// DISPLAY (run under `xvfb-run -s '-screen 0 1920x1080x24'`): capturing the
// screen beside ImageMagick's `import -window root` to raw RGBA, and
// reading a 3840×2160 clipboard PNG beside `xclip -o` plus decoding.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "quorvantis/codecs/decode.h"
#include "quorvantis/platform/clipboard.h"
#include "quorvantis/platform/process.h"
#include "quorvantis/platform/screen_capture.h"

namespace {

using namespace quorvantis;

bool has_display(benchmark::State& state) {
  if (std::getenv("DISPLAY")) return true;
  state.SkipWithError("needs an X display (DISPLAY)");
  return false;
}

bool has_program(benchmark::State& state, const char* name) {
  if (platform::system_runner()->has_program(name)) return true;
  state.SkipWithError((std::string(name) + " is not installed").c_str());
  return false;
}

void BM_PlatformCaptureScreen(benchmark::State& state) {
  if (!has_display(state)) return;
  std::atomic<bool> cancel = false;
  for (auto _ : state) {
    auto r = platform::screen_color::capture_x11(cancel, {});
    if (!r) {
      state.SkipWithError(r.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_PlatformCaptureScreen)->Unit(benchmark::kMillisecond);

void BM_PlatformCaptureScreenImportPeer(benchmark::State& state) {
  if (!has_display(state) || !has_program(state, "import")) return;
  const std::string argv[] = {"import", "-window", "root", "-depth", "8", "rgba:-"};
  for (auto _ : state) {
    auto r = platform::system_runner()->run(argv, {}, platform::RunOptions{});
    if (!r || r->status != 0) {
      state.SkipWithError("import failed");
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_PlatformCaptureScreenImportPeer)->Unit(benchmark::kMillisecond);

// Puts a 3840×2160 picture on the clipboard once per benchmark.
bool offer_uhd(benchmark::State& state, platform::clipboard::Clipboard& board) {
  constexpr std::uint32_t w = 3840, h = 2160;
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  if (auto r = board.set_image(w, h, rgba); !r) {
    state.SkipWithError(r.error().c_str());
    return false;
  }
  return true;
}

void BM_PlatformClipboardRead(benchmark::State& state) {
  if (!has_display(state) || !has_program(state, "xclip")) return;
  platform::clipboard::Clipboard board(platform::system_runner(), platform::clipboard::Tool::Xclip);
  if (!offer_uhd(state, board)) return;
  for (auto _ : state) {
    auto image = board.get_image();
    if (!image) {
      state.SkipWithError("nothing read");
      return;
    }
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_PlatformClipboardRead)->Unit(benchmark::kMillisecond);

void BM_PlatformClipboardReadXclipPeer(benchmark::State& state) {
  if (!has_display(state) || !has_program(state, "xclip")) return;
  platform::clipboard::Clipboard board(platform::system_runner(), platform::clipboard::Tool::Xclip);
  if (!offer_uhd(state, board)) return;
  const std::string argv[] = {"xclip", "-selection", "clipboard", "-o", "-t", "image/png"};
  for (auto _ : state) {
    auto r = platform::system_runner()->run(argv, {}, platform::RunOptions{});
    auto image = r ? codecs::decode(r->output) : std::unexpected(codecs::CodecError::unrecognized());
    if (!image) {
      state.SkipWithError("nothing read");
      return;
    }
    benchmark::DoNotOptimize(image->to_rgba8());
  }
}
BENCHMARK(BM_PlatformClipboardReadXclipPeer)->Unit(benchmark::kMillisecond);

}  // namespace
