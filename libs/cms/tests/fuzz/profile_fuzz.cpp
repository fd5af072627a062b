// libFuzzer target for the ICC profile reader. Whatever the bytes, parsing
// must return (a profile or an error) without reading out of bounds; a
// profile that parses must evaluate every table and curve on ordinary and
// non-finite values, and must survive a round trip through the writer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>
#include <vector>

#include "quorvantis/cms/pipeline.h"
#include "quorvantis/cms/profile.h"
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
  return 0;
}
