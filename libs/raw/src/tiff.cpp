#include "quorvantis/raw/tiff.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace quorvantis::raw::tiff {

namespace {

constexpr std::uint16_t kMaxEntries = 4096;
constexpr std::size_t kMaxVisited = 64;
constexpr std::size_t kMaxChildren = 16;
constexpr std::uint64_t kMaxValues = 1u << 20;

// Decodes UTF-8, each maximal ill-formed subpart becoming U+FFFD.
std::u32string decode_utf8(std::span<const std::uint8_t> s) {
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::uint8_t b = s[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    std::size_t need = 0;
    char32_t cp = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      cp = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (std::size_t k = 0; k < need; ++k, ++j) {
      if (j >= s.size() || s[j] < lo || s[j] > hi) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (s[j] & 0x3F);
      lo = 0x80;
      hi = 0xBF;
    }
    out.push_back(ok ? cp : char32_t{0xFFFD});
    i = j;
  }
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

void encode_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::uint64_t type_size(std::uint16_t field_type) {
  switch (field_type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

const Entry* find(std::span<const Entry> entries, std::uint16_t t) {
  for (const Entry& e : entries)
    if (e.tag == t) return &e;
  return nullptr;
}

std::optional<Tiff> Tiff::from_header(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8) return std::nullopt;
  Tiff t;
  t.data = bytes;
  if (bytes[0] == 'I' && bytes[1] == 'I')
    t.little_endian = true;
  else if (bytes[0] == 'M' && bytes[1] == 'M')
    t.little_endian = false;
  else
    return std::nullopt;
  t.first_ifd = t.u32(4);
  return t;
}

std::uint16_t Tiff::u16(std::uint64_t pos) const {
  const std::uint8_t* p = data.data() + pos;
  return little_endian ? static_cast<std::uint16_t>(p[0] | (p[1] << 8)) : static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

namespace {
// An unsigned value of `n` bytes at p in the given byte order.
std::uint64_t read_bytes(const std::uint8_t* p, int n, bool little_endian) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[little_endian ? n - 1 - i : i];
  return v;
}
}  // namespace

std::uint32_t Tiff::u32(std::uint64_t pos) const {
  return static_cast<std::uint32_t>(read_bytes(data.data() + pos, 4, little_endian));
}

std::uint64_t Tiff::u64(std::uint64_t pos) const { return read_bytes(data.data() + pos, 8, little_endian); }

std::optional<Ifd> Tiff::ifd_at(std::uint64_t pos) const {
  if (!has(pos, 2)) return std::nullopt;
  std::uint16_t n = u16(pos);
  if (n == 0 || n > kMaxEntries) return std::nullopt;
  Ifd ifd;
  ifd.offset = pos;
  ifd.entries.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    std::uint64_t e = pos + 2 + 12 * i;
    if (!has(e, 8)) break;
    Entry entry{u16(e), u16(e + 2), u32(e + 4), e + 8};
    std::uint64_t size = std::uint64_t{entry.count} * type_size(entry.field_type);
    if (size > 4) {
      if (!has(e + 8, 4)) return std::nullopt;
      entry.value_pos = u32(e + 8);  // checked by each read
    }
    ifd.entries.push_back(entry);
  }
  return ifd;
}

std::vector<Ifd> Tiff::all_ifds() const {
  std::vector<std::uint64_t> stack{first_ifd};
  std::vector<std::uint64_t> visited;
  std::vector<Ifd> out;
  auto push_children = [&](const Ifd& ifd, std::uint16_t t) {
    const Entry* e = find(ifd.entries, t);
    if (!e) return;
    std::vector<std::uint32_t> kids = uints(*e);
    if (kids.size() > kMaxChildren) kids.resize(kMaxChildren);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  };
  while (!stack.empty()) {
    std::uint64_t pos = stack.back();
    stack.pop_back();
    if (pos == 0 || visited.size() >= kMaxVisited || std::ranges::find(visited, pos) != visited.end()) continue;
    visited.push_back(pos);
    std::optional<Ifd> ifd = ifd_at(pos);
    if (!ifd) continue;
    std::uint64_t link = pos + 2 + 12 * std::uint64_t{ifd->entries.size()};
    if (has(link, 4))
      if (std::uint32_t next = u32(link); next != 0) stack.push_back(next);
    push_children(*ifd, tag::SubIfds);
    push_children(*ifd, tag::ExifIfd);
    out.push_back(std::move(*ifd));
  }
  return out;
}

namespace {
// Position of value `index` of an entry when its bytes lie inside the data.
std::optional<std::uint64_t> value_position(const Tiff& t, const Entry& e, std::uint64_t index) {
  if (index >= e.count) return std::nullopt;
  const std::uint64_t size = type_size(e.field_type);
  const std::uint64_t pos = e.value_pos + index * size;  // index < 2^32, size <= 8
  if (pos < e.value_pos || size == 0 || !t.has(pos, size)) return std::nullopt;
  return pos;
}
}  // namespace

std::optional<std::uint32_t> Tiff::uint(const Entry& e, std::uint64_t index) const {
  const auto at = value_position(*this, e, index);
  if (!at) return std::nullopt;
  const std::uint64_t pos = *at;
  switch (e.field_type) {
    case 1: case 7: return data[pos];
    case 6: {
      auto v = static_cast<std::int8_t>(data[pos]);
      if (v < 0) return std::nullopt;
      return static_cast<std::uint32_t>(v);
    }
    case 3: return u16(pos);
    case 8: {
      auto v = static_cast<std::int16_t>(u16(pos));
      if (v < 0) return std::nullopt;
      return static_cast<std::uint32_t>(v);
    }
    case 4: case 13: return u32(pos);
    case 9: {
      auto v = static_cast<std::int32_t>(u32(pos));
      if (v < 0) return std::nullopt;
      return static_cast<std::uint32_t>(v);
    }
    default: return std::nullopt;
  }
}

std::optional<double> Tiff::float_(const Entry& e, std::uint64_t index) const {
  const auto at = value_position(*this, e, index);
  if (!at) return std::nullopt;
  const std::uint64_t pos = *at;
  double v = 0;
  switch (e.field_type) {
    case 1: case 7: v = data[pos]; break;
    case 6: v = static_cast<std::int8_t>(data[pos]); break;
    case 3: v = u16(pos); break;
    case 8: v = static_cast<std::int16_t>(u16(pos)); break;
    case 4: case 13: v = u32(pos); break;
    case 9: v = static_cast<std::int32_t>(u32(pos)); break;
    case 5: {
      std::uint32_t d = u32(pos + 4);
      if (d == 0) return std::nullopt;
      v = static_cast<double>(u32(pos)) / static_cast<double>(d);
      break;
    }
    case 10: {
      auto d = static_cast<std::int32_t>(u32(pos + 4));
      if (d == 0) return std::nullopt;
      v = static_cast<double>(static_cast<std::int32_t>(u32(pos))) / static_cast<double>(d);
      break;
    }
    case 11: v = std::bit_cast<float>(u32(pos)); break;
    case 12: v = std::bit_cast<double>(u64(pos)); break;
    default: return std::nullopt;
  }
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::vector<std::uint32_t> Tiff::uints(const Entry& e) const {
  std::uint64_t n = std::min<std::uint64_t>(e.count, kMaxValues);
  std::vector<std::uint32_t> out;
  out.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    auto v = uint(e, i);
    if (!v) return {};
    out.push_back(*v);
  }
  return out;
}

std::vector<double> Tiff::tag_floats(std::span<const Entry> entries, std::uint16_t t) const {
  const Entry* e = find(entries, t);
  if (!e) return {};
  std::uint64_t n = std::min<std::uint64_t>(e->count, kMaxValues);
  std::vector<double> out;
  out.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    auto v = float_(*e, i);
    if (!v) return {};
    out.push_back(*v);
  }
  return out;
}

std::optional<std::string> Tiff::tag_ascii(std::span<const Entry> entries, std::uint16_t t) const {
  const Entry* e = find(entries, t);
  if (!e) return std::nullopt;
  std::uint64_t len = std::uint64_t{e->count} * type_size(e->field_type);
  if (!has(e->value_pos, len)) return std::nullopt;
  auto bytes = data.subspan(e->value_pos, len);
  if (auto z = std::ranges::find(bytes, std::uint8_t{0}); z != bytes.end())
    bytes = bytes.first(static_cast<std::size_t>(z - bytes.begin()));
  std::u32string text = decode_utf8(bytes);
  std::size_t a = 0, b = text.size();
  while (a < b && is_white_space(text[a])) ++a;
  while (b > a && is_white_space(text[b - 1])) --b;
  if (a == b) return std::nullopt;
  std::string out;
  for (std::size_t i = a; i < b; ++i) encode_utf8(out, text[i]);
  return out;
}

std::optional<std::uint32_t> Tiff::tag_uint(std::span<const Entry> entries, std::uint16_t t) const {
  const Entry* e = find(entries, t);
  return e ? uint(*e, 0) : std::nullopt;
}

std::vector<std::uint32_t> Tiff::tag_uints(std::span<const Entry> entries, std::uint16_t t) const {
  const Entry* e = find(entries, t);
  return e ? uints(*e) : std::vector<std::uint32_t>{};
}

}  // namespace quorvantis::raw::tiff
