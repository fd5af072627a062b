#pragma once
// The one way the program writes a flat image file: refuses what cannot be
// written, plans the stored sample type and layout, and hands the image to
// the format's writer.

#include <cstdint>
#include <expected>
#include <vector>

#include "quorvantis/codecs/error.h"
#include "quorvantis/codecs/format.h"
#include "quorvantis/codecs/image.h"
#include "quorvantis/codecs/options.h"

namespace quorvantis::codecs {

// The complete file; the image is never changed.
std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, Format format,
                                                            const EncodeOptions& options);

}  // namespace quorvantis::codecs
