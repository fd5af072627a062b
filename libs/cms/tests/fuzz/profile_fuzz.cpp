// libFuzzer target for the ICC profile reader and the transforms built on
// it. Whatever the bytes, parsing must return (a profile or an error)
// without reading out of bounds; a profile that parses must evaluate every
// table and curve on ordinary and non-finite values, survive a round trip
// through the writer, and link to and from the Lab and sRGB built-ins under
// every intent (or fail with an error), the linked pipelines evaluating
// every probe. Transforms without a grid to sample are compiled and run.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <span>
#include <vector>

#include "quorvantis/cms/builtin.h"
#include "quorvantis/cms/pipeline.h"
#include "quorvantis/cms/profile.h"
#include "quorvantis/cms/transform.h"
#include "quorvantis/cms/write.h"

namespace {

using namespace quorvantis::cms;

constexpr float kProbes[] = {0.0f, 0.37f, 1.0f, -0.5f, 2.0f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};

void exercise(const profile::Lut& lut) {
  const auto p = pipeline::Pipeline::from_stages(lut.stages, lut.inputs);
  std::vector<float> in(p.inputs), out(p.outputs);
  for (float v : kProbes) {
    for (float& x : in) x = v;
    p.eval(in, out);
  }
}

void exercise(const curve::Curve& c) {
  for (float v : kProbes) {
    (void)c.eval(v);
    (void)c.eval_inverse(v);
  }
}

void exercise_link(const profile::Profile& a, const profile::Profile& b, Intent intent, bool bpc) {
  auto stages = transform::link_stages(a, b, intent, bpc);
  if (!stages) return;
  const std::size_t inputs = transform::channel_count(a.color_space);
  const std::size_t outputs = pipeline::channels_through(*stages, inputs);
  if (inputs > pipeline::kMaxChannels || outputs > pipeline::kMaxChannels) return;
  pipeline::Pipeline p{*stages, inputs, outputs};
  p.optimize();
  std::vector<float> in(16), out(16);
  for (float v : kProbes) {
    std::fill(in.begin(), in.end(), v);
    p.eval(in, out);
  }
  const bool grid = std::any_of(p.stages.begin(), p.stages.end(),
                                [](const pipeline::Stage& s) { return std::holds_alternative<pipeline::Stage::Clut>(s.kind); });
  if (grid) return;  // sampling a grid per input would slow the fuzzer to a crawl
  const auto t = transform::Transform::from_pipeline(std::move(p), {intent, bpc, false});
  for (float v : kProbes) {
    std::fill(in.begin(), in.end(), v);
    t.eval_fast(in, out);
  }
  std::vector<std::uint8_t> bytes(16 * 5), dst(16 * 5);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37);
  t.run_u8(bytes, 16, dst, 16, 0);
  std::vector<float> floats(16 * 3, kProbes[5]), fdst(16 * 3);
  t.run_f32(floats, 16, fdst, 16, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = profile::Profile::parse(std::span<const std::uint8_t>(data, size));
  if (!parsed) return 0;
  const profile::Profile& p = *parsed;
  for (const auto& lut : p.a2b)
    if (lut) exercise(*lut);
  for (const auto& lut : p.b2a)
    if (lut) exercise(*lut);
  if (p.trc)
    for (const auto& c : *p.trc) exercise(c);
  if (p.gray_trc) exercise(*p.gray_trc);
  (void)p.content_hash();
  const auto bytes = write::encode(p);
  if (!profile::Profile::parse(bytes)) std::abort();  // the writer's output is always readable

  const auto& lab = *builtin::profile(builtin::Builtin::LabD50);
  const auto& srgb = *builtin::profile(builtin::Builtin::Srgb);
  for (int i = 0; i < 4; ++i)
    for (bool bpc : {false, true}) {
      const auto intent = static_cast<Intent>(i);
      exercise_link(p, lab, intent, bpc);
      exercise_link(srgb, p, intent, bpc);
      (void)transform::black_point(p, intent);
    }
  (void)p.gray_as_rgb();
  return 0;
}
