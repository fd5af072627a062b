#include "quorvantis/algo/motion_fft.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>

#include "quorvantis/algo/blur.h"
#include "quorvantis/base/memory.h"
#include "quorvantis/base/numbers.h"

namespace quorvantis::algo::blur::motion_fft {

namespace {

constexpr std::uint64_t kBudget = 536'870'912;  // 512 MiB
constexpr std::size_t kMaxGrid = 4'194'304;     // 2048 x 2048
constexpr std::int32_t kCoordLimit = 16384;

// FFTW's planner and plan destruction are not thread-safe.
std::mutex& planner_mutex() {
  static std::mutex m;
  return m;
}

fftw_complex* as_fftw(Complex* p) { return reinterpret_cast<fftw_complex*>(p); }

bool smooth5(std::size_t m) {
  for (std::size_t p : {2u, 3u, 5u})
    while (m % p == 0) m /= p;
  return m == 1;
}

// a x b, none on overflow.
std::optional<std::uint64_t> mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}
std::optional<std::uint64_t> add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

TapReach reach_of(const std::vector<Tap>& taps) {
  TapReach r;
  for (const Tap& t : taps) {
    r.min_dx = std::min(r.min_dx, t.dx);
    r.max_dx = std::max(r.max_dx, t.dx);
    r.min_dy = std::min(r.min_dy, t.dy);
    r.max_dy = std::max(r.max_dy, t.dy);
  }
  return r;
}

bool coords_ok(const Rect& r) {
  return r.x0 >= -kCoordLimit && r.x0 <= kCoordLimit && r.x1 >= -kCoordLimit && r.x1 <= kCoordLimit &&
         r.y0 >= -kCoordLimit && r.y0 <= kCoordLimit && r.y1 >= -kCoordLimit && r.y1 <= kCoordLimit;
}

std::uint64_t shared_of(std::size_t sx, std::size_t sy, std::size_t taps) {
  return 256 * (std::uint64_t{sx} + sy) + 16 * std::uint64_t{sx} * sy + 16 * std::uint64_t{taps};
}

}  // namespace

std::optional<std::vector<Tap>> taps(float angle, float distance) {
  const float d = std::abs(distance);
  if (!std::isfinite(angle) || !(d >= 64.0f && d <= 2000.0f)) return std::nullopt;
  std::vector<Tap> out;
  for (const MotionTap& t : motion_taps(angle, distance)) out.push_back({t.weight, t.dx, t.dy});
  return out;
}

std::optional<std::size_t> fft_size(std::size_t n) {
  if (n == 0 || n > 8192) return std::nullopt;
  std::size_t m = std::max<std::size_t>(n, 64);
  while (!smooth5(m)) ++m;
  return m;
}

