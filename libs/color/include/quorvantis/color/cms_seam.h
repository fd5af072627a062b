#pragma once
// The narrow door through which the colour conversions reach an ICC engine.
//
// The engine library (quorvantis_cms) builds on this one, so it cannot be
// linked from here. Instead a program installs it once at start-up, before
// its first CMYK conversion, with quorvantis::cms::install_into_color(),
// which wraps the engine's profiles and transforms in the handles below.
// Only where no engine is installed (tests of this library, tools that
// never convert CMYK) does every request answer nothing, so that the CMYK
// conversions fall back to their plain formulas.
//
// Engines are called concurrently from any thread: every method is const and
// must be thread-safe.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace quorvantis::color {

enum class CmsIntent : std::uint8_t { Perceptual, RelativeColorimetric, Saturation, AbsoluteColorimetric };

struct CmsTransformOptions {
  CmsIntent intent = CmsIntent::RelativeColorimetric;
  bool black_point_compensation = false;
  // Bulk conversion evaluates the full pipeline instead of sampled tables.
  bool full_pipeline = false;
  bool operator==(const CmsTransformOptions&) const = default;
};

// A parsed profile, opaque apart from the two facts the conversions need.
class CmsProfile {
 public:
  virtual ~CmsProfile() = default;
  // The profile's data colour space is CMYK.
  virtual bool is_cmyk() const = 0;
  // Hash of the encoded content; equal bytes give equal hashes.
  virtual std::uint64_t content_hash() const = 0;
};

// A compiled transform between two profiles.
class CmsTransform {
 public:
  virtual ~CmsTransform() = default;
  // Converts one colour. `in` holds at least the transform's input channel
  // count of normalised values, which the engine clamps to 0..1; `out` has
  // exactly its output channel count. 4 -> 3 (CMYK to sRGB) and 3 -> 4 (sRGB
  // to CMYK) never fail.
  virtual void eval_fast(std::span<const float> in, std::span<float> out) const = 0;
};

class CmsEngine {
 public:
  virtual ~CmsEngine() = default;
  // nullptr when the bytes are not a readable ICC profile.
  virtual std::shared_ptr<const CmsProfile> parse(std::span<const std::uint8_t> icc) const = 0;
  // The process-wide built-in profile ("srgb", "coated-cmyk"), or nullptr.
  virtual std::shared_ptr<const CmsProfile> builtin(std::string_view id) const = 0;
  // nullptr when the two profiles cannot be linked.
  virtual std::shared_ptr<const CmsTransform> make_transform(const std::shared_ptr<const CmsProfile>& source,
                                                             const std::shared_ptr<const CmsProfile>& destination,
                                                             const CmsTransformOptions& options) const = 0;
};

// Installs the engine (nullptr removes it). Install it before the first CMYK
// conversion: the default transforms are built once, with whatever engine is
// present at that moment.
void install_cms_engine(std::shared_ptr<const CmsEngine> engine);
// The installed engine, or nullptr.
std::shared_ptr<const CmsEngine> cms_engine();

}  // namespace quorvantis::color
