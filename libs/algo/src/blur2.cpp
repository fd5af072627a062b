#include "quorvantis/algo/blur2.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "hash.h"
#include "premul.h"
#include "quorvantis/algo/fxutil.h"
#include "quorvantis/base/memory.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/base/par.h"
#include "quorvantis/raster/pixel.h"

namespace quorvantis::algo::blur2 {

namespace {

// Rows of a prefix table or of a Shape Blur tile handed to one pool task.
constexpr std::size_t kShapeBandRows = 16;
constexpr float kPi = 3.14159265f;
constexpr float kDegToRad = 0.017453292f;
constexpr std::size_t kMaxChannels = 8;

// The five-pointed star: ten vertices from straight up, alternating radius 1
// and 0.42.
struct Star {
  float x[10];
  float y[10];
  Star() {
    for (int k = 0; k < 10; ++k) {
      const float a = (-90.0f + 36.0f * static_cast<float>(k)) * kDegToRad;
      const float r = k % 2 == 0 ? 1.0f : 0.42f;
      x[k] = r * std::cos(a);
      y[k] = r * std::sin(a);
    }
  }
  bool contains(float px, float py) const {
    bool in = false;
    for (int i = 0, j = 9; i < 10; j = i++) {
      if ((py < y[i]) != (py < y[j]) && px < (py - y[i]) * (x[j] - x[i]) / (y[j] - y[i]) + x[i]) in = !in;
    }
    return in;
  }
};

}  // namespace

std::function<bool(float, float)> shape_inside(params_ext::BlurShape shape) {
  using params_ext::BlurShape;
  switch (shape) {
    case BlurShape::Circle:
      return [](float x, float y) { return x * x + y * y <= 1.0f; };
    case BlurShape::Ring:
      return [](float x, float y) {
        const float d = x * x + y * y;
        return 0.36f <= d && d <= 1.0f;
      };
    case BlurShape::Square:
      return [](float, float) { return true; };
    case BlurShape::Diamond:
      return [](float x, float y) { return std::abs(x) + std::abs(y) <= 1.0f; };
    case BlurShape::Triangle:
      return [](float x, float y) { return y <= 0.75f && (y + 1.0f) / 1.75f >= std::abs(x); };
    case BlurShape::Hexagon:
      return [](float x, float y) {
        float a = std::fmod(std::atan2(y, x), 1.0471976f);
        if (a < 0.0f) a += 1.0471976f;
        return std::sqrt(x * x + y * y) <= 0.8660254f / std::cos(a - 0.5235988f);
      };
    case BlurShape::Star:
      return [star = Star()](float x, float y) { return star.contains(x, y); };
    case BlurShape::Heart:
      return [](float x, float y) {
        const float hx = 1.2f * x, hy = 0.15f - 1.2f * y;
        const float k = hx * hx + hy * hy - 1.0f;
        return k * k * k - hx * hx * (hy * hy * hy) <= 0.0f;
      };
    case BlurShape::Cross:
      return [](float x, float y) { return std::abs(x) <= 0.3f || std::abs(y) <= 0.3f; };
  }
  return [](float, float) { return false; };
}

Spans build_spans(float r, const std::function<bool(float, float)>& inside) {
  Spans single{{Run{0, 0, 0}}, 1.0};
  if (!(r >= 0.5f)) return single;
  const std::int32_t big = base::sat_cast<std::int32_t>(std::ceil(r));
  Spans s;
  s.area = 0.0;
  for (std::int32_t dy = -big; dy <= big; ++dy) {
    bool open = false;
    std::int32_t start = 0;
    for (std::int32_t dx = -big; dx <= big + 1; ++dx) {
      const bool in = dx <= big && inside(static_cast<float>(dx) / r, static_cast<float>(dy) / r);
      if (in && !open) {
        open = true;
        start = dx;
      } else if (!in && open) {
        open = false;
        s.runs.push_back({dy, start, dx - 1});
        s.area += static_cast<double>(dx - start);
      }
    }
  }
  return s.runs.empty() ? single : s;
}

Prefix Prefix::build(std::span<const float> window, std::size_t width, std::size_t height, std::size_t channels,
                     bool premultiply) {
  Prefix p;
  p.width = width;
  p.channels = channels;
  const std::size_t row = (width + 1) * channels;
  p.sums.assign(row * height, 0.0);
  base::par::for_each_range(height, kShapeBandRows, [&](std::size_t y0, std::size_t y1) {
    for (std::size_t y = y0; y < y1; ++y) {
      double* s = p.sums.data() + y * row;
      const float* px = window.data() + y * width * channels;
      for (std::size_t i = 0; i < width; ++i, px += channels) {
        const float a = premultiply ? px[channels - 1] : 1.0f;
        for (std::size_t c = 0; c < channels; ++c) {
          const float v = premultiply && c + 1 < channels ? px[c] * a : px[c];
          s[(i + 1) * channels + c] = s[i * channels + c] + static_cast<double>(v);
        }
      }
    }
  });
  return p;
}

void Prefix::mean(const Spans& spans, std::int64_t x, std::int64_t y, std::span<double> out) const {
  const std::size_t n = channels;
  std::fill_n(out.begin(), n, 0.0);
  const auto h = static_cast<std::int64_t>(rows());
  const auto w = static_cast<std::int64_t>(width);
  const std::size_t row = (width + 1) * n;
  for (const Run& r : spans.runs) {
    const std::int64_t yy = y + r.dy;
    if (yy < 0 || yy >= h) continue;
    const auto a = static_cast<std::size_t>(std::clamp<std::int64_t>(x + r.x0, 0, w));
    const auto b = static_cast<std::size_t>(std::clamp<std::int64_t>(x + r.x1 + 1, 0, w));
    const double* s = sums.data() + static_cast<std::size_t>(yy) * row;
    for (std::size_t c = 0; c < n; ++c) out[c] += s[b * n + c] - s[a * n + c];
  }
  for (std::size_t c = 0; c < n; ++c) out[c] /= spans.area;
}

std::vector<float> shape_blur(const image::Image& src, const Rect& out, bool alpha, params_ext::BlurShape shape,
                              float radius) {
  auto r = shape_blur::Prepared::create(shape, radius).checked_run(src, out, alpha);
  return r ? std::move(*r) : std::vector<float>{};
}

// ---- Lens Blur ----

namespace {

float clamped(float v, float lo, float hi) { return std::clamp(base::nan_max(v, lo), lo, hi); }

// The iris of n blades at the given curvature and rotation, on offsets
// normalised by its radius.
std::function<bool(float, float)> iris(std::uint32_t blades, float curvature, float rotation) {
  const float nb = static_cast<float>(blades);
  const float u = std::cos(kPi / nb);
  const float sector = 2.0f * kPi / nb;
  return [=](float x, float y) {
    float phi = std::fmod(std::atan2(y, x) - (rotation - kPi / 2.0f), sector);
    if (phi < 0.0f) phi += sector;
    const float c = std::cos(phi - kPi / nb);
    const float edge = u / c + curvature * (1.0f - u / c);
    return std::sqrt(x * x + y * y) <= edge;
  };
}

float lens_noise(const LensBlurParams& p, float amount, std::uint32_t key, std::size_t c) {
  const auto cc = static_cast<std::uint32_t>(c);
  if (p.distribution == Distribution::Uniform) {
    const std::uint32_t k = p.monochromatic ? 0xACDBF038u : 0xACDBF038u - cc * 887442657u;
    return (detail::unit(key ^ k) - 0.5f) * 2.0f * amount;
  }
  const std::uint32_t o = p.monochromatic ? 0u : cc * 0x9635663Eu;
  const float u1 = detail::unit(key ^ (o + 0xCE649B73u));
  const float u2 = detail::unit(key ^ (o + 0x997F4E92u));
  return std::sqrt(-2.0f * std::log(std::max(u1, 1e-7f))) * std::cos(6.2831855f * u2) * amount * 0.5f;
}

}  // namespace

std::vector<float> lens_blur(const image::Image& src, const Rect& out, color::ColorMode mode, bool alpha,
                             const LensBlurParams& p) {
  const std::size_t n = src.channels;
  if (out.is_empty() || n == 0 || n > kMaxChannels) return src.crop(out);
  const float big_r = clamped(p.radius, 0.0f, 100.0f);
  const std::uint32_t blades = std::clamp<std::uint32_t>(p.blades, 3, 8);
  const float curvature = clamped(p.curvature, 0.0f, 100.0f) / 100.0f;
  const float rotation = p.rotation * kDegToRad;
  const float gain = clamped(p.brightness, 0.0f, 100.0f) / 100.0f * 4.0f;
  const float thr = clamped(p.threshold, 0.0f, 255.0f) / 255.0f;
  const float focal = clamped(p.focalDistance, 0.0f, 255.0f) / 255.0f;
  const float amount = clamped(p.noise, 0.0f, 100.0f) / 100.0f * 0.25f;
  const std::size_t colours = alpha ? n - 1 : n;

  const auto test = iris(blades, curvature, rotation);
  std::array<Spans, 9> levels;
  for (std::size_t k = 0; k < 9; ++k) levels[k] = build_spans(static_cast<float>(k) * big_r * 0.125f, test);

  std::vector<float> w = fxutil::premul_window(src, src.rect, alpha);
  if (gain > 0.0f) {
    float px[kMaxChannels];
    for (std::size_t i = 0; i + n <= w.size(); i += n) {
      float* v = w.data() + i;
      const float a = alpha ? v[n - 1] : 1.0f;
      if (alpha && !(a > 0.0f)) continue;
      for (std::size_t c = 0; c < n; ++c) px[c] = alpha && c < colours ? v[c] / a : v[c];
      const float lum = fxutil::luma(mode, alpha, std::span<const float>(px, n));
      const float m = std::clamp((lum - thr) / ((thr + 0.02f) - thr), 0.0f, 1.0f);
      const float boost = 1.0f + gain * (m * m * (3.0f - 2.0f * m));
      for (std::size_t c = 0; c < colours; ++c)
        v[c] = mode == color::ColorMode::Cmyk ? a - (a - v[c]) / boost : v[c] * boost;
    }
  }
  const Prefix prefix = Prefix::build(w, src.width(), src.height(), n, false);

  std::vector<float> result(static_cast<std::size_t>(out.area()) * n);
  double m0[kMaxChannels], m1[kMaxChannels];
  float* o = result.data();
  for (std::int32_t y = out.y0; y < out.y1; ++y)
    for (std::int32_t x = out.x0; x < out.x1; ++x, o += n) {
      float lambda = 8.0f;
      std::optional<float> d;
      if (p.depth == params_ext::DepthSource::Transparency && alpha) {
        d = src.rect.contains(x, y) ? src.data[src.index(x, y) + n - 1] : 0.0f;
      } else if (p.depth == params_ext::DepthSource::LayerMask && p.depthMap) {
        const image::Image& map = *p.depthMap;
        d = map.rect.contains(x, y) && map.channels > 0 ? map.data[map.index(x, y)] : 0.0f;
      }
      if (d) {
        if (p.invertDepth) *d = 1.0f - *d;
        lambda = std::min(8.0f * std::abs(*d - focal), 8.0f);
      }
      const float fl = std::floor(lambda);
      const auto j = static_cast<std::size_t>(std::clamp(base::sat_cast<std::int32_t>(fl), 0, 8));
      const std::int64_t wx = std::int64_t{x} - src.rect.x0, wy = std::int64_t{y} - src.rect.y0;
      prefix.mean(levels[j], wx, wy, std::span<double>(m0, n));
      const float frac = lambda - fl;
      if (j <= 7 && frac > 1e-4f) {
        prefix.mean(levels[j + 1], wx, wy, std::span<double>(m1, n));
        for (std::size_t c = 0; c < n; ++c) m0[c] = m0[c] + (m1[c] - m0[c]) * static_cast<double>(frac);
      }
      for (std::size_t c = 0; c < n; ++c) o[c] = static_cast<float>(m0[c]);
      if (alpha && colours > 0) detail::unpremultiply(std::span<float>(o, n), n);
      if (amount > 0.0f && colours > 0 && (!alpha || o[n - 1] > 0.0f)) {
        const std::uint32_t key = detail::pixel_key(x, y, p.seed);
        for (std::size_t c = 0; c < colours; ++c) o[c] += lens_noise(p, amount, key, c);
      }
    }
  return result;
}

// ---- Smart Blur ----

namespace {

std::int32_t quality_steps(params_ext::BlurQuality q) {
  switch (q) {
    case params_ext::BlurQuality::Low:
      return 4;
    case params_ext::BlurQuality::Medium:
      return 7;
    case params_ext::BlurQuality::High:
      return 12;
  }
  return 4;
}

}  // namespace

std::vector<std::array<std::int32_t, 2>> smart_offsets(float radius, params_ext::BlurQuality quality) {
  const float r = clamped(radius, 0.1f, 100.0f);
  const std::int32_t h = static_cast<std::int32_t>(std::ceil(r));
  const std::int32_t q = quality_steps(quality);
  const std::int32_t step = std::max(1, (h + q - 1) / q);
  std::vector<std::array<std::int32_t, 2>> offsets;
  for (std::int32_t dy = -h; dy <= h; dy += step)
    for (std::int32_t dx = -h; dx <= h; dx += step)
      if (static_cast<float>(dx * dx + dy * dy) <= r * r + 0.5f) offsets.push_back({dx, dy});
  return offsets;
}

std::vector<float> smart_blur(const image::Image& src, const Rect& out, color::ColorMode mode, bool alpha,
                              params_ext::BlurQuality quality, float radius, float threshold,
                              params_ext::SmartBlurMode smart_mode) {
  std::vector<float> result = src.crop(out);
  const std::size_t n = src.channels;
  if (out.is_empty() || n == 0 || n > kMaxChannels) return result;
  const std::size_t colours = alpha ? n - 1 : n;
  const float k = clamped(threshold, 0.1f, 100.0f) / 255.0f;
  const auto at = [&](std::int32_t x, std::int32_t y) -> const float* {
    return src.rect.contains(x, y) ? src.data.data() + src.index(x, y) : nullptr;
  };
  const float zeros[kMaxChannels] = {};
  const auto similar = [&](const float* s, const float* c) {
    for (std::size_t ch = 0; ch < colours; ++ch)
      if (!(std::abs(s[ch] - c[ch]) <= k)) return false;
    return true;
  };
  const auto ow = static_cast<std::size_t>(out.width());

  if (smart_mode != params_ext::SmartBlurMode::Normal) {
    const color::PixelFormat format{mode, color::SampleType::F32, alpha};
    float white[kMaxChannels] = {}, black[kMaxChannels] = {};
    raster::from_rgba_into(format, raster::Rgba{1, 1, 1, 1}, white);
    raster::from_rgba_into(format, raster::Rgba{0, 0, 0, 1}, black);
    constexpr std::int32_t kNeighbours[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (std::int32_t y = out.y0; y < out.y1; ++y)
      for (std::int32_t x = out.x0; x < out.x1; ++x) {
        float* o =
            result.data() + (static_cast<std::size_t>(y - out.y0) * ow + static_cast<std::size_t>(x - out.x0)) * n;
        const float* c = at(x, y);
        if (!c) c = zeros;
        bool edge = false;
        for (const auto& d : kNeighbours) {
          const float* s = at(x + d[0], y + d[1]);
          if (!similar(s ? s : zeros, c)) {
            edge = true;
            break;
          }
        }
        if (edge)
          std::copy_n(white, colours, o);
        else if (smart_mode == params_ext::SmartBlurMode::EdgeOnly)
          std::copy_n(black, colours, o);
      }
    return result;
  }

  const auto offsets = smart_offsets(radius, quality);
  float sums[kMaxChannels];
  for (std::int32_t y = out.y0; y < out.y1; ++y)
    for (std::int32_t x = out.x0; x < out.x1; ++x) {
      float* o = result.data() + (static_cast<std::size_t>(y - out.y0) * ow + static_cast<std::size_t>(x - out.x0)) * n;
      const float* c = at(x, y);
      if (!c) c = zeros;
      std::fill_n(sums, n, 0.0f);
      std::size_t count = 0;
      for (const auto& d : offsets) {
        const float* s = at(x + d[0], y + d[1]);
        if (!s) s = zeros;
        if (!similar(s, c)) continue;
        const float a = alpha ? s[n - 1] : 1.0f;
        for (std::size_t ch = 0; ch < n; ++ch) sums[ch] += alpha && ch < colours ? s[ch] * a : s[ch];
        ++count;
      }
      if (count == 0) continue;
      for (std::size_t ch = 0; ch < n; ++ch) o[ch] = sums[ch] / static_cast<float>(count);
      if (alpha && colours > 0) detail::unpremultiply(std::span<float>(o, n), n);
    }
  return result;
}

}  // namespace quorvantis::algo::blur2

namespace quorvantis::algo::shape_blur {

namespace {

std::atomic<std::uint64_t> table_limit{kMaxTableValues};

}  // namespace

TableLimit::TableLimit(std::uint64_t values) : previous_(table_limit.exchange(values)) {}
TableLimit::~TableLimit() { table_limit.store(previous_); }

Prepared Prepared::create(params_ext::BlurShape shape, float radius) {
  const float r = std::isfinite(radius) ? std::clamp(radius, 0.0f, 1000.0f) : 0.0f;
  return Prepared{blur2::build_spans(r, blur2::shape_inside(shape))};
}

std::uint64_t Prepared::working_bytes(const Rect& source, const Rect& out, std::size_t channels) {
  using base::mul_sat;
  const std::uint64_t c = channels;
  const std::uint64_t table = mul_sat(mul_sat(mul_sat(source.width() + 1, source.height()), c), sizeof(double));
  const std::uint64_t row = mul_sat(mul_sat(out.width(), c), sizeof(double));
  const std::uint64_t result = mul_sat(mul_sat(out.area(), c), sizeof(float));
  return std::min(table + row + result, UINT64_MAX / 2);
}

std::optional<std::vector<float>> Prepared::checked_run(const image::Image& src, const Rect& out, bool alpha) const {
  const std::size_t n = src.channels;
  if (n == 0 || n > blur2::kMaxChannels || out.is_empty()) return std::vector<float>{};
  using base::mul_sat;
  const std::uint64_t w = src.rect.width(), h = src.rect.height();
  if (src.data.size() != mul_sat(mul_sat(w, h), n)) return std::nullopt;
  const std::uint64_t limit = table_limit.load();
  if (mul_sat(mul_sat(w + 1, n), h) > limit) return std::nullopt;
  if (mul_sat(out.area(), n) > limit) return std::nullopt;

  const blur2::Prefix prefix =
      blur2::Prefix::build(src.data, static_cast<std::size_t>(w), static_cast<std::size_t>(h), n, alpha && n > 1);
  const auto ow = static_cast<std::size_t>(out.width());
  const std::size_t row_len = (static_cast<std::size_t>(w) + 1) * n;
  std::vector<float> result(static_cast<std::size_t>(out.area()) * n);
  const auto sw = static_cast<std::int64_t>(w), sh = static_cast<std::int64_t>(h);
  // Output rows in bands on the pool: a radius of hundreds of pixels leaves
  // one tile per batch. Rows do not depend on one another.
  base::par::for_each_range(static_cast<std::size_t>(out.height()), blur2::kShapeBandRows, [&](std::size_t r0,
                                                                                         std::size_t r1) {
    std::vector<double> acc(ow * n);
    for (std::size_t row = r0; row < r1; ++row) {
      const auto y = static_cast<std::int32_t>(out.y0 + static_cast<std::int64_t>(row));
      std::fill(acc.begin(), acc.end(), 0.0);
      const std::int64_t wy = std::int64_t{y} - src.rect.y0;
      for (const blur2::Run& r : spans.runs) {
        const std::int64_t yy = wy + r.dy;
        if (yy < 0 || yy >= sh) continue;
        const double* s = prefix.sums.data() + static_cast<std::size_t>(yy) * row_len;
        for (std::size_t i = 0; i < ow; ++i) {
          const std::int64_t wx = std::int64_t{out.x0} + static_cast<std::int64_t>(i) - src.rect.x0;
          const auto a = static_cast<std::size_t>(std::clamp<std::int64_t>(wx + r.x0, 0, sw));
          const auto b = static_cast<std::size_t>(std::clamp<std::int64_t>(wx + r.x1 + 1, 0, sw));
          double* o = acc.data() + i * n;
          for (std::size_t c = 0; c < n; ++c) o[c] += s[b * n + c] - s[a * n + c];
        }
      }
      float* dst = result.data() + row * ow * n;
      for (std::size_t k = 0; k < ow * n; ++k) dst[k] = static_cast<float>(acc[k] / spans.area);
      if (alpha && n > 1) algo::detail::unpremultiply(std::span<float>(dst, ow * n), n);
    }
  });
  return result;
}

}  // namespace quorvantis::algo::shape_blur
