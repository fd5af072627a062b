#include "quorvantis/cms/pipeline.h"

#include <gtest/gtest.h>

#include <cmath>

#include "quorvantis/base/contract.h"

namespace quorvantis::cms::pipeline {
namespace {

using curve::Curve;

std::vector<float> run(const Pipeline& p, std::vector<float> in) {
  std::vector<float> out(p.outputs);
  p.eval(in, out);
  return out;
}

Stage matrix(std::vector<double> m, std::vector<double> offset, std::size_t rows, std::size_t cols) {
  return Stage::Matrix{std::move(m), std::move(offset), rows, cols};
}

TEST(PipelineEval, EmptyPipelineCopiesAndPadsWithZeros) {
  EXPECT_EQ(run(Pipeline{{}, 2, 2}, {0.25f, 0.5f}), (std::vector<float>{0.25f, 0.5f}));
  EXPECT_EQ(run(Pipeline{{}, 2, 4}, {0.25f, 0.5f}), (std::vector<float>{0.25f, 0.5f, 0, 0}));
}

TEST(PipelineEval, MatrixReadsChannelsBeyondTheCurrentCount) {
  // A 3 x 4 matrix after a 3-channel conversion still sees the fourth input.
  const Pipeline p = Pipeline::from_stages(
      {matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, {0, 0, 0}, 3, 4), matrix({0, 0, 0, 1}, {0.5}, 1, 4)}, 4);
  EXPECT_EQ(p.outputs, 1u);
  EXPECT_EQ(run(p, {0.1f, 0.2f, 0.3f, 0.4f}), std::vector<float>{0.9f});
  EXPECT_EQ(run(Pipeline::from_stages({matrix({}, {0.7}, 1, 0)}, 3), {1, 2, 3}), std::vector<float>{0.7f});
}

TEST(PipelineEval, ClutSeesZerosBeyondTheCurrentCount) {
  // Two channels enter a three-input table: the third input reads 0, not the stale input value.
  auto table = clut::Clut::sample({2, 2, 2}, 1, [](std::span<const float> x, std::span<float> o) { o[0] = x[2]; });
  const Pipeline p = Pipeline::from_stages({matrix({1, 0, 0, 0, 1, 0}, {0, 0}, 2, 3), Stage::Clut{table}}, 3);
  EXPECT_EQ(run(p, {0.2f, 0.3f, 0.9f}), std::vector<float>{0.0f});
}

TEST(PipelineEval, ConnectionSpaceStages) {
  struct Case {
    Stage stage;
    std::vector<float> in;
    std::vector<float> expected;
  } cases[] = {
      {Stage::DecodeLabV4{}, {0.5f, 0.5f, 0.5f}, {50.0f, -0.5f, -0.5f}},
      {Stage::EncodeLabV4{}, {50.0f, 200.0f, -200.0f}, {0.5f, 1.0f, 0.0f}},
      {Stage::DecodeLabV2{}, {1.0f, 0.5f, 0.0f}, {100.390625f, 0.0f - 0.001953125f, -128.0f}},
      {Stage::EncodeLabV2{}, {100.390625f, -128.0f, 0.0f}, {1.0f, 0.0f, 128.0f / 255.99609375f}},
      {Stage::DecodeXyz{}, {0.5f, 1.0f, 0.0f}, {0.9999847412109375f, 1.999969482421875f, 0.0f}},
      {Stage::EncodeXyz{}, {0.9642f, 3.0f, -1.0f}, {0.9642f / 1.999969482421875f, 1.0f, 0.0f}},
      {Stage::LabToXyz{}, {100.0f, 0.0f, 0.0f}, {0.9642f, 1.0f, 0.8249f}},
      {Stage::XyzToLab{}, {0.9642f, 1.0f, 0.8249f}, {100.0f, 0.0f, 0.0f}},
      {Stage::XyzToLab{}, {-1.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 0.0f}},
  };
  for (const auto& c : cases) {
    const auto out = run(Pipeline::from_stages({c.stage}, 3), c.in);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.expected[i], 2e-5) << c.stage.kind.index() << " " << i;
  }
}

TEST(PipelineEval, LabAndXyzRoundTrip) {
  const Pipeline p = Pipeline::from_stages({Stage::LabToXyz{}, Stage::XyzToLab{}}, 3);
  for (auto lab : {std::vector<float>{50, 20, -30}, {5, -3, 2}, {90, 60, 80}}) {
    const auto out = run(p, lab);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], lab[i], 1e-3);
  }
}

