// The stack walk, per-layer compositing and advanced blending, on small
// documents whose pixels can be worked out by hand.

#include <gtest/gtest.h>

#include <cmath>

#include "adjust_test_support.h"
#include "compose_test_support.h"
#include "quorvantis/compose/advanced.h"
#include "quorvantis/compose/composite.h"
#include "quorvantis/compose/pixel_blend.h"

namespace quorvantis::compose::test {
namespace composite_test {

using doc::advanced::Knockout;

constexpr Rect kAll{0, 0, 4, 4};

void expect_px(const Px& got, const Px& want, float tol = 1e-6f) {
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], tol) << "component " << c;
}

Layer fill_layer(std::string name, Px rgba) {
  color::Color c{ColorMode::Rgb, {rgba[0], rgba[1], rgba[2], 0.0f}, rgba[3]};
  return Layer::create(std::move(name), doc::Fill{c});
}

Layer flat_layer(std::string name, Px rgba, const Rect& r = kAll, BlendMode mode = BlendMode::Normal,
                 float opacity = 1.0f) {
  return raster_layer(std::move(name), solid(kRgbaF, r, {rgba[0], rgba[1], rgba[2], rgba[3]}), mode, opacity);
}

Layer clip(Layer l) {
  l.clipped = true;
  return l;
}

Buffer render32(std::vector<Layer> layers, ColorMode mode = ColorMode::Rgb) {
  doc::Document d = make_doc(4, 4, mode, SampleType::F32);
  d.layers = std::move(layers);
  return render(d, kAll);
}

// ---- Runs and clipping ---------------------------------------------------------------------

TEST(Stack, RunsOfClippedLayers) {
  const Px red{1, 0, 0, 1}, blue{0, 0, 1, 1}, half_green{0, 1, 0, 0.5f};
  // [A, B clipped, C clipped, D] with A hidden: B and C go with it.
  Layer a = flat_layer("A", red, {0, 0, 2, 4});
  a.visible = false;
  Buffer b = render32({a, clip(flat_layer("B", blue)), clip(flat_layer("C", blue)), flat_layer("D", half_green, {3, 0, 4, 4})});
  expect_px(at(b, 0, 0), {0, 0, 0, 0});
  expect_px(at(b, 3, 0), half_green);
  // [B clipped, D]: the bottom clipped layer is an ordinary layer.
  b = render32({clip(flat_layer("B", blue)), flat_layer("D", half_green, {3, 0, 4, 4})});
  expect_px(at(b, 0, 0), blue);
  // Clipped to A, B shows only where A has pixels.
  b = render32({flat_layer("A", red, {0, 0, 2, 4}), clip(flat_layer("B", blue))});
  expect_px(at(b, 0, 0), blue);
  expect_px(at(b, 3, 0), {0, 0, 0, 0});
  // [A clipped, B clipped] inside a group: each its own run.
  b = render32({group_layer("g", {clip(flat_layer("A", red, {0, 0, 2, 4})), clip(flat_layer("B", half_green))})});
  expect_px(at(b, 3, 3), half_green);
  expect_px(at(b, 0, 0), pixel_blend::composite(BlendMode::Normal, red, half_green, 1.0f, RenderModes{}));
}

TEST(Stack, ClippedLayersNeverRaiseTheBaseCoverage) {
  for (float base_alpha : {0.3f, 0.0f}) {
    const Buffer b = render32({flat_layer("base", {0.2f, 0.2f, 0.2f, base_alpha}),
                               clip(flat_layer("over", {1, 1, 1, 1}, kAll, BlendMode::Screen))});
    EXPECT_EQ(at(b, 1, 1)[3], base_alpha);
    if (base_alpha == 0.0f) expect_px(at(b, 1, 1), {0, 0, 0, 0});
    else expect_px(at(b, 1, 1), {1, 1, 1, base_alpha});
  }
}

