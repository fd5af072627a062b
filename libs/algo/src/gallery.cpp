#include "quorvantis/algo/gallery.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "premul.h"
#include "quorvantis/algo/fxutil.h"

namespace quorvantis::algo::gallery {

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr std::size_t kMaxChannels = 8;

// The frame of a run: origin, size and shorter side D.
struct Frame {
  float x0, y0, w, h, d;
  explicit Frame(const Rect& b)
      : x0(static_cast<float>(b.x0)),
        y0(static_cast<float>(b.y0)),
        w(static_cast<float>(b.width())),
        h(static_cast<float>(b.height())) {
    d = (w > 0 && h > 0) ? std::max(std::min(w, h), 1.0f) : 1.0f;
  }
  float px(float fx) const { return x0 + fx * w; }
  float py(float fy) const { return y0 + fy * h; }
};

float blur_sigma(float blur) { return 0.6f * std::clamp(blur, 0.0f, 500.0f); }
float smoothstep01(float t) { return t * t * (3.0f - 2.0f * t); }

template <class Pin>
float largest_sigma(const std::vector<Pin>& pins) {
  float m = 0.0f;
  for (const Pin& p : pins) {
    const float s = blur_sigma(p.blur);
    if (!std::isnan(s)) m = std::max(m, s);
  }
  return m;
}

// Every output pixel blurred with its own sigma from `sigma_of(px, py)`, by
// blending the seven levels.
template <class SigmaOf>
std::vector<float> blend_levels(const image::Image& src, const Rect& out, bool alpha, float sigma_max,
                                SigmaOf sigma_of) {
  const std::size_t n = src.channels;
  const auto ow = static_cast<std::size_t>(out.width()), oh = static_cast<std::size_t>(out.height());
  std::vector<float> sigma(ow * oh);
  for (std::size_t j = 0; j < oh; ++j)
    for (std::size_t i = 0; i < ow; ++i)
      sigma[j * ow + i] = sigma_of(static_cast<float>(out.x0 + static_cast<std::int32_t>(i)) + 0.5f,
                                   static_cast<float>(out.y0 + static_cast<std::int32_t>(j)) + 0.5f);
  const std::array<float, 7> l = levels(sigma_max);
  const std::vector<float> window = fxutil::premul_window(src, src.rect, alpha);
  std::vector<float> acc(ow * oh * n, 0.0f), weights(ow * oh), level;
  for (std::size_t k = 0; k < 7; ++k) {
    bool any = false;
    for (std::size_t p = 0; p < sigma.size(); ++p) {
      const float s = sigma[p];
      float w = 0.0f;
      if (k >= 1 && l[k - 1] <= s && s <= l[k])
        w = (s - l[k - 1]) / std::max(l[k] - l[k - 1], 1e-6f);
      else if (k <= 5 && l[k] <= s && s <= l[k + 1])
        w = (l[k + 1] - s) / std::max(l[k + 1] - l[k], 1e-6f);
      else if (k == 6 && s >= l[6])
        w = 1.0f;
      weights[p] = w;
      any = any || w > 0.0f;
    }
    if (!any) continue;
    const std::vector<float>* image = &window;
    if (k >= 1) {
      level = window;
      fxutil::gauss_blur_n(level, src.width(), src.height(), n, l[k]);
      image = &level;
    }
    for (std::size_t j = 0; j < oh; ++j)
      for (std::size_t i = 0; i < ow; ++i) {
        const float w = weights[j * ow + i];
        if (!(w > 0.0f)) continue;
        const float* s =
            image->data() + src.index(out.x0 + static_cast<std::int32_t>(i), out.y0 + static_cast<std::int32_t>(j));
        float* a = acc.data() + (j * ow + i) * n;
        for (std::size_t c = 0; c < n; ++c) a[c] += w * s[c];
      }
  }
  if (alpha && n > 1) detail::unpremultiply(acc, n);
  return acc;
}

// The pin frame of Iris and Spin: (u, v) are the offset from the pin's centre
// in units of its half-axes, turned by its angle.
struct Ellipse {
  float cx, cy, cs, sn, rx, ry;
  Ellipse(const Frame& f, float x, float y, float angle, float radiusX, float radiusY) {
    const float th = std::isfinite(angle) ? angle * kDegToRad : 0.0f;
    cx = f.px(x);
    cy = f.py(y);
    cs = std::cos(th);
    sn = std::sin(th);
    rx = std::max(radiusX, 0.001f) * f.d;
    ry = std::max(radiusY, 0.001f) * f.d;
  }
  void uv(float gx, float gy, float& u, float& v) const {
    const float dx = gx - cx, dy = gy - cy;
    u = (cs * dx + sn * dy) / rx;
    v = (cs * dy - sn * dx) / ry;
  }
};

Rect clip_of(const image::Image& src, const KernelContext& ctx) { return ctx.bounds.intersect(src.rect); }

}  // namespace

