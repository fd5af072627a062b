#pragma once
// The colour engine's one error type. Its texts reach the user as they are.

#include <cstdint>
#include <expected>
#include <string>

namespace quorvantis::cms {

struct CmsError {
  enum class Kind : std::uint8_t { Truncated, NotIcc, Invalid, Unsupported };

  Kind kind = Kind::Truncated;
  std::string detail;  // Invalid and Unsupported only

  static CmsError truncated() { return {Kind::Truncated, {}}; }
  static CmsError not_icc() { return {Kind::NotIcc, {}}; }
  static CmsError invalid(std::string detail) { return {Kind::Invalid, std::move(detail)}; }
  static CmsError unsupported(std::string detail) { return {Kind::Unsupported, std::move(detail)}; }

  // "ICC profile is truncated", "not an ICC profile (missing 'acsp' signature)",
  // "invalid ICC profile: {detail}", "unsupported ICC feature: {detail}".
  std::string message() const;

  bool operator==(const CmsError&) const = default;
};

template <class T>
using CmsResult = std::expected<T, CmsError>;

}  // namespace quorvantis::cms
