#pragma once
// The pixel container of CPU compositing: a document rectangle and one
// straight-alpha RGBA value of four floats per pixel, rows from the top.
// Tiles, bands, layer contents and knockout targets are all Buffers.
//
// RGB is the document's colour converted to display-encoded RGB; alpha is
// coverage 0..1. Values are nominally 0..1; 32-bit documents carry colour
// above 1 unclamped.

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "quorvantis/geom/geom.h"
#include "quorvantis/raster/pixel.h"

namespace quorvantis::compose {

using geom::Rect;
using Px = raster::Rgba;

namespace detail {
void* allocate_pixels(std::size_t bytes);
void free_pixels(void* p, std::size_t bytes) noexcept;
}  // namespace detail

// The storage of Buffer pixels: growing leaves new pixels uninitialised
// (every producer writes them, so zeroing would be a wasted pass over
// memory), and large blocks are asked to be backed by huge pages.
template <class T>
struct PixelAllocator {
  using value_type = T;
  PixelAllocator() noexcept = default;
  template <class U>
  PixelAllocator(const PixelAllocator<U>&) noexcept {}  // NOLINT: rebinding is implicit

  T* allocate(std::size_t n) { return static_cast<T*>(detail::allocate_pixels(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { detail::free_pixels(p, n * sizeof(T)); }

  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
  }

  template <class U>
  bool operator==(const PixelAllocator<U>&) const noexcept {
    return true;
  }
};

using PixelVector = std::vector<Px, PixelAllocator<Px>>;

// 8-bit RGBA, 4 bytes per pixel, in the buffer's row order.
struct Rgba8Image {
  std::vector<std::uint8_t> bytes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Buffer {
  Rect rect;
  PixelVector pixels;  // width x height, empty for an empty rectangle

  // Transparent black over `rect`. The caller has checked that the size is
  // reasonable.
  static Buffer transparent(const Rect& rect);
  // Pixels left unset, for a producer that writes every one of them.
  static Buffer uninitialized(const Rect& rect);

  std::size_t width() const { return static_cast<std::size_t>(rect.width()); }
  std::size_t height() const { return static_cast<std::size_t>(rect.height()); }
  // The pixels of document row y (which must lie in the rectangle).
  std::span<Px> row(std::int32_t y) { return {pixels.data() + row_offset(y), width()}; }
  std::span<const Px> row(std::int32_t y) const { return {pixels.data() + row_offset(y), width()}; }

  // A new buffer over the same rectangle, every pixel made opaque over the
  // background colour; nothing is clamped.
  Buffer over_background(const std::array<float, 3>& background) const;
  // In place: the same as over_background.
  void flatten_over(const std::array<float, 3>& background);
  // Bytes trunc(clamp(clamp(v, 0, 1) x 255 + 0.5, 0, 255)) per component, NaN
  // giving 0; no division by alpha.
  Rgba8Image to_rgba8() const;
  // The bytes to_rgba8 gives pixels begin..end, four per pixel from `out`.
  void rgba8_range(std::size_t begin, std::size_t end, std::uint8_t* out) const;

 private:
  std::size_t row_offset(std::int32_t y) const {
    return static_cast<std::size_t>(std::int64_t{y} - rect.y0) * width();
  }
};

// Copies the pixels of `src` that lie inside `dst`'s rectangle into `dst`,
// one block copy per row.
void copy_into(Buffer& dst, const Buffer& src);

}  // namespace quorvantis::compose
