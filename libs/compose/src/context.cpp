#include "quorvantis/compose/context.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <mutex>
#include <unordered_map>

#include "quorvantis/base/debug.h"
#include "quorvantis/base/hash.h"
#include "quorvantis/compose/fx_build.h"
#include "quorvantis/vector/mask.h"

namespace quorvantis::compose {

// ---- RenderVectorMasks ---------------------------------------------------------

struct RenderVectorMasks::State {
  struct MaskCell {
    explicit MaskCell(const doc::vector::VectorMask& m) : source(m) {}
    const doc::vector::VectorMask source;  // what the cell was made for
    std::once_flag once;
    std::optional<vector::CompiledVectorMask> compiled;
  };

  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<MaskCell>> by_address;
  std::unordered_map<std::uint64_t, std::shared_ptr<MaskCell>> by_content;
  std::atomic<std::size_t> compilations{0};

  // The cell for `mask`: found under the lock, checked against the record
  // outside it, and replaced when a stale cell sits under the same key.
  template <class Map, class Key>
  std::shared_ptr<MaskCell> cell(Map& map, const Key& key, const doc::vector::VectorMask& mask) {
    std::shared_ptr<MaskCell> found;
    {
      std::lock_guard lock(mutex);
      if (auto it = map.find(key); it != map.end()) found = it->second;
    }
    if (found && found->source == mask) return found;
    auto fresh = std::make_shared<MaskCell>(mask);
    std::lock_guard lock(mutex);
    auto& slot = map[key];
    if (slot && slot != found && slot->source == mask) return slot;  // another caller got there first
    slot = fresh;
    return fresh;
  }
};

RenderVectorMasks::RenderVectorMasks() : state_(std::make_unique<State>()) {}
RenderVectorMasks::~RenderVectorMasks() = default;
RenderVectorMasks::RenderVectorMasks(RenderVectorMasks&&) noexcept = default;
RenderVectorMasks& RenderVectorMasks::operator=(RenderVectorMasks&&) noexcept = default;

std::vector<float> RenderVectorMasks::values(const doc::vector::VectorMask& mask, const Rect& rect,
                                             Keying keying) const {
  std::shared_ptr<State::MaskCell> cell;
  if (keying == Keying::Identity) {
    cell = state_->cell(state_->by_address, reinterpret_cast<std::uintptr_t>(&mask), mask);
  } else {
    const std::string text = base::debug_text(mask);
    const std::uint64_t key =
        base::siphash13(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    cell = state_->cell(state_->by_content, key, mask);
  }
  std::call_once(cell->once, [&] {
    cell->compiled = vector::CompiledVectorMask::create(cell->source);
    state_->compilations.fetch_add(1, std::memory_order_relaxed);
  });
  return cell->compiled->render(rect);
}

std::size_t RenderVectorMasks::compilations() const { return state_->compilations.load(); }

// ---- RenderFxMaps -------------------------------------------------------------

struct RenderFxMaps::State {
  std::mutex mutex;
  std::unordered_map<std::uint64_t, std::shared_ptr<const effects::FxMaps>> maps;
  std::unordered_map<const doc::Layer*, std::pair<std::uint64_t, std::uint64_t>> keys;  // (layer id, key)
};

RenderFxMaps::RenderFxMaps() : state_(std::make_unique<State>()) {}
RenderFxMaps::~RenderFxMaps() = default;
RenderFxMaps::RenderFxMaps(RenderFxMaps&&) noexcept = default;
RenderFxMaps& RenderFxMaps::operator=(RenderFxMaps&&) noexcept = default;

std::shared_ptr<const effects::FxMaps> RenderFxMaps::find(std::uint64_t key) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->maps.find(key);
  return it == state_->maps.end() ? nullptr : it->second;
}

std::shared_ptr<const effects::FxMaps> RenderFxMaps::insert(std::uint64_t key,
                                                            std::shared_ptr<const effects::FxMaps> maps) const {
  std::lock_guard lock(state_->mutex);
  auto [it, inserted] = state_->maps.try_emplace(key, std::move(maps));
  return it->second;
}

std::optional<std::uint64_t> RenderFxMaps::key_of(const doc::Layer& layer) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->keys.find(&layer);
  if (it == state_->keys.end() || it->second.first != layer.id.value) return std::nullopt;
  return it->second.second;
}

void RenderFxMaps::remember(const doc::Layer& layer, std::uint64_t key) const {
  std::lock_guard lock(state_->mutex);
  state_->keys.insert_or_assign(&layer, std::pair{layer.id.value, key});
}

std::size_t RenderFxMaps::size() const {
  std::lock_guard lock(state_->mutex);
  return state_->maps.size();
}

// ---- Ctx --------------------------------------------------------------------------

struct Ctx::Plans {
  struct Entry {
    doc::adjust::Adjustment source;
    adjust::Plan plan;
  };
  std::mutex mutex;
  std::unordered_map<const doc::adjust::Adjustment*, std::shared_ptr<const Entry>> entries;
};

Ctx::Ctx() : plans_(std::make_unique<Plans>()) {}
Ctx::~Ctx() = default;
Ctx::Ctx(Ctx&&) noexcept = default;
Ctx& Ctx::operator=(Ctx&&) noexcept = default;

Ctx Ctx::for_doc(const doc::Document& document, const pattern::PreparedPatterns& patterns) {
  Ctx ctx;
  ctx.depth = document.depth;
  ctx.mode = document.mode;
  if (ctx.depth == SampleType::F32) {
    ctx.linear_gamma = 1.0f;
  } else if (ctx.mode == ColorMode::Bitmap || ctx.mode == ColorMode::Grayscale || ctx.mode == ColorMode::Duotone) {
    ctx.linear_gamma = 1.732f;
  }
  ctx.canvas = Rect{0, 0, static_cast<std::int32_t>(std::min<std::uint64_t>(document.size.width, INT32_MAX)),
                    static_cast<std::int32_t>(std::min<std::uint64_t>(document.size.height, INT32_MAX))};
  ctx.global_light = {document.global_light.angle, document.global_light.altitude};
  ctx.doc = &document;
  ctx.patterns = &patterns;
  ctx.modes = RenderModes::of(document);
  return ctx;
}

Ctx Ctx::for_lone_layer(const Rect& rect, const pattern::PreparedPatterns& patterns, const RenderModes& modes) {
  Ctx ctx;
  ctx.canvas = rect;
  ctx.patterns = &patterns;
  ctx.depth = SampleType::F32;
  ctx.mode = ColorMode::Rgb;
  ctx.modes = modes;
  return ctx;
}

adjust::Plan Ctx::adjustment_plan(const doc::adjust::Adjustment& adjustment) const {
  const bool power_law = linear_gamma.has_value();
  const float gamma = linear_gamma.value_or(1.732f);
  std::shared_ptr<const Plans::Entry> found;
  {
    std::lock_guard lock(plans_->mutex);
    if (auto it = plans_->entries.find(&adjustment); it != plans_->entries.end()) found = it->second;
  }
  if (found && found->source == adjustment) return found->plan;
  auto entry = std::make_shared<const Plans::Entry>(
      Plans::Entry{adjustment, adjust::Plan::make(adjustment, power_law, depth, gamma, modes.cmyk)});
  std::lock_guard lock(plans_->mutex);
  plans_->entries[&adjustment] = entry;
  return entry->plan;
}

}  // namespace quorvantis::compose
