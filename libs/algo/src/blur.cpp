#include "quorvantis/algo/blur.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include "premul.h"
#include "quorvantis/algo/photo_util.h"
#include "quorvantis/base/numbers.h"

namespace quorvantis::algo::blur {

namespace {

// Strips of box_blur's vertical phase are cut at multiples of this in x.
constexpr std::int32_t kStripWidth = 64;

Rect grown(const Rect& r, std::int32_t dx, std::int32_t dy) {
  return {base::sat_sub(r.x0, dx), base::sat_sub(r.y0, dy), base::sat_add(r.x1, dx), base::sat_add(r.y1, dy)};
}

std::int32_t floor64(std::int32_t x) { return static_cast<std::int32_t>(std::int64_t{x} & ~std::int64_t{63}); }

// r = max(radius, 0) rounded half away from zero.
std::uint64_t box_radius(float radius) {
  return base::sat_cast<std::uint64_t>(std::round(base::nan_max(radius, 0.0f)));
}

}  // namespace

std::vector<float> gaussian_kernel(float sigma) {
  if (sigma < 0.05f) return {1.0f};
  const std::int32_t r = base::sat_cast<std::int32_t>(std::ceil(3.0f * sigma));
  const float d = (sigma + sigma) * sigma;
  std::vector<float> k(2 * static_cast<std::size_t>(r) + 1);
  float sum = -0.0f;
  for (std::int32_t i = -r; i <= r; ++i) {
    const auto q = static_cast<float>(-(std::int64_t{i} * i));
    const float w = std::exp(q / d);
    k[static_cast<std::size_t>(i + r)] = w;
    sum += w;
  }
  for (float& w : k) w /= sum;
  return k;
}

std::optional<std::vector<std::uint64_t>> box_widths(std::uint8_t kind, float value) {
  if (kind == 0) {
    const float s = value;
    if (!(s > 4.0f)) return std::nullopt;
    std::int32_t w = base::sat_cast<std::int32_t>(std::floor(std::sqrt(12.0f * s * s / 3.0f + 1.0f)));
    if (w % 2 == 0) w -= 1;
    if (w < 2) w = 1;
    const auto wf = static_cast<float>(w);
    const auto sq = static_cast<float>(std::int64_t{w} * w);
    const float m =
        std::clamp(std::round((12.0f * s * s - 3.0f * sq - 12.0f * wf - 9.0f) / (-4.0f * wf - 4.0f)), 0.0f, 3.0f);
    std::vector<std::uint64_t> widths(3);
    for (std::size_t j = 0; j < 3; ++j)
      widths[j] = static_cast<float>(j) < m ? static_cast<std::uint64_t>(w) : static_cast<std::uint64_t>(w) + 2;
    return widths;
  }
  if (kind == 1) {
    const std::uint64_t r = box_radius(value);
    if (r > 4) return std::vector<std::uint64_t>{2 * r + 1};
  }
  return std::nullopt;
}

namespace {

// out[j] = sum over the taps k of w[k] x in[j + k x step], taps in order.
void taps_into(float* __restrict out, const float* __restrict in, std::size_t count, std::span<const float> w,
               std::size_t step) {
  const float w0 = w[0];
  for (std::size_t j = 0; j < count; ++j) out[j] = w0 * in[j];
  for (std::size_t k = 1; k < w.size(); ++k) {
    const float wk = w[k];
    const float* __restrict s = in + k * step;
    for (std::size_t j = 0; j < count; ++j) out[j] += wk * s[j];
  }
}

}  // namespace

std::vector<float> conv_sep(const Image& img, const Rect& tile, std::span<const float> h, std::span<const float> v,
                            bool alpha) {
  const std::size_t n = img.channels;
  if (tile.is_empty() || n == 0 || h.empty() || v.empty()) return {};
  const auto ha = static_cast<std::int32_t>(h.size() / 2), vb = static_cast<std::int32_t>(v.size() / 2);
  const Rect region{base::sat_sub(tile.x0, ha), base::sat_sub(tile.y0, vb), base::sat_add(tile.x1, ha),
                    base::sat_add(tile.y1, vb)};
  std::vector<float> in = img.crop(region);
  if (alpha) detail::premultiply(in, n);
  const std::size_t tw = static_cast<std::size_t>(tile.width()) * n;
  const std::size_t rw = static_cast<std::size_t>(region.width()) * n;
  const auto rh = static_cast<std::size_t>(region.height()), th = static_cast<std::size_t>(tile.height());
  // Every value of the horizontal pass is written before it is read.
  const auto across = std::make_unique_for_overwrite<float[]>(tw * rh);
  for (std::size_t y = 0; y < rh; ++y) taps_into(across.get() + y * tw, in.data() + y * rw, tw, h, n);
  std::vector<float> out(tw * th);
  for (std::size_t y = 0; y < th; ++y) taps_into(out.data() + y * tw, across.get() + y * tw, tw, v, tw);
  if (alpha) detail::unpremultiply(out, n);
  return out;
}

namespace {

// The running sums of box_pass for elements of E floats, kept in registers.
template <std::size_t E>
void box_pass_fixed(const float* __restrict in, float* __restrict out, std::size_t n, std::size_t len,
                    std::uint64_t window, float inv) {
  float sums[E] = {};
  for (std::uint64_t i = 0; i < window && i < len; ++i)
    for (std::size_t c = 0; c < E; ++c) sums[c] += in[i * E + c];
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t c = 0; c < E; ++c) out[i * E + c] = sums[c] * inv;
    if (i + window < len)
      for (std::size_t c = 0; c < E; ++c) sums[c] = (sums[c] + in[(i + window) * E + c]) - in[i * E + c];
  }
}

}  // namespace

