#include "quorvantis/raster/selection_combine.h"

#include <algorithm>
#include <vector>

#include "quorvantis/base/contract.h"
#include "quorvantis/base/par.h"
#include "quorvantis/raster/mask.h"

namespace quorvantis::raster::selection {

float combine_value(float current, float shape, CombineMode mode) {
  switch (mode) {
    case CombineMode::Replace: return shape;
    case CombineMode::Add: return std::max(current, shape);
    case CombineMode::Subtract: return current * (1.0f - shape);
    case CombineMode::Intersect: return std::min(current, shape);
  }
  return shape;
}

std::expected<void, OpError> combine_with(Surface& dst, const Surface* current, const Surface& shape,
                                          CombineMode mode, const geom::Rect& region, const interrupt::Hooks& hooks) {
  base::require(dst.format().channels() == 1, "combine writes a one-channel mask");
  if (region.is_empty()) return {};
  Surface out = dst;
  const auto defaults = out.default_bytes();
  const bool zero_default = std::all_of(defaults.begin(), defaults.end(), [](std::uint8_t b) { return b == 0; });
  const auto width = static_cast<std::size_t>(region.width());
  const std::int64_t band_rows = std::max<std::int64_t>(1, std::int64_t{1 << 20} / std::int64_t(width));
  const auto total = static_cast<float>(region.height());
  std::vector<float> values;
  for (std::int64_t y = region.y0; y < region.y1; y += band_rows) {
    if (hooks.cancelled()) return std::unexpected(interrupt::Cancelled{});
    const auto y1 = static_cast<std::int32_t>(std::min<std::int64_t>(region.y1, y + band_rows));
    const geom::Rect band{region.x0, static_cast<std::int32_t>(y), region.x1, y1};
    values.resize(static_cast<std::size_t>(band.area()));
    const auto rows = static_cast<std::size_t>(band.height());
    base::par::for_each_range(rows, std::max<std::size_t>(1, 0x10000 / width), [&](std::size_t r0, std::size_t r1) {
      const geom::Rect part{band.x0, band.y0 + static_cast<std::int32_t>(r0), band.x1,
                            band.y0 + static_cast<std::int32_t>(r1)};
      const std::vector<float> o = mask::coverage(current, part);
      const std::vector<float> s = mask::coverage(&shape, part);
      float* v = values.data() + r0 * width;
      for (std::size_t i = 0; i < s.size(); ++i) v[i] = combine_value(o[i], s[i], mode);
    });
    const bool any = std::any_of(values.begin(), values.end(), [](float v) { return v != 0.0f; });
    if (any || !zero_default || out.has_tiles_in(band)) out.write_region(band, values);
    hooks.progress(static_cast<float>(y1 - region.y0) / total);
  }
  out.prune();
  dst = std::move(out);
  return {};
}

}  // namespace quorvantis::raster::selection
