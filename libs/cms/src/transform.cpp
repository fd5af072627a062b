// Transform compilation: optimise, split off the output curves, choose the
// core (shaper, sampled grid or exact pipeline), pin white. Also the
// process-wide transform cache.

#include "quorvantis/cms/transform.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "quorvantis/base/contract.h"
#include "quorvantis/base/numbers.h"
#include "byte_steps.h"

namespace quorvantis::cms::transform {

using pipeline::Pipeline;
using pipeline::Stage;
using profile::ColorSpace;
using profile::Profile;

TransformOptions TransformOptions::from_word(std::uint32_t word) {
  const std::uint32_t intent = (word >> 16) & 0xFF;
  base::require(intent <= 3, "rendering intent out of range");
  return {static_cast<Intent>(intent), (word & 0xFF) != 0, ((word >> 8) & 0xFF) != 0};
}

std::uint32_t TransformOptions::to_word() const {
  return std::uint32_t{black_point_compensation} | std::uint32_t{exact_float} << 8 |
         std::uint32_t{static_cast<std::uint8_t>(intent)} << 16;
}

ShaperTables shaper(std::span<const curve::Curve> curves, const Stage::Matrix* matrix) {
  ShaperTables t;
  t.lut8.resize(curves.size());
  t.lut.resize(curves.size());
  for (std::size_t i = 0; i < curves.size(); ++i) {
    const curve::Curve& c = curves[i];
    for (std::size_t k = 0; k < 256; ++k) t.lut8[i][k] = static_cast<float>(c.eval64(static_cast<double>(k) / 255.0));
    auto& lut = t.lut[i];
    lut.resize(4097);
    for (std::size_t k = 0; k < 4096; ++k) lut[k] = static_cast<float>(c.eval64(static_cast<double>(k) / 4096.0));
    lut[4096] = static_cast<float>(c.eval64(1.0));
  }
  if (matrix) {
    ShaperMatrix m;
    m.rows = matrix->rows;
    m.cols = matrix->cols;
    m.m.reserve(matrix->m.size());
    for (double v : matrix->m) m.m.push_back(static_cast<float>(v));
    for (double v : matrix->offset) m.offset.push_back(static_cast<float>(v));
    t.matrix = std::move(m);
  }
  return t;
}

void apply_matrix(const std::optional<ShaperMatrix>& matrix, std::span<const float> in, std::span<float> out,
                  std::size_t n) {
  if (!matrix) {
    std::copy_n(in.begin(), std::min(n, pipeline::kMaxChannels), out.begin());
    return;
  }
  const ShaperMatrix& mx = *matrix;
  for (std::size_t r = 0; r < mx.rows; ++r) {
    const float* row = mx.m.data() + r * mx.cols;
    float s = mx.cols == 0 ? mx.offset[r] : row[0] * in[0] + mx.offset[r];
    for (std::size_t c = 1; c < mx.cols; ++c) s = s + row[c] * in[c];
    out[r] = s;
  }
}

namespace {

// Stages that map each channel on its own.
bool per_channel(const Stage& s) {
  return !std::holds_alternative<Stage::Matrix>(s.kind) && !std::holds_alternative<Stage::Clut>(s.kind) &&
         !std::holds_alternative<Stage::LabToXyz>(s.kind) && !std::holds_alternative<Stage::XyzToLab>(s.kind);
}

ByteTables make_byte_tables(const Pipeline& p) {
  ByteTables b;
  if (p.stages.empty() || !per_channel(p.stages[0]) || p.inputs == 0) return b;
  std::size_t count = std::max<std::size_t>(p.inputs, p.stages[0].channels_after(p.inputs));
  if (const auto* c = std::get_if<Stage::Curves>(&p.stages[0].kind)) count = std::max(count, c->curves.size());
  if (const auto* c = std::get_if<Stage::InverseCurves>(&p.stages[0].kind)) count = std::max(count, c->curves.size());
  count = std::min(count, pipeline::kMaxChannels);
  const Pipeline first{{p.stages[0]}, p.inputs, pipeline::kMaxChannels};
  b.lead.resize(count);
  b.channels = p.stages[0].channels_after(p.inputs);
  for (std::size_t k = 0; k < 256; ++k) {
    std::array<float, pipeline::kMaxChannels> in{}, out{};
    for (std::size_t c = 0; c < p.inputs; ++c) in[c] = static_cast<float>(k) / 255.0f;
    first.eval(in, out);
    for (std::size_t c = 0; c < count; ++c) b.lead[c][k] = out[c];
  }
  const auto* m = p.stages.size() > 1 ? std::get_if<Stage::Matrix>(&p.stages[1].kind) : nullptr;
  if (m && m->rows == 3 && m->cols == 3 && m->m.size() == 9 && m->offset.size() == 3 && count >= 3) {
    b.products.resize(9);
    for (std::size_t c = 0; c < 3; ++c)
      for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t k = 0; k < 256; ++k)
          b.products[c * 3 + r][k] = m->m[r * 3 + c] * static_cast<double>(b.lead[c][k]);
  }
  return b;
}

}  // namespace

