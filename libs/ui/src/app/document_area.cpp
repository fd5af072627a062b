// The document area and the canvas frame: the tab strip over the active
// document's canvas, the canvas's phases in their order (view preparation,
// background, the document, navigation input, scroll bars, compass), the
// dotted backdrop and the rectangle ring.

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "quorvantis/ui/app/canvas_tool_menu.h"
#include "quorvantis/ui/app/layer_pick_ui.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/canvas.h"
#include "quorvantis/ui/app/canvas_tools.h"
#include "quorvantis/ui/app/canvas_view.h"
#include "quorvantis/ui/app/rulers.h"
#include "quorvantis/ui/app/shortcut_text.h"
#include "quorvantis/ui/app/snap_ui.h"
#include "quorvantis/ui/app/display_doc.h"
#include "quorvantis/ui/app/document_area.h"
#include "quorvantis/ui/app/hold_keys.h"
#include "quorvantis/ui/app/jobs_ui.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/app/monitor_status.h"
#include "quorvantis/ui/app/tab_strip.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/icons.h"
#include "quorvantis/ui/painter.h"
#include "quorvantis/ui/popup.h"
#include "quorvantis/ui/region.h"
#include "quorvantis/ui/buttons.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::canvas {

namespace {

constexpr float kDotTile = 22.0f;
constexpr float kStripHeight = 26.0f;
constexpr float kMinTabWidth = 72.0f;
constexpr float kTabGap = 4.0f;
constexpr float kCloseSide = 14.0f;

// (c * a) / 255 rounded, as premultiplying does.
std::uint8_t premul(std::uint8_t c, std::uint8_t a) {
  const unsigned v = unsigned{c} * a + 128;
  return static_cast<std::uint8_t>((v + (v >> 8)) >> 8);
}

std::string_view mode_name(color::ColorMode mode) {
  switch (mode) {
    case color::ColorMode::Bitmap: return "Bitmap";
    case color::ColorMode::Grayscale: return "Gray";
    case color::ColorMode::Indexed: return "Indexed";
    case color::ColorMode::Rgb: return "RGB";
    case color::ColorMode::Cmyk: return "CMYK";
    case color::ColorMode::Lab: return "Lab";
    case color::ColorMode::Multichannel: return "Multichannel";
    case color::ColorMode::Duotone: return "Duotone";
  }
  return "RGB";
}

int bits_of(color::SampleType sample) {
  switch (sample) {
    case color::SampleType::U8: return 8;
    case color::SampleType::U16: return 16;
    case color::SampleType::F32: return 32;
  }
  return 8;
}

// What the tab strip asks for this frame; applied after it was drawn.
struct TabRequests {
  std::optional<std::size_t> activate;
  std::optional<engine::JobId> select_opening;
  std::optional<engine::JobId> cancel_opening;
  std::optional<std::size_t> close;
  std::optional<std::pair<std::string, base::json::Value>> context_command;
};

// The tab context menu's rows; the chosen command and its parameters.
std::optional<std::pair<std::string, base::json::Value>> tab_menu_rows(Region& menu, std::size_t index,
                                                                       std::size_t count) {
  std::optional<std::pair<std::string, base::json::Value>> chosen;
  const base::json::Value doc{{"document", index}};
  if (widgets::secondary_button(menu, i18n::t("Close"), 140.0f).clicked()) chosen = {"file.close", doc};
  menu.add_enabled(count > 1, [&](Region& others) {
    if (widgets::secondary_button(others, i18n::t("Close Others"), 140.0f).clicked()) chosen = {"file.closeOthers", doc};
  });
  if (widgets::secondary_button(menu, i18n::t("Close All"), 140.0f).clicked())
    chosen = {"file.closeAll", base::json::Value::object()};
  if (chosen) menu.ctx().memory().close_popup();
  return chosen;
}

// The classic strip: documents in session order, then documents still
// being opened. Returns what the user asked for.
TabRequests tab_strip_rows(QuorvantisApp& app, Region& region, Rect strip) {
  Context& ctx = region.ctx();
  const Tokens& tokens = Tokens::get(ctx);
  const std::vector<engine::DocState>& docs = app.session.docs;
  const std::size_t n = docs.size();
  const std::vector<jobs_ui::OpenTabInfo> openings = jobs_ui::open_tabs(app);
  const FontId title_font{12.5f, FontFamily::named("medium")};
  const FontId sub_font = FontId::proportional(10.5f);

  std::vector<std::string> titles, subtitles;
  for (const engine::DocState& d : docs) {
    const doc::Document& document = *d.document();
    titles.push_back(fmt::format("{}{}", document.name, d.has_unsaved_changes() ? " *" : ""));
    subtitles.push_back(fmt::format("{}/{}", mode_name(document.mode), bits_of(document.depth)));
  }
  for (const jobs_ui::OpenTabInfo& o : openings) {
    titles.push_back(o.name);
    subtitles.push_back(fmt::format("{:.0f}%", 100.0f * std::clamp(o.progress, 0.0f, 1.0f)));
  }
  std::vector<float> widths;
  std::vector<std::shared_ptr<const Galley>> subs;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    subs.push_back(ctx.layout(subtitles[i], sub_font, tokens.text_faint));
    widths.push_back(ctx.layout(titles[i], title_font, tokens.text)->size.x + subs.back()->size.x + 48.0f);
  }
  std::size_t selected = app.session.active.value_or(0);
  for (std::size_t k = 0; k < openings.size(); ++k)
    if (app.focus && openings[k].job == *app.focus) selected = n + k;

