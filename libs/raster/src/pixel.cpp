#include "quorvantis/raster/pixel.h"

#include <algorithm>

#include "codec.h"
#include "quorvantis/base/contract.h"
#include "quorvantis/color/convert.h"
#include "rows.h"

namespace quorvantis::raster {

using color::ColorMode;

void encode_samples(std::span<const float> values, color::SampleType sample, std::uint8_t* out) {
  detail::encode_samples(values.data(), sample, out, values.size());
}

namespace {

// Colour samples to_rgba reads for a mode.
std::size_t colour_reads(ColorMode m) { return color::channels(m); }

Rgba rgba_of(ColorMode mode, const float* v, float alpha, const color::convert::CmykSpace* cmyk) {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return {v[0], v[0], v[0], alpha};
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel: return {v[0], v[1], v[2], alpha};
    case ColorMode::Cmyk: {
      auto rgb = color::convert::cmyk_to_rgb({v[0], v[1], v[2], v[3]}, cmyk);
      return {rgb[0], rgb[1], rgb[2], alpha};
    }
    case ColorMode::Lab: {
      float l = v[0] * 100.0f;
      float a = v[1] * 255.0f - 128.0f;
      float b = v[2] * 255.0f - 128.0f;
      auto rgb = color::convert::lab_to_srgb(l, a, b);
      return {rgb[0], rgb[1], rgb[2], alpha};
    }
  }
  return {0.0f, 0.0f, 0.0f, alpha};
}

// Writes the colour values of `c` for a mode; returns how many.
std::size_t colour_of(ColorMode mode, const Rgba& c, float* out) {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: {
      float grey = 0.299f * c[0] + 0.587f * c[1];
      grey = grey + 0.114f * c[2];
      out[0] = grey;
      return 1;
    }
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel:
      out[0] = c[0];
      out[1] = c[1];
      out[2] = c[2];
      return 3;
    case ColorMode::Cmyk: {
      auto cmyk = color::convert::rgb_to_cmyk({c[0], c[1], c[2]});
      std::copy(cmyk.begin(), cmyk.end(), out);
      return 4;
    }
    case ColorMode::Lab: {
      auto lab = color::convert::srgb_to_lab({c[0], c[1], c[2]});
      out[0] = lab[0] / 100.0f;
      out[1] = (lab[1] + 128.0f) / 255.0f;
      out[2] = (lab[2] + 128.0f) / 255.0f;
      return 3;
    }
  }
  return 0;
}

}  // namespace

void encode_pixel(const PixelFormat& format, std::span<const float> values, std::span<std::uint8_t> out) {
  std::size_t n = std::min<std::size_t>(format.channels(), values.size());
  std::size_t sb = color::bytes(format.sample);
  base::require(n * sb <= out.size(), "pixel output too short");
  detail::encode_samples(values.data(), format.sample, out.data(), n);
}

Rgba to_rgba(const PixelFormat& format, std::span<const float> values, const color::convert::CmykSpace* cmyk) {
  std::size_t c = colour_reads(format.mode);
  base::require(values.size() >= (format.alpha ? c + 1 : c), "too few values for the pixel format");
  return rgba_of(format.mode, values.data(), format.alpha ? values[c] : 1.0f, cmyk);
}

std::size_t from_rgba_into(const PixelFormat& format, const Rgba& color, std::span<float> out) {
  std::size_t n = format.channels();
  base::require(out.size() >= n, "value output too short");
  std::size_t c = colour_of(format.mode, color, out.data());
  if (format.alpha) out[c] = color[3];
  return n;
}

std::vector<float> from_rgba(const PixelFormat& format, const Rgba& color) {
  std::vector<float> out(format.channels());
  from_rgba_into(format, color, out);
  return out;
}

std::vector<float> convert_pixel(const PixelFormat& source, const PixelFormat& target, std::span<const float> values) {
  if (source.mode != target.mode) return from_rgba(target, to_rgba(source, values));
  std::size_t c = color::channels(source.mode);
  bool carry = source.alpha && target.alpha;
  base::require(values.size() >= (carry ? c + 1 : c), "too few values for the pixel format");
  std::vector<float> out(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(c));
  if (target.alpha) out.push_back(source.alpha ? values[c] : 1.0f);
  return out;
}

namespace detail {

void values_to_rgba(const PixelFormat& format, const float* values, std::size_t pixels, Rgba* out,
                    const color::convert::CmykSpace* cmyk) {
  std::size_t ch = format.channels();
  std::size_t c = color::channels(format.mode);
  bool alpha = format.alpha;
  auto alpha_of = [&](const float* v) { return alpha ? v[c] : 1.0f; };
  switch (format.mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
      for (std::size_t i = 0; i < pixels; ++i, values += ch)
        out[i] = {values[0], values[0], values[0], alpha_of(values)};
      return;
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel:
      for (std::size_t i = 0; i < pixels; ++i, values += ch)
        out[i] = {values[0], values[1], values[2], alpha_of(values)};
      return;
    case ColorMode::Cmyk:
    case ColorMode::Lab:
      for (std::size_t i = 0; i < pixels; ++i, values += ch)
        out[i] = rgba_of(format.mode, values, alpha_of(values), cmyk);
      return;
  }
}

void convert_values(const PixelFormat& source, const PixelFormat& target, const float* in, float* out,
                    std::size_t pixels) {
  std::size_t sch = source.channels();
  std::size_t tch = target.channels();
  if (source.mode == target.mode) {
    std::size_t c = color::channels(source.mode);
    for (std::size_t i = 0; i < pixels; ++i, in += sch, out += tch) {
      for (std::size_t k = 0; k < c; ++k) out[k] = in[k];
      if (target.alpha) out[c] = source.alpha ? in[c] : 1.0f;
    }
    return;
  }
  std::size_t sc = color::channels(source.mode);
  std::size_t tc = color::channels(target.mode);
  for (std::size_t i = 0; i < pixels; ++i, in += sch, out += tch) {
    Rgba rgba = rgba_of(source.mode, in, source.alpha ? in[sc] : 1.0f, nullptr);
    colour_of(target.mode, rgba, out);
    if (target.alpha) out[tc] = rgba[3];
  }
}

}  // namespace detail

}  // namespace quorvantis::raster
