#include <gtest/gtest.h>

#include "compose_test_support.h"
#include "quorvantis/compose/blend_if.h"
#include "quorvantis/compose/pixel_blend.h"

namespace quorvantis::compose::test {
namespace blend_if_test {

using doc::blend_if::BlendRange;

constexpr Rect kAll{0, 0, 4, 1};

Layer flat_layer(std::string name, Px rgba, BlendMode mode = BlendMode::Normal) {
  return raster_layer(std::move(name), solid(kRgbaF, kAll, {rgba[0], rgba[1], rgba[2], rgba[3]}), mode);
}

Px render1(std::vector<Layer> layers, ColorMode mode = ColorMode::Rgb) {
  doc::Document d = make_doc(4, 1, mode, SampleType::F32);
  d.layers = std::move(layers);
  return at(render(d, kAll), 0, 0);
}

TEST(BlendIf, ActivityByModeAndRanges) {
  Layer l = flat_layer("l", {1, 1, 1, 1});
  EXPECT_FALSE(blend_if_active(l, ColorMode::Rgb));
  l.blend_if.ranges.push_back({BlendRange{}, BlendRange{}});
  EXPECT_FALSE(blend_if_active(l, ColorMode::Rgb));
  l.blend_if.ranges.push_back({BlendRange{}, BlendRange{{10, 10}, {255, 255}}});
  for (ColorMode m : {ColorMode::Rgb, ColorMode::Grayscale, ColorMode::Duotone}) EXPECT_TRUE(blend_if_active(l, m));
  for (ColorMode m : {ColorMode::Cmyk, ColorMode::Lab, ColorMode::Multichannel}) EXPECT_FALSE(blend_if_active(l, m));
}

TEST(BlendIf, RangeFactor) {
  struct Case {
    float v;
    BlendRange range;
    float factor;
  };
  const Case cases[] = {
      {254.5f, {{0, 0}, {254, 254}}, 0.0f},  {254.0f, {{0, 0}, {254, 254}}, 1.0f},
      {75.0f, {{50, 100}, {255, 255}}, 0.5f}, {50.0f, {{50, 100}, {255, 255}}, 0.0f},
      {49.0f, {{50, 50}, {255, 255}}, 0.0f},  {225.0f, {{0, 0}, {200, 250}}, 0.5f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(range_factor(c.v, c.range), c.factor) << c.v;
}

TEST(BlendIf, ThisLayerAndUnderlyingSides) {
  const Px below{0.2f, 0.2f, 0.2f, 1};
  // This layer: white 254/254 drops the layer's pure white pixels.
  Layer white = flat_layer("white", {1, 1, 1, 1});
  white.blend_if.set(0, {BlendRange{{0, 0}, {254, 254}}, BlendRange{}});
  EXPECT_EQ(render1({flat_layer("below", below), white}), below);
  // Underlying black 50/100: grey 75 keeps half of the layer.
  const Px grey75{75.0f / 255.0f, 75.0f / 255.0f, 75.0f / 255.0f, 1};
  Layer top = flat_layer("top", {1, 0, 0, 1});
  top.blend_if.set(0, {BlendRange{}, BlendRange{{50, 100}, {255, 255}}});
  const Px half = render1({flat_layer("below", grey75), top});
  const Px expect = pixel_blend::mix(grey75, {1, 0, 0, 1}, 0.5f);
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(half[c], expect[c], 1e-5f);
  const Px grey50{50.0f / 255.0f, 50.0f / 255.0f, 50.0f / 255.0f, 1};
  EXPECT_EQ(render1({flat_layer("below", grey50), top}), grey50);
  // No effect in a Lab document.
  doc::Document lab = make_doc(4, 1, ColorMode::Lab, SampleType::F32);
  EXPECT_FALSE(blend_if_active(top, lab.mode));
}

TEST(BlendIf, AdjustmentLayersCompareTheAdjustedResult) {
  // Inverting 0.9 grey gives 0.1: dark enough to be dropped by a this-layer
  // black point of 50, although the input was light.
  Layer inv = Layer::create("invert", doc::adjust::Adjustment{doc::adjust::Invert{}});
  inv.blend_if.set(0, {BlendRange{{50, 50}, {255, 255}}, BlendRange{}});
  const Px light{0.9f, 0.9f, 0.9f, 1};
  EXPECT_EQ(render1({flat_layer("below", light), inv}), light);
}

TEST(ChannelWeights, ExcludedChannels) {
  Layer l = flat_layer("l", {1, 1, 1, 1});
  EXPECT_FALSE(channel_weights(l, ColorMode::Rgb));
  l.excluded_channels = 0b100;
  EXPECT_EQ(channel_weights(l, ColorMode::Rgb), (std::array<float, 3>{1, 1, 0}));
  EXPECT_FALSE(channel_weights(l, ColorMode::Cmyk));
  EXPECT_FALSE(channel_weights(l, ColorMode::Grayscale));  // bit 0 only there
  l.excluded_channels = 0b1000;
  EXPECT_FALSE(channel_weights(l, ColorMode::Rgb));
  l.excluded_channels = 1;
  EXPECT_EQ(channel_weights(l, ColorMode::Duotone), (std::array<float, 3>{0, 0, 0}));
  // Blue excluded: blue as before the layer, red and green as composited.
  Layer top = flat_layer("top", {0.9f, 0.8f, 0.7f, 1});
  top.excluded_channels = 0b100;
  EXPECT_EQ(render1({flat_layer("below", {0.1f, 0.2f, 0.3f, 1}), top}), (Px{0.9f, 0.8f, 0.3f, 1}));
}

TEST(Multichannel, InksPrintOverWhitePaper) {
  doc::Document d = make_doc(4, 1, ColorMode::Multichannel, SampleType::U8);
  doc::AlphaChannel plain;
  plain.surface = raster::Surface::create({ColorMode::Grayscale, SampleType::U8, false});
  plain.surface.fill_rect(kAll, std::vector<float>{1.0f});
  d.channels.push_back(plain);  // no spot ink: no part in the backdrop
  EXPECT_EQ(at(multichannel::inks(d, kAll), 0, 0), (Px{1, 1, 1, 1}));
  doc::AlphaChannel spot = plain;
  spot.spot = std::pair{color::Color{ColorMode::Rgb, {0, 0.5f, 1, 0}, 1.0f}, 0.0f};
  spot.surface = raster::Surface::create({ColorMode::Grayscale, SampleType::U8, false});
  spot.surface.fill_rect({0, 0, 2, 1}, std::vector<float>{1.0f});
  d.channels.push_back(spot);
  const Buffer b = multichannel::inks(d, kAll);
  // Full ink at solidity 0: paper times ink colour.
  EXPECT_EQ(at(b, 0, 0), (Px{0, 0.5f, 1, 1}));
  EXPECT_EQ(at(b, 3, 0), (Px{1, 1, 1, 1}));
  // The document composites over it.
  d.layers.push_back(raster_layer("half", solid(d.layer_format(), kAll, {1, 0, 0, 0.5f})));
  const Px p = at(render(d, kAll), 0, 0);
  EXPECT_NEAR(p[0], 0.5f, 0.01f);
  EXPECT_EQ(p[3], 1.0f);
}

}  // namespace blend_if_test
}  // namespace quorvantis::compose::test
