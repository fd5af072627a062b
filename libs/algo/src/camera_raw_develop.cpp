// The development entry, white balance with exposure, the tone stage and the
// final clamp.

#include <algorithm>
#include <cmath>

#include "camera_raw_math.h"
#include "quorvantis/algo/camera_raw.h"
#include "quorvantis/base/contract.h"
#include "quorvantis/base/numbers.h"

namespace quorvantis::algo::camera_raw {

Scale Scale::of(const CameraRaw& s, std::size_t width, std::size_t height) {
  return Scale{minf(1.0f, maxf(0.01f, s.pixel_scale)), static_cast<float>(std::max(width, height))};
}

Stages stages_of(const CameraRaw& s) {
  auto any = [](std::initializer_list<float> vs) {
    return std::any_of(vs.begin(), vs.end(), [](float v) { return v != 0.0f; });
  };
  Stages st;
  st.white_balance = any({s.temperature, s.tint, s.exposure});
  st.dehaze = s.dehaze != 0.0f;
  st.tone = any({s.contrast, s.highlights, s.shadows, s.whites, s.blacks, s.texture, s.clarity});
  st.colour = any({s.vibrance, s.saturation}) || !s.curves_neutral() || !s.hsl_neutral() ||
              any({s.grade_shadows.sat, s.grade_shadows.lum, s.grade_midtones.sat, s.grade_midtones.lum,
                   s.grade_highlights.sat, s.grade_highlights.lum, s.grade_global.sat, s.grade_global.lum});
  st.detail = s.noise_luminance > 0.0f || s.noise_color > 0.0f || s.sharpen_amount > 0.0f;
  st.vignette = s.vignette_amount != 0.0f;
  st.grain = s.grain_amount > 0.0f;
  return st;
}

void develop(std::span<float> rgba, std::size_t width, std::size_t height, const CameraRaw& s, bool float_output) {
  if (pixel_count(rgba) == 0) return;
  base::require(rgba.size() / 4 == width * height && rgba.size() % 4 == 0,
                "pixel buffer does not hold width x height RGBA pixels");
  if (s.is_identity()) return;
  const Scale sc = Scale::of(s, width, height);
  const Stages st = stages_of(s);
  if (st.white_balance) white_balance_exposure(rgba, width, s);
  if (st.dehaze) dehaze(rgba, width, height, s);
  if (st.tone) tone(rgba, width, height, s, sc);
  if (st.colour) colour(rgba, width, s);
  if (st.detail) detail(rgba, width, height, s, sc);
  if (st.vignette) vignette(rgba, width, height, s);
  if (st.grain) grain(rgba, width, s, sc);
  if (!float_output) final_clamp(rgba, width);
}

void white_balance_exposure(std::span<float> rgba, std::size_t width, const CameraRaw& s) {
  const float t = s.temperature / 100.0f * 0.35f;
  const float g = s.tint / 100.0f * 0.25f;
  float gain[3] = {1.0f + t, 1.0f - g, 1.0f - t};
  const float l = luma709(gain[0], gain[1], gain[2]);
  const float e = std::exp2(s.exposure);
  for (float& k : gain) k = k / l * e;
  rgba_rows(rgba, width, [&](std::size_t, std::span<float> row) {
    for (std::size_t i = 0; i + 3 < row.size(); i += 4)
      for (std::size_t c = 0; c < 3; ++c) row[i + c] = srgb_encode(maxf(0.0f, srgb_decode(row[i + c]) * gain[c]));
  });
}

void tone(std::span<float> rgba, std::size_t width, std::size_t height, const CameraRaw& s, const Scale& sc) {
  const std::size_t n = pixel_count(rgba);
  std::vector<float> y0(n), yc(n);
  photo_util::par_rows(std::span<float>(y0), width, [&](std::size_t r, std::span<float> row) {
    const std::size_t base = r * std::max<std::size_t>(width, 1);
    for (std::size_t x = 0; x < row.size(); ++x) {
      const float* p = rgba.data() + (base + x) * 4;
      const float v = maxf(0.0f, luma709(p[0], p[1], p[2]));
      row[x] = v;
      yc[base + x] = minf(v, 1.0f);
    }
  });

  std::vector<float> bhs, bcl, btx;
  if (s.highlights != 0.0f || s.shadows != 0.0f) {
    const auto r = std::max<std::uint32_t>(2, base::sat_cast<std::uint32_t>(0.015f * sc.m));
    bhs = guided_fast(yc, yc, width, height, r, 0.02f);
  }
  if (s.clarity != 0.0f) {
    const auto r = std::max<std::uint32_t>(3, base::sat_cast<std::uint32_t>(0.02f * sc.m));
    bcl = guided_fast(yc, yc, width, height, r, 0.005f);
  }
  if (s.texture != 0.0f) btx = gauss(yc, width, height, maxf(1.5f * sc.ps, 0.002f * sc.m));

  const float kh = s.highlights / 100.0f * 1.2f;
  const float ks = s.shadows / 100.0f * 1.4f;
  const float kcl = s.clarity / 100.0f * 0.8f;
  const float ktx = s.texture / 100.0f * 0.9f;
  const float kw = s.whites / 100.0f * 0.25f;
  const float kb = s.blacks / 100.0f * 0.15f;
  const float kc = s.contrast / 100.0f * 0.6f;
  rgba_rows(rgba, width, [&](std::size_t r, std::span<float> row) {
    const std::size_t base = r * std::max<std::size_t>(width, 1);
    for (std::size_t x = 0; 4 * x + 3 < row.size(); ++x) {
      const std::size_t k = base + x;
      const float lum0 = y0[k], yk = yc[k];
      float y = yk;
      if (!bhs.empty()) {
        const float b = clampf(bhs[k], 0.0f, 1.0f);
        const float wh = smoothstep(clampf(2.0f * (b - 0.45f), 0.0f, 1.0f));
        const float ws = 1.0f - smoothstep(clampf((b - 0.05f) / 0.45f, 0.0f, 1.0f));
        y = yk * std::exp2(kh * wh + ks * ws);
      }
      if (!bcl.empty()) {
        const float u = 2.0f * clampf(y, 0.0f, 1.0f) - 1.0f;
        y += (yk - bcl[k]) * kcl * (1.0f - u * u);
      }
      if (!btx.empty()) y += clampf(yk - btx[k], -0.1f, 0.1f) * ktx;
      if (kw != 0.0f) y += smoothstep(clampf((y - 0.4f) / 0.6f, 0.0f, 1.0f)) * kw;
      if (kb != 0.0f) y += (1.0f - smoothstep(clampf(y / 0.45f, 0.0f, 1.0f))) * kb;
      if (kc != 0.0f) y -= kc * std::sin(kTwoPi * clampf(y, 0.0f, 1.0f)) / kTwoPi;
      y = maxf(y, 0.0f);
      const float new_y = y + (lum0 - yk);
      float* p = row.data() + 4 * x;
      if (lum0 > 1e-5f) {
        const float ratio = new_y / lum0;
        for (int c = 0; c < 3; ++c) p[c] *= ratio;
      } else {
        const float add = new_y - lum0;
        for (int c = 0; c < 3; ++c) p[c] += add;
      }
    }
  });
}

void final_clamp(std::span<float> rgba, std::size_t width) {
  rgba_rows(rgba, width, [&](std::size_t, std::span<float> row) {
    for (std::size_t i = 0; i + 3 < row.size(); i += 4)
      for (std::size_t c = 0; c < 3; ++c) row[i + c] = clampf(row[i + c], 0.0f, 1.0f);
  });
}

}  // namespace quorvantis::algo::camera_raw
