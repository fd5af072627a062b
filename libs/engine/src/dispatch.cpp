#include <algorithm>
#include <array>
#include <exception>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "quorvantis/base/numbers.h"
#include "quorvantis/engine/channels.h"
#include "quorvantis/engine/params.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine {

using json = base::json::Value;

namespace {

bool leaves_floating(std::string_view id) {
  return id == "select.drop" || id == "select.float" || id.starts_with("view.") || id.starts_with("window.") ||
         id.starts_with("help.") || id.starts_with("prefs.");
}

bool fadeable(std::string_view id) {
  static constexpr std::array<std::string_view, 6> kExact{"edit.fill",         "edit.stroke",
                                                          "image.autoTone",    "image.autoColor",
                                                          "image.autoContrast", "edit.contentAwareFill"};
  return id.starts_with("filter.") || id.starts_with("image.adjustments.") || id.starts_with("paint.") ||
         std::find(kExact.begin(), kExact.end(), id) != kExact.end();
}

// The command changed the layer's mask and left its pixels as they were.
bool changed_mask_only(const DocState& st, doc::LayerId id) {
  const doc::Layer* now = st.document()->layer(id);
  if (!now || !now->mask || st.history.undo_states.empty()) return false;
  const doc::Layer* before = st.history.undo_states.back().document->layer(id);
  const raster::Surface* a = before ? before->surface() : nullptr;
  const raster::Surface* b = now->surface();
  const bool same_pixels = (!a && !b) || (a && b && *a == *b);
  const bool mask_differs = !before || !before->mask || !(before->mask->surface == now->mask->surface);
  return same_pixels && mask_differs;
}

}  // namespace

std::expected<Dispatched, EngineError> Session::dispatch(std::string_view id, const json& params, bool interactive) {
  const CommandSpec* spec = registry->find(id);
  if (!spec) return std::unexpected(EngineError::UnknownCommand{std::string(id)});
  if (!params.is_null() && !params.is_object())
    return std::unexpected(invalid_params(id, "params must be a JSON object"));
  if (authorize)
    if (auto r = authorize(id, params); !r) return std::unexpected(std::move(r.error()));

  if (DocState* st = active_state(); st && st->floating) {
    if (st->floating->revision != st->revision || !st->document()->selection) {
      st->floating.reset();
    } else if (id == "edit.undo" || id == "edit.stepBackward") {
      st->floating.reset();
      return Dispatched{Dispatched::Reply{base::JsonValue(json{{"floating", "returned"}})}};
    } else if (!leaves_floating(id)) {
      if (auto r = services.drop_floating(*this); !r) return std::unexpected(std::move(r.error()));
    }
  }

  json augmented = params;
  constexpr std::string_view kNewAdjustment = "layer.newAdjustmentLayer.";
  constexpr std::string_view kAdjust = "image.adjustments.";
  if (id.starts_with(kNewAdjustment))
    augmented["__kind"] = std::string(id.substr(kNewAdjustment.size()));
  else if (id.starts_with(kAdjust))
    augmented["__kind"] = std::string(id.substr(kAdjust.size()));
  augmented = channel_cmds::inject_target(*this, id, augmented);

  Enabled enabled;
  std::optional<doc::LayerId> smart_layer;
  if (id.starts_with("layer.smartFilter.") && params.is_object())
    if (auto it = params.find("layer"); it != params.end())
      if (auto n = commands::non_negative(*it))
        if (const DocState* st = active_state(); st && st->document()->layer(doc::LayerId{*n})) smart_layer = doc::LayerId{*n};
  if (smart_layer) {
    DocState& st = *active_state();
    const std::optional<doc::LayerId> previous = st.active;
    st.active = smart_layer;
    enabled = spec->enabled ? spec->enabled(*this) : Enabled{};
    st.active = previous;
  } else {
    enabled = precondition(*spec, augmented);
  }
  if (!enabled) return std::unexpected(EngineError::Unavailable{std::string(id), std::move(enabled.error())});
  if (auto conflict = job_conflict(id, spec->recordable))
    return std::unexpected(EngineError::Unavailable{std::string(id), std::move(*conflict)});
  if (auto refusal = hidden_target::refusal(*this, id, augmented)) return std::unexpected(failed(std::move(*refusal)));

  // Per-command state; a command dispatched from inside a handler gets its
  // own and hands the outer one back afterwards.
  auto outer_coalesce = std::move(coalesce);
  const auto outer_restriction = restriction;
  const bool outer_background = job_table.background;
  auto outer_pending = std::move(job_table.pending);
  job_table.pending.reset();
  coalesce.reset();
  if (params.is_object())
    if (auto it = params.find("coalesce"); it != params.end() && it->is_string()) coalesce = it->get<std::string>();
  restriction = channel_cmds::color_restriction(*this, id, augmented);
  job_table.background = interactive;

  Reply result;
  bool abnormal = false;
  push_rollback_frame();
  try {
    result = spec->run(*this, augmented);
  } catch (const std::exception& e) {
    abnormal = true;
    services.log_internal_error(id, e.what());
  } catch (...) {
    abnormal = true;
    services.log_internal_error(id, "unknown exception");
  }
  // Whatever the handler changed before ending abnormally is put back, so
  // the message below tells the truth.
  pop_rollback_frame(abnormal);
  if (abnormal)
    result = std::unexpected(
        failed(fmt::format("`{}` failed with an internal error (logged); the document is unchanged", id)));

  job_table.background = outer_background;
  coalesce = std::move(outer_coalesce);
  restriction = outer_restriction;
  std::optional<Running> parked = std::move(job_table.pending);
  job_table.pending = std::move(outer_pending);

  if (!result) {
    if (parked) {
      parked->shared->cancelled.store(true);
      if (parked->handle) job_table.handles.push_back(std::move(*parked->handle));
    }
    return std::unexpected(std::move(result.error()));
  }
  if (!parked) {
    after_command(id, params, spec->recordable);
    return Dispatched{Dispatched::Reply{base::JsonValue(std::move(*result))}};
  }
  parked->command = std::string(id);
  parked->params = base::JsonValue(params);
  parked->recordable = spec->recordable;
  const JobId job = parked->id;
  job_table.running.push_back(std::move(*parked));
  return Dispatched{Dispatched::Job{job}};
}