  TabRequests req;
  const tab_strip::Fit fit = tab_strip::fit(widths, selected, strip.width(), kMinTabWidth);
  const Painter painter = region.painter_at(strip);
  const Id area = Id::make("qv-document-tabs");
  float x = strip.min.x;
  for (const auto& [i, fitted] : fit.shown) {
    const float w = std::max(fitted - kTabGap, 8.0f);
    const Rect tab = Rect::from_min_size({x, strip.min.y}, {w, strip.height()});
    x += w + kTabGap;
    const bool is_doc = i < n;
    const Id id = is_doc ? area.with("dtab").with(static_cast<std::uint64_t>(i))
                         : area.with("dtabjob").with(openings[i - n].job);
    const bool current = is_doc ? (app.session.active == i && !app.focus) : (app.focus == openings[i - n].job);
    Response r = region.interact(tab, id, Sense::click_());
    r.widget_info(AccessRole::Label, titles[i], std::nullopt, current);
    if (is_doc) app.drop_areas.tabs.emplace_back(tab, i);
    const CornerRadius radius = CornerRadius::from_float(tokens.radius);
    if (current) {
      painter.rect(tab, radius, tokens.control_fill, Stroke{1.0f, tokens.border});
    } else if (r.hovered) {
      painter.rect_filled(tab, radius, tokens.hover_fill.scaled(0.5f));
    }
    const Rect close = Rect::from_center_size({tab.max.x - 13.0f, tab.center().y}, {kCloseSide, kCloseSide});
    const Id close_id = is_doc ? area.with("dtabx").with(static_cast<std::uint64_t>(i))
                               : area.with("dtabjobx").with(openings[i - n].job);
    Response x_btn = region.interact(close, close_id, Sense::click_());
    x_btn.widget_info(AccessRole::Button, is_doc ? i18n::t("Close") : i18n::t("Cancel opening"));
    icons::paint(painter, icons::image("x", x_btn.hovered ? tokens.text : tokens.text_faint, 10.0f),
                 Rect::from_center_size(close.center(), {10.0f, 10.0f}));
    const float sub_w = subs[i]->size.x;
    auto title = tab_strip::elided(ctx, titles[i], title_font, current ? tokens.text : tokens.text_secondary,
                                   std::max(w - 44.0f - sub_w, 1.0f));
    const float text_y = tab.center().y;
    painter.galley({tab.min.x + 10.0f, text_y - title->size.y * 0.5f}, title);
    painter.galley({tab.min.x + 14.0f + title->size.x, text_y - subs[i]->size.y * 0.5f}, subs[i]);
    if (x_btn.clicked()) {
      if (is_doc) req.close = i;
      else req.cancel_opening = openings[i - n].job;
    } else if (r.clicked()) {
      if (is_doc) req.activate = i;
      else req.select_opening = openings[i - n].job;
    }
    if (is_doc) {
      PopupOptions menu;
      menu.id = id.with("menu");
      menu.anchor = Rect::from_min_size(r.interact_pointer_pos.value_or(tab.left_bottom()), {0, 0});
      if (r.secondary_clicked()) ctx.memory().open_popup_id(menu.id);
      show_popup(ctx, menu, [&](Region& m) {
        if (auto c = tab_menu_rows(m, i, n)) req.context_command = std::move(c);
      });
    }
  }
  if (!fit.overflow.empty()) {
    const float left = std::min(x, std::max(strip.max.x - tab_strip::kOverflowWidth, strip.min.x));
    const Rect button = Rect::from_min_size({left, strip.min.y}, {tab_strip::kOverflowWidth, strip.height()});
    if (auto picked = tab_strip::overflow_button(region, area.with("overflow"), button, i18n::t("More documents"),
                                                 titles, fit.overflow)) {
      if (*picked < n) req.activate = *picked;
      else req.select_opening = openings[*picked - n].job;
    }
  }
  return req;
}

