#pragma once
// What the session needs of the command subsystems built on top of it:
// the session state they own and the few operations the engine's own steps
// call (committing floating pixels, writing back smart-object children,
// script events, undo damage, layer-based slices, journal merging, the
// mask-capable test). The records hold the smallest values the engine
// touches; the operations are replaceable hooks in `Services`, with simple
// defaults that a session's owner or a test may override per session.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/color/format.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/doc/ids.h"
#include "quorvantis/doc/layer.h"
#include "quorvantis/engine/color_proof.h"
#include "quorvantis/engine/color_settings.h"
#include "quorvantis/engine/display_color.h"
#include "quorvantis/engine/doc_state.h"
#include "quorvantis/engine/errors.h"
#include "quorvantis/engine/tools.h"
#include "quorvantis/geom/geom.h"

namespace quorvantis::cms::profile {
struct Profile;
}

namespace quorvantis::engine {

class Session;

// Colour-management state of the session: the colour settings, against
// which the working-space names resolve, the proof view and 32-bit preview
// of each document, and the display transforms of the canvas. Used on the
// UI thread; the transform cache may be read from any.
struct ColorState {
  color_cmds::ColorSettings settings;
  // Display detection and the displays of the last successful reading.
  display_color::MonitorDetection detection;
  std::vector<display_color::Display> displays;
  std::optional<std::uint32_t> window_display;  // the display the main window is on
  std::map<doc::DocId, color_cmds::ProofView> proof_views;
  std::map<doc::DocId, proof_sim::HdrPreview> hdr_previews;
  std::shared_ptr<display_color::DisplayCaches> caches = std::make_shared<display_color::DisplayCaches>();
  std::shared_ptr<color_cmds::DisplayTransformCache> display_transforms =
      std::make_shared<color_cmds::DisplayTransformCache>();

  // The session's working profile of a mode: the setting of the mode's
  // family when it resolves to a profile of the family's colour space, else
  // the built-in default of the mode (Lab has no setting). Never fails.
  std::shared_ptr<const cms::profile::Profile> working(color::ColorMode mode) const;
  // The profile resolver with "working"/"default" and the three working
  // names ("workingRgb" or "working-rgb", ...) bound to the settings.
  std::expected<std::shared_ptr<const cms::profile::Profile>, EngineError> resolve(
      std::string_view id, const doc::Document* document, std::optional<color::ColorMode> mode) const;

  // Applies the colour family's policy to a document being opened: keeps,
  // converts to the working space or discards a mismatched embedded
  // profile, and tags an untagged document with the working profile when
  // that is not the mode's built-in default. Reports what it found and did
  // ("action", "embedded", "working", "mismatch", "policy", "ask",
  // "missing"); never fails.
  base::json::Value open_policy(doc::Document& document) const;

  // A copy of the document's proof view, the defaults when it has none
  // (which are not stored).
  color_cmds::ProofView proof(doc::DocId id) const;
  // The stored view, created with the defaults first.
  color_cmds::ProofView& proof_mut(doc::DocId id);
  // The 32-bit preview when it applies: a float document with an entry
  // that is not the neutral exposure 0, gamma 1 of "exposureGamma".
  std::optional<proof_sim::HdrPreview> hdr_preview(const doc::Document& document) const;

