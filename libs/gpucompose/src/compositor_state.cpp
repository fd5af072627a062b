#include "quorvantis/gpucompose/compositor_state.h"

#include <algorithm>
#include <limits>

namespace quorvantis::gpu {

std::pair<std::uint64_t, std::uint64_t> budgets_for(std::uint64_t memory) {
  const std::uint64_t fx = memory < 6'442'450'944ull ? memory / 4 : kDefaultFxBudget;
  return {fx, memory - fx};
}

CompositorState::CompositorState(std::uint32_t max_texture) : max_tex(max_texture) { set_texture_limit(max_tex); }

void CompositorState::set_texture_limit(std::uint32_t limit) {
  tex_limit = std::max<std::uint32_t>(std::min(limit, max_tex), 256);
  const std::uint32_t cap = std::min<std::uint32_t>(tex_limit, 2048);
  chunk = 256;
  while (chunk * 2 <= cap) chunk *= 2;
  tile = std::min<std::uint32_t>(chunk, 1024);
  resident.clear();
  fx.clear();
}

std::optional<plan::Unsupported> CompositorState::supports(const doc::Document& document) const {
  const auto planned = plan::plan(document);
  if (!planned) return planned.error();
  if (auto refused = check_textures(*planned)) return refused;
  return check_fx(document, *planned);
}

std::optional<plan::Unsupported> CompositorState::check_fx(const doc::Document&, const plan::Plan& plan) const {
  if (!float_maps && !plan.fx_layers.empty())
    return plan::Unsupported{"layer effects need float effect-map render targets, which this GPU lacks"};
  for (const auto& pass : plan.passes) {
    if (pass.pattern == nullptr) continue;
    if (pass.pattern->width > max_tex || pass.pattern->height > max_tex)
      return plan::Unsupported{"pattern `" + pass.pattern->name + "` larger than the GPU texture limit"};
  }
  return std::nullopt;
}

std::optional<plan::Unsupported> CompositorState::check_textures(const plan::Plan& plan) const {
  for (const auto& pass : plan.passes) {
    if (pass.lut && pass.lut->size() > tex_limit)
      return plan::Unsupported{"lookup table of `" + pass.source_name + "` too large for the GPU path"};
  }
  return std::nullopt;
}

std::uint64_t CompositorState::fx_cache_bytes() const {
  std::uint64_t total = 0;
  for (const auto& [key, entry] : fx) total += entry.bytes;
  return total;
}

std::pair<std::uint64_t, std::uint64_t> CompositorState::evict() {
  std::uint64_t count = 0;
  std::uint64_t freed = 0;
  const auto [frame, seq] = std::pair{counters.frame, counters.chunk_seq};

  std::uint64_t total = resident.bytes();
  if (total > page_budget) {
    std::vector<std::pair<std::uint64_t, PageKey>> candidates;
    for (const auto& [key, page] : resident.entries())
      if (page.stamp.second != seq) candidates.emplace_back(page.stamp.second, key);
    std::ranges::stable_sort(candidates, {}, &std::pair<std::uint64_t, PageKey>::first);
    for (const auto& [last, key] : candidates) {
      if (total <= page_budget) break;
      const auto it = resident.entries().find(key);
      const std::uint64_t bytes = it->second.bytes();
      resident.entries().erase(it);
      total = total > bytes ? total - bytes : 0;
      ++count;
      freed += bytes;
    }
  }

  total = fx_cache_bytes();
  if (total > fx_budget) {
    std::vector<std::pair<Stamp, FxKey>> candidates;
    for (const auto& [key, entry] : fx) {
      const bool current = entry.stamp.first == frame && (!key.cell || entry.stamp.second == seq);
      if (!current) candidates.emplace_back(entry.stamp, key);
    }
    std::ranges::stable_sort(candidates, {}, &std::pair<Stamp, FxKey>::first);
    for (const auto& [last, key] : candidates) {
      if (total <= fx_budget) break;
      const auto it = fx.find(key);
      const std::uint64_t bytes = it->second.bytes;
      fx.erase(it);
      total = total > bytes ? total - bytes : 0;
      ++count;
      freed += bytes;
    }
  }
  return {count, freed};
}

std::vector<geom::Rect> CompositorState::chunk_order(const geom::Rect& rect) const {
  auto chunks = grid_rects(rect, static_cast<std::int32_t>(chunk));
  if (counters.frame % 2 == 0) std::ranges::reverse(chunks);
  if (focus) {
    const auto meets = [&](const geom::Rect& c) {
      return !cell_rect(c.x0, c.y0, static_cast<std::int32_t>(chunk)).intersect(*focus).is_empty();
    };
    std::ranges::stable_partition(chunks, [&](const geom::Rect& c) { return !meets(c); });
  }
  return chunks;
}

std::uint64_t CompositorState::flush_threshold() const {
  const std::uint64_t sum = page_budget > std::numeric_limits<std::uint64_t>::max() - fx_budget
                                ? std::numeric_limits<std::uint64_t>::max()
                                : page_budget + fx_budget;
  return std::clamp<std::uint64_t>(sum / 8, 16'777'216ull, 536'870'912ull);
}

void CompositorState::forget_doc(doc::DocId doc) {
  resident.forget_doc(doc);
  std::erase_if(fx, [&](const auto& item) { return item.second.doc == doc; });
}

void CompositorState::sweep(const doc::Document& document) {
  const auto live = layer_ids(document);
  resident.sweep(document.id, counters.frame, live);
  std::erase_if(fx, [&](const auto& item) {
    return item.second.doc == document.id && item.second.stamp.first != counters.frame &&
           std::ranges::find(live, item.first.layer) == live.end();
  });
}

}  // namespace quorvantis::gpu
