#pragma once
// The parsed drawing to document layers: paths become editable shape
// layers, groups become group layers or pass their layers through, text
// becomes a group of glyph outline shapes, and what a layer cannot hold
// editably is rendered into a pixel layer. Each compromise is reported once
// per import. One converter per import, on the caller's thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/doc/layer.h"
#include "svg_render.h"
#include "svg_tree.h"

namespace quorvantis::io::svg {

class Conv {
 public:
  // `warnings` already holds the canvas warning, if any. Pixel layers count
  // against `budget` bytes; one that does not fit is dropped with the
  // raster-size note.
  Conv(const Tree& tree, std::vector<std::string>& warnings, geom::Rect canvas, double scale, std::uint64_t budget);

  std::vector<doc::Layer> convert_children(const std::vector<Node>& children, std::uint32_t depth,
                                           std::uint32_t level, const Affine& parent);
  std::optional<doc::Layer> shape_layer(const Node& node, const PathNode& path, const Affine& parent);
  std::optional<doc::Layer> raster_layer(const Node& node, std::string name, const Affine& parent);
  doc::Fill paint(const Paint& paint, const Affine& transform, float opacity);
  void note(std::string_view key, std::string message);

  // The whole drawing as one pixel layer named "Background"; none when it
  // is too large.
  std::optional<doc::Layer> whole_drawing();

 private:
  const Renderer* renderer();
  std::optional<raster::Surface> render(std::string_view id, const geom::Rect& rect);
  // The box in canvas pixels, widened to whole pixels and clipped.
  std::optional<geom::Rect> pixel_rect(const std::optional<Box>& box) const;
  // Whether a pixel layer over `rect` may be made; notes raster-size if not.
  bool affordable(const geom::Rect& rect);
  std::string name(const std::string& id, std::uint64_t& counter, std::string_view word);

  const Tree& tree_;
  std::vector<std::string>& warnings_;
  std::vector<std::string> noted_;
  geom::Rect canvas_;
  Affine transform_;
  double scale_;
  std::uint64_t shape_count_ = 0, group_count_ = 0, image_count_ = 0, text_count_ = 0;
  color::PixelFormat format_;
  std::uint64_t budget_;
  std::unique_ptr<Renderer> renderer_;
  bool renderer_tried_ = false;
};

}  // namespace quorvantis::io::svg
