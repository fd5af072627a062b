// Saving: the export names, the flat routes with their warnings, the
// colour conversions and the memory checks before large buffers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "io_fixtures.h"
#include "quorvantis/cms/builtin.h"
#include "quorvantis/codecs/decode.h"
#include "quorvantis/format/bundle.h"
#include "quorvantis/io/export.h"
#include "quorvantis/io/flat.h"

namespace qv_io_test {
namespace {

namespace io = quorvantis::io;
namespace flat = quorvantis::io::flat;
using codecs::ChannelLayout;
using color::ColorMode;

// A document of `colors` channels at 0.5 (or `values`) with full alpha.
doc::Document solid(ColorMode mode, std::uint32_t width = 8, std::uint32_t height = 4,
                    color::SampleType depth = color::SampleType::U8) {
  const std::uint32_t colors = color::channels(doc::Document::create("", 0, 0, mode, depth).layer_format().mode);
  std::vector<float> values(colors, 0.5f);
  values.push_back(1.0f);
  return filled_document(width, height, mode, depth, values);
}

bool starts_with(const Bytes& bytes, std::string_view magic) {
  return bytes.size() >= magic.size() &&
         std::equal(magic.begin(), magic.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<unsigned char>(a) == b; });
}

bool mentions(const std::vector<std::string>& warnings, std::string_view text) {
  return std::any_of(warnings.begin(), warnings.end(),
                     [&](const std::string& w) { return w.find(text) != std::string::npos; });
}

TEST(Export, NamesChooseTheRoute) {
  struct Case {
    std::string_view name;
    std::string_view magic;  // start of the file, or
    std::string_view error;  // the error text
  };
  const Case cases[] = {
      {"Poster.AFDESIGN", "", "unsupported: Affinity export is not implemented; save a new PSD, PNG or .qorvix copy"},
      {"x.af", "", "unsupported: Affinity export is not implemented; save a new PSD, PNG or .qorvix copy"},
      {"tiff", "II*", ""},
      {"PNG", "\x89PNG", ""},
      {"photo.JPG", "\xFF\xD8", ""},
      {"copy.pdf", "%PDF-1.4", ""},
      {"x.qorvix", "PK", ""},
      {"x.AMBL", "PK", ""},
      {"dir.old/file", "", "unknown file format: dir.old/file"},
      {"dir/", "", "unknown file format: dir/"},
      {"x.psd", "", "PSD: PSD support is not built yet"},
      {"x.psb", "", "PSD: PSD support is not built yet"},
  };
  const doc::Document d = solid(ColorMode::Rgb);
  for (const Case& c : cases) {
    auto r = io::export_(d, c.name, {});
    if (!c.error.empty()) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().text(), c.error);
      continue;
    }
    ASSERT_TRUE(r) << c.name << ": " << r.error().text();
    EXPECT_TRUE(starts_with(r->bytes, c.magic)) << c.name;
  }
  EXPECT_TRUE(quorvantis::format::is_qorvix(io::export_(d, "x.qorvix", {})->bytes));
}

