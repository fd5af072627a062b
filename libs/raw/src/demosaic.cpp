#include "quorvantis/raw/demosaic.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "quorvantis/raw/par.h"

namespace quorvantis::raw::demosaic {

namespace {

constexpr std::uint64_t B = kBorder;

inline std::uint8_t code(const Phase& phase, std::uint64_t px, std::uint64_t py) {
  // The border is even, so padded and crop coordinates share their parity.
  std::uint8_t c = phase[2 * (py & 1) + (px & 1)];
  return c > 2 ? std::uint8_t{2} : c;
}

inline float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

std::uint64_t mirror(std::uint64_t j, std::uint64_t n) {
  std::int64_t t = static_cast<std::int64_t>(j) - static_cast<std::int64_t>(B);
  std::int64_t a = t < 0 ? -t : t;
  std::int64_t ni = static_cast<std::int64_t>(n);
  std::int64_t s = a < ni ? a : std::max<std::int64_t>(2 * ni - 2 - a, 0);
  return B + static_cast<std::uint64_t>(s);
}

// Calls pixel(centre, out, padded x, padded y) for every crop pixel of the
// output rows `out`, which start at crop row y0.
template <class F>
void for_each_pixel(const Padded& p, std::uint64_t y0, std::span<float> out, F pixel) {
  const std::uint64_t rows = out.size() / (3 * p.width);
  for (std::uint64_t r = 0; r < rows; ++r) {
    const std::uint64_t py = y0 + r + B;
    const float* row = p.data.data() + py * p.stride;
    float* o = out.data() + r * 3 * p.width;
    for (std::uint64_t px = B; px < p.width + B; ++px, o += 3) pixel(row + px, o, px, py);
  }
}

void bilinear_rows(const Padded& p, const Phase& phase, std::uint64_t y0, std::span<float> out) {
  const std::int64_t S = static_cast<std::int64_t>(p.stride);
  for_each_pixel(p, y0, out, [&](const float* c, float* o, std::uint64_t px, std::uint64_t py) {
    std::uint8_t k = code(phase, px, py);
    if (k == 1) {
      std::uint8_t h = code(phase, px + 1, py);
      o[1] = c[0];
      o[h] = (c[1] + c[-1]) * 0.5f;
      o[2 - h] = (c[-S] + c[S]) * 0.5f;
    } else {
      o[k] = c[0];
      o[1] = ((c[-S] + c[S]) + c[1] + c[-1]) * 0.25f;
      o[2 - k] = ((c[-S - 1] + c[-S + 1]) + c[S - 1] + c[S + 1]) * 0.25f;
    }
  });
}

struct Tap {
  std::int64_t offset;
  float weight;
};

struct TapDef {
  int dx, dy;
  float w;
};

std::vector<Tap> taps(std::initializer_list<TapDef> defs, float scale, std::int64_t stride) {
  std::vector<Tap> out;
  for (const TapDef& d : defs) out.push_back({d.dx + d.dy * stride, d.w * scale});
  return out;
}

// Tap lists per phase position (0..3) and output channel.
std::array<std::array<std::vector<Tap>, 3>, 4> mhc_taps(const Phase& phase, std::int64_t S) {
  std::array<std::array<std::vector<Tap>, 3>, 4> out;
  for (std::uint64_t pos = 0; pos < 4; ++pos) {
    std::uint64_t px = pos & 1, py = pos >> 1;
    std::uint8_t c = code(phase, px, py);
    for (std::uint8_t k = 0; k < 3; ++k) {
      auto& t = out[pos][k];
      if (k == c) {
        t = taps({{0, 0, 1}}, 1, S);
      } else if (k == 1) {
        t = taps({{0, 0, 4}, {-1, 0, 2}, {1, 0, 2}, {0, -1, 2}, {0, 1, 2}, {-2, 0, -1}, {2, 0, -1}, {0, -2, -1}, {0, 2, -1}},
                 0.125f, S);
      } else if (c == 1) {
        if (code(phase, px + 1, py) == k)
          t = taps({{0, 0, 5}, {-1, 0, 4}, {1, 0, 4}, {-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {-2, 0, -1},
                    {2, 0, -1}, {0, -2, 0.5f}, {0, 2, 0.5f}},
                   0.125f, S);
        else
          t = taps({{0, 0, 5}, {0, -1, 4}, {0, 1, 4}, {-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {0, -2, -1},
                    {0, 2, -1}, {-2, 0, 0.5f}, {2, 0, 0.5f}},
                   0.125f, S);
      } else {
        t = taps({{0, 0, 6}, {-1, -1, 2}, {1, -1, 2}, {-1, 1, 2}, {1, 1, 2}, {-2, 0, -1.5f}, {2, 0, -1.5f}, {0, -2, -1.5f},
                  {0, 2, -1.5f}},
                 0.125f, S);
      }
    }
  }
  return out;
}

void mhc_rows(const Padded& p, const std::array<std::array<std::vector<Tap>, 3>, 4>& lists, std::uint64_t y0,
              std::span<float> out) {
  for_each_pixel(p, y0, out, [&](const float* c, float* o, std::uint64_t px, std::uint64_t py) {
    const auto& at = lists[2 * (py & 1) + (px & 1)];
    for (int k = 0; k < 3; ++k) {
      float sum = 0;
      for (const Tap& t : at[k]) sum += t.weight * c[t.offset];
      o[k] = clamp01(sum);
    }
  });
}

// ---- AHD ----

struct LabTable {
  std::vector<float> f;
  std::array<float, 9> m;  // camera RGB -> XYZ / white
};

inline float lab_f(const LabTable& T, float t) {
  if (t >= 0 && t < 2) {
    float s = 8192.0f * t;
    auto i = std::min<std::uint32_t>(static_cast<std::uint32_t>(s), 16384);
    return T.f[i] + (s - static_cast<float>(i)) * (T.f[i + 1] - T.f[i]);
  }
  t = std::max(t, 0.0f);
  return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 0.13793103f;
}

LabTable lab_table(const color::Mat3& m) {
  LabTable T;
  T.f.resize(16386);
  for (std::uint32_t i = 0; i <= 16384; ++i) {
    float v = static_cast<float>(2 * i) * 0x1p-14f;
    T.f[i] = v > 0.008856f ? std::cbrt(v) : 7.787f * v + 0.13793103f;
  }
  T.f[16385] = std::cbrt(2.0001220703125f);
  const float white[3] = {0.9642f, 1.0f, 0.8249f};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) T.m[r * 3 + c] = static_cast<float>(m[r * 3 + c]) / white[r];
  return T;
}

inline void to_lab(const LabTable& T, const float* rgb, float* lab) {
  const auto& m = T.m;
  float X = m[0] * rgb[0] + m[1] * rgb[1] + m[2] * rgb[2];
  float Y = m[3] * rgb[0] + m[4] * rgb[1] + m[5] * rgb[2];
  float Z = m[6] * rgb[0] + m[7] * rgb[1] + m[8] * rgb[2];
  float fx = lab_f(T, X), fy = lab_f(T, Y), fz = lab_f(T, Z);
  lab[0] = 116.0f * fy - 16.0f;
  lab[1] = 500.0f * (fx - fy);
  lab[2] = 200.0f * (fy - fz);
}

// Scratch of one tile: the columns a run of output columns depends on, over
// the band's rows and the three rows above and below it.
struct AhdScratch {
  std::vector<float> green, rgb, lab;
  std::vector<std::uint8_t> hom;
  void reserve(std::uint64_t positions) {
    green.resize(2 * positions);
    rgb.resize(6 * positions);
    lab.resize(6 * positions);
    hom.resize(2 * positions);
  }
};

// Output columns of padded positions [p0, p1) of the band starting at y0.
// Each pass covers the columns the next one reads (green 3 beyond the
// output, colour and Lab 2, homogeneity 1), so every value is computed as
// over the whole row, and tiles only keep the scratch in cache.
void ahd_tile(const Padded& p, const Phase& phase, const LabTable& T, std::uint64_t y0, std::uint64_t n,
              std::uint64_t p0, std::uint64_t p1, AhdScratch& sc, std::span<float> out) {
  const std::uint64_t S = p.stride;
  const std::uint64_t L = n + 6;           // local rows; local r is padded row y0 + 3 + r
  const std::uint64_t c0 = p0 - 3;         // first padded column held
  const std::uint64_t W = (p1 - p0) + 6;  // columns held
  const std::uint64_t positions = L * W;
  sc.reserve(positions);
  float* gH = sc.green.data();
  float* gV = gH + positions;
  const float* plane = p.data.data() + (y0 + 3) * S;  // local row 0
  const std::int64_t s = static_cast<std::int64_t>(S);
  const std::int64_t w = static_cast<std::int64_t>(W);

  for (std::uint64_t r = 0; r < L; ++r) {
    const std::uint64_t py = y0 + 3 + r;
    for (std::uint64_t x = c0; x < c0 + W; ++x) {
      const float* c = plane + r * S + x;
      const std::uint64_t i = r * W + (x - c0);
      if (code(phase, x, py) == 1) {
        gH[i] = gV[i] = c[0];
        continue;
      }
      float l1 = c[-1], r1 = c[1], l2 = c[-2], r2 = c[2];
      float h = (l1 + r1) * 0.5f + ((2 * c[0] - l2) - r2) * 0.25f;
      gH[i] = std::min(std::max(h, std::min(l1, r1)), std::max(l1, r1));
      float u1 = c[-s], d1 = c[s], u2 = c[-2 * s], d2 = c[2 * s];
      float v = (u1 + d1) * 0.5f + ((2 * c[0] - u2) - d2) * 0.25f;
      gV[i] = std::min(std::max(v, std::min(u1, d1)), std::max(u1, d1));
    }
  }

  for (int d = 0; d < 2; ++d) {
    const float* g = d == 0 ? gH : gV;
    float* rgbD = sc.rgb.data() + d * 3 * positions;
    float* labD = sc.lab.data() + d * 3 * positions;
    for (std::uint64_t r = 1; r + 1 < L; ++r) {
      const float* row = plane + r * S;
      const std::uint64_t py = y0 + 3 + r;
      for (std::uint64_t li = 1; li + 1 < W; ++li) {
        const std::uint64_t x = c0 + li;
        const std::int64_t i = static_cast<std::int64_t>(r * W + li);
        const float* pc = row + x;  // the plane at this position
        auto delta = [&](std::int64_t dy, std::int64_t dx) { return pc[dy * s + dx] - g[i + dy * w + dx]; };
        float gi = g[i];
        float px[3];
        std::uint8_t k = code(phase, x, py);
        if (k == 1) {
          std::uint8_t h = code(phase, x + 1, py);
          px[0] = px[1] = px[2] = gi;
          px[h] = ((delta(0, 1) + delta(0, -1)) * 0.5f) + gi;
          px[2 - h] = gi + (delta(1, 0) + delta(-1, 0)) * 0.5f;
        } else {
          px[1] = gi;
          px[k] = pc[0];
          px[2 - k] = gi + (((delta(1, 1) + delta(1, -1)) + delta(-1, 1)) + delta(-1, -1)) * 0.25f;
        }
        float* o = rgbD + 3 * i;
        for (int c = 0; c < 3; ++c) o[c] = clamp01(px[c]);
        to_lab(T, o, labD + 3 * i);
      }
    }
  }

  const float* labH = sc.lab.data();
  const float* labV = labH + 3 * positions;
  std::uint8_t* homH = sc.hom.data();
  std::uint8_t* homV = homH + positions;
  for (std::uint64_t r = 2; r + 2 < L; ++r) {
    for (std::uint64_t li = 2; li + 2 < W; ++li) {
      const std::uint64_t i = r * W + li;
      const float* h = labH + 3 * i;
      const float* v = labV + 3 * i;
      const std::uint64_t n4[4] = {i - 1, i + 1, i - W, i + W};  // left, right, above, below
      float lh[4], ch[4], lv[4], cv[4];
      for (int j = 0; j < 4; ++j) {
        const float* a = labH + 3 * n4[j];
        const float* b = labV + 3 * n4[j];
        lh[j] = std::abs(h[0] - a[0]);
        lv[j] = std::abs(v[0] - b[0]);
        float ha = h[1] - a[1], hb = h[2] - a[2], va = v[1] - b[1], vb = v[2] - b[2];
        ch[j] = ha * ha + hb * hb;
        cv[j] = va * va + vb * vb;
      }
      const float eL = std::min(std::max(lh[0], lh[1]), std::max(lv[2], lv[3]));
      const float eC = std::min(std::max(ch[0], ch[1]), std::max(cv[2], cv[3]));
      std::uint8_t nh = 0, nv = 0;
      for (int j = 0; j < 4; ++j) {
        // Bitwise: the comparisons on noisy data defeat branch prediction.
        nh = static_cast<std::uint8_t>(nh + ((lh[j] <= eL) & (ch[j] <= eC)));
        nv = static_cast<std::uint8_t>(nv + ((lv[j] <= eL) & (cv[j] <= eC)));
      }
      homH[i] = nh;
      homV[i] = nv;
    }
  }

  const float* rgbH = sc.rgb.data();
  const float* rgbV = rgbH + 3 * positions;
  for (std::uint64_t y = 0; y < n; ++y) {
    const std::uint64_t r = y + 3;
    float* o = out.data() + (y * p.width + (p0 - B)) * 3;
    for (std::uint64_t li = 3; li < W - 3; ++li, o += 3) {
      const std::uint64_t i = r * W + li;
      unsigned sh = 0, sv = 0;
      for (std::uint64_t j : {i - W, i, i + W}) {
        sh += homH[j - 1] + homH[j] + homH[j + 1];
        sv += homV[j - 1] + homV[j] + homV[j + 1];
      }
      const float* a = rgbH + 3 * i;
      const float* b = rgbV + 3 * i;
      // Weights 1, 0 or 1/2 give a, b or (a + b) / 2 exactly (values are in 0..1).
      const float wa = sh > sv ? 1.0f : sv > sh ? 0.0f : 0.5f, wb = 1.0f - wa;
      for (int c = 0; c < 3; ++c) o[c] = a[c] * wa + b[c] * wb;
    }
  }
}

// Output columns per tile: small enough that a tile's scratch stays in cache.
constexpr std::uint64_t kAhdTile = 128;

void ahd_band(const Padded& p, const Phase& phase, const LabTable& T, std::uint64_t y0, std::span<float> out,
              AhdScratch& scratch) {
  const std::uint64_t n = out.size() / (3 * p.width);
  for (std::uint64_t x = 0; x < p.width; x += kAhdTile)
    ahd_tile(p, phase, T, y0, n, x + B, std::min(x + kAhdTile, p.width) + B, scratch, out);
}

}  // namespace

std::string_view method_name(DemosaicMethod method) {
  switch (method) {
    case DemosaicMethod::Bilinear: return "bilinear";
    case DemosaicMethod::Mhc: return "mhc";
    case DemosaicMethod::Ahd: return "ahd";
  }
  return "ahd";
}

std::uint64_t rows_per_band(std::uint64_t width) {
  if (width > 65536 || width == 0) return 1;
  return std::min<std::uint64_t>(65536 / width, 256);
}

Padded Padded::create(std::uint64_t width, std::uint64_t height) {
  Padded p;
  p.width = width;
  p.height = height;
  p.stride = width + 2 * B;
  p.data.assign(p.stride * (height + 2 * B), 0.0f);
  return p;
}

void Padded::fill_rows(std::uint64_t rows, base::par::FunctionRef<void(std::size_t, std::span<float>)> fill) {
  std::span<float> interior(data.data() + B * stride, height * stride);
  par::chunks_mut(interior, std::max<std::uint64_t>(rows, 1) * stride, fill);
}

void Padded::fill_borders() {
  if (width == 0 || height == 0) return;
  for (std::uint64_t y = B; y < height + B; ++y) {
    float* row = data.data() + y * stride;
    for (std::uint64_t x = 0; x < B; ++x) row[x] = row[mirror(x, width)];
    for (std::uint64_t x = width + B; x < stride; ++x) row[x] = row[mirror(x, width)];
  }
  for (std::uint64_t y = 0; y < B; ++y)
    std::copy_n(data.data() + mirror(y, height) * stride, stride, data.data() + y * stride);
  for (std::uint64_t y = height + B; y < height + 2 * B; ++y)
    std::copy_n(data.data() + mirror(y, height) * stride, stride, data.data() + y * stride);
}

void ahd(const Padded& p, const Phase& phase, const color::Mat3& camera_to_xyz, std::span<float> out) {
  const LabTable table = lab_table(camera_to_xyz);
  // Bands of 32 rows, a few to a task so that a task's scratch is reused;
  // how bands are grouped does not change any value.
  constexpr std::size_t kBandsPerTask = 4;
  const std::size_t band_values = 96 * p.width;
  par::chunks_mut(out, kBandsPerTask * band_values, [&](std::size_t task, std::span<float> rows) {
    AhdScratch scratch;
    for (std::size_t band = 0; band * band_values < rows.size(); ++band) {
      auto band_rows = rows.subspan(band * band_values, std::min(band_values, rows.size() - band * band_values));
      ahd_band(p, phase, table, (task * kBandsPerTask + band) * 32, band_rows, scratch);
    }
  });
}

std::vector<float> demosaic(const Padded& p, const Phase& phase, DemosaicMethod method, const color::Mat3& camera_to_xyz) {
  std::vector<float> out(p.width * p.height * 3, 0.0f);
  if (p.width == 0 || p.height == 0 || p.stride != p.width + 2 * B || p.data.size() < p.stride * (p.height + 2 * B))
    return out;
  if (method == DemosaicMethod::Ahd) {
    ahd(p, phase, camera_to_xyz, out);
    return out;
  }
  const std::uint64_t band = rows_per_band(p.width);
  const std::uint64_t chunk = band * 3 * p.width;
  if (method == DemosaicMethod::Mhc) {
    auto lists = mhc_taps(phase, static_cast<std::int64_t>(p.stride));
    par::chunks_mut(std::span<float>(out), chunk,
                    [&](std::size_t b, std::span<float> rows) { mhc_rows(p, lists, b * band, rows); });
  } else {
    par::chunks_mut(std::span<float>(out), chunk,
                    [&](std::size_t b, std::span<float> rows) { bilinear_rows(p, phase, b * band, rows); });
  }
  return out;
}

}  // namespace quorvantis::raw::demosaic
