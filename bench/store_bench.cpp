// The native bundle store on a large document: 20 raster layers of 7680 x
// 4320 8-bit RGBA (510 tiles each, about 2.5 GiB of samples). A first ZIP
// save by a new writer, a second save by the same writer after one tile
// changed (it compresses only that tile: see the tiles_written counter), and
// a load of the ZIP. Rates are raw sample bytes per second.
//
// Beside them, as the reference for what is achievable on this machine,
// `zstd -1 -T0` and `b3sum` run as child processes on a file holding the
// same raw bytes, and `tar -I 'zstd -1 -T0'` archives and extracts it beside
// the saves to and loads from a file (skipped when the tools are absent). QV_STORE_BENCH_LAYERS
// sets another layer count for machines with less memory.

#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include "quorvantis/base/par.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/format/blake3.h"
#include "quorvantis/format/bundle.h"
#include "quorvantis/format/manifest.h"
#include "quorvantis/format/writer.h"

namespace {

using namespace quorvantis;

constexpr std::uint32_t kStoreBenchWidth = 7680;
constexpr std::uint32_t kStoreBenchHeight = 4320;

std::size_t store_bench_layers() {
  if (const char* v = std::getenv("QV_STORE_BENCH_LAYERS"); v != nullptr && std::atoi(v) > 0)
    return static_cast<std::size_t>(std::atoi(v));
  return 20;
}

// Smooth gradients with a little noise: compressible the way photographs and
// paintings are, not trivially.
void store_bench_paint(std::span<std::uint8_t> bytes, std::uint32_t seed, std::int32_t tx, std::int32_t ty) {
  std::uint32_t state = seed * 2654435761u + static_cast<std::uint32_t>(tx * 131 + ty * 7919);
  for (std::size_t p = 0; p < bytes.size() / 4; ++p) {
    const std::uint32_t x = static_cast<std::uint32_t>(tx) * 256 + static_cast<std::uint32_t>(p % 256);
    const std::uint32_t y = static_cast<std::uint32_t>(ty) * 256 + static_cast<std::uint32_t>(p / 256);
    state = state * 1664525u + 1013904223u;
    const std::uint32_t noise = state >> 29;
    bytes[p * 4 + 0] = static_cast<std::uint8_t>((x / 31 + seed * 17 + noise) & 0xFF);
    bytes[p * 4 + 1] = static_cast<std::uint8_t>((y / 17 + seed * 5 + noise) & 0xFF);
    bytes[p * 4 + 2] = static_cast<std::uint8_t>(((x + y) / 47 + noise) & 0xFF);
    bytes[p * 4 + 3] = 255;
  }
}

struct StoreBenchScene {
  doc::Document document;
  std::uint64_t raw_bytes = 0;
  format::Bytes zip;  // the first save's bytes, for the load
};

StoreBenchScene& store_bench_scene() {
  static StoreBenchScene scene = [] {
    StoreBenchScene s;
    s.document = doc::Document::create("Bench", kStoreBenchWidth, kStoreBenchHeight, color::ColorMode::Rgb,
                                       color::SampleType::U8);
    const color::PixelFormat format = s.document.layer_format();
    const std::int32_t cols = static_cast<std::int32_t>((kStoreBenchWidth + 255) / 256);
    const std::int32_t rows = static_cast<std::int32_t>((kStoreBenchHeight + 255) / 256);
    for (std::size_t i = 0; i < store_bench_layers(); ++i) {
      raster::Surface surface = raster::Surface::create(format);
      std::vector<std::span<std::uint8_t>> tiles;
      for (std::int32_t ty = 0; ty < rows; ++ty)
        for (std::int32_t tx = 0; tx < cols; ++tx) tiles.push_back(surface.tile_mut({tx, ty}));
      base::par::for_each_index(tiles.size(), [&](std::size_t t) {
        const auto tx = static_cast<std::int32_t>(t) % cols;
        const auto ty = static_cast<std::int32_t>(t) / cols;
        store_bench_paint(tiles[t], static_cast<std::uint32_t>(i + 1), tx, ty);
      });
      s.raw_bytes += tiles.size() * tiles.front().size();
      s.document.layers.push_back(doc::Layer::create("Layer " + std::to_string(i), std::move(surface)));
    }
    return s;
  }();
  return scene;
}

void BM_StoreSaveFirst(benchmark::State& state) {
  StoreBenchScene& scene = store_bench_scene();
  std::uint64_t zip_bytes = 0;
  for (auto _ : state) {
    format::store::QorvixWriter writer;
    auto saved = writer.save_zip(scene.document, {});
    if (!saved) {
      state.SkipWithError(saved.error().text().c_str());
      return;
    }
    zip_bytes = saved->bytes.size();
    state.counters["tiles_written"] = static_cast<double>(saved->stats.tiles_written);
    if (scene.zip.empty()) scene.zip = std::move(saved->bytes);
  }
  state.counters["zip_MiB"] = static_cast<double>(zip_bytes) / 1048576.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * scene.raw_bytes));
}

