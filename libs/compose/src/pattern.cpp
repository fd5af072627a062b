#include "quorvantis/compose/pattern.h"

#include <cmath>
#include <numbers>

#include "quorvantis/base/memory.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/compose/render_modes.h"

namespace quorvantis::compose::pattern {

std::shared_ptr<const Tile> Tile::create(const doc::pattern::Pattern& pattern, const color::convert::CmykSpace* cmyk) {
  if (pattern.width == 0 || pattern.height == 0) return nullptr;
  const std::uint64_t n = base::mul_sat(pattern.width, pattern.height);
  if (pattern.width > INT32_MAX || pattern.height > INT32_MAX || !base::check_allocation(base::mul_sat(n, sizeof(Px))))
    return nullptr;
  auto tile = std::make_shared<Tile>();
  tile->width = pattern.width;
  tile->height = pattern.height;
  tile->pixels.resize(static_cast<std::size_t>(n));
  pattern.surface.read_rgba_into(
      Rect{0, 0, static_cast<std::int32_t>(pattern.width), static_cast<std::int32_t>(pattern.height)}, tile->pixels,
      cmyk);
  for (Px& p : tile->pixels) {
    p[0] *= p[3];
    p[1] *= p[3];
    p[2] *= p[3];
  }
  return tile;
}

namespace {

std::int64_t wrap(std::int64_t v, std::int64_t n) {
  const std::int64_t r = v % n;
  return r < 0 ? r + n : r;
}

}  // namespace

Px Tile::sample(double x, double y) const {
  const double xs = x - 0.5, ys = y - 0.5;
  const double fi = std::floor(xs), fj = std::floor(ys);
  const auto i = base::sat_cast<std::int64_t>(fi);
  const auto j = base::sat_cast<std::int64_t>(fj);
  const auto fx = static_cast<float>(xs - fi);
  const auto fy = static_cast<float>(ys - fj);
  const float weights[4] = {(1.0f - fx) * (1.0f - fy), fx * (1.0f - fy), (1.0f - fx) * fy, fx * fy};
  const std::int64_t w = width, h = height;
  const std::int64_t cols[2] = {wrap(i, w), wrap(i == INT64_MAX ? i : i + 1, w)};
  const std::int64_t rows[2] = {wrap(j, h), wrap(j == INT64_MAX ? j : j + 1, h)};
  float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int t = 0; t < 4; ++t) {
    const float wt = weights[t];
    if (wt == 0.0f) continue;
    const Px& p = pixels[static_cast<std::size_t>(rows[t >> 1] * w + cols[t & 1])];
    for (int c = 0; c < 4; ++c) acc[c] += wt * p[c];
  }
  if (acc[3] > 0.0f) return {acc[0] / acc[3], acc[1] / acc[3], acc[2] / acc[3], base::nan_min(acc[3], 1.0f)};
  return {0.0f, 0.0f, 0.0f, 0.0f};
}

Placement Placement::create(const Rect& frame, bool link, float phase_x, float phase_y, float scale, float angle_deg) {
  Placement p;
  p.origin_x = phase_x;
  p.origin_y = phase_y;
  if (link && !frame.is_empty()) {
    p.origin_x += frame.x0;
    p.origin_y += frame.y0;
  }
  const double rad = static_cast<double>(angle_deg) * std::numbers::pi / 180.0;
  p.cos = std::cos(rad);
  p.sin = std::sin(rad);
  p.k = std::isfinite(scale) && scale > 0.001f ? 1.0 / static_cast<double>(scale) : 1.0;
  return p;
}

PixelVector render(const Tile& tile, const Placement& pl, const Rect& rect) {
  PixelVector out(static_cast<std::size_t>(rect.area()));
  std::size_t i = 0;
  for (std::int32_t y = rect.y0; y < rect.y1; ++y) {
    const double ty = y + 0.5 - pl.origin_y;
    for (std::int32_t x = rect.x0; x < rect.x1; ++x, ++i) {
      const double tx = x + 0.5 - pl.origin_x;
      out[i] = tile.sample((pl.cos * tx - pl.sin * ty) * pl.k, (pl.sin * tx + pl.cos * ty) * pl.k);
    }
  }
  return out;
}

PreparedPatterns::PreparedPatterns(std::span<const doc::pattern::Pattern> patterns,
                                   std::shared_ptr<const color::convert::CmykSpace> cmyk, std::uint64_t budget)
    : patterns_(patterns), cmyk_(std::move(cmyk)), budget_(budget) {}

PreparedPatterns PreparedPatterns::for_doc(const doc::Document& document) {
  return PreparedPatterns(document.patterns, RenderModes::of(document).cmyk);
}

std::shared_ptr<const Tile> PreparedPatterns::get(std::string_view id, std::string_view name) const {
  const doc::pattern::Pattern* p = doc::pattern::find(patterns_, id, name);
  if (!p || p->width == 0 || p->height == 0) return nullptr;
  const std::uint64_t cost = base::mul_sat(base::mul_sat(p->width, p->height), 16);
  std::shared_ptr<Cell> cell;
  {
    std::lock_guard lock(mutex_);
    if (auto it = cells_.find(p); it != cells_.end()) {
      cell = it->second;
    } else if (cells_.size() < kMaxEntries && (budget_ > used_ ? budget_ - used_ : 0) >= cost) {
      cell = std::make_shared<Cell>();
      used_ += cost;
      cells_.emplace(p, cell);
    }
  }
  if (!cell) return Tile::create(*p, cmyk_.get());
  std::call_once(cell->once, [&] { cell->tile = Tile::create(*p, cmyk_.get()); });
  return cell->tile;
}

std::uint64_t PreparedPatterns::used() const {
  std::lock_guard lock(mutex_);
  return used_;
}

std::size_t PreparedPatterns::entries() const {
  std::lock_guard lock(mutex_);
  return cells_.size();
}

}  // namespace quorvantis::compose::pattern
