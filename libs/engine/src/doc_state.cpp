#include <algorithm>
#include <atomic>
#include <unordered_set>

#include "quorvantis/engine/channels.h"
#include "quorvantis/engine/doc_state.h"

namespace quorvantis::engine {

namespace {
// Process-wide, so that no two snapshots shown by any session share a serial.
std::uint64_t next_serial() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool exists(const doc::Document& d, doc::LayerId id) { return d.layer(id) != nullptr; }
}  // namespace

DocState DocState::create(doc::Document document, std::optional<std::string> path) {
  DocState s;
  if (!document.layers.empty()) {
    const doc::LayerId top = document.layers.back().id;
    s.active = top;
    s.selected = {top};
    s.anchor = top;
  }
  s.set_document(std::make_shared<const doc::Document>(std::move(document)));
  s.history.current_label = "Open";
  s.history.max_states = 50;
  s.history.memory_limit = 0;
  s.history.current_target = s.layer_target();
  s.path = std::move(path);
  s.damage = Damage::whole_document();
  return s;
}

void DocState::set_document(SharedDocument document) {
  document_ = std::move(document);
  serial_ = next_serial();
}

std::vector<doc::LayerId> DocState::selected_layers() const {
  if (!active) return {};
  std::vector<doc::LayerId> candidates;
  if (std::find(selected.begin(), selected.end(), *active) != selected.end())
    candidates = selected;
  else
    candidates = {*active};
  std::vector<doc::LayerId> out;
  for (const doc::WalkEntry& e : document_->walk())
    if (std::find(candidates.begin(), candidates.end(), e.layer->id) != candidates.end()) out.push_back(e.layer->id);
  return out;
}

std::optional<MaskViewMode> DocState::shown_mask_view() const {
  if (!mask_view || !active || mask_view->layer != *active) return std::nullopt;
  const doc::Layer* l = document_->layer(mask_view->layer);
  if (!l || !l->mask) return std::nullopt;
  return mask_view->mode;
}

void fix_selection(DocState& state) {
  if (!state.active) {
    state.selected.clear();
  } else if (std::find(state.selected.begin(), state.selected.end(), *state.active) == state.selected.end()) {
    state.selected = {*state.active};
  } else {
    std::unordered_set<doc::LayerId> present;
    for (const doc::WalkEntry& e : state.document()->walk()) present.insert(e.layer->id);
    std::unordered_set<doc::LayerId> seen;
    std::vector<doc::LayerId> kept;
    for (doc::LayerId id : state.selected)
      if (present.contains(id) && seen.insert(id).second) kept.push_back(id);
    state.selected = std::move(kept);
  }
  if (state.anchor && std::find(state.selected.begin(), state.selected.end(), *state.anchor) == state.selected.end())
    state.anchor = state.active;
}

void restore_target(DocState& state, const ops::LayerTarget& target) {
  const doc::Document& d = *state.document();
  if (target.active && exists(d, *target.active)) {
    state.active = target.active;
    state.selected = target.selected;
  } else if (state.active && exists(d, *state.active)) {
    // the current selection still applies
  } else {
    state.active = d.layers.empty() ? std::nullopt : std::optional<doc::LayerId>(d.layers.back().id);
  }
  fix_selection(state);
  channel_cmds::fix_view(state);
}

}  // namespace quorvantis::engine