Transform Transform::from_pipeline(Pipeline pipeline, TransformOptions options) {
  base::require(pipeline.inputs <= pipeline::kMaxChannels && pipeline.outputs <= pipeline::kMaxChannels,
                "pipeline has more than 16 channels");
  Transform t;
  pipeline.optimize();
  t.pipeline = std::move(pipeline);
  t.inputs = t.pipeline.inputs;
  t.outputs = t.pipeline.outputs;
  t.options = options;
  std::vector<Stage> rest = t.pipeline.stages;

  // The destination's inverse tone curves become output tables.
  if (!rest.empty()) {
    const auto* inv = std::get_if<Stage::InverseCurves>(&rest.back().kind);
    if (inv && inv->curves.size() == t.outputs) {
      std::vector<std::vector<float>> tables(t.outputs, std::vector<float>(kOutputTableSize));
      for (std::size_t i = 0; i < t.outputs; ++i)
        for (std::size_t k = 0; k < kOutputTableSize; ++k) {
          const double x = static_cast<double>(k) / 4095.0;
          const double v = inv->curves[i].eval_inverse64(x * x * x * x);
          tables[i][k] = static_cast<float>(std::clamp(v, 0.0, 1.0));
        }
      t.output_tables = std::move(tables);
      rest.pop_back();
      if (!rest.empty() && std::holds_alternative<Stage::Clamp>(rest.back().kind)) rest.pop_back();
    }
  }

  // Matrix-shaper forms.
  const auto* c0 = rest.size() >= 1 ? std::get_if<Stage::Curves>(&rest[0].kind) : nullptr;
  const auto* m0 = rest.size() == 1 ? std::get_if<Stage::Matrix>(&rest[0].kind) : nullptr;
  const auto* m1 = rest.size() == 2 ? std::get_if<Stage::Matrix>(&rest[1].kind) : nullptr;
  const bool curves_ok = c0 && c0->curves.size() == t.inputs;
  if (rest.empty()) {
    t.core.kind = ShaperTables{};
  } else if (rest.size() == 1 && curves_ok) {
    t.core.kind = shaper(c0->curves, nullptr);
  } else if (m0) {
    t.core.kind = shaper({}, m0);
  } else if (curves_ok && m1) {
    t.core.kind = shaper(c0->curves, m1);
  } else if (std::none_of(rest.begin(), rest.end(),
                          [](const Stage& s) { return std::holds_alternative<Stage::Clut>(s.kind); })) {
    t.core.kind = Core::Pipeline{};
  } else {
    const std::size_t nodes_out = pipeline::channels_through(rest, t.inputs);
    if (t.inputs < 1 || t.inputs > 4 || nodes_out < 1 || nodes_out > clut::kMaxChannels) {
      t.core.kind = Core::Pipeline{};
    } else {
      static constexpr std::size_t kGrid[] = {0, 4096, 33, 33, 17};
      const Pipeline sampled{std::move(rest), t.inputs, nodes_out};
      auto table = clut::Clut::sample(std::vector<std::size_t>(t.inputs, kGrid[t.inputs]), nodes_out,
                                      [&](std::span<const float> in, std::span<float> node) {
                                        std::array<float, pipeline::kMaxChannels> buf{};
                                        sampled.eval(in, buf);
                                        std::copy_n(buf.begin(), node.size(), node.begin());
                                      });
      if (table.inputs >= 2) {
        t.index_table.resize(256 * table.inputs);
        for (std::size_t c = 0; c < table.inputs; ++c) {
          const std::size_t g = table.grid[c];
          for (std::size_t v = 0; v < 256; ++v) {
            const float x = static_cast<float>(v) / 255.0f * static_cast<float>(g - 1);
            const std::size_t index = std::min(base::sat_cast<std::size_t>(x), g - 2);
            t.index_table[c * 256 + v] = {static_cast<std::uint32_t>(index * table.strides[c]),
                                          x - static_cast<float>(index)};
          }
        }
      }
      t.core.kind = Core::Clut{std::move(table)};
    }
  }
  if (std::holds_alternative<Core::Pipeline>(t.core.kind)) t.byte_tables = make_byte_tables(t.pipeline);
  t.byte_steps = byte_steps_of(t);
  return t;
}