TEST(Export, GeneralRouteWarnings) {
  struct Case {
    std::string what;
    doc::Document document;
    std::string name;
    std::vector<std::string> warnings;  // the first ones, in order
    ChannelLayout stored;
  };
  doc::Document rgba = solid(ColorMode::Rgb);
  const float clear[] = {0.0f, 0.0f, 0.0f, 0.0f};
  set_pixel(rgba, 0, 0, clear);
  doc::Document cmyk = solid(ColorMode::Cmyk);
  cmyk.icc_profile = std::make_shared<const Bytes>(flat::builtin_icc("coated-cmyk"));
  doc::Document cmyk_rgb_profile = solid(ColorMode::Cmyk);
  cmyk_rgb_profile.icc_profile = std::make_shared<const Bytes>(flat::builtin_icc("srgb"));
  doc::Document cmyk_damaged = solid(ColorMode::Cmyk);
  cmyk_damaged.icc_profile = std::make_shared<const Bytes>(Bytes{1, 2, 3});
  doc::Document cmyk_two = solid(ColorMode::Cmyk);
  cmyk_two.layers.push_back(doc::Layer::raster("empty", cmyk_two.layer_format()));
  doc::Document wide_gamut = solid(ColorMode::Rgb);
  wide_gamut.icc_profile = std::make_shared<const Bytes>(flat::builtin_icc("adobe-rgb-compat"));
  doc::Document srgb = solid(ColorMode::Rgb);
  srgb.icc_profile = std::make_shared<const Bytes>(flat::builtin_icc("srgb"));
  const std::string cmyk_png = "CMYK converted to sRGB for Png through the document's colour profile";
  const std::vector<Case> cases{
      {"rgba as jpeg", rgba, "x.jpg", {"transparency composited over white for Jpeg"}, ChannelLayout::Rgb},
      {"cmyk as png", cmyk, "x.png", {cmyk_png}, ChannelLayout::Rgb},
      {"cmyk as tiff", cmyk, "x.tif", {}, ChannelLayout::Cmyk},
      {"cmyk with an RGB profile", cmyk_rgb_profile, "x.png", {cmyk_png}, ChannelLayout::Rgb},
      {"cmyk with a damaged profile", cmyk_damaged, "x.png", {cmyk_png}, ChannelLayout::Rgb},
      {"two-layer cmyk",
       cmyk_two,
       "x.png",
       {"2 layer(s) flattened; layers, masks and blend modes are not kept",
        "Cmyk: composite written as sRGB RGB (colour-managed conversion)"},
       ChannelLayout::Rgb},
      {"wide-gamut rgb as bmp", wide_gamut, "x.bmp", {"colours converted to sRGB; Bmp can't embed the document's colour profile"},
       ChannelLayout::Rgb},
      {"srgb as bmp", srgb, "x.bmp", {}, ChannelLayout::Rgb},
      {"grey as exr", solid(ColorMode::Grayscale), "x.exr", {}, ChannelLayout::Gray},
  };
  for (const Case& c : cases) {
    auto r = io::export_(c.document, c.name, {});
    ASSERT_TRUE(r) << c.what << ": " << r.error().text();
    ASSERT_GE(r->warnings.size(), c.warnings.size()) << c.what;
    EXPECT_EQ(std::vector<std::string>(r->warnings.begin(), r->warnings.begin() + c.warnings.size()), c.warnings)
        << c.what;
    EXPECT_EQ(mentions(r->warnings, "flattened"), c.what == "two-layer cmyk") << c.what;
    EXPECT_EQ(mentions(r->warnings, "colours converted"), c.what == "wide-gamut rgb as bmp") << c.what;
    EXPECT_EQ(mentions(r->warnings, "CMYK converted"), c.stored == ChannelLayout::Rgb && c.document.mode == ColorMode::Cmyk &&
                                                           c.what != "two-layer cmyk")
        << c.what;
    auto decoded = codecs::decode(r->bytes);
    ASSERT_TRUE(decoded) << c.what;
    EXPECT_EQ(decoded->layout, c.stored) << c.what;
  }
}

TEST(Export, OpenExrIsLinearWithoutAWarning) {
  auto r = io::export_(solid(ColorMode::Rgb), "x.exr", {});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_FALSE(mentions(r->warnings, "sRGB"));
  auto decoded = codecs::decode(r->bytes);
  ASSERT_TRUE(decoded);
  EXPECT_NEAR(decoded->sample_normalized(0), 0.2140f, 2e-3);  // 128/255 in linear light
}

TEST(Export, DuotoneThroughItsInks) {
  doc::Document d = solid(ColorMode::Duotone);
  d.duotone = doc::mode::Duotone{{doc::mode::DuotoneInk::create("Black", {0, 0, 0}),
                                  doc::mode::DuotoneInk::create("Orange", {1, 0.5f, 0})},
                                 std::nullopt};
  d.layers.push_back(doc::Layer::raster("empty", d.layer_format()));
  auto r = io::export_(d, "x.png", {});
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_FALSE(r->warnings.empty());
  EXPECT_EQ(r->warnings.back(), "Duotone (2 inks) written as RGB");
  EXPECT_FALSE(mentions(r->warnings, "flattened"));
  auto decoded = codecs::decode(r->bytes).value();
  EXPECT_EQ(decoded.layout, ChannelLayout::Rgb);
  // Grey 0.5 through black and orange inks over white: the blue channel
  // is darkened by both, red by black only.
  const auto ink = d.duotone->render(0.5f);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(decoded.sample_normalized(k), ink[k], 2.0 / 255.0) << k;
}

TEST(Export, IndexedDocumentsAsPalettePngs) {
  doc::Document d = solid(ColorMode::Indexed, 4, 1);
  doc::mode::ColorTable table;
  for (std::uint8_t i = 0; i < 16; ++i) table.colors.push_back({static_cast<std::uint8_t>(i * 17), 0, 0});
  table.transparent = 3;
  d.color_table = table;
  d.metadata.text = {{"Comment", "kept elsewhere"}};
  const float faint[] = {1.0f, 0.0f, 0.0f, 0.49f};
  const float half[] = {1.0f, 0.0f, 0.0f, 0.5f};
  const float dark[] = {0.1f, 0.0f, 0.0f, 1.0f};
  set_pixel(d, 0, 0, faint);
  set_pixel(d, 1, 0, half);
  set_pixel(d, 2, 0, dark);
  auto r = io::export_(d, "x.png", {});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->warnings, (std::vector<std::string>{
                             "written as an 8-bit palette PNG (16 colours)",
                             "text metadata is not supported by the palette PNG exporter; it will be dropped"}));
  auto decoded = codecs::decode(r->bytes).value();
  ASSERT_EQ(decoded.layout, ChannelLayout::Rgba);
  auto px = [&](std::size_t x, std::size_t k) { return decoded.data[x * 4 + k]; };
  EXPECT_EQ(px(0, 3), 0);                          // the transparent entry
  EXPECT_EQ(px(1, 0), 255);                        // nearest to red 1.0 (at alpha 0.5)
  EXPECT_EQ(px(1, 3), 255);
  EXPECT_EQ(px(2, 0), 17 * 2);                     // 0.1 x 255 = 25.5: entry 2 (34) is nearer than entry 1 (17)
  EXPECT_EQ(px(3, 0), 136);                        // 0.5 x 255 = 127.5: entry 8 (136) is nearer than 7 (119)

  io::ExportOptions no_text;
  no_text.drop_metadata = true;
  EXPECT_EQ(io::export_(d, "x.png", no_text)->warnings.size(), 1u);
  auto jpeg = io::export_(d, "x.jpg", {});
  ASSERT_TRUE(jpeg);
  EXPECT_FALSE(mentions(jpeg->warnings, "palette PNG"));
  EXPECT_EQ(jpeg->bytes[0], 0xFF);
}

