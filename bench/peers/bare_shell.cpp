// The UI kit's bare shell: the same window and OpenGL context as the
// program, an empty frame, closed after its third frame. The half of
// launch_bench that shows what the window alone costs.

#include "quorvantis/ui/shell.h"

int main() {
  using namespace quorvantis;
  ui::ShellOptions options;
  int frames = 0;
  ui::App app;
  app.update = [&](ui::Context& ctx) {
    ++frames;
    ctx.request_repaint();
  };
  app.should_close = [&](ui::Context&) { return frames >= 3; };
  return ui::run_window(options, app) ? 0 : 1;
}
