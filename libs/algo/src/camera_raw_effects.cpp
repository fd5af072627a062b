// Dehaze, detail (noise reduction and sharpening), vignette and grain.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>

#include "camera_raw_math.h"
#include "quorvantis/algo/camera_raw.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/base/par.h"

namespace quorvantis::algo::camera_raw {

namespace {

// Minimum over the (2r + 1)^2 square of a grid, the window cut at the edges;
// NaN values are passed over.
std::vector<float> min_filter(const std::vector<float>& src, std::size_t w, std::size_t h, std::size_t r) {
  std::vector<float> tmp(w * h), out(w * h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      float m = FLT_MAX;
      const std::size_t x0 = x >= r ? x - r : 0, x1 = std::min(w - 1, x + r);
      for (std::size_t k = x0; k <= x1; ++k) m = minf(m, src[y * w + k]);
      tmp[y * w + x] = m;
    }
  for (std::size_t y = 0; y < h; ++y) {
    const std::size_t y0 = y >= r ? y - r : 0, y1 = std::min(h - 1, y + r);
    for (std::size_t x = 0; x < w; ++x) {
      float m = FLT_MAX;
      for (std::size_t k = y0; k <= y1; ++k) m = minf(m, tmp[k * w + x]);
      out[y * w + x] = m;
    }
  }
  return out;
}

}  // namespace

void dehaze(std::span<float> rgba, std::size_t width, std::size_t height, const CameraRaw& s) {
  if (width == 0 || height == 0) return;
  const float strength = s.dehaze / 100.0f;
  const std::size_t f = std::max<std::size_t>(1, (std::max(width, height) + 767) / 768);
  const std::size_t sw = (width + f - 1) / f, sh = (height + f - 1) / f, n = sw * sh;

  // Each row of cells adds its pixels row by row, as one pass would.
  std::vector<float> cells(3 * n), count(n);
  base::par::for_each_index(sh, [&](std::size_t cy) {
    for (std::size_t y = cy * f; y < std::min(height, (cy + 1) * f); ++y)
      for (std::size_t x = 0; x < width; ++x) {
        const std::size_t c = cy * sw + x / f;
        const float* p = rgba.data() + (y * width + x) * 4;
        for (std::size_t k = 0; k < 3; ++k) cells[3 * c + k] += clampf(p[k], 0.0f, 1.0f);
        count[c] += 1.0f;
      }
  });
  std::vector<float> dark(n);
  for (std::size_t c = 0; c < n; ++c) {
    const float k = maxf(count[c], 1.0f);
    for (std::size_t j = 0; j < 3; ++j) cells[3 * c + j] /= k;
    dark[c] = minf(minf(cells[3 * c], cells[3 * c + 1]), cells[3 * c + 2]);
  }
  const std::size_t rd = std::max<std::size_t>(2, std::max(sw, sh) / 60);
  const std::vector<float> d = min_filter(dark, sw, sh, rd);

  // The k haziest cells in the order of a stable sort, largest first: ties
  // broken by index make the order total, so a partial sort finds them.
  const std::size_t k = std::max<std::size_t>(1, n / 1000);
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(k), order.end(),
                    [&](std::size_t a, std::size_t b) {
                      if (base::total_less(d[b], d[a])) return true;
                      if (base::total_less(d[a], d[b])) return false;
                      return a < b;
                    });
  float atm[3] = {0.0f, 0.0f, 0.0f};
  for (std::size_t j = 0; j < 3; ++j) {
    for (std::size_t i = 0; i < k; ++i) atm[j] += cells[3 * order[i] + j] / static_cast<float>(k);
    atm[j] = maxf(atm[j], 0.2f);
  }

  std::vector<float> guide(n);
  for (std::size_t c = 0; c < n; ++c) {
    const float* v = cells.data() + 3 * c;
    dark[c] = minf(minf(v[0] / atm[0], v[1] / atm[1]), v[2] / atm[2]);
    guide[c] = luma709(v[0], v[1], v[2]);
  }
  std::vector<float> t0 = min_filter(dark, sw, sh, rd);
  for (float& v : t0) v = 1.0f - 0.95f * v;
  const std::vector<float> t = guided(guide, t0, sw, sh, static_cast<std::uint32_t>(2 * rd), 0.001f);

