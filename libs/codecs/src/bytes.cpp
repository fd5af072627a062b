#include "bytes.h"

#include <fmt/format.h>

#include "quorvantis/base/memory.h"

namespace quorvantis::codecs::detail {

bool valid_utf8(std::span<const std::uint8_t> s) {
  std::size_t i = 0, n = s.size();
  while (i < n) {
    std::uint8_t c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (s[i + k] & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

void append_latin1(std::string& out, std::span<const std::uint8_t> s) {
  for (std::uint8_t c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
}

std::size_t latin1_utf8_size(std::span<const std::uint8_t> s) {
  std::size_t n = s.size();
  for (std::uint8_t c : s) n += c >= 0x80;
  return n;
}

std::expected<void, CodecError> check_memory(std::uint64_t bytes) {
  if (auto ok = base::check_allocation(bytes); !ok)
    return std::unexpected(CodecError::limit(fmt::format("not enough memory for a {} MB image", bytes / 1048576)));
  return {};
}

std::expected<std::vector<std::uint8_t>, CodecError> pixel_buffer(std::uint64_t bytes) {
  if (auto ok = check_memory(bytes); !ok) return std::unexpected(ok.error());
  if (bytes > SIZE_MAX) return std::unexpected(CodecError::limit("image too large"));
  return std::vector<std::uint8_t>(static_cast<std::size_t>(bytes));
}

}  // namespace quorvantis::codecs::detail
