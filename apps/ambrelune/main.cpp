// Ambrelune: opens the images named on the command line in a window.
//   ambrelune [FILE]...
// The settings folder is $QUORVANTIS_CONFIG_DIR, else $XDG_CONFIG_HOME/Ambrelune,
// else ~/.config/Ambrelune; the window state is kept there.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "first_window.h"
#include "quorvantis/ui/cjk_fonts.h"
#include "quorvantis/ui/shell.h"
#include "quorvantis/ui/theme_fonts.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvantis;
  std::vector<std::string> paths(argv + 1, argv + argc);
  app::FirstWindowOptions options;
  options.screenshot_path = env_path("QUORVANTIS_SCREENSHOT");
  app::FirstWindow window(options);

  ui::ShellOptions shell;
  if (auto dir = settings_folder()) shell.state_file = *dir / "window-state.json";

  ui::App app;
  app.setup = [&](ui::Context& ctx) {
    ui::theme::install_fonts_with(ctx, ui::cjk_fonts::Sources::system());
    window.open(paths);
  };
  app.update = [&](ui::Context& ctx) {
    window.update(ctx);
    if (window.wants_close()) ctx.request_repaint();
  };
  app.should_close = [&](ui::Context&) { return window.wants_close(); };
  auto result = ui::run_window(shell, app);
  if (!result) {
    std::fprintf(stderr, "ambrelune: the window could not be opened: %s\n", result.error().c_str());
    return 1;
  }
  return 0;
}
