#pragma once
// Color to Alpha: the key colour becomes transparency. A pixel's distance
// from the key, taken per colour channel towards 0 or 1, is its share of
// opacity; shares at or under the transparency threshold vanish, shares at
// or over the opacity threshold stay as they are, and shares between are
// made partly transparent with the key's contribution taken out of their
// colour, so that they composite back over the key to the same look.

#include <vector>

#include "quorvantis/algo/image.h"
#include "quorvantis/algo/params.h"

namespace quorvantis::algo::color_to_alpha {

// The key colour in the image's colour channels (RGB: itself; Grayscale:
// its luma; other modes: the first channels of RGB). Alpha is ignored.
std::vector<float> key_components(const Rgba& key, color::ColorMode mode, std::size_t colours);

// The tile's samples. Tiles without alpha or without a colour channel, or
// with more than eight colour channels, come back unchanged.
std::vector<float> color_to_alpha(const image::Image& img, const Rect& tile, const KernelContext& ctx,
                                  const Rgba& key, float transparency, float opacity);

}  // namespace quorvantis::algo::color_to_alpha