TEST(Stack, AdjustmentLayersRequantiseToTheDocumentDepth) {
  struct Case {
    SampleType depth;
    bool visible;
    float colour, alpha;  // expected after the identity curve
  };
  const Case cases[] = {{SampleType::U8, true, 128.0f / 255.0f, 77.0f / 255.0f},
                        {SampleType::U16, true, 0.5f, 9830.0f / 32768.0f},
                        {SampleType::F32, true, 0.5f, 0.3f},
                        {SampleType::U8, false, 0.5f, 0.3f}};
  for (const Case& c : cases) {
    doc::Document d = make_doc(4, 4, ColorMode::Rgb, c.depth);
    d.layers.push_back(fill_layer("grey", {0.5f, 0.5f, 0.5f, 0.3f}));
    Layer curve = adjustment_layer("identity", doc::adjust::Curves{});
    curve.visible = c.visible;
    d.layers.push_back(curve);
    const Px p = at(render(d, kAll), 2, 2);
    EXPECT_EQ(p[0], c.colour);
    EXPECT_EQ(p[3], c.alpha);
  }
}

TEST(Stack, EveryAdjustmentKindAsALayer) {
  // An adjustment layer at 60 % over a varied 8-bit backdrop gives the
  // backdrop mixed with its adjusted copy, then re-quantised.
  for (const auto& kind : adjust::test::every_kind()) {
    SCOPED_TRACE(kind.name);
    doc::Document d = make_doc(16, 8);
    d.layers.push_back(noisy_layer("below", {0, 0, 16, 8}, 5));
    Layer a = adjustment_layer("adj", kind.adjustment);
    a.opacity = 0.6f;
    d.layers.push_back(a);
    const Buffer got = flat(d);

    doc::Document below = d;
    below.layers.pop_back();
    Buffer expected = flat(below);
    Buffer adjusted = expected;
    adjust::apply_depth(kind.adjustment,
                        adjust::Pixels{adjusted.rect, std::span(reinterpret_cast<float*>(adjusted.pixels.data()),
                                                                adjusted.pixels.size() * 4)},
                        false, SampleType::U8, 1.732f);
    for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
      Px& p = expected.pixels[i];
      for (int c = 0; c < 3; ++c) p[c] += 0.6f * (adjusted.pixels[i][c] - p[c]);
      for (float& v : p) v = std::floor(v * 255.0f + 0.5f) / 255.0f;
    }
    EXPECT_TRUE(same_bits(got, expected));
  }
}

TEST(Stack, AdjustmentAddsNoCoverage) {
  Layer inv = adjustment_layer("invert", doc::adjust::Invert{});
  Buffer b = render32({flat_layer("half", {0.2f, 0.4f, 0.6f, 1}, {0, 0, 2, 4}), inv});
  expect_px(at(b, 0, 0), {0.8f, 0.6f, 0.4f, 1});
  expect_px(at(b, 3, 0), {0, 0, 0, 0});
  // A fully black mask changes nothing.
  inv.mask = doc::LayerMask::hide_all();
  b = render32({flat_layer("half", {0.2f, 0.4f, 0.6f, 1}, {0, 0, 2, 4}), inv});
  expect_px(at(b, 0, 0), {0.2f, 0.4f, 0.6f, 1});
}

TEST(Stack, DocumentModesReachTheTiles) {
  // LinearDodge of 0.8 over 0.7 clips at 1 except in 32-bit documents.
  for (auto [depth, want] : {std::pair{SampleType::U16, 1.0f}, std::pair{SampleType::F32, 1.5f}}) {
    doc::Document d = make_doc(4, 4, ColorMode::Rgb, depth);
    d.layers.push_back(fill_layer("under", {0.7f, 0.7f, 0.7f, 1}));
    Layer add = fill_layer("add", {0.8f, 0.8f, 0.8f, 1});
    add.blend = BlendMode::LinearDodge;
    d.layers.push_back(add);
    EXPECT_FLOAT_EQ(at(render(d, kAll), 1, 1)[0], want);
  }
  // A Lab document mixes Normal layers in Lab.
  doc::Document lab = make_doc(4, 4, ColorMode::Lab, SampleType::F32);
  lab.layers.push_back(fill_layer("green", {0, 1, 0, 1}));
  lab.layers.push_back(fill_layer("red", {1, 0, 0, 0.5f}));
  EXPECT_EQ(at(render(lab, kAll), 0, 0), pixel_blend::composite(BlendMode::Normal, {0, 1, 0, 1}, {1, 0, 0, 0.5f}, 1.0f,
                                                                RenderModes{false, true, {}}));
}

