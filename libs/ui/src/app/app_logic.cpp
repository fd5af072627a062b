// The per-frame logic step of the application object: everything that
// happened outside the drawing code since the last frame, in a fixed order.

#include <algorithm>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/gpu_status.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/app/screen_picker.h"
#include "quorvantis/ui/app/transform_tool.h"
#include "quorvantis/ui/app/type_tool.h"
#include "quorvantis/ui/app/vector_ui.h"
#include "quorvantis/ui/i18n.h"

namespace quorvantis::ui {

using Json = base::json::Value;

namespace {

// The indexed-colour preview computes in its own dialog's frames.
bool indexed_preview_open(const state::UiState& st) {
  return std::any_of(st.dialogs.begin(), st.dialogs.end(), [](const state::Dialog& d) {
    const Json& p = d.params.get();
    return p.is_object() && p.value("__command", "") == "image.mode.indexedColor" && p.value("__preview", false) == true;
  });
}

}  // namespace

void QuorvantisApp::logic(Context& ctx) {
  note("language");
  i18n::set_current(i18n::Lang::from_pref(session.prefs.interface.language));
  if (!context_set_up) {
    note("setup_context");
    setup_context(ctx, state.theme);
    context_set_up = true;
  } else {
    first_frame_done = true;
  }
  ++frame_counter;
  const double now = ctx.time();
  const auto dt = static_cast<float>(now - last_input_time);
  if (dt > 0.0f) frame_rate = 0.1f * std::min(1.0f / dt, 240.0f) + 0.9f * frame_rate;
  last_input_time = now;

  note("sync_views");
  sync_views();
  note("gpu_status::check");
  gpu_status::check(*this, ctx);

  note("control");
  if (control_rx) {
    control::RequestReceiver rx = std::move(*control_rx);
    control_rx.reset();
    for (;;) {
      auto received = rx.try_recv();
      auto* request = std::get_if<control::ControlRequest>(&received);
      if (!request) break;
      if (request->deadline && control::Clock::now() >= *request->deadline) {
        request->reply.send(base::JsonValue(Json{{"ok", false}, {"error", "timeout"}}));
        continue;
      }
      engine::Authorize saved = session.authorize;
      if (services.desktop_step_hook) session.authorize = services.desktop_step_hook;
      control::Answer answer = control_dispatch(*this, ctx, *request);
      session.authorize = std::move(saved);
      std::visit(
          [&](auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, control::Answer::Reply>) {
              request->reply.send(std::move(a.value));
            } else if constexpr (std::is_same_v<A, control::Answer::Screenshot>) {
              pending_screenshots.push_back(PendingScreenshot{a.request, a.path, std::move(request->reply)});
              const double due = now * 1000.0 + 2000.0 * ctx.style().animation_time + 60.0;
              screenshot_schedule.push_back(ScreenshotDue{a.request, due, 0});
            } else if constexpr (std::is_same_v<A, control::Answer::AfterInput>) {
              input_waiters.push_back(std::move(request->reply));
            } else {
              job_waiters.emplace_back(a.job, std::move(request->reply));
            }
          },
          answer.value);
    }
    control_rx = std::move(rx);
  }

  note("native_menu::run");
  native_menu::run(*this, ctx);
  note("tool edits");
  if (state.text_editing && state.tool != state::Tool::Type && state.tool != state::Tool::VerticalType)
    type_tool::commit(*this);
  if (state.pen_path && state.tool != state::Tool::Pen) vector_ui::pen_commit(*this);
  transform_tool::end_if_left(*this);

  note("screenshots");
  if (!pending_screenshots.empty()) {
    for (const Event& e : ctx.input().events()) {
      const auto* shot = std::get_if<ScreenshotEvent>(&e);
      if (!shot || !shot->user_data || !shot->image) continue;
      auto it = std::find_if(pending_screenshots.begin(), pending_screenshots.end(),
                             [&](const PendingScreenshot& p) { return p.request == *shot->user_data; });
      if (it == pending_screenshots.end()) continue;
      PendingScreenshot pending = std::move(*it);
      pending_screenshots.erase(it);
      pending.reply.send(control::save_screenshot(*this, *shot->image, pending.path));
    }
  }
  std::erase_if(screenshot_schedule, [&](ScreenshotDue& due) {
    ++due.frames_seen;
    if (due.frames_seen <= 2 || now * 1000.0 < due.due_ms) return false;
    ctx.request_screenshot(due.request);
    return true;
  });

  note("prefs_ui::tick");
  prefs_ui::tick(*this, ctx);
  note("monitor_status::poll");
  monitor_status::poll(*this, ctx);
  note("i18n::sync_context");
  i18n::sync_context(ctx, session.prefs.interface.language);
  note("work_area::fit_window");
  work_area::fit_window(ctx);
  note("discard_ui::guard_window_close");
  discard_ui::guard_window_close(*this, ctx);
  note("screen_picker::tick");
  if (!screen_picker::tick(*this, ctx)) {
    note("jobs_ui::tick");
    jobs_ui::tick(*this, ctx);
    note("filter previews");
    if (!indexed_preview_open(state)) filter_worker.poll();
    note("shortcuts::handle");
    shortcuts::handle(*this, ctx);
  }

  note("delivered files");
  if (services.delivered_files) {
    std::vector<std::pair<std::string, Bytes>> delivered;
    {
      std::lock_guard lock(services.delivered_files->mutex);
      delivered.swap(services.delivered_files->files);
    }
    for (auto& [name, bytes] : delivered)
      if (OpenResult r = open_bytes(name, std::move(bytes)); !r)
        failed(fmt::format("Couldn't open {}: {}", name, r.error()));
  }

  note("system events");
  if (services.os_events) {
    for (OsEvent& event : services.os_events()) {
      if (std::holds_alternative<OsEvent::Quit>(event.value)) {
        close_requested = true;
        ctx.request_repaint();
      } else {
        open_paths(std::get<OsEvent::Open>(event.value).paths);
        ctx.request_focus();
        ctx.request_repaint();
      }
    }
  }

  note("dropped files");
  if (!ctx.input().dropped_files().empty()) {
    std::vector<file_open::DroppedFile> dropped;
    for (const std::string& path : ctx.input().dropped_files()) dropped.push_back(file_open::DroppedFile::from_path(path));
    const std::optional<Vec2> at = services.drop_position ? services.drop_position() : std::nullopt;
    open_dropped(ctx, std::move(dropped), at);
  }

  note("place queue");
  while (!state.free_transform && !place_queue.empty()) {
    file_open::DroppedFile file = std::move(place_queue.front());
    place_queue.pop_front();
    const std::string name = file_open::dropped_name(file);
    std::expected<void, std::string> placed;
    if (file.path.starts_with('/')) {
      auto r = run("file.placeEmbedded", Json{{"path", file.path}});
      if (!r) placed = std::unexpected(std::move(r.error()));
    } else if (auto bytes = file.read()) {
      placed = place_bytes(name, std::move(*bytes), std::nullopt);
    } else {
      placed = std::unexpected(std::move(bytes.error()));
    }
    if (!placed) {
      failed(i18n::fmt(i18n::t("Couldn't place {name}: {error}"), {{"name", name}, {"error", placed.error()}}));
      continue;
    }
    if (auto message = transform_tool::begin(*this, ctx))
      state.status = *message;
    else if (state.free_transform)
      state.free_transform->made = state::MadeLayer::Place;
  }

  if (!pending_screenshots.empty()) ctx.request_repaint_after(0.016);
  note("poll_file_dialog");
  poll_file_dialog(ctx);
}

}  // namespace quorvantis::ui
