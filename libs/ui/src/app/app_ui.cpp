// The per-frame drawing step of the application object: the whole window in
// a fixed order, the window-level interactions no panel owns, timing, and
// the replies to automation requests that wait for their synthetic input.

#include <algorithm>
#include <cmath>
#include <numbers>

#include <nlohmann/json.hpp>

#include "quorvantis/engine/jobs.h"
#include "quorvantis/ui/app/analysis_ui.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/brush_panel.h"
#include "quorvantis/ui/app/camera_raw_ui.h"
#include "quorvantis/ui/app/dialogs.h"
#include "quorvantis/ui/app/gpu_status.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/app/panels.h"
#include "quorvantis/ui/app/preset_panels.h"
#include "quorvantis/ui/app/screen_picker.h"
#include "quorvantis/ui/app/transform_tool.h"
#include "quorvantis/ui/app/type_tool.h"
#include "quorvantis/ui/app/view_cmds.h"
#include "quorvantis/ui/app/workspace_ui.h"
#include "quorvantis/ui/buttons.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/popup.h"
#include "quorvantis/ui/region.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui {

using Json = base::json::Value;

namespace {

constexpr float kTimelineWidth = 660.0f;
// Resize zones of a frameless window: edge thickness and corner size.
constexpr float kResizeEdge = 5.0f;
constexpr float kResizeCorner = 12.0f;

struct ResizeZone {
  Rect rect;
  ResizeDirection direction;
  CursorIcon cursor;
};

std::array<ResizeZone, 8> resize_zones(Rect w) {
  const float e = kResizeEdge;
  const float c = kResizeCorner;
  return {{
      {Rect::from_min_max(w.min, {w.max.x, w.min.y + e}), ResizeDirection::North, CursorIcon::ResizeVertical},
      {Rect::from_min_max({w.min.x, w.max.y - e}, w.max), ResizeDirection::South, CursorIcon::ResizeVertical},
      {Rect::from_min_max(w.min, {w.min.x + e, w.max.y}), ResizeDirection::West, CursorIcon::ResizeHorizontal},
      {Rect::from_min_max({w.max.x - e, w.min.y}, w.max), ResizeDirection::East, CursorIcon::ResizeHorizontal},
      {Rect::from_min_size(w.min, {c, c}), ResizeDirection::NorthWest, CursorIcon::ResizeNwSe},
      {Rect::from_min_size({w.max.x - c, w.min.y}, {c, c}), ResizeDirection::NorthEast, CursorIcon::ResizeNeSw},
      {Rect::from_min_size({w.min.x, w.max.y - c}, {c, c}), ResizeDirection::SouthWest, CursorIcon::ResizeNeSw},
      {Rect::from_min_size({w.max.x - c, w.max.y - c}, {c, c}), ResizeDirection::SouthEast, CursorIcon::ResizeNwSe},
  }};
}

// How far a bar drawn into `region` reached from its start.
float used_height(const Region& region) {
  const Rect used = region.min_rect();
  return used.height() > 0.0f ? used.max.y - region.max_rect().min.y : 0.0f;
}
float used_width(const Region& region) {
  const Rect used = region.min_rect();
  return used.width() > 0.0f ? used.max.x - region.max_rect().min.x : 0.0f;
}

// A small arc turning with the clock.
void spinner(Region& region, Color32 color) {
  auto [rect, response] = region.allocate_exact_size({20.0f, 20.0f}, Sense::hover());
  const double t = region.ctx().time();
  std::vector<Vec2> points;
  for (int i = 0; i <= 24; ++i) {
    const double a = t * 4.0 + i * (1.5 * std::numbers::pi / 24.0);
    points.push_back(rect.center() + Vec2{static_cast<float>(std::cos(a)) * 8.0f, static_cast<float>(std::sin(a)) * 8.0f});
  }
  region.painter().line(std::move(points), Stroke{2.0f, color});
  region.ctx().request_repaint();
}

}  // namespace

