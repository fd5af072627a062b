#include <gtest/gtest.h>

#include <cmath>

#include "fx_test_support.h"
#include "quorvantis/compose/composite.h"
#include "quorvantis/compose/fx_composite.h"
#include "quorvantis/compose/pixel_blend.h"

namespace quorvantis::compose::test {
namespace fx_composite_test {

using E = de::Effect;

constexpr Rect kCanvas{0, 0, 40, 40};
constexpr Rect kBox{10, 10, 30, 30};

doc::Document on_white(Layer layer) {
  doc::Document d = make_doc(40, 40, ColorMode::Rgb, SampleType::F32);
  d.layers.push_back(box_layer("white", kCanvas, {1, 1, 1, 1}));
  d.layers.push_back(std::move(layer));
  return d;
}

Layer red_box(std::vector<E> items) { return styled(box_layer("box", kBox, {1, 0, 0, 1}), std::move(items)); }

void expect_px(const Px& got, const Px& want, float tol = 1e-5f) {
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], tol) << "channel " << c;
}

TEST(FxComposite, WithoutEnabledEffectsItIsThePlainComposite) {
  Layer l = box_layer("box", kBox, {1, 0.4f, 0.2f, 0.7f});
  l.opacity = 0.6f;
  l.fill_opacity = 0.5f;
  l.blend = BlendMode::Multiply;
  l.effects.items = {E{std::in_place_index<de::kColorOverlay>, de::ColorOverlay{de::FxCommon{false, BlendMode::Normal, 1}, rgb(0, 1, 0)}}};
  const doc::Document d = make_doc(40, 40);
  const DocCtx dc(d);
  const Layer bg = noisy_layer("bg", kCanvas, 3);
  Buffer plain = Buffer::transparent(kCanvas);
  composite_layer(bg, {}, plain, dc.ctx, nullptr, false);
  Buffer styled_dst = plain;
  composite_layer(l, {}, plain, dc.ctx, nullptr, false);

  const Buffer content = *render_content(l, kCanvas, dc.ctx);
  const auto maps = build_effect_maps(l, dc.ctx);
  effects::composite_with_effects_prepared(l, content, styled_dst, maps, kBox, *dc.ctx.patterns, std::nullopt,
                                           RenderModes{});
  for (std::size_t i = 0; i < plain.pixels.size(); ++i)
    for (int c = 0; c < 4; ++c) ASSERT_NEAR(styled_dst.pixels[i][c], plain.pixels[i][c], 2e-6f) << i;
}

TEST(FxComposite, ColourOverlayShowsAtFillZero) {
  Layer l = red_box({E{std::in_place_index<de::kColorOverlay>, de::ColorOverlay{on(), rgb(0, 0, 1)}}});
  l.fill_opacity = 0.0f;
  const Buffer b = flat(on_white(std::move(l)));
  expect_px(at(b, 20, 20), {0, 0, 1, 1});
  expect_px(at(b, 5, 5), {1, 1, 1, 1});
}

TEST(FxComposite, BlendInteriorFadesOverlaysButNotInnerShadows) {
  de::Shadow inner = shadow(6, 0);
  Layer l = red_box({E{std::in_place_index<de::kColorOverlay>, de::ColorOverlay{on(), rgb(0, 1, 0)}},
                     E{std::in_place_index<de::kInnerShadow>, inner}});
  l.fill_opacity = 0.5f;
  l.advanced.blend_interior = true;
  const Buffer b = flat(on_white(std::move(l)));
  expect_px(at(b, 25, 25), {0.5f, 1, 0.5f, 1});  // overlay at half strength
  expect_px(at(b, 11, 11), {0, 0, 0, 1});        // the inner shadow in full
}

TEST(FxComposite, DropShadowKnockout) {
  struct Case {
    bool knocks_out;
    float fill;
    Px under_shape;
  } cases[] = {
      {false, 0.0f, {0, 0, 0, 1}},  // the shadow shows through a clear fill
      {true, 0.0f, {1, 1, 1, 1}},   // knocked out where the shape is
      {true, 1.0f, {1, 0, 0, 1}},   // a full fill hides it either way
  };
  for (const Case& c : cases) {
    de::Shadow s = shadow(5, 0);
    s.knocks_out = c.knocks_out;
    Layer l = red_box({E{std::in_place_index<de::kDropShadow>, s}});
    l.fill_opacity = c.fill;
    const Buffer b = flat(on_white(std::move(l)));
    expect_px(at(b, 25, 25), c.under_shape);
    expect_px(at(b, 32, 33), {0, 0, 0, 1});  // outside the shape the shadow stays
  }
}

