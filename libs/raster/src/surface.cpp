#include "quorvantis/raster/surface.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "codec.h"
#include "quorvantis/base/contract.h"
#include "span.h"

namespace quorvantis::raster {

namespace {

std::atomic<std::uint64_t> g_next_serial{1};

std::uint64_t next_serial() noexcept { return g_next_serial.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

// ---- Tile ----

namespace {

// Where tile bytes come from. A fresh block is faulted in page by page at
// its first touch, and on virtual machines a 4 KiB fault costs more than
// filling the page; so:
// - tiles of the common sizes are cut from 2 MiB slabs the kernel backs
//   with huge pages where it can (one fault per slab instead of one per
//   page);
// - the blocks of freed tiles are kept, up to a budget, for the next tiles
//   of their size: renders, conversions and loads that replace a surface
//   with one of the same format reuse the old one's blocks. Newest first,
//   so the block handed out is the likeliest to be in cache.
// A slab goes back to the system once none of its blocks is in use or kept.
class SpareBlocks {
 public:
  static constexpr std::size_t kBudget = std::size_t{512} << 20;
  static constexpr std::size_t kSlab = std::size_t{2} << 20;

  void* take(std::size_t size) {
    std::lock_guard lock(mutex_);
    List& list = list_of(size);
    if (!list.blocks.empty()) {
      void* p = list.blocks.back();
      list.blocks.pop_back();
      held_ -= size;
      return p;
    }
    if (!sliced(size)) return nullptr;
    if (list.cut == nullptr) {
      void* slab = std::aligned_alloc(kSlab, kSlab);
      if (!slab) return nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
      ::madvise(slab, kSlab, MADV_HUGEPAGE);
#endif
      try {
        users_.emplace(reinterpret_cast<std::uintptr_t>(slab), 1);
      } catch (...) {
        std::free(slab);
        throw;
      }
      list.cut = static_cast<std::uint8_t*>(slab);
      list.cut_left = kSlab / size;
    }
    void* p = list.cut + (kSlab / size - list.cut_left) * size;
    ++users_[slab_of(p)];
    // The slab being cut counts as one user until its last block is cut.
    if (--list.cut_left == 0) {
      release_user(list.cut);
      list.cut = nullptr;
    }
    return p;
  }

  void give(void* p, std::size_t size) noexcept {
    std::lock_guard lock(mutex_);
    if (held_ + size <= kBudget) {
      try {
        list_of(size).blocks.push_back(p);
        held_ += size;
        return;
      } catch (const std::bad_alloc&) {
      }
    }
    drop(p);
  }

  void release() noexcept {
    std::lock_guard lock(mutex_);
    for (List& list : lists_) {
      for (void* p : list.blocks) drop(p);
      list.blocks.clear();
    }
    held_ = 0;
  }

  std::size_t held() {
    std::lock_guard lock(mutex_);
    return held_;
  }

 private:
  struct List {
    std::size_t size;
    std::vector<void*> blocks;
    std::uint8_t* cut = nullptr;  // the slab blocks are cut from
    std::size_t cut_left = 0;
  };

  // Sizes that fill a slab with little left over.
  static bool sliced(std::size_t size) { return size <= kSlab / 2 && kSlab % size <= kSlab / 8; }

  static std::uintptr_t slab_of(const void* p) { return reinterpret_cast<std::uintptr_t>(p) & ~(kSlab - 1); }

  List& list_of(std::size_t size) {
    for (List& list : lists_)
      if (list.size == size) return list;
    return lists_.emplace_back(List{size, {}});
  }

  void release_user(const void* in_slab) noexcept {
    auto it = users_.find(slab_of(in_slab));
    if (it == users_.end()) return;
    if (--it->second == 0) {
      std::free(reinterpret_cast<void*>(it->first));
      users_.erase(it);
    }
  }

  // A block leaves for good: freed, or its slab's count dropped.
  void drop(void* p) noexcept {
    if (users_.contains(slab_of(p)))
      release_user(p);
    else
      std::free(p);
  }

  std::mutex mutex_;
  std::vector<List> lists_;  // one per tile size: a few formats at most
  // Per slab: its blocks in use or kept, plus one while it is being cut.
  std::unordered_map<std::uintptr_t, std::size_t> users_;
  std::size_t held_ = 0;
};

SpareBlocks& spare_blocks() {
  // Never destroyed: tiles held by other statics may be freed after it.
  static SpareBlocks* blocks = new SpareBlocks;
  return *blocks;
}

}  // namespace

void Tile::Free::operator()(std::uint8_t* p) const noexcept { spare_blocks().give(p, size); }

namespace {

std::uint8_t* tile_block(std::size_t size, bool zero) {
  void* p = spare_blocks().take(size);
  if (p) {
    if (zero) std::memset(p, 0, size);
  } else {
    // calloc hands out fresh pages already zeroed, so an all-zero tile costs no fill pass.
    p = zero ? std::calloc(size, 1) : std::malloc(size);
    if (!p) throw std::bad_alloc();
  }
  return static_cast<std::uint8_t*>(p);
}

}  // namespace

Tile::Tile(Private, std::size_t size, bool zero)
    : bytes_(tile_block(size, zero), Free{size}), size_(size), serial_(next_serial()) {}

void release_spare_tiles() { spare_blocks().release(); }

std::size_t spare_tile_bytes() { return spare_blocks().held(); }

std::shared_ptr<Tile> Tile::zeroed(std::size_t pixel_bytes) {
  return std::make_shared<Tile>(Private{}, pixel_bytes * kTilePixels, true);
}

std::shared_ptr<Tile> Tile::unset(std::size_t pixel_bytes) {
  return std::make_shared<Tile>(Private{}, pixel_bytes * kTilePixels, false);
}

std::shared_ptr<Tile> Tile::filled(std::span<const std::uint8_t> pixel) {
  bool zero = detail::all_zero(pixel.data(), pixel.size());
  auto tile = std::make_shared<Tile>(Private{}, pixel.size() * kTilePixels, zero);
  if (!zero) detail::fill_pattern(tile->bytes_.get(), pixel.data(), pixel.size(), kTilePixels);
  return tile;
}

std::span<std::uint8_t> make_writable(std::shared_ptr<Tile>& handle) {
  base::require(handle != nullptr, "no tile to write");
  if (handle.use_count() != 1) {
    auto copy = std::make_shared<Tile>(Tile::Private{}, handle->size_, false);
    std::memcpy(copy->bytes_.get(), handle->bytes_.get(), handle->size_);
    handle = std::move(copy);
  } else {
    // use_count() is a relaxed load. The fence pairs with the release of the
    // count by every former holder, so their last reads of the bytes happen
    // before the writes this handle is about to make in place.
    std::atomic_thread_fence(std::memory_order_acquire);
    handle->serial_ = next_serial();
  }
  return {handle->bytes_.get(), handle->size_};
}

// ---- construction, comparison, default ----

Surface Surface::create(const PixelFormat& format) { return Surface(format); }

Surface Surface::with_default(const PixelFormat& format, std::span<const float> values) {
  Surface s(format);
  encode_pixel(format, values, std::span(s.default_.data(), format.pixel_bytes()));
  return s;
}

bool Surface::operator==(const Surface& other) const {
  if (format_ != other.format_) return false;
  auto a = default_bytes(), b = other.default_bytes();
  if (!std::equal(a.begin(), a.end(), b.begin(), b.end())) return false;
  if (tiles_.size() != other.tiles_.size()) return false;
  for (auto i = tiles_.begin(), j = other.tiles_.begin(); i != tiles_.end(); ++i, ++j) {
    if (i->first != j->first) return false;
    if (i->second == j->second) continue;
    auto x = i->second->data(), y = j->second->data();
    if (x.size() != y.size() || std::memcmp(x.data(), y.data(), x.size()) != 0) return false;
  }
  return true;
}

std::vector<float> Surface::default_pixel() const {
  std::vector<float> v(format_.channels());
  detail::decode_samples(default_.data(), format_.sample, v.data(), v.size());
  return v;
}

const Tile* Surface::find_tile(TileCoord c) const {
  auto it = tiles_.find(c);
  return it == tiles_.end() ? nullptr : it->second.get();
}

// ---- tile access ----

std::shared_ptr<Tile> Surface::solid_tile(std::span<const float> values) const {
  std::array<std::uint8_t, kMaxPixelBytes> pixel{};
  std::span<std::uint8_t> px(pixel.data(), format_.pixel_bytes());
  encode_pixel(format_, values, px);
  return Tile::filled(px);
}

std::span<std::uint8_t> Surface::tile_mut(TileCoord c) {
  auto it = tiles_.lower_bound(c);
  if (it == tiles_.end() || it->first != c) {
    // A new tile has a fresh serial and no other holder.
    it = tiles_.emplace_hint(it, c, Tile::filled(default_bytes()));
    return {it->second->bytes_.get(), it->second->size_};
  }
  return make_writable(it->second);
}

std::vector<std::uint8_t*> Surface::writable_tiles(const Rect& rect) {
  std::vector<std::uint8_t*> out;
  out.reserve(static_cast<std::size_t>(rect.tiles().count()));
  for (TileCoord c : rect.tiles()) {
    const Rect part = Rect::of_tile(c).intersect(rect);
    // By extent: of_tile() of the last column or row saturates one pixel short.
    const bool whole = part.width() == kTileSize && part.height() == kTileSize;
    auto it = tiles_.lower_bound(c);
    const bool present = it != tiles_.end() && it->first == c;
    if (whole && (!present || it->second.use_count() != 1)) {
      auto tile = Tile::unset(format_.pixel_bytes());
      out.push_back(tile->bytes_.get());
      if (present)
        it->second = std::move(tile);
      else
        tiles_.emplace_hint(it, c, std::move(tile));
    } else {
      out.push_back(tile_mut(c).data());
    }
  }
  return out;
}

void Surface::insert_tile(TileCoord c, std::shared_ptr<Tile> tile) {
  base::require(tile != nullptr && tile->size() == format_.pixel_bytes() * kTilePixels,
                "tile size does not match the surface format");
  tiles_.insert_or_assign(c, std::move(tile));
}

Surface::TileList Surface::take_tiles(const Rect& rect) {
  TileList out;
  auto range = rect.tiles();
  if (range.empty()) return out;
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(range.count(), 1u << 16)));
  std::shared_ptr<Tile> blank;
  for (TileCoord c : range) {
    if (auto node = tiles_.extract(c)) {
      out.emplace_back(c, std::move(node.mapped()));
    } else {
      if (!blank) blank = Tile::filled(default_bytes());
      out.emplace_back(c, blank);
    }
  }
  return out;
}

// ---- bounds ----

Rect Surface::tile_bounds() const {
  Rect r;
  for (const auto& [c, tile] : tiles_) r = r.union_(Rect::of_tile(c));
  return r;
}

std::optional<TileBox> tile_content_box(const Tile& tile, std::span<const std::uint8_t> pixel) {
  const std::size_t pb = pixel.size();
  if (pb == 0 || pb > kMaxPixelBytes) return std::nullopt;
  const std::size_t row_bytes = pb * 256;
  const std::size_t rows = std::min<std::size_t>(tile.size() / row_bytes, 256);
  std::array<std::uint8_t, kMaxPixelBytes * 256> default_row;
  detail::fill_pattern(default_row.data(), pixel.data(), pb, 256);
  std::size_t left = 256, right = 0, top = 256, bottom = 0;
  const std::uint8_t* data = tile.data().data();
  for (std::size_t row = 0; row < rows; ++row) {
    const std::uint8_t* p = data + row * row_bytes;
    const std::size_t first = detail::first_mismatch(p, default_row.data(), row_bytes);
    if (first == row_bytes) continue;
    const std::size_t end = detail::last_mismatch_end(p, default_row.data(), row_bytes);
    left = std::min(left, first / pb);
    right = std::max(right, (end - 1) / pb + 1);
    if (top == 256) top = row;
    bottom = row + 1;
  }
  if (top == 256) return std::nullopt;
  return TileBox{static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(top), static_cast<std::uint16_t>(right),
                 static_cast<std::uint16_t>(bottom)};
}

Rect Surface::content_bounds() const {
  return content_bounds([](const std::shared_ptr<Tile>& tile, std::span<const std::uint8_t> pixel) {
    return tile_content_box(*tile, pixel);
  });
}

Rect Surface::content_bounds(TileBoxFn box_of) const {
  if (tiles_.empty()) return Rect{};
  std::int32_t min_tx = tiles_.begin()->first.tx, max_tx = tiles_.rbegin()->first.tx;
  std::int32_t min_ty = tiles_.begin()->first.ty, max_ty = min_ty;
  for (const auto& [c, tile] : tiles_) {
    min_ty = std::min(min_ty, c.ty);
    max_ty = std::max(max_ty, c.ty);
  }
  // Outer ring first: its tiles are the likeliest to set the bounds, and
  // inner tiles then fall inside them and are skipped unscanned.
  struct Entry {
    std::int64_t ring;
    TileCoord c;
    const std::shared_ptr<Tile>* tile;
  };
  std::vector<Entry> order;
  order.reserve(tiles_.size());
  for (const auto& [c, tile] : tiles_) {
    std::int64_t ring = std::min({std::int64_t{c.tx} - min_tx, std::int64_t{max_tx} - c.tx, std::int64_t{c.ty} - min_ty,
                                  std::int64_t{max_ty} - c.ty});
    order.push_back({ring, c, &tile});
  }
  std::stable_sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) { return a.ring < b.ring; });

  Rect bounds;
  for (const Entry& e : order) {
    const Rect tr = Rect::of_tile(e.c);
    if (!bounds.is_empty() && bounds.contains_rect(tr)) continue;
    const std::optional<TileBox> b = box_of(*e.tile, default_bytes());
    if (!b) continue;
    const Rect box{base::sat_add(tr.x0, static_cast<std::int32_t>((*b)[0])),
                   base::sat_add(tr.y0, static_cast<std::int32_t>((*b)[1])),
                   base::sat_add(tr.x0, static_cast<std::int32_t>((*b)[2])),
                   base::sat_add(tr.y0, static_cast<std::int32_t>((*b)[3]))};
    bounds = bounds.union_(box);
  }
  return bounds;
}