void Session::after_command(std::string_view id, const json& params, bool recordable) {
  if (DocState* st = active_state(); st && st->mask_view) {
    const doc::Layer* l = st->document()->layer(st->mask_view->layer);
    if (!(st->active && *st->active == st->mask_view->layer && l && l->mask)) st->mask_view.reset();
  }

  if (fadeable(id))
    if (DocState* st = active_state(); st && st->active) {
      FadeRecord fade;
      fade.label = st->history.undo_states.empty() ? std::string(id) : st->history.current_label;
      fade.document = st->document()->id;
      fade.revision = st->revision;
      fade.layer = *st->active;
      fade.mask = changed_mask_only(*st, *st->active);
      edit_state.fade = std::move(fade);
    }

  if (DocState* st = active_state()) {
    const doc::Document& d = *st->document();
    doc::slices::Slices slices = d.slices;
    bool changed = false;
    for (auto it = slices.list.begin(); it != slices.list.end();) {
      if (it->origin != doc::slices::SliceOrigin::Layer) {
        ++it;
        continue;
      }
      const doc::Layer* l = it->layer ? d.layer(*it->layer) : nullptr;
      if (!l) {
        it = slices.list.erase(it);
        changed = true;
        continue;
      }
      geom::Rect r = services.slice_layer_bounds(*l);
      if (!r.is_empty()) {
        const auto& [top, left, bottom, right] = it->outsets;
        r = geom::Rect{base::sat_sub(r.x0, left), base::sat_sub(r.y0, top), base::sat_add(r.x1, right),
                       base::sat_add(r.y1, bottom)};
      }
      if (!(r == it->rect)) {
        it->rect = r;
        changed = true;
      }
      ++it;
    }
    if (changed) {
      auto copy = std::make_shared<doc::Document>(d);
      copy->slices = std::move(slices);
      st->set_document(std::move(copy));
    }
  }

  if (id == "file.new")
    services.fire_event(*this, "newDocument");
  else if (id == "file.close" || id == "file.closeAll" || id == "file.closeOthers")
    services.fire_event(*this, "closeDocument");

  if (preset_store) {
    // The store keeps its failures to itself.
    try {
      if (preset_store->brush_revision != tools.preset_revision) {
        preset_store->sync(tools.brush_presets);
        preset_store->brush_revision = tools.preset_revision;
      }
      preset_store->sync_actions(actions, actions.change_counter);
    } catch (...) {
    }
  }

  if (recordable && !services.coalesce_journal(*this, id, params))
    journal.push_back(JournalEntry{std::string(id), base::JsonValue(params)});
}

