#include "quorvantis/ui/app/prefs_ui.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "quorvantis/base/log.h"
#include "quorvantis/engine/color_settings.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/dock.h"
#include "quorvantis/ui/app/file_open.h"

namespace quorvantis::ui::prefs_ui {

namespace {

// A failed write of the preferences file is tried again this much later.
constexpr double kRetrySeconds = 30.0;

std::string serialized(const engine::Session& session) {
  std::string text;
  session.prefs.serialize(text);
  engine::color_cmds::append_to_preferences_text(text, session.color.settings);
  return text;
}

void write_if_changed(QuorvantisApp& app, double now) {
  Runtime& rt = app.prefs_runtime;
  const std::uint64_t revision = app.session.prefs_revision;
  if (revision == rt.saved_revision) return;
  if (rt.retry_at && now < *rt.retry_at) return;
  std::string text = serialized(app.session);
  if (text != rt.written) {
    if (auto r = write_prefs(app, text); !r) {
      base::log::warn("quorvantis_ui::prefs_ui", "couldn't save preferences: " + r.error());
      rt.retry_at = now + kRetrySeconds;
      return;
    }
    rt.written = std::move(text);
  }
  rt.retry_at.reset();
  rt.saved_revision = revision;
}

void autosave(QuorvantisApp& app, double now) {
  Runtime& rt = app.prefs_runtime;
  const auto& handling = app.session.prefs.file_handling;
  if (!handling.autosave || !app.services.recovery_autosave) return;
  const double period = 60.0 * std::max<std::uint32_t>(handling.autosave_minutes, 1);
  if (!rt.autosave_due) rt.autosave_due = now + period;
  if (now < *rt.autosave_due) return;
  rt.autosave_due = now + period;
  for (const engine::DocState& st : app.session.docs) {
    if (!st.has_unsaved_changes()) continue;
    const doc::DocId id = st.document()->id;
    auto done = std::find_if(rt.autosaved.begin(), rt.autosaved.end(), [&](const auto& a) { return a.first == id; });
    if (done != rt.autosaved.end() && done->second == st.revision) continue;
    if (auto r = app.services.recovery_autosave(st.document(), st.revision, st.path); !r) {
      base::log::warn("quorvantis_ui::prefs_ui", "autosave failed: " + r.error());
      continue;
    }
    if (done != rt.autosaved.end())
      done->second = st.revision;
    else
      rt.autosaved.emplace_back(id, st.revision);
  }
}

}  // namespace

void load(QuorvantisApp& app) {
  Runtime& rt = app.prefs_runtime;
  if (rt.loaded) return;
  rt.loaded = true;
  engine::Session& session = app.session;
  if (app.services.read_prefs)
    if (std::optional<std::string> text = app.services.read_prefs()) {
      engine::color_cmds::load_from_preferences_text(session.color.settings, *text);
      if (auto read = engine::prefs::Preferences::deserialize(*text))
        session.prefs = std::move(*read);
      else
        base::log::warn("quorvantis_ui::prefs_ui", "preferences were reset: " + read.error().message);
    }
  session.apply_prefs();
  dock::restore(app);
  app.sync_recent();
  rt.saved_revision = session.prefs_revision;
  rt.written = serialized(session);

  if (!session.prefs.file_handling.recover_on_launch || !app.services.recovery_recover_all) return;
  std::size_t recovered = 0;
  for (Recovered& r : app.services.recovery_recover_all()) {
    session.add_document(std::move(r.document), std::move(r.path));
    engine::DocState* st = session.active_state();
    if (!st) continue;
    st->saved_revision = 0;
    rt.autosaved.emplace_back(st->document()->id, st->revision);
    if (app.services.recovery_adopt) app.services.recovery_adopt(st->document()->id, r.key);
    ++recovered;
  }
  if (recovered > 0) app.sync_views();
}

void tick(QuorvantisApp& app, Context& ctx) {
  load(app);
  app.sync_recent();
  write_if_changed(app, ctx.time());
  autosave(app, ctx.time());
}

std::expected<void, std::string> write_prefs(QuorvantisApp& app, std::string_view text) {
  if (!app.services.write_prefs) return {};
  return app.services.write_prefs(text);
}

void open_mismatch(QuorvantisApp&, const base::json::Value&) {}

}  // namespace quorvantis::ui::prefs_ui

namespace quorvantis::ui::preset_files_ui {

bool is_preset_file(std::string_view name) {
  const std::optional<std::string> ext = file_open::extension(name);
  return ext && (*ext == "abr" || *ext == "grd" || *ext == "aco" || *ext == "ase");
}

Outcome open(QuorvantisApp&, std::string_view, const std::vector<std::uint8_t>&) { return NotPreset{}; }

}  // namespace quorvantis::ui::preset_files_ui
