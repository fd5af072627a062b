#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "compose_test_support.h"
#include "quorvantis/base/par.h"
#include "quorvantis/color/cms_seam.h"
#include "quorvantis/color/convert.h"
#include "quorvantis/compose/composite.h"
#include "quorvantis/compose/fx_cache.h"
#include "quorvantis/compose/pixel_blend.h"

namespace quorvantis::compose::test {
namespace render_test {

// A document that takes most of the compositor's roads: blend modes
// including Dissolve, pixel masks with and without feather, a vector mask,
// clipped layers, a pass-through and an isolated group, an adjustment
// layer, blend-if and knockout.
doc::Document busy_doc(ColorMode mode, SampleType depth) {
  doc::Document d = make_doc(300, 100, mode, depth);
  const auto format = d.layer_format();
  auto recoloured = [&](Layer l) {
    if (format == kRgba8) return l;
    auto& s = std::get<raster::Surface>(l.content);
    s = s.convert(format);
    return l;
  };
  d.layers.push_back(recoloured(noisy_layer("Background", {0, 0, 300, 100}, 1)));
  Layer multiply = recoloured(noisy_layer("multiply", {20, 10, 280, 90}, 2, BlendMode::Multiply, 0.8f));
  multiply.mask = doc::LayerMask::reveal_all();
  multiply.mask->surface.fill_rect({40, 0, 120, 100}, std::vector<float>{0.25f});
  multiply.mask->feather = 3.0f;
  d.layers.push_back(std::move(multiply));
  Layer clipped = recoloured(noisy_layer("clipped", {0, 0, 300, 100}, 3, BlendMode::Screen));
  clipped.clipped = true;
  d.layers.push_back(std::move(clipped));
  Layer dissolve = recoloured(noisy_layer("dissolve", {100, 0, 200, 100}, 4, BlendMode::Dissolve, 0.6f));
  dissolve.vector_mask = doc::vector::VectorMask{rect_path(110.5, 5.25, 190.75, 80.5)};
  d.layers.push_back(std::move(dissolve));
  Layer inner = recoloured(noisy_layer("inner", {150, 20, 290, 70}, 5, BlendMode::Overlay));
  inner.advanced.knockout = doc::advanced::Knockout::Shallow;
  Layer inner2 = recoloured(noisy_layer("inner2", {0, 30, 250, 60}, 6, BlendMode::Difference, 0.7f));
  inner2.blend_if.set(0, {doc::blend_if::BlendRange{{20, 80}, {200, 240}}, doc::blend_if::BlendRange{}});
  d.layers.push_back(group_layer("pass", {std::move(inner), std::move(inner2)}));
  Layer iso = group_layer("isolated", {recoloured(noisy_layer("in iso", {5, 5, 60, 95}, 7, BlendMode::HardLight))},
                          BlendMode::Normal);
  iso.opacity = 0.9f;
  iso.vector_mask = doc::vector::VectorMask{rect_path(0, 0, 50, 80)};
  iso.vector_mask->feather = 2.0f;
  d.layers.push_back(std::move(iso));
  doc::adjust::Curves curves;
  curves.master = {{0.0f, 0.1f}, {0.5f, 0.6f}, {1.0f, 0.9f}};
  Layer adj = adjustment_layer("curves", curves);
  adj.opacity = 0.75f;
  d.layers.push_back(std::move(adj));
  return d;
}

struct DocCase {
  const char* name;
  ColorMode mode;
  SampleType depth;
};
constexpr DocCase kDocs[] = {{"Rgb8", ColorMode::Rgb, SampleType::U8},
                             {"Rgb16", ColorMode::Rgb, SampleType::U16},
                             {"Rgb32", ColorMode::Rgb, SampleType::F32},
                             {"Lab8", ColorMode::Lab, SampleType::U8},
                             {"Grey8", ColorMode::Grayscale, SampleType::U8}};

TEST(RenderTiled, TileSideAndThreadCountNeverChangePixels) {
  for (const DocCase& c : kDocs) {
    SCOPED_TRACE(c.name);
    const doc::Document d = busy_doc(c.mode, c.depth);
    const Rect whole{0, 0, 300, 100};
    const Buffer reference = render(d, whole, 256);
    ASSERT_EQ(reference.pixels.size(), 30'000u);
    for (std::int32_t side : {1, 7, 300, 0, -5}) EXPECT_TRUE(same_bits(render(d, whole, side), reference)) << side;
    {
      base::par::ThreadLimit one(1);
      EXPECT_TRUE(same_bits(render(d, whole, 7), reference));
      EXPECT_TRUE(same_bits(render(d, whole, 256), reference));
    }
    // A window cut at odd places gives the pixels of the whole render.
    const Rect window{33, 17, 251, 90};
    const Buffer part = render(d, window, 64);
    Buffer expected = Buffer::transparent(window);
    copy_into(expected, reference);
    EXPECT_TRUE(same_bits(part, expected));
  }
}

TEST(RenderTiled, RectanglesAndTheirTiles) {
  doc::Document d = make_doc(600, 300);
  d.layers.push_back(noisy_layer("a", {-50, -20, 600, 300}, 9));
  // Empty rectangles give empty buffers over the same rectangle.
  const Buffer empty = render(d, Rect{5, 5, 5, 50});
  EXPECT_EQ(empty.rect, (Rect{5, 5, 5, 50}));
  EXPECT_TRUE(empty.pixels.empty());
  // Tiles start at the rectangle's corner, also a negative one; pixels
  // outside every layer are transparent.
  const Rect r{-70, -30, 330, 290};
  const Buffer b = render(d, r, 256);
  const Buffer one = render(d, r, 1000);
  EXPECT_TRUE(same_bits(b, one));
  EXPECT_EQ(at(b, -60, -25), (Px{0, 0, 0, 0}));
  EXPECT_GT(at(b, -50, -20)[3], 0.0f);
  // flatten is the canvas with 256-pixel tiles.
  auto whole = flatten(d);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(same_bits(*whole, render(d, {0, 0, 600, 300}, 256)));
}

TEST(RenderTiled, OversizedRectanglesAreRefusedBeforeAllocating) {
  // A machine with 8 GB to spare; 30,000 x 30,000 pixels of float RGBA
  // need 14.4 GB.
  ::setenv("QUORVANTIS_RAM_MB", "8192", 1);
  doc::Document d = make_doc(30'000, 30'000);
  d.layers.push_back(noisy_layer("a", {0, 0, 10, 10}, 1));
  auto whole = flatten(d);
  ASSERT_FALSE(whole);
  const auto* shortage = std::get_if<base::MemoryShortage>(&whole.error().cause);
  ASSERT_NE(shortage, nullptr);
  EXPECT_EQ(shortage->requested, 30'000ull * 30'000ull * 16ull);
  EXPECT_NE(whole.error().message().find("GB"), std::string::npos);
  EXPECT_FALSE(render_tiled(d, {0, 0, 30'000, 30'000}, 256));
  EXPECT_FALSE(render_layer(d.layers[0], {0, 0, 30'000, 30'000}));
  // The banded path renders the same document into a surface.
  doc::Document wide = make_doc(100'000, 3);
  wide.layers.push_back(raster_layer("line", solid(kRgba8, {99'990, 0, 100'000, 3}, {1, 0, 0, 1})));
  auto s = flatten_to_surface(wide, kRgba8, std::nullopt);
  ::unsetenv("QUORVANTIS_RAM_MB");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->content_bounds(), (Rect{99'990, 0, 100'000, 3}));
}

TEST(RenderTiled, CancellationStopsAtATileAndProgressGrows) {
  doc::Document d = make_doc(1024, 1024);
  d.layers.push_back(noisy_layer("a", {0, 0, 1024, 1024}, 2));
  std::atomic<int> checks{0};
  std::mutex mutex;
  std::vector<float> seen;
  auto cancel_after_3 = [&] { return checks.fetch_add(1) >= 3; };
  auto record = [&](float f) {
    std::lock_guard lock(mutex);
    seen.push_back(f);
  };
  const interrupt::Hooks hooks{cancel_after_3, record};
  auto r = render_tiled(d, {0, 0, 1024, 1024}, 64, hooks);
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<interrupt::Cancelled>(r.error().cause));
  EXPECT_LT(seen.size(), 256u);

  seen.clear();
  auto never = [] { return false; };
  auto ok = render_tiled(d, {0, 0, 1024, 1024}, 256, interrupt::Hooks{never, record});
  ASSERT_TRUE(ok);
  ASSERT_EQ(seen.size(), 16u);
  EXPECT_TRUE(std::ranges::is_sorted(seen));
  EXPECT_EQ(seen.back(), 1.0f);
}

TEST(FlattenToSurface, ConvertsIntoTheFormat) {
  struct Case {
    const char* name;
    std::vector<float> layer_rgba;  // none: no layer
    color::PixelFormat format;
    std::optional<std::array<float, 3>> background;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {"transparent over white", {}, kRgbaF, std::array<float, 3>{1, 1, 1}, {1, 1, 1, 1}},
      {"red into grey", {1, 0, 0, 1}, {ColorMode::Grayscale, SampleType::F32, false}, std::nullopt, {0.299f}},
      {"white into Lab", {1, 1, 1, 1}, {ColorMode::Lab, SampleType::F32, false}, std::nullopt, {1.0f, 0.502f, 0.502f}},
      {"half red over black", {1, 0, 0, 0.5f}, {ColorMode::Rgb, SampleType::F32, true}, std::array<float, 3>{0, 0, 0},
       {0.5f, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc::Document d = make_doc(4, 3);
    if (!c.layer_rgba.empty()) d.layers.push_back(raster_layer("l", solid(kRgbaF, {0, 0, 4, 3}, c.layer_rgba)));
    auto s = flatten_to_surface(d, c.format, c.background);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->format(), c.format);
    std::vector<float> px(c.format.channels());
    s->read_pixel(2, 1, px);
    ASSERT_EQ(px.size(), c.expected.size());
    for (std::size_t i = 0; i < px.size(); ++i) EXPECT_NEAR(px[i], c.expected[i], 1e-3f) << i;
  }
  // A zero-sized document gives an empty surface.
  auto empty = flatten_to_surface(make_doc(0, 5), kRgba8, std::nullopt);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->tiles().empty());
}

TEST(FlattenToSurface, BandHeights) {
  EXPECT_EQ(band_height(1000), 8448);
  EXPECT_EQ(band_height(100'000), 256);
  EXPECT_EQ(band_height(8'388'608), 256);
  EXPECT_EQ(band_height(20'000'000), 256);
  EXPECT_EQ(band_height(1), 8'388'608);
}

// The tiles flatten_to_surface writes directly hold the bytes of the float
// render stored through a surface and pruned, tile for tile, at every
// thread count: edge tiles keep the default outside the canvas and tiles
// left at the default pixel stay absent.
TEST(FlattenToSurface, MatchesTheFloatRenderStoredAndPruned) {
  doc::Document d = busy_doc(ColorMode::Rgb, SampleType::U8);
  d.size.width = 600;  // tiles past the layers stay transparent
  d.size.height = 300;
  const Rect canvas{0, 0, 600, 300};
  struct Case {
    const char* name;
    color::PixelFormat format;
    std::optional<std::array<float, 3>> background;
  };
  const Case cases[] = {
      {"8-bit", kRgba8, std::nullopt},
      {"8-bit over grey", kRgba8, std::array<float, 3>{0.5f, 0.25f, 1.0f}},
      {"16-bit", {ColorMode::Rgb, SampleType::U16, true}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto floats = flatten(d);
    ASSERT_TRUE(floats);
    if (c.background) floats->flatten_over(*c.background);
    raster::Surface expected = raster::Surface::create(kRgbaF);
    expected.write_region(canvas, std::span<const float>(floats->pixels.data()->data(), floats->pixels.size() * 4));
    expected = expected.convert(c.format);
    expected.prune();
    for (std::size_t threads : {std::size_t{1}, std::size_t{3}, std::size_t{8}}) {
      SCOPED_TRACE(threads);
      base::par::ThreadLimit limit(threads);
      auto s = flatten_to_surface(d, c.format, c.background);
      ASSERT_TRUE(s);
      EXPECT_EQ(s->tiles().size(), c.background ? 6u : 2u);
      EXPECT_TRUE(*s == expected);
    }
  }
}

// ---- CMYK documents with a profile of their own ------------------------------
// A stand-in engine whose document profile ('D') maps CMYK to RGB through
// an invertible formula distinct from the default transforms, so a
// conversion that falls back to the default space shows as a colour shift.

struct DocProfile : color::CmsProfile {
  bool cmyk = true;
  std::uint64_t hash = 0;
  bool is_cmyk() const override { return cmyk; }
  std::uint64_t content_hash() const override { return hash; }
};

struct Affine : color::CmsTransform {
  bool to_rgb = true;
  void eval_fast(std::span<const float> in, std::span<float> out) const override {
    if (to_rgb) {  // rgb = 1 - 0.8 c, k ignored
      for (int i = 0; i < 3; ++i) out[static_cast<std::size_t>(i)] = 1.0f - 0.8f * in[static_cast<std::size_t>(i)];
    } else {
      for (int i = 0; i < 3; ++i) out[static_cast<std::size_t>(i)] = (1.0f - in[static_cast<std::size_t>(i)]) / 0.8f;
      out[3] = 0.0f;
    }
  }
};

struct Engine : color::CmsEngine {
  std::shared_ptr<const color::CmsProfile> make(char kind, std::uint64_t hash) const {
    auto p = std::make_shared<DocProfile>();
    p->cmyk = kind != 'R';
    p->hash = hash;
    return p;
  }
  std::shared_ptr<const color::CmsProfile> parse(std::span<const std::uint8_t> icc) const override {
    if (icc.empty() || icc[0] != 'D') return nullptr;
    return make('D', 42);
  }
  std::shared_ptr<const color::CmsProfile> builtin(std::string_view id) const override {
    return id == "srgb" ? make('R', 1) : nullptr;  // no default CMYK transforms: plain formulas
  }
  std::shared_ptr<const color::CmsTransform> make_transform(const std::shared_ptr<const color::CmsProfile>& s,
                                                            const std::shared_ptr<const color::CmsProfile>&,
                                                            const color::CmsTransformOptions&) const override {
    auto t = std::make_shared<Affine>();
    t->to_rgb = s->is_cmyk();
    return t;
  }
};

TEST(FlattenToSurface, CmykDocumentKeepsItsOwnProfile) {
  color::install_cms_engine(std::make_shared<Engine>());
  color::convert::testing::reset_cmyk_state();
  doc::Document d = make_doc(300, 300, ColorMode::Cmyk, SampleType::U8);
  d.icc_profile = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{'D', 1, 2});
  const std::vector<float> ink{0.2f, 0.4f, 0.6f, 0.0f, 1.0f};
  d.layers.push_back(raster_layer("ink", solid(d.layer_format(), {0, 0, 300, 300}, ink)));
  const color::PixelFormat format{ColorMode::Cmyk, SampleType::F32, false};
  for (std::size_t threads : {std::size_t{1}, std::size_t{8}}) {
    base::par::ThreadLimit limit(threads);
    auto s = flatten_to_surface(d, format, std::nullopt);
    ASSERT_TRUE(s);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{299, 299}, std::pair{150, 20}}) {
      std::vector<float> px(4);
      s->read_pixel(x, y, px);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(px[static_cast<std::size_t>(c)], ink[static_cast<std::size_t>(c)], 1e-5f);
    }
  }
  color::install_cms_engine(nullptr);
  color::convert::testing::reset_cmyk_state();
}

TEST(RenderLayer, LoneLayerWithoutDocument) {
  Layer bg = noisy_layer("Background", {0, 0, 40, 40}, 3);
  bg.locks.transparency = true;
  bg.advanced.knockout = doc::advanced::Knockout::Deep;
  auto alone = render_layer(bg, {0, 0, 40, 40});
  ASSERT_TRUE(alone);
  // Knockout without a document reveals transparency, so a lone layer
  // knocks itself out to nothing but its own pixels.
  DocCtx dc(make_doc(1, 1));
  Buffer expected = Buffer::transparent({0, 0, 40, 40});
  auto content = render_content(bg, expected.rect, dc.ctx);
  ASSERT_TRUE(content);
  for (std::size_t i = 0; i < expected.pixels.size(); ++i)
    expected.pixels[i] =
        pixel_blend::composite(BlendMode::Normal, Px{0, 0, 0, 0}, content->pixels[i], 1.0f, RenderModes{});
  EXPECT_TRUE(same_bits(*alone, expected));
  // Large rectangles are tiled and give the same pixels.
  Layer big = noisy_layer("big", {0, 0, 700, 300}, 4, BlendMode::Multiply, 0.5f);
  auto whole = render_layer(big, {-10, -10, 700, 300});
  ASSERT_TRUE(whole);
  Buffer part = Buffer::transparent({-10, -10, 200, 200});
  copy_into(part, *whole);
  auto direct = render_layer(big, {-10, -10, 200, 200});
  EXPECT_TRUE(same_bits(*direct, part));
}

// The drop shadow of a styled group is built from the group's content,
// rendered in bands on the pool. In a 32-bit document the group's colour
// reaches 1 only with the unclipped Linear Dodge, and only then does the
// blend-if child show and make the group opaque: every band must see the
// document's 32-bit arithmetic for the shadow to be black all along.
TEST(RenderTiled, StyledGroupContentKeepsTheDocumentArithmetic) {
  doc::Document d = make_doc(1024, 768, ColorMode::Rgb, SampleType::F32);
  d.layers.push_back(raster_layer("Background", solid(kRgbaF, {0, 0, 1024, 768}, {1, 1, 1, 1})));
  const Rect area{0, 0, 900, 768};
  Layer shown_if_bright = raster_layer("blend-if", solid(kRgbaF, area, {0.2f, 0.2f, 0.2f, 1}));
  shown_if_bright.blend_if.set(0, {doc::blend_if::BlendRange{}, doc::blend_if::BlendRange{{230, 230}, {255, 255}}});
  Layer g = group_layer("styled",
                        {raster_layer("base", solid(kRgbaF, area, {0.8f, 0.8f, 0.8f, 0.5f})),
                         raster_layer("add", solid(kRgbaF, area, {0.7f, 0.7f, 0.7f, 0.5f}), BlendMode::LinearDodge),
                         std::move(shown_if_bright)},
                        BlendMode::Normal);
  doc::effects::Shadow shadow;
  shadow.common = {true, BlendMode::Normal, 1.0f};
  shadow.color = color::Color{ColorMode::Rgb, {0, 0, 0, 0}, 1.0f};
  shadow.angle = 180.0f;
  shadow.distance = 40.0f;
  g.effects.items.push_back(doc::effects::Effect{std::in_place_index<doc::effects::kDropShadow>, shadow});
  d.layers.push_back(std::move(g));
  for (std::size_t threads : {std::size_t{1}, base::par::thread_count()}) {
    SCOPED_TRACE(threads);
    base::par::ThreadLimit limit(threads);
    fx_cache::purge_effect_cache();
    const Buffer b = render(d, {0, 0, 1024, 768});
    std::int32_t grey_rows = 0;
    for (std::int32_t y = 0; y < 768; ++y)
      if (at(b, 920, y) != (Px{0, 0, 0, 1})) ++grey_rows;
    EXPECT_EQ(grey_rows, 0);
    EXPECT_NEAR(at(b, 10, 500)[0], 0.2f, 1e-6f);
    EXPECT_EQ(at(b, 1000, 500), (Px{1, 1, 1, 1}));
  }
}

}  // namespace render_test
}  // namespace quorvantis::compose::test
