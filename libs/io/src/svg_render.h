#pragma once
// Drawing parsed SVG into pixels with librsvg over cairo. The renderer reads
// the tree's own copy of the drawing, which names no file outside it and
// which librsvg gets without a base address, so it opens nothing either. A
// crash inside librsvg cannot be caught in-process; its reported errors
// become "no pixels".

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "svg_tree.h"

namespace quorvantis::io::svg {

class Renderer {
 public:
  // None when librsvg refuses the drawing.
  static std::unique_ptr<Renderer> open(const Tree& tree);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Premultiplied RGBA8, `width` x `height`: the element `id` (the whole
  // drawing when empty) where it stands in the drawing, scaled by `scale`
  // and shifted by (-x0, -y0). None when the pixmap can't be had or librsvg
  // reports an error.
  std::optional<std::vector<std::uint8_t>> render(std::string_view id, double scale, std::int64_t x0, std::int64_t y0,
                                                  std::uint32_t width, std::uint32_t height) const;

  // What the element paints, effects included, in the drawing's user units
  // (left, top, right, bottom); none when it paints nothing.
  std::optional<std::array<double, 4>> bounds(std::string_view id) const;

 private:
  Renderer() = default;
  void* handle_ = nullptr;
  double width_ = 0.0, height_ = 0.0;
};

}  // namespace quorvantis::io::svg
