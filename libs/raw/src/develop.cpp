#include "quorvantis/raw/develop.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "quorvantis/base/memory.h"
#include "quorvantis/base/par.h"
#include "quorvantis/raw/par.h"

namespace quorvantis::raw::develop {

namespace {

using color::Mat3;
using sensor::Sensor;
using Vec3 = std::array<double, 3>;

inline float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// The linearised, black-subtracted value of one stored sample scaled to its
// white level; 0 where the range is empty.
struct Normaliser {
  const Sensor& s;
  std::span<const std::uint16_t> lin;

  float raw(std::uint64_t c, std::uint64_t r, std::uint64_t k) const {
    std::uint16_t v = s.data[s.samples * (r * s.width + c) + k];
    if (!lin.empty()) v = lin[std::min<std::size_t>(v, lin.size() - 1)];
    return static_cast<float>(v);
  }
  float operator()(std::uint64_t c, std::uint64_t r, std::uint64_t k) const {
    float black = s.black.at(c, r, k, s.samples, s.active);
    float d = s.white[k] - black;
    if (std::isnan(d) || d < 1) return 0;
    float v = (raw(c, r, k) - black) / d;
    return std::isfinite(v) ? v : 0.0f;
  }
};

std::uint8_t channel_of(const sensor::Cfa& cfa, std::uint64_t c, std::uint64_t r) {
  std::uint8_t k = cfa.color_at(c, r);
  return k > 2 ? std::uint8_t{2} : k;
}

std::span<const std::uint16_t> table_of(const Sensor& s) {
  return s.linearization ? std::span<const std::uint16_t>(*s.linearization) : std::span<const std::uint16_t>{};
}

void apply_gains(std::span<float> values, const std::optional<std::vector<float>>& g, std::size_t step) {
  if (!g) return;
  std::size_t n = std::min(values.size() / step, g->size());
  for (std::size_t i = 0; i < n; ++i) values[i * step] = clamp01(values[i * step] * (*g)[i]);
}

void cfa_fill(const Sensor& s, const Normaliser& norm, const std::array<float, 3>& gains, std::uint64_t first_row,
              std::span<float> rows, std::uint64_t stride) {
  const sensor::Cfa& cfa = *s.cfa;
  const sensor::Area& crop = s.crop;
  const auto& black = s.black;
  const bool fast = black.delta_h.empty() && black.delta_v.empty() && (black.repeat_rows == 1 || black.repeat_rows == 2) &&
                    (black.repeat_cols == 1 || black.repeat_cols == 2);
  const std::uint64_t n = rows.size() / stride;
  for (std::uint64_t y = 0; y < n; ++y) {
    const std::uint64_t r = crop.y + first_row + y;
    float* out = rows.data() + y * stride + demosaic::kBorder;
    if (fast) {
      float bl[2], factor[2];
      for (std::uint64_t j = 0; j < 2; ++j) {
        std::uint64_t c = crop.x + j;
        bl[j] = black.at(c, r, 0, s.samples, s.active);
        float d = s.white[0] - bl[j];
        factor[j] = (std::isnan(d) || d < 1) ? 0.0f : gains[channel_of(cfa, c, r)] / d;
      }
      for (std::uint64_t x = 0; x < crop.width; ++x) {
        std::uint64_t j = x & 1;
        out[x] = clamp01((norm.raw(crop.x + x, r, 0) - bl[j]) * factor[j]);
      }
    } else {
      for (std::uint64_t x = 0; x < crop.width; ++x) {
        std::uint64_t c = crop.x + x;
        out[x] = clamp01(norm(c, r, 0) * gains[channel_of(cfa, c, r)]);
      }
    }
    apply_gains(std::span<float>(out, crop.width), gain_row(s, r, crop.x, crop.width, 0), 1);
  }
}

void rgb_fill(const Sensor& s, const Normaliser& norm, const std::array<float, 3>& gains, std::uint64_t first_row,
              std::span<float> rows) {
  const sensor::Area& crop = s.crop;
  const std::uint64_t per_row = 3 * crop.width;
  const std::uint64_t n = rows.size() / per_row;
  for (std::uint64_t y = 0; y < n; ++y) {
    const std::uint64_t r = crop.y + first_row + y;
    float* out = rows.data() + y * per_row;
    for (std::uint64_t x = 0; x < crop.width; ++x)
      for (std::uint64_t k = 0; k < 3; ++k) out[3 * x + k] = clamp01(norm(crop.x + x, r, k) * gains[k]);
    for (std::uint64_t k = 0; k < 3; ++k)
      apply_gains(std::span<float>(out + k, per_row - k), gain_row(s, r, crop.x, crop.width, k), 3);
  }
}

void output_rows(std::span<const float> in, std::span<std::uint16_t> out, const std::array<float, 9>& M,
                 const GammaLut& lut) {
  const float* T = lut.table.data();
  for (std::size_t p = 0; p + 2 < out.size(); p += 3) {
    float r = in[p], g = in[p + 1], b = in[p + 2];
    for (int k = 0; k < 3; ++k) {
      float v = M[k * 3] * r + M[k * 3 + 1] * g + M[k * 3 + 2] * b;
      v = std::isnan(v) ? 0.0f : clamp01(v);
      float l = std::sqrt(v) * 4096.0f;
      auto i = std::min<std::uint32_t>(static_cast<std::uint32_t>(l), 4096);
      float o = T[i] + (T[i + 1] - T[i]) * (l - static_cast<float>(i)) + 0.5f;
      o = std::min(65535.0f, std::max(0.0f, o));
      out[p + k] = static_cast<std::uint16_t>(o);
    }
  }
}

}  // namespace

std::optional<Vec3> as_shot_neutral(const color::ColorInfo& c) {
  std::optional<Vec3> n = c.as_shot_neutral;
  if (!n && c.as_shot_white_xy) n = c.xy_to_neutral(*c.as_shot_white_xy);
  if (!n && c.as_shot_multipliers) {
    const auto& m = *c.as_shot_multipliers;
    n = Vec3{1 / m[0], 1 / m[1], 1 / m[2]};
  }
  return n ? normalize(*n) : std::nullopt;
}

std::optional<std::array<double, 3>> normalize(const std::array<double, 3>& v) {
  for (double c : v)
    if (!std::isfinite(c) || !(c > 0.0001)) return std::nullopt;
  double m = std::max({v[0], v[1], v[2]});
  return std::array<double, 3>{v[0] / m, v[1] / m, v[2] / m};
}

std::array<double, 3> grey_world(const Sensor& s, std::span<const std::uint16_t> lin) {
  const sensor::Area& crop = s.crop;
  const std::uint64_t step = std::max<std::uint64_t>(crop.height / 512, 1);
  const std::uint64_t bands = (crop.height + step - 1) / step;
  const Normaliser norm{s, lin};
  const std::uint64_t planes = std::min<std::uint64_t>(s.samples, 3);
  struct Sums {
    std::array<double, 3> sum{};
    std::array<std::uint64_t, 3> count{};
  };
  auto parts = base::par::map_ordered(bands, [&](std::size_t b) {
    Sums out;
    const std::uint64_t r = crop.y + b * step;
    for (std::uint64_t c = crop.x; c < crop.x + crop.width; ++c)
      for (std::uint64_t k = 0; k < planes; ++k) {
        std::uint64_t ch = s.cfa ? channel_of(*s.cfa, c, r) : k;
        float v = norm(c, r, k);
        if (std::isfinite(v) && v > 0.002f && v < 0.9f) {
          out.sum[ch] += v;
          ++out.count[ch];
        }
      }
    return out;
  });
  Sums total;
  for (const Sums& p : parts)
    for (int k = 0; k < 3; ++k) {
      total.sum[k] += p.sum[k];
      total.count[k] += p.count[k];
    }
  std::array<double, 3> mean{};
  for (int k = 0; k < 3; ++k) mean[k] = total.count[k] ? total.sum[k] / static_cast<double>(total.count[k]) : 0.0;
  for (double m : mean)
    if (std::isnan(m) || m <= 0.000001) return {1, 1, 1};
  double top = std::max({mean[0], mean[1], mean[2]});
  return {mean[0] / top, mean[1] / top, mean[2] / top};
}

std::optional<std::vector<float>> gain_row(const Sensor& s, std::uint64_t row, std::uint64_t x0, std::uint64_t count,
                                           std::uint64_t plane) {
  const sensor::Area& a = s.active;
  if (a.height == 0 || a.width == 0 || row < a.y || s.gain_maps.empty()) return std::nullopt;
  const std::uint64_t rr = row - a.y;
  const double vpos = (static_cast<double>(rr) + 0.5) / static_cast<double>(a.height);
  std::optional<std::vector<float>> out;
  for (const opcodes::GainMap& m : s.gain_maps) {
    std::uint64_t plane_end = m.plane + m.planes < m.plane ? UINT64_MAX : m.plane + m.planes;
    if (plane < m.plane || plane >= plane_end || rr < m.top || rr >= m.bottom || (rr - m.top) % m.row_pitch != 0) continue;
    std::vector<float> g = m.row(plane - m.plane, vpos);
    if (!out) out.emplace(count, 1.0f);
    const double top_u = static_cast<double>(m.map_points_h - 1);
    auto at = [&](std::uint64_t i) { return i < g.size() ? g[i] : 1.0f; };
    for (std::uint64_t i = 0; i < count; ++i) {
      std::uint64_t c = x0 + i;
      if (c < a.x) continue;
      std::uint64_t cc = c - a.x;
      if (cc < m.left || cc >= m.right || (cc - m.left) % m.col_pitch != 0) continue;
      double u = ((static_cast<double>(cc) + 0.5) / static_cast<double>(a.width) - m.map_origin_h) / m.map_spacing_h;
      if (!(u > 0)) u = 0;
      u = std::min(u, top_u);
      auto i0 = static_cast<std::uint64_t>(std::floor(u));
      std::uint64_t i1 = std::min(i0 + 1, m.map_points_h - 1);
      float f = at(i0) + (at(i1) - at(i0)) * static_cast<float>(u - static_cast<double>(i0));
      (*out)[i] *= f;
    }
  }
  return out;
}

GammaLut GammaLut::with_curve(std::span<const sensor::ToneCurvePoint> pts) {
  GammaLut lut;
  lut.table.resize(4098);
  for (std::size_t i = 0; i < 4098; ++i) {
    float x = std::min(static_cast<float>(i) * 0x1p-12f, 1.0f);
    x = x * x;
    float y = x;
    if (!pts.empty()) {
      const auto& first = pts.front();
      const auto& last = pts.back();
      if (x <= first.input) {
        y = first.input > 0 ? x * first.output / first.input : first.output;
      } else if (x >= last.input) {
        y = last.output;
      } else {
        auto it = std::upper_bound(pts.begin(), pts.end(), x,
                                   [](float v, const sensor::ToneCurvePoint& p) { return v < p.input; });
        std::size_t k = std::clamp<std::size_t>(static_cast<std::size_t>(it - pts.begin()), 1, pts.size() - 1);
        const auto& a = pts[k - 1];
        const auto& b = pts[k];
        y = a.output + (b.output - a.output) * (std::log2(x) - std::log2(a.input)) / (std::log2(b.input) - std::log2(a.input));
      }
    }
    lut.table[i] = std::pow(clamp01(y), 0.5555556f) * 65535.0f;
  }
  return lut;
}

Oriented orient(std::vector<std::uint16_t> pixels, std::uint64_t width, std::uint64_t height, std::uint16_t o) {
  if (o < 2 || o > 8) return {std::move(pixels), width, height};
  const bool swap = o >= 5;
  const std::uint64_t W = swap ? height : width, H = swap ? width : height;
  std::vector<std::uint16_t> out(pixels.size(), 0);
  const std::uint64_t band = W > 65536 ? 1 : std::clamp<std::uint64_t>(65536 / std::max<std::uint64_t>(W, 1), 1, 256);
  par::chunks_mut(std::span<std::uint16_t>(out), band * 3 * W, [&](std::size_t b, std::span<std::uint16_t> rows) {
    const std::uint64_t n = rows.size() / (3 * W);
    for (std::uint64_t yy = 0; yy < n; ++yy) {
      const std::uint64_t y = b * band + yy;
      for (std::uint64_t x = 0; x < W; ++x) {
        std::uint64_t sx = 0, sy = 0;
        switch (o) {
          case 2: sx = width - 1 - x; sy = y; break;
          case 3: sx = width - 1 - x; sy = height - 1 - y; break;
          case 4: sx = x; sy = height - 1 - y; break;
          case 5: sx = y; sy = x; break;
          case 6: sx = y; sy = height - 1 - x; break;
          case 7: sx = width - 1 - y; sy = height - 1 - x; break;
          default: sx = width - 1 - y; sy = x; break;
        }
        const std::uint16_t* src = pixels.data() + 3 * (sy * width + sx);
        std::uint16_t* dst = rows.data() + 3 * (yy * W + x);
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
      }
    }
  });
  (void)H;
  return {std::move(out), W, H};
}

std::uint64_t peak_bytes(std::uint64_t w, std::uint64_t h, bool mosaic) {
  using base::mul_sat;
  std::uint64_t pixels = mul_sat(w, h);
  std::uint64_t padded = mosaic ? mul_sat(mul_sat(w + 2 * demosaic::kBorder, h + 2 * demosaic::kBorder), 4) : 0;
  std::uint64_t working = mul_sat(pixels, 12);
  std::uint64_t output = mul_sat(pixels, 6);
  std::uint64_t sum = padded + working;
  sum = sum < padded ? UINT64_MAX : sum;
  return sum + output < sum ? UINT64_MAX : sum + output;
}

Result<Plan> plan(const Sensor& s, const DevelopOptions& opt) {
  const sensor::Area& crop = s.crop;
  std::uint64_t right = 0, bottom = 0;
  if (crop.width == 0 || crop.height == 0 || __builtin_add_overflow(crop.x, crop.width, &right) || right > s.width ||
      __builtin_add_overflow(crop.y, crop.height, &bottom) || bottom > s.height ||
      s.data.size() < base::mul_sat(base::mul_sat(s.width, s.height), s.samples))
    return std::unexpected(RawError::malformed("crop lies outside the sensor data"));
  // One sample per pixel is a mosaic; without a pattern there is nothing to fill three channels from.
  if ((s.samples != 1 && s.samples != 3) || (s.samples == 1 && !s.cfa))
    return std::unexpected(RawError::unsupported(fmt::format("{} samples per pixel", s.samples)));
  if (auto ok = opt.limits.check(crop.width, crop.height, 22); !ok) return std::unexpected(ok.error());
  if (auto ok = check_memory(peak_bytes(crop.width, crop.height, s.cfa.has_value())); !ok)
    return std::unexpected(ok.error());

  Plan p;
  p.warnings = s.warnings;
  const auto lin = table_of(s);
  if (std::holds_alternative<white_balance::AsShot>(opt.white_balance)) {
    if (auto as_shot = as_shot_neutral(s.color)) {
      p.neutral = *as_shot;
    } else {
      p.warnings.emplace_back("no as-shot white balance in the file; estimated automatically (grey world)");
      p.neutral = grey_world(s, lin);
    }
  } else if (std::holds_alternative<white_balance::GreyWorld>(opt.white_balance)) {
    p.neutral = grey_world(s, lin);
  } else {
    const auto& m = std::get<white_balance::Custom>(opt.white_balance).multipliers;
    auto n = normalize({1 / m[0], 1 / m[1], 1 / m[2]});
    if (!n) return std::unexpected(RawError::malformed("white-balance multipliers must be positive"));
    p.neutral = *n;
  }
  for (int k = 0; k < 3; ++k) p.gains[k] = static_cast<float>(1 / p.neutral[k]);

  std::optional<Mat3> balanced = s.color.balanced_to_xyz_d50(p.neutral);
  if (!balanced) {
    // A DNG without a colour matrix was reported by its decoder already.
    if (s.kind != RawKind::Dng)
      p.warnings.emplace_back("no colour calibration for this camera; camera colours are treated as sRGB primaries");
    balanced = color::srgb_to_xyz_d50();
  }
  p.camera = *balanced;
  const double gain = std::exp2(std::min(10.0, std::max(-10.0, opt.exposure)) + s.baseline_exposure);
  const Mat3 pc = color::mul(color::xyz_d50_to_prophoto(), p.camera);
  for (int i = 0; i < 9; ++i) p.output_matrix[i] = static_cast<float>(pc[i] * gain);
  p.rows_per_band = demosaic::rows_per_band(crop.width);
  return p;
}

demosaic::Padded fill_mosaic(const Sensor& s, const Plan& p) {
  const Normaliser norm{s, table_of(s)};
  demosaic::Padded padded = demosaic::Padded::create(s.crop.width, s.crop.height);
  const std::uint64_t stride = padded.stride, band = p.rows_per_band;
  padded.fill_rows(band, [&](std::size_t b, std::span<float> rows) { cfa_fill(s, norm, p.gains, b * band, rows, stride); });
  padded.fill_borders();
  return padded;
}

std::vector<float> fill_linear(const Sensor& s, const Plan& p) {
  const Normaliser norm{s, table_of(s)};
  const std::uint64_t band = p.rows_per_band;
  std::vector<float> working(3 * s.crop.width * s.crop.height, 0.0f);
  par::chunks_mut(std::span<float>(working), band * 3 * s.crop.width,
                  [&](std::size_t b, std::span<float> rows) { rgb_fill(s, norm, p.gains, b * band, rows); });
  return working;
}

std::vector<std::uint16_t> output(std::span<const float> working, std::uint64_t width, const Plan& p,
                                  const GammaLut& lut) {
  std::vector<std::uint16_t> pixels(working.size(), 0);
  const std::uint64_t chunk = p.rows_per_band * 3 * width;
  par::chunks_mut(std::span<std::uint16_t>(pixels), chunk, [&](std::size_t b, std::span<std::uint16_t> rows) {
    output_rows(working.subspan(b * chunk, rows.size()), rows, p.output_matrix, lut);
  });
  return pixels;
}

Result<Developed> develop_sensor(const Sensor& s, const DevelopOptions& opt) {
  auto planned = plan(s, opt);
  if (!planned) return std::unexpected(planned.error());
  const Plan& p = *planned;
  const sensor::Area& crop = s.crop;
  Developed out;
  std::vector<float> working;
  if (s.cfa) {
    const demosaic::Phase phase = s.cfa->phase(crop.x, crop.y);
    {
      demosaic::Padded padded = fill_mosaic(s, p);
      working = demosaic::demosaic(padded, phase, opt.demosaic, p.camera);
    }
    std::string pattern;
    for (std::uint8_t c : phase) pattern.push_back(c == 0 ? 'R' : c == 1 ? 'G' : 'B');
    out.cfa_pattern = std::move(pattern);
  } else {
    working = fill_linear(s, p);
  }
  std::vector<std::uint16_t> pixels = output(working, crop.width, p, GammaLut::with_curve(s.tone_curve));
  std::vector<float>().swap(working);
  std::uint64_t w = crop.width, h = crop.height;
  if (opt.orient) {
    Oriented o = orient(std::move(pixels), w, h, s.orientation);
    pixels = std::move(o.pixels);
    w = o.width;
    h = o.height;
  }
  out.pixels = std::move(pixels);
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  out.make = s.make;
  out.model = s.model;
  out.warnings = p.warnings;
  out.sensor_width = s.width;
  out.sensor_height = s.height;
  float smallest = std::max(std::min({p.gains[0], p.gains[1], p.gains[2]}), 0.000001f);
  for (int k = 0; k < 3; ++k) out.wb_multipliers[k] = static_cast<double>(p.gains[k] / smallest);
  out.baseline_exposure = s.baseline_exposure;
  out.orientation = s.orientation;
  out.kind = s.kind;
  return out;
}

}  // namespace quorvantis::raw::develop