TEST(PipelineEval, CurvesClampAndInverse) {
  const Pipeline p = Pipeline::from_stages(
      {Stage::Curves{{Curve(curve::Gamma{2.0}), Curve(curve::Table{{0.0f, 1.0f}})}}, Stage::Clamp{},
       Stage::InverseCurves{{Curve(curve::Gamma{2.0})}}},
      2);
  const auto out = run(p, {1.5f, 0.25f});
  EXPECT_EQ(out[0], 1.0f);  // 2.25 clamped, then its square root
  EXPECT_EQ(out[1], 0.25f);
}

TEST(PipelineEval, BreachesAreContractViolations) {
  Pipeline p{{}, 17, 17};
  std::vector<float> buf(17);
  EXPECT_THROW(p.eval(buf, buf), base::ContractViolation);
  const Pipeline bad = Pipeline::from_stages({matrix({1, 2}, {0}, 1, 3)}, 3);
  EXPECT_THROW(run(bad, {1, 2, 3}), base::ContractViolation);
}

std::vector<std::size_t> kinds(const Pipeline& p) {
  std::vector<std::size_t> k;
  for (const auto& s : p.stages) k.push_back(s.kind.index());
  return k;
}

TEST(PipelineOptimize, DropsIdentitiesAndCancelsPairs) {
  std::vector<float> ramp(256);
  for (int j = 0; j < 256; ++j) ramp[j] = static_cast<float>(j) / 255.0f;
  struct Case {
    std::vector<Stage> stages;
    std::vector<std::size_t> expected;
  } cases[] = {
      {{Stage::Curves{{Curve(curve::Table{ramp}), Curve(curve::Table{{}}), Curve(curve::Table{{0.4f}})}}}, {}},
      {{Stage::InverseCurves{{Curve(curve::Gamma{1.0})}}, Stage::Matrix{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}, 3, 3}},
       {}},
      {{Stage::XyzToLab{}, Stage::Curves{{Curve()}}, Stage::LabToXyz{}}, {}},
      {{Stage::EncodeLabV4{}, Stage::DecodeLabV4{}}, {}},
      {{Stage::DecodeXyz{}, Stage::EncodeXyz{}, Stage::Clamp{}}, {12}},
      {{Stage::EncodeLabV2{}, Stage::DecodeLabV4{}}, {9, 6}},
      {{Stage::XyzToLab{}, Stage::EncodeLabV4{}, Stage::DecodeLabV4{}, Stage::LabToXyz{}}, {}},
      {{Stage::Curves{{Curve(curve::Gamma{2.2})}}, Stage::Clamp{}}, {0, 12}},
  };
  for (auto& c : cases) {
    Pipeline p = Pipeline::from_stages(c.stages, 3);
    p.optimize();
    EXPECT_EQ(kinds(p), c.expected);
    EXPECT_EQ(p.inputs, 3u);
  }
  // The clamp of a cancelled encoding stage is gone.
  Pipeline p = Pipeline::from_stages({Stage::EncodeLabV4{}, Stage::DecodeLabV4{}}, 3);
  p.optimize();
  EXPECT_EQ(run(p, {150.0f, 0, 0})[0], 150.0f);
}

TEST(PipelineOptimize, ComposesConsecutiveMatrices) {
  const Stage a = matrix({2, 0, 0, 0, 3, 0, 1, 0, 1}, {0.1, 0.2, 0.3}, 3, 3);
  const Stage b = matrix({1, 1, 0, 0, 1, 0, 0, 0, 2}, {1, 0, -1}, 3, 3);
  Pipeline p = Pipeline::from_stages({a, b}, 3);
  const auto before = run(p, {0.5f, 0.25f, 0.125f});
  p.optimize();
  ASSERT_EQ(p.stages.size(), 1u);
  const auto& m = std::get<Stage::Matrix>(p.stages[0].kind);
  EXPECT_EQ(m.m, (std::vector<double>{2, 3, 0, 0, 3, 0, 2, 0, 2}));
  const double offset[] = {1.3, 0.2, -0.4};
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(m.offset[i], offset[i]);
  const auto after = run(p, {0.5f, 0.25f, 0.125f});
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(after[i], before[i]);
}

}  // namespace
}  // namespace quorvantis::cms::pipeline
