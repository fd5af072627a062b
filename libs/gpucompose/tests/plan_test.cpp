#include "quorvantis/gpucompose/plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../compose/tests/compose_test_support.h"
#include "quorvantis/gpucompose/compositor_state.h"

namespace quorvantis::gpu::plan {
namespace {

using compose::test::kRgba8;
using compose::test::make_doc;
using compose::test::noisy_layer;
using compose::test::solid;
using color::BlendMode;
using color::ColorMode;
using color::SampleType;
using doc::Layer;

const Rect kCanvas{0, 0, 64, 64};
const doc::blend_if::RangePair kBlackCut{doc::blend_if::BlendRange{{10, 10}, {255, 255}}, doc::blend_if::BlendRange{}};

Layer full_layer(std::string name, int seed = 1) { return noisy_layer(std::move(name), kCanvas, seed); }

Layer group_of(std::string name, std::vector<Layer> children, BlendMode mode = BlendMode::Normal) {
  doc::GroupContent group;
  group.children = std::move(children);
  Layer l = Layer::create(std::move(name), std::move(group));
  l.blend = mode;
  return l;
}

Layer adjustment_layer(std::string name, doc::adjust::Adjustment adjustment) {
  return Layer::create(std::move(name), std::move(adjustment));
}

std::string kernels_of(const Plan& plan) {
  std::string out;
  for (const auto& pass : plan.passes) {
    if (!out.empty()) out += ' ';
    out += kKernelNames[static_cast<std::size_t>(pass.kernel)];
  }
  return out;
}

Plan planned(const doc::Document& document) {
  auto result = plan::plan(document);
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().display());
  return result ? std::move(*result) : Plan{};
}

TEST(Plan, EmptyDocumentIsOneClear) {
  const auto p = planned(make_doc(64, 64));
  EXPECT_EQ(kernels_of(p), "Clear");
  EXPECT_EQ(p.slots, 1u);
  EXPECT_EQ(p.out, 0u);
}

TEST(Plan, PlainStacksNeedThreeSlots) {
  for (const int count : {1, 2, 5, 12}) {
    for (const bool bounded : {false, true}) {
      auto d = make_doc(64, 64);
      for (int i = 0; i < count; ++i)
        d.layers.push_back(bounded ? noisy_layer("L", Rect{0, 0, 16, 16}, i) : full_layer("L", i));
      const auto p = planned(d);
      EXPECT_EQ(p.slots, count == 1 && !bounded ? 3u : 3u) << count << " bounded " << bounded;
      for (const auto& pass : p.passes) {
        for (const auto input : {pass.a, pass.b, pass.c, pass.d})
          if (input) {
            EXPECT_NE(*input, pass.dst) << "a pass writes one of its inputs";
          }
      }
    }
  }
}

TEST(Plan, ModeFlagsOnEmittedPassesOnly) {
  struct Case {
    ColorMode mode;
    SampleType depth;
    std::uint32_t flag;
  };
  for (const auto& c : {Case{ColorMode::Lab, SampleType::U8, F_LAB}, Case{ColorMode::Rgb, SampleType::F32, F_HDR},
                        Case{ColorMode::Rgb, SampleType::U8, 0u}}) {
    auto d = make_doc(64, 64, c.mode, c.depth);
    d.layers.push_back(noisy_layer("small", Rect{0, 0, 8, 8}, 3));  // bounded: ends in a CopyRect
    d.layers.push_back(full_layer("full"));
    const auto p = planned(d);
    bool copies = false;
    for (const auto& pass : p.passes) {
      if (pass.kernel == Kernel::CopyRect || pass.kernel == Kernel::CopyFull) {
        copies = true;
        EXPECT_EQ(pass.flags & (F_LAB | F_HDR), 0u);
      } else {
        EXPECT_EQ(pass.flags & (F_LAB | F_HDR), c.flag) << kKernelNames[static_cast<int>(pass.kernel)];
      }
    }
    EXPECT_TRUE(copies);
  }
}

TEST(Plan, DeclineTexts) {
  struct Case {
    std::string name;
    std::function<doc::Document()> make;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"multichannel",
       [] {
         auto d = make_doc(64, 64, ColorMode::Multichannel);
         return d;
       },
       "Multichannel inks (printed on the CPU)"},
      {"blend if",
       [] {
         auto d = make_doc(64, 64);
         auto l = full_layer("Sky");
         l.blend_if.set(0, kBlackCut);
         d.layers.push_back(std::move(l));
         return d;
       },
       "Blend If on `Sky` (composited on the CPU)"},
      {"advanced blending",
       [] {
         auto d = make_doc(64, 64);
         auto l = full_layer("Knock");
         l.advanced.knockout = doc::advanced::Knockout::Shallow;
         d.layers.push_back(std::move(l));
         return d;
       },
       "Advanced Blending on `Knock` (composited on the CPU)"},
      {"levels cmyk",
       [] {
         auto d = make_doc(64, 64);
         doc::adjust::Levels levels;
         levels.space = doc::adjust::ToneSpace::Cmyk;
         d.layers.push_back(adjustment_layer("Levels 1", levels));
         return d;
       },
       "Levels, on CMYK/Lab channels (evaluated on the CPU)"},
      {"curves lab",
       [] {
         auto d = make_doc(64, 64);
         doc::adjust::Curves curves;
         curves.space = doc::adjust::ToneSpace::Lab;
         d.layers.push_back(adjustment_layer("Curves 1", curves));
         return d;
       },
       "Curves, on CMYK/Lab channels (evaluated on the CPU)"},
  };
  for (const auto& c : cases) {
    const auto result = plan::plan(c.make());
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().reason, c.reason) << c.name;
    EXPECT_EQ(result.error().display(), "GPU compositor: " + c.reason) << c.name;
  }
}

