// ICO: the directory is read here and its largest image decoded, either an
// embedded PNG (through the PNG route) or a headerless BMP with its AND mask.

#include <cstring>

#include "bytes.h"
#include "gif_bmp_tga_ico_qoi_hdr_decoders.h"
#include "quorvantis/codecs/png.h"

namespace quorvantis::codecs::gif_bmp_tga_ico_qoi_hdr::decoders {
namespace {

using detail::le16;
using detail::le32;

CodecError bad(std::string m) { return decoding(Format::Ico, std::move(m)); }

struct Entry {
  std::uint32_t width, height;
  std::uint16_t bit_count;
  std::uint32_t size, offset;
};

}  // namespace

std::expected<Image, CodecError> decode_ico(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
  if (bytes.size() < 6 || le16(&bytes[0]) != 0 || (le16(&bytes[2]) != 1 && le16(&bytes[2]) != 2))
    return std::unexpected(bad("invalid ICO header"));
  std::uint16_t count = le16(&bytes[4]);
  if (count == 0) return std::unexpected(bad("the file holds no image"));
  if ((bytes.size() - 6) / 16 < count) return std::unexpected(bad("unexpected end of file"));
  std::optional<Entry> best;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint8_t* e = &bytes[6 + 16 * std::size_t{i}];
    Entry entry{e[0] ? e[0] : 256u, e[1] ? e[1] : 256u, le16(e + 6), le32(e + 8), le32(e + 12)};
    auto area = [](const Entry& x) { return std::uint64_t{x.width} * x.height; };
    if (!best || area(entry) > area(*best) || (area(entry) == area(*best) && entry.bit_count > best->bit_count))
      best = entry;
  }
  if (best->offset > bytes.size() || best->size > bytes.size() - best->offset)
    return std::unexpected(bad("image data lies outside the file"));
  auto data = bytes.subspan(best->offset, best->size);
  static constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (data.size() >= 8 && std::memcmp(data.data(), kPngSignature, 8) == 0) {
    auto image = png::decode(data, options);
    if (!image) return image;
    // Only the pixels of an embedded PNG count: an icon carries no metadata.
    image->metadata = {};
    image->warnings.clear();
    image->icc.reset();
    return image;
  }
  return decode_dib(data, options.limits, Format::Ico, true);
}

}  // namespace quorvantis::codecs::gif_bmp_tga_ico_qoi_hdr::decoders
