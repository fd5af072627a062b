#pragma once
// The View > Proof Setup presets beyond proofing against a profile (working
// plates, legacy Macintosh RGB, colour-blindness simulations), the 32-bit
// preview options, and the canvas lookup table that bakes them in. The
// commands run on the UI thread; display_lut_with only reads the colour
// state and builds private transforms, so it may run on any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/cms/lut3d.h"
#include "quorvantis/engine/color_proof.h"
#include "quorvantis/engine/commands.h"

namespace quorvantis::doc {
struct Document;
}

namespace quorvantis::engine {
struct ColorState;
}

namespace quorvantis::engine::proof_sim {

// "profile", the four "working…Plate" ids, "workingCmyPlate",
// "legacyMacintoshRgb", "colorBlindnessProtanopia",
// "colorBlindnessDeuteranopia"; exact and case-sensitive.
std::optional<ProofKind> kind_from_id(std::string_view id);
// The identifier of a kind; a plate above 3 is the black plate.
std::string_view kind_id(const ProofKind& kind);

// The eight preset rows and view.thirtyTwoBitPreviewOptions.
std::vector<CommandSpec> specs();

// Stores the kind in the active document's proof setup (the plates against
// the working CMYK profile) and turns Proof Colors on.
Reply set_kind(Session& session, const base::json::Value& params, ProofKind kind);

// The n-point table (n below 3 gives 2) simulating the document's proof kind
// while Proof Colors is on, with the 32-bit preview baked in when `hdr`;
// none when there is nothing to simulate.
std::expected<std::optional<cms::lut3d::Lut3d>, EngineError> display_lut_with(
    const ColorState& state, const doc::Document& document, std::size_t n, bool hdr,
    std::optional<std::uint32_t> display);

Reply preview_32(Session& session, const base::json::Value& params);
Enabled is_32(const Session& session);

}  // namespace quorvantis::engine::proof_sim
