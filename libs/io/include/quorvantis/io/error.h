#pragma once
// The front end's error, the result of every import, the cancel and
// progress hooks an import receives, and the file-name extension test.
// Error texts reach the user verbatim.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvantis/codecs/error.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/format/errors.h"
#include "quorvantis/io/psd.h"
#include "quorvantis/raster/interrupt.h"

namespace quorvantis::io {

// Borrowed for the call; callers without a cancel button or progress
// display pass raster::interrupt::default_hooks().
using InterruptHooks = raster::interrupt::Hooks;

// The camera RAW decoder's error.
struct RawError {
  enum class Kind : std::uint8_t { NotRaw, Unsupported, Malformed, Limits };
  Kind kind = Kind::NotRaw;
  std::string detail;

  // "not a camera raw file", "unsupported camera raw: {}", "malformed camera
  // raw: {}", "camera raw exceeds limits: {}".
  std::string text() const;
  bool operator==(const RawError&) const = default;
};

namespace error {
struct Psd {
  psd::PsdError error;
};
struct Codec {
  codecs::CodecError error;
};
struct UnknownFormat {
  std::string name;
};
struct Unsupported {
  std::string message;
};
struct Native {
  format::FormatError error;
};
struct Raw {
  RawError error;
};
struct Svg {
  std::string message;
};
struct Cancelled {};
}  // namespace error

enum class IoErrorKind : std::uint8_t { Psd, Codec, UnknownFormat, Unsupported, Native, Raw, Svg, Cancelled };
inline constexpr std::array<std::string_view, 8> kIoErrorKindNames{
    "Psd", "Codec", "UnknownFormat", "Unsupported", "Native", "Raw", "Svg", "Cancelled"};
constexpr std::span<const std::string_view> enum_names(IoErrorKind) { return kIoErrorKindNames; }

struct IoError {
  using Value = std::variant<error::Psd, error::Codec, error::UnknownFormat, error::Unsupported, error::Native,
                             error::Raw, error::Svg, error::Cancelled>;
  Value value;

  static IoError psd(psd::PsdError e) { return {error::Psd{std::move(e)}}; }
  static IoError codec(codecs::CodecError e) { return {error::Codec{std::move(e)}}; }
  static IoError unknown_format(std::string name) { return {error::UnknownFormat{std::move(name)}}; }
  static IoError unsupported(std::string message) { return {error::Unsupported{std::move(message)}}; }
  static IoError native(format::FormatError e) { return {error::Native{std::move(e)}}; }
  static IoError raw(RawError e) { return {error::Raw{std::move(e)}}; }
  static IoError svg(std::string message) { return {error::Svg{std::move(message)}}; }
  static IoError cancelled() { return {error::Cancelled{}}; }

  IoErrorKind kind() const { return static_cast<IoErrorKind>(value.index()); }
  // "PSD: {}", "codec: {}", "unknown file format: {}", "unsupported: {}",
  // "qorvix: {}", the RAW text alone, "SVG: {}", "cancelled".
  std::string text() const;
};

struct ImportResult {
  doc::Document document;
  std::vector<std::string> warnings;  // in the order they arose
  // The file cannot be written back in its own format: the next save asks
  // for a new file.
  bool source_read_only = false;
  // Only an embedded preview of the file was opened.
  bool preview_only = false;
};

// Whether the extension of the last path component of `name` (the text
// after its last '.', none when its only dot is its first character) is
// `ext`, ASCII case ignored. `ext` has no dot.
bool has_extension(std::string_view name, std::string_view ext);

}  // namespace quorvantis::io