TEST(Plan, BlendIfOnlyChecksWhereItApplies) {
  for (const auto mode : {ColorMode::Cmyk, ColorMode::Lab, ColorMode::Indexed, ColorMode::Bitmap}) {
    auto d = make_doc(64, 64, mode);
    auto l = full_layer("Sky");
    l.blend_if.set(0, kBlackCut);
    l.excluded_channels = 1;
    d.layers.push_back(std::move(l));
    const auto p = planned(d);
    EXPECT_EQ(kernels_of(p), "Clear Content Blend") << static_cast<int>(mode);
  }
}

TEST(Plan, LayersBelowAnOccludingLayerAreNotExamined) {
  auto d = make_doc(64, 64);
  auto hidden = full_layer("Below");
  hidden.blend_if.set(0, kBlackCut);
  d.layers.push_back(std::move(hidden));
  d.layers.push_back(Layer::create("White", doc::Fill{color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1.0f}}));
  const auto p = planned(d);
  EXPECT_EQ(kernels_of(p), "Clear Content Blend");
  EXPECT_EQ(p.passes[1].color, (Vec4{1, 1, 1, 1}));
}

TEST(Plan, PassOrderPerLayerKind) {
  struct Case {
    std::string name;
    std::function<void(doc::Document&)> fill;
    std::string kernels;
  };
  auto clipped = [](Layer l) {
    l.clipped = true;
    return l;
  };
  auto masked = [](Layer l) {
    l.mask = doc::LayerMask::hide_all();
    return l;
  };
  const std::vector<Case> cases{
      {"raster", [&](auto& d) { d.layers.push_back(full_layer("A")); }, "Clear Content Blend"},
      {"raster with clipped layers",
       [&](auto& d) {
         d.layers.push_back(full_layer("A"));
         d.layers.push_back(clipped(full_layer("B", 2)));
         d.layers.push_back(clipped(adjustment_layer("Inv", doc::adjust::Invert{})));
       },
       "Clear Content Content Atop Adjust AdjMix Blend"},
      {"bounded raster",
       [&](auto& d) { d.layers.push_back(noisy_layer("A", Rect{0, 0, 10, 10}, 1)); },
       "Clear Content Blend CopyRect"},
      {"hidden base hides its clipped layers",
       [&](auto& d) {
         auto base = full_layer("A");
         base.visible = false;
         d.layers.push_back(std::move(base));
         d.layers.push_back(clipped(full_layer("B", 2)));
       },
       "Clear"},
      {"clipped layer without a base",
       [&](auto& d) { d.layers.push_back(clipped(full_layer("B", 2))); },
       "Clear Content Blend"},
      {"isolated group with mask",
       [&](auto& d) { d.layers.push_back(masked(group_of("G", {full_layer("A"), full_layer("B", 2)}))); },
       "Clear Clear Content Blend Content Blend Mask Blend"},
      {"pass-through group",
       [&](auto& d) {
         d.layers.push_back(group_of("G", {full_layer("A"), full_layer("B", 2)}, BlendMode::PassThrough));
       },
       "Clear Content Blend Content Blend"},
      {"pass-through group at half opacity",
       [&](auto& d) {
         auto g = group_of("G", {full_layer("A")}, BlendMode::PassThrough);
         g.opacity = 0.5f;
         d.layers.push_back(std::move(g));
       },
       "Clear Content Blend Lerp"},
      {"pass-through group with clipped layers",
       [&](auto& d) {
         d.layers.push_back(group_of("G", {full_layer("A")}, BlendMode::PassThrough));
         d.layers.push_back(clipped(full_layer("C", 3)));
       },
       "Clear Content Blend Clear Content Blend Content Atop Blend Blend Lerp"},
      {"pass-through group with fill opacity is isolated",
       [&](auto& d) {
         auto g = group_of("G", {full_layer("A")}, BlendMode::PassThrough);
         g.fill_opacity = 0.5f;
         d.layers.push_back(std::move(g));
       },
       "Clear Clear Content Blend Blend"},
      {"adjustment, 8-bit",
       [&](auto& d) {
         d.layers.push_back(full_layer("A"));
         d.layers.push_back(adjustment_layer("Inv", doc::adjust::Invert{}));
       },
       "Clear Content Blend Adjust AdjMix Lerp"},
      {"channel restriction",
       [&](auto& d) {
         auto l = full_layer("A");
         l.excluded_channels = 2;
         d.layers.push_back(std::move(l));
       },
       "Clear Content Blend Lerp"},
      {"solid fill with mask",
       [&](auto& d) {
         d.layers.push_back(full_layer("A"));
         d.layers.push_back(masked(Layer::create("Fill", doc::Fill{color::Color{ColorMode::Rgb, {1, 0, 0, 0}, 1.0f}})));
       },
       "Clear Content Blend Content Blend"},
      {"pattern fill with a missing pattern",
       [&](auto& d) {
         d.layers.push_back(full_layer("A"));
         d.layers.push_back(masked(Layer::create("P", doc::Fill{doc::PatternFill{.name = "none", .id = "x"}})));
       },
       "Clear Content Blend Clear Blend"},
      {"pattern fill",
       [&](auto& d) {
         d.patterns.push_back(doc::pattern::Pattern::create("dots", solid(kRgba8, Rect{0, 0, 4, 4}, {1, 0, 0, 1}), 4, 4));
         d.layers.push_back(full_layer("A"));
         d.layers.push_back(masked(Layer::create("P", doc::Fill{doc::PatternFill{.name = "dots", .id = d.patterns[0].id}})));
       },
       "Clear Content Blend Clear FxPaint Mask Blend"},
      {"artboard",
       [&](auto& d) {
         auto g = group_of("Board", {full_layer("A")});
         g.group()->artboard = doc::comps::Artboard{Rect{-10, -10, 20, 20}, doc::comps::WhiteBackground{}, ""};
         d.layers.push_back(std::move(g));
       },
       "Clear Content Blend Clear Content Blend Blend CopyRect CopyRect"},
      {"artboard outside the canvas",
       [&](auto& d) {
         auto g = group_of("Board", {full_layer("A")});
         g.group()->artboard = doc::comps::Artboard{Rect{100, 100, 120, 120}, doc::comps::WhiteBackground{}, ""};
         d.layers.push_back(std::move(g));
       },
       "Clear"},
  };
  for (const auto& c : cases) {
    auto d = make_doc(64, 64);
    c.fill(d);
    EXPECT_EQ(kernels_of(planned(d)), c.kernels) << c.name;
  }
}

