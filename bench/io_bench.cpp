// The import/export front end on large images, each figure beside the part
// of it that is not ours:
//
// - Opening a 7680 x 4320 16-bit RGB PNG and an 8-bit JPEG of the same
//   size: the codecs' decode alone, then the whole import (decode and the
//   one-layer document). The import should add at most a quarter to the
//   decode. QV_IO_BENCH_PNG and QV_IO_BENCH_JPEG name files to open instead
//   of the generated ones (bench/peers/io_vips_tiff2pdf.sh passes the files
//   it also hands to `vips copy`).
// - Saving a 10-layer 7680 x 4320 document: flattening (compositing and
//   encoding samples) and encoding as PNG and as TIFF, reported apart; and
//   the single-layer fast path beside a memcpy of as many bytes, which it
//   should reach at least half of.
// - The export flatten of the libvips comparison's scene (compose_scene.h,
//   bench/peers/vips_composite.sh) to an 8-bit RGBA surface, 2 and 8 layers,
//   one thread and the whole pool: rendered tile by tile straight into the
//   surface, it should stay close to the float render alone (BM_Flatten).
// - A 6000 x 4000 one-page PDF (flatten, zlib level 6, write); the script
//   compares it with `tiff2pdf -z`.
//
// Rates are bytes of the flat image per second.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "compose_scene.h"
#include "quorvantis/base/par.h"
#include "quorvantis/codecs/decode.h"
#include "quorvantis/compose/render.h"
#include "quorvantis/codecs/encode.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/io/export.h"
#include "quorvantis/io/flat.h"
#include "quorvantis/io/import.h"

namespace {

using namespace quorvantis;

constexpr std::uint32_t kIoBenchWidth = 7680;
constexpr std::uint32_t kIoBenchHeight = 4320;

std::vector<std::uint8_t> io_bench_file(const char* env) {
  const char* path = std::getenv(env);
  if (!path || !*path) return {};
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Smooth ramps with a little noise, as photographs compress.
codecs::Image io_bench_image(std::uint32_t width, std::uint32_t height, codecs::ChannelLayout layout,
                             codecs::SampleType sample) {
  const std::size_t channels = codecs::channels(layout);
  std::vector<float> values(std::size_t{width} * height * channels);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::size_t p = i / channels;
    state = state * 1664525u + 1013904223u;
    const float noise = static_cast<float>(state >> 28) / 4096.0f;
    const float x = static_cast<float>(p % width) / static_cast<float>(width);
    const float y = static_cast<float>(p / width) / static_cast<float>(height);
    values[i] = i % channels == 3 ? 1.0f : (x * (1 + i % channels) + y) / 4.0f + noise;
  }
  return codecs::Image::from_raw(width, height, layout, sample, codecs::quantize(values, sample)).value();
}

const std::vector<std::uint8_t>& io_bench_png16() {
  static const std::vector<std::uint8_t> file = [] {
    auto given = io_bench_file("QV_IO_BENCH_PNG");
    if (!given.empty()) return given;
    codecs::EncodeOptions fast;
    fast.png_compression = 1;
    return codecs::encode(io_bench_image(kIoBenchWidth, kIoBenchHeight, codecs::ChannelLayout::Rgb,
                                         codecs::SampleType::U16),
                          codecs::Format::Png, fast)
        .value();
  }();
  return file;
}

const std::vector<std::uint8_t>& io_bench_jpeg() {
  static const std::vector<std::uint8_t> file = [] {
    auto given = io_bench_file("QV_IO_BENCH_JPEG");
    if (!given.empty()) return given;
    return codecs::encode(io_bench_image(kIoBenchWidth, kIoBenchHeight, codecs::ChannelLayout::Rgb,
                                         codecs::SampleType::U8),
                          codecs::Format::Jpeg, {})
        .value();
  }();
  return file;
}

void io_bench_rate(benchmark::State& state, std::uint64_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

// The codecs' decode alone, then the whole import, of one file.
void io_bench_decode(benchmark::State& state, const std::vector<std::uint8_t>& file) {
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    auto image = codecs::decode(file);
    bytes = image->data.size();
    benchmark::DoNotOptimize(image);
  }
  io_bench_rate(state, bytes);
}
void io_bench_import(benchmark::State& state, const std::vector<std::uint8_t>& file, const char* name,
                     std::uint64_t pixel_bytes) {
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    auto r = io::import_with(name, file, raster::interrupt::default_hooks());
    bytes = std::uint64_t{r->document.size.width} * r->document.size.height;
    benchmark::DoNotOptimize(r);
  }
  io_bench_rate(state, bytes * pixel_bytes);
}

