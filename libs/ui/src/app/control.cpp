// The control dispatcher: the request queue and reply channels, the answer
// builders and parameter readers, the method table, and the methods that
// reach below the interface (files of the automation workspace, quitting,
// jobs, engine commands).

#include "quorvantis/ui/app/control.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "control_methods.h"
#include "quorvantis/engine/commands.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/jobs_ui.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/app/prefs_ui.h"

namespace quorvantis::ui::control {

namespace detail {

struct ReplySlot {
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<base::JsonValue> value;
  bool sent = false;
  bool receiver_gone = false;
};

struct RequestQueue {
  std::mutex mutex;
  std::deque<ControlRequest> queue;
  std::size_t senders = 0;
};

}  // namespace detail

void ReplySender::send(base::JsonValue value) {
  if (!slot_) return;
  {
    std::lock_guard lock(slot_->mutex);
    if (slot_->sent || slot_->receiver_gone) return;
    slot_->sent = true;
    slot_->value = std::move(value);
  }
  slot_->arrived.notify_all();
}

ReplyReceiver::~ReplyReceiver() {
  if (!slot_) return;
  std::lock_guard lock(slot_->mutex);
  slot_->receiver_gone = true;
  slot_->value.reset();
}

std::optional<base::JsonValue> ReplyReceiver::try_take() {
  std::lock_guard lock(slot_->mutex);
  std::optional<base::JsonValue> out = std::move(slot_->value);
  slot_->value.reset();
  return out;
}

std::optional<base::JsonValue> ReplyReceiver::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(slot_->mutex);
  slot_->arrived.wait_for(lock, timeout, [&] { return slot_->value.has_value(); });
  std::optional<base::JsonValue> out = std::move(slot_->value);
  slot_->value.reset();
  return out;
}

std::pair<ReplySender, ReplyReceiver> reply_channel() {
  auto slot = std::make_shared<detail::ReplySlot>();
  return {ReplySender(slot), ReplyReceiver(slot)};
}

RequestSender::RequestSender(std::shared_ptr<detail::RequestQueue> queue) : queue_(std::move(queue)) {
  std::lock_guard lock(queue_->mutex);
  ++queue_->senders;
}

RequestSender::RequestSender(const RequestSender& other) : RequestSender(other.queue_) {}

RequestSender::~RequestSender() {
  std::lock_guard lock(queue_->mutex);
  --queue_->senders;
}

void RequestSender::send(ControlRequest request) {
  std::lock_guard lock(queue_->mutex);
  queue_->queue.push_back(std::move(request));
}

std::variant<ControlRequest, RequestReceiver::Empty, RequestReceiver::Closed> RequestReceiver::try_recv() {
  std::lock_guard lock(queue_->mutex);
  if (!queue_->queue.empty()) {
    ControlRequest r = std::move(queue_->queue.front());
    queue_->queue.pop_front();
    return r;
  }
  if (queue_->senders == 0) return Closed{};
  return Empty{};
}

std::pair<RequestSender, RequestReceiver> request_channel() {
  auto queue = std::make_shared<detail::RequestQueue>();
  return {RequestSender(queue), RequestReceiver(queue)};
}

// ---- answers and readers ----

using Json = base::json::Value;

base::JsonValue ok(Json result) { return base::JsonValue(Json{{"ok", true}, {"result", std::move(result)}}); }

base::JsonValue err(std::string_view text) { return base::JsonValue(Json{{"ok", false}, {"error", std::string(text)}}); }

base::JsonValue wrap(std::expected<base::JsonValue, std::string> result) {
  if (!result) return err(result.error());
  return ok(std::move(result->get()));
}

namespace methods {

const Json* member(const Json& params, std::string_view key) {
  if (!params.is_object()) return nullptr;
  auto it = params.find(key);
  return it == params.end() ? nullptr : &*it;
}

}  // namespace methods

using methods::member;