// ---- Groups ---------------------------------------------------------------------------------

TEST(Groups, PassThroughAndIsolated) {
  const Px back{0.5f, 0.5f, 0.5f, 1}, child{0.5f, 1, 0.25f, 1};
  auto doc_with = [&](Layer group) {
    return render32({flat_layer("back", back), std::move(group)});
  };
  // A Multiply child of a plain pass-through group multiplies with the layers below.
  Layer g = group_layer("g", {flat_layer("m", child, kAll, BlendMode::Multiply)});
  expect_px(at(doc_with(g), 0, 0), {0.25f, 0.5f, 0.125f, 1});
  // Fill opacity below 1: the group is rendered alone (Multiply over
  // transparency gives the child itself), then blended as Normal.
  g.fill_opacity = 0.99f;
  const Px isolated = at(doc_with(g), 0, 0);
  expect_px(isolated, pixel_blend::composite(BlendMode::PassThrough, back, child, 0.99f, RenderModes{}));
  // Opacity 0.5: the unclamped premultiplied mix of backdrop and result.
  g.fill_opacity = 1.0f;
  g.opacity = 0.5f;
  expect_px(at(doc_with(g), 0, 0), {0.375f, 0.5f, 0.3125f, 1});
}

TEST(Groups, PassThroughNeverMixesInLab) {
  const Px back{0, 1, 0, 1}, child{1, 0, 0, 1};
  Layer g = group_layer("g", {flat_layer("c", child)});
  g.fill_opacity = 0.5f;
  doc::Document d = make_doc(4, 4, ColorMode::Lab, SampleType::F32);
  d.layers.push_back(flat_layer("back", back));
  d.layers.push_back(g);
  // The group's own pixels come back through the Lab document's layer
  // format unchanged in RGB terms only approximately; the mix is RGB.
  const Px p = at(flat(d), 0, 0);
  EXPECT_NEAR(p[0], 0.5f, 1e-3f);
  EXPECT_NEAR(p[1], 0.5f, 1e-3f);
}

TEST(Groups, Artboards) {
  doc::GroupContent content;
  content.artboard = doc::comps::Artboard{{100, 100, 300, 300}, doc::comps::WhiteBackground{}, ""};
  Layer board = Layer::create("board", content);
  board.blend = BlendMode::Normal;
  doc::Document d = make_doc(400, 400, ColorMode::Rgb, SampleType::F32);
  d.layers.push_back(flat_layer("under", {0, 0, 1, 0.5f}, {0, 0, 400, 400}));
  d.layers.push_back(board);
  const Buffer tile = render(d, {0, 0, 256, 256});
  expect_px(at(tile, 99, 150), {0, 0, 1, 0.5f});
  expect_px(at(tile, 150, 99), {0, 0, 1, 0.5f});
  expect_px(at(tile, 100, 100), {1, 1, 1, 1});
  expect_px(at(tile, 255, 255), {1, 1, 1, 1});
  // Transparent, and Custom with alpha 0, leave the region as it was.
  for (doc::comps::ArtboardBackground bg :
       {doc::comps::ArtboardBackground{doc::comps::TransparentBackground{}},
        doc::comps::ArtboardBackground{color::Color{ColorMode::Rgb, {1, 0, 0, 0}, 0.0f}}}) {
    std::get<doc::GroupContent>(d.layers[1].content).artboard->background = bg;
    expect_px(at(render(d, {0, 0, 256, 256}), 150, 150), {0, 0, 1, 0.5f});
  }
  // Children are cut at the artboard's edge.
  auto& group = std::get<doc::GroupContent>(d.layers[1].content);
  group.children.push_back(flat_layer("red", {1, 0, 0, 1}, {0, 0, 400, 400}));
  const Buffer with_child = render(d, {0, 0, 400, 400});
  expect_px(at(with_child, 200, 200), {1, 0, 0, 1});
  expect_px(at(with_child, 350, 350), {0, 0, 1, 0.5f});
}

// ---- Content kinds ---------------------------------------------------------------------------

