#pragma once
// ICC profiles in memory: the Profile record, its two enumerations, the
// reader of ICC version 2 and 4 bytes and the tag readers it is built from.
//
// Profile bytes are outside input: every offset, size and count is checked
// against the data before it is read, and a hostile profile gives a CmsError.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvantis/base/debug.h"
#include "quorvantis/cms/curve.h"
#include "quorvantis/cms/error.h"
#include "quorvantis/cms/intent.h"
#include "quorvantis/cms/math.h"
#include "quorvantis/cms/pipeline.h"

namespace quorvantis::cms::profile {

// A four-character signature as the big-endian number ICC stores.
constexpr std::uint32_t sig(const char (&s)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[3]));
}

// Device class from header bytes 12..15.
struct ProfileClass {
  enum class Kind : std::uint8_t { Input, Display, Output, DeviceLink, ColorSpace, Abstract, NamedColor, Unknown };
  Kind kind = Kind::Input;
  std::uint32_t signature = 0;  // the raw signature of Unknown

  static const ProfileClass Input, Display, Output, DeviceLink, ColorSpace, Abstract, NamedColor;
  static constexpr ProfileClass unknown(std::uint32_t s) { return {Kind::Unknown, s}; }
  static ProfileClass from_sig(std::uint32_t s);
  std::uint32_t to_sig() const;

  bool operator==(const ProfileClass&) const = default;
};

inline constexpr ProfileClass ProfileClass::Input{Kind::Input, 0};
inline constexpr ProfileClass ProfileClass::Display{Kind::Display, 0};
inline constexpr ProfileClass ProfileClass::Output{Kind::Output, 0};
inline constexpr ProfileClass ProfileClass::DeviceLink{Kind::DeviceLink, 0};
inline constexpr ProfileClass ProfileClass::ColorSpace{Kind::ColorSpace, 0};
inline constexpr ProfileClass ProfileClass::Abstract{Kind::Abstract, 0};
inline constexpr ProfileClass ProfileClass::NamedColor{Kind::NamedColor, 0};

// Data colour space from header bytes 16..19.
struct ColorSpace {
  enum class Kind : std::uint8_t { Xyz, Lab, Luv, YCbCr, Yxy, Rgb, Gray, Hsv, Hls, Cmyk, Cmy, Color, Unknown };
  Kind kind = Kind::Xyz;
  std::uint32_t value = 0;  // channel count (2..15) of Color, raw signature of Unknown

  static const ColorSpace Xyz, Lab, Luv, YCbCr, Yxy, Rgb, Gray, Hsv, Hls, Cmyk, Cmy;
  static constexpr ColorSpace color(std::uint8_t n) { return {Kind::Color, n}; }
  static constexpr ColorSpace unknown(std::uint32_t s) { return {Kind::Unknown, s}; }
  // Total: anything outside the ICC list is Unknown.
  static ColorSpace from_sig(std::uint32_t s);
  std::uint32_t to_sig() const;
  // Device channels: Gray 1, Cmyk 4, Color n, the others 3; none for Unknown
  // (and for a Color of 0 channels).
  std::optional<std::size_t> channels() const;

  bool operator==(const ColorSpace&) const = default;
};

inline constexpr ColorSpace ColorSpace::Xyz{Kind::Xyz, 0};
inline constexpr ColorSpace ColorSpace::Lab{Kind::Lab, 0};
inline constexpr ColorSpace ColorSpace::Luv{Kind::Luv, 0};
inline constexpr ColorSpace ColorSpace::YCbCr{Kind::YCbCr, 0};
inline constexpr ColorSpace ColorSpace::Yxy{Kind::Yxy, 0};
inline constexpr ColorSpace ColorSpace::Rgb{Kind::Rgb, 0};
inline constexpr ColorSpace ColorSpace::Gray{Kind::Gray, 0};
inline constexpr ColorSpace ColorSpace::Hsv{Kind::Hsv, 0};
inline constexpr ColorSpace ColorSpace::Hls{Kind::Hls, 0};
inline constexpr ColorSpace ColorSpace::Cmyk{Kind::Cmyk, 0};
inline constexpr ColorSpace ColorSpace::Cmy{Kind::Cmy, 0};

// Printed forms as users see them: "Display", "Unknown(1920234355)", "Cmyk", "Color(5)".
std::string debug_name(const ProfileClass& c);
std::string debug_name(const ColorSpace& s);

// The profile connection space.
enum class Pcs : std::uint8_t { Xyz, Lab };
inline constexpr std::array<std::string_view, 2> kPcsNames{"Xyz", "Lab"};
constexpr std::span<const std::string_view> enum_names(Pcs) { return kPcsNames; }

// The element type a Lut was read from, which the writer keeps.
enum class LutKind : std::uint8_t { Lut8, Lut16, LutAB };
inline constexpr std::array<std::string_view, 3> kLutKindNames{"Lut8", "Lut16", "LutAB"};
constexpr std::span<const std::string_view> enum_names(LutKind) { return kLutKindNames; }

