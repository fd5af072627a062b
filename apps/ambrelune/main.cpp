// Ambrelune: the editor's main window, opening the files named on the
// command line.
//   ambrelune [--safe-gpu] [--in-window-menus] [--control PORT] [--control-token HEX |
//             --control-token-file PATH] [--automation-read-root DIR] [--automation-write-root DIR]
//             [--version] [FILE]...
// Start-up runs in a fixed order: the log, the crash hook, the options, the
// settings folder and its rotated log file, the control token and the
// automation folders (only with a control port), the quit signals, the colour
// engine, the first preferences file, the window-state check, the GPU
// start-up guard, the window, and the end-of-run rules (with a relaunch in
// CPU mode after a failed OpenGL window). With QUORVANTIS_SCREENSHOT set to
// a path, the window saves a screenshot there as PNG once everything has
// opened and closes.

#include <GL/gl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_dirs.h"
#include "control_server.h"
#include "crash_guard.h"
#include "gpu_startup.h"
#include "launch.h"
#include "logging.h"
#include "quit_signals.h"
#include "quorvantis/automation/security.h"
#include "quorvantis/automation/workspace.h"
#include "quorvantis/base/json.h"
#include "quorvantis/base/utf8.h"
#include "quorvantis/cms/color_engine.h"
#include "quorvantis/codecs/png.h"
#include "quorvantis/engine/am_profiles.h"
#include "quorvantis/engine/build_info.h"
#include "quorvantis/gpu/gl.h"
#include "quorvantis/platform/monitor_profile.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/gpu_status.h"
#include "quorvantis/ui/app/monitor_status.h"
#include "quorvantis/ui/app/notices.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/shell.h"
#include "services.h"
#include "startup_files.h"
#include "x11_window.h"

extern char** environ;

namespace {

using namespace quorvantis;
namespace fs = std::filesystem;
namespace gs = app::gpu_startup;
constexpr std::string_view kTarget = "ambrelune";

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

void log_line(base::log::Level level, std::string_view target, const std::string& message) {
  base::log::write(level, target, message);
}

// Step 4: the log folder, its rotation and the new file.
void open_log_file(const app::app_dirs::DataDir& dirs) {
  if (!dirs.path || !app::logging::installed()) return;
  auto log = app::startup_files::open_rotated_log(*dirs.path / app::app_dirs::kLogsFolder);
  if (!log) {
    base::log::warn(kTarget, "no log file: " + log.error());
    return;
  }
  app::logging::installed()->sink().attach(log->fd);
  log_line(base::log::Level::Info, kTarget,
           "Ambrelune " + engine::build_info::long_version() + ", log file " + log->path.string());
}

std::optional<std::string> read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The screenshot asked for by QUORVANTIS_SCREENSHOT: taken once nothing is
// loading or being refined and a few frames have settled the layout.
class ScreenshotThenClose {
 public:
  explicit ScreenshotThenClose(fs::path path) : path_(std::move(path)) {}

  void after_frame(ui::QuorvantisApp& app, ui::Context& ctx) {
    for (const auto& e : ctx.input().events()) {
      const auto* shot = std::get_if<ui::ScreenshotEvent>(&e);
      if (!shot || shot->user_data != kShotId || !shot->image) continue;
      save(*shot->image);
      app.close_requested = true;
      ctx.request_repaint();
    }
    if (requested_) return;
    // Frames keep coming until the picture is taken.
    ctx.request_repaint_after(0.05);
    if (app.frame_counter < 5 || !app.opening.empty() || !app.session.job_table.running.empty() || app.monitor.pending)
      return;
    ctx.request_screenshot(kShotId);
    requested_ = true;
  }

 private:
  static constexpr std::uint64_t kShotId = ~std::uint64_t{0};

  void save(const ui::ColorImage& img) const {
    auto image =
        codecs::Image::from_raw(img.width, img.height, codecs::ChannelLayout::Rgba, codecs::SampleType::U8, img.rgba);
    if (!image) return;
    auto png = codecs::png::encode(*image, codecs::SampleType::U8, codecs::ChannelLayout::Rgba, {});
    if (!png) return;
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  }

