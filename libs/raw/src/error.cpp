#include "quorvantis/raw/error.h"

#include <fmt/format.h>

#include "quorvantis/base/memory.h"

namespace quorvantis::raw {

std::string_view kind_name(RawKind kind) {
  switch (kind) {
    case RawKind::Dng: return "DNG";
    case RawKind::Cr2: return "CR2";
    case RawKind::Cr3: return "CR3";
    case RawKind::Nef: return "NEF";
    case RawKind::Arw: return "ARW";
    case RawKind::Pef: return "PEF";
    case RawKind::Orf: return "ORF";
    case RawKind::Rw2: return "RW2";
    case RawKind::Raf: return "RAF";
    case RawKind::TiffEp: return "TIFF/EP raw";
    case RawKind::Unrecognised: break;
  }
  return "camera raw";
}

namespace error {

std::string_view RawError::message() const {
  return std::visit(
      [](const auto& v) -> std::string_view {
        if constexpr (requires { v.message; })
          return v.message;
        else
          return {};
      },
      value);
}

std::string RawError::text() const {
  switch (kind()) {
    case RawErrorKind::NotRaw: return "not a camera raw file";
    case RawErrorKind::Unsupported: return fmt::format("unsupported camera raw: {}", message());
    case RawErrorKind::Malformed: return fmt::format("malformed camera raw: {}", message());
    case RawErrorKind::ExceedsLimits: return fmt::format("camera raw exceeds limits: {}", message());
  }
  return {};
}

}  // namespace error

Result<void> Limits::check(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_sample) const {
  if (width == 0 || height == 0) return std::unexpected(RawError::malformed(fmt::format("zero-sized image {}x{}", width, height)));
  if (width > max_width || height > max_height)
    return std::unexpected(RawError::exceeds_limits(
        fmt::format("dimensions {}x{} exceed {}x{}", width, height, max_width, max_height)));
  std::uint64_t pixels = base::mul_sat(width, height);
  if (pixels > max_pixels)
    return std::unexpected(RawError::exceeds_limits(fmt::format("{} pixels exceed {}", pixels, max_pixels)));
  std::uint64_t bytes = base::mul_sat(pixels, bytes_per_sample);
  if (bytes > max_bytes) return std::unexpected(RawError::exceeds_limits(fmt::format("{} bytes exceed {}", bytes, max_bytes)));
  return {};
}

Result<void> check_memory(std::uint64_t bytes) {
  if (auto ok = base::check_allocation(bytes); !ok)
    return std::unexpected(RawError::exceeds_limits(
        fmt::format("{} bytes exceed {}", ok.error().requested, ok.error().available)));
  return {};
}

}  // namespace quorvantis::raw