void QuorvantisApp::ui(Context& ctx) {
  note("language");
  i18n::set_current(i18n::Lang::from_pref(session.prefs.interface.language));
  if (!first_frame_done) {
    ctx.request_repaint();
    synthetic_frame = false;
    return;
  }
  const double start = engine::jobs::now_ms();
  panels::forget_drawn_rows(ctx);
  note("paint_mouse::sync_tool_brush");
  paint_mouse::sync_tool_brush(*this);
  note("screen_picker::show");
  screen_picker::show(ctx);
  const bool picking = screen_picker::busy(ctx);
  if (picking && screen_picker::showing(ctx)) {
    note("picker prompt");
    const Tokens tokens = Tokens::get(ctx);
    const Rect screen = ctx.screen_rect();
    AreaOptions backdrop;
    backdrop.id = Id::make("qv-picker-prompt");
    backdrop.pos = screen.min;
    backdrop.frame = false;
    backdrop.width = screen.width();
    show_area(ctx, backdrop, [&](Region& r) {
      r.painter().rect_filled(screen, {}, Color32::black_alpha(100));
      r.allocate_rect(screen, Sense::click_());
    });
    AreaOptions body;
    body.id = Id::make("qv-picker-prompt-body");
    body.pos = screen.center();
    body.pivot = Align2::center_center();
    show_area(ctx, body, [&](Region& r) {
      spinner(r, tokens.text);
      r.label(i18n::t("Pick a screen pixel or press Esc to cancel"));
      if (widgets::secondary_button(r, "Cancel", 80.0f).clicked_by[0]) screen_picker::cancel(ctx);
    });
    synthetic_frame = false;
    return;
  }

  note("bars and document area");
  const bool full_screen = state.view_options.screen_mode == "fullScreen";
  const auto& interface = session.prefs.interface;
  Color32 background = full_screen ? Color32::from_rgb(0, 0, 0)
                                   : canvas_background(interface.canvas_color, interface.canvas_custom_color,
                                                       Tokens::get(ctx).canvas);
  if (full_screen && ctx.input_mut().consume_key(Modifiers::none(), Key::Escape))
    (void)menus::invoke(*this, ctx, "view.screenMode.standard", Json::object());
  central_panel(
      ctx,
      [&](Region& root) {
        root.set_enabled(!picking);
        Rect rest = ctx.screen_rect();
        chrome = {};
        if (!full_screen) {
          Region title = root.child_at(rest, Layout::top_down());
          panels::title_bar(*this, title);
          rest.min.y += used_height(title);
          if (state.panels.options_bar) {
            Region options = root.child_at(rest, Layout::top_down());
            panels::options_bar(*this, options);
            rest.min.y += used_height(options);
          }
          if (state.panels.status_bar) {
            const float height = panels::status_bar_height(theme::pro(Tokens::get(ctx)));
            const float top = std::max(rest.min.y, rest.max.y - height);
            Region status = root.child_at(Rect::from_min_max({rest.min.x, top}, rest.max), Layout::left_to_right());
            panels::status_bar(*this, status);
            rest.max.y = top;
          }
          if (state.panels.toolbar) {
            Region tools = root.child_at(rest, Layout::top_down());
            panels::toolbar(*this, tools);
            rest.min.x += used_width(tools);
          }
          if (state.panels.dock) {
            Region dock = root.child_at(rest, Layout::right_to_left(Align::Min));
            panels::right_dock(*this, dock);
            const Rect used = dock.min_rect();
            if (used.width() > 0.0f) rest.max.x = used.min.x;
          }
        }
        Region area = root.child_at(rest, Layout::top_down());
        canvas::document_area(*this, area);
      },
      background);

  note("floating windows");
  panels::properties_window(*this, ctx);
  brush_panel::window(*this, ctx);
  preset_panels::windows(*this, ctx);
  type_panels_ui::windows(*this, ctx);
  analysis_ui::windows(*this, ctx);

  if (state.timeline.shown) {
    note("timeline");
    AreaOptions window;
    window.id = Id::make("qv-timeline");
    window.pos = {std::max(document_area.max.x - kTimelineWidth - 16.0f, document_area.min.x + 8.0f),
                  document_area.min.y + 520.0f};
    window.width = kTimelineWidth;
    timeline_ui::PanelOutcome outcome;
    show_area(ctx, window, [&](Region& r) {
      r.label(i18n::t("Timeline"));
      outcome = timeline_ui::panel(*this, r);
    });
    if (outcome.close) state.timeline.shown = state.timeline.playing = false;
    if (outcome.toggle_playback) {
      state.timeline.playing = !state.timeline.playing;
      state.timeline.advanced_at = ctx.time();
    }
    if (outcome.command) (void)run(outcome.command->first, outcome.command->second.get());
    if (state.timeline.playing) {
      const engine::DocState* st = session.active_state();
      const doc::video::Timeline* timeline = st && st->document()->timeline ? &*st->document()->timeline : nullptr;
      if (!timeline) {
        state.timeline.playing = false;
      } else {
        const double step = 1.0 / std::max(static_cast<double>(timeline->fps), 1.0);
        if (ctx.time() - state.timeline.advanced_at >= step) {
          state.timeline.advanced_at = ctx.time();
          const std::uint64_t frames = std::max<std::uint64_t>(timeline->duration, 1);
          (void)run("timeline.setFrame", Json{{"frame", (timeline->current + 1) % frames}});
        }
        ctx.request_repaint();
      }
    }
  }

  note("windows and dialogs");
  workspace_ui::windows(*this, ctx);
  palette::show(*this, ctx);
  dialogs::show(*this, ctx);
  jobs_ui::dialog(*this, ctx);
  discard_ui::show(*this, ctx);
  tiff_options_ui::show(*this, ctx);
  save_format_ui::show(*this, ctx);
  gallery_ui::show(*this, ctx);
  liquify_ui::show(*this, ctx);
  camera_raw_ui::show(*this, ctx);
  wide_angle_ui::show(*this, ctx);
  canvas::extra_windows(*this, ctx);
  note("notices::show");
  notices::show(*this, ctx);
  gpu_status::show_fallback(*this, ctx);

  if (frameless && !titlebar::maximized(ctx) && !full_screen) {
    note("resize borders");
    const std::array<ResizeZone, 8> zones = resize_zones(ctx.screen_rect());
    AreaOptions borders;
    borders.id = Id::make("titlebar-resize");
    borders.pos = ctx.screen_rect().min;
    borders.frame = false;
    borders.width = ctx.screen_rect().width();
    show_area(ctx, borders, [&](Region& r) {
      for (std::size_t i = 0; i < zones.size(); ++i) {
        Response zone = r.interact(zones[i].rect, borders.id.with(i), Sense::drag_());
        if (zone.hovered || zone.dragged) ctx.set_cursor_icon(zones[i].cursor);
        if (zone.drag_started && ctx.input().pointer().button_down(PointerButton::Primary))
          ctx.begin_window_resize(zones[i].direction);
      }
    });
  }

  note("gpu_status::check");
  gpu_status::check(*this, ctx);
  synthetic_frame = false;
  note("native_menu::sync");
  native_menu::sync(*this, ctx);
  if (picking) {
    AreaOptions modal;
    modal.id = Id::make("qv-picker-busy");
    modal.pos = ctx.screen_rect().min;
    modal.frame = false;
    modal.width = ctx.screen_rect().width();
    show_area(ctx, modal, [&](Region& r) { r.allocate_rect(ctx.screen_rect(), Sense::click_()); });
    ctx.set_cursor_icon(CursorIcon::Wait);
  }

  note("timing");
  const double t = engine::jobs::now_ms() - start;
  perf.ui_ms = perf.ui_ms == 0.0 ? t : 0.1 * t + 0.9 * perf.ui_ms;
  if (++ui_max_frames_ > 60 || t > perf.ui_max_ms) {
    perf.ui_max_ms = t;
    ui_max_frames_ = 0;
  }
  if (!synthetic_input.empty()) {
    ctx.request_repaint();
  } else if (!input_waiters.empty()) {
    for (control::ReplySender& waiter : input_waiters)
      waiter.send(base::JsonValue(Json{{"ok", true}, {"result", nullptr}}));
    input_waiters.clear();
  }
  note("poll_file_dialog");
  poll_file_dialog(ctx);
}

}  // namespace quorvantis::ui
