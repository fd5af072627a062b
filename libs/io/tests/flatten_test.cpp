// Flattening a document into one image: the single-layer fast path, the
// compositing path, the matte and the buffer rules.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "io_fixtures.h"
#include "quorvantis/compose/render.h"
#include "quorvantis/io/flat.h"

namespace qv_io_test {
namespace {

namespace flat = quorvantis::io::flat;
using codecs::ChannelLayout;
using color::ColorMode;

const float kRed[] = {1.0f, 0.0f, 0.0f, 1.0f};

doc::Document red_document() { return filled_document(4, 3, ColorMode::Rgb, color::SampleType::U8, kRed); }

TEST(Flatten, SingleLayerOnlyForAPlainLayer) {
  struct Case {
    std::string what;
    std::function<void(doc::Document&)> change;
    bool fast;
  };
  const std::vector<Case> cases{
      {"plain", [](doc::Document&) {}, true},
      {"hidden", [](doc::Document& d) { d.layers[0].visible = false; }, false},
      {"opacity 0.99", [](doc::Document& d) { d.layers[0].opacity = 0.99f; }, false},
      {"fill opacity 0.5", [](doc::Document& d) { d.layers[0].fill_opacity = 0.5f; }, false},
      {"disabled layer mask",
       [](doc::Document& d) {
         d.layers[0].mask = doc::LayerMask::reveal_all();
         d.layers[0].mask->enabled = false;
       },
       false},
      {"disabled vector mask",
       [](doc::Document& d) {
         d.layers[0].vector_mask = doc::vector::VectorMask{};
         d.layers[0].vector_mask->enabled = false;
       },
       true},
      {"vector mask", [](doc::Document& d) { d.layers[0].vector_mask = doc::vector::VectorMask{}; }, false},
      {"disabled effect list with an entry",
       [](doc::Document& d) {
         d.layers[0].effects.enabled = false;
         d.layers[0].effects.items.push_back(doc::effects::ColorOverlay{});
       },
       false},
      {"raw effect data",
       [](doc::Document& d) { d.layers[0].effects.psd_raw = std::make_shared<const Bytes>(Bytes{1}); }, false},
      {"multiply", [](doc::Document& d) { d.layers[0].blend = color::blend::BlendMode::Multiply; }, false},
      {"pass through", [](doc::Document& d) { d.layers[0].blend = color::blend::BlendMode::PassThrough; }, true},
      {"excluded channel", [](doc::Document& d) { d.layers[0].excluded_channels = 2; }, false},
      {"blend-if", [](doc::Document& d) { d.layers[0].blend_if.set(0, doc::blend_if::RangePair{doc::blend_if::BlendRange{{10, 10}, {255, 255}}, {}}); }, false},
      {"16-bit surface", [](doc::Document& d) { d.layers[0].content = raster::Surface::create({ColorMode::Rgb, color::SampleType::U16, true}); }, false},
      {"surface without alpha", [](doc::Document& d) { d.layers[0].content = raster::Surface::create({ColorMode::Rgb, color::SampleType::U8, false}); }, false},
      {"group", [](doc::Document& d) { d.layers[0].content = doc::GroupContent{}; }, false},
      {"two layers", [](doc::Document& d) { d.layers.push_back(d.layers[0]); }, false},
      {"no layers", [](doc::Document& d) { d.layers.clear(); }, false},
  };
  for (const Case& c : cases) {
    doc::Document d = red_document();
    c.change(d);
    const raster::Surface* s = flat::single_layer(d);
    EXPECT_EQ(s != nullptr, c.fast) << c.what;
    if (s) {
      EXPECT_EQ(s, &std::get<raster::Surface>(d.layers[0].content)) << c.what;
    }
  }
}

TEST(Flatten, OpaqueSurface) {
  raster::Surface s = raster::Surface::create({ColorMode::Rgb, color::SampleType::U16, true});
  const float solid[] = {0.5f, 0.5f, 0.5f, 1.0f};
  const float faint[] = {0.5f, 0.5f, 0.5f, 0.999f};
  s.fill_rect({0, 0, 300, 10}, solid);
  s.write_pixel(299, 9, faint);
  EXPECT_TRUE(flat::opaque_surface(s, {0, 0, 299, 10}));
  EXPECT_FALSE(flat::opaque_surface(s, {0, 0, 300, 10}));
  EXPECT_FALSE(flat::opaque_surface(s, {0, 0, 10, 11}));  // reaches a default pixel
  EXPECT_TRUE(flat::opaque_surface(s, {5, 5, 5, 9}));     // empty
  const float opaque_default[] = {0.0f, 0.0f, 0.0f, 1.0f};
  const raster::Surface paper = raster::Surface::with_default({ColorMode::Rgb, color::SampleType::F32, true}, opaque_default);
  EXPECT_TRUE(flat::opaque_surface(paper, {0, 0, INT32_MAX, INT32_MAX}));
  raster::Surface nan = raster::Surface::create({ColorMode::Grayscale, color::SampleType::F32, true});
  const float nan_alpha[] = {0.0f, std::nanf("")};
  nan.fill_rect({0, 0, 2, 2}, nan_alpha);
  EXPECT_FALSE(flat::opaque_surface(nan, {0, 0, 2, 2}));
}

TEST(Flatten, FastPathCopiesTheStoredSamples) {
  doc::Document d = red_document();
  d.icc_profile = std::make_shared<const Bytes>(Bytes{7, 7});
  d.metadata.exif = std::make_shared<const Bytes>(Bytes{'I', 'I'});
  d.metadata.xmp = "<x/>";
  d.metadata.text = {{"Title", "red"}};
  d.resolution_dpi = 240.0f;
  std::vector<std::string> warnings;
  auto image = flat::document_to_image(d, warnings);
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(image->layout, ChannelLayout::Rgb);
  EXPECT_EQ(image->sample, codecs::SampleType::U8);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ((std::array{image->data[i * 3], image->data[i * 3 + 1], image->data[i * 3 + 2]}), (std::array<std::uint8_t, 3>{255, 0, 0}));
  EXPECT_EQ(image->icc, (Bytes{7, 7}));
  EXPECT_EQ(image->metadata.exif, (Bytes{'I', 'I'}));
  EXPECT_EQ(image->metadata.xmp, (Bytes{'<', 'x', '/', '>'}));
  EXPECT_EQ(image->metadata.text, d.metadata.text);
  EXPECT_EQ(image->metadata.dpi, (std::pair{240.0f, 240.0f}));

  // One transparent pixel keeps the alpha channel, and the stored bytes.
  const float clear[] = {0.0f, 0.0f, 1.0f, 0.0f};
  set_pixel(d, 3, 2, clear);
  image = flat::document_to_image(d, warnings);
  ASSERT_TRUE(image);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(image->layout, ChannelLayout::Rgba);
  EXPECT_EQ(std::get<raster::Surface>(d.layers[0].content).to_interleaved({0, 0, 4, 3}).value(), image->data);
}

// The document of a case: a red layer, changed.
struct ModeCase {
  std::string what;
  ColorMode mode;
  color::SampleType depth;
  int layers;  // 1 or 2 raster layers; 3: a group holding two layers
  float opacity;
  ChannelLayout layout;
  std::vector<std::string> warnings;
  bool srgb_profile;
};

TEST(Flatten, ExportModesAndWarnings) {
  const std::string one = "1 layer(s) flattened; layers, masks and blend modes are not kept";
  const std::string two = "2 layer(s) flattened; layers, masks and blend modes are not kept";
  const std::vector<ModeCase> cases{
      {"rgb at 0.99", ColorMode::Rgb, color::SampleType::U8, 1, 0.99f, ChannelLayout::Rgba, {one}, false},
      {"lab", ColorMode::Lab, color::SampleType::U8, 1, 1.0f, ChannelLayout::Rgb,
       {one, "Lab: composite written as sRGB RGB (colour-managed conversion)"}, true},
      {"cmyk", ColorMode::Cmyk, color::SampleType::U16, 1, 1.0f, ChannelLayout::Cmyk, {}, false},
      {"cmyk, two layers", ColorMode::Cmyk, color::SampleType::U8, 2, 1.0f, ChannelLayout::Rgb,
       {two, "Cmyk: composite written as sRGB RGB (colour-managed conversion)"}, true},
      {"group", ColorMode::Rgb, color::SampleType::F32, 3, 1.0f, ChannelLayout::Rgb,
       {"3 layer(s) flattened; layers, masks and blend modes are not kept"}, false},
      {"duotone", ColorMode::Duotone, color::SampleType::U8, 1, 1.0f, ChannelLayout::Gray, {}, false},
      {"bitmap, two layers", ColorMode::Bitmap, color::SampleType::U8, 2, 1.0f, ChannelLayout::Gray, {two}, false},
      {"indexed", ColorMode::Indexed, color::SampleType::U8, 1, 1.0f, ChannelLayout::Rgb, {}, false},
      {"multichannel, two layers", ColorMode::Multichannel, color::SampleType::U16, 2, 1.0f, ChannelLayout::Rgb, {two},
       false},
  };
  const Bytes own{9, 9, 9};
  for (const ModeCase& c : cases) {
    const std::uint32_t colors = color::channels(doc::Document::create("", 0, 0, c.mode, c.depth).layer_format().mode);
    std::vector<float> values(colors, 0.5f);
    values.push_back(1.0f);
    doc::Document d = filled_document(300, 2, c.mode, c.depth, values);
    d.icc_profile = std::make_shared<const Bytes>(own);
    d.layers[0].opacity = c.opacity;
    if (c.layers >= 2) d.layers.push_back(doc::Layer::raster("empty", d.layer_format()));
    if (c.layers == 3) {
      doc::GroupContent group;
      group.children = std::move(d.layers);
      d.layers.clear();
      d.layers.push_back(doc::Layer::create("group", std::move(group)));
    }
    std::vector<std::string> warnings{"earlier"};
    auto image = flat::document_to_image(d, warnings);
    ASSERT_TRUE(image) << c.what << ": " << image.error().text();
    std::vector<std::string> expected{"earlier"};
    expected.insert(expected.end(), c.warnings.begin(), c.warnings.end());
    EXPECT_EQ(warnings, expected) << c.what;
    EXPECT_EQ(image->layout, c.layout) << c.what;
    EXPECT_EQ(image->icc, c.srgb_profile ? flat::builtin_icc("srgb") : own) << c.what;
    EXPECT_EQ(image->width, 300u);
    ASSERT_EQ(image->data.size(), 600 * codecs::channels(c.layout) * codecs::bytes(image->sample)) << c.what;
  }
}

TEST(Flatten, CompositeSamplesFollowTheDepth) {
  // Two layers added together: 0.8 + 0.8 is kept above 1 in floats and
  // clamped in integers.
  for (color::SampleType depth : {color::SampleType::F32, color::SampleType::U16, color::SampleType::U8}) {
    const float grey[] = {0.8f, 0.8f, 0.8f, 1.0f};
    doc::Document d = filled_document(3, 1, ColorMode::Rgb, depth, grey);
    d.layers.push_back(d.layers[0]);
    d.layers[1].blend = color::blend::BlendMode::LinearDodge;
    std::vector<std::string> warnings;
    auto image = flat::document_to_image(d, warnings);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->layout, ChannelLayout::Rgb);
    const float v = image->sample_normalized(0);
    EXPECT_NEAR(v, depth == color::SampleType::F32 ? 1.6f : 1.0f, 1e-5);
  }
}

TEST(Flatten, WideDocumentsRenderInWholeTileRows) {
  struct Band {
    std::int64_t width;
    std::int32_t rows;
  };
  for (const Band b : {Band{100'000, 256}, Band{1000, 8448}, Band{8'388'608, 256}, Band{8'388'609, 256}, Band{1, 8'388'608}})
    EXPECT_EQ(quorvantis::compose::band_height(b.width), b.rows) << b.width;

  // A 100,000-pixel-wide ramp through the compositing path.
  doc::Document d = doc::Document::create("wide", 100'000, 2, ColorMode::Grayscale, color::SampleType::U16);
  raster::Surface ramp = raster::Surface::create(d.layer_format());
  for (std::int32_t x = 0; x < 100'000; x += 997) {
    const float v[] = {static_cast<float>(x) / 100'000.0f, 1.0f};
    ramp.fill_rect({x, 0, x + 997, 2}, v);
  }
  d.layers.push_back(doc::Layer::create("ramp", std::move(ramp)));
  d.layers.push_back(doc::Layer::raster("empty", d.layer_format()));
  std::vector<std::string> warnings;
  auto image = flat::document_to_image(d, warnings);
  ASSERT_TRUE(image) << image.error().text();
  ASSERT_EQ(image->layout, ChannelLayout::Gray);
  for (std::size_t x : {0, 996, 997, 50'000, 99'999}) {
    const float expected = static_cast<float>(x / 997 * 997) / 100'000.0f;
    EXPECT_NEAR(image->sample_normalized(100'000 + x), expected, 1.0 / 65535.0) << x;
  }
}

TEST(Flatten, TransparencyAfterOpaqueBandsKeepsTheirPixels) {
  // Bands of 256 rows: the first is opaque and written without alpha; the
  // transparency in the second spreads it to grey and alpha in place.
  doc::Document d = doc::Document::create("late", 40'000, 300, ColorMode::Grayscale, color::SampleType::U8);
  raster::Surface grey = raster::Surface::create(d.layer_format());
  for (std::int32_t y = 0; y < 280; y += 40) {
    const float v[] = {static_cast<float>(y) / 300.0f, 1.0f};
    grey.fill_rect({0, y, 40'000, y + 40}, v);
  }
  d.layers.push_back(doc::Layer::create("grey", std::move(grey)));
  d.layers.push_back(doc::Layer::raster("empty", d.layer_format()));
  std::vector<std::string> warnings;
  auto image = flat::document_to_image(d, warnings);
  ASSERT_TRUE(image) << image.error().text();
  ASSERT_EQ(image->layout, ChannelLayout::GrayA);
  ASSERT_EQ(image->data.size(), std::size_t{40'000} * 300 * 2);
  auto at = [&](std::size_t x, std::size_t y) {
    const std::size_t i = (y * 40'000 + x) * 2;
    return std::array<std::uint8_t, 2>{image->data[i], image->data[i + 1]};
  };
  for (std::size_t y : {0, 41, 255, 256, 279}) {
    const auto v = static_cast<std::uint8_t>(std::lround(static_cast<float>(y / 40 * 40) / 300.0f * 255.0f));
    for (std::size_t x : {0, 20'000, 39'999}) EXPECT_EQ(at(x, y), (std::array<std::uint8_t, 2>{v, 255})) << x << "," << y;
  }
  EXPECT_EQ(at(7, 280)[1], 0);
  EXPECT_EQ(at(39'999, 299)[1], 0);
}

TEST(Flatten, OversizedDocumentsFailBeforeRendering) {
  for (int layers : {1, 2}) {
    doc::Document d = doc::Document::create("huge", UINT32_MAX, UINT32_MAX, ColorMode::Rgb, color::SampleType::F32);
    for (int i = 0; i < layers; ++i) d.layers.push_back(doc::Layer::raster("layer", d.layer_format()));
    std::vector<std::string> warnings;
    auto image = flat::document_to_image(d, warnings);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().text(), "unsupported: image too large") << layers;
  }
}

TEST(Flatten, MatteOverWhite) {
  struct Case {
    ChannelLayout layout;
    std::vector<float> in;
    std::vector<float> out;
  };
  const std::vector<Case> cases{
      {ChannelLayout::Rgba, {0.2f, 0.4f, 1.0f, 0.5f}, {0.6f, 0.7f, 1.0f}},
      {ChannelLayout::GrayA, {0.0f, 0.25f}, {0.75f}},
      {ChannelLayout::CmykA, {1.0f, 0.5f, 0.2f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
      {ChannelLayout::CmykA, {1.0f, 0.5f, 0.2f, 1.0f, 1.0f}, {1.0f, 0.5f, 0.2f, 1.0f}},
  };
  for (const Case& c : cases)
    for (codecs::SampleType sample : {codecs::SampleType::U8, codecs::SampleType::U16, codecs::SampleType::F32}) {
      codecs::Image image = codecs::Image::from_raw(1, 1, c.layout, sample, codecs::quantize(c.in, sample)).value();
      image.icc = Bytes{4};
      image.metadata.text = {{"k", "v"}};
      auto matted = flat::matte_over_white(image);
      ASSERT_TRUE(matted);
      EXPECT_FALSE(codecs::has_alpha(matted->layout));
      EXPECT_EQ(matted->sample, sample);
      EXPECT_EQ(matted->icc, image.icc);
      EXPECT_EQ(matted->metadata, image.metadata);
      const std::vector<float> got = matted->to_normalized();
      ASSERT_EQ(got.size(), c.out.size());
      for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.out[i], 1.0 / 255.0);
    }
}

TEST(Flatten, TryBuffer) {
  EXPECT_EQ(flat::try_buffer(std::nullopt).error().text(), "unsupported: image too large");
  EXPECT_EQ(flat::image_bytes(UINT32_MAX, UINT32_MAX, 4, 4), std::nullopt);
  EXPECT_EQ(flat::image_bytes(10, 20, 3, 2), 1200u);
  auto some = flat::try_buffer(1200);
  ASSERT_TRUE(some);
  EXPECT_TRUE(some->empty());
  EXPECT_EQ(some->capacity(), 1200u);
  EXPECT_TRUE(flat::try_buffer(0));
  ::setenv("QUORVANTIS_RAM_MB", "64", 1);
  auto refused = flat::try_buffer(400'000'000);
  ::unsetenv("QUORVANTIS_RAM_MB");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "unsupported: not enough memory for a 381 MB image");
}

TEST(Flatten, ImageBuffersAreKeptForTheNextImage) {
  EXPECT_EQ(flat::take_buffer(std::nullopt).error().text(), "unsupported: image too large");
  auto first = flat::take_buffer(3000);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 3000u) << "sized, ready to be written";
  const std::uint8_t* storage = first->data();
  flat::give_back_buffer(std::move(*first));
  auto again = flat::take_buffer(2999);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->data(), storage) << "the kept buffer, not fresh memory";
  EXPECT_EQ(again->size(), 2999u);
  auto other = flat::take_buffer(2999);
  ASSERT_TRUE(other);
  EXPECT_NE(other->data(), storage) << "one taker per buffer";
}

}  // namespace
}  // namespace qv_io_test
