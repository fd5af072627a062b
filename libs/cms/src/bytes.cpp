#include "bytes.h"

#include "quorvantis/base/text.h"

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

std::u32string decode_utf8_lossy(ByteSpan b) {
  std::u32string out;
  std::size_t i = 0;
  const std::size_t n = b.size();
  while (i < n) {
    const std::uint8_t c = b[i];
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    std::size_t need = 0;
    char32_t cp = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2, cp = c & 0x0F;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3, cp = c & 0x07;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      out.push_back(U'\uFFFD');
      ++i;
      continue;
    }
    std::size_t j = 1;
    for (; j <= need; ++j) {
      if (i + j >= n) break;
      const std::uint8_t cc = b[i + j];
      const std::uint8_t l = j == 1 ? lo : 0x80, h = j == 1 ? hi : 0xBF;
      if (cc < l || cc > h) break;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (j <= need) {
      out.push_back(U'\uFFFD');  // the maximal valid prefix counts as one error
      i += j;
    } else {
      out.push_back(cp);
      i += need + 1;
    }
  }
  return out;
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

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::vector<std::uint8_t> encode_utf16be(std::string_view utf8) {
  const auto cps = decode_utf8_lossy(
      ByteSpan(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()));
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

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::u32string_view trim_unicode_space(std::u32string_view t) {
  while (!t.empty() && is_unicode_space(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_unicode_space(t.back())) t.remove_suffix(1);
  return t;
}

std::string quoted_sig(ByteSpan four) {
  std::string out;
  base::append_quoted_debug(out, encode_utf8(decode_utf8_lossy(four)));
  return out;
}

}  // namespace quorvantis::cms::detail
