#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "quorvantis/base/contract.h"
#include "quorvantis/base/debug.h"
#include "quorvantis/color/convert.h"
#include "quorvantis/raster/pixel.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::raster {
namespace {

using color::ColorMode;
using color::SampleType;

constexpr PixelFormat kGray{ColorMode::Grayscale, SampleType::U8, false};
constexpr PixelFormat kGrayA{ColorMode::Grayscale, SampleType::U8, true};
constexpr PixelFormat kTransferRgb8{ColorMode::Rgb, SampleType::U8, false};
constexpr PixelFormat kTransferRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr PixelFormat kRgbaF{ColorMode::Rgb, SampleType::F32, true};
constexpr PixelFormat kLab{ColorMode::Lab, SampleType::U16, false};
constexpr PixelFormat kCmykA{ColorMode::Cmyk, SampleType::U8, true};

std::vector<TileCoord> transfer_coords(const Surface& s) {
  std::vector<TileCoord> out;
  for (const auto& [c, t] : s.tiles()) out.push_back(c);
  return out;
}

TEST(Pixel, ToAndFromRgba) {
  EXPECT_EQ(to_rgba(kGray, std::vector<float>{0.25f}), (Rgba{0.25f, 0.25f, 0.25f, 1.0f}));
  EXPECT_EQ(to_rgba(kRgbaF, std::vector<float>{0.1f, 1.5f, -0.2f, 0.4f}), (Rgba{0.1f, 1.5f, -0.2f, 0.4f}));
  EXPECT_EQ(from_rgba(kGrayA, Rgba{1, 0, 0, 0.5f}), (std::vector<float>{0.299f, 0.5f}));
  EXPECT_EQ(from_rgba(kGray, Rgba{1, 1, 1, 1}), (std::vector<float>{1.0f}));
  EXPECT_EQ(from_rgba(kTransferRgba8, Rgba{0.1f, 2.0f, -1.0f, 0.3f}), (std::vector<float>{0.1f, 2.0f, -1.0f, 0.3f}));
  EXPECT_THROW(to_rgba(kTransferRgba8, std::vector<float>{0, 0, 0}), base::ContractViolation);
}

TEST(Pixel, LabScaling) {
  auto lab = from_rgba(kLab, Rgba{0.5f, 0.5f, 0.5f, 1});
  auto want = color::convert::srgb_to_lab({0.5f, 0.5f, 0.5f});
  EXPECT_EQ(lab, (std::vector<float>{want[0] / 100.0f, (want[1] + 128.0f) / 255.0f, (want[2] + 128.0f) / 255.0f}));
  EXPECT_NEAR(lab[1], 128 / 255.0f, 1e-4f);  // neutral grey: a* = 0
  EXPECT_NEAR(lab[2], 128 / 255.0f, 1e-4f);
  auto rgb = to_rgba(kLab, std::vector<float>{1, 128 / 255.0f, 128 / 255.0f});
  auto white = color::convert::lab_to_srgb(100, 0, 0);
  EXPECT_EQ(rgb, (Rgba{white[0], white[1], white[2], 1.0f}));
}

TEST(Pixel, FromRgbaIntoWritesOnlyTheFormatsChannels) {
  std::vector<float> out(7, -9.0f);
  EXPECT_EQ(from_rgba_into(kCmykA, Rgba{0.2f, 0.4f, 0.6f, 0.7f}, out), 5u);
  auto cmyk = color::convert::rgb_to_cmyk({0.2f, 0.4f, 0.6f});
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 5),
            (std::vector<float>{cmyk[0], cmyk[1], cmyk[2], cmyk[3], 0.7f}));
  EXPECT_EQ(out[5], -9.0f);
  EXPECT_EQ(out[6], -9.0f);
  std::vector<float> short_out(4);
  EXPECT_THROW(from_rgba_into(kCmykA, Rgba{}, short_out), base::ContractViolation);
}

TEST(Pixel, ConvertPixel) {
  struct Case {
    PixelFormat from, to;
    std::vector<float> in, out;
  };
  const Case cases[] = {
      {kTransferRgb8, kTransferRgba8, {0.2f, 0.4f, 0.6f}, {0.2f, 0.4f, 0.6f, 1.0f}},
      {kTransferRgba8, kRgbaF, {0.2f, 1.4f, 0.6f, 0.3f}, {0.2f, 1.4f, 0.6f, 0.3f}},
      {kRgbaF, kTransferRgb8, {0.2f, 0.4f, 0.6f, 0.3f}, {0.2f, 0.4f, 0.6f}},
      {kGrayA, kGray, {0.7f, 0.1f}, {0.7f}},
      {kTransferRgba8, kGray, {0.2f, 0.4f, 0.6f, 0.3f}, {(0.299f * 0.2f + 0.587f * 0.4f) + 0.114f * 0.6f}},
      {kGray, kTransferRgba8, {0.25f}, {0.25f, 0.25f, 0.25f, 1.0f}},
  };
  for (const Case& c : cases) EXPECT_EQ(convert_pixel(c.from, c.to, c.in), c.out);
}

