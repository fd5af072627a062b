#include "quorvantis/codecs/options.h"

#include <fmt/format.h>

#include "quorvantis/base/memory.h"

namespace quorvantis::codecs {

std::expected<void, CodecError> Limits::check(std::uint32_t width, std::uint32_t height, ChannelLayout layout,
                                              SampleType sample) const {
  return check_bytes(width, height, std::uint64_t{channels(layout)} * bytes(sample));
}

std::expected<void, CodecError> Limits::check_bytes(std::uint32_t width, std::uint32_t height,
                                                    std::uint64_t bytes_per_pixel) const {
  if (width == 0 || height == 0)
    return std::unexpected(CodecError::invalid_image(fmt::format("zero-sized image {}x{}", width, height)));
  if (width > max_width || height > max_height)
    return std::unexpected(
        CodecError::limit(fmt::format("dimensions {}x{} exceed max {}x{}", width, height, max_width, max_height)));
  std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels > max_pixels)
    return std::unexpected(CodecError::limit(fmt::format("{} pixels exceed max {}", pixels, max_pixels)));
  std::uint64_t total = base::mul_sat(pixels, bytes_per_pixel);
  if (total > max_alloc)
    return std::unexpected(CodecError::limit(fmt::format("{} bytes exceed max_alloc {}", total, max_alloc)));
  return {};
}

}  // namespace quorvantis::codecs
