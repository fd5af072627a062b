#include "quorvantis/base/utf8.h"

namespace quorvantis::base::utf8 {

Unit decode_front(std::string_view bytes) {
  if (bytes.empty()) return Unit{};
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return Unit{lead, 1, true};
  // The bytes after the lead, and the range the first of them must fall in
  // so that the sequence is neither overlong, a surrogate nor past U+10FFFF.
  std::size_t need = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return Unit{kReplacement, 1, false};
  }
  std::size_t j = 1;
  for (; j <= need && j < bytes.size(); ++j) {
    const unsigned char c = at(j);
    if (c < (j == 1 ? lo : 0x80) || c > (j == 1 ? hi : 0xBF)) break;
    cp = (cp << 6) | (c & 0x3F);
  }
  if (j <= need) return Unit{kReplacement, j, false};
  return Unit{cp, need + 1, true};
}

std::size_t valid_length(std::string_view bytes) {
  const Unit u = decode_front(bytes);
  return u.valid ? u.length : 0;
}

bool is_valid(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t n = valid_length(bytes);
    if (n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

std::u32string decode(std::string_view bytes) {
  std::u32string out;
  while (!bytes.empty()) {
    const Unit u = decode_front(bytes);
    out.push_back(u.code_point);
    bytes.remove_prefix(u.length);
  }
  return out;
}

std::string replace_invalid(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const Unit u = decode_front(bytes);
    if (u.valid)
      out.append(bytes.substr(0, u.length));
    else
      append(out, kReplacement);
    bytes.remove_prefix(u.length);
  }
  return out;
}

std::size_t length(std::string_view bytes) {
  std::size_t n = 0;
  for (; !bytes.empty(); ++n) bytes.remove_prefix(decode_front(bytes).length);
  return n;
}

void append(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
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

std::string encode(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append(out, c);
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace quorvantis::base::utf8