template <class T>
std::optional<std::vector<T>> buffer(std::size_t count) {
  constexpr std::size_t cap = (std::size_t{128} << 20) / sizeof(T);
  if (count > cap) return std::nullopt;
  if (!base::check_allocation(count * sizeof(T))) return std::nullopt;
  try {
    return std::vector<T>(count);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}
template std::optional<std::vector<Complex>> buffer<Complex>(std::size_t);
template std::optional<std::vector<double>> buffer<double>(std::size_t);
template std::optional<std::vector<float>> buffer<float>(std::size_t);

Answer worthwhile(std::size_t b, const Rect& target, std::int32_t tile_edge, std::size_t c, std::size_t t, float angle,
                  float distance) {
  if (c == 0 || c > 5 || t < 4 || tile_edge <= 0 || !std::isfinite(distance)) return Answer::No;
  if (static_cast<float>(c) * std::abs(distance) < static_cast<float>(c - c / 2) * 1500.0f) return Answer::No;
  const auto tl = taps(angle, distance);
  if (!tl) return Answer::Undetermined;
  const TapReach r = reach_of(*tl);
  const auto wx = static_cast<std::uint64_t>(std::int64_t{r.max_dx} - r.min_dx);
  const auto wy = static_cast<std::uint64_t>(std::int64_t{r.max_dy} - r.min_dy);
  const auto sx = fft_size(b + wx), sy = fft_size(b + wy);
  if (!sx || !sy) return Answer::Undetermined;
  const std::uint64_t grid = std::uint64_t{*sx} * *sy;
  if (grid > kMaxGrid) return Answer::No;
  const std::uint64_t w = static_cast<std::uint64_t>(target.width()), h = static_cast<std::uint64_t>(target.height());
  const auto e = static_cast<std::uint64_t>(tile_edge);
  const std::uint64_t blocks = ((w + b - 1) / b) * ((h + b - 1) / b);
  const std::uint64_t wanted = std::min<std::uint64_t>(((w + e - 1) / e) * ((h + e - 1) / e), t);
  const std::uint64_t padded = (b + wx) * (b + wy) * c;
  const std::uint64_t per_worker =
      std::max(8 * padded, 16 * (4 * std::max<std::uint64_t>(*sx, *sy) + 2 * grid) + 4 * padded + 8 * b * b * c);
  const std::uint64_t shared = shared_of(*sx, *sy, tl->size());
  if (shared > kBudget || 32 * blocks > kBudget - shared) return Answer::Undetermined;
  const std::uint64_t workers =
      std::min<std::uint64_t>({(kBudget - shared - 32 * blocks) / (per_worker + 4 * b * b * c), t, blocks});
  const bool enough = workers >= 2 * wanted || (workers >= 4 && wanted <= 2 * workers);
  if (!enough) return Answer::No;
  const std::uint64_t logs = static_cast<std::uint64_t>(std::bit_width(*sx) - 1 + std::bit_width(*sy) - 1);
  const auto fft_cost = mul(logs, grid).and_then([&](std::uint64_t v) { return mul(v, blocks); });
  const auto direct_cost = mul(w, h).and_then([&](std::uint64_t v) { return mul(v, tl->size()); });
  if (!fft_cost || !direct_cost) return Answer::Undetermined;
  return *fft_cost < *direct_cost ? Answer::Yes : Answer::No;
}

// The four one-dimensional transforms of a plan, destroyed under the
// planner's lock with the last plan that shares them.
struct Plan::Transforms {
  fftw_plan forward_x = nullptr, forward_y = nullptr, inverse_x = nullptr, inverse_y = nullptr;
  Transforms() = default;
  Transforms(const Transforms&) = delete;
  Transforms& operator=(const Transforms&) = delete;
  ~Transforms() {
    std::lock_guard lock(planner_mutex());
    for (fftw_plan p : {forward_x, forward_y, inverse_x, inverse_y})
      if (p) fftw_destroy_plan(p);
  }
  bool complete() const { return forward_x && forward_y && inverse_x && inverse_y; }
};

namespace {

std::shared_ptr<Plan::Transforms> make_transforms(std::size_t sx, std::size_t sy) {
  auto t = std::make_shared<Plan::Transforms>();
  std::vector<Complex> scratch(std::max(sx, sy));
  const unsigned flags = FFTW_ESTIMATE | FFTW_UNALIGNED;
  std::lock_guard lock(planner_mutex());
  // Planned in place, as they are run.
  fftw_complex* p = as_fftw(scratch.data());
  t->forward_x = fftw_plan_dft_1d(static_cast<int>(sx), p, p, FFTW_FORWARD, flags);
  t->forward_y = fftw_plan_dft_1d(static_cast<int>(sy), p, p, FFTW_FORWARD, flags);
  t->inverse_x = fftw_plan_dft_1d(static_cast<int>(sx), p, p, FFTW_BACKWARD, flags);
  t->inverse_y = fftw_plan_dft_1d(static_cast<int>(sy), p, p, FFTW_BACKWARD, flags);
  return t;
}

}  // namespace

std::optional<Plan> Plan::new_with(std::size_t block, CancelCheck cancelled, float angle, float distance) {
  if (cancelled()) return std::nullopt;
  auto tl = taps(angle, distance);
  if (!tl) return std::nullopt;
  Plan plan;
  plan.reach_ = reach_of(*tl);
  const TapReach& r = plan.reach_;
  const auto sx = fft_size(block + static_cast<std::size_t>(std::int64_t{r.max_dx} - r.min_dx));
  const auto sy = fft_size(block + static_cast<std::size_t>(std::int64_t{r.max_dy} - r.min_dy));
  if (!sx || !sy || *sx * *sy > kMaxGrid) return std::nullopt;
  plan.sx_ = *sx;
  plan.sy_ = *sy;
  plan.block_ = block;
  plan.distance_ = distance;
  plan.taps_ = std::move(*tl);
  const std::size_t n = plan.sx_ * plan.sy_;
  auto kernel = buffer<Complex>(n);
  auto work = buffer<Complex>(n);
  if (!kernel || !work) return std::nullopt;
  for (const Tap& t : plan.taps_) {
    const auto col = static_cast<std::size_t>(
        ((-std::int64_t{t.dx}) % std::int64_t(plan.sx_) + std::int64_t(plan.sx_)) % std::int64_t(plan.sx_));
    const auto row = static_cast<std::size_t>(
        ((-std::int64_t{t.dy}) % std::int64_t(plan.sy_) + std::int64_t(plan.sy_)) % std::int64_t(plan.sy_));
    (*kernel)[row * plan.sx_ + col] += Complex(t.weight, 0.0);
  }
  auto transforms = make_transforms(plan.sx_, plan.sy_);
  if (!transforms->complete()) return std::nullopt;
  plan.transforms_ = std::move(transforms);
  if (!plan.transform(*kernel, *work, {}, Direction::Forward, cancelled)) return std::nullopt;
  // Kept transposed (sx rows of sy), the layout in which filter multiplies.
  if (!transpose(*kernel, *work, plan.sx_, plan.sy_, cancelled)) return std::nullopt;
  plan.spectrum_ = std::move(*work);
  return plan;
}

namespace {

// dst[(x - first) x height + y] = src[y x width + x] for the source columns
// first <= x < last, in 32 x 32 tiles; asks `cancelled` once per band of 32
// source rows.
bool transpose_columns(std::span<const Complex> src, std::span<Complex> dst, std::size_t width, std::size_t height,
                       std::size_t first, std::size_t last, CancelCheck cancelled) {
  // Each piece goes through a small contiguous tile, so that both grids are
  // walked along their rows.
  constexpr std::size_t kTile = 32;
  Complex tile[kTile][kTile];
  for (std::size_t y0 = 0; y0 < height; y0 += kTile) {
    if (cancelled()) return false;
    const std::size_t y1 = std::min(height, y0 + kTile);
    for (std::size_t x0 = first; x0 < last; x0 += kTile) {
      const std::size_t x1 = std::min(last, x0 + kTile);
      for (std::size_t y = y0; y < y1; ++y) {
        const Complex* row = src.data() + y * width;
        std::copy(row + x0, row + x1, tile[y - y0]);
      }
      for (std::size_t x = x0; x < x1; ++x) {
        Complex* out = dst.data() + (x - first) * height + y0;
        for (std::size_t y = y0; y < y1; ++y) out[y - y0] = tile[y - y0][x - x0];
      }
    }
  }
  return true;
}

// Transforms rows first..last of `grid` (rows of `length`) in place, asking
// `cancelled` before every eighth row.
bool row_pass(fftw_plan plan, std::span<Complex> grid, std::size_t length, std::size_t first, std::size_t last,
              CancelCheck cancelled) {
  for (std::size_t row = first; row < last; ++row) {
    if ((row - first) % 8 == 0 && cancelled()) return false;
    fftw_complex* p = as_fftw(grid.data() + row * length);
    fftw_execute_dft(plan, p, p);
  }
  return true;
}

}  // namespace

bool transpose(std::span<const Complex> src, std::span<Complex> dst, std::size_t width, std::size_t height,
               CancelCheck cancelled) {
  return transpose_columns(src, dst, width, height, 0, width, cancelled);
}

bool Plan::transform(std::span<Complex> grid, std::span<Complex> work, std::span<Complex>, Direction direction,
                     CancelCheck cancelled) const {
  const bool fwd = direction == Direction::Forward;
  const fftw_plan px = fwd ? transforms_->forward_x : transforms_->inverse_x;
  const fftw_plan py = fwd ? transforms_->forward_y : transforms_->inverse_y;
  return row_pass(px, grid, sx_, 0, sy_, cancelled) && motion_fft::transpose(grid, work, sx_, sy_, cancelled) &&
         row_pass(py, work, sy_, 0, sx_, cancelled) && motion_fft::transpose(work, grid, sy_, sx_, cancelled);
}

std::optional<std::uint64_t> Plan::worker_bytes(std::size_t channels, std::size_t block) const {
  const std::uint64_t n = std::uint64_t{sx_} * sy_;
  const auto wx = static_cast<std::uint64_t>(std::int64_t{reach_.max_dx} - reach_.min_dx);
  const auto wy = static_cast<std::uint64_t>(std::int64_t{reach_.max_dy} - reach_.min_dy);
  const std::uint64_t c = channels, b = block;
  auto grids =
      mul(2, n).and_then([&](std::uint64_t v) { return add(v, scratch_len()); }).and_then([&](std::uint64_t v) {
        return mul(16, v);
      });
  auto input = add(b, wx).and_then([&](std::uint64_t v) { return mul(v, b + wy); }).and_then([&](std::uint64_t v) {
    return mul(4 * c, v);
  });
  auto output = mul(b, b).and_then([&](std::uint64_t v) { return mul(8 * c, v); });
  if (!grids || !input || !output) return std::nullopt;
  return add(*grids, *input).and_then([&](std::uint64_t v) { return add(v, *output); });
}

std::uint64_t Plan::shared_bytes() const { return shared_of(sx_, sy_, taps_.size()); }

std::optional<std::array<float, 5>> sample_row_point(const image::Image& input, std::int32_t x, std::int32_t y,
                                                     std::span<const Tap> taps, CancelCheck cancelled) {
  const std::size_t n = input.channels;
  if (n < 1 || n > 5 || input.data.size() != input.rect.area() * n || !coords_ok(input.rect)) return std::nullopt;
  std::array<float, 5> sums{};
  float alpha = 0.0f;
  for (std::size_t k = 0; k < taps.size(); ++k) {
    if (k % 64 == 0 && cancelled()) return std::nullopt;
    const Tap& t = taps[k];
    std::int32_t px, py;
    if (__builtin_add_overflow(x, t.dx, &px) || __builtin_add_overflow(y, t.dy, &py)) return std::nullopt;
    if (!input.rect.contains(px, py)) continue;
    const float* s = input.data.data() + input.index(px, py);
    const float w = static_cast<float>(t.weight);
    const float a = s[n - 1];
    for (std::size_t c = 0; c + 1 < n; ++c) sums[c] += s[c] * a * w;
    alpha += a * w;
  }
  for (std::size_t c = 0; c + 1 < n; ++c) sums[c] = alpha > 1e-7f ? sums[c] / alpha : 0.0f;
  sums[n - 1] = alpha;
  return sums;
}

std::optional<std::vector<float>> Plan::filter(const BlockPair& pair, const image::Image& input, std::size_t channels,
                                               bool alpha, CancelCheck cancelled) const {
  const Rect& b = pair.out;
  const Rect& r = pair.read;
  const std::size_t n = channels;
  if (n < 1 || n > 5 || input.channels != n || input.rect != r || input.data.size() != r.area() * n)
    return std::nullopt;
  if (!coords_ok(r) || !coords_ok(b) || b.is_empty()) return std::nullopt;
  if (static_cast<std::uint64_t>(b.width()) > block_ || static_cast<std::uint64_t>(b.height()) > block_)
    return std::nullopt;

  // Every sample finite and at most 1e10 in size, alpha within 0..1; the
  // scale of each channel is its largest magnitude (colour premultiplied).
  std::array<double, 5> scale{};
  const std::size_t pixels = static_cast<std::size_t>(r.area());
  for (std::size_t p = 0; p < pixels; ++p) {
    if (p % 4096 == 0 && cancelled()) return std::nullopt;
    const float* s = input.data.data() + p * n;
    const float a = alpha ? s[n - 1] : 1.0f;
    if (alpha && !(a >= 0.0f && a <= 1.0f)) return std::nullopt;
    for (std::size_t c = 0; c < n; ++c) {
      if (!std::isfinite(s[c]) || std::abs(s[c]) > 1e10f) return std::nullopt;
      const double v = alpha && c + 1 < n ? double{s[c]} * a : double{s[c]};
      scale[c] = std::max(scale[c], std::abs(v));
    }
  }
  const std::size_t out_pixels = static_cast<std::size_t>(b.area());
  const std::int32_t gx0 = b.x0 + reach_.min_dx, gy0 = b.y0 + reach_.min_dy;
  const Rect inner = Rect{gx0, gy0, b.x1 + reach_.max_dx, b.y1 + reach_.max_dy}.intersect(r);
  const bool silent =
      std::all_of(scale.begin(), scale.begin() + static_cast<std::ptrdiff_t>(n), [](double s) { return !(s > 0.0); });
  if (inner.is_empty() || silent) {
    auto zeros = buffer<float>(out_pixels * n);
    return zeros;
  }

  auto acc = buffer<double>(out_pixels * n);
  auto grid = buffer<Complex>(sx_ * sy_);
  auto work = buffer<Complex>(sx_ * sy_);
  if (!acc || !grid || !work) return std::nullopt;
  const double inv_n = 1.0 / static_cast<double>(sx_ * sy_);
  const auto bw = static_cast<std::size_t>(b.width());
  // Output pixel (col, row) of the block sits at (col - min dx, row - min dy)
  // of the grid.
  const auto shift_x = static_cast<std::size_t>(-std::int64_t{reach_.min_dx});
  const auto shift_y = static_cast<std::size_t>(-std::int64_t{reach_.min_dy});
  for (std::size_t first = 0; first < n; first += 2) {
    if (cancelled()) return std::nullopt;
    const std::size_t second = first + 1;
    const auto part = [&](const float* s, std::size_t c) -> double {
      if (c >= n || !(scale[c] > 0.0)) return 0.0;
      const double v = alpha && c + 1 < n ? double{s[c]} * s[n - 1] : double{s[c]};
      return v / scale[c];
    };
    if (first > 0) std::fill(grid->begin(), grid->end(), Complex{});
    for (std::int32_t y = inner.y0; y < inner.y1; ++y) {
      if ((y - inner.y0) % 8 == 0 && cancelled()) return std::nullopt;
      Complex* row = grid->data() + static_cast<std::size_t>(y - gy0) * sx_;
      for (std::int32_t x = inner.x0; x < inner.x1; ++x) {
        const float* s = input.data.data() + input.index(x, y);
        row[static_cast<std::size_t>(x - gx0)] = Complex(part(s, first), part(s, second));
      }
    }
    // The two-dimensional transforms of transform(), arranged so that no
    // work is spent on what the block does not keep: rows outside the input
    // are zero and stay zero through the row pass; the product is taken in
    // the transposed layout of the column pass, where the inverse starts by
    // columns; and only the block's rows come back for the last row pass.
    const auto in_rows = static_cast<std::size_t>(inner.y0 - gy0);
    const auto in_end = static_cast<std::size_t>(inner.y1 - gy0);
    if (!row_pass(transforms_->forward_x, *grid, sx_, in_rows, in_end, cancelled)) return std::nullopt;
    if (!transpose(*grid, *work, sx_, sy_, cancelled)) return std::nullopt;
    // Each column goes forward, through the product and back while it is
    // in cache.
    for (std::size_t col = 0; col < sx_; ++col) {
      if (col % 8 == 0 && cancelled()) return std::nullopt;
      Complex* v = work->data() + col * sy_;
      const Complex* k = spectrum_.data() + col * sy_;
      fftw_execute_dft(transforms_->forward_y, as_fftw(v), as_fftw(v));
      // The plain complex product: every value is finite here, so none of
      // the library's recovery of infinite parts is wanted.
      for (std::size_t i = 0; i < sy_; ++i) {
        const double re = v[i].real(), im = v[i].imag();
        const double c = k[i].real(), d = k[i].imag();
        v[i] = Complex(re * c - im * d, re * d + im * c);
      }
      fftw_execute_dft(transforms_->inverse_y, as_fftw(v), as_fftw(v));
    }
    const auto bh = static_cast<std::size_t>(b.height());
    if (!transpose_columns(*work, *grid, sy_, sx_, shift_y, shift_y + bh, cancelled)) return std::nullopt;
    if (!row_pass(transforms_->inverse_x, *grid, sx_, 0, bh, cancelled)) return std::nullopt;
    for (std::size_t row = 0; row < bh; ++row)
      for (std::size_t col = 0; col < bw; ++col) {
        const Complex v = (*grid)[row * sx_ + col + shift_x];
        double* o = acc->data() + (row * bw + col) * n;
        o[first] = v.real() * inv_n * scale[first];
        if (second < n) o[second] = v.imag() * inv_n * scale[second];
      }
  }

  if (alpha) {
    const std::size_t a_index = n - 1;
    const double a_scale = scale[a_index];
    const double limit = std::ceil(std::abs(double{distance_})) * 0x1p-23 * a_scale + 1.01e-7;
    for (std::size_t p = 0; p < out_pixels; ++p) {
      if (p % 16 == 0 && cancelled()) return std::nullopt;
      double* o = acc->data() + p * n;
      double a = o[a_index];
      if (std::abs(a) < a_scale * 1e-14) a = 0.0;
      a = std::clamp(a, 0.0, 1.0);
      o[a_index] = a;
      const bool near_floor = a >= double{9.9e-8f} && a <= double{1.01e-7f};
      if (a <= 0.0 || (a > limit && !near_floor)) {
        for (std::size_t c = 0; c < a_index; ++c) o[c] = a <= double{1e-7f} ? 0.0 : o[c] / a;
      } else {
        const auto x = static_cast<std::int32_t>(b.x0 + static_cast<std::int64_t>(p % bw));
        const auto y = static_cast<std::int32_t>(b.y0 + static_cast<std::int64_t>(p / bw));
        const auto direct = sample_row_point(input, x, y, taps_, cancelled);
        if (!direct) return std::nullopt;
        for (std::size_t c = 0; c < n; ++c) o[c] = (*direct)[c];
      }
    }
  }
  auto out = buffer<float>(out_pixels * n);
  if (!out) return std::nullopt;
  for (std::size_t i = 0; i < out->size(); ++i) (*out)[i] = static_cast<float>((*acc)[i]);
  return out;
}

}  // namespace quorvantis::algo::blur::motion_fft

namespace quorvantis::algo::blur::motion_apply {

std::optional<std::size_t> group_size(std::uint64_t shared, std::uint64_t pairs, std::uint64_t per_worker,
                                      std::uint64_t per_block, std::size_t blocks, std::size_t threads) {
  constexpr std::uint64_t budget = 536'870'912;
  if (shared > budget || blocks == 0 || threads == 0 || pairs > budget - shared) return std::nullopt;
  const std::uint64_t available = budget - shared - pairs;
  const std::uint64_t per = std::max<std::uint64_t>(per_worker + per_block, 1);
  if (per_worker > UINT64_MAX - per_block || available < per) return std::nullopt;
  return static_cast<std::size_t>(std::min<std::uint64_t>({blocks, threads, available / per}));
}

bool valid_rect(const Rect& r) {
  return r.x0 < r.x1 && r.y0 < r.y1 && motion_fft::coords_ok(r) && r.width() <= motion_fft::kCoordLimit &&
         r.height() <= motion_fft::kCoordLimit;
}

}  // namespace quorvantis::algo::blur::motion_apply
