#include "bytes.h"

#include "quorvantis/base/text.h"
#include "quorvantis/base/utf8.h"

namespace quorvantis::cms::detail {

bool fits(ByteSpan data, std::uint64_t offset, std::uint64_t length) {
  return offset <= data.size() && length <= data.size() - offset;
}

std::optional<std::uint32_t> read_u32(ByteSpan d, std::size_t o) {
  if (!fits(d, o, 4)) return std::nullopt;
  return std::uint32_t{d[o]} << 24 | std::uint32_t{d[o + 1]} << 16 | std::uint32_t{d[o + 2]} << 8 |
         std::uint32_t{d[o + 3]};
}

std::optional<std::uint16_t> read_u16(ByteSpan d, std::size_t o) {
  if (!fits(d, o, 2)) return std::nullopt;
  return static_cast<std::uint16_t>(d[o] << 8 | d[o + 1]);
}

std::optional<std::int32_t> read_s32(ByteSpan d, std::size_t o) {
  auto v = read_u32(d, o);
  if (!v) return std::nullopt;
  return static_cast<std::int32_t>(*v);
}

std::optional<double> read_s15(ByteSpan d, std::size_t o) {
  auto v = read_s32(d, o);
  if (!v) return std::nullopt;
  return static_cast<double>(*v) / 65536.0;
}

void put_u8(std::vector<std::uint8_t>& out, std::uint8_t v) { out.push_back(v); }
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
void put_sig(std::vector<std::uint8_t>& out, std::uint32_t sig) { put_u32(out, sig); }
void put_zeros(std::vector<std::uint8_t>& out, std::size_t n) { out.insert(out.end(), n, 0); }
void pad4(std::vector<std::uint8_t>& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

std::u32string decode_utf16be(ByteSpan b) {
  std::u32string out;
  const std::size_t units = b.size() / 2;
  auto unit = [&](std::size_t k) { return static_cast<char32_t>(b[2 * k] << 8 | b[2 * k + 1]); };
  for (std::size_t k = 0; k < units; ++k) {
    const char32_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
      const char32_t v = unit(k + 1);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        out.push_back(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        ++k;
        continue;
      }
    }
    out.push_back(u >= 0xD800 && u <= 0xDFFF ? U'\uFFFD' : u);
  }
  return out;
}

std::vector<std::uint8_t> encode_utf16be(std::string_view utf8) {
  const auto cps = base::utf8::decode(utf8);
  std::vector<std::uint8_t> out;
  for (char32_t c : cps) {
    if (c >= 0x10000) {
      const char32_t v = c - 0x10000;
      put_u16(out, static_cast<std::uint16_t>(0xD800 + (v >> 10)));
      put_u16(out, static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      put_u16(out, static_cast<std::uint16_t>(c));
    }
  }
  return out;
}

std::u32string_view trim_unicode_space(std::u32string_view t) {
  while (!t.empty() && base::utf8::is_white_space(t.front())) t.remove_prefix(1);
  while (!t.empty() && base::utf8::is_white_space(t.back())) t.remove_suffix(1);
  return t;
}

std::string quoted_sig(ByteSpan four) {
  std::string out;
  base::append_quoted_debug(out, base::utf8::encode(base::utf8::decode(four)));
  return out;
}

}  // namespace quorvantis::cms::detail
