#pragma once
// Netpbm reading (P1-P7, PF, Pf) with a small header reader of its own, and
// writing (P5, P6, P7, PF, Pf).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "quorvantis/codecs/error.h"
#include "quorvantis/codecs/image.h"
#include "quorvantis/codecs/options.h"

namespace quorvantis::codecs::pnm {

struct Reader {
  std::span<const std::uint8_t> data;
  std::size_t pos = 2;  // just after the magic

  void skip_ws_and_comments();
  std::expected<std::string_view, CodecError> token();
  std::expected<std::uint32_t, CodecError> uint();
  std::expected<void, CodecError> single_ws();
};

std::expected<std::size_t, CodecError> sample_count(std::uint32_t width, std::uint32_t height, std::uint32_t channels);
std::expected<SampleType, CodecError> sample_for_maxval(std::uint32_t maxval);
std::expected<std::vector<std::uint32_t>, CodecError> read_binary(std::span<const std::uint8_t> raster,
                                                                  std::size_t count, std::uint32_t maxval);
std::expected<Image, CodecError> from_values(std::uint32_t width, std::uint32_t height, ChannelLayout layout,
                                             std::uint32_t maxval, std::span<const std::uint32_t> values);

std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const DecodeOptions& options);

// P5/P6 for grey/RGB integers, P7 for alpha and CMYK, Pf/PF for floats.
std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, SampleType sample,
                                                            ChannelLayout layout);

}  // namespace quorvantis::codecs::pnm
