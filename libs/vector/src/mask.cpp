#include "quorvantis/vector/mask.h"

#include <algorithm>
#include <cmath>

namespace quorvantis::vector {
namespace {

constexpr double kMaskFlatness = 0.01;

void weaken(const CompiledVectorMask& m, std::vector<float>& values) {
  if (!m.apply_density) return;
  for (float& v : values) v = 1.0f - (1.0f - v) * m.density;
}

}  // namespace

CompiledVectorMask CompiledVectorMask::create(const doc::vector::VectorMask& mask) {
  CompiledVectorMask m;
  const auto& path = mask.path;
  if (!mask.enabled) {
    m.source = 1.0f;
  } else if (std::any_of(path.subpaths.begin(), path.subpaths.end(), [](const auto& s) { return !s.knots.empty(); })) {
    m.source = fill_rasterizer(path, kMaskFlatness);
  } else {
    // No outline at all hides nothing, unless inverted.
    m.source = path.inverted ? 0.0f : 1.0f;
  }
  m.apply_density = mask.enabled && mask.density < 1.0f;
  m.density = mask.density < 0.0f ? 0.0f : mask.density;
  return m;
}

std::vector<float> CompiledVectorMask::render(const geom::Rect& rect) const {
  std::vector<float> values;
  if (const auto* r = std::get_if<Rasterizer>(&source)) {
    values = r->render(rect);
  } else {
    values.assign(static_cast<std::size_t>(rect.area()), std::get<float>(source));
  }
  weaken(*this, values);
  return values;
}

std::vector<float> CompiledVectorMask::render_sequential(const geom::Rect& rect) const {
  std::vector<float> values;
  if (const auto* r = std::get_if<Rasterizer>(&source)) {
    values.assign(static_cast<std::size_t>(rect.area()), 0.0f);
    r->render_into(rect, values);
  } else {
    values.assign(static_cast<std::size_t>(rect.area()), std::get<float>(source));
  }
  weaken(*this, values);
  return values;
}

std::vector<float> vector_mask_values(const doc::vector::VectorMask& mask, const geom::Rect& rect) {
  return CompiledVectorMask::create(mask).render(rect);
}

}  // namespace quorvantis::vector
