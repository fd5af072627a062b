#include "quorvantis/vector/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "quorvantis/base/par.h"
#include "quorvantis/color/convert.h"
#include "test_util.h"

namespace quorvantis::vector {
namespace {

using color::Color;
using color::ColorMode;
using color::SampleType;
using doc::vector::ShapeLayer;
using doc::vector::ShapeStroke;
using doc::vector::StrokeAlign;
using fixtures::path_of;
using fixtures::polyline_subpath;
using fixtures::square;

constexpr Color kRed{ColorMode::Rgb, {1, 0, 0, 0}, 1};
constexpr Color kBlue{ColorMode::Rgb, {0, 0, 1, 0}, 1};
constexpr Color kWhite{ColorMode::Rgb, {1, 1, 1, 0}, 1};
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr PixelFormat kRgbaF{ColorMode::Rgb, SampleType::F32, true};

ShapeLayer shape(doc::vector::Path path, std::optional<doc::Fill> fill, std::optional<ShapeStroke> stroke = {}) {
  ShapeLayer s;
  s.path = std::move(path);
  s.fill = std::move(fill);
  s.stroke = std::move(stroke);
  return s;
}

ShapeLayer red_square() { return shape(path_of({polyline_subpath(square(10, 10, 20, 20))}), doc::Fill{kRed}); }

ShapeStroke stroke_of(float width, Color paint, StrokeAlign align = StrokeAlign::Center, float opacity = 1) {
  ShapeStroke s;
  s.width = width;
  s.paint = doc::Fill{paint};
  s.align = align;
  s.opacity = opacity;
  return s;
}

std::vector<float> pixels(const Surface& s, const Rect& r) { return s.read_region(r).value(); }

TEST(RenderShape, SolidSquareFillsExactlyItsPixels) {
  const Surface s = render_shape(red_square(), kRgba8, {0, 0, 100, 100});
  EXPECT_EQ(s.format(), kRgba8);
  EXPECT_EQ(s.tiles().size(), 1u);
  EXPECT_EQ(s.content_bounds(), (Rect{10, 10, 20, 20}));
  const auto px = pixels(s, {0, 0, 100, 100});
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      const bool in = x >= 10 && x < 20 && y >= 10 && y < 20;
      const std::size_t i = static_cast<std::size_t>(y * 100 + x) * 4;
      const std::vector<float> got(px.begin() + static_cast<std::ptrdiff_t>(i),
                                   px.begin() + static_cast<std::ptrdiff_t>(i + 4));
      ASSERT_EQ(got, in ? std::vector<float>({1, 0, 0, 1}) : std::vector<float>({0, 0, 0, 0})) << x << "," << y;
    }
  }
}

TEST(RenderShape, ColourModesOfTheTarget) {
  struct Case {
    std::string name;
    PixelFormat format;
    Color fill;
    std::vector<float> inside;
  };
  std::vector<Case> cases = {
      {"grey", {ColorMode::Grayscale, SampleType::F32, true}, kRed, {0.299f, 1}},
      {"bitmap as grey", {ColorMode::Bitmap, SampleType::F32, false}, kWhite, {0.299f + 0.587f + 0.114f}},
      {"rgb without alpha", {ColorMode::Rgb, SampleType::F32, false}, kRed, {1, 0, 0}},
      {"multichannel", {ColorMode::Multichannel, SampleType::F32, true}, kRed, {1, 0, 0, 1}},
  };
  if (color::convert::srgb_to_cmyk_transform() == nullptr) {
    cases.push_back({"cmyk by formula", {ColorMode::Cmyk, SampleType::F32, true}, kRed, {0, 1, 1, 0, 1}});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = red_square();
    s.fill = doc::Fill{c.fill};
    const Surface out = render_shape(s, c.format, {0, 0, 40, 40});
    EXPECT_EQ(pixels(out, {15, 15, 16, 16}), c.inside);
    EXPECT_EQ(pixels(out, {5, 5, 6, 6}), std::vector<float>(c.inside.size(), 0.0f));
  }
  // White in Lab: L 100, a and b 0, stored as 1, 128/255, 128/255.
  auto s = red_square();
  s.fill = doc::Fill{kWhite};
  const auto lab = pixels(render_shape(s, {ColorMode::Lab, SampleType::F32, false}, {0, 0, 40, 40}), {15, 15, 16, 16});
  ASSERT_EQ(lab.size(), 3u);
  EXPECT_NEAR(lab[0], 1.0f, 1e-3);
  EXPECT_NEAR(lab[1], 128.0f / 255, 1e-3);
  EXPECT_NEAR(lab[2], 128.0f / 255, 1e-3);
}

