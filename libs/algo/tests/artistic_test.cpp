#include "quorvantis/algo/artistic.h"

#include <gtest/gtest.h>

#include <variant>

namespace quorvantis::algo::artistic {
namespace {

TEST(GalleryFilter, KeysAndNames) {
  EXPECT_EQ(base::enum_name(GalleryFilter::GlowingEdges), "glowingEdges");
  EXPECT_EQ(static_cast<int>(GalleryFilter::GlowingEdges), 40);
  EXPECT_EQ(name(GalleryFilter::ConteCrayon), "Conté Crayon");
  EXPECT_EQ(name(GalleryFilter::SumiE), "Sumi-e");
  EXPECT_EQ(name(GalleryFilter::Texturizer), "Texturizer");
  EXPECT_EQ(schema(GalleryFilter::Fresco), schema(GalleryFilter::DryBrush));
}

TEST(GalleryFilter, SchemaParsing) {
  const auto neon = params(GalleryFilter::NeonGlow);
  ASSERT_EQ(neon.size(), 2u);  // the colour entry gives none
  EXPECT_EQ(neon[0].name, "glowSize");
  const auto& size = std::get<GalleryParam::Number>(neon[0].kind);
  EXPECT_EQ((std::array{size.min, size.max, size.default_value}), (std::array{-24.0f, 24.0f, 5.0f}));
  EXPECT_EQ(neon[1].name, "glowBrightness");

  const auto pastels = params(GalleryFilter::RoughPastels);
  ASSERT_EQ(pastels.size(), 7u);
  const auto& light = std::get<GalleryParam::Choice>(pastels[5].kind);
  EXPECT_EQ(light.options.size(), 8u);
  EXPECT_EQ(light.options.front(), "bottom");
  EXPECT_TRUE(std::holds_alternative<GalleryParam::Bool>(pastels[6].kind));
  EXPECT_EQ(pastels[6].name, "invert");
}

TEST(GalleryEffect, ValuesAndChoices) {
  EXPECT_EQ(GalleryEffect::create(GalleryFilter::RoughPastels).choice("light"), "bottom");
  EXPECT_EQ(GalleryEffect::create(GalleryFilter::Underpainting).choice("light"), "top");
  GalleryEffect dry = GalleryEffect::create(GalleryFilter::DryBrush);
  EXPECT_EQ(dry.values.size(), 3u);
  EXPECT_EQ(dry.get("brushDetail"), 8.0f);
  EXPECT_EQ(dry.get("noSuchName"), 0.0f);
  EXPECT_EQ(dry.choice("brushSize"), "");
  dry.values.clear();  // an effect without stored values reads the defaults
  EXPECT_EQ(dry.get("brushDetail"), 8.0f);
  GalleryEffect glass = GalleryEffect::create(GalleryFilter::Glass);
  glass.values["texture"] = 9.0f;  // past the end: the first option
  EXPECT_EQ(glass.choice("texture"), "frosted");
  glass.values["texture"] = 2.7f;
  EXPECT_EQ(glass.choice("texture"), "canvas");
}

TEST(DaubsRadius, BrushSizeAndType) {
  struct Case {
    float size;
    float type;  // option index of brushType
    std::uint32_t radius;
  };
  const Case cases[] = {{1, 0, 1}, {4, 3, 3}, {50, 0, 25}, {8, 4, 6}, {0.5f, 0, 1}, {9, 5, 4}};
  for (const Case& c : cases) {
    GalleryEffect e = GalleryEffect::create(GalleryFilter::PaintDaubs);
    e.values["brushSize"] = c.size;
    e.values["brushType"] = c.type;
    EXPECT_EQ(artistic_fx::daubs_radius(e), c.radius) << c.size << " " << c.type;
  }
}

}  // namespace
}  // namespace quorvantis::algo::artistic
