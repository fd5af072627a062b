#include "quorvantis/raster/mask.h"

#include <algorithm>
#include <cmath>

#include "quorvantis/raster/blur.h"

namespace quorvantis::raster::mask {

Surface empty() { return Surface::create(kFormat); }

std::vector<float> coverage(const Surface* surface, const geom::Rect& rect) {
  const auto n = static_cast<std::size_t>(rect.area());
  std::vector<float> out(n, 0.0f);
  if (!surface || n == 0) return out;
  const std::uint32_t ch = surface->format().channels();
  if (ch == 0) return out;
  // A refused read leaves the zeros in place.
  if (ch == 1) {
    (void)surface->read_region_into(rect, out);
    return out;
  }
  std::vector<float> samples;
  if (!surface->read_region_into(rect, samples)) return out;
  for (std::size_t i = 0; i < n; ++i) out[i] = samples[i * ch];
  return out;
}

std::expected<void, OpError> feather_with(Surface& dst, const Surface& src, float radius, const geom::Rect& region,
                                          const interrupt::Hooks& hooks) {
  double r = radius;
  if (!(r > 0)) r = 0;
  if (std::isinf(r)) r = 100000;
  const auto sigma = static_cast<float>(std::min(r / 2, 100000.0));
  return blur::gaussian_with(dst, src, blur::Gaussian{sigma}, region, hooks);
}

}  // namespace quorvantis::raster::mask