TEST(RenderShape, EdgePixelsWithoutAlphaGetTheFullColour) {
  auto s = red_square();
  s.path = path_of({polyline_subpath(square(10.5, 10, 20, 20))});
  const PixelFormat rgb{ColorMode::Rgb, SampleType::F32, false};
  EXPECT_EQ(pixels(render_shape(s, rgb, {0, 0, 40, 40}), {10, 15, 11, 16}), (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(pixels(render_shape(s, kRgbaF, {0, 0, 40, 40}), {10, 15, 11, 16}), (std::vector<float>{1, 0, 0, 0.5f}));
}

// Alpha along row y of the shape's colours over x0..x1.
std::vector<float> alpha_row(const CompiledShape& c, int y, int x0, int x1) {
  std::vector<float> out;
  for (const Rgba& p : c.render_rgba({x0, y, x1, y + 1})) out.push_back(p[3]);
  return out;
}

std::vector<float> band(int x0, int x1, std::vector<std::pair<int, int>> on) {
  std::vector<float> out;
  for (int x = x0; x < x1; ++x) {
    bool in = false;
    for (auto [a, b] : on) in = in || (x >= a && x < b);
    out.push_back(in ? 1.0f : 0.0f);
  }
  return out;
}

TEST(RenderShape, StrokeAlignment) {
  struct Case {
    std::string name;
    bool closed;
    StrokeAlign align;
    std::vector<std::pair<int, int>> painted;  // columns of row 40
  };
  const std::vector<Case> cases = {
      {"inside", true, StrokeAlign::Inside, {{20, 24}, {56, 60}}},
      {"outside", true, StrokeAlign::Outside, {{16, 20}, {60, 64}}},
      {"center", true, StrokeAlign::Center, {{18, 22}, {58, 62}}},
      // An open subpath is stroked centred, whatever the alignment, and has
      // no left side.
      {"open inside", false, StrokeAlign::Inside, {{58, 62}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto s = shape(path_of({polyline_subpath(square(20, 20, 60, 60), c.closed)}), std::nullopt,
                         stroke_of(4, kBlue, c.align));
    const auto compiled = CompiledShape::create(s, {0, 0, 80, 80}, 0.01);
    EXPECT_EQ(compiled.stroke_clip.has_value(), c.closed && c.align != StrokeAlign::Center);
    EXPECT_EQ(alpha_row(compiled, 40, 10, 70), band(10, 70, c.painted));
    // Nothing beyond the stroke's side, corners included.
    for (float a : alpha_row(compiled, c.align == StrokeAlign::Inside && c.closed ? 19 : 15, 0, 80)) EXPECT_EQ(a, 0.0f);
  }
}

TEST(RenderShape, StrokeOpacityAndWidth) {
  const auto base = red_square();
  auto over = base;
  over.stroke = stroke_of(2, kBlue, StrokeAlign::Inside, 1.5f);
  auto full = base;
  full.stroke = stroke_of(2, kBlue, StrokeAlign::Inside, 1.0f);
  EXPECT_EQ(render_shape(over, kRgba8, {0, 0, 40, 40}), render_shape(full, kRgba8, {0, 0, 40, 40}));
  // No stroke at zero opacity or width: the bounds are the fill's.
  for (auto [w, o] : {std::pair{0.0f, 1.0f}, std::pair{5.0f, 0.0f}, std::pair{std::nanf(""), 1.0f}}) {
    auto s = base;
    s.stroke = stroke_of(w, kBlue, StrokeAlign::Outside, o);
    const auto c = CompiledShape::create(s, {0, 0, 40, 40}, 0.01);
    EXPECT_FALSE(c.stroke);
    EXPECT_EQ(c.bounds, (Rect{10, 10, 21, 21}));
    EXPECT_EQ(render_shape(s, kRgba8, {0, 0, 40, 40}), render_shape(base, kRgba8, {0, 0, 40, 40}));
  }
  // Half a blue stroke over the red fill: opaque, halfway mixed.
  auto half = base;
  half.stroke = stroke_of(4, kBlue, StrokeAlign::Inside, 0.5f);
  const auto px = CompiledShape::create(half, {0, 0, 40, 40}, 0.01).render_rgba({11, 15, 12, 16});
  EXPECT_EQ(px[0], (Rgba{0.5f, 0, 0.5f, 1}));
}

TEST(RenderShape, PatternPaintDrawsNothing) {
  auto s = red_square();
  s.fill = doc::Fill{doc::PatternFill{}};
  s.stroke = stroke_of(2, Color{ColorMode::Rgb, {0, 0, 0, 0}, 1}, StrokeAlign::Outside);
  const Surface out = render_shape(s, kRgba8, {0, 0, 40, 40});
  EXPECT_EQ(out.content_bounds(), (Rect{8, 8, 22, 22}));
  EXPECT_EQ(pixels(out, {15, 15, 16, 16}), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_EQ(pixels(out, {9, 15, 10, 16}), (std::vector<float>{0, 0, 0, 1}));
}

TEST(RenderShape, InvertedFillCoversTheRectButItsInside) {
  auto s = red_square();
  s.path.inverted = true;
  const Surface out = render_shape(s, kRgbaF, {-300, 0, 100, 50});
  EXPECT_EQ(out.content_bounds(), (Rect{-300, 0, 100, 50}));
  EXPECT_EQ(pixels(out, {15, 15, 16, 16}), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_EQ(pixels(out, {-299, 49, -298, 50}), (std::vector<float>{1, 0, 0, 1}));
  // A filled inverted path without knots covers everything asked for.
  const Surface all = render_shape(shape(path_of({}, true), doc::Fill{kRed}), kRgbaF, {0, 0, 3, 3});
  EXPECT_EQ(pixels(all, {0, 0, 3, 3}), ([] {
              std::vector<float> v;
              for (int i = 0; i < 9; ++i) v.insert(v.end(), {1, 0, 0, 1});
              return v;
            })());
}

TEST(RenderShape, NothingToDraw) {
  const Rect r{0, 0, 50, 50};
  for (const auto& s : {shape(path_of({polyline_subpath(square(10, 10, 20, 20))}), std::nullopt),
                        shape(path_of({}), doc::Fill{kRed}), shape(path_of({polyline_subpath({{5, 5}})}), doc::Fill{kRed})}) {
    const Surface out = render_shape(s, kRgba8, r);
    EXPECT_TRUE(out.tiles().empty());
    EXPECT_EQ(out, Surface::create(kRgba8));
  }
  // A rect that misses the shape.
  EXPECT_TRUE(render_shape(red_square(), kRgba8, {30, 30, 60, 60}).tiles().empty());
  EXPECT_TRUE(render_shape(red_square(), kRgba8, {15, 15, 15, 60}).tiles().empty());
}

TEST(RenderShape, PiecesFollowTheTileGrid) {
  // A square straddling x = 256 and y = 256 touches four tiles.
  const auto s = shape(path_of({polyline_subpath(square(250, 250, 262, 262))}), doc::Fill{kRed});
  const Surface out = render_shape(s, kRgba8, {0, 0, 600, 600});
  std::vector<geom::TileCoord> coords;
  for (const auto& [c, t] : out.tiles()) coords.push_back(c);
  EXPECT_EQ(coords, (std::vector<geom::TileCoord>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
  EXPECT_EQ(out.content_bounds(), (Rect{250, 250, 262, 262}));
  // Rendering in parts, or with one thread, gives the same surface.
  base::par::ThreadLimit one(1);
  EXPECT_EQ(render_shape(s, kRgba8, {0, 0, 600, 600}), out);
}

TEST(RenderBands, BandsFollowTileRowsAndWriteInOrder) {
  Surface surface = Surface::create({ColorMode::Grayscale, SampleType::F32, false});
  std::vector<Rect> seen;
  std::mutex m;
  render_bands(surface, {-10, -300, 5, 600}, [&](const Rect& b) {
    {
      std::lock_guard lock(m);
      seen.push_back(b);
    }
    return std::vector<Piece>{Piece{{b.x0, b.y0, b.x0 + 1, b.y0 + 1}, {static_cast<float>(b.y1 - b.y0) / 256}}};
  });
  std::sort(seen.begin(), seen.end(), [](const Rect& a, const Rect& b) { return a.y0 < b.y0; });
  EXPECT_EQ(seen, (std::vector<Rect>{{-10, -300, 5, -256}, {-10, -256, 5, 0}, {-10, 0, 5, 256}, {-10, 256, 5, 512},
                                     {-10, 512, 5, 600}}));
  EXPECT_EQ(pixels(surface, {-10, -300, -9, -299}), (std::vector<float>{44.0f / 256}));
  EXPECT_EQ(pixels(surface, {-10, 0, -9, 1}), (std::vector<float>{1.0f}));
  render_bands(surface, {0, 0, 0, 10}, [&](const Rect&) -> std::vector<Piece> {
    ADD_FAILURE() << "an empty rect has no bands";
    return {};
  });
}

TEST(RenderShape, GradientFillAlignedWithTheLayer) {
  doc::GradientFill g;
  g.stops = {{0.0f, Color{ColorMode::Rgb, {0, 0, 0, 0}, 1}}, {1.0f, kWhite}};
  const auto s = shape(path_of({polyline_subpath(square(0, 0, 100, 10))}), doc::Fill{g});
  const auto rgba = CompiledShape::create(s, {0, 0, 500, 500}, 0.01).render_rgba({0, 5, 100, 6});
  for (int x = 0; x < 100; ++x) EXPECT_NEAR(rgba[static_cast<std::size_t>(x)][0], x / 100.0, 1e-6);
}

TEST(RenderShape, SurfaceHoldsTheColoursOfRenderRgba) {
  doc::GradientFill g;
  g.stops = {{0.0f, kRed}, {1.0f, Color{ColorMode::Rgb, {0, 1, 0, 0}, 0.5f}}};
  g.style = doc::GradientStyle::Radial;
  auto s = shape(path_of({polyline_subpath({{3.5, 2.25}, {290.5, 40}, {120, 280.75}})}), doc::Fill{g},
                 stroke_of(6, kBlue, StrokeAlign::Outside, 0.7f));
  s.stroke->dashes = {2, 1};
  s.stroke->cap = doc::vector::LineCap::Round;
  const Rect r{0, 0, 300, 300};
  const auto compiled = CompiledShape::create(s, r, 0.01);
  const auto rgba = compiled.render_rgba(r);
  const auto px = pixels(compiled.render(kRgbaF, r), r);
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    const Rgba want = rgba[i][3] > 0 ? rgba[i] : Rgba{0, 0, 0, 0};
    ASSERT_EQ((Rgba{px[4 * i], px[4 * i + 1], px[4 * i + 2], px[4 * i + 3]}), want) << i;
  }
}

TEST(RenderShape, DegenerateShapesNeverFault) {
  const double nan = std::nan("");
  auto s = shape(path_of({polyline_subpath({{nan, 0}, {1e308, -1e308}, {5, 5}, {-1e308, 3}}),
                          polyline_subpath({{0, 0}, {1e-300, 1e-300}}, false)}),
                 doc::Fill{kRed}, stroke_of(3, kBlue, StrokeAlign::Outside));
  const Surface out = render_shape(s, kRgba8, {-20, -20, 300, 40});
  for (float v : pixels(out, {-20, -20, 300, 40})) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
}

}  // namespace
}  // namespace quorvantis::vector
