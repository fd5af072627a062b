// Files and pictures of the window. Thumbnails: the per-frame validation of
// 100 unchanged 7680 x 4320 layers (a fingerprint walk of their tile
// tables, no pixel read), and a fresh 64 x 64 picture of one such layer
// beside `vipsthumbnail` making a 64-pixel thumbnail of the same pixels
// from a PPM file (a child process: its start-up and the file read are in
// its time). Background open of a 7680 x 4320 PNG from its file: the time
// until the document is open (logic steps after the first frame, so its
// first canvas picture is not counted; the placeholder shows in the first
// frame: placeholder_ms), beside the PNG decode of the same bytes in memory
// alone and the import of them from memory; BM_OpenInterleaved takes them
// in turns with the open's stages. Save As .ambl of 20 layers through the
// window's save step with the platform's encoder and atomic writer, beside
// the bundle store's own save of the same document to bytes, and beside
// its save to the same file with the same two previews rendered (what a
// save of the format costs before the window adds anything).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "quorvantis/codecs/decode.h"
#include "quorvantis/codecs/image.h"
#include "quorvantis/codecs/png.h"
#include "quorvantis/compose/reduced.h"
#include "quorvantis/format/bundle.h"
#include "quorvantis/format/file_read.h"
#include "quorvantis/format/writer.h"
#include "quorvantis/io/import.h"
#include "quorvantis/platform/services.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/thumbnails.h"
#include "quorvantis/ui/shell.h"

namespace quorvantis::ui::files_bench {
namespace {

namespace fs = std::filesystem;
constexpr color::PixelFormat kRgba8{color::ColorMode::Rgb, color::SampleType::U8, true};
constexpr std::int32_t kW = 7680;
constexpr std::int32_t kH = 4320;

// Distinct pixels in every tile: a ramp of the coordinates.
raster::Surface ramp_surface(std::int32_t w, std::int32_t h, std::uint8_t salt) {
  std::vector<std::uint8_t> bytes(std::size_t(w) * std::size_t(h) * 4);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &bytes[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>(x ^ y ^ salt);
      p[3] = 255;
    }
  return raster::Surface::from_interleaved(kRgba8, raster::Rect{0, 0, w, h}, bytes);
}

fs::path bench_dir() {
  fs::path p = fs::temp_directory_path() / ("quorvantis-files-bench-" + std::to_string(::getpid()));
  fs::create_directories(p);
  return p;
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

double load_average() {
  double one = 0.0;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &one) != 1) one = 0.0;
    std::fclose(f);
  }
  return one;
}

struct Window {
  NullShell shell{{{1440, 900}, 1.0f, 0.0}};
  std::unique_ptr<QuorvantisApp> app;
  explicit Window(Services services = {}) {
    engine::Session s;
    s.prefs.interface.language = "en";
    app = QuorvantisApp::create(shell.ctx(), std::move(s), std::move(services));
    app->background_jobs = true;
    app->attach(shell.ctx());
  }
  void frame() {
    shell.advance(1.0 / 60.0);
    shell.frame([&](Context& ctx) { app->frame(ctx); });
  }
  void logic_only() {
    shell.advance(1.0 / 60.0);
    shell.frame([&](Context& ctx) { app->logic(ctx); });
  }
};

// A window's event loop while an open runs: it sleeps until the finished
// job wakes it or its timed frame is due (16 ms), then steps its logic. Times from the open's start: the placeholder's
// first frame, the job's last tile row, the open document.
struct OpenTimes {
  double placeholder = 0.0;
  double decoded = 0.0;
  double open = 0.0;
};

std::optional<OpenTimes> open_in_background(Window& w, const fs::path& file) {
  struct Wake {
    std::mutex mutex;
    std::condition_variable asked;
    bool woken = false;
  };
  auto wake = std::make_shared<Wake>();
  w.app->session.job_table.wake = [wake] {
    {
      std::lock_guard lock(wake->mutex);
      wake->woken = true;
    }
    wake->asked.notify_one();
  };
  OpenTimes t;
  const auto start = std::chrono::steady_clock::now();
  if (!w.app->open_path(file.string())) return std::nullopt;
  w.frame();
  t.placeholder = ms_since(start);
  if (w.app->opening.empty() && w.app->session.docs.empty()) return std::nullopt;
  t.decoded = -1.0;
  while (w.app->session.docs.empty() && !w.app->opening.empty()) {
    {
      std::unique_lock lock(wake->mutex);
      wake->asked.wait_for(lock, std::chrono::milliseconds(16), [&] { return wake->woken; });
      wake->woken = false;
    }
    const auto& running = w.app->session.job_table.running;
    if (t.decoded < 0.0 && !running.empty() && running.front().info().progress >= 1.0f) t.decoded = ms_since(start);
    w.logic_only();
  }
  t.open = ms_since(start);
  if (t.decoded < 0.0) t.decoded = t.open;
  return t;
}