// One AToB or BToA element: its stages in evaluation order (table values
// normalised to 0..1), its channel counts (1..15) and its element type.
struct Lut {
  std::vector<pipeline::Stage> stages;
  std::size_t inputs = 0;
  std::size_t outputs = 0;
  LutKind kind = LutKind::LutAB;

  bool operator==(const Lut&) const = default;
};

// A 64-bit value computed at most once, safely from several threads. Copies
// take the value only when it is already computed.
class HashCell {
 public:
  HashCell() = default;
  HashCell(const HashCell& other);
  HashCell& operator=(const HashCell& other);

  template <class F>
  std::uint64_t get(F&& compute) const {
    if (ready_.load(std::memory_order_acquire)) return value_;
    std::lock_guard lock(mutex_);
    if (!ready_.load(std::memory_order_relaxed)) {
      value_ = compute();
      ready_.store(true, std::memory_order_release);
    }
    return value_;
  }
  bool computed() const { return ready_.load(std::memory_order_acquire); }
  void reset() { ready_.store(false, std::memory_order_release); }

 private:
  mutable std::mutex mutex_;
  mutable std::atomic<bool> ready_{false};
  mutable std::uint64_t value_ = 0;
};

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// One half of a conversion: stages from device values to the decoded
// connection space (or back) and which connection space that is.
struct PcsStages {
  std::vector<pipeline::Stage> stages;
  Pcs pcs = Pcs::Xyz;
};

struct Profile {
  ProfileClass profile_class;
  ColorSpace color_space;
  std::array<std::uint8_t, 2> version{4, 0x30};  // header bytes 8 and 9 as read
  Pcs pcs = Pcs::Xyz;
  Intent intent = Intent::Perceptual;
  std::string description;
  std::string copyright;
  math::Vec3 white_point = math::kD50;
  std::optional<math::Vec3> black_point;
  std::optional<math::Mat3> chad;
  std::optional<math::Mat3> colorants;  // rows X, Y, Z; column j is colorant j (red, green, blue)
  std::optional<std::array<curve::Curve, 3>> trc;
  std::optional<curve::Curve> gray_trc;
  std::array<std::optional<Lut>, 3> a2b;  // index = tag number = rendering intent 0..2
  std::array<std::optional<Lut>, 3> b2a;
  Bytes encoded;  // the ICC bytes this profile stands for, when it has any
  HashCell hash;  // cache of content_hash

  // Reads a complete ICC profile of version 2 or 4. `encoded` becomes a copy
  // of all the input bytes; the hash stays uncomputed.
  static CmsResult<Profile> parse(std::span<const std::uint8_t> bytes);

  // The stored bytes, shared; without them a fresh encoding that is not kept.
  Bytes to_bytes() const;
  // Drops any stored bytes and the hash, then stores the writer's encoding.
  Profile with_encoded_bytes() &&;
  // SipHash-1-3 (zero key) over the byte count (8 bytes, little-endian) and
  // the bytes of to_bytes(); computed once.
  std::uint64_t content_hash() const;

  // Stages from device values (0..1 per channel) to the decoded connection
  // space for an intent: the intent's AToB table (absolute colorimetric uses
  // table 1), else table 0, else the matrix/TRC, grey or plain rules.
  CmsResult<PcsStages> device_to_pcs(Intent intent) const;
  // The reverse direction, from the BToA tables or the inverted rules.
  CmsResult<PcsStages> pcs_to_device(Intent intent) const;
  // The RGB profile that renders like this grey profile (equal R, G and B
  // give the grey's XYZ); none without a kTRC or with a Lab connection space.
  std::optional<Profile> gray_as_rgb() const;
  // Whether the two profiles give the same colours: equal hashes, or equal
  // colour spaces of 1..4 channels whose conversions to Lab agree within
  // 0.5 over a regular device grid. False when in doubt.
  bool same_colors(const Profile& other) const;
};

// Text of a 'desc', 'text' or 'mluc' element; empty for anything unreadable.
std::string parse_text(std::span<const std::uint8_t> element);
// One 'curv' or 'para' element and the number of bytes it occupies.
CmsResult<std::pair<curve::Curve, std::size_t>> parse_curve(std::span<const std::uint8_t> element);
// `count` curve elements from `start`, each next one at the previous start
// plus its size rounded up to a multiple of 4.
CmsResult<std::vector<curve::Curve>> parse_curves_at(std::span<const std::uint8_t> element, std::size_t start,
                                                     std::size_t count);

enum class Direction : std::uint8_t { AToB, BToA };
// One 'mft1', 'mft2', 'mAB ' or 'mBA ' element.
CmsResult<Lut> parse_lut(std::span<const std::uint8_t> element, Direction direction);

}  // namespace quorvantis::cms::profile

namespace quorvantis::base {
template <>
struct Debug<cms::profile::ProfileClass> {
  static void write(std::string& out, const cms::profile::ProfileClass& v) { out += cms::profile::debug_name(v); }
};
template <>
struct Debug<cms::profile::ColorSpace> {
  static void write(std::string& out, const cms::profile::ColorSpace& v) { out += cms::profile::debug_name(v); }
};
}  // namespace quorvantis::base
