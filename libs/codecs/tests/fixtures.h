#pragma once
// Small files built in code for the codec tests.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvtest {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view s);
void append(Bytes& out, std::span<const std::uint8_t> more);
void put_be32(Bytes& out, std::uint32_t v);
void put_le16(Bytes& out, std::uint16_t v);
void put_le32(Bytes& out, std::uint32_t v);

// Deterministic sample pattern: width x height x channels bytes.
Bytes pattern(std::uint32_t width, std::uint32_t height, std::uint32_t channels, std::uint32_t seed = 1);

// A binary PPM (P6, maxval 255) of 8-bit RGB samples.
Bytes make_ppm(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb);

Bytes zlib_compress(std::span<const std::uint8_t> data);
// One PNG chunk with its length and CRC.
Bytes png_chunk(std::string_view type, std::span<const std::uint8_t> data);
// A PNG with unfiltered rows (`rows` holds the packed samples of each row,
// big-endian for 16 bits) and extra chunks before and after the image data.
Bytes make_png(std::uint32_t width, std::uint32_t height, std::uint8_t color_type, std::uint8_t bit_depth,
               std::span<const std::uint8_t> rows, const std::vector<Bytes>& before_idat = {},
               const std::vector<Bytes>& after_idat = {}, const Bytes& plte = {});

// A JPEG through libjpeg: 1 (grey), 3 (RGB) or 4 (CMYK, stored as given)
// components; `markers` are (marker, payload) segments written after SOI.
struct JpegSpec {
  std::uint32_t width = 16, height = 16;
  int components = 3;
  int quality = 95;
  bool progressive = false;
  std::vector<std::pair<int, Bytes>> markers;
};
Bytes make_jpeg(const JpegSpec& spec, std::span<const std::uint8_t> pixels);

// A little-endian EXIF block (TIFF structure) holding one orientation entry.
Bytes exif_with_orientation(std::uint16_t value, bool big_endian = false);

// Tools for the peer tests.
bool have_tool(const std::string& name);
int run(const std::string& command);
Bytes read_file(const std::string& path);
void write_file(const std::string& path, std::span<const std::uint8_t> data);
std::string temp_dir();

}  // namespace qvtest