bool Surface::has_tiles_in(const Rect& rect) const {
  auto range = rect.tiles();
  if (range.empty() || tiles_.empty()) return false;
  // A huge rectangle is answered from the map instead of walking its range.
  if (range.count() > tiles_.size()) {
    return std::any_of(tiles_.begin(), tiles_.end(), [&](const auto& e) {
      return e.first.tx >= range.tx0 && e.first.tx <= range.tx1 && e.first.ty >= range.ty0 && e.first.ty <= range.ty1;
    });
  }
  for (TileCoord c : range)
    if (tiles_.contains(c)) return true;
  return false;
}

void Surface::prune() {
  if (tiles_.empty()) return;
  const std::size_t row_bytes = format_.pixel_bytes() * 256;
  std::vector<std::uint8_t> default_row(row_bytes);
  detail::fill_pattern(default_row.data(), default_.data(), format_.pixel_bytes(), 256);
  std::erase_if(tiles_, [&](const auto& e) {
    const std::uint8_t* data = e.second->data().data();
    for (std::size_t row = 0; row < 256; ++row)
      if (std::memcmp(data + row * row_bytes, default_row.data(), row_bytes) != 0) return false;
    return true;
  });
}

// ---- single pixels ----

void Surface::read_pixel(std::int32_t x, std::int32_t y, std::span<float> out) const {
  std::size_t n = std::min<std::size_t>(out.size(), format_.channels());
  const Tile* tile = find_tile(TileCoord::of_pixel(x, y));
  const std::uint8_t* src =
      tile ? tile->data().data() + detail::tile_offset(x, y, format_.pixel_bytes()) : default_.data();
  detail::decode_samples(src, format_.sample, out.data(), n);
}

void Surface::write_pixel(std::int32_t x, std::int32_t y, std::span<const float> values) {
  auto bytes = tile_mut(TileCoord::of_pixel(x, y));
  std::size_t pb = format_.pixel_bytes();
  encode_pixel(format_, values, bytes.subspan(detail::tile_offset(x, y, pb), pb));
}

}  // namespace quorvantis::raster
