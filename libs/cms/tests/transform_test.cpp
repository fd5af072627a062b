#include "quorvantis/cms/transform.h"

#include <gtest/gtest.h>

#include <cmath>

#include "profile_fixture.h"
#include "quorvantis/base/contract.h"

namespace quorvantis::cms::transform {
namespace {

using pipeline::Pipeline;
using pipeline::Stage;
using test::ColorSpace;
using test::Pcs;
using test::Profile;
using test::ProfileClass;
using builtin::Builtin;

const Profile& srgb() { return *builtin::profile(Builtin::Srgb); }
const Profile& coated() { return *builtin::profile(Builtin::CoatedCmyk); }
const Profile& lab() { return *builtin::profile(Builtin::LabD50); }

constexpr TransformOptions kRelative{Intent::RelativeColorimetric, false, true};

std::vector<Stage> concat(std::vector<Stage> a, const std::vector<Stage>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Stage::Matrix& matrix_at(const std::vector<Stage>& s, std::size_t i) { return std::get<Stage::Matrix>(s.at(i).kind); }

TEST(TransformOptions, PackedWord) {
  EXPECT_EQ(TransformOptions::from_word(kUsualOptions), (TransformOptions{Intent::RelativeColorimetric, true, true}));
  EXPECT_EQ(kUsualOptions, 65793u);
  EXPECT_EQ((TransformOptions{Intent::AbsoluteColorimetric, false, true}.to_word()), 0x30100u);
  EXPECT_EQ(TransformOptions::from_word(0x20001), (TransformOptions{Intent::Saturation, true, false}));
  EXPECT_THROW(TransformOptions::from_word(4u << 16), base::ContractViolation);
}

TEST(LinkStages, AbsoluteColorimetricScalesByTheMediaWhites) {
  // A version 2 display profile counts as D50 whatever its media white.
  Profile v2 = test::matrix_rgb();
  v2.version = {2, 0x10};
  v2.white_point = {0.95, 1.0, 1.09};
  const auto pre = v2.device_to_pcs(Intent::AbsoluteColorimetric)->stages;
  const auto post = v2.pcs_to_device(Intent::AbsoluteColorimetric)->stages;
  EXPECT_EQ(link_stages(v2, v2, Intent::AbsoluteColorimetric, true).value(), concat(pre, post));

  Profile printer = test::matrix_rgb();
  printer.profile_class = ProfileClass::Output;
  printer.white_point = {0.95, 1.0, 1.09};
  const Profile d50 = test::matrix_rgb();
  const auto stages = link_stages(printer, d50, Intent::AbsoluteColorimetric, true).value();
  ASSERT_EQ(stages.size(), pre.size() + 1 + post.size());
  const auto& m = matrix_at(stages, pre.size());
  EXPECT_EQ(m.m, (std::vector<double>{0.95 / 0.9642, 0, 0, 0, 1.0, 0, 0, 0, 1.09 / 0.8249}));
  EXPECT_EQ(m.offset, (std::vector<double>{0, 0, 0}));

  printer.white_point[1] = 0.0;
  const auto e = link_stages(printer, d50, Intent::AbsoluteColorimetric, false);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(),
            "invalid ICC profile: absolute colorimetric needs a positive media white point (source [0.95, 0.0, 1.09], "
            "destination [0.9642, 1.0, 0.8249])");
}

TEST(LinkStages, BlackPointCompensation) {
  // Equal blacks: no matrix.
  const auto pre = srgb().device_to_pcs(Intent::Perceptual)->stages;
  const auto post = srgb().pcs_to_device(Intent::Perceptual)->stages;
  EXPECT_EQ(link_stages(srgb(), srgb(), Intent::Perceptual, true).value(), concat(pre, post));

  // Source black 0, destination black 0.0034731 (version 4 tables, perceptual).
  EXPECT_EQ(black_point(coated(), Intent::Perceptual).value(), 0.0034731);
  const auto stages = link_stages(srgb(), coated(), Intent::Perceptual, true).value();
  const auto& m = matrix_at(stages, pre.size());
  const double s = 1.0 - 0.0034731;
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(m.m[c * 4], s, 1e-15);
    EXPECT_NEAR(m.offset[c], 0.0034731 * math::kD50[c], 1e-15);
  }
  EXPECT_EQ(stages.at(pre.size() + 1), Stage(Stage::XyzToLab{}));
  // Without compensation the plain join.
  EXPECT_EQ(link_stages(srgb(), coated(), Intent::Perceptual, false).value().at(pre.size()), Stage(Stage::XyzToLab{}));
}

TEST(BlackPoint, MeasuredAndClamped) {
  const double relative = black_point(coated(), Intent::RelativeColorimetric).value();
  EXPECT_GT(relative, 0.004);  // the ink black of the coated condition, about L* 6
  EXPECT_LT(relative, 0.01);
  EXPECT_EQ(black_point(srgb(), Intent::Perceptual).value(), 0.0);
  EXPECT_EQ(black_point(lab(), Intent::RelativeColorimetric).value(), 0.0);
  // A grey whose darkest value has Y 0.8 reports 0.5.
  EXPECT_EQ(black_point(test::gray(Pcs::Xyz, curve::Table{{0.8f, 1.0f}}), Intent::Perceptual).value(), 0.5);

  const Profile g = test::gray(Pcs::Xyz, curve::Identity{});
  const std::vector<float> zero{0.0f};
  EXPECT_EQ(measure_black_point(g, {Stage::Matrix{{0, 0, 0}, {0, -0.2, 0}, 3, 1}}, Pcs::Xyz, zero), 0.0);
  EXPECT_EQ(measure_black_point(g, {Stage::Matrix{{0, 0, 0}, {0, 0.7, 0}, 3, 1}}, Pcs::Xyz, zero), 0.5);
  EXPECT_EQ(measure_black_point(g, {Stage::Matrix{{0, 0, 0}, {0, NAN, 0}, 3, 1}}, Pcs::Xyz, zero), 0.0);
  EXPECT_EQ(measure_black_point(g, {Stage::Matrix{{0, 0, 0}, {100, 0, 0}, 3, 1}}, Pcs::Lab, zero), 0.5);
  EXPECT_NEAR(measure_black_point(g, {Stage::Matrix{{0, 0, 0}, {8, 0, 0}, 3, 1}}, Pcs::Lab, zero), 8 / 903.2962962962963,
              1e-15);
}

TEST(LinkStages, ProfileClasses) {
  Profile abstract_lab;
  abstract_lab.profile_class = ProfileClass::Abstract;
  abstract_lab.color_space = ColorSpace::Lab;
  abstract_lab.pcs = Pcs::Lab;
  EXPECT_TRUE(link_stages(abstract_lab, srgb(), Intent::Perceptual, false));

  Profile abstract_xyz = abstract_lab;
  abstract_xyz.color_space = ColorSpace::Xyz;
  auto e = link_stages(srgb(), abstract_xyz, Intent::Perceptual, false);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "unsupported ICC feature: Abstract profiles cannot be used as a source or destination");
  Profile link = test::matrix_rgb();
  link.profile_class = ProfileClass::DeviceLink;
  EXPECT_EQ(link_stages(link, abstract_xyz, Intent::Perceptual, false).error().detail,
            "DeviceLink profiles cannot be used as a source or destination");
}