TEST(FxComposite, StackedOutsideStrokes) {
  const Buffer b = flat(on_white(red_box({E{std::in_place_index<de::kStroke>, stroke_fx(3, de::StrokePosition::Outside, rgb(0, 1, 0))},
                                          E{std::in_place_index<de::kStroke>, stroke_fx(6, de::StrokePosition::Outside, rgb(0, 0, 1))}})));
  expect_px(at(b, 31, 20), {0, 1, 0, 1});  // the first stroke on top up to 3 px
  expect_px(at(b, 32, 20), {0, 1, 0, 1});
  expect_px(at(b, 34, 20), {0, 0, 1, 1});  // the second fills what is left
  expect_px(at(b, 35, 20), {0, 0, 1, 1});
  expect_px(at(b, 37, 20), {1, 1, 1, 1});
}

TEST(FxComposite, StrokePositions) {
  const Px blue{0, 0, 1, 1}, red{1, 0, 0, 1}, white{1, 1, 1, 1};
  struct Case {
    de::StrokePosition position;
    Px inside1, inside3, outside1, outside3;  // 1 and 3 pixels from the edge
  } cases[] = {
      {de::StrokePosition::Center, blue, red, blue, white},
      {de::StrokePosition::Inside, blue, blue, white, white},
      {de::StrokePosition::Outside, red, red, blue, blue},
  };
  for (const Case& c : cases) {
    const Buffer b = flat(on_white(red_box({E{std::in_place_index<de::kStroke>, stroke_fx(4, c.position)}})));
    expect_px(at(b, 20, 10), c.inside1);
    expect_px(at(b, 20, 12), c.inside3);
    expect_px(at(b, 20, 9), c.outside1);
    expect_px(at(b, 20, 7), c.outside3);
  }
}