  const float ff = static_cast<float>(f);
  auto tap = [&](std::size_t v, std::size_t m) {
    const float p = clampf((static_cast<float>(v) + 0.5f) / ff - 0.5f, 0.0f, static_cast<float>(m - 1));
    const auto i0 = static_cast<std::size_t>(std::floor(p));
    return std::tuple{i0, std::min(i0 + 1, m - 1), p - static_cast<float>(i0)};
  };
  rgba_rows(rgba, width, [&](std::size_t y, std::span<float> row) {
    const auto [y0, y1, ty] = tap(y, sh);
    for (std::size_t x = 0; 4 * x + 3 < row.size(); ++x) {
      const auto [x0, x1, tx] = tap(x, sw);
      const float top = t[y0 * sw + x0] + (t[y0 * sw + x1] - t[y0 * sw + x0]) * tx;
      const float bottom = t[y1 * sw + x0] + (t[y1 * sw + x1] - t[y1 * sw + x0]) * tx;
      const float tt = clampf(top + (bottom - top) * ty, 0.1f, 1.0f);
      float* p = row.data() + 4 * x;
      for (std::size_t c = 0; c < 3; ++c) {
        const float v = p[c];
        if (strength >= 0.0f) {
          const float j = (v - atm[c]) / tt + atm[c];
          p[c] = v + (j - v) * strength;
        } else {
          p[c] = v + (atm[c] - v) * (-0.5f * strength) * (1.0f - 0.5f * tt);
        }
      }
    }
  });
}

std::uint32_t luminance_noise_radius(float noise_luminance, float ps) {
  const float nl = noise_luminance / 100.0f;
  return std::max<std::uint32_t>(1, base::sat_cast<std::uint32_t>(std::round((1.0f + 3.0f * nl) * ps)));
}

