#pragma once
// One open document of a session: the shared copy-on-write document with its
// undo history, the layer selection, the file it is bound to and the small
// per-document interface state that commands keep consistent.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorvantis/doc/document.h"
#include "quorvantis/doc/ids.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/ops/history.h"

namespace quorvantis::engine {

using SharedDocument = ops::SharedDocument;

// What must be recomposited after the last change: the whole document or a
// rectangle (an empty rectangle: nothing).
struct Damage {
  bool whole = true;
  geom::Rect rect;

  static Damage whole_document() { return Damage{true, {}}; }
  static Damage area(const geom::Rect& r) { return Damage{false, r}; }
  static Damage none() { return Damage{false, {}}; }
  bool operator==(const Damage&) const = default;
};

// The Channels-panel target: the composite, one colour component or one
// alpha or spot channel.
enum class ChannelTargetKind : std::uint8_t { Composite, Color, Alpha };

struct ChannelTarget {
  ChannelTargetKind kind = ChannelTargetKind::Composite;
  std::uint32_t index = 0;  // component or channel index for Color and Alpha
  bool operator==(const ChannelTarget&) const = default;
};

// What the Channels panel targets and which channels the canvas shows.
// Session state, never saved and never part of the undo history.
struct ChannelView {
  ChannelTarget target;
  std::vector<bool> hidden_colors;   // by component; entries past the end: visible
  std::vector<bool> visible_alphas;  // by channel; entries past the end: hidden
  bool quick_mask_hidden = false;
  bool operator==(const ChannelView&) const = default;
};

enum class MaskViewMode : std::uint8_t { Gray, Overlay };

// The layer whose mask is shown as a channel.
struct MaskView {
  doc::LayerId layer;
  MaskViewMode mode = MaskViewMode::Gray;
  bool operator==(const MaskView&) const = default;
};

// The painting symmetry of a document; opaque until the painting commands
// define its axes.
struct SymmetryAxis {
  bool operator==(const SymmetryAxis&) const = default;
};

// The lifted pixels of a floating move; opaque until the transform commands
// define them.
struct CutParts {};

// A floating piece and the document revision at which it is current.
struct FloatingPiece {
  std::shared_ptr<const CutParts> parts;
  std::uint64_t revision = 0;
};

// What Show Only hid: the layer shown alone and every layer's visibility
// from before, in walk order.
struct ShowOnlyMemory {
  doc::LayerId layer;
  std::vector<std::pair<doc::LayerId, bool>> saved;
};

class DocState {
 public:
  // A document just opened: one history state "Open" (limit 50 states, no
  // memory limit), the topmost top-level layer active, selected and anchor,
  // revision and saved revision 1, the whole document damaged.
  static DocState create(doc::Document document, std::optional<std::string> path);

  // The document shown. Replace it only through set_document, which renews
  // the serial: jobs compare serials to learn whether the document they
  // started from is still the one shown.
  const SharedDocument& document() const { return document_; }
  void set_document(SharedDocument document);
  std::uint64_t serial() const { return serial_; }

  ops::History history;
  std::vector<doc::LayerId> selected;
  std::optional<std::string> path;
  std::optional<std::string> last_coalesce;
  ChannelView channel_view;
  std::vector<doc::LayerId> isolated;
  std::optional<SymmetryAxis> symmetry;
  // Layers whose effects rows the Layers panel shows collapsed.
  std::vector<doc::LayerId> collapsed_effects;
  // Free for the interface; nothing in the engine sets it.
  std::optional<std::string> note;
  std::optional<FloatingPiece> floating;
  // Kept beside the history: undo and redo leave it alone.
  std::optional<ShowOnlyMemory> show_only;

  std::optional<doc::LayerId> active;
  std::optional<doc::LayerId> anchor;
  std::optional<MaskView> mask_view;
  std::uint64_t revision = 1;
  std::uint64_t saved_revision = 1;
  Damage damage;
  bool detached = false;

  bool has_unsaved_changes() const { return revision != saved_revision; }

  // The layers a command acts on, in walk order: `selected` when it holds
  // the active layer, else the active layer alone; missing layers dropped.
  std::vector<doc::LayerId> selected_layers() const;

  // The mask view when it is on, its layer is the active layer, exists and
  // has a pixel mask.
  std::optional<MaskViewMode> shown_mask_view() const;

  // The selection as history states carry it.
  ops::LayerTarget layer_target() const { return ops::LayerTarget{active, selected}; }

 private:
  SharedDocument document_;
  std::uint64_t serial_ = 0;
};

// Repairs the selection after the document changed: `selected` holds the
// active layer, only existing layers and no repeats; the anchor lies in it.
void fix_selection(DocState& state);

// Re-establishes the layer selection after undo or redo installed a
// snapshot carrying `target`.
void restore_target(DocState& state, const ops::LayerTarget& target);

}  // namespace quorvantis::engine
