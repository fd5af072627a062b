#include "quorvantis/compose/buffer.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "quorvantis/base/par.h"

namespace quorvantis::compose {

namespace detail {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Each thread keeps a few recently freed mid-sized blocks (tiles, layer
// contents, effect working buffers) for the next allocation of the same
// size: a render allocates and frees the same sizes tile after tile, and
// handing them back to the allocator makes it return the pages to the
// system and fault them in again.
constexpr std::size_t kCachedMin = std::size_t{64} << 10;
// What one thread may hold back in all: a few tiles' worth.
constexpr std::size_t kCachedTotal = std::size_t{32} << 20;
struct BlockCache {
  static constexpr std::size_t kSlots = 8;
  std::array<std::pair<void*, std::size_t>, kSlots> slots{};
  std::size_t count = 0;
  std::size_t held = 0;

  void* take(std::size_t bytes) {
    for (std::size_t i = 0; i < count; ++i)
      if (slots[i].second == bytes) {
        void* p = slots[i].first;
        slots[i] = slots[--count];
        held -= bytes;
        return p;
      }
    return nullptr;
  }
  bool keep(void* p, std::size_t bytes) {
    if (count == kSlots || held + bytes > kCachedTotal) return false;
    slots[count++] = {p, bytes};
    held += bytes;
    return true;
  }
  ~BlockCache();
};
thread_local BlockCache t_blocks;
// Set once the thread's cache is gone: buffers in other thread-local
// objects destroyed after it go straight back to the allocator.
thread_local bool t_blocks_gone = false;

BlockCache::~BlockCache() {
  for (std::size_t i = 0; i < count; ++i) ::operator delete(slots[i].first);
  count = 0;
  held = 0;
  t_blocks_gone = true;
}

bool cached_size(std::size_t bytes) { return bytes >= kCachedMin && bytes < 8 * kHugePage && !t_blocks_gone; }

// The last large block freed (a band of an export flatten, a whole render),
// kept for the next large block of the same size: the bands of one flatten
// and the flattens of one document each need one, and a huge-page block
// handed back to the system is faulted in afresh.
constexpr std::size_t kLargeKept = std::size_t{256} << 20;
struct LargeBlock {
  std::mutex mutex;
  void* p = nullptr;
  std::size_t bytes = 0;
};
LargeBlock& large_block() {
  // Never destroyed: buffers held by other statics may be freed after it.
  static LargeBlock* block = new LargeBlock;
  return *block;
}

}  // namespace

void* allocate_pixels(std::size_t bytes) {
  if (cached_size(bytes))
    if (void* p = t_blocks.take(bytes)) return p;
  if (bytes >= 8 * kHugePage) {
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    {
      LargeBlock& kept = large_block();
      std::lock_guard lock(kept.mutex);
      if (kept.p && kept.bytes == rounded) return std::exchange(kept.p, nullptr);
    }
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (!p) throw std::bad_alloc();
    // Fewer, larger page faults when the render first touches the block.
    ::madvise(p, rounded, MADV_HUGEPAGE);
    return p;
  }
  return ::operator new(bytes);
}

void free_pixels(void* p, std::size_t bytes) noexcept {
  if (bytes >= 8 * kHugePage) {
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    if (rounded <= kLargeKept) {
      LargeBlock& kept = large_block();
      std::lock_guard lock(kept.mutex);
      std::swap(kept.p, p);
      kept.bytes = rounded;
    }
    std::free(p);
  } else if (!cached_size(bytes) || !t_blocks.keep(p, bytes))
    ::operator delete(p);
}

}  // namespace detail

Buffer Buffer::uninitialized(const Rect& rect) {
  Buffer b{rect, {}};
  b.pixels.resize(static_cast<std::size_t>(rect.area()));
  return b;
}

Buffer Buffer::transparent(const Rect& rect) {
  Buffer b = uninitialized(rect);
  if (!b.pixels.empty()) std::memset(static_cast<void*>(b.pixels.data()), 0, b.pixels.size() * sizeof(Px));
  return b;
}

void Buffer::flatten_over(const std::array<float, 3>& bg) {
  for (Px& p : pixels) {
    const float a = p[3];
    const float k = 1.0f - a;
    p = {p[0] * a + bg[0] * k, p[1] * a + bg[1] * k, p[2] * a + bg[2] * k, 1.0f};
  }
}

Buffer Buffer::over_background(const std::array<float, 3>& background) const {
  Buffer out = *this;
  out.flatten_over(background);
  return out;
}

namespace {

// Pixels per pool task of to_rgba8.
constexpr std::size_t kPixelsPerTask = 65536;

std::uint8_t to_byte(float v) {
  if (!(v == v)) return 0;
  const float c = std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f;
  return static_cast<std::uint8_t>(std::clamp(c, 0.0f, 255.0f));
}

#if defined(__SSE2__)
// The four bytes of one pixel in the low byte of each lane: to_byte on four
// components at once. MAXPS gives its second operand when either is NaN, so
// NaN becomes 0 as in to_byte; the product and the sum round separately as
// there, so the bytes are the same.
__m128i pixel_bytes(const Px& p) {
  __m128 v = _mm_max_ps(_mm_loadu_ps(p.data()), _mm_setzero_ps());
  v = _mm_min_ps(v, _mm_set1_ps(1.0f));
  return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
}
#endif

}  // namespace

Rgba8Image Buffer::to_rgba8() const {
  Rgba8Image img;
  img.width = static_cast<std::uint32_t>(rect.width());
  img.height = static_cast<std::uint32_t>(rect.height());
  const std::size_t n = std::size_t{img.width} * img.height;
  img.bytes.assign(n * 4, 0);
  const std::size_t count = std::min(n, pixels.size());
  // Canvas-sized buffers are converted every frame: in ranges on the pool.
  base::par::for_each_range(count, kPixelsPerTask, [&](std::size_t begin, std::size_t end) {
    rgba8_range(begin, end, img.bytes.data() + begin * 4);
  });
  return img;
}

void Buffer::rgba8_range(std::size_t begin, std::size_t end, std::uint8_t* out) const {
  std::size_t i = begin;
#if defined(__SSE2__)
  // Four pixels to 16 bytes; lanes hold 0..255, so the saturating packs only
  // narrow them.
  for (; i + 4 <= end; i += 4, out += 16) {
    const __m128i lo = _mm_packs_epi32(pixel_bytes(pixels[i]), pixel_bytes(pixels[i + 1]));
    const __m128i hi = _mm_packs_epi32(pixel_bytes(pixels[i + 2]), pixel_bytes(pixels[i + 3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < end; ++i, out += 4) {
    const Px& p = pixels[i];
    out[0] = to_byte(p[0]);
    out[1] = to_byte(p[1]);
    out[2] = to_byte(p[2]);
    out[3] = to_byte(p[3]);
  }
}

void copy_into(Buffer& dst, const Buffer& src) {
  const Rect r = dst.rect.intersect(src.rect);
  if (r.is_empty()) return;
  const auto n = static_cast<std::size_t>(r.width());
  for (std::int32_t y = r.y0; y < r.y1; ++y) {
    std::memcpy(dst.row(y).data() + (r.x0 - dst.rect.x0), src.row(y).data() + (r.x0 - src.rect.x0), n * sizeof(Px));
  }
}

}  // namespace quorvantis::compose
