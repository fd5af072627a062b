#include "fixtures.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qvtest {

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
void append(Bytes& out, std::span<const std::uint8_t> more) { out.insert(out.end(), more.begin(), more.end()); }
void put_be32(Bytes& out, std::uint32_t v) {
  for (int k = 3; k >= 0; --k) out.push_back(std::uint8_t(v >> (8 * k)));
}
void put_le16(Bytes& out, std::uint16_t v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}
void put_le32(Bytes& out, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(std::uint8_t(v >> (8 * k)));
}

Bytes make_ppm(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb) {
  Bytes out = bytes("P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n");
  append(out, rgb);
  return out;
}

Bytes pattern(std::uint32_t width, std::uint32_t height, std::uint32_t channels, std::uint32_t seed) {
  Bytes out(std::size_t{width} * height * channels);
  std::uint32_t s = seed * 2654435761u + 12345;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (std::uint32_t c = 0; c < channels; ++c) {
        s = s * 1103515245u + 12345u;
        // Smooth gradients with a little noise so lossy codecs stay close.
        std::uint32_t base = (x * 255 / (width > 1 ? width - 1 : 1) + y * 97 + c * 61) & 0xFF;
        out[(std::size_t{y} * width + x) * channels + c] = std::uint8_t(base ^ ((s >> 24) & 0x07));
      }
  return out;
}

Bytes zlib_compress(std::span<const std::uint8_t> data) {
  uLongf len = compressBound(static_cast<uLong>(data.size()));
  Bytes out(len);
  if (compress(out.data(), &len, data.data(), static_cast<uLong>(data.size())) != Z_OK)
    throw std::runtime_error("compress failed");
  out.resize(len);
  return out;
}

Bytes png_chunk(std::string_view type, std::span<const std::uint8_t> data) {
  Bytes out;
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  Bytes body = bytes(type);
  append(body, data);
  append(out, body);
  put_be32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
  return out;
}

Bytes make_png(std::uint32_t width, std::uint32_t height, std::uint8_t color_type, std::uint8_t bit_depth,
               std::span<const std::uint8_t> rows, const std::vector<Bytes>& before_idat,
               const std::vector<Bytes>& after_idat, const Bytes& plte) {
  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  ihdr.insert(ihdr.end(), {bit_depth, color_type, 0, 0, 0});
  append(out, png_chunk("IHDR", ihdr));
  if (!plte.empty()) append(out, png_chunk("PLTE", plte));
  for (const auto& c : before_idat) append(out, c);
  std::size_t row_bytes = height ? rows.size() / height : 0;
  Bytes filtered;
  for (std::uint32_t y = 0; y < height; ++y) {
    filtered.push_back(0);
    append(filtered, rows.subspan(y * row_bytes, row_bytes));
  }
  append(out, png_chunk("IDAT", zlib_compress(filtered)));
  for (const auto& c : after_idat) append(out, c);
  append(out, png_chunk("IEND", {}));
  return out;
}

Bytes make_jpeg(const JpegSpec& spec, std::span<const std::uint8_t> pixels) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = spec.width;
  c.image_height = spec.height;
  c.input_components = spec.components;
  c.in_color_space = spec.components == 1 ? JCS_GRAYSCALE : spec.components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, spec.quality, TRUE);
  if (spec.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  for (const auto& [marker, payload] : spec.markers)
    jpeg_write_marker(&c, marker, payload.data(), static_cast<unsigned>(payload.size()));
  std::size_t row = std::size_t{spec.width} * spec.components;
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = const_cast<std::uint8_t*>(pixels.data()) + c.next_scanline * row;
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  Bytes out(mem, mem + size);
  jpeg_destroy_compress(&c);
  std::free(mem);
  return out;
}

Bytes exif_with_orientation(std::uint16_t value, bool big_endian) {
  Bytes b = big_endian ? Bytes{'M', 'M', 0, 0x2A, 0, 0, 0, 8} : Bytes{'I', 'I', 0x2A, 0, 8, 0, 0, 0};
  auto u16 = [&](std::uint16_t v) {
    if (big_endian) {
      b.push_back(std::uint8_t(v >> 8));
      b.push_back(std::uint8_t(v));
    } else {
      put_le16(b, v);
    }
  };
  auto u32 = [&](std::uint32_t v) {
    if (big_endian)
      put_be32(b, v);
    else
      put_le32(b, v);
  };
  u16(1);       // one entry
  u16(0x0112);  // orientation
  u16(3);       // SHORT
  u32(1);
  u16(value);
  u16(0);
  u32(0);  // no next directory
  return b;
}

bool have_tool(const std::string& name) { return run("command -v " + name + " >/dev/null 2>&1") == 0; }

int run(const std::string& command) {
  int rc = std::system(command.c_str());
  return rc == -1 ? -1 : WEXITSTATUS(rc);
}

Bytes read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

void write_file(const std::string& path, std::span<const std::uint8_t> data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

std::string temp_dir() {
  std::string templ = "/tmp/qvcodecs-XXXXXX";
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  return templ;
}

}  // namespace qvtest
