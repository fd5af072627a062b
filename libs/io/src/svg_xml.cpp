#include "svg_xml.h"

#include <expat.h>
#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace quorvantis::io::svg::xml {
namespace {

constexpr std::size_t kInflateStep = 1 << 16;

std::string_view local_name(std::string_view name) {
  const auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  while (i < s.size()) {
    const unsigned char c = p[i];
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= n; ++k) {
      if (i + k >= s.size() || (p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

struct Reader {
  XML_Parser parser = nullptr;
  Dom dom;
  std::vector<std::int32_t> open;
  std::string failure;  // set when a handler stopped the parse
  bool too_many = false;

  void stop(std::string why) {
    if (failure.empty() && !too_many) failure = std::move(why);
    XML_StopParser(parser, XML_FALSE);
  }
};

void on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& r = *static_cast<Reader*>(data);
  if (r.dom.elements.size() >= kMaxElements) {
    r.too_many = true;
    XML_StopParser(r.parser, XML_FALSE);
    return;
  }
  if (r.open.size() >= kMaxNesting) return r.stop(fmt::format("elements nested deeper than {}", kMaxNesting));
  if (r.open.empty() && !r.dom.elements.empty()) return;  // expat refuses a second root itself
  Element e;
  e.name = std::string(local_name(name));
  for (const XML_Char** a = attributes; *a; a += 2) {
    const std::string_view full = a[0];
    std::string_view key = local_name(full);
    if (full.starts_with("xmlns")) continue;
    if (key == "space" && full.starts_with("xml:")) key = "xml:space";
    if (key == "href" && e.attribute("href")) {
      if (full.starts_with("xlink:")) continue;  // the plain href wins
      e.erase("href");
    }
    e.attributes.emplace_back(std::string(key), std::string(a[1]));
  }
  const std::int32_t index = r.dom.add(std::move(e));
  if (!r.open.empty()) r.dom.elements[static_cast<std::size_t>(r.open.back())].items.push_back({index, {}});
  r.open.push_back(index);
}

void on_end(void* data, const XML_Char*) {
  auto& r = *static_cast<Reader*>(data);
  if (!r.open.empty()) r.open.pop_back();
}

void on_text(void* data, const XML_Char* s, int len) {
  auto& r = *static_cast<Reader*>(data);
  if (r.open.empty()) return;
  auto& items = r.dom.elements[static_cast<std::size_t>(r.open.back())].items;
  if (items.empty() || items.back().element >= 0) items.push_back({-1, {}});
  items.back().text.append(s, static_cast<std::size_t>(len));
}

void on_entity_declaration(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                           const XML_Char*, const XML_Char*) {
  static_cast<Reader*>(data)->stop("entity declarations are not allowed");
}

void on_external_entity_skipped(void*, const XML_Char*, int) {}

void escape_into(std::string& out, std::string_view s, bool attribute) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (attribute) {
          out += "&quot;";
          break;
        }
        [[fallthrough]];
      default: out += c;
    }
  }
}

}  // namespace

const std::string* Element::attribute(std::string_view key) const {
  for (const auto& [k, v] : attributes)
    if (k == key) return &v;
  return nullptr;
}

void Element::set(std::string_view key, std::string value) {
  for (auto& [k, v] : attributes)
    if (k == key) {
      v = std::move(value);
      return;
    }
  attributes.emplace_back(std::string(key), std::move(value));
}

void Element::erase(std::string_view key) {
  std::erase_if(attributes, [&](const auto& kv) { return kv.first == key; });
}

bool is_gzip(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

namespace {

// Inflates into `out` when given, else only counts; fails past `limit`.
std::expected<std::uint64_t, std::string> inflate_pass(std::span<const std::uint8_t> bytes, std::uint64_t limit,
                                                       char* out) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::unexpected("provided data has a malformed GZip content");
  std::vector<char> scratch(out ? 0 : kInflateStep);
  std::uint64_t total = 0;
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(bytes.size(), UINT32_MAX));
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (total >= limit) {
      inflateEnd(&z);
      return std::unexpected(fmt::format("the decompressed drawing is larger than {} MiB", limit >> 20));
    }
    const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(kInflateStep, limit - total));
    z.next_out = reinterpret_cast<Bytef*>(out ? out + total : scratch.data());
    z.avail_out = static_cast<uInt>(step);
    status = ::inflate(&z, Z_NO_FLUSH);
    total += step - z.avail_out;
    if (status == Z_BUF_ERROR && z.avail_in == 0) break;  // truncated
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) break;
  }
  inflateEnd(&z);
  if (status != Z_STREAM_END) return std::unexpected("provided data has a malformed GZip content");
  return total;
}

}  // namespace

