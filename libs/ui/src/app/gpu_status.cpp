#include "quorvantis/ui/app/gpu_status.h"

#include <sys/utsname.h>

#include <nlohmann/json.hpp>

#include "quorvantis/base/log.h"
#include "quorvantis/engine/build_info.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/notices.h"
#include "quorvantis/ui/buttons.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/popup.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::gpu_status {

namespace {
constexpr std::string_view kTarget = "quorvantis_ui::gpu_status";
constexpr std::uint64_t kFirstFrame = 3;
constexpr std::uint64_t kLastFrame = 120;
constexpr float kWindowWidth = 440.0f;
}  // namespace

bool startup_action_due(std::uint64_t frame, bool documents_open, bool canvas_refreshed, bool gpu_canvas) {
  if (frame < kFirstFrame) return false;
  return !documents_open || canvas_refreshed || !gpu_canvas || frame >= kLastFrame;
}

void watch_window_device(QuorvantisApp& app, std::shared_ptr<gpu::Device> device) {
  if (!device) return;
  (void)gpu::health::DeviceHealth::watch(*device);
  app.window_device = std::move(device);
}

void check(QuorvantisApp& app, Context& ctx) {
  if (app.gpu_canvas) {
    // A poll lets the device report a reset (its lost callback runs there).
    if (const auto& device = app.gpu_canvas->render_state().device) app.gpu_canvas->health->poll(*device);
  } else if (app.window_device) {
    (void)app.window_device->poll(false);
  }
  if (app.gpu_canvas)
    if (auto fault = app.gpu_canvas->health->fault()) {
      fall_back(app, *fault);
      ctx.request_repaint();
    }
  if (!app.startup_action) return;
  if (!startup_action_due(app.frame_counter, !app.session.docs.empty(), !app.perf.last_refresh.empty(),
                          app.gpu_canvas.has_value())) {
    ctx.request_repaint();
    return;
  }
  std::exchange(app.startup_action, nullptr)(app);
}

void fall_back(QuorvantisApp& app, const gpu_canvas::Fault& fault) {
  if (!app.gpu_canvas) return;
  app.gpu_canvas->release();
  app.gpu_canvas.reset();
  const std::string text = gpu_canvas::fault_text(fault);
  base::log::error(kTarget, text + "; using the CPU renderer for the rest of the session");
  app.canvas_caches.clear();
  app.perf.gpu_fallback = text;
  app.perf.gpu.canvas = "cpu";
  app.perf.gpu.lost = text;
  app.gpu_fallback_reason = text;
  app.state.status = fault.kind == gpu_canvas::Fault::Kind::Lost ? "GPU device was lost; using the CPU renderer."
                                                                         : "GPU error; using the CPU renderer.";
  app.state.status_error = true;
}

std::expected<void, std::string> set_render_prefs(QuorvantisApp& app, const base::json::Value& params) {
  base::json::Value values = base::json::Value::object();
  if (auto it = params.find("values"); it != params.end() && it->is_object()) values = *it;
  if (auto it = params.find("path"); it != params.end() && it->is_string())
    values[it->get<std::string>()] = params.value("value", base::json::Value());
  engine::prefs::Performance perf = app.session.prefs.performance;
  for (auto it = values.begin(); it != values.end(); ++it) {
    const std::string& key = it.key();
    const base::json::Value& v = it.value();
    const std::string text = v.is_string() ? v.get<std::string>() : std::string();
    if (key == "performance.renderingMode" && (text == "auto" || text == "gpu" || text == "cpu")) {
      perf.rendering_mode = text == "cpu"   ? engine::prefs::RenderingMode::Cpu
                            : text == "gpu" ? engine::prefs::RenderingMode::Gpu
                                            : engine::prefs::RenderingMode::Auto;
    } else if (key == "performance.useGpu" && v.is_boolean()) {
      perf.use_gpu = v.get<bool>();
    } else if (key == "performance.gpuBackend" && engine::prefs::parse_gpu_backend(text)) {
      perf.gpu_backend = *engine::prefs::parse_gpu_backend(text);
    } else {
      return std::unexpected("invalid value for `" + key + "`: " + v.dump());
    }
  }
  app.session.prefs.performance = perf;
  ++app.session.prefs_revision;
  app.session.apply_prefs();
  return {};
}