TEST(Pixel, EncodePixelWritesOnlyGivenSamples) {
  std::vector<std::uint8_t> px{9, 9, 9, 9};
  encode_pixel(kTransferRgba8, std::vector<float>{1.0f, 0.5f}, px);
  EXPECT_EQ(px, (std::vector<std::uint8_t>{255, 128, 9, 9}));
  std::vector<std::uint8_t> small(3);
  EXPECT_THROW(encode_pixel(kTransferRgba8, std::vector<float>{1, 1, 1, 1}, small), base::ContractViolation);
}

TEST(Convert, ClampsAndAddsOpaqueAlpha) {
  Surface f = Surface::create({ColorMode::Grayscale, SampleType::F32, false});
  f.write_pixel(0, 0, std::vector<float>{1.5f});
  Surface g = f.convert(kGray);
  EXPECT_EQ(g.find_tile({0, 0})->data()[0], 255);

  Surface rgb = Surface::with_default(kTransferRgb8, std::vector<float>{0.2f, 0.4f, 0.6f});
  rgb.write_pixel(-5, 700, std::vector<float>{1, 0, 0});
  rgb.write_pixel(300, 0, std::vector<float>{0, 1, 0});
  Surface rgba = rgb.convert(kTransferRgba8);
  EXPECT_EQ(rgba.format(), kTransferRgba8);
  EXPECT_EQ(transfer_coords(rgba), transfer_coords(rgb));
  EXPECT_EQ(rgba.default_bytes()[3], 255);
  for (const auto& [c, tile] : rgba.tiles())
    for (std::size_t i = 3; i < tile->size(); i += 4) ASSERT_EQ(tile->data()[i], 255);
  EXPECT_EQ(rgba.rgba(-5, 700), (Rgba{1, 0, 0, 1}));
  EXPECT_EQ(rgba.default_pixel(), (std::vector<float>{51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 1.0f}));
}

TEST(Convert, EveryPixelAsConvertPixelGives) {
  const PixelFormat formats[] = {kGray,
                                 kGrayA,
                                 kTransferRgb8,
                                 kTransferRgba8,
                                 kRgbaF,
                                 kLab,
                                 kCmykA,
                                 {ColorMode::Rgb, SampleType::U16, true},
                                 {ColorMode::Grayscale, SampleType::U16, false},
                                 {ColorMode::Grayscale, SampleType::F32, true}};
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> value(-0.1f, 1.1f);
  for (const PixelFormat& from : formats) {
    Surface s = Surface::create(from);
    std::vector<float> data(64 * 3 * from.channels());
    for (float& v : data) v = value(rng);
    s.write_region(Rect{250, 0, 314, 3}, data);
    for (const PixelFormat& to : formats) {
      Surface out = s.convert(to);
      EXPECT_EQ(transfer_coords(out), transfer_coords(s));
      for (int y = 0; y < 3; ++y) {
        for (int x = 250; x < 314; ++x) {
          std::vector<float> in(from.channels()), got(to.channels());
          s.read_pixel(x, y, in);
          out.read_pixel(x, y, got);
          Surface expect = Surface::create(to);
          expect.write_pixel(0, 0, convert_pixel(from, to, in));
          std::vector<float> want(to.channels());
          expect.read_pixel(0, 0, want);
          ASSERT_EQ(got, want) << base::debug_text(from) << " -> " << base::debug_text(to) << " at " << x;
        }
      }
    }
  }
}

TEST(Rgba, ReadRgbaIntoSpansTilesAndDefault) {
  Surface s = Surface::with_default(kTransferRgb8, std::vector<float>{0, 0, 1});
  s.write_pixel(250, 0, std::vector<float>{1, 0, 0});
  std::vector<Rgba> out(10, Rgba{-1, -1, -1, -1});
  s.read_rgba_into(Rect{250, 0, 260, 1}, out);
  EXPECT_EQ(out[0], (Rgba{1, 0, 0, 1}));
  // 251..255 from tile (0, 0) holding default bytes, 256..259 from the absent tile (1, 0).
  for (std::size_t i = 1; i < 10; ++i) EXPECT_EQ(out[i], (Rgba{0, 0, 1, 1})) << i;

  std::vector<Rgba> untouched(2, Rgba{-1, -1, -1, -1});
  s.read_rgba_into(Rect{5, 5, 5, 6}, untouched);
  EXPECT_EQ(untouched[0], (Rgba{-1, -1, -1, -1}));
  std::vector<Rgba> small(9);
  EXPECT_THROW(s.read_rgba_into(Rect{250, 0, 260, 1}, small), base::ContractViolation);
}

