#pragma once
// The XML side of the SVG import: gzip inflation in bounded steps, a small
// element tree read with expat, and the tree written back as XML for the
// renderer. Drawings come from outside, so the reader expands only the five
// predefined entities and character references, refuses entity
// declarations (no entity expansion bombs) and never loads an external
// entity or DTD. Elements live in one arena and refer to each other by
// index, so neither building nor dropping a deep tree recurses.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvantis::io::svg::xml {

inline constexpr std::uint64_t kMaxInflated = 256ull << 20;
inline constexpr std::size_t kMaxElements = 1'000'000;
inline constexpr std::size_t kMaxNesting = 1'024;

// Whether the bytes start with the gzip signature.
bool is_gzip(std::span<const std::uint8_t> bytes);

// The inflated bytes of a gzip stream, at most `limit` of them; errors are
// the texts the user reads after "SVG: ".
std::expected<std::string, std::string> inflate(std::span<const std::uint8_t> bytes,
                                                std::uint64_t limit = kMaxInflated);

struct Item {
  std::int32_t element = -1;  // index into Dom::elements, or -1 for text
  std::string text;
};

struct Element {
  std::string name;  // local name, prefix dropped
  std::vector<std::pair<std::string, std::string>> attributes;  // local names; xlink:href becomes href
  std::vector<Item> items;  // child elements and text in document order

  const std::string* attribute(std::string_view key) const;
  void set(std::string_view key, std::string value);
  void erase(std::string_view key);
};

struct Dom {
  std::vector<Element> elements;  // elements[0] is the root
  std::int32_t add(Element e) {
    elements.push_back(std::move(e));
    return static_cast<std::int32_t>(elements.size() - 1);
  }
};

// UTF-8 XML text to a tree; errors are the user-facing texts.
std::expected<Dom, std::string> read(std::string_view text);

// The subtree at `root` as XML text (no declaration, no DOCTYPE).
std::string write(const Dom& dom, std::int32_t root = 0);

}  // namespace quorvantis::io::svg::xml