void detail(std::span<float> rgba, std::size_t width, std::size_t height, const CameraRaw& s, const Scale& sc) {
  const std::size_t n = pixel_count(rgba);
  std::vector<float> y(n), cb(n), cr(n);
  elementwise(y, width, [&](std::size_t i) {
    const float* p = rgba.data() + 4 * i;
    const float l = luma709(p[0], p[1], p[2]);
    cb[i] = p[2] - l;
    cr[i] = p[0] - l;
    return l;
  });
  if (s.noise_luminance > 0.0f) {
    const float nl = s.noise_luminance / 100.0f;
    const std::uint32_t radius = luminance_noise_radius(s.noise_luminance, sc.ps);
    const float e = 0.06f * nl;
    const std::vector<float> sm = guided(y, y, width, height, radius, e * e + 1e-6f);
    const float keep = s.noise_luminance_detail / 100.0f * 0.5f;
    elementwise(y, width, [&](std::size_t i) { return sm[i] + (y[i] - sm[i]) * keep; });
  }
  if (s.noise_color > 0.0f) {
    const float sigma = maxf(0.3f, s.noise_color / 100.0f * 6.0f * sc.ps);
    const float keep = s.noise_color_detail / 100.0f * 0.3f;
    for (std::vector<float>* plane : {&cb, &cr}) {
      const std::vector<float> sm = gauss(*plane, width, height, sigma);
      elementwise(*plane, width, [&](std::size_t i) { return sm[i] + ((*plane)[i] - sm[i]) * keep; });
    }
  }
  if (s.sharpen_amount > 0.0f) {
    const std::vector<float> yb =
        gauss(y, width, height, maxf(0.3f, clampf(s.sharpen_radius, 0.5f, 3.0f) * sc.ps));
    std::vector<float> mask;
    if (s.sharpen_masking > 0.0f) {
      const std::vector<float> ym = gauss(y, width, height, maxf(sc.ps, 0.5f));
      const float km = s.sharpen_masking / 100.0f * 0.08f;
      mask.resize(n);
      photo_util::par_rows(std::span<float>(mask), width, [&](std::size_t row, std::span<float> out) {
        const std::size_t yy = row;
        const std::size_t up = yy > 0 ? yy - 1 : 0, down = std::min(yy + 1, height - 1);
        for (std::size_t x = 0; x < out.size(); ++x) {
          const std::size_t left = x > 0 ? x - 1 : 0, right = std::min(x + 1, width - 1);
          const float gx = ym[yy * width + right] - ym[yy * width + left];
          const float gy = ym[down * width + x] - ym[up * width + x];
          const float g = std::hypot(gx, gy);
          out[x] = smoothstep(clampf((g - 0.5f * km) / (km + 1e-4f - 0.5f * km), 0.0f, 1.0f));
        }
      });
    }
    const float t = 0.03f + 0.3f * s.sharpen_detail / 100.0f;
    const float kd = 0.5f + 0.5f * s.sharpen_detail / 100.0f;
    const float a = s.sharpen_amount / 100.0f * 1.2f;
    elementwise(y, width, [&](std::size_t i) {
      const float m = mask.empty() ? 1.0f : mask[i];
      return y[i] + clampf(y[i] - yb[i], -t, t) * kd * a * m;
    });
  }
  rgba_rows(rgba, width, [&](std::size_t row, std::span<float> px) {
    const std::size_t base = row * std::max<std::size_t>(width, 1);
    for (std::size_t x = 0; 4 * x + 3 < px.size(); ++x) {
      const std::size_t i = base + x;
      float* p = px.data() + 4 * x;
      const float red = y[i] + cr[i];
      const float blue = y[i] + cb[i];
      p[0] = red;
      p[1] = (y[i] - 0.2126f * red - 0.0722f * blue) / 0.7152f;
      p[2] = blue;
    }
  });
}

void vignette(std::span<float> rgba, std::size_t width, std::size_t height, const CameraRaw& s) {
  const float amt = s.vignette_amount / 100.0f;
  const float hl = clampf(s.vignette_highlights, 0.0f, 100.0f) / 100.0f;
  const float rr = clampf(s.vignette_roundness, -100.0f, 100.0f) / 100.0f;
  const float mid = clampf(s.vignette_midpoint, 0.0f, 100.0f) / 100.0f;
  const float fe = clampf(s.vignette_feather, 0.0f, 100.0f) / 100.0f;
  const float cx = static_cast<float>(width) * 0.5f, cy = static_cast<float>(height) * 0.5f;
  float ax = cx, ay = cy;
  if (rr >= 0.0f) {
    const float lo = minf(cx, cy), hi = maxf(cx, cy);
    const float big = lo + (1.0f - rr) * (hi - lo);
    if (cy > cx)
      ay = big;
    else
      ax = big;
  }
  const float p = 2.0f + 6.0f * maxf(0.0f, -rr);
  const float inner = 1.0f - 0.8f * mid;
  const float start = inner * (1.0f - fe / 2.0f);
  const float end = inner + (1.4f - inner) * fe / 2.0f + 0.02f;
  const bool overlay = s.vignette_style == "paintOverlay";
  const bool colour_priority = s.vignette_style == "colorPriority";
  const float target = amt < 0.0f ? 0.0f : 1.0f;

  // The column term is the same on every row.
  std::vector<float> xp(width);
  for (std::size_t x = 0; x < width; ++x)
    xp[x] = std::pow(std::fabs((static_cast<float>(x) + 0.5f - cx) / ax), p);
  rgba_rows(rgba, width, [&](std::size_t y, std::span<float> row) {
    const float yp = std::pow(std::fabs((static_cast<float>(y) + 0.5f - cy) / ay), p);
    for (std::size_t x = 0; 4 * x + 3 < row.size(); ++x) {
      const float dist = std::pow(xp[x] + yp, 1.0f / p);
      const float w = smoothstep(clampf((dist - start) / (end - start), 0.0f, 1.0f));
      if (w <= 0.0f) continue;
      float* px = row.data() + 4 * x;
      const float l = clampf(luma709(px[0], px[1], px[2]), 0.0f, 1.0f);
      if (overlay) {
        for (int c = 0; c < 3; ++c) px[c] = px[c] + (target - px[c]) * w * std::fabs(amt);
        continue;
      }
      float g = std::exp2(2.0f * amt * w);
      if (amt < 0.0f && hl > 0.0f) g = g + (1.0f - g) * smoothstep(clampf((l - 0.6f) / 0.4f, 0.0f, 1.0f)) * hl;
      if (colour_priority) {
        const float shift = g * l - l;
        for (int c = 0; c < 3; ++c) px[c] += shift;
      } else {
        for (int c = 0; c < 3; ++c) px[c] *= g;
      }
    }
  });
}

