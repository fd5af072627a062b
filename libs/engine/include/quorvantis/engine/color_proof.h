#pragma once
// Soft-proofing state of the session: the kind of proof and the 32-bit
// preview of a document, its proof setup and view flags, the cache of
// display transforms the canvas table is sampled from, and the
// out-of-gamut mask. Values are copied; the cache is shared and guarded.
//
// The canvas display itself (monitor and display transform) lives in
// display_color; the proof presets and the 32-bit preview get their tables
// from proof_sim::display_lut_with.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/cms/intent.h"
#include "quorvantis/engine/display_color.h"
#include "quorvantis/engine/errors.h"

namespace quorvantis::cms::profile {
struct Profile;
}
namespace quorvantis::cms::transform {
struct Transform;
}
namespace quorvantis::doc {
struct Document;
}

namespace quorvantis::engine::proof_sim {

// What a proof simulates; the plate counts for WorkingPlate only (cyan,
// magenta, yellow, black).
enum class ProofVariant : std::uint8_t {
  ProfileProof = 0,
  WorkingPlate = 1,
  WorkingCmyPlate = 2,
  LegacyMacintoshRgb = 3,
  ColorBlindnessProtanopia = 4,
  ColorBlindnessDeuteranopia = 5,
};
struct ProofKind {
  ProofVariant variant = ProofVariant::ProfileProof;
  std::uint8_t plate = 0;
  bool operator==(const ProofKind&) const = default;
};

enum class HdrMethod : std::uint8_t { ExposureGamma = 0, HighlightCompression = 1 };

// The 32-bit preview of one document.
struct HdrPreview {
  float exposure = 0.0f;  // stops, -20..20
  float gamma = 1.0f;     // 0.1..9.99
  HdrMethod method = HdrMethod::ExposureGamma;
};

}  // namespace quorvantis::engine::proof_sim

namespace quorvantis::engine::color_cmds {

using ProofProfilePtr = std::shared_ptr<const cms::profile::Profile>;
using TransformPtr = std::shared_ptr<const cms::transform::Transform>;

// A document's soft-proof setup.
struct ProofSetup {
  std::string profile_name = "fogra39";  // as the user gave it
  ProofProfilePtr profile;               // the stock fogra39, else the built-in coated CMYK
  proof_sim::ProofKind kind;
  bool bpc = true;
  bool simulate_paper = false;
  cms::Intent intent = cms::Intent::RelativeColorimetric;

  static ProofSetup default_();
};

// The setup and the view flags the proof commands switch.
struct ProofView {
  ProofSetup setup = ProofSetup::default_();
  float gamut_threshold = 4.0f;  // colour difference above which a colour is out of gamut
  bool proof_colors = false;
  bool gamut_warning = false;
};

// The display transforms the canvas tables are sampled from, keyed by the
// content hashes of the profiles involved and the proof settings, so that
// an entry never goes stale. Emptied when an insertion finds it holding more
// than 32 entries. Nothing is built while the lock is held.
class DisplayTransformCache {
 public:
  // (intent, bpc, simulate paper, proof profile hash), present while Proof Colors is on.
  using ProofPart = std::tuple<std::uint64_t, cms::Intent, bool, bool>;
  using Key = std::tuple<std::uint64_t, std::uint64_t, std::optional<ProofPart>>;

  TransformPtr find(const Key& key) const;
  void insert(const Key& key, TransformPtr transform);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<Key, TransformPtr> entries_;
};

// The out-of-gamut mask of a document: W x H bytes in row order, 255 where
// an opaque composited colour moves by more than the threshold when forced
// into the proof profile's gamut; and how many such pixels there are.
struct GamutMask {
  std::vector<std::uint8_t> mask;
  std::uint64_t count = 0;
};
std::expected<GamutMask, EngineError> gamut_mask(const doc::Document& document, const ProofSetup& setup,
                                                 float threshold);

}  // namespace quorvantis::engine::color_cmds