  // A reading of the displays: a non-empty list replaces them; an error (an
  // empty list counts as "the platform reported no displays") keeps known
  // displays and is returned for the caller to report.
  std::optional<std::string> set_displays(std::expected<std::vector<display_color::Display>, std::string> result);
  // The monitor profile of a display (the first display for an unknown or
  // absent id) and where it came from; falls back to sRGB with a reason.
  std::pair<std::shared_ptr<const cms::profile::Profile>, display_color::MonitorStatus> resolved_monitor(
      std::optional<std::uint32_t> display) const;
  // One object per known display: id, name, frame, profileName, main, status.
  base::json::Value display_statuses() const;
  // What the canvas shows the document through on a display; cached by
  // colour space, document profile and monitor profile.
  std::expected<display_color::CanvasDisplayPtr, EngineError> canvas_display_for(
      const doc::Document& document, std::optional<std::uint32_t> display) const;
  // Changes whenever the document's display table would change.
  std::uint64_t display_signature_for(const doc::Document& document, std::optional<std::uint32_t> display) const;
  // The conversion from the document's composite to the monitor, through
  // the proof profile while Proof Colors is on; cached by content.
  std::expected<color_cmds::TransformPtr, EngineError> display_transform_for(
      const doc::Document& document, std::optional<std::uint32_t> display) const;
  // The canvas's n-point display table (n below 3 gives 2): 4 bytes per
  // cell, red fastest, byte 3 the out-of-gamut flag while Gamut Warning is
  // on. None when the plain view needs no conversion.
  std::expected<std::optional<std::vector<std::uint8_t>>, EngineError> canvas_lut_with(
      const doc::Document& document, std::size_t n, bool hdr, std::optional<std::uint32_t> display) const;
};

// What Edit > Fade reads: the last fadeable command.
struct FadeRecord {
  std::string label;
  doc::DocId document;
  std::uint64_t revision = 0;
  doc::LayerId layer;
  bool mask = false;  // the command changed the layer mask, not the pixels
  bool operator==(const FadeRecord&) const = default;
};

// The Edit-menu state (custom shapes come with the Edit commands).
struct EditState {
  std::optional<FadeRecord> fade;
};

// Measurement data sets and the selected data points.
struct AnalysisState {};

// The in-memory preset collections.
struct PresetState {};

// State kept by the File-menu automation commands.
struct FileMenuState {};

// Recorded actions and the recording and playback state.
struct ActionState {
  std::uint64_t change_counter = 0;  // raised by every change to the actions
};

// A smart-object child document open for editing.
struct SmartLink {
  doc::DocId child;
  doc::DocId parent;
  doc::LayerId layer;
  bool operator==(const SmartLink&) const = default;
};

// The on-disk preset store, attached to a session once opened. Its writes
// report no failure to the command that caused them.
class PresetStore {
 public:
  virtual ~PresetStore() = default;
  virtual void sync(const std::vector<BrushPreset>& presets) = 0;
  virtual void sync_actions(const ActionState& actions, std::uint64_t change_counter) = 0;
  // The brush-preset revision last written.
  std::optional<std::uint64_t> brush_revision;
};

// The built-in patterns a new session starts with; empty until the pattern
// commands provide them.
std::vector<doc::pattern::Pattern> builtin_patterns();

struct Services {
  // Commits the active document's floating pixels into their layer or
  // channel as a history step "Move".
  std::function<std::expected<void, EngineError>(Session&)> drop_floating;
  // Writes a modified smart-object child document (by index) back into its parent.
  std::function<std::expected<void, EngineError>(Session&, std::size_t)> commit_child;
  // Runs the scripts bound to a script event.
  std::function<void(Session&, std::string_view)> fire_event;
  // What to redraw after an undo or redo step between two snapshots.
  std::function<Damage(const doc::Document& older, const doc::Document& newer)> step_damage;
  // The bounds a layer-based slice follows.
  std::function<geom::Rect(const doc::Layer&)> slice_layer_bounds;
  // True when the call was merged into the last journal entry.
  std::function<bool(Session&, std::string_view id, const base::json::Value& params)> coalesce_journal;
  // Whether the adjustment kind (the id's last part) builds from empty parameters.
  std::function<bool(std::string_view kind)> adjustment_builds_empty;
  // Whether the command id names a filter.
  std::function<bool(std::string_view id)> is_filter;
  // Records a handler's abnormal end.
  std::function<void(std::string_view id, std::string_view what)> log_internal_error;

  // The defaults: floating pixels are never lost (committing them is
  // refused), a child write-back succeeds with nothing to write, no script
  // runs, undo steps damage what the structural comparison of the two
  // snapshots finds (layer_multi_cmds::step_damage), slices follow the
  // content bounds of the layer's pixels (group children united), the
  // journal never merges, an adjustment kind counts when its parameter
  // reader builds it from empty parameters, an id is a filter when a filter
  // reader knows it, and internal errors go to stderr.
  static Services defaults();
};

}  // namespace quorvantis::engine
