#pragma once
// Colour arithmetic shared by every subsystem: CMYK and Lab conversions to
// and from display sRGB. The CMYK routes take the space to convert through
// as an argument: a CMYK document's own profile (CmykSpace::for_profile),
// or none for the process-wide default transforms, which fall back to plain
// formulas when they cannot be built. Nothing here depends on the calling
// thread, so work split over a pool converts exactly as its caller does.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "quorvantis/color/cms_seam.h"

namespace quorvantis::color::convert {

using IccBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// The two transforms of a CMYK document's own profile. Immutable, shared.
struct CmykSpace {
  std::shared_ptr<const CmsTransform> to_srgb;    // document CMYK -> built-in sRGB
  std::shared_ptr<const CmsTransform> from_srgb;  // built-in sRGB -> document CMYK
  std::uint64_t profile_hash = 0;                 // content hash of the document profile

  // The space of a profile buffer, built once per buffer (looked up by the
  // buffer's identity, not its bytes). Nothing for no profile, unreadable
  // data, a profile that is not CMYK, the built-in coated CMYK profile (the
  // default transforms already serve it) or transforms that cannot be built.
  static std::shared_ptr<const CmykSpace> for_profile(const IccBytes& icc);
};

// C, M, Y, K ink amounts 0..1 to three sRGB values, through `space` when it
// has the transform, else through the default transforms.
std::array<float, 3> cmyk_to_rgb(const std::array<float, 4>& cmyk, const CmykSpace* space = nullptr);
// Three sRGB values to C, M, Y, K, likewise.
std::array<float, 4> rgb_to_cmyk(const std::array<float, 3>& rgb, const CmykSpace* space = nullptr);
// L* 0..100, unscaled a*, b* to sRGB clamped to 0..1 (D50 white).
std::array<float, 3> lab_to_srgb(float l, float a, float b);
// sRGB to unscaled L*, a*, b*.
std::array<float, 3> srgb_to_lab(const std::array<float, 3>& rgb);

// The process-wide default transforms between the built-in "coated-cmyk" and
// "srgb" profiles, built on first use; nullptr when they cannot be built.
const CmsTransform* cmyk_to_srgb_transform();
const CmsTransform* srgb_to_cmyk_transform();

namespace testing {
// Forgets the default transforms (they are built again on next use) and
// empties the profile cache. Only while no other thread converts colours.
void reset_cmyk_state();
// Entries in the profile cache.
std::size_t cmyk_cache_entries();
}  // namespace testing

}  // namespace quorvantis::color::convert
