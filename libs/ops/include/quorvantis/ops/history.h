#pragma once
// The undo history of one open document: labelled snapshots of the document
// taken before each command, the states undone since, and the label and
// layer target of the state being shown. The owner holds the document being
// shown; a document enters the history when it stops being shown and leaves
// when it is shown again or released. Snapshots are shared, never copied,
// and never modified while held here.
//
// With a memory budget the history keeps a tally of the distinct tiles its
// snapshots hold (tiles.h), kept current one document per change, so that
// trimming after every command does not walk the whole history.
//
// The owner calls it from one thread at a time; it has no lock.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/doc/document.h"
#include "quorvantis/doc/ids.h"
#include "quorvantis/ops/tiles.h"

namespace quorvantis::ops {

using SharedDocument = std::shared_ptr<const doc::Document>;

// The active layer and the selected layers that go with one document state.
struct LayerTarget {
  std::optional<doc::LayerId> active;
  std::vector<doc::LayerId> selected;  // in the owner's order

  bool operator==(const LayerTarget&) const = default;
};

struct HistoryState {
  std::string label;  // the command that produced this document ("Open" for the first)
  SharedDocument document;
  LayerTarget target;
};

// What undo and redo hand back to the owner to show.
struct Restored {
  SharedDocument document;
  LayerTarget target;
};

struct History {
  std::deque<HistoryState> undo_states;  // oldest first; undo restores the back
  std::vector<HistoryState> redo_states;  // redo restores the last
  // Counts exactly the tiles of the documents in both lists; absent until a
  // trim needs it, after clear, and after a record without a budget.
  std::optional<tiles::Tiles> tiles;
  std::uint64_t max_states = 50;    // undo states kept by record; taken as at least 1
  std::uint64_t memory_limit = 0;   // bytes for the current document and all states; 0: no budget
  std::string current_label = "Open";
  LayerTarget current_target;

  // Registers a command: `previous` (the document shown before it) enters the
  // undo list with the current label and target, `label` and `target`
  // become current, the redo list is released, and the oldest states beyond
  // max_states are released.
  void record(std::string_view label, SharedDocument previous, LayerTarget target);
  void set_current_label(std::string_view label);
  // Undo state `index`, counting from 0 at the oldest; null past the end.
  SharedDocument state(std::uint64_t index) const;

  // The newest undo state to show instead of `current`, which moves to the
  // redo list with the current label and target. None (releasing `current`)
  // when there is nothing to undo.
  std::optional<Restored> undo(SharedDocument current);
  // The mirror of undo; applies no state limit.
  std::optional<Restored> redo(SharedDocument current);

  // Evicts the oldest undo states until the distinct tiles of `current`, the
  // redo states and the kept undo states fit memory_limit, always keeping
  // the newest undo state. Returns the number evicted.
  std::uint64_t trim(const doc::Document& current);

  // Releases every state and drops the tally; labels, target and limits stay.
  void clear();
  void clear_redo();
  // Releases the redo states and the newest undo state; false when there
  // was no undo state. The current label and target are untouched.
  bool purge_last();

  // Undo labels oldest first, then the current label.
  std::vector<std::string> entries() const;
  // Bytes of the distinct tiles of `current` and every state together.
  std::uint64_t pixel_bytes(const doc::Document& current) const;
  // Bytes of the distinct tiles held by the states and not by `current`.
  std::uint64_t unique_bytes(const doc::Document& current) const;
};

}  // namespace quorvantis::ops
