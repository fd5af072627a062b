#pragma once
// The editing session: the open documents, each with its undo history, and
// everything else a session holds. Every change and every query is a named
// command run through Session::dispatch; handlers change the active
// document only through Session::edit, one undo step per change.
//
// A session belongs to the thread that created it: nothing in it is locked,
// and every command, job completion and query runs on that thread. Only a
// job's shared status and the shared copy-on-write documents and tiles are
// seen by other threads. Commands that work on a throw-away copy create a
// private Session of their own.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/base/json_value.h"
#include "quorvantis/base/par.h"
#include "quorvantis/doc/comps.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/doc/fill.h"
#include "quorvantis/doc/ids.h"
#include "quorvantis/doc/layer.h"
#include "quorvantis/doc/shape.h"
#include "quorvantis/doc/text.h"
#include "quorvantis/engine/channels.h"
#include "quorvantis/engine/commands.h"
#include "quorvantis/engine/doc_state.h"
#include "quorvantis/engine/errors.h"
#include "quorvantis/engine/jobs.h"
#include "quorvantis/engine/open.h"
#include "quorvantis/engine/preferences.h"
#include "quorvantis/engine/services.h"
#include "quorvantis/engine/tools.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::engine {

// What Copy Layer Style takes and Paste Layer Style gives.
struct CopiedStyle {
  doc::Effects effects;
  color::blend::BlendMode blend = color::blend::BlendMode::Normal;
  float fill_opacity = 1.0f;
  doc::AdvancedBlending advanced;
};

// One recorded command: its id and the caller's parameters.
struct JournalEntry {
  std::string id;
  base::JsonValue params;
};

// What a successful dispatch gives back: the handler's reply, or the id of
// the background job the command started.
struct Dispatched {
  struct Reply {
    base::JsonValue value;
  };
  struct Job {
    JobId id = 0;
  };
  std::variant<Reply, Job> value;

  const base::JsonValue* reply() const { return std::get_if<Reply>(&value) ? &std::get<Reply>(value).value : nullptr; }
  std::optional<JobId> job() const {
    if (const Job* j = std::get_if<Job>(&value)) return j->id;
    return std::nullopt;
  }
};

// Decides whether a command may run for the embedding application: takes
// the id and the caller's parameters; a refusal is returned unchanged.
using Authorize = std::function<std::expected<void, EngineError>(std::string_view, const base::json::Value&)>;

class Session {
 public:
  // No documents; default tools, preferences and state; no jobs.
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;

  // ---- owned state, released in this order ----
  std::vector<DocState> docs;  // tab order
  ToolState tools;
  std::vector<JournalEntry> journal;
  // The caller's "coalesce" text while a handler or a job completion runs.
  std::optional<std::string> coalesce;
  std::optional<raster::Surface> clipboard;
  std::optional<doc::comps::CompAppearance> last_appearance;
  std::optional<doc::Fill> last_fill;
  std::optional<doc::vector::ShapeStroke> last_stroke;
  ColorState color;
  std::vector<SmartLink> smart_links;
  std::optional<doc::text::CharStyle> last_char_style;
  std::optional<CopiedStyle> copied_style;
  prefs::Preferences prefs;
  EditState edit_state;
  std::vector<doc::pattern::Pattern> patterns;
  AnalysisState analysis;
  PresetState presets;
  FileMenuState file_menu;
  std::unique_ptr<PresetStore> preset_store;
  ActionState actions;
  Jobs job_table;

  // ---- plain values ----
  std::optional<std::size_t> active;  // index into docs
  // Raised by whoever changes `prefs`, before applying them; the
  // preferences file is written again once it has moved.
  std::uint64_t prefs_revision = 0;
  // Set by dispatch while a handler runs, and around a job's completion.
  std::optional<ColorRestriction> restriction;
  QuickMaskOptions quick_mask;
  Authorize authorize;  // empty: none installed
  Services services = Services::defaults();
  // The command table dispatch looks ids up in: the process-wide one, or a
  // table of a test's own.
  const Registry* registry = &commands::registry();

  // ---- documents ----

  // The active document's state; null without one (or with a stale index).
  DocState* active_state();
  const DocState* active_state() const;

  // Adds a document (renewing its id while an open document has it) and
  // makes it active; returns its index.
  std::size_t add_document(doc::Document document, std::optional<std::string> path);
  // Removes the document at `index` and returns its state; none when the
  // index is out of range. A modified smart-object child is written back
  // into its parent first; when that fails, nothing is closed and the
  // error is returned.
  std::expected<std::optional<DocState>, EngineError> close(std::size_t index);
  // Moves a document in tab order; the active document stays active.
  std::optional<std::size_t> move_document(std::size_t from, std::size_t to);
  // Makes the layer the active and only selected layer; a clean document
  // stays clean.
  std::expected<void, EngineError> select_layer(doc::LayerId layer);

  // Applies `prefs` to the running session: the effect-cache budget and the
  // undo limits of every open document. Run after loading the preferences
  // and after each change to them.
  void apply_prefs();

  // ---- enablement ----

  bool is_enabled(std::string_view id) const;
  bool is_enabled_with(std::string_view id, const base::json::Value& params) const;
  // Why the command cannot run now: unknown id, its precondition, a
  // running job. Parameter shape, authorisation, floating pixels and hidden
  // targets are dispatch's checks.
  std::optional<std::string> disabled_reason_with(std::string_view id, const base::json::Value& params) const;
  // The command's enabled test, or for mask-capable pixel commands aimed at
  // the layer mask, the test that the active layer has a mask.
  Enabled precondition(const CommandSpec& command, const base::json::Value& params) const;