// 100 layers covering the whole 8K document. Solid tiles shared across
// layers keep memory small; the walk is the same.
doc::Document hundred_layers() {
  doc::Document d = doc::Document::create("big", kW, kH, color::ColorMode::Rgb, color::SampleType::U8);
  const float grey[] = {0.5f, 0.5f, 0.5f, 1.0f};
  for (int i = 0; i < 100; ++i) {
    doc::Layer l = doc::Layer::raster("L" + std::to_string(i), kRgba8);
    std::get<raster::Surface>(l.content).fill_rect(raster::Rect{0, 0, kW, kH}, grey);
    d.layers.push_back(std::move(l));
  }
  return d;
}

// Arguments: 1 when the document asked for is the session's version (as
// the Layers panel asks), 0 for a copy, whose every tile table is walked.
void BM_ThumbsUnchanged100Layers(benchmark::State& state) {
  Window w;
  std::optional<doc::Document> copy;
  const doc::Document* shown = nullptr;
  if (state.range(0) == 1) {
    w.app->session.add_document(hundred_layers(), std::nullopt);
    shown = w.app->session.docs.back().document().get();
  } else {
    copy = hundred_layers();
    shown = &*copy;
  }
  for (const doc::Layer& l : shown->layers) w.app->layer_thumb(w.shell.ctx(), *shown, l);
  for (auto _ : state)
    for (const doc::Layer& l : shown->layers) benchmark::DoNotOptimize(w.app->layer_thumb(w.shell.ctx(), *shown, l));
}
BENCHMARK(BM_ThumbsUnchanged100Layers)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_ThumbFreshPicture(benchmark::State& state) {
  const raster::Surface s = ramp_surface(kW, kH, 1);
  for (auto _ : state) benchmark::DoNotOptimize(thumbnails::picture(&s, kW, kH, false));
}
BENCHMARK(BM_ThumbFreshPicture)->Unit(benchmark::kMillisecond);

void BM_ThumbPeerVipsthumbnail(benchmark::State& state) {
  if (std::system("command -v vipsthumbnail >/dev/null 2>&1") != 0) {
    state.SkipWithError("vipsthumbnail is not installed");
    return;
  }
  const fs::path dir = bench_dir();
  const fs::path in = dir / "layer.ppm";
  {
    std::ofstream f(in, std::ios::binary);
    f << "P6\n" << kW << " " << kH << "\n255\n";
    std::vector<char> row(std::size_t(kW) * 3);
    for (std::int32_t y = 0; y < kH; ++y) {
      for (std::int32_t x = 0; x < kW; ++x) {
        row[std::size_t(x) * 3] = static_cast<char>(x);
        row[std::size_t(x) * 3 + 1] = static_cast<char>(y);
        row[std::size_t(x) * 3 + 2] = static_cast<char>(x ^ y ^ 1);
      }
      f.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
  }
  const std::string command = "vipsthumbnail '" + in.string() + "' -s 64 -o '" + (dir / "t.png").string() + "'";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("vipsthumbnail failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_ThumbPeerVipsthumbnail)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

const std::vector<std::uint8_t>& big_png() {
  static const std::vector<std::uint8_t> cached = [] {
    std::vector<std::uint8_t> px(std::size_t(kW) * kH * 3);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i * 7) >> 4);
    auto image = codecs::Image::from_raw(kW, kH, codecs::ChannelLayout::Rgb, codecs::SampleType::U8, std::move(px));
    return codecs::png::encode(*image, codecs::SampleType::U8, codecs::ChannelLayout::Rgb, {}).value();
  }();
  return cached;
}

// The big PNG as a file in `dir`.
fs::path big_png_file(const fs::path& dir) {
  const fs::path file = dir / "big.png";
  const auto& bytes = big_png();
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return file;
}

void BM_OpenBackgroundPng(benchmark::State& state) {
  const fs::path dir = bench_dir();
  const fs::path file = big_png_file(dir);
  double placeholder_ms = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    Window w;
    state.ResumeTiming();
    const auto t = open_in_background(w, file);
    if (!t) {
      state.SkipWithError("no placeholder");
      break;
    }
    placeholder_ms = t->placeholder;
    state.PauseTiming();
    w.app.reset();
    state.ResumeTiming();
  }
  state.counters["placeholder_ms"] = placeholder_ms;
  fs::remove_all(dir);
}
BENCHMARK(BM_OpenBackgroundPng)->Unit(benchmark::kMillisecond)->Iterations(3);


