// The title bar, the status bar and the options bar.

#include "quorvantis/ui/app/panels.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "quorvantis/doc/document.h"
#include "quorvantis/engine/session.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/chrome_ui.h"
#include "quorvantis/ui/app/jobs_ui.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/app/shortcut_text.h"
#include "quorvantis/ui/app/tab_strip.h"
#include "quorvantis/ui/app/workspace_ui.h"
#include "quorvantis/ui/brand.h"
#include "quorvantis/ui/buttons.h"
#include "quorvantis/ui/context.h"
#include "quorvantis/ui/dropdown.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/icons.h"
#include "quorvantis/ui/number_fields.h"
#include "quorvantis/ui/region.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::panels {

namespace {

using Json = base::json::Value;

// The free span of the title bar measured in the previous frame.
struct FreeSpan {
  float left = 0.0f;
  float right = 0.0f;
};
const Id kTitleBar = Id::make("title_bar");

// Stand-in for the system's window buttons, which this platform does not
// draw over the bar.
constexpr float kTitleLeftMargin = 8.0f;
constexpr float kTitleRightMargin = 10.0f;

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kWorkspaces{{
    {"Essentials", "Essentials"},
    {"Photography", "Photography"},
    {"Painting", "Painting"},
    {"Graphic and Web", "Graphic and Web"},
}};

// The row of controls; returns the free area's ends (L, R).
std::pair<float, float> title_controls(QuorvantisApp& app, Region& bar, Rect content, bool pro, const Tokens& tokens) {
  Context& ctx = bar.ctx();
  Region row = bar.child_at(content, Layout::left_to_right(Align::Center));
  const float mark = pro ? 18.0f : 20.0f;
  const TextureHandle brand_mark = brand::cached(ctx, "am-favicone", brand::picture("am-favicone"));
  auto [mark_rect, _] = row.allocate_exact_size({mark, mark}, Sense::hover());
  row.painter().image(brand_mark.id(), mark_rect, Rect::from_min_max({0, 0}, {1, 1}), Color32::from_rgb(255, 255, 255));
  row.add_space(6.0f - row.spacing().item_spacing.x);
  float left = row.cursor().x;
  if (!app.services.native_menu) left = menus::menu_bar(app, row);
  const float right_edge = content.max.x;
  const Rect group_rect = Rect::from_min_max({std::min(left + 16.0f, right_edge), content.min.y}, content.max);
  Region group = bar.child_at(group_rect, Layout::right_to_left(Align::Center));
  group.style_mut().spacing.item_spacing.x = 6.0f;
  const RightGroup shown = right_group(group_rect.width());
  if (shown.selector_width > 0.0f) {
    std::string name = app.state.workspace_name;
    if (widgets::dropdown(group, "workspace", name, kWorkspaces, shown.selector_width)) {
      app.state.workspace_name = name;
      menus::apply_workspace(app);
    }
  }
  if (shown.search) {
    if (icons::button(group, "search", app.state.palette_open,
                      shortcuts::tip_label(app, "Search commands", "edit.search"), 28.0f)
            .clicked())
      app.state.palette_open = !app.state.palette_open;
  }
  if (shown.theme) {
    const bool light = tokens.kind == ThemeKind::StudioLight || tokens.kind == ThemeKind::Classic;
    if (icons::button(group, light ? "moon" : "sun", false, i18n::t("Switch theme"), 28.0f).clicked())
      app.set_theme(ctx, theme::next(app.state.theme));
  }
  const Rect used = group.min_rect();
  const float right = used.width() > 0.0f ? used.min.x : right_edge;
  return {left, right};
}

}  // namespace

RightGroup right_group(float w) {
  RightGroup out;
  if (!(w >= 90.0f)) return out;
  const float k = w >= 158.0f ? 68.0f : w >= 124.0f ? 34.0f : 0.0f;
  out.selector_width = std::clamp(w - k - 6.0f, 90.0f, 130.0f);
  out.search = w >= 124.0f;
  out.theme = w >= 158.0f;
  return out;
}

std::optional<float> title_x(float centre, float left, float right, float w) {
  if (left + 16.0f <= right - 16.0f - w) return std::clamp(centre - w / 2.0f, left + 16.0f, right - 16.0f - w);
  return std::nullopt;
}

std::string window_title(const QuorvantisApp& app) {
  const engine::DocState* st = app.session.active_state();
  if (!st) return "Ambrelune";
  std::string title = st->document()->name;
  if (st->has_unsaved_changes()) title += "  \u2022";
  return title;
}