void apply(QuorvantisApp& app, Context& ctx, TabRequests req) {
  if (req.activate) {
    if (*req.activate < app.session.docs.size()) app.session.active = *req.activate;
    app.focus.reset();
  }
  if (req.select_opening) app.focus = *req.select_opening;
  if (req.cancel_opening) jobs_ui::cancel(app, *req.cancel_opening);
  if (req.close)
    (void)menus::invoke(app, ctx, "file.close", base::json::Value{{"document", *req.close}});
  if (req.context_command) {
    auto r = menus::invoke(app, ctx, req.context_command->first, std::move(req.context_command->second));
    if (!r) {
      app.state.status = r.error();
      app.state.status_error = true;
    }
  }
}

// Step A: the strip in a frame of its own at the top of the area; the rest
// of the area is left for the content.
Rect tab_strip_area(QuorvantisApp& app, Region& region, Rect area) {
  const Tokens& tokens = Tokens::get(region.ctx());
  const Rect frame = Rect::from_min_size(area.min, {area.width(), kStripHeight + 10.0f});
  region.painter().rect_filled(frame, CornerRadius{}, tokens.canvas_alt);
  const Rect strip = Rect::from_min_max({frame.min.x + 8.0f, frame.min.y + 6.0f}, {frame.max.x - 8.0f, frame.max.y - 4.0f});
  app.drop_areas.tab_strip = frame;
  apply(app, region.ctx(), tab_strip_rows(app, region, strip));
  return Rect::from_min_max({area.min.x, frame.max.y}, area.max);
}

}  // namespace

std::vector<geom::Rect> ring(const geom::Rect& outer, const geom::Rect& inner) {
  const std::int32_t cx0 = std::max(inner.x0, outer.x0), cx1 = std::min(inner.x1, outer.x1);
  const std::int32_t cy0 = std::max(inner.y0, outer.y0), cy1 = std::min(inner.y1, outer.y1);
  if (cx0 >= cx1 || cy0 >= cy1) {
    if (outer.is_empty()) return {};
    return {outer};
  }
  std::vector<geom::Rect> out;
  for (const geom::Rect r : {geom::Rect{outer.x0, outer.y0, outer.x1, cy0}, geom::Rect{outer.x0, cy1, outer.x1, outer.y1},
                             geom::Rect{outer.x0, cy0, cx0, cy1}, geom::Rect{cx1, cy0, outer.x1, cy1}})
    if (!r.is_empty()) out.push_back(r);
  return out;
}

ColorImage dot_tile(Color32 dot) {
  ColorImage img;
  img.width = static_cast<std::uint32_t>(kDotTile);
  img.height = static_cast<std::uint32_t>(kDotTile);
  img.premultiplied = true;
  img.rgba.assign(std::size_t{img.width} * img.height * 4, 0);
  auto put = [&](std::uint32_t x, std::uint32_t y, std::uint8_t a) {
    std::uint8_t* p = &img.rgba[(std::size_t{y} * img.width + x) * 4];
    p[0] = a == 255 ? dot.r : premul(dot.r, a);
    p[1] = a == 255 ? dot.g : premul(dot.g, a);
    p[2] = a == 255 ? dot.b : premul(dot.b, a);
    p[3] = a;
  };
  put(11, 11, 255);
  put(12, 11, 110);
  put(11, 12, 110);
  put(12, 12, 60);
  return img;
}

