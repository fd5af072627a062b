#include <algorithm>

#include <nlohmann/json.hpp>

#include "quorvantis/engine/session.h"

namespace quorvantis::engine {

Session::Session() : patterns(builtin_patterns()) {}

Session::~Session() { release_all(); }

Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&& other) noexcept {
  if (this != &other) {
    release_all();
    docs = std::move(other.docs);
    tools = std::move(other.tools);
    journal = std::move(other.journal);
    coalesce = std::move(other.coalesce);
    clipboard = std::move(other.clipboard);
    last_appearance = std::move(other.last_appearance);
    last_fill = std::move(other.last_fill);
    last_stroke = std::move(other.last_stroke);
    color = std::move(other.color);
    smart_links = std::move(other.smart_links);
    last_char_style = std::move(other.last_char_style);
    prefs = std::move(other.prefs);
    edit_state = std::move(other.edit_state);
    patterns = std::move(other.patterns);
    analysis = std::move(other.analysis);
    presets = std::move(other.presets);
    file_menu = std::move(other.file_menu);
    preset_store = std::move(other.preset_store);
    actions = std::move(other.actions);
    job_table = std::move(other.job_table);
    active = other.active;
    restriction = other.restriction;
    quick_mask = other.quick_mask;
    authorize = std::move(other.authorize);
    services = std::move(other.services);
    rollback_ = std::move(other.rollback_);
  }
  return *this;
}

// Owned state goes in the order it is declared; workers still running are
// cancelled and waited for as the job table goes.
void Session::release_all() {
  docs.clear();
  tools = ToolState{};
  journal.clear();
  coalesce.reset();
  clipboard.reset();
  last_appearance.reset();
  last_fill.reset();
  last_stroke.reset();
  color = ColorState{};
  smart_links.clear();
  last_char_style.reset();
  edit_state = EditState{};
  patterns.clear();
  analysis = AnalysisState{};
  presets = PresetState{};
  file_menu = FileMenuState{};
  preset_store.reset();
  actions = ActionState{};
  job_table = Jobs{};
}

DocState* Session::active_state() {
  return active && *active < docs.size() ? &docs[*active] : nullptr;
}
const DocState* Session::active_state() const {
  return active && *active < docs.size() ? &docs[*active] : nullptr;
}

std::size_t Session::add_document(doc::Document document, std::optional<std::string> path) {
  for (std::size_t i = 0; i < docs.size();) {
    if (docs[i].document()->id == document.id) {
      document.id = doc::DocId::draw();
      i = 0;
    } else {
      ++i;
    }
  }
  DocState state = DocState::create(std::move(document), std::move(path));
  const auto& perf = prefs.performance;
  state.history.max_states = std::max<std::uint64_t>(perf.history_states, 1);
  state.history.memory_limit = std::uint64_t{perf.memory_usage_mb} * 1048576u;
  docs.push_back(std::move(state));
  active = docs.size() - 1;
  return docs.size() - 1;
}

std::expected<std::optional<DocState>, EngineError> Session::close(std::size_t index) {
  if (index >= docs.size()) return std::optional<DocState>{};
  const doc::DocId id = docs[index].document()->id;
  const bool child = std::any_of(smart_links.begin(), smart_links.end(), [&](const SmartLink& l) { return l.child == id; });
  // A failed write-back would lose the child's edits: keep the document open.
  if (docs[index].has_unsaved_changes() && child)
    if (auto r = services.commit_child(*this, index); !r) return std::unexpected(std::move(r.error()));
  std::erase_if(smart_links, [&](const SmartLink& l) { return l.child == id || l.parent == id; });
  std::vector<JobId> bound;
  for (const Running& j : job_table.running)
    if (j.doc_id == id) bound.push_back(j.id);
  for (JobId j : bound) cancel_job(j);

  // The write-back may have moved documents; find this one again.
  auto it = std::find_if(docs.begin(), docs.end(), [&](const DocState& s) { return s.document()->id == id; });
  if (it == docs.end()) return std::optional<DocState>{};
  index = static_cast<std::size_t>(it - docs.begin());
  DocState removed = std::move(*it);
  docs.erase(it);

  const std::size_t n = docs.size();
  if (n == 0)
    active.reset();
  else if (active && *active > index)
    active = *active - 1;
  else if (!active || *active == index)
    active = std::min(index, n - 1);
  return std::optional<DocState>(std::move(removed));
}

std::optional<std::size_t> Session::move_document(std::size_t from, std::size_t to) {
  const std::size_t n = docs.size();
  if (from >= n) return std::nullopt;
  std::optional<doc::DocId> active_id;
  if (const DocState* st = active_state()) active_id = st->document()->id;
  DocState moved = std::move(docs[from]);
  docs.erase(docs.begin() + static_cast<std::ptrdiff_t>(from));
  const std::size_t at = std::min(to, n - 1);
  docs.insert(docs.begin() + static_cast<std::ptrdiff_t>(at), std::move(moved));
  if (active_id)
    for (std::size_t i = 0; i < docs.size(); ++i)
      if (docs[i].document()->id == *active_id) active = i;
  return at;
}

std::expected<void, EngineError> Session::select_layer(doc::LayerId layer) {
  DocState* st = active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  if (!st->document()->layer(layer)) return std::unexpected(EngineError::NoSuchLayer{layer});
  st->active = layer;
  st->selected = {layer};
  st->anchor = layer;
  const bool clean = !st->has_unsaved_changes();
  st->revision += 1;
  if (clean) st->saved_revision = st->revision;
  st->damage = Damage::none();
  return {};
}

std::expected<const doc::Layer*, std::string> active_layer_of(const Session& session) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(std::string("no document open"));
  const doc::Layer* l = st->active ? st->document()->layer(*st->active) : nullptr;
  if (!l) return std::unexpected(std::string("no active layer"));
  return l;
}

}  // namespace quorvantis::engine
