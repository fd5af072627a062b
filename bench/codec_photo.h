#pragma once
// The codec benchmarks' picture: a photo-like RGB image (sky, hills,
// texture, a hard-edged sun and sensor noise), 4000 x 3000 for decoding, and
// the four files the decode benchmarks make from it (codec_decode_bench.cpp,
// peers/codec_decode_peer.cpp).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "quorvantis/codecs/encode.h"

namespace codec_photo {

namespace qc = quorvantis::codecs;

constexpr std::uint32_t kWidth = 4000;
constexpr std::uint32_t kHeight = 3000;

inline qc::Image image(std::uint32_t width = kWidth, std::uint32_t height = kHeight) {
  std::vector<std::uint8_t> px(std::size_t{width} * height * 3);
  std::uint32_t seed = 7;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      int noise = int(seed >> 29) - 4;
      double fx = double(x) / width, fy = double(y) / height;
      double sky = 150 + 80 * fy, hill = 0.55 + 0.1 * std::sin(fx * 11) + 0.04 * std::sin(fx * 53);
      bool ground = fy > hill;
      double tex = 12 * std::sin(x * 0.21 + std::sin(y * 0.05) * 3) * std::cos(y * 0.17);
      int r = ground ? int(90 + 40 * fx + tex) : int(sky * 0.55);
      int g = ground ? int(110 + 30 * std::sin(fy * 20) + tex) : int(sky * 0.75);
      int b = ground ? int(50 + tex) : int(sky);
      if (std::hypot(fx - 0.7, fy - 0.25) < 0.06) r = 250, g = 230, b = 160;
      std::uint8_t* p = &px[(std::size_t{y} * width + x) * 3];
      p[0] = std::uint8_t(std::clamp(r + noise, 0, 255));
      p[1] = std::uint8_t(std::clamp(g + noise, 0, 255));
      p[2] = std::uint8_t(std::clamp(b + noise, 0, 255));
    }
  return *qc::Image::from_raw(width, height, qc::ChannelLayout::Rgb, qc::SampleType::U8, std::move(px));
}

struct File {
  std::string_view name;
  qc::Format format;
  qc::EncodeOptions options;
};

inline std::vector<File> files() {
  qc::EncodeOptions png, jpeg, webp, tiff;
  jpeg.jpeg_quality = 90;
  webp.webp_lossless = false;
  webp.webp_quality = 90;
  tiff.tiff_compression = 1;  // LZW
  return {{"photo.png", qc::Format::Png, png},
          {"photo.jpg", qc::Format::Jpeg, jpeg},
          {"photo.webp", qc::Format::WebP, webp},
          {"photo.tif", qc::Format::Tiff, tiff}};
}

}  // namespace codec_photo