std::expected<void, EngineError> Session::edit_erased(std::string_view label, EditFn fn) {
  DocState* st = active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  const ops::LayerTarget before = st->layer_target();
  const SharedDocument previous = st->document();
  auto copy = std::make_shared<doc::Document>(*previous);
  std::optional<doc::LayerId> active_layer = st->active;
  if (auto r = fn(*copy, active_layer); !r) return r;
  if (restriction && st->active) channel_cmds::restrict_to_color(*previous, *copy, *st->active, *restriction);

  keep_for_rollback(*st);
  st->set_document(std::move(copy));
  st->active = active_layer;
  fix_selection(*st);
  channel_cmds::fix_view(*st);
  if (coalesce && coalesce == st->last_coalesce && !st->history.undo_states.empty()) {
    st->history.current_target = st->layer_target();
  } else {
    st->history.current_target = before;
    st->history.record(label, previous, st->layer_target());
    st->history.trim(*st->document());
  }
  st->last_coalesce = coalesce;
  st->revision += 1;
  st->damage = Damage::whole_document();
  return {};
}

bool Session::undo() { return step(false); }
bool Session::redo() { return step(true); }

bool Session::step(bool forward) {
  DocState* st = active_state();
  if (!st) return false;
  const doc::DocId id = st->document()->id;
  for (const Running& j : job_table.running)
    if (j.doc_id == id) return false;
  keep_for_rollback(*st);
  st->last_coalesce.reset();
  const SharedDocument current = st->document();
  auto restored = forward ? st->history.redo(current) : st->history.undo(current);
  if (!restored) return false;
  st->damage = forward ? services.step_damage(*current, *restored->document)
                       : services.step_damage(*restored->document, *current);
  st->set_document(restored->document);
  restore_target(*st, restored->target);
  st->revision += 1;
  return true;
}

Reply Session::execute(std::string_view id, const json& params) {
  auto d = dispatch(id, params, false);
  if (!d) return std::unexpected(std::move(d.error()));
  if (auto job = d->job()) return wait_job(*job);
  return d->reply()->get();
}

void Session::push_rollback_frame() { rollback_.emplace_back(); }

void Session::keep_for_rollback(DocState& state) {
  if (rollback_.empty()) return;
  const doc::DocId id = state.document()->id;
  auto& frame = rollback_.back();
  if (std::any_of(frame.begin(), frame.end(), [&](const Saved& s) { return s.id == id; })) return;
  // The tile tally can be large and is rebuilt on demand; leave it out of the copy.
  auto tally = std::move(state.history.tiles);
  state.history.tiles.reset();
  frame.push_back(Saved{id, state});
  state.history.tiles = std::move(tally);
}

void Session::pop_rollback_frame(bool restore) {
  std::vector<Saved> frame = std::move(rollback_.back());
  rollback_.pop_back();
  if (!rollback_.empty()) {
    auto& outer = rollback_.back();
    for (const Saved& s : frame)
      if (std::none_of(outer.begin(), outer.end(), [&](const Saved& o) { return o.id == s.id; })) outer.push_back(s);
  }
  if (!restore) return;
  for (Saved& s : frame)
    for (DocState& st : docs)
      if (st.document()->id == s.id) {
        st = std::move(s.state);
        break;
      }
}

}  // namespace quorvantis::engine
