#pragma once
// The one error type of the codecs, and the warnings a decode that lost
// something leaves on the image. Display texts reach the user verbatim.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "quorvantis/base/record.h"
#include "quorvantis/codecs/format.h"

namespace quorvantis::codecs {

namespace error {
struct Unrecognized {
  bool operator==(const Unrecognized&) const = default;
};
struct Unsupported {
  Format format;
  std::string message;
  bool operator==(const Unsupported&) const = default;
};
struct Malformed {
  Format format;
  std::string message;
  bool operator==(const Malformed&) const = default;
};
struct LimitExceeded {
  std::string message;
  bool operator==(const LimitExceeded&) const = default;
};
struct Encode {
  Format format;
  std::string message;
  bool operator==(const Encode&) const = default;
};
struct InvalidImage {
  std::string message;
  bool operator==(const InvalidImage&) const = default;
};
}  // namespace error

enum class CodecErrorKind : std::uint8_t { Unrecognized, Unsupported, Malformed, LimitExceeded, Encode, InvalidImage };

struct CodecError {
  using Value = std::variant<error::Unrecognized, error::Unsupported, error::Malformed, error::LimitExceeded,
                             error::Encode, error::InvalidImage>;
  Value value;

  static CodecError unrecognized() { return {error::Unrecognized{}}; }
  static CodecError unsupported(Format f, std::string m) { return {error::Unsupported{f, std::move(m)}}; }
  static CodecError malformed(Format f, std::string m) { return {error::Malformed{f, std::move(m)}}; }
  static CodecError limit(std::string m) { return {error::LimitExceeded{std::move(m)}}; }
  static CodecError encode(Format f, std::string m) { return {error::Encode{f, std::move(m)}}; }
  static CodecError invalid_image(std::string m) { return {error::InvalidImage{std::move(m)}}; }

  // Any source error with a display text (`text()` or `message()`).
  template <class E>
  requires requires(const E& e) { std::string(e.text()); }
  static CodecError malformed(Format f, const E& source) { return malformed(f, std::string(source.text())); }
  template <class E>
  requires requires(const E& e) { std::string(e.text()); }
  static CodecError encode(Format f, const E& source) { return encode(f, std::string(source.text())); }

  CodecErrorKind kind() const { return static_cast<CodecErrorKind>(value.index()); }
  // The format the error names, when its variant carries one.
  std::optional<Format> format() const;
  // The variant's message; empty for Unrecognized.
  std::string_view message() const;
  // "Png: malformed data: ...", "limit exceeded: ...".
  std::string text() const;

  bool operator==(const CodecError&) const = default;
};

namespace warning {
struct FirstFrame {
  std::optional<std::uint32_t> frames;
  bool operator==(const FirstFrame&) const = default;
};
struct FirstPage {
  std::optional<std::uint32_t> pages;
  bool operator==(const FirstPage&) const = default;
};
struct Truncated {
  Format format;
  bool operator==(const Truncated&) const = default;
};
struct DeepFlattened {
  Format format;
  std::uint32_t max_samples = 0;
  bool operator==(const DeepFlattened&) const = default;
};
}  // namespace warning

struct DecodeWarning {
  using Value = std::variant<warning::FirstFrame, warning::FirstPage, warning::Truncated, warning::DeepFlattened>;
  Value value;

  // "only the first of 12 frames was imported", "JPEG data ends early ...".
  std::string text() const;
  bool operator==(const DecodeWarning&) const = default;
};

}  // namespace quorvantis::codecs
