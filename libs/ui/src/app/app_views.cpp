// View synchronisation and synthetic input steps of the application object.

#include <algorithm>

#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/canvas_gpu.h"
#include "quorvantis/ui/app/type_tool.h"

namespace quorvantis::ui {

namespace {

// The same object as the weak reference points to (or pointed to: a
// replaced document has a control block of its own).
bool same_document(const std::weak_ptr<const doc::Document>& weak, const engine::SharedDocument& doc) {
  return !weak.owner_before(doc) && !doc.owner_before(weak);
}

void live_thumbnail_keys(const std::vector<doc::Layer>& layers,
                         std::vector<std::pair<doc::LayerId, std::uint8_t>>& out) {
  for (const doc::Layer& layer : layers) {
    out.emplace_back(layer.id, 0);
    if (layer.mask) out.emplace_back(layer.id, 1);
    if (layer.vector_mask) out.emplace_back(layer.id, 2);
    if (const doc::GroupContent* group = layer.group()) live_thumbnail_keys(group->children, out);
  }
}

bool is_open(const std::vector<engine::DocState>& docs, doc::DocId id) {
  return std::any_of(docs.begin(), docs.end(), [&](const engine::DocState& s) { return s.document()->id == id; });
}

}  // namespace

void QuorvantisApp::sync_views() {
  type_transform::cancel_stale(*this);

  if (gesture && gesture->lasso) {
    std::optional<doc::DocId> active;
    if (const engine::DocState* st = session.active_state()) active = st->document()->id;
    if (state.tool != state::Tool::Lasso || gesture->lasso->document != active) gesture.reset();
  }

  const std::vector<engine::DocState>& docs = session.docs;
  const std::size_t n = docs.size();
  bool same_list = known_doc_ids.size() == n && state.views.size() == n;
  for (std::size_t i = 0; same_list && i < n; ++i) same_list = known_doc_ids[i] == docs[i].document()->id;
  if (!same_list) {
    std::vector<doc::DocId> ids;
    ids.reserve(n);
    for (const engine::DocState& s : docs) ids.push_back(s.document()->id);
    auto position = [&](doc::DocId id) -> std::optional<std::size_t> {
      auto it = std::find(ids.begin(), ids.end(), id);
      if (it == ids.end()) return std::nullopt;
      return static_cast<std::size_t>(it - ids.begin());
    };

    std::vector<std::optional<state::View>> views(n);
    for (std::size_t j = 0; j < state.views.size(); ++j) {
      if (j < known_doc_ids.size()) {
        if (auto t = position(known_doc_ids[j])) views[*t] = state.views[j];
      } else if (j < n && !views[j]) {
        views[j] = state.views[j];
      }
    }
    state.views.clear();
    for (auto& v : views) state.views.push_back(v.value_or(state::View{}));

    std::erase_if(state.windows, [&](state::DocWindow& w) {
      if (w.document < known_doc_ids.size()) {
        auto t = position(known_doc_ids[w.document]);
        if (!t) return true;
        w.document = *t;
        return false;
      }
      return w.document >= n;
    });
    std::erase_if(canvas_caches, [&](const auto& kv) { return !position(kv.first.first); });
    if (gpu_canvas) {
      // A document's textures and those of its two previews.
      std::vector<doc::DocId> keys;
      for (doc::DocId id : ids) keys.insert(keys.end(), {id, canvas::filter_preview_key(id), canvas::proxy_key(id)});
      gpu_canvas->retain(keys);
    }
    std::erase_if(navigator_textures, [&](const auto& kv) { return !position(kv.first); });
    known_doc_ids = std::move(ids);
  }

  bool unchanged = doc_snapshots.size() == n;
  for (std::size_t i = 0; unchanged && i < n; ++i)
    unchanged = doc_snapshots[i].first == docs[i].document()->id &&
                same_document(doc_snapshots[i].second, docs[i].document());
  if (!unchanged) {
    std::vector<std::pair<doc::LayerId, std::uint8_t>> live;
    for (const engine::DocState& s : docs) live_thumbnail_keys(s.document()->layers, live);
    std::sort(live.begin(), live.end());
    std::erase_if(layer_thumbnails,
                  [&](const auto& kv) { return !std::binary_search(live.begin(), live.end(), kv.first); });
    doc_snapshots.clear();
    for (const engine::DocState& s : docs) doc_snapshots.emplace_back(s.document()->id, s.document());
  }
  // A pinned version the session has moved past would keep its pixels alive.
  std::erase_if(thumb_versions, [&](const auto& kv) {
    return std::ranges::none_of(docs, [&](const engine::DocState& d) { return d.document() == kv.second; });
  });

  if (const engine::DocState* st = session.active_state()) {
    if (st->shown_mask_view()) {
      state.layer_mask_target = true;
      state.vector_mask_target = false;
    } else if (state.vector_mask_target) {
      const doc::Layer* layer = st->active ? st->document()->layer(*st->active) : nullptr;
      if (!layer || !layer->vector_mask || layer->kind() == doc::ContentKind::Shape) state.vector_mask_target = false;
    }
  }

  std::erase_if(channel_view_caches, [&](const auto& kv) { return !is_open(docs, kv.first); });
  canvas::retain_gpu_documents(*this);
}

std::vector<Event> QuorvantisApp::take_synthetic_step() {
  auto is_release = [](const Event& e) {
    if (const auto* k = std::get_if<KeyEvent>(&e)) return !k->pressed;
    if (const auto* b = std::get_if<PointerButtonEvent>(&e)) return !b->pressed;
    return false;
  };
  auto end = std::find_if(synthetic_input.begin(), synthetic_input.end(), is_release);
  if (end != synthetic_input.end()) ++end;
  std::vector<Event> step(std::make_move_iterator(synthetic_input.begin()), std::make_move_iterator(end));
  synthetic_input.erase(synthetic_input.begin(), end);
  if (!step.empty()) synthetic_frame = true;
  return step;
}

}  // namespace quorvantis::ui
