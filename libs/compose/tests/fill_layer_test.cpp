#include <gtest/gtest.h>

#include "fx_test_support.h"
#include "quorvantis/compose/fill_layer.h"
#include "quorvantis/compose/gradient_fill.h"

namespace quorvantis::compose::test {
namespace fill_layer_test {

constexpr Rect kCanvas{0, 0, 200, 100};

doc::GradientFill linear(bool align) {
  doc::GradientFill g;
  g.stops = {{0.0f, rgb(0, 0, 0)}, {1.0f, rgb(1, 1, 1)}};
  g.align = align;
  return g;
}

doc::LayerMask hide_all_but(const Rect& painted_area) {
  doc::LayerMask m = doc::LayerMask::hide_all();
  m.surface.fill_rect(painted_area, std::vector<float>{1.0f});
  return m;
}

TEST(FillFrame, NarrowedByMasksThatHideOutsideThemselves) {
  const doc::vector::VectorMask small{rect_path(20.5, 10.25, 60.5, 40)};
  doc::vector::VectorMask inverted = small;
  inverted.path.inverted = true;
  doc::LayerMask reveal = doc::LayerMask::reveal_all();
  reveal.surface.fill_rect({30, 30, 40, 40}, std::vector<float>{0.0f});
  struct Case {
    const char* what;
    doc::Fill fill;
    std::optional<doc::LayerMask> mask;
    std::optional<doc::vector::VectorMask> vector_mask;
    Rect frame;
  } cases[] = {
      {"unaligned gradient spans the canvas", linear(false), std::nullopt, small, kCanvas},
      {"aligned gradient spans the vector mask", linear(true), std::nullopt, small, Rect{20, 10, 61, 40}},
      {"hide-all mask painted in one area", rgb(1, 0, 0), hide_all_but({50, 20, 70, 30}), std::nullopt,
       Rect{50, 20, 70, 30}},
      {"reveal-all mask does not narrow", rgb(1, 0, 0), reveal, std::nullopt, kCanvas},
      {"inverted vector mask does not narrow", rgb(1, 0, 0), std::nullopt, inverted, kCanvas},
      {"both masks", rgb(1, 0, 0), hide_all_but({50, 20, 70, 30}), small, Rect{50, 20, 61, 30}},
      {"a narrowing to nothing is skipped", rgb(1, 0, 0), hide_all_but({150, 80, 160, 90}), small,
       Rect{150, 80, 160, 90}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layer l = Layer::create("fill", c.fill);
    l.mask = c.mask;
    l.vector_mask = c.vector_mask;
    EXPECT_EQ(fill_frame(l, kCanvas), c.frame);
  }
}

TEST(RenderFill, SolidGradientAndPattern) {
  const std::vector<doc::pattern::Pattern> patterns{checker(8)};
  const pattern::PreparedPatterns prepared(patterns);
  const Rect r{0, 0, 16, 4};
  const auto solid_px = render_fill(doc::Fill{rgb(0.2f, 0.4f, 0.6f, 0.5f)}, r, kCanvas, prepared);
  EXPECT_EQ(solid_px[5], (Px{0.2f, 0.4f, 0.6f, 0.5f}));
  const doc::Fill g{linear(true)};
  EXPECT_EQ(render_fill(g, r, kCanvas, prepared)[3], gradient_fill::render(g, r, kCanvas)[3]);
  doc::PatternFill p;
  p.name = "checker";
  p.scale = 1.0f;
  const auto pattern_px = render_fill(doc::Fill{p}, r, kCanvas, prepared);
  EXPECT_EQ(pattern_px[0], kBlue);
  EXPECT_EQ(pattern_px[4], kOrange);
  p.name = "missing";
  EXPECT_EQ(render_fill(doc::Fill{p}, r, kCanvas, prepared)[0], (Px{0, 0, 0, 0}));
}

TEST(RenderFill, LinkedPatternStartsAtThePaintedArea) {
  doc::Document d = make_doc(100, 100);
  d.patterns.push_back(checker(8));
  doc::PatternFill p;
  p.name = "checker";
  p.scale = 1.0f;
  Layer l = Layer::create("pattern", doc::Fill{p});
  l.mask = hide_all_but({21, 33, 60, 70});
  d.layers.push_back(std::move(l));
  const Buffer b = flat(d);
  // The tile's corner pixel (blue) lies at the painted area's corner, the
  // orange quarter 4 pixels to its right.
  EXPECT_EQ(at(b, 21, 33), kBlue);
  EXPECT_EQ(at(b, 25, 33), kOrange);
  EXPECT_EQ(at(b, 20, 33)[3], 0.0f);
}

TEST(RenderFill, ContentOutsideADocumentRender) {
  Layer l = Layer::create("fill", doc::Fill{linear(true)});
  const Buffer b = render_fill_content(l, std::get<doc::Fill>(l.content), Rect{10, 0, 20, 1}, {});
  EXPECT_EQ(b.rect, (Rect{10, 0, 20, 1}));
  EXPECT_NEAR(at(b, 15, 0)[0], 0.5f, 1e-6f);  // laid out in the rectangle itself
}

TEST(StrokeFrame, OnlyGradientStrokesOfStyledLayers) {
  doc::Document d = make_doc(100, 100);
  const auto g = two_stop_gradient(rgb(0, 0, 0), rgb(1, 1, 1));
  const auto gradient_stroke = stroke_fx(5, de::StrokePosition::Outside, g);
  const auto colour_stroke = stroke_fx(5, de::StrokePosition::Outside);
  const Layer l = styled(box_layer("box", {30, 30, 60, 50}), {de::Effect{std::in_place_index<de::kStroke>, gradient_stroke}});
  EXPECT_EQ(stroke_frame(d, l, gradient_stroke), (Rect{26, 26, 64, 54}));
  EXPECT_FALSE(stroke_frame(d, l, colour_stroke));
  // A stroke whose reach the maps did not record.
  EXPECT_FALSE(stroke_frame(d, l, stroke_fx(7, de::StrokePosition::Outside, g)));
  EXPECT_FALSE(stroke_frame(d, box_layer("plain", {30, 30, 60, 50}), gradient_stroke));
}

}  // namespace fill_layer_test
}  // namespace quorvantis::compose::test
