#pragma once
// The device-free state of the GPU compositor: texture limits and the chunk
// size they fix, the byte budgets and last-use counters of its two caches,
// eviction, the chunk order of an encode, the flush threshold, and the
// checks that decline a plan the device cannot draw. The device half owns
// one of these beside its pipelines and textures.
//
// Single-threaded: the thread that owns the compositor uses it.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "quorvantis/doc/document.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/gpucompose/plan.h"
#include "quorvantis/gpucompose/residency.h"

namespace quorvantis::gpu {

inline constexpr std::uint64_t kDefaultPageBudget = 4'294'967'296ull;
inline constexpr std::uint64_t kDefaultFxBudget = 1'610'612'736ull;
inline constexpr std::uint64_t kWorkLimit = 1ull << 30;  // pass-pixels between submissions
inline constexpr std::uint64_t kScratchIdleFrames = 240;

// Key of an effect-map entry: a whole layer (no cell) or one chunk cell of a
// large layer.
struct FxKey {
  doc::LayerId layer;
  std::optional<std::pair<std::int32_t, std::int32_t>> cell;

  auto operator<=>(const FxKey&) const = default;
};

// What eviction and the sweep need of an effect-map entry; the device half
// keeps the textures behind `textures`.
struct FxEntry {
  doc::DocId doc;
  Stamp stamp{0, 0};
  std::uint64_t bytes = 0;
  std::shared_ptr<void> textures;
};

// The texture budget a canvas memory budget M gives: (fx_budget, page_budget).
std::pair<std::uint64_t, std::uint64_t> budgets_for(std::uint64_t memory);

class CompositorState {
 public:
  explicit CompositorState(std::uint32_t max_tex);

  // tex_limit = min(limit, max_tex) raised to 256; chunk the largest power of
  // two from 256 to min(tex_limit, 2048); tile min(chunk, 1024). Empties both
  // caches, whose textures were sized for the old chunk.
  void set_texture_limit(std::uint32_t limit);

  // None when the document can be drawn on this device, else the reason.
  std::optional<plan::Unsupported> supports(const doc::Document& document) const;
  // The compositor's own refusals of a plan: effect maps it cannot build,
  // patterns and lookup tables larger than the device's textures.
  std::optional<plan::Unsupported> check_fx(const doc::Document& document, const plan::Plan& plan) const;
  std::optional<plan::Unsupported> check_textures(const plan::Plan& plan) const;

  // Keeps both caches within their budgets, least recently used first,
  // never touching what the current chunk uses: (items removed, bytes).
  std::pair<std::uint64_t, std::uint64_t> evict();
  std::uint64_t fx_cache_bytes() const;

  // The chunks of an encode of `rect` (already clipped to the document):
  // grid order, reversed on even frames, chunks meeting the focus last.
  std::vector<geom::Rect> chunk_order(const geom::Rect& rect) const;

  // Bytes of uploads or evictions after which an encode submits its work.
  std::uint64_t flush_threshold() const;

  void forget_doc(doc::DocId doc);
  void sweep(const doc::Document& document);

  std::uint32_t tex_limit = 0;
  std::uint32_t max_tex = 0;
  std::uint32_t chunk = 2048;
  std::uint32_t tile = 1024;
  bool float_maps = true;
  std::uint64_t page_budget = kDefaultPageBudget;
  std::uint64_t fx_budget = kDefaultFxBudget;
  UploadCounters counters;
  std::optional<geom::Rect> focus;
  PageCache resident;
  std::map<FxKey, FxEntry> fx;
};

}  // namespace quorvantis::gpu