  fs::path path_;
  bool requested_ = false;
};

// What the window-creation step needs to start the control server.
struct ControlConfig {
  std::uint16_t port = 0;
  std::string token;
  automation::AuthorizedWorkspace workspace;
};

// Step 5: the control token and the automation folders. The token goes to
// standard error directly, never through the logger, so that it stays out
// of the log file. A failure ends start-up with status 2.
std::expected<std::optional<ControlConfig>, int> configure_control(const app::LaunchOptions& options) {
  if (!options.control_port) return std::optional<ControlConfig>();
  namespace security = automation::security;
  const security::TokenInputs inputs = security::token_inputs(options.control_token, options.control_token_file);
  auto token = security::server_token(inputs.token, inputs.token_file);
  if (!token) {
    std::fprintf(stderr, "quorvantis: cannot configure control authentication: %s\n", token.error().display().c_str());
    return std::unexpected(2);
  }
  if (inputs.token_file)
    std::fprintf(stderr, "quorvantis: control token file: %s\n", inputs.token_file->c_str());
  else if (!inputs.token)
    std::fprintf(stderr, "quorvantis: control token: %s\n", token->c_str());
  else
    std::fprintf(stderr, "quorvantis: using supplied control token\n");
  auto workspace = automation::AuthorizedWorkspace::create(options.automation_read_root, options.automation_write_root);
  if (!workspace) {
    std::fprintf(stderr, "quorvantis: cannot configure automation workspace: %s\n", workspace.error().display().c_str());
    return std::unexpected(2);
  }
  return std::optional<ControlConfig>(ControlConfig{*options.control_port, std::move(*token), std::move(*workspace)});
}

// Starts this program again with "--safe-gpu", without the back-end
// override and with the failure's text; the system error when it cannot.
std::expected<void, std::string> relaunch_safe(int argc, char** argv, const std::string& failure) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(std::string());
  std::vector<std::string> args(argv, argv + argc);
  args[0] = exe.string();
  args.emplace_back("--safe-gpu");
  std::vector<std::string> envs;
  const std::string override_prefix = std::string(gs::kOverrideVar) + "=";
  const std::string failure_prefix = std::string(gs::kFailureVar) + "=";
  for (char** e = environ; *e; ++e) {
    const std::string_view v = *e;
    if (!v.starts_with(override_prefix) && !v.starts_with(failure_prefix)) envs.emplace_back(v);
  }
  envs.push_back(failure_prefix + failure);
  std::vector<char*> argp, envp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The quit signals are blocked here; the new program starts with none blocked.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, exe.c_str(), nullptr, &attr, argp.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(std::error_code(rc, std::system_category()).message());
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // 1-2: the log and the crash hook.
  app::logging::install();
  app::crash_guard::install_hook();

  // 3: options.
  const app::LaunchRead launch = app::read_launch(env, std::vector<std::string>(argv + 1, argv + argc));
  if (launch.version) {
    std::printf("quorvantis %s\n", engine::build_info::long_version().c_str());
    return 0;
  }
  if (!launch.errors.empty()) {
    for (const auto& e : launch.errors) std::fprintf(stderr, "quorvantis: %s\n", e.c_str());
    return 2;
  }
  const app::LaunchOptions& options = launch.options;

  // 4: the settings folder and the log file.
  const app::app_dirs::DataDir& dirs = app::app_dirs::current();
  open_log_file(dirs);

  // 5: control authentication and the automation workspace.
  auto control = configure_control(options);
  if (!control) return control.error();

  // 6: quit requests from the system, before any other thread starts.
  app::QuitSignals quit_signals;

  // The colour engine before any document opens, and the folder of the
  // user's own colour profiles.
  cms::install_into_color();
  if (auto profiles = app::app_dirs::file(app::app_dirs::kProfilesFolder)) engine::am_profiles::set_user_dir(*profiles);

  // 10: the first preferences file.
  if (auto prefs = app::app_dirs::file(app::app_dirs::kPrefsFile))
    if (auto r = app::startup_files::write_first_prefs(*prefs); !r)
      base::log::warn(kTarget, "couldn't write the first preferences: " + r.error());

  // 12-13: the window and its saved state.
  ui::ShellOptions shell;
  if (auto state = app::app_dirs::file(app::app_dirs::kWindowStateFile)) {
    shell.state_file = *state;
    app::startup_files::check_window_state(*state);
  }
  shell.save_interval = 30.0;
  shell.clear_color = {8.0f / 255.0f, 8.0f / 255.0f, 8.0f / 255.0f, 180.0f / 255.0f};