void box_pass(std::span<const float> in, std::span<float> out, std::size_t e, std::uint64_t r,
              std::vector<float>& sums) {
  if (e == 0) return;
  const std::size_t n = out.size() / e;
  const std::size_t len = in.size() / e;
  const std::uint64_t window = 2 * r + 1;
  const float inv = 1.0f / static_cast<float>(window);
  switch (e) {
    case 1: return box_pass_fixed<1>(in.data(), out.data(), n, len, window, inv);
    case 2: return box_pass_fixed<2>(in.data(), out.data(), n, len, window, inv);
    case 3: return box_pass_fixed<3>(in.data(), out.data(), n, len, window, inv);
    case 4: return box_pass_fixed<4>(in.data(), out.data(), n, len, window, inv);
    case 5: return box_pass_fixed<5>(in.data(), out.data(), n, len, window, inv);
    default: break;
  }
  sums.assign(e, 0.0f);
  float* __restrict acc = sums.data();
  for (std::uint64_t i = 0; i < window && i < len; ++i) {
    const float* __restrict p = in.data() + i * e;
    for (std::size_t c = 0; c < e; ++c) acc[c] += p[c];
  }
  for (std::size_t i = 0; i < n; ++i) {
    float* __restrict o = out.data() + i * e;
    for (std::size_t c = 0; c < e; ++c) o[c] = acc[c] * inv;
    if (i + window < len) {
      const float* __restrict add = in.data() + (i + window) * e;
      const float* __restrict sub = in.data() + i * e;
      for (std::size_t c = 0; c < e; ++c) acc[c] = (acc[c] + add[c]) - sub[c];
    }
  }
}

namespace {

// The passes in list order over `line` (extra + 2 x the remaining radii
// elements), leaving `count` elements in `out`.
void run_passes(std::vector<float>& line, std::vector<float>& other, std::span<const std::uint64_t> widths,
                std::size_t e, std::uint64_t total, std::size_t count, std::vector<float>& sums) {
  std::uint64_t left = total;
  for (std::uint64_t w : widths) {
    const std::uint64_t r = w >> 1;
    left -= std::min(left, r);
    other.resize((count + 2 * static_cast<std::size_t>(left)) * e);
    box_pass(line, other, e, r, sums);
    line.swap(other);
  }
}

}  // namespace

