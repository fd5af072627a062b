// The TIFF container walker and DNG decoding on hostile bytes, under small
// limits; a decoded sensor small enough is developed as well.

#include <cstddef>
#include <cstdint>
#include <span>

#include "quorvantis/raw/develop.h"
#include "quorvantis/raw/dng.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvantis::raw;
  auto tiff = tiff::Tiff::from_header(std::span(data, size));
  if (!tiff) return 0;
  auto ifds = tiff->all_ifds();
  if (ifds.size() > 64) __builtin_trap();
  for (const auto& ifd : ifds) {
    if (ifd.entries.size() > 4096) __builtin_trap();  // a directory cut short may hold none
    for (std::uint16_t tag : {256, 271, 273, 330, 33422, 50712, 50721})
      (void)tiff->tag_uints(ifd.entries, tag), (void)tiff->tag_floats(ifd.entries, tag), (void)tiff->tag_ascii(ifd.entries, tag);
  }
  Limits limits;
  limits.max_width = 2048;
  limits.max_height = 2048;
  limits.max_pixels = 1u << 20;
  limits.max_bytes = 16u << 20;
  auto sensor = dng::decode(*tiff, limits);
  if (!sensor) return 0;
  if (sensor->data.size() < sensor->width * sensor->height * sensor->samples) __builtin_trap();
  if (sensor->crop.width * sensor->crop.height <= 64 * 64) {
    develop::DevelopOptions options;
    options.limits = limits;
    for (auto method : {develop::DemosaicMethod::Bilinear, develop::DemosaicMethod::Ahd}) {
      options.demosaic = method;
      auto developed = develop::develop_sensor(*sensor, options);
      if (developed && developed->pixels.size() != std::size_t{developed->width} * developed->height * 3) __builtin_trap();
    }
  }
  return 0;
}
