// The views of a running job: the progress bar, the status bar's strip, the
// modal dialog for a job on the active document, and the card of a document
// being opened.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/jobs_ui.h"
#include "quorvantis/ui/app/modal.h"
#include "quorvantis/ui/buttons.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/icons.h"
#include "quorvantis/ui/popup.h"
#include "quorvantis/ui/region.h"
#include "quorvantis/ui/theme_fonts.h"

namespace quorvantis::ui::jobs_ui {

namespace {

std::uint8_t radius_of(float height) {
  return static_cast<std::uint8_t>(std::clamp(std::round(height * 0.5f), 0.0f, 255.0f));
}

FontId semibold(float size) { return FontId{size, theme::semibold_family()}; }

std::optional<engine::JobInfo> info_of(QuorvantisApp& app, engine::JobId job) {
  for (const engine::Running& r : app.session.job_table.running)
    if (r.id == job) return r.info();
  return std::nullopt;
}

}  // namespace

std::string percent_text(float progress, bool empty_at_zero) {
  if (empty_at_zero && !(progress > 0.0f)) return {};
  return fmt::format("{:.0f}%", 100.0 * static_cast<double>(progress));
}

std::string elapsed_text(double elapsed_ms) {
  const double s = std::max(elapsed_ms / 1000.0, 0.0);
  // "59.96" prints as 60.0 in the one-decimal form; minutes start at 60 s.
  if (s < 60.0) return fmt::format("{:.1f} s", s);
  const auto minutes = static_cast<std::uint64_t>(std::floor(s / 60.0));
  const auto seconds = static_cast<std::uint64_t>(std::floor(std::fmod(s, 60.0)));
  return fmt::format("{}:{:02}", minutes, seconds);
}

std::string strip_label(std::string_view label, std::size_t others) {
  if (others == 0) return std::string(label);
  return fmt::format("{} (+{})", label, others);
}

void bar(Region& region, Rect rect, bool known, const Tokens& tokens, float progress) {
  const Painter painter = region.painter();
  const CornerRadius radius = CornerRadius::same(radius_of(rect.height()));
  painter.rect_filled(rect, radius, tokens.control_fill);
  painter.rect_stroke(rect, radius, Stroke{1.0f, tokens.border});
  if (known) {
    const float p = std::clamp(progress, 0.0f, 1.0f);
    const float width = std::max(p * rect.width(), rect.height());
    painter.rect_filled(Rect::from_min_size(rect.min, {std::min(width, rect.width()), rect.height()}), radius,
                        tokens.accent);
    return;
  }
  const float segment = 0.3f * rect.width();
  const double t = region.ctx().input().time();
  const float phase = static_cast<float>(0.8 * t - std::floor(0.8 * t));
  const float left = rect.min.x + (rect.width() + segment) * phase - segment;
  const float x0 = std::max(left, rect.min.x);
  const float x1 = std::min(left + segment, rect.max.x);
  if (x1 > x0) painter.rect_filled(Rect{{x0, rect.min.y}, {x1, rect.max.y}}, radius, tokens.accent);
}

void status_progress(QuorvantisApp& app, Region& region) {
  const std::optional<engine::JobInfo> job = job_in_view(app);
  if (!job) return;
  const Tokens tokens = Tokens::get(region.ctx());
  auto [square, response] = region.allocate_exact_size({18.0f, 18.0f}, Sense::click_());
  const Painter painter = region.painter();
  if (response.hovered) painter.rect_filled(square, CornerRadius::same(6), tokens.hover_fill);
  const Color32 tint = response.hovered ? tokens.text : tokens.text_secondary;
  icons::paint(painter, icons::image("x", tint, 11.0f), Rect::from_center_size(square.center(), {11.0f, 11.0f}));
  response.on_hover_text(i18n::t("Cancel (Esc)"));
  region.colored_label(percent_text(job->progress, true), FontId::proportional(11.5f), tokens.text_secondary);
  const bool pro = app.state.theme == ThemeKind::Pro || app.state.theme == ThemeKind::ProMedium;
  auto [track, unused] = region.allocate_exact_size({pro ? 120.0f : 140.0f, 6.0f}, Sense::hover());
  bar(region, track, job->progress > 0.0f, tokens, job->progress);
  const std::size_t others = app.session.job_table.running.size() - 1;
  region.colored_label(strip_label(i18n::t(job->label), others), FontId::proportional(12.0f), tokens.text_secondary);
  if (response.clicked()) cancel(app, job->id);
}

void dialog(QuorvantisApp& app, Context& ctx) {
  const engine::DocState* st = app.session.active_state();
  if (!st) return;
  std::optional<engine::JobInfo> job;
  for (const engine::Running& r : app.session.job_table.running)
    if (r.doc_id == st->document()->id) {
      job = r.info();
      break;
    }
  if (!job || job->elapsed_ms < kDialogDelayMs) return;
  const Tokens tokens = Tokens::get(ctx);
  const Rect screen = ctx.screen_rect();
  // Clicks on the backdrop do nothing.
  (void)modal::backdrop(ctx, "qv-job-backdrop", 36);
  AreaOptions area;
  area.id = Id::make("qv-job-dialog");
  area.pos = screen.center();
  area.pivot = Align2::center_center();
  area.width = 360.0f;
  bool cancelled = false;
  show_area(ctx, area, [&](Region& r) {
    r.colored_label(i18n::t(job->label), semibold(15.0f), tokens.text);
    r.add_space(4.0f);
    widgets::hairline(r);
    r.add_space(10.0f);
    const std::string message =
        !job->message.empty() && job->message != job->label ? job->message : std::string(i18n::t("Working…"));
    r.colored_label(message, FontId::proportional(13.0f), tokens.text_secondary);
    r.add_space(8.0f);
    auto [track, unused] = r.allocate_exact_size({r.available_width(), 8.0f}, Sense::hover());
    bar(r, track, job->progress > 0.0f, tokens, job->progress);
    r.add_space(6.0f);
    r.horizontal([&](Region& row) {
      row.colored_label(percent_text(job->progress, true), FontId::proportional(11.5f), tokens.text_faint);
      row.with_layout(Layout::right_to_left(), [&](Region& right) {
        right.colored_label(elapsed_text(job->elapsed_ms), FontId::proportional(11.5f), tokens.text_faint);
      });
    });
    r.add_space(12.0f);
    r.horizontal([&](Region& row) {
      if (widgets::button_impl(row, i18n::t("Cancel"), tokens.control_fill, tokens.text, 84.0f, false).clicked())
        cancelled = true;
      row.colored_label(i18n::t("Esc to cancel"), FontId::proportional(11.0f), tokens.text_faint);
    });
  });
  if (cancelled) cancel(app, job->id);
}

void open_card(QuorvantisApp& app, Region& region, engine::JobId job) {
  const auto tab = std::find_if(app.opening.begin(), app.opening.end(), [&](const OpenTab& t) { return t.job == job; });
  if (tab == app.opening.end()) return;
  const std::optional<engine::JobInfo> info = info_of(app, job);
  if (!info) return;
  const Tokens tokens = Tokens::get(region.ctx());
  const Rect area = region.max_rect();
  region.painter().rect_filled(area, CornerRadius{}, tokens.window);
  const Rect card = Rect::from_center_size(area.center(), {340.0f, 132.0f});
  region.painter().rect(card, CornerRadius::same(static_cast<std::uint8_t>(tokens.radius_window)), tokens.panel,
                        Stroke{1.0f, tokens.border});
  Region inner = region.child_at(Rect{card.min + Vec2{18.0f, 18.0f}, card.max - Vec2{18.0f, 18.0f}}, Layout::top_down());
  inner.colored_label(i18n::fmt(i18n::t("Opening {name}"), {{"name", tab->name}}), semibold(14.0f), tokens.text);
  inner.add_space(4.0f);
  const std::string message = info->message.empty() ? std::string(i18n::t("Reading…")) : info->message + "…";
  inner.colored_label(message, FontId::proportional(12.0f), tokens.text_secondary);
  inner.add_space(10.0f);
  auto [track, unused] = inner.allocate_exact_size({inner.available_width(), 8.0f}, Sense::hover());
  bar(inner, track, info->progress > 0.0f, tokens, info->progress);
  inner.add_space(10.0f);
  bool cancelled = false;
  inner.horizontal([&](Region& row) {
    row.colored_label(percent_text(info->progress, true), FontId::proportional(11.5f), tokens.text_faint);
    row.with_layout(Layout::right_to_left(), [&](Region& right) {
      if (widgets::button_impl(right, i18n::t("Cancel"), tokens.primary_fill, tokens.primary_text, 76.0f, true)
              .clicked())
        cancelled = true;
    });
  });
  if (cancelled) cancel(app, job);
}

}  // namespace quorvantis::ui::jobs_ui