TEST(Plan, ChannelRestrictionWeights) {
  auto d = make_doc(64, 64);
  auto l = full_layer("A");
  l.excluded_channels = 0b101;
  d.layers.push_back(std::move(l));
  const auto p = planned(d);
  const auto& lerp = p.passes.back();
  EXPECT_EQ(lerp.flags & F_CHANNELS, F_CHANNELS);
  EXPECT_EQ(lerp.p0, (Vec4{0, 1, 0, 1}));
}

TEST(Plan, QuantisationFollowsDepth) {
  for (const auto& [depth, steps] : std::vector<std::pair<SampleType, float>>{
           {SampleType::U8, 255.0f}, {SampleType::U16, 32768.0f}, {SampleType::F32, 0.0f}}) {
    auto d = make_doc(64, 64, ColorMode::Rgb, depth);
    d.layers.push_back(full_layer("A"));
    d.layers.push_back(adjustment_layer("Inv", doc::adjust::Invert{}));
    auto clipped_adjustment = adjustment_layer("Clip", doc::adjust::Invert{});
    clipped_adjustment.clipped = true;
    d.layers.push_back(std::move(clipped_adjustment));
    const auto p = planned(d);
    const auto quant = std::ranges::count_if(p.passes, [](const Pass& pass) { return (pass.flags & F_QUANT) != 0; });
    EXPECT_EQ(quant, steps > 0.0f ? 1 : 0);
    if (steps > 0.0f) {
      EXPECT_EQ(p.passes.back().p0[0], steps);
    }
  }
}