namespace {

constexpr std::uint64_t kPrime3 = 0x165667b19e3779f9ULL;
constexpr std::uint64_t kSeedStep = 0x9c5cd5db538455cfULL;
constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ULL;
constexpr std::uint64_t kPrime2 = 0xc2b2ae3d27d4eb4fULL;

float cell_hash(std::uint64_t xs, std::uint64_t ys, std::uint64_t q) {
  std::uint64_t z = (xs * kGolden) ^ q ^ (ys * kPrime2);
  z ^= z >> 30;
  z *= 0xbf58476d1ce4e5b9ULL;
  z ^= z >> 27;
  z *= 0x94d049bb133111ebULL;
  z ^= z >> 31;
  return static_cast<float>(z >> 40) * 0x1p-24f;
}

float value_noise(float u, float v, std::uint64_t q) {
  const float fu = std::floor(u), fv = std::floor(v);
  const auto x0 = static_cast<std::uint64_t>(sat_trunc<std::int64_t>(fu));
  const auto y0 = static_cast<std::uint64_t>(sat_trunc<std::int64_t>(fv));
  const float sx = smoothstep(u - fu), sy = smoothstep(v - fv);
  const float h00 = cell_hash(x0, y0, q), h10 = cell_hash(x0 + 1, y0, q);
  const float h01 = cell_hash(x0, y0 + 1, q), h11 = cell_hash(x0 + 1, y0 + 1, q);
  const float top = h00 + (h10 - h00) * sx;
  const float bottom = h01 + (h11 - h01) * sx;
  return top + (bottom - top) * sy;
}

}  // namespace

void grain(std::span<float> rgba, std::size_t width, const CameraRaw& s, const Scale& sc) {
  const float size = 1.0f + s.grain_size / 25.0f;
  const float rough = s.grain_roughness / 100.0f;
  const float amt = s.grain_amount / 100.0f * 0.12f;
  const float inv = 1.0f / sc.ps;
  const std::uint64_t q1 = std::uint64_t{s.seed} * kPrime3;
  const std::uint64_t q2 = q1 + kSeedStep;
  rgba_rows(rgba, width, [&](std::size_t y, std::span<float> row) {
    const float v = static_cast<float>(y) * inv / size;
    for (std::size_t x = 0; 4 * x + 3 < row.size(); ++x) {
      const float u = static_cast<float>(x) * inv / size;
      const float o1 = value_noise(u, v, q1);
      const float o2 = value_noise(2.3f * u, 2.3f * v, q2);
      const float nv = o1 * (1.0f - rough) + o2 * rough;
      float* px = row.data() + 4 * x;
      const float l = clampf(luma709(px[0], px[1], px[2]), 0.0f, 1.0f);
      const float weight = 2.4f * l * (1.0f - l) + 0.4f;
      const float delta = (nv - 0.5f) * 2.0f * amt * weight;
      for (int c = 0; c < 3; ++c) px[c] += delta;
    }
  });
}

}  // namespace quorvantis::algo::camera_raw
