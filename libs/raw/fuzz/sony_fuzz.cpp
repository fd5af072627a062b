// Sony compressed ARW on hostile bytes: the bytes as a whole file, each of
// its directories read as a compressed raw directory, and the first bytes as
// one block and four tone-curve breakpoints.

#include <cstddef>
#include <cstdint>
#include <span>

#include "quorvantis/raw/sony.h"
#include "quorvantis/raw/tiff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvantis::raw;
  const std::span bytes(data, size);
  if (size >= 16) {
    for (std::uint16_t v : sony::decode_block(std::span<const std::uint8_t, 16>(data, 16)))
      if (v > 2047) __builtin_trap();
    const std::uint32_t points[4] = {data[0] * 64u, data[1] * 64u, data[2] * 64u, data[3] * 65u};
    if (auto curve = sony::tone_curve(points))
      for (std::uint16_t v : *curve)
        if (v > 16383) __builtin_trap();
  }
  const auto view = tiff::Tiff::from_header(bytes);
  if (!view) return 0;
  Limits limits;
  limits.max_width = 4096;
  limits.max_height = 4096;
  limits.max_pixels = 1u << 20;
  limits.max_bytes = 16u << 20;
  for (const tiff::Ifd& ifd : view->all_ifds()) {
    auto plane = sony::read_craw(*view, ifd.entries, limits);
    if (plane && plane->data.size() != plane->width * plane->height) __builtin_trap();
  }
  return 0;
}
