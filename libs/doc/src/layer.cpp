#include "quorvantis/doc/layer.h"

#include <utility>

namespace quorvantis::doc {

Layer Layer::create(std::string name, LayerContent content) {
  Layer layer;
  layer.id = LayerId::draw();
  layer.name = std::move(name);
  layer.content = std::move(content);
  return layer;
}

Layer Layer::raster(std::string name, const color::PixelFormat& format) {
  return create(std::move(name), LayerContent{std::in_place_type<raster::Surface>, raster::Surface::create(format)});
}

const raster::Surface* Layer::surface() const {
  switch (kind()) {
    case ContentKind::Raster: return &std::get<raster::Surface>(content);
    case ContentKind::Text: {
      const auto& c = std::get<TextLayer>(content).cache;
      return c ? &*c : nullptr;
    }
    case ContentKind::Shape: {
      const auto& c = std::get<vector::ShapeLayer>(content).cache;
      return c ? &*c : nullptr;
    }
    case ContentKind::Smart: {
      const auto& c = std::get<SmartObject>(content).cache;
      return c ? &*c : nullptr;
    }
    case ContentKind::Group:
    case ContentKind::Adjustment:
    case ContentKind::Fill: return nullptr;
  }
  return nullptr;
}

void Layer::reassign_ids() {
  id = LayerId::draw();
  psd_id.reset();
  if (GroupContent* g = group())
    for (Layer& child : g->children) child.reassign_ids();
}

}  // namespace quorvantis::doc
