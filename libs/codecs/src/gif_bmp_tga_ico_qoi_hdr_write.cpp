// Writers of the general route. BMP, TGA, ICO and GIF are written here
// (with their size fields checked), QOI by the reference encoder and
// Radiance HDR by the stb image writer.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "quorvantis/codecs/gif_bmp_tga_ico_qoi_hdr.h"
#include "quorvantis/codecs/png.h"
#include "quorvantis/codecs/web.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
// The HDR writer of this stb version sits inside its file-writing section,
// so that section stays compiled (and unused).
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

// The reference QOI encoder, compiled with the decoder in qoi.cpp.
#define QOI_NO_STDIO
#include <qoi.h>

namespace quorvantis::codecs::gif_bmp_tga_ico_qoi_hdr {
namespace {

// The reference encoder counts pixels and bytes in int.
constexpr std::uint32_t kQoiPixelsMax = 400000000;

CodecError fail(Format f, std::string m) { return CodecError::encode(f, std::move(m)); }

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

std::expected<std::vector<std::uint8_t>, CodecError> write_bmp(const Image& image) {
  auto size = bmp_file_size(image.width, image.height, image.layout);
  if (!size) return std::unexpected(fail(Format::Bmp, "image too large for the 32-bit size fields of BMP"));
  const bool alpha = image.layout == ChannelLayout::Rgba;
  const std::uint32_t header = alpha ? 108 : 40, bpp = alpha ? 4 : 3;
  const std::uint32_t row = (image.width * bpp + 3) / 4 * 4;
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(*size));
  out.insert(out.end(), {'B', 'M'});
  put32(out, static_cast<std::uint32_t>(*size));
  put32(out, 0);
  put32(out, 14 + header);
  put32(out, header);
  put32(out, image.width);
  put32(out, image.height);  // bottom-up rows
  put16(out, 1);
  put16(out, bpp * 8);
  put32(out, alpha ? 3 : 0);  // BI_BITFIELDS for the alpha mask
  put32(out, row * image.height);
  put32(out, 2835);
  put32(out, 2835);
  put32(out, 0);
  put32(out, 0);
  if (alpha) {
    for (std::uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) put32(out, mask);
    put32(out, 0x73524742);  // 'sRGB'
    out.resize(out.size() + 36 + 12, 0);
  }
  for (std::uint32_t y = image.height; y-- > 0;) {
    const std::uint8_t* p = image.data.data() + std::size_t{y} * image.width * bpp;
    std::size_t at = out.size();
    out.resize(at + row, 0);
    for (std::uint32_t x = 0; x < image.width; ++x, p += bpp) {
      std::uint8_t* d = &out[at + std::size_t{x} * bpp];
      d[0] = p[2];
      d[1] = p[1];
      d[2] = p[0];
      if (alpha) d[3] = p[3];
    }
  }
  return out;
}

// Run-length encoded TGA, top row first.
std::expected<std::vector<std::uint8_t>, CodecError> write_tga(const Image& image) {
  if (image.width > kTgaMaxSide || image.height > kTgaMaxSide)
    return std::unexpected(fail(Format::Tga, fmt::format("TGA dimensions are limited to {}", kTgaMaxSide)));
  const std::uint32_t n = channels(image.layout);
  const bool grey = family(image.layout) == ColorFamily::Gray, alpha = has_alpha(image.layout);
  std::vector<std::uint8_t> out{0, 0, static_cast<std::uint8_t>(grey ? 11 : 10), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  put16(out, image.width);
  put16(out, image.height);
  out.push_back(static_cast<std::uint8_t>(n * 8));
  out.push_back(static_cast<std::uint8_t>(0x20 | (alpha ? 8 : 0)));
  // Pixels in file order (BGR for colour).
  auto pixel = [&](const std::uint8_t* p, std::uint8_t* d) {
    if (grey) {
      std::memcpy(d, p, n);
    } else {
      d[0] = p[2];
      d[1] = p[1];
      d[2] = p[0];
      if (alpha) d[3] = p[3];
    }
  };
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* row = image.data.data() + std::size_t{y} * image.width * n;
    std::uint32_t x = 0;
    while (x < image.width) {
      // A run of equal pixels, or a literal stretch up to the next run.
      std::uint32_t run = 1;
      while (x + run < image.width && run < 128 && std::memcmp(row + (x + run) * n, row + x * n, n) == 0) ++run;
      std::uint8_t d[4];
      if (run > 1) {
        out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
        pixel(row + x * n, d);
        out.insert(out.end(), d, d + n);
        x += run;
        continue;
      }
      std::uint32_t len = 1;
      while (x + len < image.width && len < 128 &&
             !(x + len + 1 < image.width && std::memcmp(row + (x + len) * n, row + (x + len + 1) * n, n) == 0))
        ++len;
      out.push_back(static_cast<std::uint8_t>(len - 1));
      for (std::uint32_t k = 0; k < len; ++k) {
        pixel(row + (x + k) * n, d);
        out.insert(out.end(), d, d + n);
      }
      x += len;
    }
  }
  static constexpr char kFooter[] = "\0\0\0\0\0\0\0\0TRUEVISION-XFILE.";
  out.insert(out.end(), kFooter, kFooter + sizeof kFooter);  // includes the final zero
  return out;
}

// One PNG inside an icon directory.
std::expected<std::vector<std::uint8_t>, CodecError> write_ico(const Image& image) {
  if (image.width > 256 || image.height > 256)
    return std::unexpected(fail(Format::Ico, "ICO dimensions are limited to 256"));
  EncodeOptions plain;
  plain.embed_icc = false;
  plain.write_metadata = false;
  Image pixels = image;
  pixels.icc.reset();
  auto png = png::encode(pixels, SampleType::U8, ChannelLayout::Rgba, plain);
  if (!png) return std::unexpected(fail(Format::Ico, std::string(png.error().message())));
  std::vector<std::uint8_t> out;
  put16(out, 0);
  put16(out, 1);  // icon
  put16(out, 1);  // one image
  out.push_back(static_cast<std::uint8_t>(image.width & 0xFF));
  out.push_back(static_cast<std::uint8_t>(image.height & 0xFF));
  out.insert(out.end(), {0, 0});
  put16(out, 1);
  put16(out, 32);
  put32(out, static_cast<std::uint32_t>(png->size()));
  put32(out, 6 + 16);
  out.insert(out.end(), png->begin(), png->end());
  return out;
}

std::expected<std::vector<std::uint8_t>, CodecError> write_qoi(const Image& image) {
  const std::uint32_t n = channels(image.layout);
  if (image.height >= kQoiPixelsMax / image.width)
    return std::unexpected(fail(Format::Qoi, "image too large for the QOI encoder"));
  qoi_desc desc{image.width, image.height, static_cast<unsigned char>(n), QOI_SRGB};
  int len = 0;
  void* bytes = qoi_encode(image.data.data(), &desc, &len);
  if (!bytes) return std::unexpected(fail(Format::Qoi, "QOI encoding failed"));
  auto* p = static_cast<const std::uint8_t*>(bytes);
  std::vector<std::uint8_t> out(p, p + len);
  std::free(bytes);
  return out;
}

void append_cb(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  auto* p = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

std::expected<std::vector<std::uint8_t>, CodecError> write_hdr(const Image& image) {
  if (image.width > INT_MAX || image.height > INT_MAX)
    return std::unexpected(fail(Format::Hdr, "image too large for the Radiance HDR writer"));
  std::vector<float> rgb(std::size_t{image.width} * image.height * 3);
  std::memcpy(rgb.data(), image.data.data(), rgb.size() * sizeof(float));
  std::vector<std::uint8_t> out;
  if (!stbi_write_hdr_to_func(append_cb, &out, static_cast<int>(image.width), static_cast<int>(image.height), 3,
                              rgb.data()))
    return std::unexpected(fail(Format::Hdr, "Radiance HDR encoding failed"));
  return out;
}

// Median cut over a 15-bit colour histogram, weighted by pixel counts.
std::vector<std::array<std::uint8_t, 3>> median_cut(const std::vector<std::uint32_t>& hist, std::size_t colors) {
  struct Box {
    std::vector<std::uint16_t> bins;
    std::uint64_t weight;
  };
  auto channel = [](std::uint16_t bin, int c) { return (bin >> (10 - 5 * c)) & 31; };
  std::vector<Box> boxes(1);
  for (std::uint16_t b = 0; b < 32768; ++b)
    if (hist[b]) {
      boxes[0].bins.push_back(b);
      boxes[0].weight += hist[b];
    }
  while (boxes.size() < colors) {
    // Split the heaviest box that holds more than one bin along its widest channel.
    std::size_t pick = boxes.size();
    for (std::size_t i = 0; i < boxes.size(); ++i)
      if (boxes[i].bins.size() > 1 && (pick == boxes.size() || boxes[i].weight > boxes[pick].weight)) pick = i;
    if (pick == boxes.size()) break;
    Box& box = boxes[pick];
    int widest = 0, span = -1;
    for (int c = 0; c < 3; ++c) {
      int lo = 31, hi = 0;
      for (auto b : box.bins) lo = std::min(lo, channel(b, c)), hi = std::max(hi, channel(b, c));
      if (hi - lo > span) span = hi - lo, widest = c;
    }
    std::sort(box.bins.begin(), box.bins.end(),
              [&](std::uint16_t a, std::uint16_t b) { return channel(a, widest) < channel(b, widest); });
    std::uint64_t half = 0, target = box.weight / 2;
    std::size_t cut = 1;
    for (; cut < box.bins.size(); ++cut) {
      half += hist[box.bins[cut - 1]];
      if (half >= target) break;
    }
    cut = std::min(cut, box.bins.size() - 1);
    Box second{{box.bins.begin() + static_cast<std::ptrdiff_t>(cut), box.bins.end()}, 0};
    box.bins.resize(cut);
    box.weight = 0;
    for (auto b : box.bins) box.weight += hist[b];
    for (auto b : second.bins) second.weight += hist[b];
    boxes.push_back(std::move(second));
  }
  std::vector<std::array<std::uint8_t, 3>> palette;
  for (const Box& box : boxes) {
    std::uint64_t sum[3] = {}, w = 0;
    for (auto b : box.bins) {
      for (int c = 0; c < 3; ++c) sum[c] += std::uint64_t(channel(b, c) * 255 / 31) * hist[b];
      w += hist[b];
    }
    if (w == 0) continue;
    palette.push_back({static_cast<std::uint8_t>(sum[0] / w), static_cast<std::uint8_t>(sum[1] / w),
                       static_cast<std::uint8_t>(sum[2] / w)});
  }
  return palette;
}

// RGBA to palette indices: the exact colours when there are few enough,
// else a median-cut palette; alpha below 128 becomes the transparent entry.
std::expected<std::vector<std::uint8_t>, CodecError> write_gif(const Image& image) {
  const std::size_t n = std::size_t{image.width} * image.height;
  const std::uint8_t* px = image.data.data();
  bool transparent = false;
  for (std::size_t i = 0; i < n && !transparent; ++i) transparent = px[i * 4 + 3] < 128;
  const std::size_t colors = transparent ? 255 : 256;
  std::vector<std::array<std::uint8_t, 3>> palette;
  std::vector<std::uint8_t> indices(n);
  std::unordered_map<std::uint32_t, std::uint8_t> exact;
  bool fits = true;
  for (std::size_t i = 0; i < n && fits; ++i) {
    const std::uint8_t* p = px + i * 4;
    if (p[3] < 128) continue;
    std::uint32_t key = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    if (exact.contains(key)) continue;
    if (exact.size() == colors) {
      fits = false;
      break;
    }
    exact.emplace(key, static_cast<std::uint8_t>(palette.size()));
    palette.push_back({p[0], p[1], p[2]});
  }
  if (fits) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* p = px + i * 4;
      indices[i] = p[3] < 128 ? 0 : exact[std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]];
    }
  } else {
    std::vector<std::uint32_t> hist(32768);
    auto bin = [](const std::uint8_t* p) { return (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3); };
    for (std::size_t i = 0; i < n; ++i)
      if (px[i * 4 + 3] >= 128) ++hist[static_cast<std::size_t>(bin(px + i * 4))];
    palette = median_cut(hist, colors);
    std::vector<std::uint8_t> nearest(32768);
    for (std::size_t b = 0; b < 32768; ++b) {
      if (!hist[b]) continue;
      int r = int((b >> 10) & 31) * 255 / 31, g = int((b >> 5) & 31) * 255 / 31, bl = int(b & 31) * 255 / 31;
      int best = INT_MAX;
      for (std::size_t k = 0; k < palette.size(); ++k) {
        int dr = r - palette[k][0], dg = g - palette[k][1], db = bl - palette[k][2];
        int d = dr * dr + dg * dg + db * db;
        if (d < best) best = d, nearest[b] = static_cast<std::uint8_t>(k);
      }
    }
    for (std::size_t i = 0; i < n; ++i)
      indices[i] = px[i * 4 + 3] < 128 ? 0 : nearest[static_cast<std::size_t>(bin(px + i * 4))];
  }
  std::uint8_t clear_index = 0;
  if (transparent) {
    clear_index = static_cast<std::uint8_t>(palette.size());
    palette.push_back({0, 0, 0});
    for (std::size_t i = 0; i < n; ++i)
      if (px[i * 4 + 3] < 128) indices[i] = clear_index;
  }
  if (palette.empty()) palette.push_back({0, 0, 0});
  auto gif = web::encode_gif_indexed(image.width, image.height, indices, palette, transparent, clear_index, false);
  if (!gif) return std::unexpected(fail(Format::Gif, std::string(gif.error().message())));
  return gif;
}

}  // namespace

std::optional<std::uint64_t> bmp_file_size(std::uint32_t width, std::uint32_t height, ChannelLayout layout) {
  const bool alpha = layout == ChannelLayout::Rgba;
  const std::uint64_t bpp = alpha ? 4 : 3, header = alpha ? 108 : 40;
  const std::uint64_t row = (std::uint64_t{width} * bpp + 3) / 4 * 4;
  const std::uint64_t size = 14 + header + row * height;
  if (width > INT32_MAX || height > INT32_MAX || size > 0xFFFFFFFFu) return std::nullopt;
  return size;
}

std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, Format format) {
  switch (format) {
    case Format::Gif:
      return write_gif(image);
    case Format::Bmp:
      return write_bmp(image);
    case Format::Tga:
      return write_tga(image);
    case Format::Ico:
      return write_ico(image);
    case Format::Qoi:
      return write_qoi(image);
    case Format::Hdr:
      return write_hdr(image);
    default:
      return std::unexpected(CodecError::unsupported(format, "not handled by image backend"));
  }
}

}  // namespace quorvantis::codecs::gif_bmp_tga_ico_qoi_hdr
