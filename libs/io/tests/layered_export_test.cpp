// Layered TIFF and PSD export through a recording PSD fake.

#include <gtest/gtest.h>

#include <bit>
#include <iterator>
#include <fstream>
#include <filesystem>
#include <unistd.h>

#include "fake_psd.h"
#include "io_fixtures.h"
#include "quorvantis/codecs/decode.h"
#include "quorvantis/io/export.h"

namespace qv_io_test {
namespace {

namespace io = quorvantis::io;
using codecs::ChannelLayout;
using color::ColorMode;

doc::Document layered(ColorMode mode, std::uint32_t width, std::uint32_t height,
                      color::SampleType depth = color::SampleType::U8) {
  doc::Document d = doc::Document::create("layers", width, height, mode, depth);
  d.layers.push_back(doc::Layer::raster("a", d.layer_format()));
  d.layers.push_back(doc::Layer::raster("b", d.layer_format()));
  return d;
}

// Planar samples counting up, `bytes` per sample, big-endian.
psd::PsdFile merged(std::uint16_t channels, std::uint32_t width, std::uint32_t height, std::size_t bytes,
                    psd::PsdMode mode, std::int16_t layer_count = 2) {
  psd::PsdFile file;
  file.header = psd::Header{channels, height, width, static_cast<std::uint16_t>(bytes * 8), mode, false};
  file.layer_info = psd::LayerInfo{layer_count, {}};
  file.resources = {{psd::k8bim, 1039, {}, {1}}, {psd::k8bim, 7, {}, {2}}, {psd::k8bim, 1060, {}, {3}},
                    {psd::k8bim, 1005, {}, {4}}};
  file.image_data.data.resize(std::size_t{channels} * width * height * bytes);
  for (std::size_t i = 0; i < file.image_data.data.size(); ++i) file.image_data.data[i] = static_cast<std::uint8_t>(i * 13);
  return file;
}

io::ExportOptions with_layers() {
  io::ExportOptions o;
  o.tiff_layers = true;
  return o;
}

TEST(LayeredExport, CmykPlanesInterleavedAndInkRestored) {
  FakePsd fake;
  fake.exported = merged(4, 3, 2, 1, psd::PsdMode::Cmyk);
  doc::Document d = layered(ColorMode::Cmyk, 3, 2);
  d.metadata.text = {{"Title", "cmyk"}};
  d.metadata.xmp = "<x/>";
  d.resolution_dpi = 200.0f;
  auto r = io::export_(d, "print.tif", with_layers(), quorvantis::raster::interrupt::default_hooks(), fake);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(fake.export_options, (std::vector<psd::ExportOptions>{{psd::Compression::Raw, false, false}}));
  ASSERT_GE(r->warnings.size(), 2u);
  EXPECT_EQ(r->warnings[0], "export note");
  EXPECT_EQ(r->warnings[1], "layer data: kept as is");
  EXPECT_EQ(fake.resources_written.at(0).size(), 2u);  // 7 and 1005: profile and XMP have tags of their own

  codecs::DecodeOptions keep;
  keep.keep_orientation = true;
  auto decoded = codecs::decode_with(r->bytes, keep).value();
  ASSERT_EQ(decoded.layout, ChannelLayout::Cmyk);
  const Bytes& planes = fake.exported.image_data.data;
  for (std::size_t c = 0; c < 4; ++c)
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(decoded.data[i * 4 + c], 255 - planes[c * 6 + i]) << c << "," << i;
  EXPECT_EQ(decoded.metadata.image_source_data, text_bytes("LAYERS-LE"));
  EXPECT_EQ(decoded.metadata.image_resources, text_bytes("7,1005,"));
  EXPECT_EQ(decoded.metadata.xmp, text_bytes("<x/>"));
  EXPECT_EQ(decoded.metadata.dpi, (std::pair{200.0f, 200.0f}));
}

TEST(LayeredExport, AlphaChannelsAndDepths) {
  struct Case {
    std::string what;
    ColorMode mode;
    color::SampleType depth;
    std::uint16_t channels;
    std::int16_t layer_count;
    ChannelLayout layout;
    std::optional<std::string> warning;
  };
  const std::vector<Case> cases{
      {"rgb with merged alpha and two more", ColorMode::Rgb, color::SampleType::U16, 6, -2, ChannelLayout::Rgba,
       "2 alpha channel(s) are not written to TIFF (one transparency channel only)"},
      {"grey float", ColorMode::Grayscale, color::SampleType::F32, 1, 2, ChannelLayout::Gray, std::nullopt},
      {"duotone with an extra channel", ColorMode::Duotone, color::SampleType::U8, 2, 1, ChannelLayout::Gray,
       "1 alpha channel(s) are not written to TIFF (one transparency channel only)"},
  };
  for (const Case& c : cases) {
    const std::size_t b = color::bytes(c.depth);
    FakePsd fake;
    fake.exported = merged(c.channels, 2, 2, b, psd::PsdMode::Rgb, c.layer_count);
    if (c.depth == color::SampleType::F32)  // floats that read back exactly
      for (std::size_t i = 0; i < 4; ++i) {
        const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(i) / 4.0f);
        for (std::size_t k = 0; k < 4; ++k) fake.exported.image_data.data[i * 4 + k] = static_cast<std::uint8_t>(bits >> (24 - 8 * k));
      }
    auto r = io::export_(layered(c.mode, 2, 2, c.depth), "x.tiff", with_layers(),
                         quorvantis::raster::interrupt::default_hooks(), fake);
    ASSERT_TRUE(r) << c.what << ": " << r.error().text();
    EXPECT_EQ(std::count(r->warnings.begin(), r->warnings.end(),
                         c.warning.value_or("1 alpha channel(s) are not written to TIFF (one transparency channel only)")),
              c.warning ? 1 : 0)
        << c.what;
    auto decoded = codecs::decode(r->bytes).value();
    EXPECT_EQ(decoded.layout, c.layout) << c.what;
    const std::size_t channels = codecs::channels(c.layout);
    const Bytes& planes = fake.exported.image_data.data;
    for (std::size_t ch = 0; ch < channels; ++ch)
      for (std::size_t i = 0; i < 4; ++i) {
        const std::uint8_t* s = planes.data() + (ch * 4 + i) * b;
        float expected = s[0] / 255.0f;
        if (b == 2) expected = (s[0] << 8 | s[1]) / 65535.0f;
        if (b == 4) expected = std::bit_cast<float>(std::uint32_t(s[0]) << 24 | std::uint32_t(s[1]) << 16 |
                                                    std::uint32_t(s[2]) << 8 | s[3]);
        EXPECT_EQ(decoded.sample_normalized(i * channels + ch), expected) << c.what << " " << ch << "," << i;
      }
  }
}

TEST(LayeredExport, WhichDocumentsKeepTheirLayers) {
  FakePsd fake;
  fake.exported = merged(3, 40'000, 100, 1, psd::PsdMode::Rgb);
  auto wide = io::export_(layered(ColorMode::Rgb, 40'000, 100), "wide.tif", with_layers(),
                          quorvantis::raster::interrupt::default_hooks(), fake);
  ASSERT_TRUE(wide) << wide.error().text();
  EXPECT_TRUE(fake.export_options.at(0).psb);

  // Layers of Lab and Multichannel documents are not kept.
  FakePsd unused;
  auto multi = io::export_(layered(ColorMode::Multichannel, 4, 4), "m.tif", with_layers(),
                           quorvantis::raster::interrupt::default_hooks(), unused);
  ASSERT_TRUE(multi);
  EXPECT_EQ(multi->warnings.back(), "Multichannel documents are saved as a flat TIFF: their layers are not kept");

  // A background layer alone is written flat; any other single layer keeps its layer data.
  doc::Document one = doc::Document::create("one", 4, 4, ColorMode::Rgb, color::SampleType::U8);
  one.layers.push_back(doc::Layer::raster("a", one.layer_format()));
  one.layers[0].locks.transparency = true;
  ASSERT_TRUE(io::export_(one, "b.tif", with_layers(), quorvantis::raster::interrupt::default_hooks(), unused));
  EXPECT_TRUE(unused.export_options.empty());
  one.layers[0].locks.transparency = false;
  unused.exported = merged(3, 4, 4, 1, psd::PsdMode::Rgb);
  ASSERT_TRUE(io::export_(one, "b.tif", with_layers(), quorvantis::raster::interrupt::default_hooks(), unused));
  EXPECT_EQ(unused.export_options.size(), 1u);
  // Without the flag every TIFF is flat.
  ASSERT_TRUE(io::export_(layered(ColorMode::Rgb, 4, 4), "c.tif", {}, quorvantis::raster::interrupt::default_hooks(), unused));
  EXPECT_EQ(unused.export_options.size(), 1u);
}

TEST(LayeredExport, ShortMergedImageAndMemory) {
  FakePsd fake;
  fake.exported = merged(3, 4, 4, 1, psd::PsdMode::Rgb);
  fake.exported.image_data.data.pop_back();
  auto cut = io::export_(layered(ColorMode::Rgb, 4, 4), "x.tif", with_layers(),
                         quorvantis::raster::interrupt::default_hooks(), fake);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().text(), "unsupported: the merged image is shorter than its header says");

  fake.exported = merged(4, 4200, 4200, 1, psd::PsdMode::Rgb, -2);
  ::setenv("QUORVANTIS_RAM_MB", "64", 1);
  auto big = io::export_(layered(ColorMode::Rgb, 4200, 4200), "x.tif", with_layers(),
                         quorvantis::raster::interrupt::default_hooks(), fake);
  ::unsetenv("QUORVANTIS_RAM_MB");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().text(), "unsupported: not enough memory for a 67 MB image");
}

// The bundle streamed to its file holds the very bytes the exporter makes.
TEST(NativeExport, FileEqualsTheExportedBytes) {
  const auto d = layered(ColorMode::Rgb, 300, 200);
  auto bytes = io::export_(d, "a.ambl", {});
  ASSERT_TRUE(bytes.has_value()) << bytes.error().text();
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("qv-native-" + std::to_string(::getpid()) + ".ambl");
  ASSERT_TRUE(io::save_native_file(d, path).has_value());
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::filesystem::remove(path);
  EXPECT_TRUE(file == bytes->bytes);
  // Below a regular file no folder can be made.
  EXPECT_FALSE(io::save_native_file(d, "/etc/hostname/a.ambl").has_value());
}

TEST(PsdExport, OptionsWarningsAndChecks) {
  FakePsd fake;
  doc::Document d = layered(ColorMode::Rgb, 40'000, 10);
  d.metadata.text = {{"Title", "t"}};
  auto psb = io::export_(d, "x.psb", {}, quorvantis::raster::interrupt::default_hooks(), fake);
  ASSERT_TRUE(psb) << psb.error().text();
  EXPECT_EQ(psb->bytes, text_bytes("8BPS fake"));
  EXPECT_EQ(psb->warnings, (std::vector<std::string>{"export note",
                                                     "free-form text metadata is not supported by PSD/PSB; it will be dropped",
                                                     "stripped"}));
  EXPECT_EQ(fake.export_options.back(), (psd::ExportOptions{psd::Compression::Rle, true, true}));

  fake.exported.header.width = 40'000;
  auto psd = io::export_(d, "x.psd", {}, quorvantis::raster::interrupt::default_hooks(), fake);
  ASSERT_FALSE(psd);
  EXPECT_EQ(psd.error().text(), "PSD: too large for PSD");
  io::ExportOptions forced;
  forced.psb = true;
  EXPECT_TRUE(io::export_(d, "x.psd", forced, quorvantis::raster::interrupt::default_hooks(), fake));
}

}  // namespace
}  // namespace qv_io_test