std::expected<void, std::string> store_choice(QuorvantisApp& app, bool retry) {
  base::json::Value values = {{"performance.renderingMode", retry ? "gpu" : "cpu"},
                              {"performance.useGpu", retry},
                              {"performance.gpuBackend", "auto"}};
  if (auto r = set_render_prefs(app, base::json::Value{{"values", values}}); !r) return r;
  std::string text;
  app.session.prefs.serialize(text);
  if (auto w = prefs_ui::write_prefs(app, text); !w) return w;
  prefs_ui::Runtime& rt = app.prefs_runtime;
  rt.written = std::move(text);
  rt.saved_revision = app.session.prefs_revision;
  rt.retry_at.reset();
  return {};
}

void show_fallback(QuorvantisApp& app, Context& ctx) {
  if (!app.gpu_fallback_reason) return;
  const Tokens tokens = Tokens::get(ctx);
  AreaOptions area;
  area.id = Id::make("qv-gpu-fallback");
  area.pos = ctx.screen_rect().center();
  area.pivot = Align2::center_center();
  area.width = kWindowWidth;
  std::optional<bool> choice;
  show_area(ctx, area, [&](Region& r) {
    r.colored_label(i18n::t("Switched to CPU rendering"), widgets::medium_font(15.0f), tokens.text);
    r.colored_label(i18n::t("GPU acceleration could not continue. Your documents are unchanged."),
                    widgets::medium_font(13.0f), tokens.warning);
    r.label(i18n::t("Ambrelune is using the CPU image compositor. The window may still use your graphics adapter."));
    const Id details = r.make_persistent_id("details");
    bool& open = ctx.memory().temp.get_or_insert<bool>(details, false);
    if (widgets::pill_tab(r, i18n::t("Details"), open).clicked_by[0]) open = !open;
    if (open) r.label(*app.gpu_fallback_reason);
    r.label(i18n::t("Retry GPU requires a restart. Save your work first."));
    r.add_space(8.0f);
    const widgets::DialogButton buttons[] = {{"Keep Using CPU", 150.0f, widgets::ButtonRole::Default},
                                             {"Retry GPU", 120.0f, widgets::ButtonRole::Alternative}};
    const std::uint8_t clicked = widgets::dialog_buttons(r, buttons);
    if (clicked == static_cast<std::uint8_t>(widgets::ButtonRole::Default)) choice = false;
    if (clicked == static_cast<std::uint8_t>(widgets::ButtonRole::Alternative)) choice = true;
  });
  if (!choice) return;
  if (auto r = store_choice(app, *choice); !r) {
    if (!r.error().empty()) notices::error(app, r.error());
    return;
  }
  app.gpu_fallback_reason.reset();
  if (*choice)
    notices::post(app, std::string(i18n::t("GPU retry scheduled")),
                  {std::string(i18n::t("Save your work and restart Ambrelune to retry GPU acceleration. CPU rendering "
                                       "remains active for this session."))},
                  false);
}

}  // namespace quorvantis::ui::gpu_status

namespace quorvantis::ui::gpu_status {

namespace {
std::string machine() {
  utsname u{};
  return ::uname(&u) == 0 ? std::string(u.machine) : std::string("unknown");
}
}  // namespace

std::vector<std::string> system_info(const QuorvantisApp& app) {
  const gpu_canvas::GpuInfo& gpu = app.perf.gpu;
  std::vector<std::string> lines = {
      "Ambrelune " + engine::build_info::long_version(),
      "Platform: linux " + machine(),
  };
  for (std::string& l : gpu.lines()) lines.push_back(std::move(l));
  for (std::string& l : monitor_status::summary_lines(app)) lines.push_back(std::move(l));
  return lines;
}

base::json::Value system_info_json(const QuorvantisApp& app) {
  const gpu_canvas::GpuInfo& gpu = app.perf.gpu;
  auto opt = [](const std::optional<std::string>& s) { return s ? base::json::Value(*s) : base::json::Value(); };
  const engine::ColorState& color = app.session.color;
  return {
      {"version", engine::build_info::long_version()},
      {"os", "linux"},
      {"arch", machine()},
      {"gpu",
       {{"adapter", gpu.adapter}, {"backend", gpu.backend}, {"deviceType", gpu.device_type}, {"driver", gpu.driver},
        {"preference", gpu.preference}, {"selected", gpu.selected}, {"fallback", opt(gpu.fallback)},
        {"canvas", gpu.canvas}, {"lost", opt(gpu.lost)}}},
      {"monitor", engine::display_color::status_json(color.resolved_monitor(color.window_display).second)},
      {"displays", color.display_statuses()},
      {"lines", system_info(app)},
  };
}

}  // namespace quorvantis::ui::gpu_status
