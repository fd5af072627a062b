// Convert to Profile of a 4-layer 7680 x 4320 RGBA8 document from sRGB to
// the coated CMYK profile (perceptual, black-point compensation), beside
// the engine's batched byte transform of the same tiles into buffers made
// beforehand: the difference is what the document walk, the bounded
// batches and the new tiles cost.
//
// Counters: megapixels per second over all layers; for the conversion also
// "peak_mb_above_document", the largest resident size during the call less
// the resident size before it (the source document and the output tiles
// count; the bench's own buffers do not exist then), and "output_mb", the
// size of the converted tiles, so the overhead beyond them shows.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "quorvantis/cms/builtin.h"
#include "quorvantis/cms/transform.h"
#include "quorvantis/engine/color_convert.h"

// A named namespace: the benchmarks are built as one unity file.
namespace color_convert_bench {

using namespace quorvantis;
using cms::builtin::Builtin;

constexpr std::uint32_t kWidth = 7680, kHeight = 4320;
constexpr int kLayers = 4;

// Every tile present, each layer a different pattern of colours.
const doc::Document& document() {
  static const doc::Document d = [] {
    doc::Document d = doc::Document::create("bench", kWidth, kHeight, color::ColorMode::Rgb, color::SampleType::U8);
    for (int l = 0; l < kLayers; ++l) {
      doc::Layer layer = doc::Layer::raster("L" + std::to_string(l), d.layer_format());
      auto& s = std::get<raster::Surface>(layer.content);
      for (std::int32_t ty = 0; ty < static_cast<std::int32_t>((kHeight + 255) / 256); ++ty)
        for (std::int32_t tx = 0; tx < static_cast<std::int32_t>((kWidth + 255) / 256); ++tx) {
          std::span<std::uint8_t> bytes = s.tile_mut({tx, ty});
          for (std::size_t i = 0; i < bytes.size(); i += 4) {
            const std::size_t p = i / 4;
            bytes[i] = static_cast<std::uint8_t>(p * 7 + tx * 13 + l * 50);
            bytes[i + 1] = static_cast<std::uint8_t>((p >> 8) * 3 + ty * 29);
            bytes[i + 2] = static_cast<std::uint8_t>(p * 11 + (p >> 8) * 5 + l * 90);
            bytes[i + 3] = 255;
          }
        }
      d.layers.push_back(std::move(layer));
    }
    return d;
  }();
  return d;
}

// Resident and peak resident kilobytes of this process.
std::pair<long, long> rss_kb() {
  std::ifstream status("/proc/self/status");
  long rss = 0, hwm = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) rss = std::stol(line.substr(6));
    if (line.starts_with("VmHWM:")) hwm = std::stol(line.substr(6));
  }
  return {rss, hwm};
}

// Starts a new peak: the kernel sets the high-water mark to the present size.
void reset_peak() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

double megapixels() { return static_cast<double>(kWidth) * kHeight * kLayers / 1e6; }

void BM_ConvertToProfile(benchmark::State& state) {
  const doc::Document& source = document();
  const auto target = cms::builtin::profile(Builtin::CoatedCmyk);
  long peak_above = 0;
  double output_mb = 0;
  for (auto _ : state) {
    doc::Document copy = source;  // tiles shared, as a command's clone
    reset_peak();
    const long before = rss_kb().first;
    auto ok = engine::color_cmds::convert_document(copy, *target, cms::Intent::Perceptual, true);
    peak_above = std::max(peak_above, rss_kb().second - before);
    if (!ok) state.SkipWithError(ok.error().message().c_str());
    output_mb = 0;
    for (const doc::Layer& l : copy.layers)
      output_mb += static_cast<double>(l.surface()->tiles().size()) * raster::kTilePixels *
                   l.surface()->format().pixel_bytes() / (1024.0 * 1024.0);
    state.PauseTiming();
    copy = doc::Document{};  // the converted tiles are freed outside the timing
    state.ResumeTiming();
  }
  state.counters["mpix_per_s"] = benchmark::Counter(megapixels(), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_mb_above_document"] = static_cast<double>(peak_above) / 1024.0;
  state.counters["output_mb"] = output_mb;
}
BENCHMARK(BM_ConvertToProfile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_BatchedTransformOfTiles(benchmark::State& state) {
  const doc::Document& source = document();
  cms::transform::TransformOptions options;
  options.intent = cms::Intent::Perceptual;
  options.black_point_compensation = true;
  options.exact_float = true;
  const auto transform = *cms::transform::Transform::with_options(*cms::builtin::profile(Builtin::Srgb),
                                                                  *cms::builtin::profile(Builtin::CoatedCmyk), options);
  std::vector<std::vector<std::uint8_t>> outputs;
  std::vector<cms::transform::BytesJob> jobs;
  for (const doc::Layer& l : source.layers)
    for (const auto& [coord, tile] : l.surface()->tiles()) {
      outputs.emplace_back(raster::kTilePixels * 5);
      jobs.push_back({tile->data(), outputs.back()});
    }
  for (auto _ : state) transform.convert_bytes_many(0, jobs, 4, 5, true);
  state.counters["mpix_per_s"] = benchmark::Counter(megapixels(), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BatchedTransformOfTiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace color_convert_bench
