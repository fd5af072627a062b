#pragma once
// The entry of the camera RAW decoder: which kind of raw file a buffer holds
// (`identify`) and its sensor data (`decode`, which hands the buffer to the
// decoder of that kind). Both borrow the bytes for the call, keep nothing
// between calls and may run on any number of threads at once.
//
// `decode` reads every kind `identify` recognises except CR3 and RAF, which it
// refuses with the Unsupported class, as the format decoders refuse the
// variants they do not read; that class sends the import to the embedded
// preview.

#include <cstdint>
#include <optional>
#include <span>

#include "quorvantis/raw/error.h"
#include "quorvantis/raw/sensor.h"
#include "quorvantis/raw/tiff.h"

namespace quorvantis::raw {

// The container view from the first bytes: one of the six raw headers, its
// byte order, and the first-directory offset at bytes 4..7. None for fewer
// than 8 bytes or any other header.
std::optional<tiff::Tiff> header_view(std::span<const std::uint8_t> bytes);

// Never fails: a doubtful buffer is Unrecognised or TiffEp.
RawKind identify(std::span<const std::uint8_t> bytes);

Result<sensor::Sensor> decode(std::span<const std::uint8_t> bytes, const Limits& limits);

}  // namespace quorvantis::raw
