// Detached document windows (canvas.h). The toolkit has no native
// viewports, so each window floats inside the main window: a title bar to
// move it by and close it, and a canvas with a view of its own.

#include <algorithm>

#include <fmt/format.h>

#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/painter.h"
#include "quorvantis/ui/popup.h"
#include "quorvantis/ui/region.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::canvas {

namespace {

constexpr Vec2 kInnerSize{800.0f, 600.0f};
constexpr float kTitleHeight = 24.0f;

}  // namespace

void doc_window_body(QuorvantisApp& app, Region& region, Rect rect, std::size_t document, state::View& view) {
  region.painter_at(rect.intersect(region.clip_rect())).rect_filled(rect, CornerRadius{}, Tokens::get(region.ctx()).canvas);
  Region body = region.child_at(rect, Layout::top_down());
  view = canvas_view(app, body, document, rect, view, false);
}

void extra_windows(QuorvantisApp& app, Context& ctx) {
  // Walk a copy: the canvases may change the live list (a command closing a
  // document); results are written back by window id.
  const std::vector<state::DocWindow> windows = app.state.windows;
  const Rect screen = ctx.screen_rect();
  const Vec2 inner{std::min(kInnerSize.x, std::max(screen.width() - 80.0f, 200.0f)),
                   std::min(kInnerSize.y, std::max(screen.height() - 120.0f, 150.0f))};
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const state::DocWindow& w = windows[i];
    if (!w.open || w.document >= app.session.docs.size()) continue;
    const Id id = Id::make("docwin").with(w.id);
    const Id pos_key = id.with("pos");
    const float offset = 40.0f + 24.0f * static_cast<float>(i % 8);
    Vec2 pos = ctx.memory().temp.get<Vec2>(pos_key).value_or(app.document_area.min + Vec2{offset, offset});
    const std::string title =
        fmt::format("{} \u2014 window {}", app.session.docs[w.document].document()->name, w.id);
    bool close = false;
    AreaOptions area;
    area.id = id;
    area.pos = pos;
    area.width = inner.x;
    state::View view = w.view;
    show_area(ctx, area, [&](Region& r) {
      const Tokens& tokens = Tokens::get(ctx);
      const Rect bar = Rect::from_min_size(r.max_rect().min, {inner.x, kTitleHeight});
      const Rect close_rect = Rect::from_min_size({bar.max.x - kTitleHeight, bar.min.y}, {kTitleHeight, kTitleHeight});
      const Response move = r.interact(Rect::from_min_max(bar.min, {close_rect.min.x, bar.max.y}), id.with("title"),
                                       Sense::drag_());
      const Response x = r.interact(close_rect, id.with("close"), Sense::click_());
      const Painter p = r.painter();
      p.rect_filled(bar, CornerRadius{}, tokens.panel);
      p.text({bar.min.x + 8.0f, bar.center().y}, Align2::left_center(), title, FontId::proportional(12.0f), tokens.text);
      if (x.hovered) p.rect_filled(close_rect, CornerRadius{}, tokens.close_hover);
      p.text(close_rect.center(), Align2::center_center(), "\u00d7", FontId::proportional(14.0f),
             x.hovered ? tokens.close_hover_text : tokens.text_secondary);
      if (move.dragged) ctx.memory().temp.insert(pos_key, pos + move.drag_delta);
      if (x.clicked()) close = true;
      const Rect canvas = Rect::from_min_size({bar.min.x, bar.max.y}, inner);
      r.allocate_rect(Rect::from_min_max(bar.min, canvas.max), Sense::hover());
      doc_window_body(app, r, canvas, w.document, view);
    });
    for (state::DocWindow& live : app.state.windows) {
      if (live.id != w.id) continue;
      live.view = view;
      if (close) live.open = false;
    }
  }
  std::erase_if(app.state.windows, [](const state::DocWindow& w) { return !w.open; });
}

}  // namespace quorvantis::ui::canvas
