#pragma once
// PNG decoding, the reading of PNG text chunks, and PNG writing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quorvantis/codecs/error.h"
#include "quorvantis/codecs/image.h"
#include "quorvantis/codecs/options.h"

namespace quorvantis::codecs::png {

// Bytes of text that one decode keeps at most, whatever max_alloc allows:
// inflating text chunks up to the pixel limit would be a memory bomb.
inline constexpr std::uint64_t kTextBudget = 32ull << 20;

// The first image of a PNG or animated PNG, not yet turned upright.
std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const DecodeOptions& options);

// The first image of a PNG read a few rows at a time, for a caller that
// keeps the rows in a form of its own instead of one whole-image buffer.
// `open` reads up to the image data and checks the limits (and the memory
// for the whole image); `read` decodes the next rows, all of them at once
// for an interlaced image; `finish` reads the rest of the file and gives the
// image with its profile, metadata and warnings, its pixels being `pixels`
// (none: an image with its size and layout but no samples). The rows are
// not turned upright: `orientation` is the EXIF orientation known so far.
class RowReader {
 public:
  static std::expected<std::unique_ptr<RowReader>, CodecError> open(std::span<const std::uint8_t> bytes,
                                                                   const DecodeOptions& options);
  ~RowReader();
  RowReader(const RowReader&) = delete;
  RowReader& operator=(const RowReader&) = delete;

  std::uint32_t width() const;
  std::uint32_t height() const;
  ChannelLayout layout() const { return layout_; }
  SampleType sample() const { return sample_; }
  std::size_t row_bytes() const { return row_bytes_; }
  bool interlaced() const;
  std::uint16_t orientation() const;

  std::expected<void, CodecError> read(std::uint32_t rows, std::uint8_t* out);
  std::expected<Image, CodecError> finish(std::vector<std::uint8_t> pixels) &&;

 private:
  struct Handles;
  RowReader();
  std::span<const std::uint8_t> bytes_;
  std::unique_ptr<Handles> handles_;
  ChannelLayout layout_ = ChannelLayout::Rgb;
  SampleType sample_ = SampleType::U8;
  std::size_t row_bytes_ = 0;
  std::uint32_t next_row_ = 0;
};

// Appends the tEXt, zTXt and iTXt entries (and the XMP packet) of a PNG file
// to the metadata, spending at most `budget` bytes of text.
std::expected<void, CodecError> read_text_metadata(std::span<const std::uint8_t> bytes, std::size_t budget,
                                                   Metadata& metadata);

// One chunk's text as UTF-8 of at most `limit` bytes; none when the chunk is
// to be ignored.
std::expected<std::optional<std::string>, CodecError> bounded_text(std::span<const std::uint8_t> field, bool compressed,
                                                                   bool latin1, std::size_t limit);

CodecError text_limit();

// A PNG decoder failure: the memory limit becomes LimitExceeded, anything
// else Malformed with the decoder's text.
struct DecoderError {
  std::string message;
  bool memory_limit = false;
  const std::string& text() const { return message; }
};
CodecError map_png_err(const DecoderError& e);

// Writes Gray, GrayA, Rgb or Rgba in U8 or U16 (converting first when the
// image differs) with its ICC profile, EXIF, resolution, text and XMP.
std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, SampleType sample, ChannelLayout layout,
                                                            const EncodeOptions& options);

// A palette PNG: one index per pixel, optional transparent index.
std::expected<std::vector<std::uint8_t>, CodecError> encode_indexed(
    std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> indices,
    std::span<const std::array<std::uint8_t, 3>> palette, bool transparent, std::uint8_t transparent_index);

// One zlib stream of the filtered rows, compressed in pieces (as many as
// four per processor, up to 32 processors) on the shared pool (level 1..3);
// none when a piece fails.
std::optional<std::vector<std::uint8_t>> parallel_idat(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                       std::uint32_t height, std::size_t bytes_per_pixel,
                                                       std::uint8_t level);

}  // namespace quorvantis::codecs::png
