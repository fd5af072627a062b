// Deep OpenEXR on hostile bytes: whole files through the deep reader, and
// single sections through the unpacker (first byte the method, the next four
// the expected length).

#include <cstddef>
#include <cstdint>
#include <span>

#include "quorvantis/codecs/exr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvantis::codecs;
  std::span bytes(data, size);
  if (size >= 4 && data[0] == 0x76 && data[1] == 0x2F && data[2] == 0x31 && data[3] == 0x01) {
    Limits limits;
    limits.max_width = 4096;
    limits.max_height = 4096;
    limits.max_pixels = 4u << 20;
    limits.max_alloc = 64u << 20;
    // Through the decode route, which checks every part against the limits
    // before the deep reader sizes anything by the data window.
    auto headers = exr::read_headers(bytes);
    if (headers && headers->non_image()) {
      auto image = exr::decode(bytes, limits);
      if (image && image->data.size() != image->sample_count() * 4) __builtin_trap();
    }
    return 0;
  }
  if (size < 5) return 0;
  std::uint64_t expected = (data[1] | data[2] << 8 | data[3] << 16 | std::uint32_t(data[4]) << 24) & 0xFFFFF;
  auto out = deep_exr::decompress(data[0] % 4, bytes.subspan(5), expected, "fuzz");
  if (out && out->size() != expected) __builtin_trap();
  return 0;
}
