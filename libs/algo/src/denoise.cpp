#include "quorvantis/algo/denoise.h"

#include <algorithm>
#include <cmath>

#include "quorvantis/algo/fxutil.h"
#include "quorvantis/raster/pixel.h"

namespace quorvantis::algo::denoise {

std::vector<float> guided(std::span<const float> guide, std::span<const float> src, std::size_t width,
                          std::size_t height, float eps, std::uint32_t radius) {
  const std::size_t count = width * height;
  std::vector<float> plane(count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    const float g = guide[i], p = src[i];
    plane[i * 4] = g;
    plane[i * 4 + 1] = p;
    plane[i * 4 + 2] = g * g;
    plane[i * 4 + 3] = g * p;
  }
  fxutil::box_blur_n(plane, width, height, 4, radius);
  std::vector<float> ab(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    const float mi = plane[i * 4], mp = plane[i * 4 + 1], mii = plane[i * 4 + 2], mip = plane[i * 4 + 3];
    const float var = std::max(mii - mi * mi, 0.0f);
    const float a = (mip - mi * mp) / (var + eps);
    ab[i * 2] = a;
    ab[i * 2 + 1] = mp - a * mi;
  }
  fxutil::box_blur_n(ab, width, height, 2, radius);
  std::vector<float> q(count);
  for (std::size_t i = 0; i < count; ++i) q[i] = ab[i * 2] * guide[i] + ab[i * 2 + 1];
  return q;
}

namespace {

enum class Planes : std::uint8_t { Grey, Lab, Rgb, ViaRgb };

Planes planes_of(color::ColorMode mode) {
  using color::ColorMode;
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
      return Planes::Grey;
    case ColorMode::Lab:
      return Planes::Lab;
    case ColorMode::Rgb:
      return Planes::Rgb;
    default:
      return Planes::ViaRgb;
  }
}

std::uint32_t rounded(float v) { return static_cast<std::uint32_t>(std::max(std::round(v), 0.0f)); }

// Y's 8 x 8 block edges (absolute column or row 0 or 7 modulo 8), away from
// the image's border, halfway to their 3 x 3 mean.
void deblock(std::vector<float>& y, const Rect& rect) {
  const auto w = static_cast<std::size_t>(rect.width()), h = static_cast<std::size_t>(rect.height());
  if (w < 3 || h < 3) return;
  const std::vector<float> copy = y;
  const auto edge = [](std::int64_t v) {
    const std::int64_t m = ((v % 8) + 8) % 8;
    return m == 0 || m == 7;
  };
  for (std::size_t j = 1; j + 1 < h; ++j)
    for (std::size_t i = 1; i + 1 < w; ++i) {
      if (!edge(rect.x0 + std::int64_t(i)) && !edge(rect.y0 + std::int64_t(j))) continue;
      float sum = 0.0f;
      for (std::size_t dj = j - 1; dj <= j + 1; ++dj)
        for (std::size_t di = i - 1; di <= i + 1; ++di) sum += copy[dj * w + di];
      y[j * w + i] = 0.5f * copy[j * w + i] + 0.5f * (sum / 9.0f);
    }
}

}  // namespace

