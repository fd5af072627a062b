#include "quorvantis/ui/app/jobs_ui.h"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/camera_raw_ui.h"
#include "quorvantis/ui/i18n.h"

namespace quorvantis::ui::jobs_ui {

using Json = base::json::Value;

namespace {

Json reply_for(const engine::JobOutcome& outcome) {
  if (const auto* done = std::get_if<engine::JobOutcome::Done>(&outcome.value))
    return Json{{"ok", true}, {"result", done->reply.get()}};
  if (const auto* failed = std::get_if<engine::JobOutcome::Failed>(&outcome.value))
    return Json{{"ok", false}, {"error", failed->message}};
  return Json{{"ok", false}, {"error", "cancelled"}};
}

// Answers and removes every waiter of the job, each with its own copy.
void answer_waiters(QuorvantisApp& app, const engine::JobEvent& event) {
  auto& waiters = app.job_waiters;
  if (std::none_of(waiters.begin(), waiters.end(), [&](const auto& w) { return w.first == event.id; })) return;
  const Json reply = reply_for(event.outcome);
  std::erase_if(waiters, [&](auto& w) {
    if (w.first != event.id) return false;
    w.second.send(base::JsonValue(reply));
    return true;
  });
}

void handle_command_event(QuorvantisApp& app, const engine::JobEvent& event) {
  auto& st = app.state;
  if (const auto* failed = std::get_if<engine::JobOutcome::Failed>(&event.outcome.value)) {
    app.sync_views();
    notices::error(app, fmt::format("{}: {}", event.label, failed->message));
  } else if (std::holds_alternative<engine::JobOutcome::Cancelled>(event.outcome.value)) {
    st.status = i18n::fmt(i18n::t("Cancelled {label}"), {{"label", event.label}});
    st.status_error = false;
  } else if (event.command == "brush.presets.importAbr") {
    const Json& result = std::get<engine::JobOutcome::Done>(event.outcome.value).reply.get();
    std::uint64_t count = 0;
    std::string group;
    if (result.is_object()) {
      if (auto it = result.find("count"); it != result.end() && it->is_number_unsigned()) count = it->get<std::uint64_t>();
      if (auto it = result.find("group"); it != result.end() && it->is_string()) group = it->get<std::string>();
    }
    st.status = fmt::format("Imported {} brushes from {}", count, group);
    st.status_error = false;
  } else {
    app.sync_views();
    st.status = event.label;
    st.status_error = false;
  }
}

void handle_open_event(QuorvantisApp& app, const engine::JobEvent& event) {
  auto it = std::find_if(app.opening.begin(), app.opening.end(), [&](const OpenTab& t) { return t.job == event.id; });
  if (it == app.opening.end()) return;
  const OpenTab tab = std::move(*it);
  app.opening.erase(it);
  if (std::holds_alternative<engine::JobOutcome::Cancelled>(event.outcome.value)) {
    app.state.status = i18n::fmt(i18n::t("Cancelled opening {name}"), {{"name", tab.name}});
    app.state.status_error = false;
  } else if (const auto* failed = std::get_if<engine::JobOutcome::Failed>(&event.outcome.value)) {
    app.failed(fmt::format("Couldn't open {}: {}", tab.name, failed->message));
  } else {
    const Json& result = std::get<engine::JobOutcome::Done>(event.outcome.value).reply.get();
    if (auto r = finish_open(app, tab.name, tab.path, result, tab.place); !r)
      app.failed(fmt::format("Couldn't open {}: {}", tab.name, r.error()));
  }
}

// Whether any text field has the keyboard focus: text fields are the only
// focusable widgets of the back end that take typing.
bool text_field_focused(Context& ctx) {
  ctx.make_current();
  return ImGui::GetIO().WantTextInput;
}

}  // namespace

Result run(QuorvantisApp& app, std::string_view id, const Json& params) {
  engine::Session& session = app.session;
  if (app.background_jobs) {
    auto r = session.dispatch(id, params, true);
    if (!r) return std::unexpected(r.error().message());
    if (auto job = r->job()) {
      app.started_job = *job;
      app.state.status.clear();
      app.state.status_error = false;
      return base::JsonValue(Json{{"job", *job}, {"pending", true}});
    }
    return *r->reply();
  }
  auto r = session.dispatch(id, params, false);
  if (!r) return std::unexpected(r.error().message());
  if (auto job = r->job()) {
    engine::Reply waited = session.wait_job(*job);
    if (!waited) return std::unexpected(waited.error().message());
    return base::JsonValue(std::move(*waited));
  }
  return *r->reply();
}

void tick(QuorvantisApp& app, Context& ctx) {
  for (const engine::JobEvent& event : app.session.poll_jobs()) {
    answer_waiters(app, event);
    if (camera_raw_ui::on_redevelop_event(app, event)) continue;
    if (event.command == "file.open")
      handle_open_event(app, event);
    else
      handle_command_event(app, event);
  }
  if (app.focus && std::none_of(app.opening.begin(), app.opening.end(),
                                [&](const OpenTab& t) { return t.job == *app.focus; })) {
    app.focus.reset();
    if (!app.opening.empty()) app.focus = app.opening.back().job;
  }
  if (app.session.job_table.running.empty()) return;
  ctx.request_repaint_after(0.016);
  std::optional<engine::JobInfo> in_view = job_in_view(app);
  if (!in_view || text_field_focused(ctx)) return;
  // Escape with Shift or Option still cancels; with Command or Control it
  // belongs to another handler (the pattern without modifiers takes exactly
  // those presses).
  if (ctx.input_mut().consume_key(Modifiers::none(), Key::Escape)) cancel(app, in_view->id);
}

void cancel(QuorvantisApp& app, engine::JobId job) {
  std::optional<std::string> label;
  for (const engine::Running& r : app.session.job_table.running)
    if (r.id == job) label = r.label;
  if (!app.session.cancel_job(job) || !label) return;
  app.state.status = i18n::fmt(i18n::t("Cancelled {label}"), {{"label", *label}});
  app.state.status_error = false;
}

std::optional<engine::JobInfo> job_in_view(QuorvantisApp& app) {
  const engine::Session& session = app.session;
  const auto& running = session.job_table.running;
  if (app.focus)
    for (const engine::Running& r : running)
      if (r.id == *app.focus) return r.info();
  if (const engine::DocState* st = session.active_state())
    for (const engine::Running& r : running)
      if (r.doc_id == st->document()->id) return r.info();
  if (!running.empty()) return running.back().info();
  return std::nullopt;
}

Json inspect(QuorvantisApp& app) {
  Json running = Json::array();
  for (const engine::JobInfo& info : app.session.jobs()) {
    Json j{{"command", info.command},
           {"label", info.label},
           {"state", info.state},
           {"progress", info.progress},
           {"message", info.message},
           {"elapsedMs", info.elapsed_ms},
           {"id", info.id},
           {"document", info.doc_id ? Json(info.doc_id->value) : Json(nullptr)}};
    if (info.result) j["result"] = info.result->get();
    if (info.error) j["error"] = *info.error;
    running.push_back(std::move(j));
  }
  Json open = Json::array();
  for (const OpenTab& t : app.opening)
    open.push_back(Json{{"job", t.job}, {"name", t.name}, {"path", t.path ? Json(*t.path) : Json(nullptr)}});
  return Json{{"running", std::move(running)},
              {"open", std::move(open)},
              {"focus", app.focus ? Json(*app.focus) : Json(nullptr)},
              {"background", app.background_jobs}};
}

std::expected<void, std::string> start_open(QuorvantisApp& app, std::string_view name, std::optional<std::string> path,
                                            engine::OpenSource source) {
  const std::string display = app.open_name(name);
  auto started = app.session.start_open(display, std::move(source));
  if (!started) return std::unexpected(started.error().message());
  app.state.home_requested.reset();
  if (auto job = started->job()) {
    app.opening.push_back(OpenTab{std::nullopt, display, std::move(path), *job});
    app.focus = *job;
    app.state.status = i18n::fmt(i18n::t("Opening {name}…"), {{"name", display}});
    app.state.status_error = false;
    return {};
  }
  return finish_open(app, display, path, started->reply()->get(), std::nullopt);
}

std::expected<void, std::string> finish_open(QuorvantisApp& app, const std::string& name,
                                             const std::optional<std::string>& path, const Json& result,
                                             std::optional<std::uint64_t> place) {
  engine::Session& session = app.session;
  if (!result.is_object() || !result.contains("document") || !result["document"].is_number_unsigned())
    return std::unexpected(std::string("the open job returned no document"));
  std::uint64_t index = result["document"].get<std::uint64_t>();
  if (place) {
    auto moved = app.run("document.move", Json{{"document", index}, {"to", *place}});
    if (moved && moved->get().is_object() && moved->get().contains("document") &&
        moved->get()["document"].is_number_unsigned())
      index = moved->get()["document"].get<std::uint64_t>();
  }
  std::vector<std::string> warnings;
  if (auto it = result.find("warnings"); it != result.end() && it->is_array())
    for (const Json& w : *it)
      if (w.is_string()) warnings.push_back(w.get<std::string>());
  if (index < session.docs.size()) session.active = static_cast<std::size_t>(index);
  if (path) app.opened_from(*path);
  app.sync_views();
  app.state.status = fmt::format("Opened {}", name);
  app.state.status_error = false;
  const bool develop_note = std::any_of(warnings.begin(), warnings.end(), [](const std::string& w) {
    return w.find(camera_raw_ui::kDevelopNote) != std::string::npos;
  });
  if (session.prefs.raw_defaults.open_in_camera_raw && develop_note) {
    camera_raw_ui::queue_open_dialog(app, name, path, {});
    warnings = camera_raw_ui::without_develop_note(std::move(warnings));
  }
  notices::io_warnings(app, fmt::format("Opened {}", name), warnings);
  if (session.services.fire_event) session.services.fire_event(session, "openDocument");
  app.sync_views();
  if (auto it = result.find("color"); it != result.end() && it->is_object() && it->value("ask", false) == true &&
                                      (it->value("mismatch", false) == true || it->contains("missing")))
    prefs_ui::open_mismatch(app, *it);
  return {};
}

std::vector<OpenTabInfo> open_tabs(QuorvantisApp& app) {
  std::vector<OpenTabInfo> out;
  for (const OpenTab& t : app.opening) {
    float progress = 0.0f;
    for (const engine::Running& r : app.session.job_table.running)
      if (r.id == t.job) progress = r.info().progress;
    out.push_back(OpenTabInfo{t.name, t.job, progress});
  }
  return out;
}


}  // namespace quorvantis::ui::jobs_ui
