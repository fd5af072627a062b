#pragma once
// The records of a parsed .abr brush file as the PSD reader hands them to
// the brush import: action descriptors with the value kinds brushes use,
// decoded patterns, sampled tips and legacy brushes. Plain owned trees;
// copies are deep.
//
// The reader that fills them is a service of the PSD Library (psd.h).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvantis::io::psd {

namespace descriptor {

// UTF-16 code units; a trailing zero unit is kept when the file has one.
struct UnicodeString {
  std::vector<std::uint16_t> units;

  // The text after dropping trailing zero units; invalid units become U+FFFD.
  std::string to_string_lossy() const;
  static UnicodeString from_utf8(std::string_view text);
  bool operator==(const UnicodeString&) const = default;
};

// A key or class identifier: four bytes as stored, or a longer label.
struct Id {
  std::variant<std::array<std::uint8_t, 4>, std::string> value;

  static Id code(std::string_view four);
  static Id label(std::string label);
  // The four characters of a code, or the label; invalid UTF-8 replaced.
  std::string text() const;
  // Whether the identifier's text equals `name`, in either form.
  bool matches(std::string_view name) const { return text() == name; }
  bool operator==(const Id&) const = default;
};

struct Item;
struct Descriptor {
  UnicodeString name;
  Id class_id;
  std::vector<Item> items;  // file order; keys may repeat

  // The value of the first item whose key matches `key`; null without one.
  const struct Value* get(std::string_view key) const;
};

// The value kinds, one alternative per type code; codes the brush import
// never reads are kept as Other with their code.
struct Object {
  Descriptor descriptor;  // "Objc"
};
struct GlobalObject {
  Descriptor descriptor;  // "GlbO"
};
struct Double {
  double value = 0;  // "doub"
};
struct UnitFloat {
  std::array<std::uint8_t, 4> unit{};  // "UntF"
  double value = 0;
};
struct Text {
  UnicodeString value;  // "TEXT"
};
struct Enum {
  Id type;  // "enum"
  Id value;
};
struct Integer {
  std::int32_t value = 0;  // "long"
};
struct LargeInteger {
  std::int64_t value = 0;  // "comp"
};
struct Boolean {
  bool value = false;  // "bool"
};
struct Other {
  std::array<std::uint8_t, 4> code{};
};

struct Value {
  std::variant<Object, GlobalObject, Double, UnitFloat, Text, Enum, Integer, LargeInteger, Boolean, Other> kind;
};

struct Item {
  Id key;
  Value value;
};

inline const Value* Descriptor::get(std::string_view key) const {
  for (const Item& item : items)
    if (item.key.matches(key)) return &item.value;
  return nullptr;
}

}  // namespace descriptor

namespace patterns {

// One decoded pattern: one plane per colour channel, each width x height
// samples of `depth` bits, big-endian as stored.
struct PsdPattern {
  std::string name;
  std::string id;
  std::vector<std::vector<std::uint8_t>> planes;
  std::optional<std::vector<std::uint8_t>> color_table;  // 256 RGB triples for indexed patterns
  std::optional<std::vector<std::uint8_t>> alpha;
  std::uint32_t mode = 3;  // the PSD colour-mode number
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t depth = 8;

  bool operator==(const PsdPattern&) const = default;
};

}  // namespace patterns

namespace abr {

// One sampled tip: width x height samples row by row, one byte each at depth
// 8, two bytes big-endian at depth 16.
struct AbrSample {
  std::string id;
  std::vector<std::uint8_t> pixels;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t depth = 8;

  // The samples as 0..1: 16-bit values / 65535 (a last odd byte ignored),
  // else bytes / 255.
  std::vector<float> to_unit() const;
  bool operator==(const AbrSample&) const = default;
};

// The values of a computed brush as stored; the angle's bits are a signed
// number of degrees.
struct Computed {
  std::uint16_t diameter = 0;
  std::uint16_t roundness = 0;
  std::uint16_t angle = 0;
  std::uint16_t hardness = 0;

  bool operator==(const Computed&) const = default;
};

// A brush of the version 1 and 2 files.
struct LegacyBrush {
  std::string name;
  std::variant<Computed, AbrSample> shape;
  std::uint16_t spacing = 0;  // percent
  bool antialias = true;

  bool operator==(const LegacyBrush&) const = default;
};

struct AbrFile {
  std::vector<LegacyBrush> legacy;
  std::vector<AbrSample> samples;
  std::vector<patterns::PsdPattern> patterns;
  std::vector<descriptor::Descriptor> brush_settings;
  std::vector<std::string> warnings;
  std::uint16_t version = 0;
  std::uint16_t subversion = 0;
};

}  // namespace abr
}  // namespace quorvantis::io::psd