TEST(DeviceWhite, PerSpace) {
  EXPECT_EQ(device_white(ColorSpace::Lab), (std::vector<float>{1.0f, 0.5f, 0.5f}));
  EXPECT_EQ(device_white(ColorSpace::Rgb), (std::vector<float>{1, 1, 1}));
  EXPECT_EQ(device_white(ColorSpace::Gray), (std::vector<float>{1}));
  EXPECT_EQ(device_white(ColorSpace::Cmyk), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_EQ(device_white(ColorSpace::Cmy), (std::vector<float>{0, 0, 0}));
  for (const auto& s : {ColorSpace::Hsv, ColorSpace::Xyz, ColorSpace::color(4)}) EXPECT_FALSE(device_white(s));
}

std::vector<float> eval(const Transform& t, std::vector<float> in) {
  std::vector<float> out(t.outputs);
  t.eval_fast(in, out);
  return out;
}

TEST(Compile, ShaperForms) {
  const std::vector<curve::Curve> g22(3, curve::Gamma{2.2}), g18(3, curve::Gamma{1.8});
  const auto m = Stage::matrix3({0.5, 0.25, 0.25, 0.1, 0.8, 0.1, 0, 0.2, 0.8});
  const Transform full = Transform::from_pipeline(Pipeline{{Stage::Curves{g22}, m, Stage::InverseCurves{g18}}, 3, 3}, {});
  const auto& sh = std::get<ShaperTables>(full.core.kind);
  EXPECT_EQ(sh.lut.size(), 3u);
  EXPECT_EQ(sh.lut8.size(), 3u);
  ASSERT_TRUE(sh.matrix);
  EXPECT_EQ(sh.matrix->m[1], 0.25f);
  ASSERT_TRUE(full.output_tables);
  EXPECT_EQ(full.output_tables->size(), 3u);
  const auto got = eval(full, {0.5f, 0.5f, 0.5f});
  for (float v : got) EXPECT_NEAR(v, std::pow(std::pow(0.5, 2.2), 1 / 1.8), 2e-4);

  const Transform only_out = Transform::from_pipeline(Pipeline{{Stage::InverseCurves{g18}}, 3, 3}, {});
  EXPECT_EQ(std::get<ShaperTables>(only_out.core.kind), ShaperTables{});
  EXPECT_TRUE(only_out.output_tables);
  // With output tables 1.0 reads the last entry and 0.0 the first.
  EXPECT_EQ(eval(only_out, {1.0f, 0.0f, 0.0f})[0], (*only_out.output_tables)[0][4095]);
  EXPECT_EQ(eval(only_out, {1.0f, 0.0f, 0.0f})[1], (*only_out.output_tables)[1][0]);
  EXPECT_EQ((*only_out.output_tables)[0][4095], 1.0f);

  const Transform empty = Transform::from_pipeline(Pipeline{{}, 3, 3}, {});
  EXPECT_EQ(std::get<ShaperTables>(empty.core.kind), ShaperTables{});
  EXPECT_FALSE(empty.output_tables);
  EXPECT_EQ(eval(empty, {0.3f, 1.7f, -0.2f}), (std::vector<float>{0.3f, 1.7f, -0.2f}));

  // A clamp before the output curves goes with them.
  const Transform clamped = Transform::from_pipeline(Pipeline{{m, Stage::Clamp{}, Stage::InverseCurves{g18}}, 3, 3}, {});
  EXPECT_TRUE(std::get<ShaperTables>(clamped.core.kind).matrix);
}

TEST(Compile, CoreByPipelineShape) {
  struct Case {
    const char* what;
    const Profile* source;
    const Profile* destination;
    std::size_t core;  // Shaper 0, Clut 1, Pipeline 2
    std::vector<std::size_t> grid;
  };
  Profile gray_table = test::gray(Pcs::Lab, curve::Identity{});
  gray_table.a2b[0] = test::sampled_lut(1, 3, 5, test::LutKind::LutAB,
                                        [](auto in, auto out) { out[0] = in[0], out[1] = out[2] = 0.5f; });
  Profile eight;
  eight.profile_class = ProfileClass::Output;
  eight.color_space = ColorSpace::color(8);
  eight.pcs = Pcs::Lab;
  eight.a2b[0] = test::sampled_lut(8, 3, 2, test::LutKind::LutAB, [](auto, auto out) { std::fill(out.begin(), out.end(), 0.5f); });
  const Case cases[] = {
      {"rgb to rgb", &srgb(), builtin::profile(Builtin::DisplayP3).get(), 0, {}},
      {"lab to rgb", &lab(), &srgb(), 2, {}},
      {"rgb to lab", &srgb(), &lab(), 2, {}},
      {"rgb to cmyk", &srgb(), &coated(), 1, {33, 33, 33}},
      {"cmyk to lab", &coated(), &lab(), 1, {17, 17, 17, 17}},
      {"gray with a table", &gray_table, &lab(), 1, {4096}},
      {"eight channels", &eight, &lab(), 2, {}},
  };
  for (const auto& c : cases) {
    auto t = Transform::with_options(*c.source, *c.destination, kRelative);
    ASSERT_TRUE(t) << c.what;
    EXPECT_EQ(t->core.kind.index(), c.core) << c.what;
    if (const auto* s = std::get_if<Core::Clut>(&t->core.kind)) {
      EXPECT_EQ(s->table.grid, c.grid) << c.what;
      EXPECT_EQ(t->index_table.size(), c.grid.size() > 1 ? 256 * c.grid.size() : 0u) << c.what;
    }
  }
}

TEST(Compile, IndexTable) {
  const auto t = Transform::with_options(srgb(), coated(), kRelative).value();
  const auto& table = std::get<Core::Clut>(t.core.kind).table;
  // 255 lands in the last cell with fraction 1.
  EXPECT_EQ(t.index_table[255].offset, 31 * table.strides[0]);
  EXPECT_EQ(t.index_table[255].fraction, 1.0f);
  EXPECT_EQ(t.index_table[256 + 0].offset, 0u);
  const float x = 100.0f / 255.0f * 32.0f;
  EXPECT_EQ(t.index_table[512 + 100].offset, 12 * table.strides[2]);
  EXPECT_EQ(t.index_table[512 + 100].fraction, x - 12.0f);
}

TEST(Compile, WhiteIsPinnedExceptForAbsoluteColorimetric) {
  const auto rel = Transform::with_options(srgb(), coated(), kRelative).value();
  EXPECT_EQ(eval(rel, {1, 1, 1}), (std::vector<float>{0, 0, 0, 0}));
  const auto back = Transform::with_options(coated(), srgb(), kRelative).value();
  EXPECT_EQ(eval(back, {0, 0, 0, 0}), (std::vector<float>{1, 1, 1}));

  auto linked = link_stages(srgb(), coated(), Intent::AbsoluteColorimetric, false).value();
  const Pipeline p{linked, 3, 4};
  const TransformOptions abs{Intent::AbsoluteColorimetric, false, true};
  const auto unpinned = Transform::from_pipeline(p, abs);
  const auto absolute = Transform::with_options(srgb(), coated(), abs).value();
  EXPECT_EQ(std::get<Core::Clut>(absolute.core.kind), std::get<Core::Clut>(unpinned.core.kind));
}

TEST(Compile, Proof) {
  for (bool paper : {true, false}) {
    const auto t = Transform::proof(srgb(), coated(), srgb(), Intent::Perceptual, false, paper).value();
    auto stages = link_stages(srgb(), coated(), Intent::Perceptual, false).value();
    stages.push_back(Stage::Clamp{});
    const auto second = paper ? link_stages(coated(), srgb(), Intent::AbsoluteColorimetric, false)
                              : link_stages(coated(), srgb(), Intent::RelativeColorimetric, true);
    Pipeline expected{concat(stages, second.value()), 3, 3};
    expected.optimize();
    EXPECT_EQ(t.pipeline, expected) << paper;
    EXPECT_EQ(t.options, (TransformOptions{Intent::Perceptual, false, true}));
  }
}

TEST(Shaper, TablesAndExtrapolation) {
  const std::vector<curve::Curve> curves{curve::Gamma{2.0}};
  const ShaperTables t = shaper(curves, nullptr);
  EXPECT_EQ(t.lut8[0][255], 1.0f);
  EXPECT_EQ(t.lut8[0][128], static_cast<float>((128.0 / 255.0) * (128.0 / 255.0)));
  ASSERT_EQ(t.lut[0].size(), 4097u);
  EXPECT_EQ(t.lut[0][2048], 0.25f);
  EXPECT_EQ(t.lut[0][4096], 1.0f);
  EXPECT_FALSE(t.matrix);

  // The shaper extends its last segment beyond 1; a sampled core clamps.
  const auto s = Transform::from_pipeline(Pipeline{{Stage::Curves{curves}}, 1, 1}, {});
  const auto& lut = t.lut[0];
  EXPECT_EQ(eval(s, {1.25f})[0], lut[4095] + (lut[4096] - lut[4095]) * (5120.0f - 4095.0f));
  EXPECT_GT(eval(s, {1.25f})[0], 1.4f);
  const auto sampled = Transform::with_options(srgb(), coated(), kRelative).value();
  EXPECT_EQ(eval(sampled, {1.25f, 0.5f, 0.5f}), eval(sampled, {1.0f, 0.5f, 0.5f}));

  std::vector<float> out(16);
  const std::optional<ShaperMatrix> m = ShaperMatrix{{1, 2, 0, 0, 0, 0}, 2, 3, {0.5f, 0.25f}};
  apply_matrix(m, std::vector<float>(16, 1.0f), out, 3);
  EXPECT_EQ(out[0], 3.5f);
  EXPECT_EQ(out[1], 0.25f);
  const std::optional<ShaperMatrix> no_cols = ShaperMatrix{{}, 1, 0, {0.75f}};
  apply_matrix(no_cols, std::vector<float>(16, 1.0f), out, 3);
  EXPECT_EQ(out[0], 0.75f);
}

TEST(TransformCache, SharesAndEmpties) {
  testing::clear_cache();
  const auto a = cached(srgb(), coated(), kRelative).value();
  EXPECT_EQ(cached(srgb(), coated(), kRelative).value().get(), a.get());
  EXPECT_NE(cached(srgb(), coated(), TransformOptions{Intent::Perceptual, false, true}).value().get(), a.get());
  EXPECT_NE(cached(srgb(), coated(), TransformOptions{Intent::RelativeColorimetric, true, true}).value().get(), a.get());
  EXPECT_EQ(testing::cache_size(), 3u);
  Profile broken = test::matrix_rgb();
  broken.trc.reset();
  EXPECT_FALSE(cached(broken, srgb(), kRelative));
  EXPECT_EQ(testing::cache_size(), 3u);

  testing::clear_cache();
  std::vector<Profile> targets;
  for (int i = 0; i < 66; ++i) targets.push_back(test::matrix_rgb(curve::Gamma{1.0 + i / 64.0}));
  for (int i = 0; i < 65; ++i) ASSERT_TRUE(cached(srgb(), targets[i], kRelative));
  EXPECT_EQ(testing::cache_size(), 65u);
  ASSERT_TRUE(cached(srgb(), targets[65], kRelative));
  EXPECT_EQ(testing::cache_size(), 1u);
  EXPECT_NE(a, nullptr);  // a transform dropped by the cache lives on with its holder
  EXPECT_EQ(eval(*a, {1, 1, 1}), (std::vector<float>{0, 0, 0, 0}));
  testing::clear_cache();
}

}  // namespace
}  // namespace quorvantis::cms::transform
