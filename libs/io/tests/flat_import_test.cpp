// Flat images opened as one-layer documents.

#include <gtest/gtest.h>

#include "io_fixtures.h"
#include "quorvantis/codecs/decode.h"
#include "quorvantis/codecs/encode.h"
#include "quorvantis/io/flat.h"

namespace qv_io_test {
namespace {

namespace flat = quorvantis::io::flat;
using codecs::ChannelLayout;
using codecs::SampleType;

TEST(FlatImport, ModesDepthsAndLocks) {
  struct Case {
    ChannelLayout layout;
    SampleType sample;
    color::ColorMode mode;
    color::SampleType depth;
    bool locked;
  };
  const Case cases[] = {
      {ChannelLayout::Gray, SampleType::U8, color::ColorMode::Grayscale, color::SampleType::U8, true},
      {ChannelLayout::GrayA, SampleType::U16, color::ColorMode::Grayscale, color::SampleType::U16, false},
      {ChannelLayout::Rgb, SampleType::U8, color::ColorMode::Rgb, color::SampleType::U8, true},
      {ChannelLayout::Rgba, SampleType::U8, color::ColorMode::Rgb, color::SampleType::U8, false},
      {ChannelLayout::Cmyk, SampleType::U8, color::ColorMode::Cmyk, color::SampleType::U8, true},
      {ChannelLayout::CmykA, SampleType::U16, color::ColorMode::Cmyk, color::SampleType::U16, false},
      {ChannelLayout::Rgb, SampleType::F16, color::ColorMode::Rgb, color::SampleType::F32, true},
      {ChannelLayout::Rgba, SampleType::F32, color::ColorMode::Rgb, color::SampleType::F32, false},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(codecs::variant_name(c.layout)) + " " + std::string(codecs::variant_name(c.sample));
    const codecs::Image image = counting_image(3, 2, c.layout, c.sample, 40);
    auto r = flat::image_to_document("pic", image);
    ASSERT_TRUE(r) << what << ": " << r.error().text();
    const doc::Document& d = r->document;
    EXPECT_EQ(d.name, "pic");
    EXPECT_EQ(d.size, (geom::Size{3, 2})) << what;
    EXPECT_EQ(d.mode, c.mode) << what;
    EXPECT_EQ(d.depth, c.depth) << what;
    ASSERT_EQ(d.layers.size(), 1u);
    const doc::Layer& layer = d.layers[0];
    EXPECT_EQ(layer.name, "Background");
    EXPECT_EQ(layer.locks, (doc::Locks{c.locked, false, c.locked, false, false})) << what;
    const raster::Surface& surface = std::get<raster::Surface>(layer.content);
    EXPECT_EQ(surface.format(), (color::PixelFormat{c.mode, c.depth, true})) << what;
    const std::size_t channels = codecs::channels(c.layout);
    const std::size_t colors = codecs::color_channels(c.layout);
    for (std::int32_t y = 0; y < 2; ++y)
      for (std::int32_t x = 0; x < 3; ++x) {
        std::array<float, 5> px{};
        surface.read_pixel(x, y, px);
        const std::size_t base = (std::size_t(y) * 3 + std::size_t(x)) * channels;
        for (std::size_t k = 0; k < colors; ++k)
          EXPECT_NEAR(px[k], image.sample_normalized(base + k), 1e-6) << what << " at " << x << "," << y;
        const float alpha = colors < channels ? image.sample_normalized(base + colors) : 1.0f;
        EXPECT_NEAR(px[colors], alpha, 1e-6) << what;
      }
    const std::vector<std::string> warnings =
        c.sample == SampleType::F16 ? std::vector<std::string>{"16-bit float samples are stored as 32-bit float"}
                                    : std::vector<std::string>{};
    EXPECT_EQ(r->warnings, warnings) << what;
    EXPECT_FALSE(r->source_read_only || r->preview_only);
  }
}

TEST(FlatImport, WarningsInOrderAndResolution) {
  struct Case {
    std::optional<std::pair<float, float>> dpi;
    float resolution;
    std::optional<std::string> warning;
  };
  const Case cases[] = {
      {std::nullopt, 72.0f, std::nullopt},
      {std::pair{300.0f, 299.995f}, 300.0f, std::nullopt},
      {std::pair{300.0f, 150.0f}, 300.0f,
       "the vertical resolution (150.00 ppi) differs from the horizontal (300.00 ppi); the document keeps 300.00 ppi "
       "for both"},
      {std::pair{std::numeric_limits<float>::infinity(), 300.0f}, 72.0f, std::nullopt},
  };
  for (const Case& c : cases) {
    codecs::Image image = counting_image(2, 2, ChannelLayout::Rgb, SampleType::F16);
    image.warnings.push_back(codecs::DecodeWarning{codecs::warning::FirstFrame{12}});
    image.metadata.dpi = c.dpi;
    auto r = flat::image_to_document("anim.gif", image);
    ASSERT_TRUE(r);
    std::vector<std::string> expected{"only the first of 12 frames was imported",
                                      "16-bit float samples are stored as 32-bit float"};
    if (c.warning) expected.push_back(*c.warning);
    EXPECT_EQ(r->warnings, expected);
    EXPECT_EQ(r->document.resolution_dpi, c.resolution);
  }
}

TEST(FlatImport, MetadataAndSparseLayer) {
  // The right half is transparent black: its tiles are not kept.
  codecs::Image image = counting_image(512, 260, ChannelLayout::Rgba, SampleType::U8);
  for (std::size_t y = 0; y < 260; ++y) std::fill_n(image.data.begin() + (y * 512 + 256) * 4, 256 * 4, 0);
  image.icc = Bytes{1, 2, 3};
  image.metadata.exif = Bytes{'I', 'I', 42, 0};
  image.metadata.xmp = Bytes{'<', 'x', '/', '>'};
  image.metadata.text = {{"Title", "Dunes"}, {"Author", "Q"}};
  image.metadata.image_resources = Bytes{9};
  auto r = flat::image_to_document("dunes.png", image);
  ASSERT_TRUE(r);
  const doc::Document& d = r->document;
  ASSERT_TRUE(d.icc_profile);
  EXPECT_EQ(*d.icc_profile, *image.icc);
  ASSERT_TRUE(d.metadata.exif);
  EXPECT_EQ(*d.metadata.exif, *image.metadata.exif);
  EXPECT_EQ(d.metadata.xmp, "<x/>");
  EXPECT_EQ(d.metadata.text, image.metadata.text);
  EXPECT_TRUE(d.metadata.psd_resources.empty());
  const raster::Surface& surface = std::get<raster::Surface>(d.layers[0].content);
  EXPECT_EQ(surface.tiles().size(), 2u);
  EXPECT_NE(surface.find_tile({0, 0}), nullptr);
  EXPECT_NE(surface.find_tile({0, 1}), nullptr);
  for (const auto& [x, y] : {std::pair{255, 0}, {0, 256}, {255, 259}}) {
    std::array<float, 4> px{};
    surface.read_pixel(x, y, px);
    for (std::size_t k = 0; k < 4; ++k)
      EXPECT_EQ(px[k], image.sample_normalized((std::size_t(y) * 512 + std::size_t(x)) * 4 + k)) << x << "," << y;
  }
}

TEST(FlatImport, ConversionBandsJoinSeamlessly) {
  // Half floats are converted: 18,000 bytes a row give bands of 1,864 rows,
  // so the image takes two.
  const codecs::Image image = counting_image(3000, 2000, ChannelLayout::Rgb, SampleType::F16, 3);
  auto r = flat::image_to_document("big.png", image);
  ASSERT_TRUE(r);
  const raster::Surface& surface = std::get<raster::Surface>(r->document.layers[0].content);
  for (std::int32_t y : {0, 1863, 1864, 1999})
    for (std::int32_t x : {0, 1234, 2999}) {
      std::array<float, 4> px{};
      surface.read_pixel(x, y, px);
      const std::size_t base = (std::size_t(y) * 3000 + std::size_t(x)) * 3;
      for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(px[k], image.sample_normalized(base + k)) << x << "," << y;
      EXPECT_EQ(px[3], 1.0f);
    }
}

TEST(FlatImport, DetectsDecodesAndTagsLinearFiles) {
  struct Case {
    std::string name;
    codecs::Image image;
    codecs::Format format;
    color::ColorMode mode;
    bool linear_profile;
  };
  codecs::Image cmyk = counting_image(8, 8, ChannelLayout::Cmyk, SampleType::U8);
  cmyk.icc = flat::builtin_icc("coated-cmyk");
  const std::vector<Case> cases{
      {"photo.jpg", counting_image(8, 8, ChannelLayout::Rgb, SampleType::U8), codecs::Format::Jpeg,
       color::ColorMode::Rgb, false},
      {"print.jpg", cmyk, codecs::Format::Jpeg, color::ColorMode::Cmyk, false},
      {"sky.hdr", counting_image(8, 8, ChannelLayout::Rgb, SampleType::F32), codecs::Format::Hdr,
       color::ColorMode::Rgb, true},
      {"depth.exr", counting_image(8, 8, ChannelLayout::Gray, SampleType::F32), codecs::Format::OpenExr,
       color::ColorMode::Grayscale, false},
  };
  for (const Case& c : cases) {
    const Bytes file = codecs::encode(c.image, c.format, {}).value();
    auto r = flat::import_flat(c.name, file);
    ASSERT_TRUE(r) << c.name << ": " << r.error().text();
    EXPECT_EQ(r->document.mode, c.mode) << c.name;
    EXPECT_EQ(r->document.name, c.name);
    if (c.linear_profile) {
      ASSERT_TRUE(r->document.icc_profile) << c.name;
      EXPECT_EQ(*r->document.icc_profile, flat::builtin_icc("linear-srgb")) << c.name;
    } else if (c.image.icc) {
      ASSERT_TRUE(r->document.icc_profile) << c.name;
      EXPECT_EQ(*r->document.icc_profile, *c.image.icc) << c.name;
    } else {
      EXPECT_FALSE(r->document.icc_profile) << c.name;
    }
  }
}

// A little-endian EXIF block holding only the orientation.
Bytes exif_orientation(std::uint16_t value) {
  return Bytes{'I', 'I', 0x2A, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
               std::uint8_t(value), 0, 0, 0, 0, 0, 0, 0};
}

// PNG files are decoded a tile row at a time straight into tiles (or whole
// when interlaced or turned): the document is the one the decoded image
// gives, whatever the size against the tile grid, the layout or depth.
TEST(FlatImport, PngMatchesTheWholeImageDocument) {
  struct Case {
    std::string what;
    std::uint32_t width, height;
    ChannelLayout layout;
    SampleType sample;
    bool interlace = false;
    std::optional<std::uint16_t> orientation;
    bool clear_half = false;
  };
  const Case cases[] = {
      {"rgb8 off the grid", 700, 530, ChannelLayout::Rgb, SampleType::U8},
      {"rgb8 on the grid", 512, 512, ChannelLayout::Rgb, SampleType::U8},
      {"one row", 300, 1, ChannelLayout::Rgb, SampleType::U8},
      {"gray8", 257, 300, ChannelLayout::Gray, SampleType::U8},
      {"gray16", 300, 257, ChannelLayout::Gray, SampleType::U16},
      {"rgb16", 260, 260, ChannelLayout::Rgb, SampleType::U16},
      {"graya8 clear half", 512, 300, ChannelLayout::GrayA, SampleType::U8, false, std::nullopt, true},
      {"rgba16 clear half", 512, 260, ChannelLayout::Rgba, SampleType::U16, false, std::nullopt, true},
      {"interlaced", 300, 270, ChannelLayout::Rgb, SampleType::U8, true},
      {"turned", 300, 200, ChannelLayout::Rgb, SampleType::U8, false, std::uint16_t{6}},
      {"upright exif", 300, 200, ChannelLayout::Rgb, SampleType::U8, false, std::uint16_t{1}},
  };
  for (const Case& c : cases) {
    codecs::Image image = counting_image(c.width, c.height, c.layout, c.sample, 7);
    if (c.clear_half) {
      const std::size_t px = image.pixel_bytes();
      for (std::size_t y = 0; y < c.height; ++y)
        std::fill_n(image.data.begin() + static_cast<std::ptrdiff_t>((y * c.width + 256) * px),
                    (c.width - 256) * px, 0);
    }
    if (c.orientation) image.metadata.exif = exif_orientation(*c.orientation);
    image.metadata.dpi = std::pair{300.0f, 300.0f};
    codecs::EncodeOptions options;
    options.png_interlace = c.interlace;
    const Bytes file = codecs::encode(image, codecs::Format::Png, options).value();

    auto whole = flat::image_to_document("p.png", codecs::decode_as_with(file, codecs::Format::Png, {}).value());
    auto by_rows = flat::import_flat("p.png", file);
    ASSERT_TRUE(whole && by_rows) << c.what;
    const doc::Document& a = by_rows->document;
    const doc::Document& b = whole->document;
    EXPECT_EQ(a.size, b.size) << c.what;
    EXPECT_EQ(a.mode, b.mode) << c.what;
    EXPECT_EQ(a.depth, b.depth) << c.what;
    EXPECT_EQ(a.resolution_dpi, b.resolution_dpi) << c.what;
    EXPECT_EQ(a.metadata.exif ? *a.metadata.exif : Bytes{}, b.metadata.exif ? *b.metadata.exif : Bytes{}) << c.what;
    EXPECT_EQ(by_rows->warnings, whole->warnings) << c.what;
    ASSERT_EQ(a.layers.size(), 1u);
    EXPECT_EQ(a.layers[0].locks, b.layers[0].locks) << c.what;
    const auto& sa = std::get<raster::Surface>(a.layers[0].content);
    EXPECT_TRUE(sa == std::get<raster::Surface>(b.layers[0].content)) << c.what;
    if (c.clear_half) EXPECT_EQ(sa.find_tile({1, 0}), nullptr) << c.what;
  }
}

TEST(FlatImport, PngByRowsStopsOnCancelAndDamage) {
  const codecs::Image image = counting_image(600, 700, ChannelLayout::Rgb, SampleType::U8);
  const Bytes file = codecs::encode(image, codecs::Format::Png, {}).value();

  // Cancelled after the first tile row: the rest is not decoded.
  int checks = 0;
  std::vector<float> progress;
  auto cancel = [&] { return ++checks > 1; };
  auto report = [&](float f) { progress.push_back(f); };
  const raster::interrupt::Hooks hooks{cancel, report};
  auto cancelled = flat::import_flat("p.png", file, hooks);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind(), quorvantis::io::IoErrorKind::Cancelled);
  EXPECT_EQ(progress, (std::vector<float>{1.0f / 3.0f}));

  // Cut inside the image data: the decoder's error, as for the whole image.
  const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2));
  auto damaged = flat::import_flat("p.png", cut);
  auto whole = codecs::decode_as_with(cut, codecs::Format::Png, {});
  ASSERT_FALSE(damaged);
  ASSERT_FALSE(whole);
  EXPECT_EQ(damaged.error().text(), quorvantis::io::IoError::codec(whole.error()).text());
}

}  // namespace
}  // namespace qv_io_test
