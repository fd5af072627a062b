// Netpbm reading. The limits are tested before any raster memory exists and
// the text variants reserve no more values than the input could hold.

#include "quorvantis/codecs/pnm.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "bytes.h"
#include "quorvantis/base/text.h"
#include "quorvantis/base/utf8.h"

namespace quorvantis::codecs::pnm {
namespace {

bool is_ws(std::uint8_t c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

CodecError bad(std::string m) { return CodecError::malformed(Format::Pnm, std::move(m)); }
CodecError truncated_raster() { return bad("truncated raster"); }

}  // namespace

void Reader::skip_ws_and_comments() {
  while (pos < data.size()) {
    if (is_ws(data[pos])) {
      ++pos;
    } else if (data[pos] == '#') {
      while (pos < data.size() && data[pos] != '\n' && data[pos] != '\r') ++pos;
    } else {
      break;
    }
  }
}

std::expected<std::string_view, CodecError> Reader::token() {
  skip_ws_and_comments();
  if (pos >= data.size()) return std::unexpected(bad("unexpected end of header"));
  std::size_t start = pos;
  while (pos < data.size() && !is_ws(data[pos]) && data[pos] != '#') ++pos;
  return std::string_view(reinterpret_cast<const char*>(data.data() + start), pos - start);
}

std::expected<std::uint32_t, CodecError> Reader::uint() {
  auto t = token();
  if (!t) return std::unexpected(t.error());
  std::string_view s = *t;
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size() || s[0] == '+' || s[0] == '-')
    return std::unexpected(bad("invalid integer in header"));
  return v;
}

std::expected<void, CodecError> Reader::single_ws() {
  if (pos >= data.size() || !is_ws(data[pos])) return std::unexpected(bad("missing whitespace after header"));
  ++pos;
  return {};
}

std::expected<std::size_t, CodecError> sample_count(std::uint32_t width, std::uint32_t height, std::uint32_t channels) {
  std::size_t n = 0;
  if (__builtin_mul_overflow(std::size_t{width}, std::size_t{height}, &n) ||
      __builtin_mul_overflow(n, std::size_t{channels}, &n))
    return std::unexpected(
        CodecError::limit(fmt::format("{}x{}x{} samples do not fit in memory", width, height, channels)));
  return n;
}

std::expected<SampleType, CodecError> sample_for_maxval(std::uint32_t maxval) {
  if (maxval >= 1 && maxval <= 255) return SampleType::U8;
  if (maxval >= 256 && maxval <= 65535) return SampleType::U16;
  return std::unexpected(bad(fmt::format("invalid maxval {}", maxval)));
}

std::expected<std::vector<std::uint32_t>, CodecError> read_binary(std::span<const std::uint8_t> raster,
                                                                  std::size_t count, std::uint32_t maxval) {
  std::size_t width = maxval >= 256 ? 2 : 1;
  if (raster.size() / width < count) return std::unexpected(truncated_raster());
  if (auto ok = detail::check_memory(std::uint64_t{count} * 4); !ok) return std::unexpected(ok.error());
  std::vector<std::uint32_t> out(count);
  if (width == 2)
    for (std::size_t i = 0; i < count; ++i) out[i] = detail::be16(&raster[2 * i]);
  else
    for (std::size_t i = 0; i < count; ++i) out[i] = raster[i];
  return out;
}

std::expected<Image, CodecError> from_values(std::uint32_t width, std::uint32_t height, ChannelLayout layout,
                                             std::uint32_t maxval, std::span<const std::uint32_t> values) {
  auto sample = sample_for_maxval(maxval);
  if (!sample) return std::unexpected(sample.error());
  for (std::uint32_t v : values)
    if (v > maxval) return std::unexpected(bad("sample exceeds maxval"));
  std::uint64_t m = maxval;
  std::vector<std::uint8_t> data;
  if (*sample == SampleType::U8) {
    data.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
      data[i] = static_cast<std::uint8_t>(m == 255 ? values[i] : (values[i] * 255ull + m / 2) / m);
  } else {
    data.resize(values.size() * 2);
    for (std::size_t i = 0; i < values.size(); ++i) {
      auto v = static_cast<std::uint16_t>(m == 65535 ? values[i] : (values[i] * 65535ull + m / 2) / m);
      data[2 * i] = static_cast<std::uint8_t>(v);
      data[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
  }
  return Image::from_raw(width, height, layout, *sample, std::move(data));
}

namespace {

std::expected<Image, CodecError> decode_bitmap(Reader& r, bool plain, const Limits& limits) {
  auto w = r.uint();
  if (!w) return std::unexpected(w.error());
  auto h = r.uint();
  if (!h) return std::unexpected(h.error());
  if (auto ok = limits.check_bytes(*w, *h, 1); !ok) return std::unexpected(ok.error());
  auto count = sample_count(*w, *h, 1);
  if (!count) return std::unexpected(count.error());
  std::vector<std::uint8_t> px;
  if (plain) {
    px.reserve(std::min(*count, r.data.size() - r.pos));
    for (std::size_t i = 0; i < *count; ++i) {
      r.skip_ws_and_comments();
      if (r.pos >= r.data.size()) return std::unexpected(truncated_raster());
      std::uint8_t c = r.data[r.pos++];
      if (c == '0')
        px.push_back(255);
      else if (c == '1')
        px.push_back(0);
      else
        return std::unexpected(bad("invalid PBM digit"));
    }
  } else {
    if (auto ok = r.single_ws(); !ok) return std::unexpected(ok.error());
    std::size_t row = (std::size_t{*w} + 7) / 8;
    if ((r.data.size() - r.pos) / row < *h) return std::unexpected(truncated_raster());
    auto buffer = detail::pixel_buffer(*count);
    if (!buffer) return std::unexpected(buffer.error());
    px = std::move(*buffer);
    for (std::uint32_t y = 0; y < *h; ++y) {
      const std::uint8_t* src = r.data.data() + r.pos + y * row;
      std::uint8_t* dst = px.data() + std::size_t{y} * *w;
      for (std::uint32_t x = 0; x < *w; ++x) dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
    }
  }
  return Image::from_raw(*w, *h, ChannelLayout::Gray, SampleType::U8, std::move(px));
}

std::expected<Image, CodecError> decode_graymap(Reader& r, char kind, const Limits& limits) {
  auto w = r.uint();
  if (!w) return std::unexpected(w.error());
  auto h = r.uint();
  if (!h) return std::unexpected(h.error());
  auto maxval = r.uint();
  if (!maxval) return std::unexpected(maxval.error());
  auto sample = sample_for_maxval(*maxval);
  if (!sample) return std::unexpected(sample.error());
  bool color = kind == '3' || kind == '6';
  ChannelLayout layout = color ? ChannelLayout::Rgb : ChannelLayout::Gray;
  if (auto ok = limits.check(*w, *h, layout, *sample); !ok) return std::unexpected(ok.error());
  auto count = sample_count(*w, *h, color ? 3 : 1);
  if (!count) return std::unexpected(count.error());
  std::vector<std::uint32_t> values;
  if (kind == '2' || kind == '3') {
    values.reserve(std::min(*count, (r.data.size() - r.pos) / 2 + 1));
    for (std::size_t i = 0; i < *count; ++i) {
      auto v = r.uint();
      if (!v) return std::unexpected(v.error());
      values.push_back(*v);
    }
  } else {
    if (auto ok = r.single_ws(); !ok) return std::unexpected(ok.error());
    auto read = read_binary(r.data.subspan(r.pos), *count, *maxval);
    if (!read) return std::unexpected(read.error());
    values = std::move(*read);
  }
  return from_values(*w, *h, layout, *maxval, values);
}

std::expected<ChannelLayout, CodecError> pam_layout(std::uint32_t depth, const std::optional<std::string>& tuple) {
  auto is = [&](std::string_view s) { return tuple && *tuple == s; };
  switch (depth) {
    case 1:
      if (!tuple || is("GRAYSCALE") || is("BLACKANDWHITE")) return ChannelLayout::Gray;
      break;
    case 2:
      if (!tuple || is("GRAYSCALE_ALPHA") || is("BLACKANDWHITE_ALPHA")) return ChannelLayout::GrayA;
      break;
    case 3:
      if (!tuple || is("RGB")) return ChannelLayout::Rgb;
      break;
    case 4:
      if (!tuple || is("RGB_ALPHA")) return ChannelLayout::Rgba;
      if (is("CMYK")) return ChannelLayout::Cmyk;
      break;
    case 5:
      if (is("CMYK_ALPHA")) return ChannelLayout::CmykA;
      break;
    default:
      break;
  }
  std::string shown;
  base::append_quoted_debug(shown, tuple ? std::string_view(*tuple) : std::string_view{});
  return std::unexpected(
      CodecError::unsupported(Format::Pnm, fmt::format("PAM tuple type {} with depth {}", shown, depth)));
}

std::expected<Image, CodecError> decode_pam(Reader& r, const Limits& limits) {
  std::optional<std::uint32_t> width, height, depth, maxval;
  std::optional<std::string> tuple;
  while (true) {
    auto t = r.token();
    if (!t) return std::unexpected(t.error());
    std::string_view key = *t;
    auto number = [&](std::optional<std::uint32_t>& slot) -> std::expected<void, CodecError> {
      auto v = r.uint();
      if (!v) return std::unexpected(v.error());
      slot = *v;
      return {};
    };
    std::expected<void, CodecError> ok;
    if (key == "WIDTH") {
      ok = number(width);
    } else if (key == "HEIGHT") {
      ok = number(height);
    } else if (key == "DEPTH") {
      ok = number(depth);
    } else if (key == "MAXVAL") {
      ok = number(maxval);
    } else if (key == "TUPLTYPE") {
      auto v = r.token();
      if (!v) return std::unexpected(v.error());
      if (!base::utf8::is_valid(*v)) return std::unexpected(bad("bad TUPLTYPE"));
      if (tuple)
        *tuple += " " + std::string(*v);
      else
        tuple = std::string(*v);
    } else if (key == "ENDHDR") {
      if (auto ws = r.single_ws(); !ws) return std::unexpected(ws.error());
      if (!width || !height || !depth || !maxval) return std::unexpected(bad("incomplete PAM header"));
      break;
    } else {
      return std::unexpected(bad("unknown PAM header field"));
    }
    if (!ok) return std::unexpected(ok.error());
  }
  auto layout = pam_layout(*depth, tuple);
  if (!layout) return std::unexpected(layout.error());
  auto sample = sample_for_maxval(*maxval);
  if (!sample) return std::unexpected(sample.error());
  if (auto ok = limits.check(*width, *height, *layout, *sample); !ok) return std::unexpected(ok.error());
  auto count = sample_count(*width, *height, channels(*layout));
  if (!count) return std::unexpected(count.error());
  auto values = read_binary(r.data.subspan(r.pos), *count, *maxval);
  if (!values) return std::unexpected(values.error());
  return from_values(*width, *height, *layout, *maxval, *values);
}

std::expected<Image, CodecError> decode_float(Reader& r, bool color, const Limits& limits) {
  auto w = r.uint();
  if (!w) return std::unexpected(w.error());
  auto h = r.uint();
  if (!h) return std::unexpected(h.error());
  auto t = r.token();
  if (!t) return std::unexpected(t.error());
  float scale = 0.0f;
  std::string_view s = *t;
  if (s.size() > 1 && s[0] == '+' && s[1] != '-') s.remove_prefix(1);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), scale);
  if (!base::utf8::is_valid(s) || ec != std::errc{} || end != s.data() + s.size() || scale == 0.0f ||
      !std::isfinite(scale))
    return std::unexpected(bad("invalid PFM scale"));
  if (auto ok = r.single_ws(); !ok) return std::unexpected(ok.error());
  ChannelLayout layout = color ? ChannelLayout::Rgb : ChannelLayout::Gray;
  if (auto ok = limits.check(*w, *h, layout, SampleType::F32); !ok) return std::unexpected(ok.error());
  auto count = sample_count(*w, *h, color ? 3 : 1);
  if (!count) return std::unexpected(count.error());
  if ((r.data.size() - r.pos) / 4 < *count) return std::unexpected(truncated_raster());
  bool little = scale < 0.0f;
  auto buffer = detail::pixel_buffer(std::uint64_t{*count} * 4);
  if (!buffer) return std::unexpected(buffer.error());
  std::size_t row = *count / *h * 4;
  const std::uint8_t* src = r.data.data() + r.pos;
  for (std::uint32_t y = 0; y < *h; ++y) {
    // The file's rows run bottom to top.
    std::uint8_t* dst = buffer->data() + std::size_t{*h - 1 - y} * row;
    const std::uint8_t* in = src + std::size_t{y} * row;
    for (std::size_t i = 0; i < row; i += 4) {
      if (little)
        std::memcpy(dst + i, in + i, 4);
      else
        for (int k = 0; k < 4; ++k) dst[i + k] = in[i + 3 - k];
    }
  }
  return Image::from_raw(*w, *h, layout, SampleType::F32, std::move(*buffer));
}

}  // namespace

std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
  if (bytes.size() < 2 || bytes[0] != 'P') return std::unexpected(bad("not a Netpbm file"));
  Reader r{bytes, 2};
  switch (bytes[1]) {
    case '1':
      return decode_bitmap(r, true, options.limits);
    case '4':
      return decode_bitmap(r, false, options.limits);
    case '2':
    case '3':
    case '5':
    case '6':
      return decode_graymap(r, static_cast<char>(bytes[1]), options.limits);
    case '7':
      return decode_pam(r, options.limits);
    case 'F':
      return decode_float(r, true, options.limits);
    case 'f':
      return decode_float(r, false, options.limits);
    default:
      return std::unexpected(bad("unknown Netpbm subtype"));
  }
}

}  // namespace quorvantis::codecs::pnm
