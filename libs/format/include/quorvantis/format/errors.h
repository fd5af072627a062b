#pragma once
// The store's one error type, and the operating-system error that file
// operations report. Display texts reach the user as they stand.

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace quorvantis::format {

// An operating-system I/O failure: the portable kind of the error (an errno
// value in the generic category, compared with std::errc) and its display
// text. Errors composed around another keep the kind they wrap.
struct IoError {
  std::error_code kind;
  std::string text;

  // The error of errno value `err`, with the system's own description.
  static IoError from_errno(int err);
  // A composed error of the given kind.
  static IoError with_text(std::errc kind, std::string text) { return {std::make_error_code(kind), std::move(text)}; }

  bool is(std::errc e) const { return kind == std::make_error_condition(e); }

  bool operator==(const IoError&) const = default;
};

namespace error {
struct Corrupt {
  std::string message;
  bool operator==(const Corrupt&) const = default;
};
struct Unsupported {
  std::string message;
  bool operator==(const Unsupported&) const = default;
};
struct NewerFormat {
  std::uint32_t found = 0;
  std::uint32_t supported = 0;
  bool operator==(const NewerFormat&) const = default;
};
struct LimitExceeded {
  std::string message;
  bool operator==(const LimitExceeded&) const = default;
};
// The manifest path of a NaN or infinite number.
struct NonFinite {
  std::string path;
  bool operator==(const NonFinite&) const = default;
};
struct Io {
  IoError error;
  bool operator==(const Io&) const = default;
};
// A reading or writing error of the manifest JSON.
struct Json {
  std::string message;
  bool operator==(const Json&) const = default;
};
}  // namespace error

enum class FormatErrorKind : std::uint8_t { Corrupt, Unsupported, NewerFormat, LimitExceeded, NonFinite, Io, Json };

struct FormatError {
  using Value = std::variant<error::Corrupt, error::Unsupported, error::NewerFormat, error::LimitExceeded,
                             error::NonFinite, error::Io, error::Json>;
  Value value;

  static FormatError corrupt(std::string m) { return {error::Corrupt{std::move(m)}}; }
  static FormatError unsupported(std::string m) { return {error::Unsupported{std::move(m)}}; }
  static FormatError newer_format(std::uint32_t found, std::uint32_t supported) {
    return {error::NewerFormat{found, supported}};
  }
  static FormatError limit(std::string m) { return {error::LimitExceeded{std::move(m)}}; }
  static FormatError non_finite(std::string path) { return {error::NonFinite{std::move(path)}}; }
  static FormatError io(IoError e) { return {error::Io{std::move(e)}}; }
  static FormatError json(std::string m) { return {error::Json{std::move(m)}}; }

  FormatErrorKind kind() const { return static_cast<FormatErrorKind>(value.index()); }
  // "corrupt .qorvix bundle: ...", "manifest JSON: ..." and the like, with
  // every byte sequence that is not UTF-8 shown as U+FFFD.
  std::string text() const;

  bool operator==(const FormatError&) const = default;
};

// The highest manifest format version this build reads and the one it writes.
inline constexpr std::uint32_t kFormatVersion = 1;

}  // namespace quorvantis::format
