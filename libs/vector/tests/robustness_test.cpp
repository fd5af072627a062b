// Outside input (documents, imported files) may carry any numbers: every
// public entry point must finish and keep its values in range.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "quorvantis/vector/mask.h"
#include "quorvantis/vector/render.h"
#include "quorvantis/vector/shapes.h"
#include "test_util.h"

namespace quorvantis::vector {
namespace {

using doc::vector::Knot;
using geom::Point;

constexpr double kInf = std::numeric_limits<double>::infinity();
const std::vector<double> kSpecial = {0, 1, -1, 0.5, 7.25, 1e-300, 1e300, -1e308, 1.7e308, std::nan(""),
                                      kInf, -kInf, 2147483648.0, -2147483649.0};

void expect_unit(const std::vector<float>& values) {
  for (float v : values) {
    ASSERT_GE(v, 0.0f);
    ASSERT_LE(v, 1.0f);
  }
}

TEST(Robustness, ArbitraryNumbersNeverFault) {
  std::mt19937 rng(7);
  auto pick = [&](const std::vector<double>& from) { return from[rng() % from.size()]; };
  auto coord = [&]() { return rng() % 3 == 0 ? pick(kSpecial) : std::uniform_real_distribution<double>(-4, 20)(rng); };
  auto point = [&]() { return Point{coord(), coord()}; };
  const Rect rect{-8, -8, 24, 24};
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    doc::vector::ShapeLayer s;
    const int subpaths = static_cast<int>(rng() % 4);
    for (int i = 0; i < subpaths; ++i) {
      doc::vector::Subpath sp;
      sp.closed = rng() % 2 == 0;
      sp.op = static_cast<doc::vector::PathOp>(rng() % 5);
      const int knots = static_cast<int>(rng() % 6);
      for (int k = 0; k < knots; ++k) sp.knots.push_back(Knot{point(), point(), point(), false});
      s.path.subpaths.push_back(sp);
    }
    s.path.fill_rule = static_cast<doc::vector::FillRule>(rng() % 2);
    s.path.inverted = rng() % 4 == 0;
    s.fill = doc::Fill{color::Color{color::ColorMode::Rgb, {1, 0.5f, 0, 0}, 1}};
    doc::vector::ShapeStroke st;
    st.width = static_cast<float>(pick({0, 1, 3, std::nan(""), kInf, 250, 0.001}));
    st.align = static_cast<doc::vector::StrokeAlign>(rng() % 3);
    st.cap = static_cast<doc::vector::LineCap>(rng() % 3);
    st.join = static_cast<doc::vector::LineJoin>(rng() % 3);
    st.miter_limit = static_cast<float>(pick({0, 1, 4, std::nan(""), kInf}));
    s.stroke = st;

    const Surface out = render_shape(s, {color::ColorMode::Lab, color::SampleType::U16, true}, rect);
    expect_unit(out.read_region(rect).value());
    expect_unit(vector_mask_values(doc::vector::VectorMask{s.path, true, true, 0.5f, 3}, rect));
    expect_unit(CompiledVectorMask::create(doc::vector::VectorMask{s.path, true, true, 1, 0}).render_sequential(rect));
  }
}

TEST(Robustness, LiveShapesOfAnyNumbers) {
  std::mt19937 rng(11);
  auto pick = [&]() { return kSpecial[rng() % kSpecial.size()]; };
  for (int round = 0; round < 60; ++round) {
    const std::array<double, 4> r{pick(), pick(), pick(), pick()};
    for (const auto& path : {shapes::rect(r[0], r[1], r[2], r[3]), shapes::rounded_rect({pick(), pick(), pick(), pick()}, r[0], r[1], r[2], r[3]),
                             shapes::ellipse(r[0], r[1], r[2], r[3]),
                             shapes::polygon(static_cast<std::uint32_t>(rng()), r[0], r[1], r[2], r[3], pick()),
                             shapes::line(r[0], r[1], r[2], r[3], pick())}) {
      ASSERT_EQ(path.subpaths.size(), 1u);
      expect_unit(fill_rasterizer(path, 0.01).render({-3, -3, 5, 5}));
    }
  }
}

}  // namespace
}  // namespace quorvantis::vector