std::optional<TextureId> dots(Context& ctx, ThemeKind theme) {
  const Id key = Id::make("canvas-dots").with(enum_names(theme)[static_cast<std::size_t>(theme)]);
  if (auto h = ctx.memory().temp.get<TextureHandle>(key)) return h->id();
  TextureOptions opts;
  opts.wrap = TextureWrap::Repeat;
  TextureHandle handle = ctx.load_texture("canvas-dots", dot_tile(Tokens::get(ctx).separator), opts);
  ctx.memory().temp.insert(key, handle);
  return handle.id();
}

void paint_dots(QuorvantisApp& app, Region& region, Rect rect) {
  const auto texture = dots(region.ctx(), app.state.theme);
  if (!texture) return;
  region.painter_at(rect.intersect(region.clip_rect()))
      .image(*texture, rect, Rect::from_min_max({0, 0}, rect.size() / kDotTile), kWhite);
}

state::View canvas_view(QuorvantisApp& app, Region& region, std::size_t index, Rect rect, state::View view,
                        bool primary) {
  Context& ctx = region.ctx();
  const engine::prefs::Preferences& prefs = app.session.prefs;
  const view_cmds::ViewOptions& options = app.state.view_options;
  const Rect area = rect;
  if (options.rulers) rect.min = rect.min + Vec2{rulers::kThickness, rulers::kThickness};
  const engine::SharedDocument document = app.session.docs[index].document();
  const std::uint32_t dw = document->size.width, dh = document->size.height;
  prepare_view(view, dw, dh, rect);
  if (!prefs.tools.overscroll && scrollbars::clamp_view(view, rect.width(), rect.height())) ctx.request_repaint();
  const bool mirror = options.flip_horizontal;
  const ViewXform xform = ViewXform::of(view, rect, mirror);
  // A detached window's canvas keeps its widget state apart from the main one's.
  const Id canvas_id = (primary ? Id::make("qv-canvas") : region.id().with("qv-canvas")).with(static_cast<std::uint64_t>(index));
  const Response response = region.interact(rect, canvas_id, Sense::click_and_drag());
  const Painter painter = region.painter_at(rect.intersect(region.clip_rect()));

  if (prefs.interface.canvas_color == engine::prefs::CanvasColor::Default) {
    paint_dots(app, region, rect);
  } else {
    painter.rect_filled(rect, CornerRadius{},
                        canvas_background(prefs.interface.canvas_color, prefs.interface.canvas_custom_color,
                                          Tokens::get(ctx).canvas));
  }
  paint_document(app, ctx, painter, xform, index);
  draw_selection_outline(app, ctx, painter, xform, index);
  if (options.extras && options.show.grid) rulers::draw_grid(app, painter, xform, *document);
  if (options.extras && options.show.canvas_guides) rulers::draw_guides(app, painter, xform, *document);

  // Navigation: the wheel over the canvas (or over its bars last frame).
  const Id bars_hover = Id::make("qv-canvas-bars-hover").with(static_cast<std::uint64_t>(index));
  const bool bars_hovered = ctx.memory().temp.get<bool>(bars_hover).value_or(false);
  const auto pointer = ctx.input().pointer().latest_pos;
  if (primary) {
    if (response.hovered && pointer) app.state.pointer_doc = xform.to_doc(*pointer);
    else app.state.pointer_doc.reset();
  }
  if (response.hovered || bars_hovered) {
    const wheel_nav::WheelResult wheel = wheel_nav::read(ctx, prefs.general.zoom_with_scroll_wheel);
    if (const auto* z = std::get_if<wheel_nav::Zoom>(&wheel); z && pointer) {
      zoom_about(view, xform, z->factor, *pointer);
      ctx.request_repaint();
    } else if (const auto* p = std::get_if<wheel_nav::Pan>(&wheel)) {
      pan_view(view, p->delta, mirror);
      ctx.request_repaint();
    }
  }
  const std::optional<hold_keys::Temporary> held = hold_keys::for_frame(app, ctx, false);
  const bool middle = ctx.input().pointer().button_down(PointerButton::Middle);
  const bool hand = held == hold_keys::Temporary::Hand || (!held && middle) || (!held && app.state.tool == state::Tool::Hand);
  if (hand && response.dragged) {
    pan_view(view, response.drag_delta, mirror);
    ctx.request_repaint();
  }
  // The Zoom tool, held or selected; Alt makes the selected one zoom out.
  std::optional<bool> zoom_out;
  if (!hand && (held || app.state.tool == state::Tool::Zoom))
    zoom_out = held == hold_keys::Temporary::ZoomOut || (!held && ctx.input().modifiers().alt);
  if (zoom_out && response.clicked() && response.interact_pointer_pos) {
    // A click of the Zoom tool steps the ladder about the clicked point.
    const float next = zoom_step(view.zoom, *zoom_out ? -1 : 1);
    zoom_about(view, xform, next / view.zoom, *response.interact_pointer_pos);
    view.fit_pending = false;
  }
  if (primary) {
    const bool navigating = hand || held.has_value() || middle;
    deliver_tool_input(app, ctx, xform, response, navigating);
    draw_tool_overlays(app, ctx, painter, xform, response, navigating, zoom_out);
    snap_ui::draw(app, painter, xform);
    layer_pick_ui::show(app, ctx);
    canvas_tool_menu::show(app, ctx);
  }

  const std::array<float, 2> before = view.center;
  bool over_bars = false;
  if (options.screen_mode == "standard")
    over_bars = scrollbars::show(region, rect, view, dw, dh, mirror, prefs.tools.overscroll, canvas_id);
  ctx.memory().temp.insert(bars_hover, over_bars);
  if (view.center != before) ctx.request_repaint();
  (void)rotate_view::overlay(app, ctx, painter, xform, view, response);
  if (options.rulers) rulers::draw_rulers(app, region, canvas_id, area, xform);
  if (primary && index < app.state.views.size()) app.state.views[index] = view;
  return view;
}

