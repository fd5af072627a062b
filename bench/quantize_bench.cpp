// Indexed Color's palette work on a 6000 x 4000 (24 MP) opaque picture:
// a selective palette of 256 colours, then the mapping with error
// diffusion (amount 0.75). The counters report megapixels per second and the
// mean CIE 1976 colour difference between the picture and its mapped form.
// bench/peers/magick_colors.sh times `convert -colors 256` on the same picture.
//
// Threads: palette building and diffusion run on one thread by nature.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "quorvantis/algo/quantize.h"
#include "quorvantis/color/convert.h"

// Named: the benchmarks build as one unity source.
namespace quantize_bench {

using namespace quorvantis;
namespace q = algo::quantize;
using Px = std::array<float, 4>;

constexpr std::size_t kWidth = 6000, kHeight = 4000;

std::uint32_t hash(std::uint32_t v) {
  v ^= v >> 16;
  v *= 0x7FEB352Du;
  v ^= v >> 15;
  v *= 0x846CA68Bu;
  return v ^ (v >> 16);
}

// Smooth colour fields with grain, quantised to 8 bits as a photograph is;
// also written by the peer script's generator (same formula).
std::vector<Px> picture() {
  std::vector<Px> px(kWidth * kHeight);
  for (std::size_t y = 0; y < kHeight; ++y)
    for (std::size_t x = 0; x < kWidth; ++x) {
      const float fx = float(x) / kWidth, fy = float(y) / kHeight;
      const float grain = float(hash(std::uint32_t(y * kWidth + x)) & 15) / 255.0f;
      const std::array<float, 3> c{0.5f + 0.45f * std::sin(6.0f * fx + 2.0f * fy), 0.5f + 0.45f * std::sin(4.0f * fy + 1.0f),
                                   0.5f + 0.45f * std::cos(5.0f * fx * fy + 3.0f * fx)};
      Px& p = px[y * kWidth + x];
      for (int k = 0; k < 3; ++k) p[k] = std::round(std::clamp(c[k] + grain, 0.0f, 1.0f) * 255.0f) / 255.0f;
      p[3] = 1.0f;
    }
  return px;
}

double mean_de(const std::vector<Px>& a, const std::vector<Px>& b) {
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); i += 97) {
    const auto la = color::convert::srgb_to_lab({a[i][0], a[i][1], a[i][2]});
    const auto lb = color::convert::srgb_to_lab({b[i][0], b[i][1], b[i][2]});
    sum += std::sqrt(double(la[0] - lb[0]) * (la[0] - lb[0]) + double(la[1] - lb[1]) * (la[1] - lb[1]) +
                     double(la[2] - lb[2]) * (la[2] - lb[2]));
  }
  return sum / double((a.size() + 96) / 97);
}

// The picture as a binary PPM, for the peer script.
void write_ppm(const std::vector<Px>& px, const char* path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
  for (const Px& p : px)
    for (int k = 0; k < 3; ++k) out.put(static_cast<char>(std::lround(p[k] * 255.0f)));
}

void BM_IndexedSelective256Diffusion(benchmark::State& state) {
  const std::vector<Px> source = picture();
  if (const char* path = std::getenv("QV_QUANTIZE_PPM")) write_ppm(source, path);
  std::vector<Px> work;
  for (auto _ : state) {
    state.PauseTiming();
    work = source;
    state.ResumeTiming();
    auto palette = q::build_palette(work, q::PaletteKind::Selective, 256, q::ForcedColors::None);
    auto indices = q::quantize(work, kWidth, *palette, 0.75f, q::DitherKind::Diffusion, std::nullopt);
    benchmark::DoNotOptimize(indices.data());
  }
  state.counters["MPx/s"] = benchmark::Counter(double(kWidth * kHeight) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["mean_dE76"] = mean_de(source, work);
}
BENCHMARK(BM_IndexedSelective256Diffusion)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace quantize_bench