// Where each effect goes: the second of a pair is painted over the first
// wherever both cover a pixel fully.
TEST(FxComposite, EffectOrder) {
  const auto overlay = [](color::Color c) { return E{std::in_place_index<de::kColorOverlay>, de::ColorOverlay{on(), c}}; };
  struct Case {
    const char* what;
    std::vector<E> items;
    std::int32_t x, y;
    Px expected;
  } cases[] = {
      {"content over drop shadow", {E{std::in_place_index<de::kDropShadow>, shadow(4, 0)}}, 25, 25, {1, 0, 0, 1}},
      {"overlay over content", {overlay(rgb(0, 1, 0))}, 20, 20, {0, 1, 0, 1}},
      {"first overlay of the list on top", {overlay(rgb(0, 1, 0)), overlay(rgb(0, 0, 1))}, 20, 20, {0, 1, 0, 1}},
      {"inner shadow over overlay", {overlay(rgb(0, 1, 0)), E{std::in_place_index<de::kInnerShadow>, shadow(6, 0)}}, 11, 11, {0, 0, 0, 1}},
      {"inner stroke over inner shadow",
       {E{std::in_place_index<de::kInnerShadow>, shadow(6, 0)}, E{std::in_place_index<de::kStroke>, stroke_fx(2, de::StrokePosition::Inside)}},
       10, 11, {0, 0, 1, 1}},
      {"outer glow under outer stroke",
       {E{std::in_place_index<de::kOuterGlow>, glow(8, de::GlowTechnique::Precise)}, E{std::in_place_index<de::kStroke>, stroke_fx(3, de::StrokePosition::Outside)}},
       31, 20, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Buffer b = flat(on_white(red_box(c.items)));
    expect_px(at(b, c.x, c.y), c.expected);
  }
}

TEST(FxComposite, OutsideTheContentOnlyClearPixelsChange) {
  const doc::Document d = make_doc(40, 40);
  const DocCtx dc(d);
  const Layer l = red_box({E{std::in_place_index<de::kColorOverlay>, de::ColorOverlay{on(), rgb(0, 1, 0)}}});
  Buffer dst = Buffer::transparent(kCanvas);
  for (std::size_t i = 0; i < dst.pixels.size(); ++i) dst.pixels[i] = {0.3f, 0.6f, 0.9f, i % 2 ? 0.5f : 0.0f};
  dst.pixels[1][0] = 0.7f;
  dst.pixels[0] = {0.3f, 0.6f, 0.9f, 0.0f};
  const Buffer content = *render_content(l, kBox, dc.ctx);
  const auto maps = build_effect_maps(l, dc.ctx);
  effects::composite_with_effects_prepared(l, content, dst, maps, kBox, *dc.ctx.patterns, std::nullopt, RenderModes{});
  expect_px(dst.pixels[0], {0, 0, 0, 0});
  EXPECT_EQ(dst.pixels[1], (Px{0.7f, 0.6f, 0.9f, 0.5f}));
  expect_px(at(dst, 20, 20), {0, 1, 0, 1});
}

TEST(FxComposite, TextContentUsesTheTextGammaButItsEffectsDoNot) {
  doc::TextLayer t;
  t.cache = solid(kRgbaF, kBox, {0, 0, 0, 0.5f});
  Layer text = styled(Layer::create("text", std::move(t)), {E{std::in_place_index<de::kDropShadow>, [] {
                                                              de::Shadow s = shadow(15, 0);
                                                              s.common.opacity = 0.5f;
                                                              return s;
                                                            }()}});
  const Buffer b = flat(on_white(std::move(text)));
  const Px white{1, 1, 1, 1};
  expect_px(at(b, 12, 12), pixel_blend::composite_gamma(BlendMode::Normal, white, {0, 0, 0, 0.5f}, 1,
                                                        pixel_blend::text_gamma(), RenderModes{}));
  // The shadow of a half-covered shape at half opacity.
  expect_px(at(b, 36, 38), pixel_blend::composite(BlendMode::Normal, white, {0, 0, 0, 1}, 0.25f, RenderModes{}));
}

TEST(FxComposite, PatternOverlayAtScaleZeroIsAtFullSize) {
  auto doc_with = [](float scale) {
    de::PatternOverlay p;
    p.common = on();
    p.name = "checker";
    p.scale = scale;
    doc::Document d = on_white(red_box({E{std::in_place_index<de::kPatternOverlay>, p}}));
    d.patterns.push_back(checker());
    return d;
  };
  const Buffer one = flat(doc_with(1.0f));
  EXPECT_TRUE(same_bits(flat(doc_with(0.0f)), one));
  EXPECT_TRUE(same_bits(flat(doc_with(0.0005f)), one));
  EXPECT_FALSE(same_bits(flat(doc_with(2.0f)), one));
}

TEST(StyledLayers, AClippedStyledLayerKeepsItsBasesCoverage) {
  doc::Document d = make_doc(40, 40, ColorMode::Rgb, SampleType::F32);
  d.layers.push_back(box_layer("base", kBox, {1, 0, 0, 128.0f / 255.0f}));
  Layer clipped = styled(box_layer("clipped", kCanvas, {0, 0, 1, 1}),
                         {E{std::in_place_index<de::kColorOverlay>, de::ColorOverlay{on(), rgb(0, 1, 0)}}});
  clipped.clipped = true;
  d.layers.push_back(std::move(clipped));
  const Buffer b = flat(d);
  expect_px(at(b, 20, 20), {0, 1, 0, 128.0f / 255.0f});
  expect_px(at(b, 5, 5), {0, 0, 0, 0});
}

TEST(StyledLayers, MasksThatHideEffects) {
  for (const bool hides : {false, true}) {
    SCOPED_TRACE(hides);
    Layer l = red_box({E{std::in_place_index<de::kDropShadow>, shadow(10, 0)}});
    l.mask = doc::LayerMask::hide_all();
    l.mask->surface.fill_rect({0, 0, 25, 40}, std::vector<float>{1.0f});
    l.advanced.layer_mask_hides_effects = hides;
    const Buffer b = flat(on_white(std::move(l)));
    // The shadow of the masked-out part of the box, where the mask hides.
    expect_px(at(b, 32, 35), {1, 1, 1, 1});
    // The shadow of the shown part, where the mask hides: only the effects
    // built from the whole box and then hidden lose it.
    expect_px(at(b, 27, 35), hides ? Px{1, 1, 1, 1} : Px{0, 0, 0, 1});
    // Where the mask shows, the shadow of the whole box shows only when
    // the mask hides effects (the effects see the unmasked box).
    expect_px(at(b, 24, 36), {0, 0, 0, 1});
  }
}

}  // namespace fx_composite_test
}  // namespace quorvantis::compose::test
