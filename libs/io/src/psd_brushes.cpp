#include "quorvantis/io/psd_brushes.h"

#include <cstring>

#include "quorvantis/base/utf8.h"

namespace quorvantis::io::psd {

namespace descriptor {

std::string UnicodeString::to_string_lossy() const {
  std::size_t n = units.size();
  while (n > 0 && units[n - 1] == 0) --n;
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      base::utf8::append(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      base::utf8::append(out, (u >= 0xD800 && u <= 0xDFFF) ? U'\uFFFD' : u);
    }
  }
  return out;
}

UnicodeString UnicodeString::from_utf8(std::string_view text) {
  UnicodeString s;
  for (char32_t c : base::utf8::decode(text)) {
    if (c >= 0x10000) {
      s.units.push_back(static_cast<std::uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
      s.units.push_back(static_cast<std::uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      s.units.push_back(static_cast<std::uint16_t>(c));
    }
  }
  return s;
}

Id Id::code(std::string_view four) {
  std::array<std::uint8_t, 4> bytes{' ', ' ', ' ', ' '};
  std::memcpy(bytes.data(), four.data(), std::min<std::size_t>(four.size(), 4));
  return Id{bytes};
}

Id Id::label(std::string label) { return Id{std::move(label)}; }

std::string Id::text() const {
  if (const auto* code = std::get_if<std::array<std::uint8_t, 4>>(&value))
    return base::utf8::replace_invalid(std::string_view(reinterpret_cast<const char*>(code->data()), 4));
  return base::utf8::replace_invalid(std::get<std::string>(value));
}

}  // namespace descriptor

namespace abr {

std::vector<float> AbrSample::to_unit() const {
  std::vector<float> out;
  if (depth == 16) {
    out.reserve(pixels.size() / 2);
    for (std::size_t i = 0; i + 1 < pixels.size(); i += 2)
      out.push_back(static_cast<float>(std::uint16_t(pixels[i] << 8 | pixels[i + 1])) / 65535.0f);
  } else {
    out.reserve(pixels.size());
    for (std::uint8_t b : pixels) out.push_back(static_cast<float>(b) / 255.0f);
  }
  return out;
}

}  // namespace abr
}  // namespace quorvantis::io::psd