  // ---- dispatch and editing ----

  // Runs a command. `interactive`: the interface's own command runner
  // dispatches a user action, so a job may run in the background. A
  // command dispatched from inside a handler gets per-command state of its
  // own and hands the outer command's back when it returns. A handler that
  // ends abnormally (throws) leaves every document as it found it.
  std::expected<Dispatched, EngineError> dispatch(std::string_view id, const base::json::Value& params,
                                                  bool interactive);
  // The step after every successful command (or applied job result).
  void after_command(std::string_view id, const base::json::Value& params, bool recordable);

  // Edits a private copy of the active document and, on success, shows it
  // and records one undo step labelled `label`, or merges into the last
  // step when the coalesce key repeats. `fn(doc::Document&,
  // std::optional<doc::LayerId>& active)` returns std::expected<R,
  // EngineError>; its error leaves everything unchanged.
  template <class F>
  auto edit(std::string_view label, F&& fn) -> std::invoke_result_t<F&, doc::Document&, std::optional<doc::LayerId>&>;

  bool undo();
  bool redo();

  // ---- jobs ----

  // Dispatches without `interactive` and waits for a started job.
  Reply execute(std::string_view id, const base::json::Value& params);
  // Opens a file or buffer as a job of "file.open" on a thread of its own,
  // whoever asks; its result adds the document and replies {"document",
  // "name", "warnings", "color"}. Never refused because other jobs run.
  std::expected<Dispatched, EngineError> start_open(std::string name, OpenSource source);
  // Applies the results of finished jobs; the events since the last poll.
  // Never blocks.
  std::vector<JobEvent> poll_jobs();
  // Waits for the job and returns its result, also for a recently finished one.
  Reply wait_job(JobId id);
  bool cancel_job(JobId id);
  void cancel_all_jobs();
  std::vector<JobInfo> jobs() const;
  std::vector<JobInfo> jobs_with_recent() const;
  // Why a command may not run while a job works on the active document.
  std::optional<std::string> job_conflict(std::string_view id, bool recordable) const;

 private:
  friend Reply jobs::run_erased(Session&, std::string, bool, jobs::ErasedWork, Completion);

  using EditFn = base::par::FunctionRef<std::expected<void, EngineError>(doc::Document&, std::optional<doc::LayerId>&)>;
  std::expected<void, EngineError> edit_erased(std::string_view label, EditFn fn);
  bool step(bool forward);
  void finish_job(Running job, JobMessage message);
  void end_job(Running job, JobOutcome outcome);
  Reply apply_guarded(Running& job, Box box);
  void release_all();

  // Copies of the documents changed while handlers run, kept so that a
  // handler's abnormal end can put them back; one frame per dispatch level.
  struct Saved {
    doc::DocId id;
    DocState state;
  };
  void keep_for_rollback(DocState& state);
  void push_rollback_frame();
  void pop_rollback_frame(bool restore);
  std::vector<std::vector<Saved>> rollback_;
};

// The active layer of the active document, or why there is none:
// "no document open", "no active layer".
std::expected<const doc::Layer*, std::string> active_layer_of(const Session& session);

// Whether the open document at `index` still shows the snapshot with `serial`.
bool apply_job(const std::vector<DocState>& docs, std::size_t index, std::uint64_t serial);

namespace commands {
// Enabled tests of the undo and redo commands.
Enabled can_undo(const Session& session);
Enabled can_redo(const Session& session);

// Enabled tests shared by many rows: an active document ("no document
// open"); an active layer (also "no active layer"); an active raster layer
// (also "active layer is a Type layer, not a pixel layer"); a selection in
// the active document ("no selection").
Enabled has_document(const Session& session);
Enabled has_layer(const Session& session);
Enabled has_pixel_layer(const Session& session);
Enabled has_selection(const Session& session);
}  // namespace commands

namespace hidden_target {
// "Could not complete your request because the target layer is hidden." for
// a painting command whose target layer, or a group above it, is hidden.
std::optional<std::string> refusal(const Session& session, std::string_view id, const base::json::Value& params);
}  // namespace hidden_target

namespace jobs {
// The handlers of "jobs.list" and "jobs.cancel".
Reply list(Session& session, const base::json::Value& params);
Reply cancel(Session& session, const base::json::Value& params);
}  // namespace jobs

template <class F>
auto Session::edit(std::string_view label, F&& fn)
    -> std::invoke_result_t<F&, doc::Document&, std::optional<doc::LayerId>&> {
  using Result = std::invoke_result_t<F&, doc::Document&, std::optional<doc::LayerId>&>;
  using T = typename Result::value_type;
  if constexpr (std::is_void_v<T>) {
    return edit_erased(label, [&](doc::Document& d, std::optional<doc::LayerId>& a) { return fn(d, a); });
  } else {
    std::optional<T> out;
    auto r = edit_erased(label, [&](doc::Document& d, std::optional<doc::LayerId>& a) -> std::expected<void, EngineError> {
      Result inner = fn(d, a);
      if (!inner) return std::unexpected(std::move(inner.error()));
      out.emplace(std::move(*inner));
      return {};
    });
    if (!r) return std::unexpected(std::move(r.error()));
    return Result(std::move(*out));
  }
}

}  // namespace quorvantis::engine