// The background open beside the PNG decode of the same bytes alone (both
// on one thread with the pool beside it), taken in turns so that the
// machine's load falls on both alike, and the open's stages each on its own
// with the functions the open job calls: the file read, the import (the
// decode straight into tiles), the same import on a thread of its own as
// the job runs it, the open policy, adding the document, and the first frame
// with its placeholder. Counters are medians; open_decode_ratio is the aim;
// pickup_ms runs from the job's last tile row to the open document.
void BM_OpenInterleaved(benchmark::State& state) {
  const fs::path dir = bench_dir();
  const fs::path file = big_png_file(dir);
  const auto& png = big_png();
  const auto hooks = raster::interrupt::default_hooks();
  std::vector<double> open, placeholder, pickup, decode, read, import, import_thread, policy, add, loads;
  for (auto _ : state) {
    state.PauseTiming();
    {
      Window w;
      const auto t = open_in_background(w, file);
      if (!t) {
        state.SkipWithError("no placeholder");
        break;
      }
      placeholder.push_back(t->placeholder);
      open.push_back(t->open);
      pickup.push_back(t->open - t->decoded);
    }
    {
      const auto start = std::chrono::steady_clock::now();
      auto image = codecs::decode_as_with(png, codecs::Format::Png, codecs::DecodeOptions{});
      decode.push_back(ms_since(start));
      if (!image) state.SkipWithError("decode failed");
    }
    {
      const auto start = std::chrono::steady_clock::now();
      std::thread([&] { benchmark::DoNotOptimize(io::import_with("big.png", png, hooks)); }).join();
      import_thread.push_back(ms_since(start));
    }
    {
      Window w;
      auto start = std::chrono::steady_clock::now();
      auto bytes = format::read_file_with(file, format::kReadChunk);
      read.push_back(ms_since(start));
      if (!bytes) {
        state.SkipWithError("read failed");
        break;
      }
      start = std::chrono::steady_clock::now();
      auto doc = io::import_with("big.png", *bytes, hooks);
      import.push_back(ms_since(start));
      if (!doc) {
        state.SkipWithError("import failed");
        break;
      }
      start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(w.app->session.color.open_policy(doc->document));
      policy.push_back(ms_since(start));
      start = std::chrono::steady_clock::now();
      w.app->session.add_document(std::move(doc->document), std::nullopt);
      add.push_back(ms_since(start));
    }
    loads.push_back(load_average());
    state.ResumeTiming();
  }
  state.counters["open_ms"] = median(open);
  state.counters["decode_ms"] = median(decode);
  state.counters["open_decode_ratio"] = median(decode) > 0 ? median(open) / median(decode) : 0.0;
  state.counters["placeholder_ms"] = median(placeholder);
  state.counters["pickup_ms"] = median(pickup);
  state.counters["read_ms"] = median(read);
  state.counters["import_ms"] = median(import);
  state.counters["import_thread_ms"] = median(import_thread);
  state.counters["policy_ms"] = median(policy);
  state.counters["add_ms"] = median(add);
  state.counters["load"] = median(loads);
  state.counters["png_MB"] = static_cast<double>(png.size()) / 1e6;
  fs::remove_all(dir);
}
BENCHMARK(BM_OpenInterleaved)->Unit(benchmark::kMillisecond)->Iterations(7);

