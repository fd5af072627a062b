// TIFF files with and without PSD layer data, through a recording PSD fake.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "fake_psd.h"
#include "io_fixtures.h"
#include "quorvantis/codecs/decode.h"
#include "quorvantis/io/flat.h"

namespace qv_io_test {
namespace {

namespace flat = quorvantis::io::flat;
using codecs::ChannelLayout;
using codecs::SampleType;

const std::string kOrientationIgnored = "the TIFF's orientation tag was ignored so the layers stay aligned with the image";

Bytes counting_samples(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 11);
  return b;
}

psd::ImageResource resource(std::uint16_t id, std::string_view data) {
  return psd::ImageResource{psd::k8bim, id, {}, text_bytes(data)};
}

std::vector<std::uint16_t> ids(const std::vector<psd::ImageResource>& resources) {
  std::vector<std::uint16_t> out;
  for (const auto& r : resources) out.push_back(r.id);
  return out;
}

const psd::ImageResource* find(const std::vector<psd::ImageResource>& resources, std::uint16_t id) {
  for (const auto& r : resources)
    if (r.id == id) return &r;
  return nullptr;
}

TEST(TiffImport, WithoutLayerDataOpensUprightAsAFlatImport) {
  const Bytes samples = counting_samples(3 * 2 * 3, 5);
  const Bytes file = make_tiff(3, 2, 3, false, 8, 1, samples, {{274, 3, {6}}});
  FakePsd fake;
  auto r = flat::import_tiff_page("plain.tif", file, fake);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(fake.received.empty());
  EXPECT_TRUE(r->warnings.empty());
  auto expected = flat::image_to_document("plain.tif", codecs::decode(file).value());
  ASSERT_TRUE(expected);
  EXPECT_EQ(r->document.size, (geom::Size{2, 3}));
  EXPECT_EQ(std::get<raster::Surface>(r->document.layers[0].content).to_interleaved({0, 0, 2, 3}).value(),
            std::get<raster::Surface>(expected->document.layers[0].content).to_interleaved({0, 0, 2, 3}).value());
}

TEST(TiffImport, LayeredCmykReachesThePsdImportAsPsdStoresIt) {
  const Bytes samples = counting_samples(3 * 2 * 5, 9);
  const Bytes icc{'i', 'c', 'c', '!'};
  const std::string xmp = "<x:xmpmeta/>";
  const Bytes file = make_tiff(3, 2, 4, true, 8, 1, samples,
                               {{274, 3, {6}},
                                {282, 5, {300, 1}},
                                {283, 5, {300, 1}},
                                {296, 3, {2}},
                                {332, 3, {1}},
                                tiff_block(700, text_bytes(xmp)),
                                tiff_block(34377, text_bytes("R")),
                                tiff_block(34675, icc),
                                tiff_block(37724, text_bytes("LAYERS")),
                                {270, 2, {'c', 'o', 'v', 'e', 'r', 0}}});
  FakePsd fake;
  fake.resources_read = {resource(1039, "old profile"), resource(7, "seven"), resource(1005, "old resolution"),
                         resource(1060, "old xmp")};
  auto r = flat::import_tiff_page("cover.tif", file, fake);
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(fake.received.size(), 1u);
  const psd::PsdFile& got = fake.received[0];
  EXPECT_EQ(got.header, (psd::Header{5, 2, 3, 8, psd::PsdMode::Cmyk, false}));
  EXPECT_TRUE(got.color_mode_data.empty());
  ASSERT_TRUE(got.layer_info);
  EXPECT_EQ(got.layer_info->body, text_bytes("LAYERS"));
  EXPECT_EQ(got.layer_key, (psd::Signature{'L', 'r', '1', '6'}));
  EXPECT_EQ(got.image_data.compression, 0);
  // Planar, ink planes inverted, alpha plane as stored.
  ASSERT_EQ(got.image_data.data.size(), samples.size());
  for (std::size_t c = 0; c < 5; ++c)
    for (std::size_t i = 0; i < 6; ++i) {
      const std::uint8_t v = samples[i * 5 + c];
      EXPECT_EQ(got.image_data.data[c * 6 + i], c < 4 ? 255 - v : v) << "channel " << c << " pixel " << i;
    }
  EXPECT_EQ(ids(got.resources), (std::vector<std::uint16_t>{7, 1039, 1005, 1060}));
  EXPECT_EQ(find(got.resources, 1039)->data, icc);
  EXPECT_EQ(find(got.resources, 1005)->data,
            (Bytes{0x01, 0x2C, 0x00, 0x00, 0, 1, 0, 1, 0x01, 0x2C, 0x00, 0x00, 0, 1, 0, 1}));  // 19,660,800
  EXPECT_EQ(find(got.resources, 1060)->data, text_bytes(xmp));
  EXPECT_EQ(r->warnings, (std::vector<std::string>{"layer data: source note", "image resources: resource note",
                                                   "converted", kOrientationIgnored}));
  const doc::Document& d = r->document;
  EXPECT_EQ(d.name, "cover.tif");
  EXPECT_EQ(d.size, (geom::Size{3, 2}));
  ASSERT_TRUE(d.icc_profile);
  EXPECT_EQ(*d.icc_profile, icc);
  EXPECT_EQ(d.metadata.text, (std::vector<std::pair<std::string, std::string>>{{"Description", "cover"}}));
  EXPECT_FALSE(r->source_read_only || r->preview_only);
}

TEST(TiffImport, ResourcesFollowThePage) {
  struct Case {
    std::string what;
    bool icc, xmp, exif;
    std::optional<std::pair<float, float>> dpi;
    std::optional<Bytes> block;  // tag 34377
    std::vector<std::uint16_t> ids;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases{
      {"no profile, no XMP", false, false, false, std::nullopt, text_bytes("R"), {1060, 7},
       {"layer data: source note", "image resources: resource note", "converted"}},
      {"every resource", true, true, true, std::pair{72.0f, 96.0f}, text_bytes("R"), {7, 1039, 1005, 1060, 1058},
       {"layer data: source note", "image resources: resource note", "converted"}},
      {"resolution 0", false, false, false, std::pair{0.0f, 0.0f}, std::nullopt, {}, {"layer data: source note", "converted"}},
      {"damaged resources", true, false, false, std::nullopt, text_bytes("BAD"), {1039},
       {"layer data: source note", "the PSD image resources could not be read: resource block cut short", "converted"}},
  };
  for (const Case& c : cases) {
    codecs::Image page = counting_image(2, 2, ChannelLayout::Rgb, SampleType::U8);
    page.metadata.image_source_data = text_bytes("LAYERS");
    page.metadata.image_resources = c.block;
    if (c.icc) page.icc = Bytes{1};
    if (c.xmp) page.metadata.xmp = Bytes{2};
    if (c.exif) page.metadata.exif = Bytes{3};
    page.metadata.dpi = c.dpi;
    FakePsd fake;
    fake.resources_read = {resource(1039, "old profile"), resource(1060, "old xmp"), resource(7, "seven")};
    auto r = flat::tiff_page_to_document("page.tif", page, 1, fake);
    ASSERT_TRUE(r) << c.what;
    ASSERT_EQ(fake.received.size(), 1u);
    EXPECT_EQ(ids(fake.received[0].resources), c.ids) << c.what;
    EXPECT_EQ(r->warnings, c.warnings) << c.what;
    if (c.exif) {
      EXPECT_EQ(find(fake.received[0].resources, 1058)->data, Bytes{3});
    }
    if (c.dpi && c.dpi->first > 0) {
      EXPECT_EQ(find(fake.received[0].resources, 1005)->data,
                (Bytes{0, 72, 0, 0, 0, 1, 0, 1, 0, 96, 0, 0, 0, 1, 0, 1}));
    }
  }
}

TEST(TiffImport, DeepSamplesBecomeBigEndianPlanes) {
  struct Case {
    SampleType sample;
    std::uint16_t depth;
    std::size_t bytes;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {SampleType::U16, 16, 2, {"layer data: source note", "converted"}},
      {SampleType::F16, 32, 4,
       {"layer data: source note", "16-bit float samples are stored as 32-bit float", "converted"}},
      {SampleType::F32, 32, 4, {"layer data: source note", "converted"}},
  };
  for (const Case& c : cases) {
    codecs::Image page = counting_image(2, 1, ChannelLayout::GrayA, c.sample, 17);
    page.metadata.image_source_data = text_bytes("LAYERS");
    FakePsd fake;
    auto r = flat::tiff_page_to_document("deep.tif", page, 1, fake);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->warnings, c.warnings);
    const psd::PsdFile& got = fake.received.at(0);
    EXPECT_EQ(got.header, (psd::Header{2, 1, 2, c.depth, psd::PsdMode::Grayscale, false}));
    const Bytes& planes = got.image_data.data;
    ASSERT_EQ(planes.size(), 4 * c.bytes);
    for (std::size_t ch = 0; ch < 2; ++ch)
      for (std::size_t i = 0; i < 2; ++i) {
        const float expected = page.sample_normalized(i * 2 + ch);
        const std::uint8_t* s = planes.data() + (ch * 2 + i) * c.bytes;
        if (c.bytes == 2)
          EXPECT_NEAR((s[0] << 8 | s[1]) / 65535.0f, expected, 1e-6);
        else
          EXPECT_EQ(std::bit_cast<float>(std::uint32_t(s[0]) << 24 | std::uint32_t(s[1]) << 16 |
                                         std::uint32_t(s[2]) << 8 | s[3]),
                    expected);
      }
  }
}

TEST(TiffImport, DamagedLayerDataOpensFlatAndUnrotated) {
  const Bytes samples = counting_samples(3 * 2 * 3, 1);
  for (std::uint32_t orientation : {1u, 8u}) {
    const Bytes file = make_tiff(3, 2, 3, false, 8, 1, samples,
                                 {{274, 3, {orientation}}, tiff_block(37724, text_bytes("BAD layers"))});
    FakePsd fake;
    auto r = flat::import_tiff_page("broken.tif", file, fake);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_TRUE(fake.received.empty());
    std::vector<std::string> expected{"the PSD layer data could not be read (damaged layer block); opened flattened"};
    if (orientation != 1) expected.push_back(kOrientationIgnored);
    EXPECT_EQ(r->warnings, expected);
    ASSERT_EQ(r->document.layers.size(), 1u);
    EXPECT_EQ(r->document.layers[0].name, "Background");
    EXPECT_EQ(r->document.size, (geom::Size{3, 2}));
    EXPECT_EQ(std::get<raster::Surface>(r->document.layers[0].content).rgba(1, 0)[0], samples[3] / 255.0f);
  }
  // This build's PSD library reads no layer data: such files open flat.
  const Bytes layered = make_tiff(3, 2, 3, false, 8, 1, samples, {tiff_block(37724, text_bytes("LAYERS"))});
  auto r = flat::import_tiff_page("layered.tif", layered);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->warnings,
            std::vector<std::string>{"the PSD layer data could not be read (PSD support is not built yet); opened flattened"});
}

}  // namespace
}  // namespace qv_io_test
