#pragma once
// Opening: the bytes of any supported file to a document with warning
// texts. The route is chosen from the bytes and the name in a fixed order
// (legacy 0.3 project, native bundle, PSD/PSB, Affinity, camera RAW, PDF,
// SVG, flat image). Runs on the caller's thread, asks the hooks there and
// keeps no state between calls.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "quorvantis/io/affinity.h"
#include "quorvantis/io/error.h"
#include "quorvantis/io/psd.h"

namespace quorvantis::io {

// The libraries the PSD and Affinity routes and the layered-TIFF import
// call; tests swap in fakes.
struct Services {
  const psd::Library* psd = &psd::built();
  const affinity::Reader* affinity = &affinity::built();
};

enum class Route : std::uint8_t { Ambl03, Native, Psd, Affinity, Raw, Pdf, Svg, Flat };
inline constexpr std::array<std::string_view, 8> kRouteNames{"Ambl03", "Native", "Psd", "Affinity",
                                                             "Raw",    "Pdf",    "Svg", "Flat"};
constexpr std::span<const std::string_view> enum_names(Route) { return kRouteNames; }

// The route import_with takes for these bytes and this name.
Route route_of(std::string_view name, std::span<const std::uint8_t> bytes);

// `name` is the file name or path as the caller knows it (may be empty): it
// serves extension tests and names the documents a route creates. Fails
// with Cancelled when the cancel check answers true before the route or
// after it; reports progress 1 when done.
std::expected<ImportResult, IoError> import_with(std::string_view name, std::span<const std::uint8_t> bytes,
                                                 const InterruptHooks& hooks, const Services& services = {});

}  // namespace quorvantis::io
