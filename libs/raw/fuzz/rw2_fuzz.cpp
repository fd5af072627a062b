// Panasonic format-5 unpacking on hostile bytes: the whole decoder (header
// test skipped, so any byte-order mark reaches it) and single blocks read at
// positions around the rotated section boundaries.

#include <cstddef>
#include <cstdint>
#include <span>

#include "quorvantis/raw/rw2.h"
#include "quorvantis/raw/tiff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvantis::raw;
  const std::span bytes(data, size);
  for (std::uint64_t f : {std::uint64_t{0}, std::uint64_t{0x1FF0}, std::uint64_t{0x3FF0}, std::uint64_t{size}}) {
    const auto words = rw2::block_words(bytes, f);
    for (std::uint32_t k = 0; k < 10; ++k)
      if (rw2::block_pixel(words, k, 12) > 4095) __builtin_trap();
  }
  const auto view = tiff::Tiff::from_header(bytes);
  if (!view) return 0;
  Limits limits;
  limits.max_width = 4096;
  limits.max_height = 4096;
  limits.max_pixels = 1u << 20;
  limits.max_bytes = 16u << 20;
  auto sensor = rw2::decode(*view, limits);
  if (sensor && sensor->data.size() != sensor->width * sensor->height) __builtin_trap();
  return 0;
}
