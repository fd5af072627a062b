#pragma once
// The GPU compositor as the canvas calls it. This build holds the least
// form: creation refuses with "GPU compositor not built", so every canvas
// refresh takes the CPU roads with that note. The operations keep the
// shape the canvas relies on, so the real compositor replaces this file's
// bodies without touching its callers.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quorvantis/doc/document.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/gpu/gpu.h"
#include "quorvantis/gpu/health.h"

namespace quorvantis::gpu {

inline constexpr std::string_view kCompositorNotBuilt = "GPU compositor not built";

// The statistics of one encode; the canvas reads `uploads`.
struct Stats {
  std::uint64_t passes = 0;
  std::uint64_t chunks = 0;
  std::uint64_t uploads = 0;
};

// A finished accumulator chunk: its view and its rectangle in document pixels.
struct ChunkOut {
  TextureViewRef view;
  geom::Rect rect;
};

// Why the GPU path declines a document, as shown to the user.
struct Unsupported {
  std::string reason;
};

// Whether the planner takes a document: none, or the refusal.
std::optional<Unsupported> plan_refusal(const doc::Document& document);

class Compositor {
 public:
  using ChunkFn = std::function<void(CommandEncoder&, const ChunkOut&)>;

  static std::expected<Compositor, Unsupported> try_new_with_format(Device& device, TextureFormat accumulator);
  static TextureFormat preferred_acc_format(const Device& device);

  void set_health(std::shared_ptr<health::DeviceHealth> health) { health_ = std::move(health); }
  void set_fx_budget(std::uint64_t bytes) { fx_budget_ = bytes; }
  void set_texture_limit(std::uint64_t bytes) { texture_limit_ = bytes; }
  void set_focus(std::optional<geom::Rect> focus) { focus_ = focus; }
  std::uint64_t texture_limit() const { return texture_limit_; }

  std::uint64_t working_set(const doc::Document& document, const geom::Rect& rect) const;
  std::optional<Unsupported> supports(const doc::Document& document) const;
  std::expected<Stats, Unsupported> encode_inner(Device& device, CommandEncoder& encoder, const doc::Document& document,
                                                 const geom::Rect& rect, const ChunkFn& chunk, bool split);
  void forget_doc(std::uint64_t doc_id);

 private:
  Compositor() = default;
  std::shared_ptr<health::DeviceHealth> health_;
  std::uint64_t fx_budget_ = 0;
  std::uint64_t texture_limit_ = 0;
  std::optional<geom::Rect> focus_;
};

}  // namespace quorvantis::gpu