namespace {

std::optional<std::uint64_t> non_negative_integer(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

std::optional<std::string> str_param(const Json& params, std::string_view key) {
  const Json* v = member(params, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::uint64_t> uint_param(const Json& params, std::string_view key) {
  const Json* v = member(params, key);
  return v ? non_negative_integer(*v) : std::nullopt;
}

std::optional<double> num_param(const Json& params, std::string_view key) {
  const Json* v = member(params, key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

std::optional<bool> bool_param(const Json& params, std::string_view key) {
  const Json* v = member(params, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

bool wait_param(const Json& params) { return bool_param(params, "wait").value_or(true); }

std::expected<std::optional<bool>, std::string> bool_field(const Json& params) {
  const Json* v = member(params, "fit");
  if (!v) return std::nullopt;
  if (!v->is_boolean()) return std::unexpected(fmt::format("{} must be a boolean", "fit"));
  return v->get<bool>();
}

std::expected<std::optional<std::uint64_t>, std::string> uint_field(const Json& params, std::string_view key) {
  const Json* v = member(params, key);
  if (!v) return std::nullopt;
  if (auto u = non_negative_integer(*v)) return *u;
  if (v->is_number_float()) {
    const double d = v->get<double>();
    if (std::isfinite(d) && d >= 0.0 && std::trunc(d) == d) {
      // 2^64 is the first double past the range.
      if (d >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
      return static_cast<std::uint64_t>(d);
    }
  }
  return std::unexpected(fmt::format("{} must be a non-negative integer", key));
}

std::expected<std::optional<double>, std::string> num_field(const Json& params, std::string_view key) {
  const Json* v = member(params, key);
  if (!v) return std::nullopt;
  if (v->is_number()) {
    const double d = v->get<double>();
    if (std::isfinite(d)) return d;
  }
  return std::unexpected(fmt::format("{} must be a finite number", key));
}

Answer run_waiting(QuorvantisApp& app, bool wait,
                   const std::function<std::expected<base::JsonValue, std::string>()>& action) {
  engine::Session& session = app.session;
  // Script events do not fire for what automation runs.
  const bool events_on = session.prefs.script_events.enabled;
  if (events_on) {
    ++session.prefs_revision;
    session.prefs.script_events.enabled = false;
    session.apply_prefs();
  }
  app.started_job.reset();
  std::expected<base::JsonValue, std::string> result = action();
  if (events_on) {
    ++session.prefs_revision;
    session.prefs.script_events.enabled = true;
    session.apply_prefs();
  }
  const std::optional<engine::JobId> job = std::exchange(app.started_job, std::nullopt);
  if (result && job && wait) return Answer{Answer::AfterJob{*job}};
  return Answer{Answer::Reply{wrap(std::move(result))}};
}

namespace methods {

Answer reply(base::JsonValue value) { return Answer{Answer::Reply{std::move(value)}}; }

namespace {

Answer app_open(Call& c) {
  const std::optional<std::string> path = str_param(c.params, "path");
  if (!path) return reply(err("missing `path`"));
  if (!c.app.services.automation_read) return reply(err("automation read authority is not configured"));
  auto read = c.app.services.automation_read(*path);
  if (!read) return reply(err(read.error()));
  const std::string name = c.app.open_name(read->first);
  OpenResult opened = c.app.open_automation_bytes(name, std::move(read->second));
  if (!opened) return reply(err(opened.error()));
  if (!preset_files_ui::is_preset_file(name)) c.app.opened_from(*path);
  return reply(ok(Json{{"name", name}, {"path", *path}, {"warnings", *opened}}));
}

Answer app_save(Call& c) {
  auto saved = c.app.save_automation(str_param(c.params, "path"));
  if (!saved) return reply(err(saved.error()));
  return reply(ok(Json{{"path", saved->first}, {"warnings", saved->second}}));
}

Answer app_quit(Call& c) {
  c.app.automation_quit = true;
  c.ctx.request_close();
  c.ctx.request_repaint();
  return reply(ok(nullptr));
}

Answer jobs_list(Call& c) {
  engine::Session& session = c.app.session;
  auto dispatched = session.dispatch("jobs.list", Json::object(), false);
  if (!dispatched) return reply(err(dispatched.error().message()));
  if (std::optional<engine::JobId> job = dispatched->job()) {
    engine::Reply done = session.wait_job(*job);
    if (!done) return reply(err(done.error().message()));
    return reply(ok(std::move(*done)));
  }
  return reply(ok(dispatched->reply()->get()));
}

Answer jobs_cancel(Call& c) {
  const Json* job = c.params.is_object() && c.params.contains("job") ? &c.params["job"] : nullptr;
  if (job && !job->is_null()) {
    const std::optional<std::uint64_t> id = non_negative_integer(*job);
    if (!id) return reply(err("`job` must be a job id"));
    const std::vector<engine::JobInfo> running = c.app.session.jobs();
    if (std::none_of(running.begin(), running.end(), [&](const engine::JobInfo& j) { return j.id == *id; }))
      return reply(err(fmt::format("no running job {}", *id)));
    jobs_ui::cancel(c.app, *id);
    return reply(ok(Json{{"cancelled", 1}}));
  }
  const std::vector<engine::JobInfo> running = c.app.session.jobs();
  for (const engine::JobInfo& j : running) jobs_ui::cancel(c.app, j.id);
  return reply(ok(Json{{"cancelled", running.size()}}));
}

Answer engine_commands(Call& c) { return reply(wrap(c.app.run("command.list", Json::object()))); }

Answer engine_execute(Call& c) {
  std::optional<std::string> command = str_param(c.params, "command");
  if (!command) command = str_param(c.params, "id");
  if (!command) return reply(err("missing `command`"));
  const Json* given = member(c.params, "params");
  Json params = given ? *given : Json::object();
  if (c.app.services.authorize_command)
    if (auto allowed = c.app.services.authorize_command(*command, params); !allowed) return reply(err(allowed.error()));
  QuorvantisApp& app = c.app;
  Context& ctx = c.ctx;
  if (app.session.registry->find(*command))
    return run_waiting(app, c.wait, [&] { return app.run(*command, std::move(params)); });
  return run_waiting(app, c.wait, [&] { return menus::invoke(app, ctx, *command, std::move(params)); });
}

struct Row {
  std::string_view name;
  Method method;
};

constexpr Row kMethods[] = {
    {"ui.key", &key},
    {"ui.type", &type},
    {"ui.move", &move},
    {"ui.click", &click},
    {"ui.pointer", &pointer},
    {"ui.focus", &focus},
    {"ui.resize", &resize},
    {"ui.screenshot", &screenshot},
    {"ui.inspect", &ui_inspect},
    {"ui.set", &ui_set},
    {"ui.menu.list", &menu_list},
    {"ui.menu.invoke", &menu_invoke},
    {"ui.dialog.open", &dialog_open},
    {"ui.dialog.set", &dialog_set},
    {"ui.dialog.apply", &dialog_apply},
    {"ui.dialog.confirm", &dialog_confirm},
    {"ui.dialog.cancel", &dialog_cancel},
    {"ui.context.choose", &context_choose},
    {"ui.window.open", &window_open},
    {"ui.window.close", &window_close},
    {"ui.gpu.simulateLoss", &gpu_simulate_loss},
    {"gpu.simulateLoss", &gpu_simulate_loss},
    {"app.open", &app_open},
    {"app.save", &app_save},
    {"app.quit", &app_quit},
    {"jobs.list", &jobs_list},
    {"jobs.cancel", &jobs_cancel},
    {"engine.commands", &engine_commands},
    {"engine.execute", &engine_execute},
};

}  // namespace
}  // namespace methods

Answer dispatch(QuorvantisApp& app, Context& ctx, ControlRequest& request) {
  const Json& params = request.params.get();
  methods::Call call{app, ctx, params, wait_param(params)};
  for (const methods::Row& row : methods::kMethods)
    if (row.name == request.method) return row.method(call);
  return methods::reply(err(fmt::format("unknown method `{}`", request.method)));
}

}  // namespace quorvantis::ui::control
