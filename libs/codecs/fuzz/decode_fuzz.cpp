// One libFuzzer target per decode route: the format is fixed at compile time
// so that each route is explored on its own. Limits are small so that the
// fuzzer spends its time on parsing, not on allocating.

#include <cstddef>
#include <cstdint>
#include <span>

#include "quorvantis/codecs/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvantis::codecs;
  DecodeOptions options;
  options.limits.max_width = 4096;
  options.limits.max_height = 4096;
  options.limits.max_pixels = 4u << 20;
  options.limits.max_alloc = 64u << 20;
  auto image = decode_as_with(std::span(data, size), Format::QV_FUZZ_FORMAT, options);
  if (image) {
    // The invariant every route promises.
    if (image->data.size() != image->sample_count() * bytes(image->sample)) __builtin_trap();
  }
  return 0;
}
