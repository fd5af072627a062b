#include "quorvantis/compose/masks.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>

#include "quorvantis/base/debug.h"
#include "quorvantis/base/hash.h"
#include "quorvantis/base/lru.h"
#include "quorvantis/base/memory.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/vector/mask.h"

namespace quorvantis::compose {

using raster::Surface;

namespace masks {
namespace {

constexpr color::PixelFormat kMaskFormat{color::ColorMode::Grayscale, color::SampleType::F32, false};

struct Cell {
  std::once_flag once;
  std::optional<Surface> value;
};

struct CacheEntry {
  std::optional<Surface> source;  // keeps the mask's tiles, whose serials are in the key
  Surface combined;
};

struct Cache {
  std::mutex mutex;
  base::Lru<std::uint64_t, CacheEntry> entries{{kMaxEntries, kMaxBytes}};
  std::unordered_map<std::uint64_t, std::weak_ptr<Cell>> pending;
  std::uint64_t generation = 0;
};

// Never destroyed, so a worker still running at exit finds it intact.
Cache& cache() {
  static Cache& c = *new Cache;
  return c;
}

std::atomic<std::uint64_t> g_fills{0};

std::uint64_t sat_inc(std::uint64_t v) { return v == UINT64_MAX ? v : v + 1; }
std::uint64_t sat_plus(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

std::uint64_t accounted(const Surface& s) {
  std::uint64_t n = s.format().pixel_bytes();
  for (const auto& [c, tile] : s.tiles()) n = sat_plus(n, tile->size());
  return n;
}

bool vector_active(const doc::Layer& l) { return l.vector_mask && l.vector_mask->enabled; }
bool pixel_active(const doc::Layer& l) { return l.mask && l.mask->enabled; }

float feather_of(float f) {
  if (!std::isfinite(f)) return 0.0f;
  return std::clamp(f, 0.0f, 1000.0f);
}

std::uint64_t key_of(const doc::Layer& layer, const Rect& r) {
  base::SipHasher13 h;
  h.write_u64(layer.id.value);
  h.write_i32(r.x0);
  h.write_i32(r.y0);
  h.write_i32(r.x1);
  h.write_i32(r.y1);
  h.write_str(base::debug_text(layer.vector_mask));
  if (layer.mask) {
    const auto& m = *layer.mask;
    h.write_u8(m.enabled ? 1 : 0);
    h.write_u32(std::bit_cast<std::uint32_t>(m.density));
    h.write_u32(std::bit_cast<std::uint32_t>(m.feather));
    h.write_str(base::debug_text(m.surface.default_pixel()));
    // Tiles by serial: a tile written through any holder gets a new one.
    for (const auto& [c, tile] : m.surface.tiles()) {
      h.write_i32(c.tx);
      h.write_i32(c.ty);
      h.write_u64(tile->serial());
    }
  }
  return h.finish();
}

Rect widened(const Rect& r, std::int32_t m) {
  return {base::sat_sub(r.x0, m), base::sat_sub(r.y0, m), base::sat_add(r.x1, m), base::sat_add(r.y1, m)};
}

std::int32_t margin_of(float feather) {
  return base::sat_add(base::sat_cast<std::int32_t>(std::ceil(3.0f * feather)), 2);
}

// The combined mask of `layer` over `region`; none when the region cannot
// be held in memory.
std::optional<Surface> compute(const doc::Layer& layer, const Rect& region) {
  const bool va = vector_active(layer), pa = pixel_active(layer);
  const float fv = va ? feather_of(layer.vector_mask->feather) : 0.0f;
  const float fp = pa ? feather_of(layer.mask->feather) : 0.0f;
  std::optional<vector::CompiledVectorMask> compiled;
  if (va) compiled = vector::CompiledVectorMask::create(*layer.vector_mask);

  float ov = 1.0f;
  if (compiled) {
    const std::int32_t fx = base::sat_sub(region.x0, 1'000'000), fy = base::sat_sub(region.y0, 1'000'000);
    ov = compiled->render_sequential(Rect{fx, fy, base::sat_add(fx, 1), base::sat_add(fy, 1)}).at(0);
  }
  float outer = ov;
  if (pa) {
    const auto def = layer.mask->surface.default_pixel();
    const float d0 = def.empty() ? 0.0f : def[0];
    outer = (1.0f - (1.0f - d0) * layer.mask->density) * ov;
  }

  Rect vector_part{}, pixel_part{};
  if (va) {
    if (auto box = layer.vector_mask->path.control_bounds()) {
      const Rect snapped{base::sat_cast<std::int32_t>(std::floor((*box)[0])),
                         base::sat_cast<std::int32_t>(std::floor((*box)[1])),
                         base::sat_cast<std::int32_t>(std::ceil((*box)[2])),
                         base::sat_cast<std::int32_t>(std::ceil((*box)[3]))};
      vector_part = widened(snapped, 2);
      if (!vector_part.is_empty()) vector_part = widened(vector_part, margin_of(fv));
    }
  }
  if (pa && ov > 0.0f) {
    const Rect content = layer.mask->surface.content_bounds();
    if (!content.is_empty()) pixel_part = widened(content, margin_of(fp));
  }
  Rect area;
  if (vector_part.is_empty())
    area = pixel_part;
  else if (!pixel_part.is_empty())
    area = vector_part.union_(pixel_part);
  else
    area = vector_part;
  area = area.intersect(region);

  const float outer_values[1] = {outer};
  Surface result = Surface::with_default(kMaskFormat, outer_values);
  if (!area.is_empty()) {
    const std::uint64_t n = area.area();
    if (!base::check_allocation(base::mul_sat(n, pa ? 8 : 4))) return std::nullopt;
    const auto w = static_cast<std::uint32_t>(area.width()), h = static_cast<std::uint32_t>(area.height());
    std::vector<float> coverage = compiled ? compiled->render_sequential(area) : std::vector<float>(n, 1.0f);
    gaussian(coverage, w, h, fv);
    if (pa) {
      std::vector<float> values;
      if (!layer.mask->values_into(area, values)) return std::nullopt;
      gaussian(values, w, h, fp);
      const std::size_t m = std::min(values.size(), coverage.size());
      for (std::size_t i = 0; i < m; ++i) coverage[i] *= values[i];
    }
    result.write_region(area, coverage);
  }
  g_fills.fetch_add(1, std::memory_order_relaxed);
  return result;
}

// Runs the computation inside an empty pending cell and stores its result
// when the cell is still the pending one for its key and no purge came
// in between.
std::optional<Surface> finish_mask(const doc::Layer& layer, const Rect& region, std::uint64_t key,
                                   const std::shared_ptr<Cell>& cell, std::uint64_t snapshot) {
  std::optional<Surface> result = compute(layer, region);
  if (!result) return result;
  std::optional<Surface> source;
  if (layer.mask) source = layer.mask->surface;
  const std::uint64_t size = sat_plus(accounted(*result), source ? accounted(*source) : 0);
  Cache& c = cache();
  std::vector<CacheEntry> evicted;  // released after the lock
  std::lock_guard lock(c.mutex);
  const auto p = c.pending.find(key);
  const bool current = p != c.pending.end() && p->second.lock() == cell;
  if (!current || c.generation != snapshot) return result;
  evicted = c.entries.insert(key, CacheEntry{std::move(source), *result}, size);
  return result;
}

void box_pass(float* line, std::size_t n, std::size_t stride, std::int64_t r, std::vector<float>& scratch) {
  scratch.resize(n);
  for (std::size_t i = 0; i < n; ++i) scratch[i] = line[i * stride];
  const auto last = static_cast<std::int64_t>(n) - 1;
  auto at = [&](std::int64_t p) { return scratch[static_cast<std::size_t>(std::clamp<std::int64_t>(p, 0, last))]; };
  float sum = 0.0f;
  for (std::int64_t p = -r; p <= r; ++p) sum += at(p);
  const auto div = static_cast<float>(2 * r + 1);
  for (std::int64_t k = 0; k <= last; ++k) {
    line[static_cast<std::size_t>(k) * stride] = sum / div;
    sum += at(k + r + 1) - at(k - r);
  }
}

}  // namespace

std::optional<Surface> combined_mask(const doc::Layer& layer, const Rect& region) {
  const bool feathered = pixel_active(layer) && std::isfinite(layer.mask->feather) && layer.mask->feather > 0.0f;
  if (!vector_active(layer) && !feathered) return std::nullopt;
  const std::uint64_t key = key_of(layer, region);
  Cache& c = cache();
  std::shared_ptr<Cell> cell;
  std::uint64_t snapshot = 0;
  {
    std::lock_guard lock(c.mutex);
    if (const CacheEntry* hit = c.entries.find(key)) return hit->combined;
    snapshot = c.generation;
    std::erase_if(c.pending, [](const auto& kv) { return kv.second.expired(); });
    auto& slot = c.pending[key];
    cell = slot.lock();
    if (!cell) {
      cell = std::make_shared<Cell>();
      slot = cell;
    }
  }
  std::call_once(cell->once, [&] { cell->value = finish_mask(layer, region, key, cell, snapshot); });
  return cell->value;
}

void gaussian(std::span<float> values, std::uint32_t width, std::uint32_t height, float sigma) {
  if (width == 0 || height == 0 || !(sigma > 0.0f)) return;
  if (values.size() < std::uint64_t{width} * height) return;
  const float b = std::floor(std::sqrt(12.0f * (sigma * sigma) / 3.0f + 1.0f));
  const std::int64_t r = base::sat_cast<std::int64_t>(b) / 2;
  if (r <= 0) return;
  std::vector<float> scratch;
  for (std::uint32_t y = 0; y < height; ++y) {
    float* row = values.data() + std::size_t{y} * width;
    for (int pass = 0; pass < 3; ++pass) box_pass(row, width, 1, r, scratch);
  }
  for (std::uint32_t x = 0; x < width; ++x) {
    for (int pass = 0; pass < 3; ++pass) box_pass(values.data() + x, height, width, r, scratch);
  }
}

std::uint64_t cache_bytes() {
  std::lock_guard lock(cache().mutex);
  return cache().entries.bytes();
}

std::uint64_t purge_cache() {
  Cache& c = cache();
  std::vector<CacheEntry> dropped;  // released after the lock
  std::lock_guard lock(c.mutex);
  const std::uint64_t before = c.entries.bytes();
  dropped = c.entries.clear();
  c.generation = sat_inc(c.generation);
  return before;
}

namespace testing {

std::uint64_t fills() { return g_fills.load(); }

std::size_t entries() {
  std::lock_guard lock(cache().mutex);
  return cache().entries.size();
}

void set_limits(std::size_t max_entries, std::uint64_t max_bytes) {
  std::lock_guard lock(cache().mutex);
  cache().entries.set_limits({max_entries, max_bytes});
}

void reset_limits() { set_limits(kMaxEntries, kMaxBytes); }

}  // namespace testing
}  // namespace masks

// ---- Mask values ---------------------------------------------------------------------

std::optional<std::vector<float>> mask_vals(const doc::Layer& layer, const Rect& rect, const Ctx& ctx,
                                            Keying keying) {
  const bool feathered_pixel = layer.mask && layer.mask->enabled && std::isfinite(layer.mask->feather) &&
                               layer.mask->feather > 0.0f;
  const bool feathered_vector = layer.vector_mask && layer.vector_mask->enabled &&
                                std::isfinite(layer.vector_mask->feather) &&
                                std::clamp(layer.vector_mask->feather, 0.0f, 1000.0f) > 0.0f;
  if (feathered_pixel || feathered_vector) {
    if (auto combined = masks::combined_mask(layer, ctx.canvas)) {
      std::vector<float> out;
      if (combined->read_region_into(rect, out)) return out;
    }
  }
  std::optional<std::vector<float>> v;
  if (layer.vector_mask) v = ctx.vector_masks.values(*layer.vector_mask, rect, keying);
  if (!layer.mask) return v;
  std::vector<float> m;
  if (!layer.mask->values_into(rect, m)) return v;
  if (v) {
    const std::size_t n = std::min(m.size(), v->size());
    for (std::size_t i = 0; i < n; ++i) m[i] *= (*v)[i];
  }
  return m;
}

}  // namespace quorvantis::compose
