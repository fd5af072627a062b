// Ambrelune: the editor's main window, opening the files named on the
// command line.
//   ambrelune [FILE]...
// The settings folder is $QUORVANTIS_CONFIG_DIR, else $XDG_CONFIG_HOME/Ambrelune,
// else ~/.config/Ambrelune; the window state and the preferences are kept
// there. With QUORVANTIS_INLINE_JOBS set (to anything), commands wait for
// their jobs. With QUORVANTIS_SCREENSHOT set to a path, the window saves a
// screenshot there as PNG once everything has opened and closes.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvantis/codecs/png.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/shell.h"
#include "services.h"

namespace {

using namespace quorvantis;

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::filesystem::path(v);
}

std::optional<std::filesystem::path> settings_folder() {
  if (auto dir = env_path("QUORVANTIS_CONFIG_DIR")) return dir;
  if (auto xdg = env_path("XDG_CONFIG_HOME")) return *xdg / "Ambrelune";
  if (auto home = env_path("HOME")) return *home / ".config" / "Ambrelune";
  return std::nullopt;
}

// The screenshot asked for by QUORVANTIS_SCREENSHOT: taken once nothing is
// loading or being refined and a few frames have settled the layout.
class ScreenshotThenClose {
 public:
  explicit ScreenshotThenClose(std::filesystem::path path) : path_(std::move(path)) {}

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
    if (app.frame_counter < 5 || !app.opening.empty() || !app.session.job_table.running.empty()) return;
    for (const auto& [key, cache] : app.canvas_caches)
      if (cache.refining) return;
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

  std::filesystem::path path_;
  bool requested_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> paths(argv + 1, argv + argc);
  const std::optional<std::filesystem::path> settings = settings_folder();

  ui::ShellOptions shell;
  if (settings) shell.state_file = *settings / "window-state.json";
  shell.save_interval = 30.0;
  shell.clear_color = {8.0f / 255.0f, 8.0f / 255.0f, 8.0f / 255.0f, 180.0f / 255.0f};

  std::unique_ptr<ui::QuorvantisApp> app;
  std::optional<ScreenshotThenClose> screenshot;
  if (auto path = env_path("QUORVANTIS_SCREENSHOT")) screenshot.emplace(*path);

  ui::App hooks;
  hooks.setup = [&](ui::Context& ctx) {
    app = ui::QuorvantisApp::create(ctx, engine::Session(), app::native_services(settings));
    app->background_jobs = std::getenv("QUORVANTIS_INLINE_JOBS") == nullptr;
    app->attach(ctx);
    app->open_paths(paths);
  };
  hooks.update = [&](ui::Context& ctx) {
    app->frame(ctx);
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
  hooks.on_exit = [&](ui::Context&) { app.reset(); };
  auto result = ui::run_window(shell, hooks);
  if (!result) {
    std::fprintf(stderr, "ambrelune: the window could not be opened: %s\n", result.error().c_str());
    return 1;
  }
  return 0;
}