void title_bar(QuorvantisApp& app, Region& region) {
  Context& ctx = region.ctx();
  const Tokens tokens = Tokens::get(ctx);
  const bool pro = theme::pro(tokens);
  const float height = title_bar_height(pro);
  const Rect bar = Rect::from_min_size(region.max_rect().min, {region.max_rect().width(), height});
  region.painter().rect_filled(bar, {}, tokens.panel);
  const Rect content = Rect::from_min_max({bar.min.x + kTitleLeftMargin, bar.min.y}, {bar.max.x - kTitleRightMargin, bar.max.y});
  const Id span_id = kTitleBar.with("free-span");
  // The drag area comes first so the controls drawn over it take their clicks.
  if (auto span = ctx.memory().temp.get<FreeSpan>(span_id)) {
    const float x0 = std::max(span->left, content.min.x);
    const float x1 = std::max(span->left, std::min(span->right, content.max.x));
    const Rect drag = Rect::from_min_max({x0, bar.min.y}, {x1, bar.max.y});
    if (drag.width() > 0.0f) {
      Response r = region.interact(drag, kTitleBar.with("drag"), Sense::click_and_drag());
      ctx.set_window_drag_area(drag);
      if (r.double_clicked) ctx.request_maximized(!titlebar::maximized(ctx));
    }
  }
  const auto [left, right] = title_controls(app, region, content, pro, tokens);
  ctx.memory().temp.insert(span_id, FreeSpan{left, right});
  const FontId font{13.0f, FontFamily::named("medium")};
  const std::string title = window_title(app);
  auto galley = ctx.layout(title, font, tokens.text_secondary);
  std::optional<float> x = title_x(bar.center().x, left, right, galley->size.x);
  if (!x && right - left > 80.0f) {
    galley = tab_strip::elided(ctx, title, font, tokens.text_secondary, right - left - 32.0f);
    x = left + 16.0f;
  }
  if (x) region.painter().galley({*x, bar.center().y - galley->size.y * 0.5f}, galley);
  region.expand_to_include_rect(bar);
  app.chrome.title_bar = bar;
}

std::string opt_label_text(std::string_view text, bool pro) {
  std::string out(text);
  if (pro && (out.empty() || out.back() != ':')) out += ':';
  return out;
}

void opt_label(Region& region, std::string_view text) {
  const Tokens tokens = Tokens::get(region.ctx());
  const std::string shown = opt_label_text(text, theme::pro(tokens));
  region.colored_label(i18n::t(shown), region.style().font(TextStyle::body()), tokens.text_secondary);
}

void hint(Region& region, std::string_view text) {
  const Tokens tokens = Tokens::get(region.ctx());
  region.colored_label(text, region.style().font(TextStyle::body()), tokens.text_faint);
}

bool percent_field(Region& region, std::string_view label, float& value, std::array<float, 2> range, float width) {
  opt_label(region, label);
  float shown = value * 100.0f;
  if (!widgets::value_field_in(region, shown, range[0], range[1], "%", width, 0.0f).response.changed) return false;
  value = shown / 100.0f;
  return true;
}

void options_bar(QuorvantisApp& app, Region& region) {
  Context& ctx = region.ctx();
  const Tokens tokens = Tokens::get(ctx);
  const bool pro = theme::pro(tokens);
  const float height = options_bar_height(pro);
  const Rect bar = Rect::from_min_size(region.max_rect().min, {region.max_rect().width(), height});
  const Painter painter = region.painter();
  painter.rect_filled(bar, {}, tokens.panel);
  const Rect content = Rect::from_min_max({bar.min.x + 10.0f, bar.min.y}, {bar.max.x - 10.0f, bar.max.y});
  painter.line_segment({content.min.x, content.min.y + 0.5f}, {content.max.x, content.min.y + 0.5f},
                       Stroke{1.0f, tokens.separator});
  painter.line_segment({content.min.x, content.max.y - 0.5f}, {content.max.x, content.max.y - 0.5f},
                       Stroke{1.0f, tokens.separator});
  Region row = region.child_at(content, Layout::left_to_right(Align::Center));
  row.push_id("options_bar", [&](Region& r) {
    if (pro) {
      chrome_ui::home_button(app, r);
      widgets::vline(r, 22.0f);
    }
    const state::Tool tool = app.state.tool;
    (void)icons::button(r, icons::tool_icon(static_cast<std::size_t>(tool)), !pro, i18n::t(state::label(tool)),
                        pro ? 26.0f : 28.0f);
    if (pro) {
      auto [slot, _] = r.allocate_exact_size({10.0f, 20.0f}, Sense::hover());
      icons::paint(r.painter(), icons::image("chevron-down", tokens.text_faint, 10.0f),
                   Rect::from_center_size(slot.center(), {10.0f, 10.0f}));
    }
    widgets::vline(r, 22.0f);
    // The transform, painting, type and other subsystems' rows are not built
    // yet: their tools show the header alone.
    (void)tool_row(app, r, tool, pro);
  });
  region.expand_to_include_rect(bar);
  app.chrome.options_bar = bar;
}

