#include "quorvantis/doc/mask.h"

#include <algorithm>

namespace quorvantis::doc {
namespace {

LayerMask solid_mask(float v) {
  constexpr color::PixelFormat kGrey{color::ColorMode::Grayscale, color::SampleType::U8, false};
  const float values[1] = {v};
  return LayerMask{raster::Surface::with_default(kGrey, values), true, true, 1.0f, 0.0f};
}

}  // namespace

LayerMask LayerMask::reveal_all() { return solid_mask(1.0f); }
LayerMask LayerMask::hide_all() { return solid_mask(0.0f); }

float LayerMask::value(std::int32_t x, std::int32_t y) const {
  if (!enabled) return 1.0f;
  float v[1] = {0.0f};
  surface.read_pixel(x, y, v);
  return 1.0f - (1.0f - v[0]) * density;
}

std::expected<void, base::MemoryShortage> LayerMask::values_into(const geom::Rect& rect,
                                                                 std::vector<float>& out) const {
  if (!enabled) {
    std::uint64_t n = rect.area();
    if (auto fits = base::check_allocation(base::mul_sat(n, sizeof(float))); !fits) return fits;
    out.assign(static_cast<std::size_t>(n), 1.0f);
    return {};
  }
  if (auto r = surface.read_region_into(rect, out); !r) return r;
  std::size_t channels = surface.format().channels();
  if (channels > 1) {
    std::size_t n = out.size() / channels;
    for (std::size_t i = 0; i < n; ++i) out[i] = out[i * channels];
    out.resize(n);
  }
  if (density < 1.0f)
    for (float& v : out) v = 1.0f - (1.0f - v) * density;
  return {};
}

}  // namespace quorvantis::doc
