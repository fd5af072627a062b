#include "quorvantis/compose/buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace quorvantis::compose {

namespace detail {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}  // namespace

void* allocate_pixels(std::size_t bytes) {
  if (bytes >= 8 * kHugePage) {
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (!p) throw std::bad_alloc();
    // Fewer, larger page faults when the render first touches the block.
    ::madvise(p, rounded, MADV_HUGEPAGE);
    return p;
  }
  return ::operator new(bytes);
}

void free_pixels(void* p, std::size_t bytes) noexcept {
  if (bytes >= 8 * kHugePage)
    std::free(p);
  else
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

std::uint8_t to_byte(float v) {
  if (!(v == v)) return 0;
  const float c = std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f;
  return static_cast<std::uint8_t>(std::clamp(c, 0.0f, 255.0f));
}

}  // namespace

Rgba8Image Buffer::to_rgba8() const {
  Rgba8Image img;
  img.width = static_cast<std::uint32_t>(rect.width());
  img.height = static_cast<std::uint32_t>(rect.height());
  const std::size_t n = std::size_t{img.width} * img.height;
  img.bytes.assign(n * 4, 0);
  const std::size_t count = std::min(n, pixels.size());
  std::uint8_t* out = img.bytes.data();
  for (std::size_t i = 0; i < count; ++i, out += 4) {
    const Px& p = pixels[i];
    out[0] = to_byte(p[0]);
    out[1] = to_byte(p[1]);
    out[2] = to_byte(p[2]);
    out[3] = to_byte(p[3]);
  }
  return img;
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
