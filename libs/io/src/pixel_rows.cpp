#include "pixel_rows.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace quorvantis::io::flat {
namespace {

// Fixed sizes let the compiler turn each pixel's copies into moves.
template <std::size_t Color, std::size_t Alpha>
void add_alpha_run(const std::uint8_t* s, std::uint8_t* d, std::size_t n, const std::uint8_t* alpha) {
  std::size_t i = 0;
  if constexpr ((Color + Alpha == 4 || Color + Alpha == 8) && Alpha <= Color) {
    // A word per pixel: the word read runs into the next pixel, whose bytes
    // the alpha replaces. The last pixel is copied alone, so nothing past
    // the row is read.
    using Word = std::conditional_t<Color + Alpha == 4, std::uint32_t, std::uint64_t>;
    Word keep = 0;
    Word opaque = 0;
    std::memset(&keep, 0xFF, Color);
    std::memcpy(reinterpret_cast<std::uint8_t*>(&opaque) + Color, alpha, Alpha);
    for (; i + 1 < n; ++i, s += Color, d += Color + Alpha) {
      Word w;
      std::memcpy(&w, s, sizeof w);
      w = (w & keep) | opaque;
      std::memcpy(d, &w, sizeof w);
    }
  }
  for (; i < n; ++i, s += Color, d += Color + Alpha) {
    std::memcpy(d, s, Color);
    std::memcpy(d + Color, alpha, Alpha);
  }
}

template <std::size_t Color, std::size_t Alpha>
void drop_alpha_run(const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i, s += Color + Alpha, d += Color) std::memcpy(d, s, Color);
}

template <std::size_t B, class F>
bool by_colors(std::uint32_t colors, F&& f) {
  switch (colors) {
    case 1:
      f.template operator()<B, B>();
      return true;
    case 3:
      f.template operator()<3 * B, B>();
      return true;
    case 4:
      f.template operator()<4 * B, B>();
      return true;
    default:
      return false;
  }
}

template <class F>
bool by_shape(std::uint32_t colors, std::uint32_t bytes, F&& f) {
  switch (bytes) {
    case 1:
      return by_colors<1>(colors, f);
    case 2:
      return by_colors<2>(colors, f);
    case 4:
      return by_colors<4>(colors, f);
    default:
      return false;
  }
}

}  // namespace

void copy_adding_alpha(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, std::uint32_t colors,
                       std::uint32_t bytes, const std::uint8_t* alpha) {
  const bool done = by_shape(colors, bytes, [&]<std::size_t Color, std::size_t Alpha>() {
    add_alpha_run<Color, Alpha>(src, dst, n, alpha);
  });
  if (done) return;
  const std::size_t color = std::size_t{colors} * bytes;
  for (std::size_t i = 0; i < n; ++i) {
    std::memcpy(dst + i * (color + bytes), src + i * color, color);
    std::memcpy(dst + i * (color + bytes) + color, alpha, bytes);
  }
}

void copy_dropping_alpha(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, std::uint32_t colors,
                         std::uint32_t bytes) {
  const bool done = by_shape(colors, bytes, [&]<std::size_t Color, std::size_t Alpha>() {
    drop_alpha_run<Color, Alpha>(src, dst, n);
  });
  if (done) return;
  const std::size_t color = std::size_t{colors} * bytes;
  for (std::size_t i = 0; i < n; ++i) std::memcpy(dst + i * color, src + i * (color + bytes), color);
}

}  // namespace quorvantis::io::flat