std::array<float, 7> levels(float m) { return {0.0f, m / 32, m / 16, m / 8, m / 4, m / 2, m}; }

std::vector<float> tilt_shift(const image::Image& src, const Rect& out, const KernelContext& ctx, float blur,
                              float centerX, float centerY, float angle, float focus, float transition) {
  const float sigma_max = blur_sigma(blur);
  if (!(sigma_max >= 0.3f) || src.channels == 0) return src.crop(out);
  const Frame f(ctx.bounds);
  const float cx = f.px(centerX), cy = f.py(centerY);
  const float th = angle * kDegToRad, sn = std::sin(th), cs = std::cos(th);
  const float band = std::max(focus, 0.0f), ease = std::max(transition, 0.001f);
  return blend_levels(src, out, ctx.alpha, sigma_max, [&](float gx, float gy) {
    const float d = std::abs((gx - cx) * sn + (gy - cy) * cs) / f.d;
    const float t = std::clamp((d - band) / ease, 0.0f, 1.0f);
    return std::clamp(sigma_max * smoothstep01(t), 0.0f, sigma_max);
  });
}

std::vector<float> iris(const image::Image& src, const Rect& out, const KernelContext& ctx,
                        const std::vector<params_ext::IrisPin>& pins) {
  const float sigma_max = largest_sigma(pins);
  if (pins.empty() || !(sigma_max >= 0.3f) || src.channels == 0) return src.crop(out);
  const Frame f(ctx.bounds);
  struct Pin {
    Ellipse e;
    float p, feather, sigma;
  };
  std::vector<Pin> ps;
  for (const auto& pin : pins)
    ps.push_back({Ellipse(f, pin.x, pin.y, pin.angle, pin.radiusX, pin.radiusY),
                  std::clamp(pin.roundness, 0.0f, 100.0f) / 100.0f * 6.0f + 2.0f, std::clamp(pin.feather, 0.0f, 0.999f),
                  blur_sigma(pin.blur)});
  return blend_levels(src, out, ctx.alpha, sigma_max, [&](float gx, float gy) {
    float best = std::numeric_limits<float>::max();
    for (const Pin& p : ps) {
      float u, v;
      p.e.uv(gx, gy, u, v);
      float m = std::abs(p.p - 2.0f) < 0.001f
                    ? std::sqrt(u * u + v * v)
                    : std::pow(std::pow(std::abs(u), p.p) + std::pow(std::abs(v), p.p), 1.0f / p.p);
      if (!std::isfinite(m)) m = std::numeric_limits<float>::infinity();
      const float t = std::clamp((m - p.feather) / (1.0f - p.feather), 0.0f, 1.0f);
      const float s = smoothstep01(t) * p.sigma;
      if (!std::isnan(s)) best = std::min(best, s);
    }
    return std::clamp(best, 0.0f, sigma_max);
  });
}

