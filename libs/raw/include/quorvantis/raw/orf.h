#pragma once
// Olympus and OM System ORF: uncompressed 16-bit mosaics through the plane
// reader, with black, valid bits, white balance and crop from the camera's
// image-processing directory in the maker note (see vendor.h). Compressed
// and packed files are refused as Unsupported. Keeps nothing.

#include "quorvantis/raw/error.h"
#include "quorvantis/raw/sensor.h"
#include "quorvantis/raw/tiff.h"
#include "quorvantis/raw/vendor.h"

namespace quorvantis::raw::orf {

Result<sensor::Sensor> decode(const tiff::Tiff& file, const Limits& limits);

}  // namespace quorvantis::raw::orf
