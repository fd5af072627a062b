#pragma once
// Reading the one-line parameter specification of a command, as the
// generic dialogs do: {"radius":0.1..1000=1,"mode":"a|b"="a","flag":bool}.
// The reader is forgiving: what it does not understand is skipped or read
// as a plain integer, never refused.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvantis::engine::filter_dialog {

struct Range {
  float min = 0.0f;
  float max = 0.0f;
  float default_ = 0.0f;
  bool operator==(const Range&) const = default;
};
struct Choice {
  std::vector<std::string> options;
  bool operator==(const Choice&) const = default;
};
struct Bool {
  bool default_ = false;
  bool operator==(const Bool&) const = default;
};
struct Int {
  std::int64_t default_ = 0;
  bool operator==(const Int&) const = default;
};
struct Text {
  bool operator==(const Text&) const = default;
};
struct Doc {
  bool operator==(const Doc&) const = default;
};
struct IntArray {
  std::uint64_t count = 0;
  bool operator==(const IntArray&) const = default;
};
// A value passed through without a control.
struct Json {
  bool operator==(const Json&) const = default;
};
struct Color {
  std::optional<std::array<float, 4>> default_;  // red, green, blue, alpha
  bool operator==(const Color&) const = default;
};

using Kind = std::variant<Range, Choice, Bool, Int, Text, Doc, IntArray, Json, Color>;

struct Param {
  std::string key;
  Kind kind;
  bool operator==(const Param&) const = default;
};

// The parameters in text order; the key "layer" is left out.
std::vector<Param> parse_spec(std::string_view text);

}  // namespace quorvantis::engine::filter_dialog