std::vector<float> field(const image::Image& src, const Rect& out, const KernelContext& ctx,
                         const std::vector<params_ext::FieldPin>& pins) {
  const float sigma_max = largest_sigma(pins);
  if (pins.empty() || !(sigma_max >= 0.3f) || src.channels == 0) return src.crop(out);
  const Frame f(ctx.bounds);
  struct Pin {
    float x, y, sigma;
  };
  std::vector<Pin> ps;
  for (const auto& pin : pins) ps.push_back({f.px(pin.x), f.py(pin.y), blur_sigma(pin.blur)});
  return blend_levels(src, out, ctx.alpha, sigma_max, [&](float gx, float gy) {
    float num = 0.0f, den = 0.0f;
    for (const Pin& p : ps) {
      const float dx = gx - p.x, dy = gy - p.y;
      const float w = 1.0f / (dx * dx + dy * dy + 1.0f);
      num += w * p.sigma;
      den += w;
    }
    return std::clamp(num / den, 0.0f, sigma_max);
  });
}

std::vector<float> spin(const image::Image& src, const Rect& out, const KernelContext& ctx,
                        const std::vector<params_ext::SpinPin>& pins) {
  std::vector<float> result = src.crop(out);
  const std::size_t n = src.channels;
  const Rect clip = clip_of(src, ctx);
  if (clip.is_empty() || pins.empty() || n == 0 || n > kMaxChannels) return result;
  const Frame f(ctx.bounds);
  std::vector<Ellipse> ellipses;
  for (const auto& p : pins) ellipses.emplace_back(f, p.x, p.y, p.angle, p.radiusX, p.radiusY);
  float acc[kMaxChannels];
  float* o = result.data();
  for (std::int32_t y = out.y0; y < out.y1; ++y)
    for (std::int32_t x = out.x0; x < out.x1; ++x, o += n) {
      const float gx = static_cast<float>(x) + 0.5f, gy = static_cast<float>(y) + 0.5f;
      for (std::size_t k = 0; k < pins.size(); ++k) {
        const Ellipse& e = ellipses[k];
        const params_ext::SpinPin& pin = pins[k];
        float u, v;
        e.uv(gx, gy, u, v);
        float r = std::sqrt(u * u + v * v);
        if (!std::isfinite(r)) r = std::numeric_limits<float>::infinity();
        if (!(r < 1.0f)) continue;
        const float a = std::clamp(pin.blurAngle, 0.0f, 360.0f) * kDegToRad;
        const float rho = std::max(0.0f, std::max(pin.radiusX, pin.radiusY) * r * f.d);
        std::int32_t count = 2;
        if (std::isfinite(rho) && std::isfinite(a))
          count = static_cast<std::int32_t>(std::clamp(std::ceil(rho * a * 0.5f), 2.0f, 64.0f));
        std::fill_n(acc, n, 0.0f);
        for (std::int32_t s = 0; s < count; ++s) {
          const float phi = (static_cast<float>(s) / static_cast<float>(count - 1) - 0.5f) * a;
          const float cp = std::cos(phi), sp = std::sin(phi);
          const float up = u * cp - v * sp, vp = u * sp + v * cp;
          const float pa = up * pin.radiusX * f.d, pb = vp * pin.radiusY * f.d;
          fxutil::add_sample_premul(src, clip, ctx.alpha, std::span<float>(acc, n), e.cx + e.cs * pa - e.sn * pb,
                                    e.cy + e.sn * pa + e.cs * pb);
        }
        for (std::size_t c = 0; c < n; ++c) acc[c] /= static_cast<float>(count);
        if (ctx.alpha && n > 1) detail::unpremultiply(std::span<float>(acc, n), n);
        const float sf = std::clamp((r - 0.85f) / 0.15f, 0.0f, 1.0f);
        const float weight = 1.0f - smoothstep01(sf);
        for (std::size_t c = 0; c < n; ++c) o[c] = o[c] + (acc[c] - o[c]) * weight;
        break;
      }
    }
  return result;
}