TEST(Content, TextGammaAndAbsentRenderings) {
  const raster::Surface white = solid(kRgbaF, kAll, {1, 1, 1, 0.5f});
  doc::TextLayer text;
  text.cache = white;
  Layer t = Layer::create("text", text);
  const Px with_gamma = at(render32({flat_layer("black", {0, 0, 0, 1}), t}), 0, 0);
  const Px plain = at(render32({flat_layer("black", {0, 0, 0, 1}), raster_layer("r", white)}), 0, 0);
  expect_px(plain, {0.5f, 0.5f, 0.5f, 1});
  expect_px(with_gamma,
            pixel_blend::composite_gamma(BlendMode::Normal, {0, 0, 0, 1}, {1, 1, 1, 0.5f}, 1.0f, 1.45f, RenderModes{}));
  EXPECT_NE(with_gamma[0], plain[0]);
  // Without a rendering, text, shape and smart layers show nothing.
  for (Layer l : {Layer::create("t", doc::TextLayer{}), Layer::create("s", doc::vector::ShapeLayer{}),
                  Layer::create("o", doc::SmartObject{})})
    expect_px(at(render32({flat_layer("black", {0, 0, 0, 1}), l}), 1, 1), {0, 0, 0, 1});
}

TEST(Content, FillCacheOnlyForItsOwnFill) {
  Layer f = fill_layer("fill", {0, 1, 0, 1});
  f.fill_cache = doc::FillCache{doc::Fill{color::Color{ColorMode::Rgb, {1, 0, 0, 0}, 1.0f}}, solid(kRgbaF, kAll, {1, 0, 0, 1})};
  expect_px(at(render32({f}), 0, 0), {0, 1, 0, 1});
  f.fill_cache->fill = std::get<doc::Fill>(f.content);
  expect_px(at(render32({f}), 0, 0), {1, 0, 0, 1});
}

// ---- Knockout ---------------------------------------------------------------------------------

Layer background_layer(Px rgba) {
  Layer bg = flat_layer("Background", rgba);
  bg.locks.transparency = true;
  return bg;
}

TEST(Knockout, DeepRevealsTheBackgroundLayer) {
  const Px bg{0.2f, 0.2f, 0.2f, 1}, mid{1, 0, 0, 1}, ko{0, 0, 1, 0.5f};
  Layer knock = flat_layer("ko", ko, {0, 0, 2, 4});
  knock.advanced.knockout = Knockout::Deep;
  knock.fill_opacity = 0.0f;  // shows nothing itself: the hole alone
  Buffer b = render32({background_layer(bg), flat_layer("mid", mid), group_layer("g", {knock}, BlendMode::Normal)});
  // Inside the group the layer is isolated: deep knockout there reveals
  // transparency, so the group cuts nothing out of what is below it.
  expect_px(at(b, 0, 0), mid);
  b = render32({background_layer(bg), flat_layer("mid", mid), group_layer("g", {knock})});
  // In a pass-through group it reveals the Background layer, half of it
  // where the knocking layer's alpha is 0.5.
  expect_px(at(b, 0, 0), pixel_blend::mix(mid, bg, 0.5f));
  expect_px(at(b, 3, 0), mid);
  // At opacity 0.5 the layers between show at half the knockout.
  knock.opacity = 0.5f;
  b = render32({background_layer(bg), flat_layer("mid", mid), group_layer("g", {knock})});
  expect_px(at(b, 0, 0), pixel_blend::mix(mid, bg, 0.25f), 1e-5f);
  // Without a locked Background layer the hole is transparent.
  knock.opacity = 1.0f;
  b = render32({flat_layer("Background", bg), flat_layer("mid", mid), group_layer("g", {knock})});
  expect_px(at(b, 0, 0), pixel_blend::mix(mid, {0, 0, 0, 0}, 0.5f));
  // Shallow knockout at the root behaves as deep.
  knock.advanced.knockout = Knockout::Shallow;
  b = render32({background_layer(bg), flat_layer("mid", mid), knock});
  expect_px(at(b, 0, 0), pixel_blend::mix(mid, bg, 0.5f));
}