namespace {

// The linked, unoptimised pipeline of a profile pair.
CmsResult<Pipeline> linked(const Profile& source, const Profile& destination, Intent intent, bool bpc) {
  auto stages = link_stages(source, destination, intent, bpc);
  if (!stages) return std::unexpected(stages.error());
  const std::size_t inputs = channel_count(source.color_space);
  const std::size_t outputs = pipeline::channels_through(*stages, inputs);
  if (inputs > pipeline::kMaxChannels || outputs > pipeline::kMaxChannels)
    return std::unexpected(CmsError::unsupported("more than 16 channels"));
  return Pipeline{std::move(*stages), inputs, outputs};
}

// Makes the node at the source's device white hold the destination's white.
void pin_white(Transform& t, const ColorSpace& source, const ColorSpace& destination) {
  const auto ws = device_white(source);
  auto wd = device_white(destination);
  if (!ws || !wd) return;
  if (t.output_tables) {
    if (destination != ColorSpace::Rgb && destination != ColorSpace::Gray) return;
    std::fill(wd->begin(), wd->end(), 1.0f);  // the value before the output tables
  }
  auto* sampled = std::get_if<Core::Clut>(&t.core.kind);
  if (!sampled) return;
  clut::Clut& table = sampled->table;
  if (table.inputs != ws->size() || table.outputs != wd->size()) return;
  std::size_t offset = 0;
  for (std::size_t i = table.inputs; i-- > 0;) {
    const double c = static_cast<double>(table.grid[i] - 1) * static_cast<double>((*ws)[i]);
    const double r = std::round(c);
    if (std::fabs(c - r) > 1e-6) return;
    offset += base::sat_cast<std::size_t>(r) * table.strides[i];
  }
  std::copy(wd->begin(), wd->end(), table.data.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace

CmsResult<Transform> Transform::with_options(const Profile& source, const Profile& destination,
                                             TransformOptions options) {
  auto p = linked(source, destination, options.intent, options.black_point_compensation);
  if (!p) return std::unexpected(p.error());
  Transform t = from_pipeline(std::move(*p), options);
  if (options.intent != Intent::AbsoluteColorimetric) pin_white(t, source.color_space, destination.color_space);
  return t;
}

CmsResult<Transform> Transform::proof(const Profile& source, const Profile& proof, const Profile& display,
                                      Intent intent, bool black_point_compensation, bool simulate_paper) {
  auto first = link_stages(source, proof, intent, black_point_compensation);
  if (!first) return std::unexpected(first.error());
  auto second = simulate_paper ? link_stages(proof, display, Intent::AbsoluteColorimetric, false)
                               : link_stages(proof, display, Intent::RelativeColorimetric, true);
  if (!second) return std::unexpected(second.error());
  std::vector<Stage> stages = std::move(*first);
  stages.push_back(Stage::Clamp{});
  stages.insert(stages.end(), std::make_move_iterator(second->begin()), std::make_move_iterator(second->end()));
  const std::size_t inputs = channel_count(source.color_space);
  const std::size_t outputs = pipeline::channels_through(stages, inputs);
  if (inputs > pipeline::kMaxChannels || outputs > pipeline::kMaxChannels)
    return std::unexpected(CmsError::unsupported("more than 16 channels"));
  return from_pipeline(Pipeline{std::move(stages), inputs, outputs},
                       TransformOptions{intent, black_point_compensation, true});
}

// ---- The process-wide cache ------------------------------------------------

namespace {

using Key = std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>;

struct Cache {
  std::mutex mutex;
  std::map<Key, TransformPtr> map;
};

// Never destroyed, so a worker still running at exit finds it intact.
Cache& cache() {
  static Cache& c = *new Cache;
  return c;
}

constexpr std::size_t kCacheLimit = 64;

}  // namespace

CmsResult<TransformPtr> cached(const Profile& source, const Profile& destination, TransformOptions options) {
  const Key key{source.content_hash(), destination.content_hash(), options.to_word()};
  Cache& c = cache();
  {
    std::lock_guard lock(c.mutex);
    if (auto it = c.map.find(key); it != c.map.end()) return it->second;
  }
  auto built = Transform::with_options(source, destination, options);
  if (!built) return std::unexpected(built.error());
  auto shared = std::make_shared<const Transform>(std::move(*built));
  std::map<Key, TransformPtr> dropped;  // released after the lock
  {
    std::lock_guard lock(c.mutex);
    if (c.map.size() > kCacheLimit) dropped.swap(c.map);
    c.map.insert_or_assign(key, shared);
  }
  return shared;
}

namespace testing {

std::size_t cache_size() {
  std::lock_guard lock(cache().mutex);
  return cache().map.size();
}

void clear_cache() {
  std::map<Key, TransformPtr> dropped;
  std::lock_guard lock(cache().mutex);
  dropped.swap(cache().map);
}

}  // namespace testing

}  // namespace quorvantis::cms::transform
