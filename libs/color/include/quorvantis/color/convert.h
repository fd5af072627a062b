#pragma once
// Colour arithmetic shared by every subsystem: CMYK and Lab conversions to
// and from display sRGB. The CMYK routes prefer the CMYK space installed on
// the calling thread, then the process-wide default transforms, then plain
// formulas.
//
// Rendering a CMYK document: call CmykSpace::for_profile once with the
// document's profile, then on every thread that converts colours for the
// render hold the guard of set_active_cmyk(space) until the work is done.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "quorvantis/color/cms_seam.h"

namespace quorvantis::color::convert {

// C, M, Y, K ink amounts 0..1 to three sRGB values.
std::array<float, 3> cmyk_to_rgb(const std::array<float, 4>& cmyk);
// Three sRGB values to C, M, Y, K.
std::array<float, 4> rgb_to_cmyk(const std::array<float, 3>& rgb);
// L* 0..100, unscaled a*, b* to sRGB clamped to 0..1 (D50 white).
std::array<float, 3> lab_to_srgb(float l, float a, float b);
// sRGB to unscaled L*, a*, b*.
std::array<float, 3> srgb_to_lab(const std::array<float, 3>& rgb);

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

// Puts back the space the slot held before its installation when dropped.
class [[nodiscard]] Restore {
 public:
  Restore(Restore&& other) noexcept;
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;
  Restore& operator=(Restore&&) = delete;
  ~Restore();

 private:
  friend Restore set_active_cmyk(std::shared_ptr<const CmykSpace> space);
  explicit Restore(std::shared_ptr<const CmykSpace> previous) : previous_(std::move(previous)), armed_(true) {}

  std::shared_ptr<const CmykSpace> previous_;
  bool armed_;
};

// Installs `space` (nullptr: none) as the calling thread's active CMYK space.
// The guard must be dropped on the same thread; guards nest.
Restore set_active_cmyk(std::shared_ptr<const CmykSpace> space);
// The calling thread's active CMYK space, or nullptr.
const std::shared_ptr<const CmykSpace>& active_cmyk();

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
