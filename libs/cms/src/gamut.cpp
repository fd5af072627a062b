#include "quorvantis/cms/gamut.h"

#include <algorithm>
#include <cmath>

#include "quorvantis/base/contract.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/cms/builtin.h"
#include "quorvantis/cms/lut3d.h"
#include "quorvantis/cms/transform.h"

namespace quorvantis::cms {

namespace gamut {

using pipeline::Pipeline;
using pipeline::Stage;
using profile::ColorSpace;

namespace {

Pipeline make(std::vector<Stage> stages, std::size_t inputs) {
  const std::size_t outputs = pipeline::channels_through(stages, inputs);
  return Pipeline{std::move(stages), inputs, outputs};
}

std::vector<std::size_t> grid_for(const ColorSpace& space) {
  // An unknown space counts 0 channels, so only named spaces and generic
  // spaces of 1, 3 or 4 channels get a grid.
  const std::size_t n = transform::channel_count(space);
  if (n == 4) return std::vector<std::size_t>(4, 17);
  if (n == 1) return {256};
  if (n == 3) return std::vector<std::size_t>(3, 33);
  return {};
}

// Normalised Lab differences scaled to L*, a*, b* units.
std::array<float, 3> lab_delta(const float* a, const float* b) {
  return {(a[0] - b[0]) * 100.0f, (a[1] - b[1]) * 255.0f, (a[2] - b[2]) * 255.0f};
}

}  // namespace

CmsResult<GamutCheck> GamutCheck::create(const profile::Profile& source, const profile::Profile& destination,
                                         float threshold) {
  const auto lab = builtin::profile(builtin::Builtin::LabD50);
  const Intent rel = Intent::RelativeColorimetric;
  const std::size_t n = transform::channel_count(source.color_space);
  if (n > pipeline::kMaxChannels) return std::unexpected(CmsError::unsupported("more than 16 channels"));
  auto direct = transform::link_stages(source, *lab, rel, false);
  if (!direct) return std::unexpected(direct.error());
  auto there = transform::link_stages(source, destination, rel, false);
  if (!there) return std::unexpected(there.error());
  auto back = transform::link_stages(destination, *lab, rel, false);
  if (!back) return std::unexpected(back.error());
  std::vector<Stage> round = std::move(*there);
  round.push_back(Stage::Clamp{});
  round.insert(round.end(), std::make_move_iterator(back->begin()), std::make_move_iterator(back->end()));

  GamutCheck g;
  g.direct = make(std::move(*direct), n);
  g.round_trip = make(std::move(round), n);
  if (g.direct.outputs < 3 || g.round_trip.outputs < 3 || g.direct.outputs > pipeline::kMaxChannels ||
      g.round_trip.outputs > pipeline::kMaxChannels)
    return std::unexpected(CmsError::unsupported("gamut check needs three Lab outputs"));
  g.channels = static_cast<std::uint8_t>(n);
  g.threshold = threshold;
  if (auto grid = grid_for(source.color_space); !grid.empty()) {
    g.grid = clut::Clut::sample(std::move(grid), 1, [&](std::span<const float> in, std::span<float> node) {
      std::array<float, pipeline::kMaxChannels> a{}, b{};
      g.direct.eval(in, a);
      g.round_trip.eval(in, b);
      const auto d = lab_delta(a.data(), b.data());
      node[0] = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    });
  }
  return g;
}

float GamutCheck::delta_e(std::span<const float> colour) const {
  base::require(colour.size() >= channels, "colour shorter than the channel count");
  std::array<float, pipeline::kMaxChannels> in{};
  if (grid) {
    for (std::size_t i = 0; i < channels; ++i) in[i] = base::clamp_keep_nan(colour[i], 0.0f, 1.0f);
    std::array<float, 1> out{};
    grid->eval(in, out);
    return out[0];
  }
  std::copy_n(colour.begin(), channels, in.begin());
  std::array<float, pipeline::kMaxChannels> a{}, b{};
  direct.eval(in, a);
  round_trip.eval(in, b);
  const auto d = lab_delta(a.data(), b.data());
  return std::hypot(std::hypot(d[0], d[1]), d[2]);
}

}  // namespace gamut

namespace lut3d {

Lut3d Lut3d::from_transform(const transform::Transform& t, std::size_t size) {
  base::require(t.inputs == 3 && (t.outputs == 1 || t.outputs == 3), "display LUTs need a 3\u21923 or 3\u21921 transform");
  base::require(size >= 2, "LUT size");
  Lut3d lut;
  lut.size = size;
  lut.entries.assign(size * size * size, {0.0f, 0.0f, 0.0f, 1.0f});
  const float step = static_cast<float>(size - 1);
  std::size_t i = 0;
  for (std::size_t b = 0; b < size; ++b)
    for (std::size_t g = 0; g < size; ++g)
      for (std::size_t r = 0; r < size; ++r, ++i) {
        const std::array<float, 3> in{static_cast<float>(r) / step, static_cast<float>(g) / step,
                                      static_cast<float>(b) / step};
        std::array<float, pipeline::kMaxChannels> out{};
        t.pipeline.eval(in, out);
        lut.entries[i] = t.outputs == 3 ? std::array<float, 4>{out[0], out[1], out[2], 1.0f}
                                        : std::array<float, 4>{out[0], out[0], out[0], 1.0f};
      }
  return lut;
}

std::vector<std::uint8_t> Lut3d::to_rgba8() const {
  std::vector<std::uint8_t> out;
  out.reserve(entries.size() * 4);
  for (const auto& e : entries)
    for (float v : e) out.push_back(base::sat_cast<std::uint8_t>(base::clamp_keep_nan(v, 0.0f, 1.0f) * 255.0f + 0.5f));
  return out;
}

}  // namespace lut3d
}  // namespace quorvantis::cms
