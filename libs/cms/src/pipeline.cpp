#include "quorvantis/cms/pipeline.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "quorvantis/base/contract.h"
#include "quorvantis/base/numbers.h"
#include "stage_math.h"

namespace quorvantis::cms::pipeline {

namespace {

using Work = std::array<float, kMaxChannels>;
using namespace stage_math;

void apply_matrix(const Stage::Matrix& mx, std::span<float, kMaxChannels> v) {
  base::require(mx.rows <= kMaxChannels && mx.cols <= kMaxChannels && mx.m.size() >= mx.rows * mx.cols &&
                    mx.offset.size() >= mx.rows,
                "malformed matrix stage");
  double x[kMaxChannels];
  for (std::size_t c = 0; c < mx.cols; ++c) x[c] = static_cast<double>(v[c]);
  for (std::size_t r = 0; r < mx.rows; ++r) {
    const double* row = mx.m.data() + r * mx.cols;
    double s = mx.cols == 0 ? mx.offset[r] : row[0] * x[0] + mx.offset[r];
    for (std::size_t c = 1; c < mx.cols; ++c) s = s + row[c] * x[c];
    v[r] = static_cast<float>(s);
  }
}

// Inverse partners among the conversion and encoding stages.
bool cancels(const Stage& a, const Stage& b) {
  auto pair = [&](std::size_t i, std::size_t j) {
    return (a.kind.index() == i && b.kind.index() == j) || (a.kind.index() == j && b.kind.index() == i);
  };
  return pair(4, 5) || pair(6, 7) || pair(8, 9) || pair(10, 11);
}

bool is_matrix3(const Stage& s) {
  const auto* m = std::get_if<Stage::Matrix>(&s.kind);
  return m && m->rows == 3 && m->cols == 3 && m->m.size() == 9 && m->offset.size() == 3;
}

bool is_identity_matrix3(const Stage::Matrix& m) {
  for (std::size_t i = 0; i < 9; ++i)
    if (!(std::fabs(m.m[i] - ((i % 4 == 0) ? 1.0 : 0.0)) < 1e-12)) return false;
  for (double o : m.offset)
    if (!(std::fabs(o) < 1e-12)) return false;
  return true;
}

bool all_identity(const std::vector<curve::Curve>& curves) {
  return std::all_of(curves.begin(), curves.end(), [](const curve::Curve& c) { return c.is_identity(); });
}

}  // namespace

Stage Stage::matrix3(const std::array<double, 9>& m) {
  return Stage::Matrix{std::vector<double>(m.begin(), m.end()), std::vector<double>(3, 0.0), 3, 3};
}

std::size_t Stage::channels_after(std::size_t n) const {
  switch (kind.index()) {
    case 0:
    case 1:
    case 12:
      return n;
    case 2:
      return std::get<Matrix>(kind).rows;
    case 3:
      return std::get<Clut>(kind).table.outputs;
    default:
      return 3;
  }
}

std::size_t output_channels(std::span<const Stage> stages, std::size_t inputs) {
  for (std::size_t i = stages.size(); i-- > 0;) {
    if (const auto* m = std::get_if<Stage::Matrix>(&stages[i].kind)) return m->rows;
    if (const auto* c = std::get_if<Stage::Clut>(&stages[i].kind)) return c->table.outputs;
  }
  return inputs;
}

std::size_t channels_through(std::span<const Stage> stages, std::size_t inputs) {
  std::size_t n = inputs;
  for (const Stage& s : stages) n = s.channels_after(n);
  return n;
}

Pipeline Pipeline::from_stages(std::vector<Stage> stages, std::size_t inputs) {
  const std::size_t outputs = output_channels(stages, inputs);
  return Pipeline{std::move(stages), inputs, outputs};
}

void Pipeline::eval(std::span<const float> input, std::span<float> output) const {
  base::require(inputs <= kMaxChannels && outputs <= kMaxChannels, "pipeline has more than 16 channels");
  base::require(input.size() >= inputs, "pipeline evaluation buffer too short");
  Work v;
  for (std::size_t i = 0; i < kMaxChannels; ++i) v[i] = i < inputs ? input[i] : 0.0f;
  eval_from(0, v, inputs, output);
}

void Pipeline::eval_from(std::size_t first, std::span<float, kMaxChannels> v, std::size_t channels,
                         std::span<float> output) const {
  base::require(outputs <= kMaxChannels && output.size() >= outputs, "pipeline evaluation buffer too short");
  std::size_t n = channels;  // current channel count
  for (std::size_t si = first; si < stages.size(); ++si) {
    const Stage& stage = stages[si];
    std::visit(
        [&]<class S>(const S& s) {
          if constexpr (std::is_same_v<S, Stage::Curves>) {
            const std::size_t count = std::min(s.curves.size(), kMaxChannels);
            for (std::size_t i = 0; i < count; ++i) v[i] = s.curves[i].eval(v[i]);
          } else if constexpr (std::is_same_v<S, Stage::InverseCurves>) {
            const std::size_t count = std::min(s.curves.size(), kMaxChannels);
            for (std::size_t i = 0; i < count; ++i) v[i] = s.curves[i].eval_inverse(v[i]);
          } else if constexpr (std::is_same_v<S, Stage::Matrix>) {
            apply_matrix(s, v);
          } else if constexpr (std::is_same_v<S, Stage::Clut>) {
            // Channels past the current count read as zero.
            Work in, out;
            for (std::size_t i = 0; i < kMaxChannels; ++i) in[i] = i < n ? v[i] : 0.0f;
            s.table.eval(in, out);
            for (std::size_t i = 0; i < s.table.outputs; ++i) v[i] = out[i];
          } else if constexpr (std::is_same_v<S, Stage::LabToXyz>) {
            lab_to_xyz(v.data());
          } else if constexpr (std::is_same_v<S, Stage::XyzToLab>) {
            xyz_to_lab(v.data());
          } else if constexpr (std::is_same_v<S, Stage::DecodeLabV4>) {
            v[0] = v[0] * 100.0f;
            v[1] = v[1] * 255.0f - 128.0f;
            v[2] = v[2] * 255.0f - 128.0f;
          } else if constexpr (std::is_same_v<S, Stage::EncodeLabV4>) {
            encode_lab_v4(v.data());
          } else if constexpr (std::is_same_v<S, Stage::DecodeLabV2>) {
            v[0] = v[0] * kLabV2L;
            v[1] = v[1] * kLabV2Ab - 128.0f;
            v[2] = v[2] * kLabV2Ab - 128.0f;
          } else if constexpr (std::is_same_v<S, Stage::EncodeLabV2>) {
            encode_lab_v2(v.data());
          } else if constexpr (std::is_same_v<S, Stage::DecodeXyz>) {
            for (int i = 0; i < 3; ++i) v[i] = v[i] * kXyzScale;
          } else if constexpr (std::is_same_v<S, Stage::EncodeXyz>) {
            for (int i = 0; i < 3; ++i) v[i] = clamp01(v[i] / kXyzScale);
          } else {
            static_assert(std::is_same_v<S, Stage::Clamp>);
            for (std::size_t i = 0; i < std::min(n, kMaxChannels); ++i) v[i] = clamp01(v[i]);
          }
        },
        stage.kind);
    n = stage.channels_after(n);
  }
  for (std::size_t i = 0; i < outputs; ++i) output[i] = v[i];
}

void Pipeline::optimize() {
  std::vector<Stage> r;
  r.reserve(stages.size());
  for (Stage& stage : stages) {
    if (const auto* c = std::get_if<Stage::Curves>(&stage.kind); c && all_identity(c->curves)) continue;
    if (const auto* c = std::get_if<Stage::InverseCurves>(&stage.kind); c && all_identity(c->curves)) continue;
    if (is_matrix3(stage) && is_identity_matrix3(std::get<Stage::Matrix>(stage.kind))) continue;
    if (!r.empty()) {
      if (cancels(stage, r.back())) {
        r.pop_back();
        continue;
      }
      if (is_matrix3(stage) && is_matrix3(r.back())) {
        const auto& later = std::get<Stage::Matrix>(stage.kind);
        auto& earlier = std::get<Stage::Matrix>(r.back().kind);
        std::vector<double> m(9), offset(3);
        for (std::size_t i = 0; i < 3; ++i) {
          for (std::size_t j = 0; j < 3; ++j)
            m[i * 3 + j] = later.m[i * 3] * earlier.m[j] + later.m[i * 3 + 1] * earlier.m[3 + j] +
                           later.m[i * 3 + 2] * earlier.m[6 + j];
          offset[i] = later.m[i * 3] * earlier.offset[0] + later.m[i * 3 + 1] * earlier.offset[1] +
                      later.m[i * 3 + 2] * earlier.offset[2] + later.offset[i];
        }
        earlier.m = std::move(m);
        earlier.offset = std::move(offset);
        continue;
      }
    }
    r.push_back(std::move(stage));
  }
  stages = std::move(r);
}

}  // namespace quorvantis::cms::pipeline
