#pragma once
// TIFF and BigTIFF: decoding one page into an Image, the page's metadata and
// orientation, and writing an Image as a one-page TIFF file.
//
// Our own directory walker (tiff_ifd.h) decides everything about a file's
// structure; libtiff only decompresses strips and tiles, reading the file
// through a patched view in which the chosen page is the only page.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvantis/codecs/error.h"
#include "quorvantis/codecs/image.h"
#include "quorvantis/codecs/options.h"
#include "quorvantis/codecs/tiff_ifd.h"

namespace quorvantis::codecs::tiff {

// ---- Decoding -------------------------------------------------------------

// One page of a TIFF or BigTIFF file, not yet turned upright. Without a page
// index the first full-resolution page is decoded (a leading thumbnail is
// passed over); an index counts every directory in walk order.
std::expected<Image, CodecError> decode_page(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> page,
                                             const Limits& limits);

// The page's orientation tag (1..8), 1 when absent or unreadable. Without a
// page index it reads the page decode_page would decode.
std::uint16_t orientation(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> page = std::nullopt);

// The page's text fields, XMP, resolution and Photoshop blocks; writes the
// ICC slot (the profile or nothing). Never fails.
Metadata metadata(const tiff_ifd::File& file, const tiff_ifd::Ifd& ifd, std::optional<std::vector<std::uint8_t>>& icc);

// Byte ranges of the image resources (34377) and layer data (37724) of the
// first directory, found by a direct scan; all or nothing.
struct PhotoshopTags {
  std::optional<std::span<const std::uint8_t>> image_resources;
  std::optional<std::span<const std::uint8_t>> image_source_data;
};
PhotoshopTags photoshop_tags(std::span<const std::uint8_t> bytes);

// Malformed of format Tiff.
CodecError err(std::string_view text);

// A few bytes laid over the file.
struct Patch {
  std::uint64_t position = 0;
  std::vector<std::uint8_t> bytes;
};

// The file as the decompressor sees it: patches overwrite bytes but never
// lengthen the file; reads past the end yield nothing.
struct Patched {
  std::span<const std::uint8_t> data;
  std::span<const Patch> patches;
  std::uint64_t position = 0;

  // Copies up to out.size() bytes from the current position; returns the
  // count and advances.
  std::size_t read(std::span<std::uint8_t> out);
};

enum class SampleKind : std::uint8_t { Bits, U8, U16, U32, U64, F16, F32, F64 };

// Stored sample size used for budgets (Bits counts as a whole byte).
constexpr std::uint64_t decoded_size(SampleKind k) {
  constexpr std::uint8_t table[] = {1, 1, 2, 4, 8, 2, 4, 8};
  return table[static_cast<std::size_t>(k)];
}

// What decode_page decided about a page; drives the band decoder.
struct Layout {
  std::optional<std::vector<std::array<std::uint16_t, 3>>> palette;
  std::uint64_t width = 0;
  std::uint64_t chunk_samples = 0;
  std::uint64_t planes = 1;
  std::uint64_t chunk_width = 0;
  std::uint64_t chunks_across = 1;
  std::uint64_t chunks_per_plane = 0;
  std::uint64_t alpha_sample = 0;
  std::uint64_t scratch_limit = 0;
  SampleKind kind = SampleKind::U8;
  std::uint8_t bits = 8;
  bool planar = false;
  bool invert = false;
  bool premultiplied = false;
  SampleType sample_type = SampleType::U8;
  ChannelLayout layout = ChannelLayout::Gray;

  std::uint64_t out_row() const { return channels(layout) * width * bytes(sample_type); }
};

// Converts sample `src_index` of `count` consecutive pixels of a decoded row
// into channel `dst_index` of consecutive output pixels; stops at the end of
// either row.
void transfer(SampleKind kind, std::uint8_t bits, std::span<const std::uint8_t> src, std::uint64_t src_spp,
              std::uint64_t src_index, std::span<std::uint8_t> dst, SampleType out, std::uint64_t dst_spp,
              std::uint64_t dst_index, std::uint64_t count);

// ---- Writing --------------------------------------------------------------

enum class TiffCompression : std::uint8_t { None, Lzw, Deflate, PackBits };

// A one-page little-endian TIFF (BigTIFF when asked or when the file would
// not fit 32-bit offsets) in the given sample type (U8, U16 or F32) and
// layout; the image is converted first when it differs.
std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, SampleType sample,
                                                            ChannelLayout layout, const EncodeOptions& options);

// The compressors of the writer, exposed for tests.
std::vector<std::uint8_t> lzw_compress(std::span<const std::uint8_t> data);
std::vector<std::uint8_t> packbits_compress(std::span<const std::uint8_t> row);

}  // namespace quorvantis::codecs::tiff