void BM_StoreSaveOneTileChanged(benchmark::State& state) {
  StoreBenchScene& scene = store_bench_scene();
  format::store::QorvixWriter writer;
  if (auto first = writer.save_zip(scene.document, {}); !first) {
    state.SkipWithError(first.error().text().c_str());
    return;
  }
  auto& surface = std::get<raster::Surface>(scene.document.layers.front().content);
  std::uint8_t stroke = 0;
  for (auto _ : state) {
    state.PauseTiming();
    surface.tile_mut({3, 2})[1000] = ++stroke;  // a new serial and new content
    state.ResumeTiming();
    auto saved = writer.save_zip(scene.document, {});
    if (!saved) {
      state.SkipWithError(saved.error().text().c_str());
      return;
    }
    state.counters["tiles_written"] = static_cast<double>(saved->stats.tiles_written);
    state.counters["tiles_reused"] = static_cast<double>(saved->stats.tiles_reused);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * scene.raw_bytes));
}

void BM_StoreLoad(benchmark::State& state) {
  StoreBenchScene& scene = store_bench_scene();
  if (scene.zip.empty()) {
    auto saved = format::save_to_bytes(scene.document, {});
    if (!saved) {
      state.SkipWithError(saved.error().text().c_str());
      return;
    }
    scene.zip = std::move(*saved);
  }
  for (auto _ : state) {
    auto loaded = format::load_from_bytes_with(scene.zip, format::LoadOptions{});
    if (!loaded) {
      state.SkipWithError(loaded.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(loaded->layers.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * scene.raw_bytes));
}

// Reading the manifest alone of a bundle with 60,000 tile entries in one
// layer's list (a 64,000 x 60,000 canvas; about 10 MB of text). Rate is
// manifest bytes per second.
void BM_StoreManifestRead(benchmark::State& state) {
  namespace m = format::manifest;
  static const std::string text = [] {
    constexpr std::int32_t kTiles = 60'000;
    m::Manifest man;
    man.document.size = {64'000, 60'000};
    m::SurfaceM surface{{color::ColorMode::Rgb, color::SampleType::U8, true}, "00000000", {}};
    for (std::int32_t t = 0; t < kTiles; ++t)
      surface.tiles.push_back({t / 250, t % 250, format::hash_bytes(std::span(reinterpret_cast<const std::uint8_t*>(&t), 4))});
    m::LayerM layer;
    layer.id = 1;
    layer.name = "Layer 1";
    layer.content = m::ContentM{m::ContentM::Raster{std::move(surface)}};
    man.document.layers.push_back(std::move(layer));
    auto written = m::write_manifest(man);
    return written ? std::move(*written) : std::string();
  }();
  for (auto _ : state) {
    auto read = m::read_manifest_text(text);
    if (!read) {
      state.SkipWithError(read.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(read->document.layers.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// ---- reference tools on the same raw bytes ----

bool store_bench_has_tool(const char* name) {
  const std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

// Every tile's samples, layer after layer, in one temporary file.
const std::filesystem::path& store_bench_raw_file() {
  static const std::filesystem::path path = [] {
    StoreBenchScene& scene = store_bench_scene();
    auto p = std::filesystem::temp_directory_path() / ("qv_store_bench_raw_" + std::to_string(::getpid()));
    std::ofstream out(p, std::ios::binary);
    for (const doc::Layer& layer : scene.document.layers)
      for (const auto& [coord, tile] : std::get<raster::Surface>(layer.content).tiles())
        out.write(reinterpret_cast<const char*>(tile->data().data()), static_cast<std::streamsize>(tile->size()));
    std::atexit([] { std::filesystem::remove(std::filesystem::temp_directory_path() /
                                            ("qv_store_bench_raw_" + std::to_string(::getpid()))); });
    return p;
  }();
  return path;
}

void store_bench_tool(benchmark::State& state, const char* tool, const std::string& args) {
  if (!store_bench_has_tool(tool)) {
    state.SkipWithError((std::string(tool) + " is not installed").c_str());
    return;
  }
  const auto& file = store_bench_raw_file();
  const std::string command = std::string(tool) + " " + args + " '" + file.string() + "' >/dev/null 2>&1";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const auto end = std::chrono::steady_clock::now();
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError((std::string(tool) + " failed").c_str());
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * store_bench_scene().raw_bytes));
}

void BM_StoreReferenceZstd(benchmark::State& state) { store_bench_tool(state, "zstd", "-1 -T0 -q -c"); }

// ---- to and from a file, beside tar with zstd on the same disk ----
//
// Saves are atomic and flushed (fsync) before their rename, so the tar
// reference flushes its archive too (`sync FILE`); extraction is not
// flushed, nor is the load.

const std::filesystem::path& store_bench_dir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("qv_store_bench_dir_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(
          std::filesystem::temp_directory_path() / ("qv_store_bench_dir_" + std::to_string(::getpid())), ec);
    });
    return d;
  }();
  return dir;
}

void BM_StoreSaveFirstToFile(benchmark::State& state) {
  StoreBenchScene& scene = store_bench_scene();
  const auto path = store_bench_dir() / "bench.ambl";
  for (auto _ : state) {
    format::store::QorvixWriter writer;
    auto saved = writer.save_zip_file(scene.document, path, {});
    if (!saved) {
      state.SkipWithError(saved.error().text().c_str());
      return;
    }
  }
  state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / 1048576.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * scene.raw_bytes));
}