std::expected<std::vector<Strip>, FilterError> box_blur(const Rect& bounds, RowSource source, const Rect& target,
                                                        std::size_t channels, bool alpha,
                                                        std::span<const std::uint64_t> widths,
                                                        const FilterHooks& hooks) {
  const std::size_t n = channels;
  std::uint64_t f64 = 0;
  for (std::uint64_t w : widths) f64 = std::min<std::uint64_t>(f64 + (w >> 1), INT32_MAX);
  const auto f = static_cast<std::int32_t>(f64);
  const Rect g = grown(target, f, f);
  const Rect c = g.intersect(bounds);

  std::vector<Strip> strips;
  if (target.is_empty()) return strips;
  const auto th = static_cast<std::size_t>(target.height());
  for (std::int32_t x0 = target.x0; x0 < target.x1;) {
    const std::int32_t x1 =
        static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{floor64(x0)} + kStripWidth, target.x1));
    strips.push_back({Rect{x0, target.y0, x1, target.y1}, {}});
    x0 = x1;
  }
  if (c.is_empty() || n == 0) {
    for (Strip& s : strips) s.samples.assign(static_cast<std::size_t>(s.rect.area()) * n, 0.0f);
    return strips;
  }

  // Horizontal phase: every row of c becomes one row of target's width.
  const std::size_t tw = static_cast<std::size_t>(target.width());
  const std::size_t row_len = tw * n;
  // Not zero-filled: every row is written before the vertical phase reads
  // it (a stopped or failed run reads none), and filling hundreds of
  // megabytes up front would hold off both the work and a cancel.
  const std::size_t phase_len = static_cast<std::size_t>(c.height()) * row_len;
  const std::unique_ptr<float[]> phase_buffer(new float[phase_len]);
  const std::span<float> phase(phase_buffer.get(), phase_len);
  std::atomic<bool> stopped{false};
  std::atomic<bool> failed{false};
  base::MemoryShortage shortage;
  photo_util::par_rows(phase, row_len, [&](std::size_t r, std::span<float> out) {
    if (stopped.load(std::memory_order_relaxed) || failed.load(std::memory_order_relaxed)) return;
    if (hooks.cancelled()) {
      stopped = true;
      return;
    }
    const std::int32_t y = c.y0 + static_cast<std::int32_t>(r);
    std::vector<float> span, line, other, sums;
    if (auto read = source(Rect{c.x0, y, c.x1, y + 1}, span); !read) {
      if (!failed.exchange(true)) shortage = read.error();
      return;
    }
    if (alpha) detail::premultiply(span, n);
    const auto before = static_cast<std::size_t>(std::int64_t{c.x0} - g.x0);
    const auto after = static_cast<std::size_t>(std::int64_t{g.x1} - c.x1);
    line.reserve(span.size() + (before + after) * n);
    for (std::size_t i = 0; i < before; ++i) line.insert(line.end(), span.begin(), span.begin() + n);
    line.insert(line.end(), span.begin(), span.end());
    for (std::size_t i = 0; i < after; ++i) line.insert(line.end(), span.end() - n, span.end());
    run_passes(line, other, widths, n, f64, tw, sums);
    std::copy_n(line.begin(), row_len, out.begin());
  });
  if (failed) return std::unexpected(FilterError::failed("the source rows " + shortage.message()));

  // Vertical phase: one task per strip, a whole strip row per element.
  const auto top = static_cast<std::size_t>(std::int64_t{c.y0} - g.y0);
  const auto bottom = static_cast<std::size_t>(std::int64_t{g.y1} - c.y1);
  const auto rows = static_cast<std::size_t>(c.height());
  base::par::for_each_index(strips.size(), [&](std::size_t s) {
    if (stopped.load(std::memory_order_relaxed)) return;
    if (hooks.cancelled()) {
      stopped = true;
      return;
    }
    Strip& strip = strips[s];
    const std::size_t e = static_cast<std::size_t>(strip.rect.width()) * n;
    const std::size_t offset = static_cast<std::size_t>(strip.rect.x0 - target.x0) * n;
    std::vector<float> column, other, sums;
    column.reserve((rows + top + bottom) * e);
    const auto append_row = [&](std::size_t r) {
      const float* p = phase.data() + r * row_len + offset;
      column.insert(column.end(), p, p + e);
    };
    for (std::size_t i = 0; i < top; ++i) append_row(0);
    for (std::size_t r = 0; r < rows; ++r) append_row(r);
    for (std::size_t i = 0; i < bottom; ++i) append_row(rows - 1);
    run_passes(column, other, widths, e, f64, th, sums);
    column.resize(th * e);
    if (alpha) detail::unpremultiply(column, n);
    strip.samples = std::move(column);
  });
  if (stopped || hooks.cancelled()) return std::unexpected(FilterError::cancelled());
  return strips;
}

std::vector<float> box_passes(const Image& img, const Rect& tile, bool alpha, std::span<const std::uint64_t> widths) {
  const std::size_t n = img.channels;
  std::vector<float> out(static_cast<std::size_t>(tile.area()) * n, 0.0f);
  const auto source = [&](const Rect& row, std::vector<float>& into) -> std::expected<void, base::MemoryShortage> {
    into = img.crop(row);
    return {};
  };
  auto strips = box_blur(img.rect, source, tile, n, alpha, widths, raster::interrupt::default_hooks());
  if (!strips) return out;
  const std::size_t tw = static_cast<std::size_t>(tile.width()) * n;
  for (const Strip& s : *strips) {
    const std::size_t sw = static_cast<std::size_t>(s.rect.width()) * n;
    const std::size_t x = static_cast<std::size_t>(s.rect.x0 - tile.x0) * n;
    for (std::size_t y = 0; y < static_cast<std::size_t>(s.rect.height()); ++y)
      std::copy_n(s.samples.data() + y * sw, sw, out.data() + y * tw + x);
  }
  return out;
}

std::vector<float> gaussian(const Image& img, const Rect& tile, bool alpha, float sigma) {
  if (auto widths = box_widths(0, sigma)) return box_passes(img, tile, alpha, *widths);
  const std::vector<float> k = gaussian_kernel(sigma);
  return conv_sep(img, tile, k, k, alpha);
}

std::vector<float> boxed(const Image& img, const Rect& tile, bool alpha, float radius) {
  const std::uint64_t r = box_radius(radius);
  if (r < 5) {
    const std::size_t taps = 2 * static_cast<std::size_t>(r) + 1;
    const std::vector<float> k(taps, 1.0f / static_cast<float>(taps));
    return conv_sep(img, tile, k, k, alpha);
  }
  const std::uint64_t w[1] = {2 * r + 1};
  return box_passes(img, tile, alpha, w);
}

}  // namespace quorvantis::algo::blur
