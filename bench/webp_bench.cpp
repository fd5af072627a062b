// Our lossy WebP beside cwebp on the same 4096 x 4096 photo-like picture at
// the same quality: time per encode and file size. cwebp runs as a child
// process on a PPM of the picture (its time includes reading that file);
// the cwebp rows are skipped when the program is missing.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec_photo.h"
#include "quorvantis/codecs/encode.h"

namespace qc = quorvantis::codecs;

namespace {

constexpr std::uint32_t kWebpSide = 4096;

// The codec benchmarks' photo-like picture.
const qc::Image& photo() {
  static const qc::Image image = codec_photo::image(kWebpSide, kWebpSide);
  return image;
}

void BM_OurLossyWebp(benchmark::State& state) {
  qc::EncodeOptions o;
  o.webp_lossless = false;
  o.webp_quality = static_cast<std::uint8_t>(state.range(0));
  std::size_t size = 0;
  for (auto _ : state) {
    auto file = qc::encode(photo(), qc::Format::WebP, o);
    if (!file) {
      state.SkipWithError(file.error().text().c_str());
      return;
    }
    size = file->size();
    benchmark::DoNotOptimize(file->data());
  }
  state.counters["bytes"] = static_cast<double>(size);
}

void BM_Cwebp(benchmark::State& state) {
  if (std::system("command -v cwebp > /dev/null 2>&1") != 0) {
    state.SkipWithError("cwebp is not installed");
    return;
  }
  auto dir = std::filesystem::temp_directory_path() / "qv_webp_bench";
  std::filesystem::create_directories(dir);
  auto ppm = dir / "photo.ppm", out = dir / "photo.webp";
  {
    std::ofstream f(ppm, std::ios::binary);
    f << "P6\n" << kWebpSide << " " << kWebpSide << "\n255\n";
    f.write(reinterpret_cast<const char*>(photo().data.data()), static_cast<std::streamsize>(photo().data.size()));
  }
  std::string command =
      "cwebp -quiet -q " + std::to_string(state.range(0)) + " " + ppm.string() + " -o " + out.string();
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("cwebp failed");
      break;
    }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(out));
  std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_OurLossyWebp)->Arg(80)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Cwebp)->Arg(80)->Unit(benchmark::kMillisecond)->Iterations(3);