TEST(Export, TransparentIndexPastTheTableMeansNone) {
  doc::Document d = solid(ColorMode::Indexed, 2, 1);
  d.color_table = doc::mode::ColorTable{{{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, 7};
  const float faint_green[] = {0.0f, 1.0f, 0.0f, 0.2f};
  set_pixel(d, 0, 0, faint_green);
  auto r = io::export_(d, "x.png", {});
  ASSERT_TRUE(r) << r.error().text();
  auto decoded = codecs::decode(r->bytes).value();
  EXPECT_EQ(decoded.layout, ChannelLayout::Rgb);  // no tRNS chunk
  EXPECT_EQ((std::array{decoded.data[0], decoded.data[1], decoded.data[2]}), (std::array<std::uint8_t, 3>{0, 255, 0}));
}

TEST(Export, RefusalsAndMetadata) {
  auto ico = io::export_(solid(ColorMode::Rgb, 300, 1), "x.ico", {});
  ASSERT_FALSE(ico);
  EXPECT_EQ(ico.error().text(), "unsupported: image exceeds the format maximum of 256x256");

  doc::Document d = solid(ColorMode::Rgb);
  d.metadata.exif = std::make_shared<const Bytes>(Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  d.metadata.xmp = "<x:xmpmeta/>";
  d.metadata.text = {{"Title", "t"}};
  for (bool drop : {false, true}) {
    io::ExportOptions options;
    options.drop_metadata = drop;
    auto r = io::export_(d, "x.png", options);
    ASSERT_TRUE(r);
    auto decoded = codecs::decode(r->bytes).value();
    EXPECT_TRUE(decoded.metadata.exif) << drop;
    EXPECT_EQ(decoded.metadata.xmp.has_value(), !drop);
    EXPECT_EQ(decoded.metadata.text.empty(), drop);
  }
}

TEST(Export, LargeBuffersAreCheckedAgainstTheMemoryAvailable) {
  ::setenv("QUORVANTIS_RAM_MB", "64", 1);
  auto r = io::export_(doc::Document::create("big", 10'000, 10'000, ColorMode::Rgb, color::SampleType::U8), "x.png", {});
  doc::Document big = doc::Document::create("big", 10'000, 10'000, ColorMode::Rgb, color::SampleType::U8);
  big.layers.push_back(doc::Layer::raster("empty", big.layer_format()));
  auto single = io::export_(big, "x.png", {});
  // Images that the conversions would have to copy whole; their pixels are
  // never read.
  codecs::Image wide;
  wide.width = 10'000;
  wide.height = 10'000;
  wide.layout = ChannelLayout::Rgba;
  wide.icc = flat::builtin_icc("adobe-rgb-compat");
  auto rgb = flat::convert_rgb(wide, *quorvantis::cms::builtin::profile(quorvantis::cms::builtin::Builtin::Srgb),
                               quorvantis::cms::Intent::Perceptual, true, codecs::SampleType::U8);
  wide.layout = ChannelLayout::CmykA;
  auto cmyk = flat::cmyk_image_to_srgb(wide);
  ::unsetenv("QUORVANTIS_RAM_MB");
  for (const auto* failed : {&r, &single}) {
    ASSERT_FALSE(*failed);
    EXPECT_EQ(failed->error().text(), "unsupported: not enough memory for a 381 MB image");
  }
  ASSERT_FALSE(rgb);
  EXPECT_EQ(rgb.error().text(), "unsupported: not enough memory for a 381 MB image");
  ASSERT_FALSE(cmyk);
  EXPECT_EQ(cmyk.error().text(), "unsupported: not enough memory for a 1525 MB image");

  // Without the limit the short data is found instead.
  codecs::Image cut = counting_image(4, 4, ChannelLayout::Cmyk, codecs::SampleType::U8);
  cut.data.resize(cut.data.size() - 1);
  EXPECT_EQ(flat::cmyk_image_to_srgb(cut).error().text(), "unsupported: CMYK image data is shorter than its dimensions");
}

}  // namespace
}  // namespace qv_io_test