std::vector<float> path(const image::Image& src, const Rect& out, const KernelContext& ctx,
                        const std::vector<params_ext::BlurPath>& paths) {
  std::vector<float> result = src.crop(out);
  const std::size_t n = src.channels;
  const Rect clip = clip_of(src, ctx);
  if (clip.is_empty() || n == 0 || n > kMaxChannels) return result;
  const Frame f(ctx.bounds);
  struct Segment {
    std::size_t path;
    float ax, ay, bx, by, t0, t1;
  };
  std::vector<Segment> segments;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto& pts = paths[i].points;
    if (pts.size() < 2) continue;
    std::vector<float> xs, ys;
    for (const auto& p : pts) {
      xs.push_back(f.px(p[0]));
      ys.push_back(f.py(p[1]));
    }
    float total = 0.0f;
    std::vector<float> before(pts.size(), 0.0f);
    for (std::size_t j = 0; j + 1 < pts.size(); ++j) {
      total += std::hypot(xs[j + 1] - xs[j], ys[j + 1] - ys[j]);
      before[j + 1] = total;
    }
    const float len = std::max(total, 0.001f);
    for (std::size_t j = 0; j + 1 < pts.size(); ++j)
      segments.push_back({i, xs[j], ys[j], xs[j + 1], ys[j + 1], before[j] / len, before[j + 1] / len});
  }
  if (segments.empty()) return result;
  float acc[kMaxChannels];
  float* o = result.data();
  for (std::int32_t y = out.y0; y < out.y1; ++y)
    for (std::int32_t x = out.x0; x < out.x1; ++x, o += n) {
      const float gx = static_cast<float>(x) + 0.5f, gy = static_cast<float>(y) + 0.5f;
      float wsum = 0.0f, fx = 0.0f, fy = 0.0f, lsum = 0.0f;
      for (const Segment& s : segments) {
        const float mx = s.bx - s.ax, my = s.by - s.ay;
        const float nn = std::max(mx * mx + my * my, 1e-6f);
        const float t = std::clamp(((gx - s.ax) * mx + (gy - s.ay) * my) / nn, 0.0f, 1.0f);
        const float qx = s.ax + t * mx, qy = s.ay + t * my;
        const float p = 1.0f / ((gx - qx) * (gx - qx) + (gy - qy) * (gy - qy) + 1.0f);
        wsum += p;
        const float root = std::sqrt(nn);
        fx += p * mx / root;
        fy += p * my / root;
        const float along = s.t0 + (s.t1 - s.t0) * t;
        const params_ext::BlurPath& bp = paths[s.path];
        lsum += (1.0f - std::clamp(bp.taper, 0.0f, 100.0f) / 100.0f * along) * std::abs(bp.speed) * p;
      }
      const float len = lsum / wsum;
      const float fl = std::sqrt(fx * fx + fy * fy);
      if (!(len >= 0.5f) || !(fl >= 1e-6f)) continue;
      const auto count = static_cast<std::int32_t>(std::clamp(std::ceil(len / 1.5f) + 1.0f, 2.0f, 64.0f));
      std::fill_n(acc, n, 0.0f);
      for (std::int32_t i = 0; i < count; ++i) {
        const float k = (static_cast<float>(i) / static_cast<float>(count - 1) - 0.5f) * len;
        fxutil::add_sample_premul(src, clip, ctx.alpha, std::span<float>(acc, n), gx + k * fx / fl, gy + k * fy / fl);
      }
      for (std::size_t c = 0; c < n; ++c) acc[c] /= static_cast<float>(count);
      if (ctx.alpha && n > 1) detail::unpremultiply(std::span<float>(acc, n), n);
      std::copy_n(acc, n, o);
    }
  return result;
}

}  // namespace quorvantis::algo::gallery
