#pragma once
// Pattern tiles: a document pattern as premultiplied float pixels that can
// be sampled at any real position with wrap-around, its placement in
// document space, and the per-render table that converts each pattern once
// however many tiles of a render paint with it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quorvantis/color/convert.h"
#include "quorvantis/compose/buffer.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/doc/pattern.h"

namespace quorvantis::compose::pattern {

struct Tile {
  std::vector<Px> pixels;  // premultiplied, width x height, rows from the top
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  // Nothing for a pattern of zero width or height, or one too large for the
  // memory available. CMYK pixels convert through `cmyk` (none: the default
  // transforms).
  static std::shared_ptr<const Tile> create(const doc::pattern::Pattern& pattern,
                                            const color::convert::CmykSpace* cmyk = nullptr);

  // Bilinear with wrap-around, tap centres at half pixels; straight alpha.
  Px sample(double x, double y) const;
};

struct Placement {
  double origin_x = 0;
  double origin_y = 0;
  double cos = 1;
  double sin = 0;
  double k = 1;  // inverse scale

  // Origin at the phase, plus the frame's top-left corner when linked and
  // the frame is not empty; a scale that is not finite or not above 0.001
  // counts as 1.
  static Placement create(const Rect& frame, bool link, float phase_x, float phase_y, float scale, float angle_deg);
};

// The pattern's pixels over `rect`, rows from the top.
PixelVector render(const Tile& tile, const Placement& placement, const Rect& rect);

// The tiles of one render: at most 64 entries and a byte budget, each
// entry reserving width x height x 16 bytes when made. Tiles are built
// outside the table's lock, once per pattern, while other threads wait.
class PreparedPatterns {
 public:
  static constexpr std::uint64_t kDefaultBudget = 67'108'864;
  static constexpr std::size_t kMaxEntries = 64;

  // `cmyk` is the render's CMYK space, which CMYK pattern pixels convert
  // through.
  explicit PreparedPatterns(std::span<const doc::pattern::Pattern> patterns,
                            std::shared_ptr<const color::convert::CmykSpace> cmyk = nullptr,
                            std::uint64_t budget = kDefaultBudget);
  // The table of a document render: the document's patterns, converted
  // through its own CMYK space.
  static PreparedPatterns for_doc(const doc::Document& document);
  PreparedPatterns(const PreparedPatterns&) = delete;
  PreparedPatterns& operator=(const PreparedPatterns&) = delete;

  // The tile of the pattern doc::pattern::find gives for (id, name); null
  // when none is found or it has no pixels. When the table is full or its
  // budget spent the tile is built for this call alone.
  std::shared_ptr<const Tile> get(std::string_view id, std::string_view name) const;

  std::span<const doc::pattern::Pattern> patterns() const { return patterns_; }
  std::uint64_t used() const;
  std::size_t entries() const;

 private:
  struct Cell {
    std::once_flag once;
    std::shared_ptr<const Tile> tile;
  };
  std::span<const doc::pattern::Pattern> patterns_;
  std::shared_ptr<const color::convert::CmykSpace> cmyk_;
  std::uint64_t budget_;
  mutable std::mutex mutex_;
  mutable std::unordered_map<const doc::pattern::Pattern*, std::shared_ptr<Cell>> cells_;
  mutable std::uint64_t used_ = 0;
};

}  // namespace quorvantis::compose::pattern