void status_bar(QuorvantisApp& app, Region& region) {
  Context& ctx = region.ctx();
  const Tokens tokens = Tokens::get(ctx);
  const bool pro = theme::pro(tokens);
  const Rect bar = region.max_rect();
  const Painter painter = region.painter();
  painter.rect_filled(bar, {}, tokens.panel);
  const Rect content = Rect::from_min_max({bar.min.x + 10.0f, bar.min.y}, {bar.max.x - 10.0f, bar.max.y});
  painter.line_segment({content.min.x, content.min.y + 0.5f}, {content.max.x, content.min.y + 0.5f},
                       Stroke{1.0f, tokens.separator});
  Region row = region.child_at(content, Layout::left_to_right(Align::Center));
  auto separator = [&](Region& r) {
    auto [cell, _] = r.allocate_exact_size({9.0f, 16.0f}, Sense::hover());
    r.painter().line_segment({cell.center().x, cell.min.y}, {cell.center().x, cell.max.y}, Stroke{1.0f, tokens.separator});
  };
  auto dim = [&](Region& r, std::string_view text) {
    r.colored_label(text, r.style().font(TextStyle::body()), tokens.text_secondary);
  };
  engine::Session& session = app.session;
  const engine::DocState* st = session.active_state();
  const std::size_t index = session.active.value_or(0);
  state::View* view = st && index < app.state.views.size() ? &app.state.views[index] : nullptr;
  row.push_id("status_bar", [&](Region& r) {
    if (pro) {
      chrome_ui::status_bar_pro(app, r);
      return;
    }
    if (st && view) {
      const doc::Document& d = *st->document();
      chrome_ui::zoom_field(r, *view, 78.0f);
      static constexpr std::array<std::string_view, 8> kModes{"Bitmap", "Gray", "Indexed", "RGB",
                                                               "CMYK",   "Lab",  "Multichannel", "Duotone"};
      const std::string bits = d.depth == color::SampleType::U8 ? "8" : d.depth == color::SampleType::U16 ? "16" : "32";
      separator(r);
      dim(r, i18n::fmt(i18n::t("{mode} Color · {bits} bit"),
                       {{"mode", kModes[static_cast<std::size_t>(d.mode)]}, {"bits", bits}}));
      separator(r);
      dim(r, std::to_string(d.size.width) + " \u00d7 " + std::to_string(d.size.height) + " px");
      separator(r);
      dim(r, i18n::trn(i18n::current(), d.layer_count(), "{n} layer", "{n} layers"));
    } else {
      dim(r, i18n::t("No document"));
    }
    if (!app.state.status.empty()) {
      separator(r);
      const bool warn = app.state.status_error || app.state.status.starts_with("Couldn");
      Response label = r.colored_label(i18n::t(app.state.status), r.style().font(TextStyle::body()),
                                       warn ? tokens.warning : tokens.text_faint);
      label.widget_info(AccessRole::Label, i18n::t(app.state.status));
    }
  });
  Region end = region.child_at(Rect::from_min_max({row.min_rect().max.x, content.min.y}, content.max),
                               Layout::right_to_left(Align::Center));
  end.push_id("status_bar_end", [&](Region& r) {
    if (!pro && st && view &&
        widgets::button_impl(r, "Fit", tokens.control_fill, tokens.text, std::nanf(""), false).clicked())
      view->fit_pending = true;
    if (!session.jobs().empty()) {
      r.add_space(6.0f);
      jobs_ui::status_progress(app, r);
    }
  });
  region.expand_to_include_rect(bar);
  app.chrome.status_bar = bar;
}

}  // namespace quorvantis::ui::panels

namespace quorvantis::ui::actions {

std::expected<base::JsonValue, std::string> play(QuorvantisApp& app, const base::json::Value& params) {
  return jobs_ui::run(app, "actions.play", params);
}

}  // namespace quorvantis::ui::actions
