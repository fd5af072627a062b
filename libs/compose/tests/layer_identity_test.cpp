#include <gtest/gtest.h>

#include "compose_test_support.h"
#include "quorvantis/compose/layer_identity.h"

namespace quorvantis::compose::layer_identity {
namespace layer_identity_test {

using test::kRgba8;

std::uint64_t identity(const doc::Layer& l) {
  base::SipHasher13 h;
  layer_identity(l, h);
  return h.finish();
}

TEST(LayerIdentity, SurfaceFingerprints) {
  raster::Surface s = test::solid(kRgba8, {0, 0, 300, 10}, {1, 0, 0, 1});
  const raster::Surface copy = s;
  EXPECT_EQ(surface_fp(s), surface_fp(copy));
  s.write_pixel(5, 5, std::vector<float>{0, 1, 0, 1});
  EXPECT_NE(surface_fp(s), surface_fp(copy));
  // Empty surfaces differ by format and default pixel only.
  const auto a = raster::Surface::create(kRgba8);
  const auto b = raster::Surface::with_default(kRgba8, std::vector<float>{0, 0, 0, 1});
  EXPECT_NE(surface_fp(a), surface_fp(b));
  EXPECT_EQ(surface_fp(a), surface_fp(raster::Surface::create(kRgba8)));
}

TEST(LayerIdentity, WhatTakesPart) {
  doc::Layer l = test::raster_layer("l", test::solid(kRgba8, {0, 0, 8, 8}, {1, 1, 1, 1}));
  l.mask = doc::LayerMask::reveal_all();
  const std::uint64_t base = identity(l);
  EXPECT_EQ(identity(doc::Layer(l)), base);
  struct Case {
    const char* name;
    std::function<void(doc::Layer&)> change;
    bool changes;
  };
  const Case cases[] = {
      {"opacity", [](doc::Layer& x) { x.opacity = 0.3f; }, false},
      {"fill opacity", [](doc::Layer& x) { x.fill_opacity = 0.3f; }, true},
      {"mask density", [](doc::Layer& x) { x.mask->density = 0.3f; }, true},
      {"mask feather", [](doc::Layer& x) { x.mask->feather = 2.0f; }, true},
      {"effects", [](doc::Layer& x) { x.effects.enabled = false; }, true},
      {"vector mask", [](doc::Layer& x) { x.vector_mask = doc::vector::VectorMask{}; }, true},
  };
  for (const Case& c : cases) {
    doc::Layer x = l;
    c.change(x);
    EXPECT_EQ(identity(x) != base, c.changes) << c.name;
  }
  // A child's blend mode inside a group.
  doc::Layer g = test::group_layer("g", {l});
  const auto gid = identity(g);
  g.group()->children[0].blend = color::BlendMode::Screen;
  EXPECT_NE(identity(g), gid);
}

TEST(LayerIdentity, FillCacheAndAbsentRenderings) {
  const doc::Fill red{color::Color{color::ColorMode::Rgb, {1, 0, 0, 0}, 1.0f}};
  doc::Layer f = doc::Layer::create("f", red);
  const auto without = identity(f);
  f.fill_cache = doc::FillCache{red, test::solid(kRgba8, {0, 0, 4, 4}, {1, 0, 0, 1})};
  EXPECT_NE(identity(f), without);
  f.fill_cache->fill = doc::Fill{color::Color{}};
  EXPECT_EQ(identity(f), without);
  // A text layer without a rendering feeds 0.
  doc::Layer t = doc::Layer::create("t", doc::TextLayer{});
  base::SipHasher13 h;
  h.write_u64(t.id.value);
  h.write_u32(std::bit_cast<std::uint32_t>(t.fill_opacity));
  h.write_u64(0);
  h.write_str(base::debug_text(t.effects));
  h.write_u8(0xFE);
  EXPECT_EQ(identity(t), h.finish());
}

}  // namespace layer_identity_test
}  // namespace quorvantis::compose::layer_identity
