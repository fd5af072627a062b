#include <gtest/gtest.h>

#include "fx_test_support.h"
#include "quorvantis/compose/bounds.h"
#include "quorvantis/compose/reduced.h"

namespace quorvantis::compose::test {
namespace reduced_test {

Buffer reduced(const doc::Document& d, const Rect& region, std::uint32_t w, std::uint32_t h,
               std::optional<Rect> window = std::nullopt) {
  auto b = render_reduced_in_bands(d, region, w, h, window);
  EXPECT_TRUE(b.has_value());
  return b ? std::move(*b) : Buffer{};
}

TEST(ReducedRender, AlphaWeightedBoxes) {
  doc::Document d = make_doc(1000, 1000);
  // Each 10 x 10 block: its left half opaque red, its right half clear.
  d.layers.push_back(raster_layer("half", painted(kRgba8, {0, 0, 1000, 1000}, [](std::int32_t x, std::int32_t) {
                                    return x % 10 < 5 ? std::vector<float>{1, 0, 0, 1} : std::vector<float>{0, 0, 0, 0};
                                  })));
  const Buffer b = reduced(d, {0, 0, 1000, 1000}, 100, 100);
  ASSERT_EQ(b.rect, (Rect{0, 0, 100, 100}));
  for (const Px& p : b.pixels) ASSERT_EQ(p, (Px{1, 0, 0, 0.5f}));
  // A window gives the part of the same grid it covers.
  const Buffer w = reduced(d, {0, 0, 1000, 1000}, 100, 100, Rect{250, 250, 500, 600});
  EXPECT_EQ(w.rect, (Rect{25, 25, 50, 60}));
  EXPECT_EQ(at(w, 30, 40), at(b, 30, 40));
  EXPECT_EQ(reduced(d, {0, 0, 1000, 1000}, 100, 100, Rect{2000, 0, 2100, 10}).rect, Rect{});
}

TEST(ReducedRender, ColumnMapOfThreeColumns) {
  doc::Document d = make_doc(1000, 2);
  d.layers.push_back(raster_layer("thirds", painted(kRgba8, {0, 0, 1000, 2}, [](std::int32_t x, std::int32_t) {
                                    if (x < 333) return std::vector<float>{1, 0, 0, 1};
                                    if (x < 666) return std::vector<float>{0, 1, 0, 1};
                                    return std::vector<float>{0, 0, 1, 1};
                                  })));
  const Buffer b = reduced(d, {0, 0, 1000, 2}, 3, 1);
  ASSERT_EQ(b.pixels.size(), 3u);
  EXPECT_EQ(b.pixels[0], (Px{1, 0, 0, 1}));
  EXPECT_EQ(b.pixels[1], (Px{0, 1, 0, 1}));
  EXPECT_EQ(b.pixels[2], (Px{0, 0, 1, 1}));
}

TEST(ReducedRender, HugeRegionIsRefusedBeforeItsMapsAreAllocated) {
  doc::Document d = make_doc(10, 10);
  setenv("QUORVANTIS_RAM_MB", "64", 1);
  // 2^32 columns: 16 GB of column map for a 4 x 1 result.
  const auto r = render_reduced_in_bands(d, Rect{INT32_MIN, 0, INT32_MAX, 1}, 4, 1, std::nullopt);
  unsetenv("QUORVANTIS_RAM_MB");
  EXPECT_FALSE(r.has_value());
}

TEST(ReducedRender, SizesAreNeverEnlarged) {
  doc::Document d = make_doc(1000, 500);
  d.layers.push_back(noisy_layer("noise", {0, 0, 1000, 500}, 1));
  const Buffer full = reduced(d, {0, 0, 1000, 500}, 2000, 2000);
  EXPECT_EQ(full.rect, (Rect{0, 0, 1000, 500}));
  EXPECT_TRUE(same_bits(full, render(d, {0, 0, 1000, 500})));
  EXPECT_EQ(reduced(d, {0, 0, 1000, 500}, 0, 10).rect, (Rect{0, 0, 1, 10}));
  // An empty region: transparent pixels, the zero side counting as 1.
  const Buffer empty = reduced(d, {0, 0, 100, 0}, 50, 50);
  EXPECT_EQ(empty.rect, (Rect{0, 0, 50, 1}));
  EXPECT_EQ(empty.pixels[7], (Px{0, 0, 0, 0}));
  EXPECT_EQ(reduced(d, {0, 0, 100, 0}, 50, 50, Rect{0, 0, 10, 10}).rect, Rect{});
}

TEST(Thumbnail, SizesAndProxyFactors) {
  struct Case {
    std::uint32_t w, h, max_side;
    ThumbnailPlan plan;
  } cases[] = {
      {4000, 3000, 256, {256, 192, 7}},
      {10000, 8000, 256, {256, 205, 19}},
      {100, 50, 256, {100, 50, 0}},
      {0, 0, 256, {1, 1, 0}},
      {20000, 20000, 4'000'000'000u, {20000, 20000, 0}},
  };
  for (const Case& c : cases) {
    const auto plan = thumbnail_plan(make_doc(static_cast<std::int32_t>(c.w), static_cast<std::int32_t>(c.h)), c.max_side);
    EXPECT_EQ(plan.width, c.plan.width);
    EXPECT_EQ(plan.height, c.plan.height);
    EXPECT_EQ(plan.factor, c.plan.factor);
  }
}

TEST(Thumbnail, LargeFaithfulDocumentsGoThroughAProxy) {
  doc::Document d = make_doc(5000, 4000);  // 20 Mi pixels, factor 9
  d.layers.push_back(box_layer("box", {900, 900, 3100, 2800}, {0.2f, 0.6f, 0.9f, 1}));
  const auto via_proxy = thumbnail_buffer(d, 256);
  ASSERT_TRUE(via_proxy);
  const doc::Document small = proxy::proxy_document(d, 9);
  EXPECT_TRUE(same_bits(*via_proxy, reduced(small, {0, 0, 556, 445}, 256, 205)));
  // A style makes the proxy unfaithful: the full document is reduced.
  d.layers[0] = styled(std::move(d.layers[0]), {de::Effect{std::in_place_index<de::kColorOverlay>,
                                                           de::ColorOverlay{on(), rgb(1, 0, 0)}}});
  const auto direct = thumbnail_buffer(d, 256);
  ASSERT_TRUE(direct);
  EXPECT_TRUE(same_bits(*direct, reduced(d, {0, 0, 5000, 4000}, 256, 205)));
}

TEST(Proxy, Faithfulness) {
  doc::Document d = make_doc(10, 10);
  d.layers.push_back(box_layer("plain", {0, 0, 5, 5}));
  EXPECT_TRUE(proxy::proxy_faithful(d));
  Layer hidden = styled(box_layer("hidden", {0, 0, 5, 5}), {de::Effect{std::in_place_index<de::kDropShadow>, shadow(1, 1)}});
  hidden.visible = false;
  d.layers.push_back(group_layer("g", {std::move(hidden)}));
  EXPECT_FALSE(proxy::proxy_faithful(d));
  d.layers.pop_back();
  Layer masked = box_layer("masked", {0, 0, 5, 5});
  masked.vector_mask = doc::vector::VectorMask{rect_path(1, 1, 4, 4)};
  d.layers.push_back(masked);
  EXPECT_FALSE(proxy::proxy_faithful(d));
  d.layers.back().vector_mask->enabled = false;
  EXPECT_TRUE(proxy::proxy_faithful(d));
  // A stroked shape is split from its path when visible layers clip to it.
  d.layers.push_back(shape_layer("stroked", rect_path(1, 1, 4, 4), std::nullopt, doc::vector::ShapeStroke{}));
  Layer clip = box_layer("clip", {0, 0, 5, 5});
  clip.clipped = true;
  d.layers.push_back(clip);
  EXPECT_FALSE(proxy::proxy_faithful(d));
  d.layers.back().visible = false;
  EXPECT_TRUE(proxy::proxy_faithful(d));
}

TEST(Proxy, DocumentShrinksSizeSurfacesAndArtboards) {
  doc::Document d = make_doc(1000, 1001);
  Layer board = group_layer("board", {box_layer("child", {0, 0, 9, 9})}, BlendMode::Normal);
  board.group()->artboard = doc::comps::Artboard{};
  board.group()->artboard->rect = Rect{-5, 10, 301, 600};
  d.layers.push_back(std::move(board));
  d.selection = solid(color::PixelFormat{ColorMode::Grayscale, SampleType::U8, false}, {0, 0, 30, 30}, {1});
  const doc::Document p = proxy::proxy_document(d, 3);
  EXPECT_EQ(p.size.width, 334u);
  EXPECT_EQ(p.size.height, 334u);
  EXPECT_EQ(p.layers[0].group()->artboard->rect, (Rect{-1, 4, 101, 200}));
  EXPECT_EQ(bounds::content_bounds(std::get<raster::Surface>(p.layers[0].group()->children[0].content)),
            (Rect{0, 0, 3, 3}));
  EXPECT_EQ(bounds::content_bounds(*p.selection), (Rect{0, 0, 10, 10}));
  EXPECT_EQ(p.layers[0].id, d.layers[0].id);
  // Factor 1 is a plain copy.
  EXPECT_EQ(proxy::proxy_document(d, 1).size.height, 1001u);
}

TEST(Proxy, DownsamplePointSamplesTopLeftPixels) {
  raster::Surface s = raster::Surface::with_default(kRgba8, std::vector<float>{0, 0, 1, 1});
  s.write_pixel(1, 1, std::vector<float>{1, 0, 0, 1});
  s.write_pixel(2, 2, std::vector<float>{0, 1, 0, 1});
  const raster::Surface r = proxy::downsample(s, 2);
  EXPECT_EQ(r.default_pixel(), s.default_pixel());
  EXPECT_EQ(bounds::content_bounds(r), (Rect{1, 1, 2, 2}));
  EXPECT_EQ(r.rgba(0, 0), (Px{0, 0, 1, 1}));  // source (0, 0): the default pixel
  EXPECT_EQ(r.rgba(1, 1), (Px{0, 1, 0, 1}));  // source (2, 2)
  // Negative coordinates round outwards.
  raster::Surface n = raster::Surface::create(kRgba8);
  n.write_pixel(-3, -4, std::vector<float>{1, 1, 1, 1});
  EXPECT_EQ(proxy::downsample(n, 2).rgba(-2, -2), (Px{0, 0, 0, 0}));
  EXPECT_EQ(proxy::downsample(n, 3).rgba(-1, -2), (Px{0, 0, 0, 0}));
  EXPECT_EQ(proxy::downsample(n, 1), n);
  EXPECT_TRUE(proxy::downsample(raster::Surface::create(kRgba8), 4).tiles().empty());
}

// Every output pixel holds the bytes of source pixel (X k, Y k), across tile
// edges, negative coordinates, sparse tiles and formats of several widths;
// no output tile is left holding only default pixels.
TEST(Proxy, DownsampleMatchesPointSamples) {
  const color::PixelFormat gray8{ColorMode::Grayscale, SampleType::U8, false};
  const color::PixelFormat rgba16{ColorMode::Rgb, SampleType::U16, true};
  struct Case {
    color::PixelFormat format;
    std::uint32_t factor;
  };
  const Case cases[] = {{kRgba8, 2}, {kRgba8, 3}, {gray8, 5}, {rgba16, 3}, {kRgbaF, 7}, {kRgba8, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "channels " << c.format.channels() << " factor " << c.factor);
    raster::Surface s = raster::Surface::with_default(c.format, std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f});
    const auto value = [](std::int32_t x, std::int32_t y) {
      return std::vector<float>{static_cast<float>((x * 7 + y * 3) & 255) / 255.0f,
                                static_cast<float>((x ^ y) & 255) / 255.0f, static_cast<float>(y & 255) / 255.0f,
                                static_cast<float>(x & 1)};
    };
    const Rect painted_rects[] = {{-700, -300, 650, 420}, {1500, 900, 1520, 910}, {-40000, 5, -39990, 9}};
    for (const Rect& r : painted_rects) {
      const raster::Surface p = painted(c.format, r, value);
      for (const auto& [coord, tile] : p.tiles()) s.insert_tile(coord, tile);
    }
    const raster::Surface out = proxy::downsample(s, c.factor);
    EXPECT_EQ(out.default_pixel(), s.default_pixel());
    const std::int64_t k = c.factor;
    const std::size_t pb = c.format.pixel_bytes();
    const auto down = [k](std::int32_t v) { return static_cast<std::int32_t>(v >= 0 ? v / k : -((-v + k - 1) / k)); };
    for (const Rect& r : painted_rects) {
      const Rect near{down(r.x0) - 2, down(r.y0) - 2, down(r.x1) + 2, down(r.y1) + 2};
      const auto got = out.to_interleaved(near);
      ASSERT_TRUE(got.has_value());
      std::size_t i = 0;
      for (std::int32_t y = near.y0; y < near.y1; ++y)
        for (std::int32_t x = near.x0; x < near.x1; ++x, i += pb) {
          const auto sx = static_cast<std::int32_t>(x * k), sy = static_cast<std::int32_t>(y * k);
          const auto want = s.to_interleaved({sx, sy, sx + 1, sy + 1});
          ASSERT_TRUE(std::equal(want->begin(), want->end(), got->begin() + static_cast<std::ptrdiff_t>(i)))
              << "at " << x << ", " << y;
        }
    }
    raster::Surface pruned = out;
    pruned.prune();
    EXPECT_EQ(pruned.tiles().size(), out.tiles().size());
  }
}

}  // namespace reduced_test
}  // namespace quorvantis::compose::test
