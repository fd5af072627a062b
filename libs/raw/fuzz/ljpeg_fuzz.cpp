// The lossless JPEG decoder on hostile bytes, with a sample limit.

#include <cstddef>
#include <cstdint>
#include <span>

#include "quorvantis/raw/ljpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvantis::raw;
  auto decoded = ljpeg::decode(std::span(data, size), 1u << 22);
  if (decoded && decoded->samples.size() != decoded->width * decoded->height * decoded->components) __builtin_trap();
  return 0;
}
