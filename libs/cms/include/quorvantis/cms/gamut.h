#pragma once
// How far a colour of a source profile moves when it is forced into a
// destination's gamut, as a CIE76 colour difference. The gamut warning and
// gamut mask mark a colour out of gamut when the difference exceeds their
// threshold.

#include <cstdint>
#include <optional>
#include <span>

#include "quorvantis/cms/clut.h"
#include "quorvantis/cms/error.h"
#include "quorvantis/cms/pipeline.h"
#include "quorvantis/cms/profile.h"

namespace quorvantis::cms::gamut {

struct GamutCheck {
  // Source device values to normalised Lab (the device values of "lab-d50").
  pipeline::Pipeline direct;
  // Source to destination device values, clamped, then on to normalised Lab.
  pipeline::Pipeline round_trip;
  // The difference sampled over the source's device values: 17^4 for
  // four-channel sources, 256 points for one channel, 33^3 for three-channel
  // and other named spaces; none for other channel counts.
  std::optional<clut::Clut> grid;
  std::uint8_t channels = 0;
  float threshold = 0.0f;  // kept for the callers' comparison

  // Both conversions relative colorimetric without compensation; the first
  // link error is returned.
  static CmsResult<GamutCheck> create(const profile::Profile& source, const profile::Profile& destination,
                                      float threshold);

  // The difference in L*a*b* units for one colour of source device values
  // (at least `channels` values). With a grid the values are clamped to 0..1.
  float delta_e(std::span<const float> colour) const;
};

}  // namespace quorvantis::cms::gamut