std::expected<std::string, std::string> inflate(std::span<const std::uint8_t> bytes, std::uint64_t limit) {
  // Counted first in small steps and then inflated into a buffer of the
  // exact size: a bomb costs neither the limit's worth of memory nor the
  // copies of a growing buffer.
  auto size = inflate_pass(bytes, limit, nullptr);
  if (!size) return std::unexpected(std::move(size.error()));
  std::string out(static_cast<std::size_t>(*size), '\0');
  auto again = inflate_pass(bytes, *size + 1, out.data());
  if (!again) return std::unexpected(std::move(again.error()));
  return out;
}

std::expected<Dom, std::string> read(std::string_view text) {
  if (!valid_utf8(text)) return std::unexpected("provided data has not an UTF-8 encoding");
  Reader r;
  r.parser = XML_ParserCreate("UTF-8");
  if (!r.parser) return std::unexpected("SVG data parsing failed cause out of memory");
  XML_SetUserData(r.parser, &r);
  XML_SetElementHandler(r.parser, on_start, on_end);
  XML_SetCharacterDataHandler(r.parser, on_text);
  XML_SetEntityDeclHandler(r.parser, on_entity_declaration);
  XML_SetSkippedEntityHandler(r.parser, on_external_entity_skipped);
  XML_SetParamEntityParsing(r.parser, XML_PARAM_ENTITY_PARSING_NEVER);
  // A DOCTYPE naming an external subset makes undeclared entities legal; they
  // are skipped, never fetched.
  const auto status =
      XML_Parse(r.parser, text.data(), static_cast<int>(std::min<std::size_t>(text.size(), INT32_MAX)), XML_TRUE);
  std::string error;
  if (r.too_many) {
    error = "the maximum number of SVG elements has been reached";
  } else if (!r.failure.empty()) {
    error = fmt::format("SVG data parsing failed cause {} at {}:{}", r.failure, XML_GetCurrentLineNumber(r.parser),
                        XML_GetCurrentColumnNumber(r.parser) + 1);
  } else if (status != XML_STATUS_OK) {
    error = fmt::format("SVG data parsing failed cause {} at {}:{}", XML_ErrorString(XML_GetErrorCode(r.parser)),
                        XML_GetCurrentLineNumber(r.parser), XML_GetCurrentColumnNumber(r.parser) + 1);
  }
  XML_ParserFree(r.parser);
  if (!error.empty()) return std::unexpected(std::move(error));
  if (r.dom.elements.empty()) return std::unexpected("SVG data parsing failed cause no root element");
  return std::move(r.dom);
}

std::string write(const Dom& dom, std::int32_t root) {
  std::string out;
  // (element, next item); an item index past the end closes the element.
  std::vector<std::pair<std::int32_t, std::size_t>> stack{{root, 0}};
  auto open_tag = [&](const Element& e) {
    out += '<';
    out += e.name;
    for (const auto& [k, v] : e.attributes) {
      out += ' ';
      out += k == "href" ? "xlink:href" : k;
      out += "=\"";
      escape_into(out, v, true);
      out += '"';
    }
    if (&e == &dom.elements[static_cast<std::size_t>(root)])
      out += " xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
    out += '>';
  };
  open_tag(dom.elements[static_cast<std::size_t>(root)]);
  while (!stack.empty()) {
    auto& [index, next] = stack.back();
    const Element& e = dom.elements[static_cast<std::size_t>(index)];
    if (next == e.items.size()) {
      out += "</";
      out += e.name;
      out += '>';
      stack.pop_back();
      continue;
    }
    const Item& item = e.items[next++];
    if (item.element < 0) {
      escape_into(out, item.text, false);
    } else {
      open_tag(dom.elements[static_cast<std::size_t>(item.element)]);
      stack.push_back({item.element, 0});
    }
  }
  return out;
}

}  // namespace quorvantis::io::svg::xml
