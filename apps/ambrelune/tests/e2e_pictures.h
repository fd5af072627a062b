#pragma once
// Pictures for the end-to-end tests: a plain grey PNG to open, and a
// screenshot read back with the colour at a point in screen points.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quorvantis/codecs/decode.h"
#include "quorvantis/codecs/png.h"
#include "test_files.h"

namespace quorvantis::app::e2e {

// w x h, one mid grey (128): no pure black or white anywhere.
inline std::vector<std::uint8_t> grey_png(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 3, 128);
  auto image = codecs::Image::from_raw(w, h, codecs::ChannelLayout::Rgb, codecs::SampleType::U8, std::move(px));
  return codecs::png::encode(*image, codecs::SampleType::U8, codecs::ChannelLayout::Rgb, {}).value();
}

// A screenshot and the window's pixels per point.
struct Shot {
  codecs::Image image;
  double ppp = 1.0;
  std::array<int, 3> at(double x, double y) const {
    const std::size_t ch = image.layout == codecs::ChannelLayout::Rgba ? 4 : 3;
    const std::size_t i =
        (static_cast<std::size_t>(y * ppp) * image.width + static_cast<std::size_t>(x * ppp)) * ch;
    return {image.data[i], image.data[i + 1], image.data[i + 2]};
  }
  std::array<int, 3> at(std::array<double, 2> p) const { return at(p[0], p[1]); }
};

// A screenshot the program wrote to `png`; none when it cannot be decoded.
inline std::optional<Shot> read_shot(const std::filesystem::path& png, double ppp) {
  const std::string bytes = testing::read_file(png);
  auto image = codecs::decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (!image) return std::nullopt;
  return Shot{std::move(*image), ppp};
}

}  // namespace quorvantis::app::e2e