TEST(Knockout, ShallowRevealsWhatWasBelowTheGroup) {
  const Px bg{0.2f, 0.2f, 0.2f, 1}, below{0, 1, 0, 1}, inside{1, 0, 0, 1};
  Layer knock = flat_layer("ko", {0, 0, 1, 1}, {0, 0, 2, 4});
  knock.advanced.knockout = Knockout::Shallow;
  knock.fill_opacity = 0.0f;
  const Buffer b = render32({background_layer(bg), flat_layer("below", below),
                             group_layer("g", {flat_layer("inside", inside), knock})});
  expect_px(at(b, 0, 0), below);
  expect_px(at(b, 3, 0), inside);
}

TEST(Knockout, TransparencyShapesOffKnocksOutTheWholeLayer) {
  const Px bg{0.2f, 0.2f, 0.2f, 1}, mid{1, 0, 0, 1};
  Layer knock = flat_layer("ko", {0, 0, 1, 1}, {0, 0, 1, 1});
  knock.advanced.knockout = Knockout::Deep;
  knock.fill_opacity = 0.0f;
  knock.advanced.transparency_shapes = false;
  const Buffer b = render32({background_layer(bg), flat_layer("mid", mid), knock});
  expect_px(at(b, 3, 3), bg);
}

TEST(Knockout, ClippedKnockoutNeverAddsCoverage) {
  Layer knock = flat_layer("ko", {0, 0, 1, 1});
  knock.advanced.knockout = Knockout::Deep;
  knock.fill_opacity = 0.0f;
  const Buffer b = render32({flat_layer("base", {1, 0, 0, 0.4f}), clip(flat_layer("c", {0, 1, 0, 1})), clip(knock)});
  // Knocked back to the base as it was before its clipped layers.
  expect_px(at(b, 0, 0), {1, 0, 0, 0.4f});
}

TEST(Knockout, ClippedLayersBlendedOneByOne) {
  const Px under{0.5f, 0.5f, 0.5f, 1}, base{1, 1, 1, 1}, mult{0.5f, 0.5f, 0.5f, 1};
  Layer b = flat_layer("base", base);
  b.advanced.blend_clipped = false;
  b.opacity = 0.5f;
  b.fill_opacity = 0.2f;  // does not limit the clipped layer
  const Buffer got = render32({flat_layer("under", under), b, clip(flat_layer("m", mult, kAll, BlendMode::Multiply))});
  // The base at 0.5 x 0.2; then Multiply against all of that, kept to the
  // base's coverage (alpha 1) times its opacity (0.5).
  const Px after_base = pixel_blend::composite(BlendMode::Normal, under, base, 0.1f, RenderModes{});
  const Px multiplied = pixel_blend::composite(BlendMode::Multiply, after_base, mult, 1.0f, RenderModes{});
  expect_px(at(got, 0, 0), pixel_blend::mix(after_base, multiplied, 0.5f));
}

TEST(Advanced, ActiveOptionsAndEffectsSource) {
  Layer l = flat_layer("l", {1, 1, 1, 1});
  doc::effects::Shadow shadow;
  shadow.common.enabled = true;
  l.effects.items.push_back(doc::effects::Effect{std::in_place_index<doc::effects::kDropShadow>, shadow});
  EXPECT_FALSE(advanced::advanced_active(l, {}));
  l.advanced.transparency_shapes = false;
  EXPECT_TRUE(advanced::advanced_active(l, {}));
  l.advanced.transparency_shapes = true;
  l.advanced.layer_mask_hides_effects = true;
  l.mask = doc::LayerMask::hide_all();
  l.mask->enabled = false;
  EXPECT_FALSE(advanced::advanced_active(l, {}));
  DocCtx dc(make_doc(4, 4));
  EXPECT_FALSE(advanced::effects_source(l).is_copy());
  EXPECT_FALSE(advanced::hiding_mask(l, kAll, dc.ctx));
  l.mask->enabled = true;
  EXPECT_TRUE(advanced::advanced_active(l, {}));
  const auto source = advanced::effects_source(l);
  ASSERT_TRUE(source.is_copy());
  EXPECT_FALSE(source.get().mask);
  const auto hiding = advanced::hiding_mask(l, kAll, dc.ctx);
  ASSERT_TRUE(hiding);
  EXPECT_EQ(*hiding, std::vector<float>(16, 0.0f));
}

}  // namespace composite_test
}  // namespace quorvantis::compose::test