void BM_IoDecodePng16(benchmark::State& state) { io_bench_decode(state, io_bench_png16()); }
void BM_IoImportPng16(benchmark::State& state) { io_bench_import(state, io_bench_png16(), "bench.png", 6); }
void BM_IoDecodeJpeg(benchmark::State& state) { io_bench_decode(state, io_bench_jpeg()); }
void BM_IoImportJpeg(benchmark::State& state) { io_bench_import(state, io_bench_jpeg(), "bench.jpg", 3); }
BENCHMARK(BM_IoDecodePng16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IoImportPng16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IoDecodeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IoImportJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

// Layers of the flattening benchmarks: opaque at the bottom, the others at
// 60 % in cycling blend modes.
doc::Document io_bench_document(std::size_t layers) {
  doc::Document d =
      doc::Document::create("bench", kIoBenchWidth, kIoBenchHeight, color::ColorMode::Rgb, color::SampleType::U8);
  const codecs::Image base = io_bench_image(kIoBenchWidth, kIoBenchHeight, codecs::ChannelLayout::Rgba,
                                            codecs::SampleType::U8);
  const color::blend::BlendMode modes[] = {color::blend::BlendMode::Normal, color::blend::BlendMode::Multiply,
                                           color::blend::BlendMode::Screen, color::blend::BlendMode::Overlay};
  for (std::size_t i = 0; i < layers; ++i) {
    raster::Surface s = raster::Surface::from_interleaved(
        d.layer_format(), geom::Rect{0, 0, static_cast<std::int32_t>(kIoBenchWidth), static_cast<std::int32_t>(kIoBenchHeight)},
        base.data);
    doc::Layer layer = doc::Layer::create("layer " + std::to_string(i), std::move(s));
    if (i > 0) {
      layer.opacity = 0.6f;
      layer.blend = modes[i % 4];
    }
    d.layers.push_back(std::move(layer));
  }
  return d;
}

const doc::Document& io_bench_layers() {
  static const doc::Document d = io_bench_document(10);
  return d;
}

// Argument 1: the image's buffer is handed back after each flatten, as an
// export does once it has encoded it, so the next one reuses it.
void BM_IoFlattenTenLayers(benchmark::State& state) {
  io_bench_layers();
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    std::vector<std::string> warnings;
    auto image = io::flat::document_to_image(io_bench_layers(), warnings);
    bytes = image->data.size();
    benchmark::DoNotOptimize(image);
    if (state.range(0) == 1) io::flat::give_back_buffer(std::move(image->data));
  }
  io_bench_rate(state, bytes);
}
BENCHMARK(BM_IoFlattenTenLayers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arguments: layers, threads (0: every thread of the pool).
void BM_IoFlattenToSurface8(benchmark::State& state) {
  static const doc::Document scene = bench_scene::document();
  doc::Document d = scene;  // shares every tile
  d.layers.erase(d.layers.begin() + state.range(0), d.layers.end());
  const std::size_t threads =
      state.range(1) == 0 ? base::par::thread_count() : static_cast<std::size_t>(state.range(1));
  base::par::ThreadLimit limit(threads);
  const color::PixelFormat rgba8{color::ColorMode::Rgb, color::SampleType::U8, true};
  for (auto _ : state) {
    auto surface = compose::flatten_to_surface(d, rgba8, std::nullopt);
    benchmark::DoNotOptimize(surface);
  }
  io_bench_rate(state, std::uint64_t{bench_scene::kWidth} * bench_scene::kHeight * 4);
  state.counters["threads"] = static_cast<double>(threads);
}
BENCHMARK(BM_IoFlattenToSurface8)
    ->ArgsProduct({{2, 8}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

void io_bench_encode(benchmark::State& state, codecs::Format format) {
  std::vector<std::string> warnings;
  static const codecs::Image image = io::flat::document_to_image(io_bench_layers(), warnings).value();
  for (auto _ : state) {
    auto r = io::flat::encode_image(image, format, {}, {});
    benchmark::DoNotOptimize(r);
  }
  io_bench_rate(state, image.data.size());
}
void BM_IoEncodePng(benchmark::State& state) { io_bench_encode(state, codecs::Format::Png); }
void BM_IoEncodeTiff(benchmark::State& state) { io_bench_encode(state, codecs::Format::Tiff); }
BENCHMARK(BM_IoEncodePng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IoEncodeTiff)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IoFlattenSingleLayer(benchmark::State& state) {
  static const doc::Document d = io_bench_document(1);
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    std::vector<std::string> warnings;
    auto image = io::flat::document_to_image(d, warnings);
    bytes = image->data.size();
    benchmark::DoNotOptimize(image);
  }
  io_bench_rate(state, bytes);
}
BENCHMARK(BM_IoFlattenSingleLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference for the fast path: one memcpy of an opaque RGB image's bytes
// into a fresh buffer.
void BM_IoMemcpyReference(benchmark::State& state) {
  const std::size_t bytes = std::size_t{kIoBenchWidth} * kIoBenchHeight * 3;
  const std::vector<std::uint8_t> source(bytes, 7);
  for (auto _ : state) {
    std::vector<std::uint8_t> copy(bytes);
    std::memcpy(copy.data(), source.data(), bytes);
    benchmark::DoNotOptimize(copy.data());
  }
  io_bench_rate(state, bytes);
}
BENCHMARK(BM_IoMemcpyReference)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IoExportPdf(benchmark::State& state) {
  static const doc::Document d = [] {
    doc::Document page =
        doc::Document::create("page", 6000, 4000, color::ColorMode::Rgb, color::SampleType::U8);
    const codecs::Image pixels = io_bench_image(6000, 4000, codecs::ChannelLayout::Rgba, codecs::SampleType::U8);
    page.layers.push_back(doc::Layer::create(
        "page", raster::Surface::from_interleaved(page.layer_format(), geom::Rect{0, 0, 6000, 4000}, pixels.data)));
    return page;
  }();
  for (auto _ : state) {
    auto r = io::export_(d, "page.pdf", {});
    benchmark::DoNotOptimize(r);
  }
  io_bench_rate(state, 6000ull * 4000 * 3);
}
BENCHMARK(BM_IoExportPdf)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
