#pragma once
// The golden scenes: one small document per effect kind, per fill kind and a
// split shape with a clipped layer. Shared by the CPU golden images and the
// GPU compositor's parity tests.

#include <functional>

#include "fx_test_support.h"

namespace quorvantis::compose::test {
namespace golden_test {

constexpr std::int32_t kSide = 64;
constexpr Rect kCanvas{0, 0, kSide, kSide};

inline doc::Document base_doc() {
  doc::Document d = make_doc(kSide, kSide);
  d.layers.push_back(box_layer("Background", kCanvas, {0.88f, 0.88f, 0.85f, 1}));
  return d;
}

inline Layer disc_layer() { return raster_layer("disc", disc(kCanvas, 32, 32, 17, {0.85f, 0.2f, 0.2f, 1})); }

inline doc::Document with_effect(de::Effect e) {
  doc::Document d = base_doc();
  d.layers.push_back(styled(disc_layer(), {std::move(e)}));
  return d;
}

struct Scene {
  const char* name;
  std::function<doc::Document()> build;
};

inline std::vector<Scene> scenes() {
  using E = de::Effect;
  std::vector<Scene> out;
  out.push_back({"drop_shadow", [] {
                   de::Shadow s = shadow(6, 8, 0.1f);
                   s.common.opacity = 0.8f;
                   return with_effect(E{std::in_place_index<de::kDropShadow>, s});
                 }});
  out.push_back({"inner_shadow", [] {
                   de::Shadow s = shadow(5, 6);
                   s.color = rgb(0.1f, 0.1f, 0.5f);
                   return with_effect(E{std::in_place_index<de::kInnerShadow>, s});
                 }});
  out.push_back({"outer_glow", [] {
                   de::Glow g = glow(10);
                   g.common.opacity = 0.9f;
                   return with_effect(E{std::in_place_index<de::kOuterGlow>, g});
                 }});
  out.push_back({"inner_glow", [] {
                   de::Glow g = glow(8, de::GlowTechnique::Precise);
                   g.paint = rgb(1, 1, 1);
                   g.source = de::GlowSource::Edge;
                   return with_effect(E{std::in_place_index<de::kInnerGlow>, g});
                 }});
  out.push_back({"stroke", [] {
                   const auto paint = two_stop_gradient(rgb(0, 0.2f, 1), rgb(0, 0.9f, 0.3f));
                   return with_effect(E{std::in_place_index<de::kStroke>,
                                        stroke_fx(4, de::StrokePosition::Outside, paint)});
                 }});
  out.push_back({"color_overlay", [] {
                   return with_effect(E{std::in_place_index<de::kColorOverlay>,
                                        de::ColorOverlay{on(0.6f, BlendMode::Multiply), rgb(0.2f, 0.8f, 0.2f)}});
                 }});
  out.push_back({"gradient_overlay", [] {
                   de::GradientOverlay g{on(), two_stop_gradient(rgb(1, 0.9f, 0.1f), rgb(0.4f, 0, 0.6f),
                                                                 doc::GradientStyle::Radial),
                                         false};
                   return with_effect(E{std::in_place_index<de::kGradientOverlay>, g});
                 }});
  out.push_back({"pattern_overlay", [] {
                   de::PatternOverlay p;
                   p.common = on(0.8f);
                   p.name = "checker";
                   p.scale = 1.0f;
                   p.angle = 30.0f;
                   doc::Document d = with_effect(E{std::in_place_index<de::kPatternOverlay>, p});
                   d.patterns.push_back(checker());
                   return d;
                 }});
  out.push_back({"satin", [] {
                   de::Satin s;
                   s.common = on(0.6f, BlendMode::Multiply);
                   s.color = rgb(0, 0, 0);
                   s.angle = 19.0f;
                   s.distance = 8.0f;
                   s.size = 10.0f;
                   return with_effect(E{std::in_place_index<de::kSatin>, s});
                 }});
  out.push_back({"bevel", [] {
                   return with_effect(E{std::in_place_index<de::kBevelEmboss>, bevel(de::BevelStyle::InnerBevel)});
                 }});
  out.push_back({"fill_gradient", [] {
                   doc::GradientFill g;
                   g.stops = {{0.0f, rgb(0.1f, 0.2f, 0.9f)}, {0.6f, rgb(1, 1, 1)}, {1.0f, rgb(0.9f, 0.5f, 0)}};
                   g.midpoints = {0.25f, 0.5f};
                   g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.4f}};
                   g.angle = 30.0f;
                   g.style = doc::GradientStyle::Linear;
                   doc::Document d = base_doc();
                   d.layers.push_back(Layer::create("gradient", doc::Fill{g}));
                   return d;
                 }});
  out.push_back({"fill_pattern", [] {
                   doc::PatternFill p;
                   p.name = "checker";
                   p.scale = 2.0f;
                   p.angle = 30.0f;
                   doc::Document d = base_doc();
                   Layer l = Layer::create("pattern", doc::Fill{p});
                   l.vector_mask = doc::vector::VectorMask{rect_path(10.5, 12, 54, 50.5)};
                   d.layers.push_back(std::move(l));
                   d.patterns.push_back(checker());
                   return d;
                 }});
  out.push_back({"shape_split", [] {
                   doc::vector::ShapeStroke st;
                   st.width = 6.0f;
                   st.paint = rgb(0.1f, 0.1f, 0.6f);
                   st.align = doc::vector::StrokeAlign::Center;
                   doc::Document d = base_doc();
                   d.layers.push_back(with_rendering(
                       shape_layer("shape", rect_path(14, 14, 50, 50), doc::Fill{rgb(0.9f, 0.6f, 0.1f)}, st), kCanvas));
                   Layer stripes = raster_layer("stripes", painted(kRgba8, kCanvas, [](std::int32_t x, std::int32_t) {
                                                  return x % 8 < 4 ? std::vector<float>{0.2f, 0.7f, 0.3f, 1}
                                                                   : std::vector<float>{0, 0, 0, 0};
                                                }));
                   stripes.clipped = true;
                   d.layers.push_back(std::move(stripes));
                   return d;
                 }});
  return out;
}

}  // namespace golden_test
}  // namespace quorvantis::compose::test
