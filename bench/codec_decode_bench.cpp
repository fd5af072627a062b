// Decoding the 4000 x 3000 photo-like picture of codec_photo.h as PNG, JPEG
// q90, lossy WebP and LZW TIFF through the decode entry, in process. The
// whole-process comparison with each library's own tool is
// bench/peers/codec_decode.sh.

#include <benchmark/benchmark.h>

#include <vector>

#include "codec_photo.h"
#include "quorvantis/codecs/decode.h"

namespace qc = quorvantis::codecs;

namespace {

const std::vector<std::uint8_t>& file(std::size_t index) {
  static const std::vector<std::vector<std::uint8_t>> files = [] {
    const qc::Image photo = codec_photo::image();
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& f : codec_photo::files()) out.push_back(qc::encode(photo, f.format, f.options).value());
    return out;
  }();
  return files[index];
}

void BM_CodecDecode(benchmark::State& state) {
  const auto index = static_cast<std::size_t>(state.range(0));
  state.SetLabel(std::string(codec_photo::files()[index].name));
  const auto& bytes = file(index);
  for (auto _ : state) {
    auto image = qc::decode(bytes);
    if (!image) {
      state.SkipWithError(image.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(image->data.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * codec_photo::kWidth *
                          codec_photo::kHeight * 3);
}
BENCHMARK(BM_CodecDecode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
