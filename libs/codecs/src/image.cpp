#include "quorvantis/codecs/image.h"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "quorvantis/base/contract.h"
#include "quorvantis/base/numbers.h"

namespace quorvantis::codecs {

float f16_to_f32(std::uint16_t h) {
  std::uint32_t sign = std::uint32_t(h & 0x8000) << 16;
  std::uint32_t exp = (h >> 10) & 0x1F;
  std::uint32_t man = h & 0x3FF;
  std::uint32_t bits;
  if (exp == 0x1F) {
    bits = sign | 0x7F800000 | (man << 13);
  } else if (exp != 0) {
    bits = sign | ((exp + 112) << 23) | (man << 13);
  } else if (man == 0) {
    bits = sign;
  } else {
    // Subnormal: normalise the mantissa.
    int e = -1;
    do {
      ++e;
      man <<= 1;
    } while ((man & 0x400) == 0);
    bits = sign | (std::uint32_t(112 - e) << 23) | ((man & 0x3FF) << 13);
  }
  return std::bit_cast<float>(bits);
}

std::uint16_t f32_to_f16(float f) {
  std::uint32_t x = std::bit_cast<std::uint32_t>(f);
  std::uint32_t sign = (x >> 16) & 0x8000;
  std::uint32_t exp = (x >> 23) & 0xFF;
  std::uint32_t man = x & 0x7FFFFF;
  if (exp == 0xFF) {
    if (man == 0) return std::uint16_t(sign | 0x7C00);
    return std::uint16_t(sign | 0x7C00 | 0x200 | (man >> 13));  // quiet NaN, payload kept where it fits
  }
  int e = int(exp) - 127 + 15;
  if (e >= 31) return std::uint16_t(sign | 0x7C00);
  if (e <= 0) {
    if (e < -10) return std::uint16_t(sign);
    man |= 0x800000;
    int shift = 14 - e;
    std::uint32_t half = man >> shift;
    std::uint32_t rem = man & ((1u << shift) - 1);
    std::uint32_t mid = 1u << (shift - 1);
    if (rem > mid || (rem == mid && (half & 1))) ++half;
    return std::uint16_t(sign | half);
  }
  std::uint32_t half = (std::uint32_t(e) << 10) | (man >> 13);
  std::uint32_t rem = man & 0x1FFF;
  if (rem > 0x1000 || (rem == 0x1000 && (half & 1))) ++half;  // a carry into the exponent is correct
  return std::uint16_t(sign | half);
}

std::expected<Image, CodecError> Image::from_raw(std::uint32_t width, std::uint32_t height, ChannelLayout layout,
                                                 SampleType sample, std::vector<std::uint8_t> data) {
  std::uint64_t samples = std::uint64_t{width} * height;
  std::uint64_t expected = 0;
  if (__builtin_mul_overflow(samples, std::uint64_t{channels(layout)}, &samples) ||
      __builtin_mul_overflow(samples, std::uint64_t{bytes(sample)}, &expected) || expected > SIZE_MAX)
    return std::unexpected(
        CodecError::invalid_image(fmt::format("image size {}x{} {} {} overflows the native unsigned size type", width,
                                              height, variant_name(layout), variant_name(sample))));
  if (data.size() != expected)
    return std::unexpected(
        CodecError::invalid_image(fmt::format("buffer has {} bytes, expected {} for {}x{} {} {}", data.size(), expected,
                                              width, height, variant_name(layout), variant_name(sample))));
  Image img;
  img.data = std::move(data);
  img.width = width;
  img.height = height;
  img.sample = sample;
  img.layout = layout;
  return img;
}

std::expected<Image, CodecError> Image::from_f16(std::uint32_t width, std::uint32_t height, ChannelLayout layout,
                                                 std::span<const std::uint16_t> values) {
  std::vector<std::uint8_t> data(values.size() * 2);
  for (std::size_t i = 0; i < values.size(); ++i) {
    data[2 * i] = std::uint8_t(values[i]);
    data[2 * i + 1] = std::uint8_t(values[i] >> 8);
  }
  return from_raw(width, height, layout, SampleType::F16, std::move(data));
}

std::expected<Image, CodecError> Image::from_f32(std::uint32_t width, std::uint32_t height, ChannelLayout layout,
                                                 std::span<const float> values) {
  std::vector<std::uint8_t> data(values.size() * 4);
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint32_t b = std::bit_cast<std::uint32_t>(values[i]);
    for (int k = 0; k < 4; ++k) data[4 * i + k] = std::uint8_t(b >> (8 * k));
  }
  return from_raw(width, height, layout, SampleType::F32, std::move(data));
}

namespace {

inline float read_normalized(const std::uint8_t* p, SampleType s) {
  switch (s) {
    case SampleType::U8:
      return static_cast<float>(p[0]) / 255.0f;
    case SampleType::U16:
      return static_cast<float>(std::uint16_t(p[0] | p[1] << 8)) / 65535.0f;
    case SampleType::F16:
      return f16_to_f32(std::uint16_t(p[0] | p[1] << 8));
    case SampleType::F32:
      return std::bit_cast<float>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                  std::uint32_t(p[3]) << 24);
  }
  return 0.0f;
}

// Clamp to 0..1, scale, round halves away from zero; NaN gives 0.
inline std::uint32_t quantize_int(float v, float scale) {
  if (!(v == v)) return 0;
  if (v < 0.0f) v = 0.0f;
  if (v > 1.0f) v = 1.0f;
  return base::sat_cast<std::uint32_t>(std::round(v * scale));
}

}  // namespace

std::vector<float> Image::to_normalized() const {
  std::size_t b = bytes(sample);
  std::size_t n = data.size() / b;
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = read_normalized(data.data() + i * b, sample);
  return out;
}