std::vector<float> reduce_noise(const image::Image& img, const Rect& out, color::ColorMode mode, bool alpha,
                                const Settings& settings) {
  const float s = std::clamp(settings.strength, 0.0f, 10.0f) / 10.0f;
  const float c = std::clamp(settings.reduceColorNoise, 0.0f, 100.0f) / 100.0f;
  const float k = std::clamp(settings.sharpenDetails, 0.0f, 100.0f) / 100.0f;
  const float d = std::clamp(settings.preserveDetails, 0.0f, 100.0f) / 100.0f;
  std::vector<float> result = img.crop(out);
  const std::size_t n = img.channels;
  const auto w = img.width(), h = img.height();
  if ((!(s > 0) && !(c > 0) && !(k > 0) && !settings.removeJpegArtifact) || w == 0 || h == 0 || n == 0) return result;

  const Planes kind = planes_of(mode);
  const color::PixelFormat format{mode, color::SampleType::F32, alpha};
  if (kind == Planes::Lab && n < 3) return result;
  if ((kind == Planes::Rgb) && n < 3) return result;
  if (kind == Planes::ViaRgb && n < format.channels()) return result;
  const std::size_t count = w * h;
  std::vector<float> y(count), c1, c2;
  const bool colour = kind != Planes::Grey;
  if (colour) {
    c1.resize(count);
    c2.resize(count);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const float* px = img.data.data() + i * n;
    switch (kind) {
      case Planes::Grey:
        y[i] = px[0];
        break;
      case Planes::Lab:
        y[i] = px[0];
        c1[i] = px[1];
        c2[i] = px[2];
        break;
      case Planes::Rgb:
      case Planes::ViaRgb: {
        float r = px[0], g = px[1], b = px[2];
        if (kind == Planes::ViaRgb) {
          const raster::Rgba rgba = raster::to_rgba(format, std::span<const float>(px, format.channels()));
          r = rgba[0];
          g = rgba[1];
          b = rgba[2];
        }
        y[i] = 0.299f * r + 0.587f * g + 0.114f * b;
        c1[i] = b - y[i];
        c2[i] = r - y[i];
        break;
      }
    }
  }

  if (settings.removeJpegArtifact) deblock(y, img.rect);
  if (s > 0) {
    const std::uint32_t radius = std::min<std::uint32_t>(rounded(10.0f * s * 0.4f + 1.0f), 5);
    const float t = 0.05f * s + 0.004f;
    const float eps = (1.05f - d) * (t * t);
    const std::vector<float> q = guided(y, y, w, h, eps, radius);
    const float blend = std::sqrt(s);
    for (std::size_t i = 0; i < count; ++i) y[i] = y[i] + (q[i] - y[i]) * blend;
  }
  if (c > 0 && colour) {
    const std::uint32_t radius = std::min<std::uint32_t>(rounded(8.0f * c + 1.0f), 9);
    const float t = 0.05f * c + 0.01f;
    const float eps = t * t;
    for (std::vector<float>* plane : {&c1, &c2}) {
      const std::vector<float> q = guided(y, *plane, w, h, eps, radius);
      for (std::size_t i = 0; i < count; ++i) (*plane)[i] = (*plane)[i] + (q[i] - (*plane)[i]) * c;
    }
  }
  if (k > 0) {
    std::vector<float> b = y;
    fxutil::gauss_blur_n(b, w, h, 1, 1.0f);
    for (std::size_t i = 0; i < count; ++i) y[i] = y[i] + (y[i] - b[i]) * k * 1.2f;
  }

  const auto ow = static_cast<std::size_t>(out.width());
  float buf[8];
  for (std::int32_t py = out.y0; py < out.y1; ++py)
    for (std::int32_t px = out.x0; px < out.x1; ++px) {
      const std::size_t i = img.index(px, py) / n;
      float* o =
          result.data() + (static_cast<std::size_t>(py - out.y0) * ow + static_cast<std::size_t>(px - out.x0)) * n;
      switch (kind) {
        case Planes::Grey:
          o[0] = y[i];
          break;
        case Planes::Lab:
          o[0] = y[i];
          o[1] = c1[i];
          o[2] = c2[i];
          break;
        case Planes::Rgb:
        case Planes::ViaRgb: {
          const float r = c2[i] + y[i], b = c1[i] + y[i];
          const float g = (y[i] - 0.299f * r - 0.114f * b) / 0.587f;
          if (kind == Planes::Rgb) {
            o[0] = r;
            o[1] = g;
            o[2] = b;
          } else {
            const float a = alpha ? o[n - 1] : 1.0f;
            const std::size_t written = raster::from_rgba_into(format, raster::Rgba{r, g, b, a}, buf);
            std::copy_n(buf, std::min({written, n, std::size_t{8}}), o);
          }
          break;
        }
      }
    }
  return result;
}

}  // namespace quorvantis::algo::denoise
