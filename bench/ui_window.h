#pragma once
// The application in the null shell (1440 x 900 points) over the
// 7680 x 4320 document of 8 layers of the compositing benchmarks, settled
// for four frames; one window shared by the interface benchmarks.

#include <cstdint>
#include <memory>

#include "compose_scene.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/shell.h"

namespace quorvantis::ui::bench_window {

struct SceneWindow {
  NullShell shell{{{1440, 900}, 1.0f, 0.0}};
  std::unique_ptr<QuorvantisApp> app;
  SceneWindow() {
    engine::Session s;
    s.prefs.interface.language = "en";
    s.add_document(bench_scene::document(), std::nullopt);
    app = QuorvantisApp::create(shell.ctx(), std::move(s), Services{});
    app->attach(shell.ctx());
    for (int i = 0; i < 4; ++i) frame();
  }
  void frame() {
    shell.advance(1.0 / 60.0);
    shell.frame([&](Context& ctx) { app->frame(ctx); });
  }
  state::View& view() { return app->state.views.front(); }
  engine::DocState& doc() { return app->session.docs.front(); }
  // Texels that reached the texture registry so far.
  std::uint64_t uploaded() { return shell.textures().uploaded_texels(); }
};

// One window for every benchmark: the document is large.
inline SceneWindow& scene_window() {
  static SceneWindow w;
  return w;
}

}  // namespace quorvantis::ui::bench_window