TEST(Plan, BoundedRenderingAtHalfTheCanvas) {
  // 64 x 32 is exactly half of 64 x 64; one row more is not.
  for (const auto& [rows, bounded] : std::vector<std::pair<int, bool>>{{32, true}, {33, false}}) {
    auto d = make_doc(64, 64);
    d.layers.push_back(noisy_layer("A", Rect{0, 0, 64, rows}, 1));
    const auto p = planned(d);
    EXPECT_EQ(p.passes.back().kernel == Kernel::CopyRect, bounded) << rows;
    if (bounded) {
      for (std::size_t i = 1; i < p.passes.size(); ++i) EXPECT_EQ(p.passes[i].rect, (Rect{0, 0, 64, 32}));
    }
  }
}

TEST(Plan, EmptyBoundsStillCheckClippedLayers) {
  auto d = make_doc(64, 64);
  d.layers.push_back(Layer::raster("Empty", kRgba8));
  auto c = full_layer("C");
  c.clipped = true;
  c.blend_if.set(0, kBlackCut);
  d.layers.push_back(std::move(c));
  const auto result = plan::plan(d);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().reason, "Blend If on `C` (composited on the CPU)");
  d.layers.back().blend_if = {};
  EXPECT_EQ(kernels_of(planned(d)), "Clear");
}

TEST(Plan, TextGammaOnlyForTextLayers) {
  auto d = make_doc(64, 64);
  d.layers.push_back(full_layer("A"));
  const auto p = planned(d);
  EXPECT_EQ(p.passes.back().flags & F_TEXT_GAMMA, 0u);
  EXPECT_EQ(p.passes.back().p4[3], 1.0f);
}

TEST(Plan, MaskUseCarriesDensityAndDefault) {
  auto d = make_doc(64, 64);
  auto l = full_layer("A");
  l.mask = doc::LayerMask::hide_all();
  l.mask->density = 0.25f;
  d.layers.push_back(std::move(l));
  const auto p = planned(d);
  const auto& content = p.passes[1];
  ASSERT_TRUE(content.mask.has_value());
  EXPECT_FLOAT_EQ(content.mask->density, 0.25f);
  EXPECT_FLOAT_EQ(content.mask->default_, 0.0f);
  d.layers.back().mask->enabled = false;
  EXPECT_FALSE(planned(d).passes[1].mask.has_value());
}

TEST(Plan, EntryNames) {
  EXPECT_EQ(entry_name(Kernel::Blend), "fs_blend");
  EXPECT_EQ(entry_name(Kernel::FxStrokeEnd), "fs_fxstrokeend");
  EXPECT_EQ(entry_name(Kernel::MBevelTex), "fs_mbeveltex");
  EXPECT_EQ(entry_name(Kernel::Clear), "");
  EXPECT_EQ(entry_name(Kernel::CopyFull), "");
  int drawn = 0;
  for (std::size_t k = 0; k < kKernelCount; ++k) drawn += entry_name(static_cast<Kernel>(k)).empty() ? 0 : 1;
  EXPECT_EQ(drawn, 21);
}

}  // namespace
}  // namespace quorvantis::gpu::plan
