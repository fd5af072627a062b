#pragma once
// The records every part of the camera RAW decoder shares: the kind code of a
// raw file, the size limits checked before a sensor plane is allocated, and
// the one error of the library. All are plain values, safe to copy between
// threads.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

namespace quorvantis::raw {

enum class RawKind : std::uint8_t {
  Dng = 0,
  Cr2 = 1,
  Cr3 = 2,
  Nef = 3,
  Arw = 4,
  Pef = 5,
  Orf = 6,
  Rw2 = 7,
  Raf = 8,
  TiffEp = 9,
  Unrecognised = 255,
};

// "DNG", "CR2", ..., "TIFF/EP raw"; "camera raw" for Unrecognised and for
// codes that are never produced.
std::string_view kind_name(RawKind kind);

namespace error {
struct NotRaw {
  bool operator==(const NotRaw&) const = default;
};
struct Unsupported {
  std::string message;
  bool operator==(const Unsupported&) const = default;
};
struct Malformed {
  std::string message;
  bool operator==(const Malformed&) const = default;
};
struct ExceedsLimits {
  std::string message;
  bool operator==(const ExceedsLimits&) const = default;
};

enum class RawErrorKind : std::uint8_t { NotRaw, Unsupported, Malformed, ExceedsLimits };

struct RawError {
  using Value = std::variant<NotRaw, Unsupported, Malformed, ExceedsLimits>;
  Value value;

  static RawError not_raw() { return {NotRaw{}}; }
  static RawError unsupported(std::string m) { return {Unsupported{std::move(m)}}; }
  static RawError malformed(std::string m) { return {Malformed{std::move(m)}}; }
  static RawError exceeds_limits(std::string m) { return {ExceedsLimits{std::move(m)}}; }

  RawErrorKind kind() const { return static_cast<RawErrorKind>(value.index()); }
  // The payload text; empty for NotRaw.
  std::string_view message() const;
  // "malformed camera raw: ...", "not a camera raw file".
  std::string text() const;

  bool operator==(const RawError&) const = default;
};
}  // namespace error

using error::RawError;

template <class T>
using Result = std::expected<T, RawError>;

struct Limits {
  std::uint64_t max_pixels = 1ull << 30;
  std::uint64_t max_bytes = 8ull << 30;
  std::uint32_t max_width = 262144;
  std::uint32_t max_height = 262144;

  // Refuses a plane before it is allocated; a value equal to its limit passes.
  Result<void> check(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_sample) const;
};

// Refuses a buffer of `bytes` that the machine cannot give (the memory check
// of base, QUORVANTIS_RAM_MB): under overcommit an oversized allocation
// succeeds and the process is killed later, so every pixel buffer asks first.
Result<void> check_memory(std::uint64_t bytes);

}  // namespace quorvantis::raw