TEST(Rgba, DirectPathsMatchTheGeneralRoute) {
  for (const PixelFormat& f : {kGrayA, kTransferRgba8, kTransferRgb8, kLab, kCmykA, kRgbaF}) {
    Surface s = Surface::create(f);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<float> data(40 * 2 * f.channels());
    for (float& v : data) v = value(rng);
    s.write_region(Rect{240, 0, 280, 2}, data);
    const Rect r{230, 0, 290, 2};
    std::vector<Rgba> rgba(static_cast<std::size_t>(r.area()));
    std::vector<std::uint32_t> rgba8(rgba.size());
    s.read_rgba_into(r, rgba);
    s.read_rgba8_into(r, rgba8);
    for (std::size_t i = 0; i < rgba.size(); ++i) {
      const int x = r.x0 + static_cast<int>(i % 60), y = static_cast<int>(i / 60);
      Rgba want = s.rgba(x, y);
      ASSERT_EQ(rgba[i], want) << base::debug_text(f) << " at " << x;
      std::uint32_t packed = 0;
      for (int k = 0; k < 4; ++k)
        packed |= std::uint32_t{color::encode_u8(want[static_cast<std::size_t>(k)])} << (8 * k);
      ASSERT_EQ(rgba8[i], packed);
    }
  }
}

TEST(Rgba, EightBitQuantisation) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Surface s = Surface::with_default(kRgbaF, std::vector<float>{0.5f, 1.2f, -0.1f, nan});
  s.write_pixel(1, 0, std::vector<float>{nan, 0.5f, 1.2f, -0.1f});
  std::vector<std::uint32_t> out(2);
  s.read_rgba8_into(Rect{0, 0, 2, 1}, out);
  EXPECT_EQ(out[0], 0x00'00'FF'80u);  // r 128, g 255, b 0, a 0
  EXPECT_EQ(out[1], 0x00'FF'80'00u);
}

TEST(Interleaved, ToInterleavedCopiesStoredBytes) {
  Surface s = Surface::with_default(kTransferRgba8, std::vector<float>{0, 0, 1, 1});
  s.write_pixel(255, 0, std::vector<float>{1, 0.5f, 0, 1});
  auto bytes = s.to_interleaved(Rect{250, 0, 260, 1}).value();
  ASSERT_EQ(bytes.size(), 40u);
  std::vector<std::uint8_t> want;
  for (int i = 0; i < 10; ++i) {
    if (i == 5)
      want.insert(want.end(), {255, 128, 0, 255});
    else
      want.insert(want.end(), {0, 0, 255, 255});
  }
  EXPECT_EQ(bytes, want);
  EXPECT_TRUE(s.to_interleaved(Rect{3, 3, 3, 3}).value().empty());
}

TEST(Interleaved, WriteRefusesAWrongLengthBeforeCreatingTiles) {
  Surface s = Surface::create(kTransferRgba8);
  std::vector<std::uint8_t> data(4 * 10 * 3 - 1, 7);
  try {
    s.write_interleaved(Rect{250, 0, 260, 3}, data);
    FAIL() << "accepted a short block";
  } catch (const base::ContractViolation& e) {
    EXPECT_STREQ(e.what(), "interleaved length mismatch");
  }
  EXPECT_TRUE(s.tiles().empty());
  data.push_back(0);
  std::fill(data.begin(), data.end(), 0);  // all default bytes: tiles stay anyway
  s.write_interleaved(Rect{250, 0, 260, 3}, data);
  EXPECT_EQ(transfer_coords(s), (std::vector<TileCoord>{{0, 0}, {1, 0}}));
}

TEST(Interleaved, RoundTripThroughANewSurface) {
  std::vector<std::uint8_t> data(2 * 2 * 8);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const PixelFormat f{ColorMode::Rgb, SampleType::U16, true};
  Surface s = Surface::from_interleaved(f, Rect{255, 255, 257, 257}, data);
  EXPECT_EQ(transfer_coords(s), (std::vector<TileCoord>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
  EXPECT_EQ(s.to_interleaved(Rect{255, 255, 257, 257}).value(), data);
  EXPECT_EQ(s.rgba(0, 0), (Rgba{0, 0, 0, 0}));
}

}  // namespace
}  // namespace quorvantis::raster