void BM_StoreSaveOneTileChangedToFile(benchmark::State& state) {
  StoreBenchScene& scene = store_bench_scene();
  const auto path = store_bench_dir() / "bench.ambl";
  format::store::QorvixWriter writer;
  if (auto first = writer.save_zip_file(scene.document, path, {}); !first) {
    state.SkipWithError(first.error().text().c_str());
    return;
  }
  auto& surface = std::get<raster::Surface>(scene.document.layers.front().content);
  std::uint8_t stroke = 100;
  for (auto _ : state) {
    state.PauseTiming();
    surface.tile_mut({3, 2})[1000] = ++stroke;
    state.ResumeTiming();
    auto saved = writer.save_zip_file(scene.document, path, {});
    if (!saved) {
      state.SkipWithError(saved.error().text().c_str());
      return;
    }
    state.counters["tiles_written"] = static_cast<double>(saved->tiles_written);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * scene.raw_bytes));
}

void BM_StoreLoadFromFile(benchmark::State& state) {
  StoreBenchScene& scene = store_bench_scene();
  const auto path = store_bench_dir() / "bench.ambl";
  if (!std::filesystem::exists(path)) {
    if (auto saved = format::save_to_path(scene.document, path, {}); !saved) {
      state.SkipWithError(saved.error().text().c_str());
      return;
    }
  }
  for (auto _ : state) {
    auto loaded = format::load_path_with(path, format::LoadOptions{});
    if (!loaded) {
      state.SkipWithError(loaded.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(loaded->layers.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * scene.raw_bytes));
}

void store_bench_shell(benchmark::State& state, const std::string& command) {
  if (!store_bench_has_tool("tar") || !store_bench_has_tool("zstd")) {
    state.SkipWithError("tar or zstd is not installed");
    return;
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const auto end = std::chrono::steady_clock::now();
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError(("failed: " + command).c_str());
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * store_bench_scene().raw_bytes));
}

std::string store_bench_tar_path() { return (store_bench_dir() / "reference.tar.zst").string(); }

void BM_StoreReferenceTarZstdCreate(benchmark::State& state) {
  const auto& raw = store_bench_raw_file();
  store_bench_shell(state, "tar -I 'zstd -1 -T0' -cf '" + store_bench_tar_path() + "' -C '" +
                               raw.parent_path().string() + "' '" + raw.filename().string() + "' && sync '" +
                               store_bench_tar_path() + "'");
}

void BM_StoreReferenceTarZstdExtract(benchmark::State& state) {
  const auto& raw = store_bench_raw_file();
  const auto out = store_bench_dir() / "extracted";
  std::filesystem::create_directories(out);
  if (!std::filesystem::exists(store_bench_tar_path()))
    (void)std::system(("tar -I 'zstd -1 -T0' -cf '" + store_bench_tar_path() + "' -C '" + raw.parent_path().string() +
                       "' '" + raw.filename().string() + "'")
                          .c_str());
  store_bench_shell(state, "tar -I 'zstd -d -T0' -xf '" + store_bench_tar_path() + "' -C '" + out.string() + "'");
}
void BM_StoreReferenceB3sum(benchmark::State& state) { store_bench_tool(state, "b3sum", ""); }

BENCHMARK(BM_StoreSaveFirst)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_StoreSaveOneTileChanged)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_StoreLoad)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_StoreManifestRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StoreReferenceZstd)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_StoreSaveFirstToFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StoreReferenceTarZstdCreate)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_StoreSaveOneTileChangedToFile)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_StoreLoadFromFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StoreReferenceTarZstdExtract)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_StoreReferenceB3sum)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

}  // namespace