float Image::sample_normalized(std::size_t index) const {
  std::size_t b = bytes(sample);
  base::require(index < data.size() / b, "sample index outside the image");
  return read_normalized(data.data() + index * b, sample);
}

std::vector<std::uint8_t> quantize(std::span<const float> values, SampleType sample) {
  std::vector<std::uint8_t> out(values.size() * bytes(sample));
  std::uint8_t* p = out.data();
  switch (sample) {
    case SampleType::U8:
      for (float v : values) *p++ = std::uint8_t(std::min<std::uint32_t>(quantize_int(v, 255.0f), 255));
      break;
    case SampleType::U16:
      for (float v : values) {
        std::uint32_t q = std::min<std::uint32_t>(quantize_int(v, 65535.0f), 65535);
        *p++ = std::uint8_t(q);
        *p++ = std::uint8_t(q >> 8);
      }
      break;
    case SampleType::F16:
      for (float v : values) {
        std::uint16_t h = f32_to_f16(v);
        *p++ = std::uint8_t(h);
        *p++ = std::uint8_t(h >> 8);
      }
      break;
    case SampleType::F32:
      for (float v : values) {
        std::uint32_t b = std::bit_cast<std::uint32_t>(v);
        for (int k = 0; k < 4; ++k) *p++ = std::uint8_t(b >> (8 * k));
      }
      break;
  }
  return out;
}

Image Image::convert(ChannelLayout to_layout, SampleType to_sample) const {
  Image out;
  out.metadata = metadata;
  out.warnings = warnings;
  out.width = width;
  out.height = height;
  out.sample = to_sample;
  out.layout = to_layout;
  if (family(layout) == family(to_layout)) out.icc = icc;

  if (layout == to_layout && sample == to_sample) {
    out.data = data;
    return out;
  }
  std::size_t pixels = std::size_t{width} * height;
  bool adds_alpha = (layout == ChannelLayout::Gray && to_layout == ChannelLayout::GrayA) ||
                    (layout == ChannelLayout::Rgb && to_layout == ChannelLayout::Rgba) ||
                    (layout == ChannelLayout::Cmyk && to_layout == ChannelLayout::CmykA);
  if (sample == to_sample && adds_alpha) {
    std::size_t b = bytes(sample);
    std::size_t in_px = channels(layout) * b;
    std::uint8_t opaque[4];
    switch (sample) {
      case SampleType::U8:
        opaque[0] = 0xFF;
        break;
      case SampleType::U16:
        opaque[0] = opaque[1] = 0xFF;
        break;
      case SampleType::F16:
        opaque[0] = 0x00;
        opaque[1] = 0x3C;
        break;
      case SampleType::F32: {
        std::uint32_t one = std::bit_cast<std::uint32_t>(1.0f);
        for (int k = 0; k < 4; ++k) opaque[k] = std::uint8_t(one >> (8 * k));
        break;
      }
    }
    out.data.resize(pixels * (in_px + b));
    const std::uint8_t* s = data.data();
    std::uint8_t* d = out.data.data();
    for (std::size_t i = 0; i < pixels; ++i) {
      std::memcpy(d, s, in_px);
      std::memcpy(d + in_px, opaque, b);
      s += in_px;
      d += in_px + b;
    }
    return out;
  }
  std::vector<float> src = to_normalized();
  if (layout == to_layout) {
    out.data = quantize(src, to_sample);
    return out;
  }

  std::size_t cin = channels(layout), cout = channels(to_layout);
  std::size_t ccin = color_channels(layout);
  bool in_alpha = has_alpha(layout), out_alpha = has_alpha(to_layout);
  ColorFamily fin = family(layout), fout = family(to_layout);
  std::vector<float> dst(pixels * cout);
  for (std::size_t i = 0; i < pixels; ++i) {
    const float* p = src.data() + i * cin;
    float* q = dst.data() + i * cout;
    float a = in_alpha ? p[cin - 1] : 1.0f;
    float col[4];
    std::size_t ncol;
    if (fin == fout) {
      for (std::size_t k = 0; k < ccin; ++k) col[k] = p[k];
      ncol = ccin;
    } else {
      float r, g, bl;
      if (fin == ColorFamily::Gray) {
        r = g = bl = p[0];
      } else if (fin == ColorFamily::Cmyk) {
        float k = p[3];
        r = (1.0f - p[0]) * (1.0f - k);
        g = (1.0f - p[1]) * (1.0f - k);
        bl = (1.0f - p[2]) * (1.0f - k);
      } else {
        r = p[0];
        g = p[1];
        bl = p[2];
      }
      if (fout == ColorFamily::Gray) {
        col[0] = (0.7152f * g + 0.2126f * r) + 0.0722f * bl;
        ncol = 1;
      } else if (fout == ColorFamily::Rgb) {
        col[0] = r;
        col[1] = g;
        col[2] = bl;
        ncol = 3;
      } else {
        float m = base::nan_max(r, base::nan_max(g, bl));
        float k = 1.0f - m;
        if (k >= 1.0f) {
          col[0] = col[1] = col[2] = 0.0f;
          col[3] = 1.0f;
        } else {
          col[0] = ((1.0f - r) - k) / (1.0f - k);
          col[1] = ((1.0f - g) - k) / (1.0f - k);
          col[2] = ((1.0f - bl) - k) / (1.0f - k);
          col[3] = k;
        }
        ncol = 4;
      }
    }
    for (std::size_t k = 0; k < ncol; ++k) q[k] = col[k];
    if (out_alpha) q[ncol] = a;
  }
  out.data = quantize(dst, to_sample);
  return out;
}

std::vector<std::uint8_t> Image::to_rgba8() const { return convert(ChannelLayout::Rgba, SampleType::U8).data; }

}  // namespace quorvantis::codecs