  // 14: the GPU start-up guard.
  const auto guard_start = std::chrono::steady_clock::now();
  const auto prefs_file = app::app_dirs::file(app::app_dirs::kPrefsFile);
  const std::optional<std::string> prefs_text = prefs_file ? read_text(*prefs_file) : std::nullopt;
  const gs::RenderPrefs render_prefs =
      gs::read_render_prefs(prefs_text ? std::optional<std::string_view>(*prefs_text) : std::nullopt);
  auto cell = std::make_shared<gs::SentinelCell>();
  std::optional<gs::Marker> leftover;
  if (dirs.path) {
    gs::Opened opened = gs::open_sentinel(*dirs.path);
    leftover = std::move(opened.leftover);
    cell->sentinel = std::move(opened.sentinel);
  }
  const std::optional<std::string> override_value = env(gs::kOverrideVar.data());
  const gs::Plan plan = gs::decide_plan(render_prefs, options.safe_gpu,
                                        override_value ? std::optional<std::string_view>(*override_value)
                                                       : std::nullopt,
                                        leftover);
  if (cell->sentinel)
    if (auto w = cell->sentinel->write(gs::attempt_marker(plan, engine::build_info::long_version())); !w)
      base::log::warn(kTarget, "GPU startup marker: " + w.error());
  // The graphics layer: Mesa's software rasteriser for a CPU plan or a "cpu"
  // override; an override naming anything but "gl" or "cpu" fails the window.
  std::optional<std::string> backend_failure;
  if (plan.env) {
    if (*plan.env == "cpu") setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    else if (*plan.env != "gl") backend_failure = "the graphics backend `" + *plan.env + "` is not available";
  } else if (plan.backend == gs::GpuBackend::Cpu) {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  }
  const double guard_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - guard_start).count();
  {
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.2f", guard_ms);
    log_line(base::log::Level::Info, kTarget, "GPU startup: " + gs::plan_debug(plan) + " (" + ms + " ms)");
  }

  // 15: the window.
  auto window_created = std::make_shared<bool>(false);
  std::unique_ptr<ui::QuorvantisApp> app;
  std::optional<ScreenshotThenClose> screenshot;
  if (auto path = env("QUORVANTIS_SCREENSHOT"); path && !path->empty()) screenshot.emplace(*path);
  const std::optional<std::string> startup_failure = env(gs::kFailureVar.data());

  bool displays_logged = false;
  // The control server's way to ask for a frame; emptied before the window goes.
  auto waker = std::make_shared<app::control_server::Waker>();
  ui::App hooks;
  hooks.setup = [&](ui::Context& ctx) {
    *window_created = true;
    ui::Services services = app::native_services(dirs.path, app::current_x11_window());
    if (*control) app::add_automation_services(services, (*control)->workspace);
    app = ui::QuorvantisApp::create(ctx, engine::Session(), std::move(services));
    // The system draws the window's frame and buttons: both title-bar flags stay off.
    app->background_jobs = std::getenv("QUORVANTIS_INLINE_JOBS") == nullptr;
    app->attach(ctx);
    // The displays' profiles, read by the helper beside this program.
    app::start_display_reading(app->monitor, app->session.color, app::display_reader({platform::monitor_profile::helper_path()}));

    // The GPU report.
    auto& gpu = app->perf.gpu;
    gpu.preference = engine::prefs::kGpuBackendNames[static_cast<std::size_t>(render_prefs.preferred)];
    gpu.selected = plan.env ? "env" : std::string(engine::prefs::kGpuBackendNames[static_cast<std::size_t>(plan.backend)]);
    std::optional<std::string> note;
    // The window's device is the context SDL made: the adapter goes into the
    // start-up marker as soon as it is known.
    const gpu::AdapterInfo adapter_info = ui::gpu_canvas::use_adapter_limits_with([&](const gpu::AdapterInfo& a) {
      auto sentinel = cell->take();
      if (!sentinel) return;
      ui::gpu_canvas::GpuInfo named;
      named.set_adapter(a);
      gs::Marker m = sentinel->marker();
      m.adapter = named.adapter;
      m.adapter_backend = named.backend;
      m.driver = named.driver;
      if (auto w = sentinel->write(m); !w) base::log::warn("ambrelune::gpu_startup", "GPU startup marker: " + w.error());
      std::lock_guard lock(cell->mutex);
      cell->sentinel = std::move(sentinel);
    }).first;
    gpu.set_adapter(adapter_info);
    const gs::Adapter adapter = gs::gl_adapter(adapter_info.name);
    if (plan.backend == gs::GpuBackend::Cpu && adapter.type != gs::DeviceType::Software)
      note = std::string(gs::kHardwareNote);
    if (plan.reason && note) gpu.fallback = *plan.reason + ". " + *note;
    else if (plan.reason) gpu.fallback = plan.reason;
    else if (note) gpu.fallback = note;
    if (adapter.type == gs::DeviceType::Software && render_prefs.mode != gs::RenderingMode::Cpu)
      gpu.fallback = "No compatible hardware graphics adapter; using software graphics.";
    if (startup_failure && base::utf8::is_valid(*startup_failure))
      app->perf.gpu_fallback = *startup_failure;
    else if (render_prefs.mode != gs::RenderingMode::Cpu && gpu.fallback)
      app->perf.gpu_fallback = *gpu.fallback;
    app->perf.spans["gpuSentinel"] = guard_ms;
    // The GPU canvas on the window's context, unless the launch chose the
    // CPU; then the window's device is still watched.
    auto device = gpu::gl::create_device();
    if (!device) {
      base::log::warn(kTarget, "GPU canvas: " + device.error() + "; drawing on the CPU");
    } else if (plan.backend != gs::GpuBackend::Cpu && render_prefs.mode != gs::RenderingMode::Cpu) {
      ui::gpu_canvas::RenderState render_state;
      render_state.device = *device;
      app->gpu_canvas =
          ui::gpu_canvas::GpuCanvas::with_tile(render_state, app->session.prefs.performance.cache_tile_size);
      gpu.canvas = "gpu";
    } else {
      ui::gpu_status::watch_window_device(*app, *device);
    }

    // The completion step, after the first frames.
    const std::optional<gs::GpuBackend> remember_backend =
        plan.remember ? std::optional<gs::GpuBackend>(plan.backend) : std::nullopt;
    const bool remember_cpu = startup_failure.has_value() || (plan.remember && plan.backend == gs::GpuBackend::Cpu);
    app->startup_action = [cell, remember_backend, remember_cpu](ui::QuorvantisApp& a) {
      gs::complete(*cell, remember_backend, remember_cpu, a.session.prefs.performance.gpu_backend,
                   [&a](std::string_view, base::json::Value params) { return ui::gpu_status::set_render_prefs(a, params); });
    };

    quit_signals.set_waker([&ctx] { ctx.request_repaint(); });

    // 12: the control server, once the session and the application exist.
    if (*control) {
      waker->set([&ctx] { ctx.request_repaint(); });
      app->control_rx = app::control_server::start((*control)->port, (*control)->token, waker);
    }

    app->open_paths(options.paths);
    if (!options.unreadable_paths.empty()) {
      std::vector<std::string> lines;
      for (const auto& p : options.unreadable_paths)
        lines.push_back(ui::i18n::fmt(
            ui::i18n::t("{path}: the path is not valid Unicode; rename the file and open it again."), {{"path", p}}));
      ui::notices::post(*app, std::string(ui::i18n::t("Could not open")), std::move(lines), true);
    }
    if (dirs.warning) ui::notices::post(*app, "Portable mode is off", {*dirs.warning}, false);
  };
  hooks.update = [&](ui::Context& ctx) {
    if (quit_signals.drain() > 0) app->close_requested = true;
    app->frame(ctx);
    // The first reading of the displays, once it has come in.
    if (!displays_logged && !app->monitor.pending && app->session.color.detection.state != ui::monitor_status::Detection::Pending) {
      displays_logged = true;
      for (const auto& line : ui::monitor_status::summary_lines(*app)) log_line(base::log::Level::Info, kTarget, line);
    }
    if (screenshot) screenshot->after_frame(*app, ctx);
  };
  // A close goes through the unsaved-changes guard of the next frames.
  hooks.on_close_requested = [&](ui::Context& ctx) {
    if (app->close_confirmed) return true;
    app->close_requested = true;
    ctx.request_repaint();
    return false;
  };
  // Released while the window's context still exists.
  hooks.on_exit = [&](ui::Context&) {
    quit_signals.set_waker(nullptr);
    waker->set(nullptr);
    app.reset();
  };

  std::expected<void, ui::ShellError> result =
      backend_failure ? std::unexpected(ui::ShellError{true, *backend_failure}) : ui::run_window(shell, hooks);

  // 16: the end of the run.
  const gs::RunEnd end = result ? gs::RunEnd::Ok : result.error().graphics ? gs::RunEnd::GraphicsError : gs::RunEnd::OtherError;
  gs::end_of_run(*cell, end, plan, leftover);
  if (result) return 0;
  const std::string text = result.error().text;
  if (!options.safe_gpu && plan.backend != gs::GpuBackend::Cpu && !*window_created && end == gs::RunEnd::GraphicsError) {
    if (auto s = cell->take()) s->finish();
    auto r = relaunch_safe(argc, argv, text);
    if (r) return 0;
    if (!r.error().empty()) base::log::error(kTarget, "could not start CPU compatibility mode: " + r.error());
  }
  if (app::logging::admits(base::log::Level::Error))
    base::log::error(kTarget, "the window could not be opened: " + text);
  ui::show_error_box("Ambrelune", "La fenêtre n'a pas pu s'ouvrir : " + text +
                                      "\nMettre à jour le pilote de la carte graphique règle généralement le "
                                      "problème.\n\nThe window could not be opened: " +
                                      text + "\nUpdating the graphics driver usually fixes this.");
  std::fprintf(stderr, "Error: %s\n", text.c_str());
  return 1;
}