void BM_OpenDecodeAlone(benchmark::State& state) {
  const auto& bytes = big_png();
  for (auto _ : state) {
    auto r = codecs::decode_as_with(bytes, codecs::Format::Png, codecs::DecodeOptions{});
    if (!r) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_OpenDecodeAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenImportFromMemory(benchmark::State& state) {
  const auto& bytes = big_png();
  for (auto _ : state) {
    auto r = io::import_with("big.png", bytes, raster::interrupt::default_hooks());
    if (!r) state.SkipWithError("import failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_OpenImportFromMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

doc::Document twenty_layers() {
  doc::Document d = doc::Document::create("doc", 2048, 2048, color::ColorMode::Rgb, color::SampleType::U8);
  for (int i = 0; i < 20; ++i) {
    doc::Layer l = doc::Layer::raster("L" + std::to_string(i), kRgba8);
    l.content = ramp_surface(2048, 2048, static_cast<std::uint8_t>(i));
    d.layers.push_back(std::move(l));
  }
  return d;
}

// A preview of the document as the native save renders it.
std::optional<format::Rgba8Image> preview(const doc::Document& d, std::uint32_t side) {
  auto buffer = compose::thumbnail_buffer(d, side);
  if (!buffer) return std::nullopt;
  compose::Rgba8Image rgba = buffer->to_rgba8();
  return format::Rgba8Image{std::move(rgba.bytes), rgba.width, rgba.height};
}

void BM_SaveAsAmbl20Layers(benchmark::State& state) {
  const fs::path dir = bench_dir();
  Window w(platform::services::native(platform::services::Options{dir / "settings", nullptr, std::nullopt}));
  w.app->session.active = w.app->session.add_document(twenty_layers(), std::nullopt);
  const std::string target = (dir / "doc.ambl").string();
  for (auto _ : state) {
    auto r = w.app->save_as_format(target, std::nullopt);
    if (!r) state.SkipWithError(r.error().c_str());
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_SaveAsAmbl20Layers)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SaveStoreAlone20Layers(benchmark::State& state) {
  const doc::Document d = twenty_layers();
  for (auto _ : state) {
    format::store::QorvixWriter writer;
    auto saved = writer.save_zip(d, {});
    if (!saved) state.SkipWithError(saved.error().text().c_str());
    benchmark::DoNotOptimize(saved);
  }
}
BENCHMARK(BM_SaveStoreAlone20Layers)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SaveStoreToFile20Layers(benchmark::State& state) {
  const fs::path dir = bench_dir();
  fs::create_directories(dir);
  const doc::Document d = twenty_layers();
  const fs::path target = dir / "store.ambl";
  for (auto _ : state) {
    auto saved = format::save_to_path(d, target, format::SaveOptions{preview(d, 256), preview(d, 1024)});
    if (!saved) state.SkipWithError(saved.error().text().c_str());
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_SaveStoreToFile20Layers)->Unit(benchmark::kMillisecond)->Iterations(3);

// Save As through the window and the store's own save with the same two
// previews, to the same file, in turns (each goes first every other round)
// so that the machine's load and the file's state fall on both alike.
// Counters are medians; window_ms is Save As less the native save it calls.
void BM_SaveAsInterleaved(benchmark::State& state) {
  const fs::path dir = bench_dir();
  Window w(platform::services::native(platform::services::Options{dir / "settings", nullptr, std::nullopt}));
  w.app->session.active = w.app->session.add_document(twenty_layers(), std::nullopt);
  const doc::Document& d = *w.app->session.docs.back().document();
  const fs::path target = dir / "doc.ambl";
  std::vector<double> save_as, store, inner, loads;
  // The window's own share: Save As less the native save it calls.
  auto native = w.app->services.save_native_file;
  w.app->services.save_native_file = [&](const doc::Document& document, std::string_view path) {
    const auto start = std::chrono::steady_clock::now();
    auto r = native(document, path);
    inner.push_back(ms_since(start));
    return r;
  };
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int k = 0; k < 2; ++k) {
      const auto start = std::chrono::steady_clock::now();
      if ((k + round) % 2 == 0) {
        if (auto r = w.app->save_as_format(target.string(), std::nullopt); !r) state.SkipWithError(r.error().c_str());
        save_as.push_back(ms_since(start));
      } else {
        auto saved = format::save_to_path(d, target, format::SaveOptions{preview(d, 256), preview(d, 1024)});
        if (!saved) state.SkipWithError(saved.error().text().c_str());
        store.push_back(ms_since(start));
      }
    }
    ++round;
    loads.push_back(load_average());
    state.ResumeTiming();
  }
  state.counters["save_as_ms"] = median(save_as);
  state.counters["store_ms"] = median(store);
  state.counters["ratio"] = median(store) > 0 ? median(save_as) / median(store) : 0.0;
  std::vector<double> window;
  for (std::size_t i = 0; i < std::min(save_as.size(), inner.size()); ++i) window.push_back(save_as[i] - inner[i]);
  state.counters["window_ms"] = median(window);
  state.counters["load"] = median(loads);
  fs::remove_all(dir);
}
BENCHMARK(BM_SaveAsInterleaved)->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace
}  // namespace quorvantis::ui::files_bench
