#pragma once
// JPEG: truncation pre-scan, metadata segments, the decoder and the writer.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quorvantis/codecs/error.h"
#include "quorvantis/codecs/image.h"
#include "quorvantis/codecs/options.h"

namespace quorvantis::codecs::jpeg {

struct IccChunk {
  std::uint8_t sequence = 0;
  std::uint8_t count = 0;
  std::vector<std::uint8_t> data;
};

struct FrameHeader {
  std::uint16_t height = 0;
  std::uint16_t width = 0;
  std::uint8_t components = 0;
};

struct JpegMetadata {
  std::optional<std::pair<float, float>> dpi;
  std::optional<std::vector<std::uint8_t>> exif;
  std::optional<std::vector<std::uint8_t>> xmp;
  std::vector<IccChunk> icc_chunks;  // file order
  std::optional<FrameHeader> frame;
};

// Walks the marker segments before the first scan.
JpegMetadata scan_metadata(std::span<const std::uint8_t> bytes);

// The ICC profile joined from its chunks, or none when they do not form one.
std::optional<std::vector<std::uint8_t>> assemble_icc(std::vector<IccChunk> chunks);

// Whether the file is cut short after scan data began; an error when it ends
// before any image data.
std::expected<bool, CodecError> truncated(std::span<const std::uint8_t> bytes);

std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const DecodeOptions& options);

// The APP1 payload "Exif\0\0" + block with its orientation set upright;
// none when it would exceed 65,533 bytes.
std::optional<std::vector<std::uint8_t>> exif_segment(std::span<const std::uint8_t> exif);
// The APP1 payload of the XMP signature + packet (orientation upright),
// trimmed of DocumentAncestors and TextLayers elements when too long; none
// when even that does not fit.
std::optional<std::vector<std::uint8_t>> xmp_segment(std::span<const std::uint8_t> xmp);

// Writes Gray, Rgb or Cmyk U8 (converting first when the image differs).
// CMYK is stored in the inverted convention of Adobe files, so that any
// reader, ours included, gets the ink amounts back.
std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, SampleType sample, ChannelLayout layout,
                                                            const EncodeOptions& options);

}  // namespace quorvantis::codecs::jpeg
