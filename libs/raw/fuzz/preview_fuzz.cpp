// The embedded-preview finder and the JPEG frame measure on hostile bytes:
// a preview must lie inside the buffer and have a size.

#include <cstddef>
#include <cstdint>
#include <span>

#include "quorvantis/raw/preview.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvantis::raw;
  const std::span bytes(data, size);
  if (auto s = preview::dct_jpeg_size(bytes); s && (s->first == 0 || s->second == 0)) __builtin_trap();
  if (auto p = preview::embedded_preview(bytes)) {
    if (p->bytes.data() < data || p->bytes.data() + p->bytes.size() > data + size) __builtin_trap();
    if (p->width == 0 || p->height == 0) __builtin_trap();
  }
  return 0;
}