void document_area(QuorvantisApp& app, Region& region) {
  Context& ctx = region.ctx();
  Rect area = region.max_rect();
  app.document_area = area;
  app.drop_areas.tab_strip.reset();
  app.drop_areas.tabs.clear();
  app.drop_areas.canvas.reset();
  retain_gpu_documents(app);
  app.sync_views();
  const std::size_t n = app.session.docs.size();
  const bool openings = !app.opening.empty();
  const auto& home = app.state.home_requested;
  if (!openings && ((n == 0 && app.session.prefs.general.auto_show_home_screen) || (home && *home == n))) {
    paint_dots(app, region, area);
    const Tokens& tokens = Tokens::get(ctx);
    StartScreenInput input;
    const std::vector<std::string>& recent = app.state.recent_files;
    input.recent.assign(recent.begin(), recent.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(6, recent.size())));
    input.column = start_screen_column(area, input.recent.size());
    input.new_label = shortcuts::command_label(app, "New document\u2026", "file.new");
    input.open_label = shortcuts::command_label(app, "Open\u2026", "file.open");
    input.subtitle_color = tokens.text_secondary;
    input.hint_color = tokens.text_faint;
    start_screen(app, region, input);
    return;
  }
  if (home && *home != n) app.state.home_requested.reset();
  if (!openings && n == 0) {
    paint_dots(app, region, area);
    region.painter().text(area.center(), Align2::center_center(),
                          i18n::t("Open an image: ambrelune FILE, or drop it here"),
                          ctx.style().font(TextStyle::body()), Tokens::get(ctx).text_secondary);
    return;
  }
  if (openings || app.state.view_options.screen_mode == "standard") area = tab_strip_area(app, region, area);
  if (app.focus) {
    Region card = region.child_at(area, Layout::top_down());
    jobs_ui::open_card(app, card, *app.focus);
    return;
  }
  if (n == 0) {
    if (!app.opening.empty()) {
      Region card = region.child_at(area, Layout::top_down());
      jobs_ui::open_card(app, card, app.opening.back().job);
    }
    return;
  }
  const std::optional<std::size_t> active = app.session.active;
  if (!active || *active >= n || *active >= app.state.views.size()) return;
  app.drop_areas.canvas = area;
  monitor_status::check_window(app, ctx);
  (void)canvas_view(app, region, *active, area, app.state.views[*active], true);
}

void retain_gpu_documents(QuorvantisApp&) {}

}  // namespace quorvantis::ui::canvas

namespace quorvantis::ui::work_area {
void fit_window(Context&) {}
}  // namespace quorvantis::ui::work_area
