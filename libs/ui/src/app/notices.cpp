#include "quorvantis/ui/app/notices.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/popup.h"
#include "quorvantis/ui/region.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::notices {

namespace {

constexpr std::string_view kDropGuidanceKey = "ui.waylandFileDropGuidanceDismissed";
// Where the stack sits: its bottom-right corner this far from the window's.
constexpr float kRightInset = 16.0f;
constexpr float kBottomInset = 36.0f;
constexpr float kColumnWidth = 360.0f;
constexpr float kCardMargin = 10.0f;
constexpr float kCardGap = 6.0f;
constexpr float kLineGap = 2.0f;

}  // namespace

std::uint64_t post(QuorvantisApp& app, std::string title, std::vector<std::string> lines, bool error,
                   std::optional<std::string> dismiss_pref) {
  std::vector<Notice>& list = app.state.notices;
  const std::uint64_t id = app.state.next_number();
  list.push_back(Notice{std::move(title), std::move(lines), {}, std::move(dismiss_pref), id, error});
  while (list.size() > kMaxNotices) {
    // Notices the user is meant to dismiss for good stay longest.
    auto victim = std::find_if(list.begin(), list.end(), [](const Notice& n) { return !n.dismiss_pref; });
    list.erase(victim == list.end() ? list.begin() : victim);
  }
  return id;
}

void remove(QuorvantisApp& app, std::uint64_t id) {
  std::erase_if(app.state.notices, [id](const Notice& n) { return n.id == id; });
}

void error(QuorvantisApp& app, std::string text) {
  app.state.status = text;
  app.state.status_error = true;
  post(app, std::move(text), {}, true);
}

void io_warnings(QuorvantisApp& app, std::string_view context, const std::vector<std::string>& warnings) {
  const std::size_t n = warnings.size();
  if (n == 0) return;
  app.state.status = n == 1 ? fmt::format("{}: {}", context, warnings.front())
                            : fmt::format("{} with {} warnings: {} …", context, n, warnings.front());
  app.state.status_error = true;
  post(app, fmt::format("{} with {} warning{}", context, n, n > 1 ? "s" : ""), warnings, false);
}

std::string paste_hint(QuorvantisApp& app) {
  if (auto label = shortcuts::shortcut_label(app, "edit.paste")) return *label;
  return std::string(i18n::t("Edit › Paste"));
}

void slow_cpu_refresh(QuorvantisApp& app, doc::DocId document, std::optional<std::string_view> reason,
                      double time_ms) {
  if (!(time_ms >= 1000.0)) return;
  auto& noted = app.slow_refresh_noted;
  if (std::find(noted.begin(), noted.end(), document) != noted.end()) return;
  noted.push_back(document);
  const std::string seconds = fmt::format("{:.1f}", time_ms / 1000.0);
  std::vector<std::string> lines;
  lines.push_back(i18n::fmt(i18n::t("This redraw took {seconds} s on the CPU."), {{"seconds", seconds}}));
  lines.emplace_back(i18n::t("Edits that change the whole document, such as a layer's blend mode, opacity or "
                             "visibility, redraw all of it."));
  if (reason && *reason == "layers exceed the GPU memory budget; full refresh on the CPU")
    lines.emplace_back(i18n::t("Its layers don't fit the GPU memory budget. Raising Memory usage in Preferences "
                               "› Performance raises the budget, up to a quarter of this computer's memory."));
  else if (reason)
    lines.push_back(i18n::fmt(i18n::t("The GPU compositor wasn't used: {reason}"), {{"reason", *reason}}));
  post(app, std::string(i18n::t("Large document: redrawing on the CPU")), std::move(lines), false);
}

void wayland_file_drop_guidance(QuorvantisApp& app) {
  if (!app.services.file_drops_unavailable) return;
  const auto& dialogs = app.session.prefs.dialogs;
  if (auto it = dialogs.find(std::string(kDropGuidanceKey));
      it != dialogs.end() && it->second.get().is_boolean() && it->second.get().get<bool>())
    return;
  for (const Notice& n : app.state.notices)
    if (n.dismiss_pref == kDropGuidanceKey) return;
  std::vector<std::string> lines{
      "Native file drag-and-drop is not supported on Wayland yet. Use File › Open, or copy the image in your "
      "file manager and paste it with {paste}."};
  const std::optional<std::string>& relaunch = app.services.xwayland_command;
  if (relaunch) {
    lines.emplace_back("To drop files, start Ambrelune under XWayland: `{command}`");
    lines.emplace_back(
        "Or set Preferences › Performance › Linux display server to X11: Ambrelune then always starts "
        "under XWayland.");
  }
  const std::uint64_t id =
      post(app, "Native file drag-and-drop is unavailable", std::move(lines), false, std::string(kDropGuidanceKey));
  for (Notice& n : app.state.notices) {
    if (n.id != id) continue;
    n.args = {{"paste", paste_hint(app)}};
    if (relaunch) n.args.emplace_back("command", *relaunch);
  }
}

std::string text(const Notice& notice, std::string_view source) {
  const std::string_view translated = i18n::t(source);
  if (notice.args.empty()) return std::string(translated);
  std::vector<i18n::FmtArg> pairs;
  pairs.reserve(notice.args.size());
  for (const auto& [name, value] : notice.args) pairs.emplace_back(name, value);
  return i18n::fmt(translated, pairs);
}

void show(QuorvantisApp& app, Context& ctx) {
  if (app.state.notices.empty()) return;
  const Tokens tokens = Tokens::get(ctx);
  const FontId body = ctx.style().font(TextStyle::body());
  const Rect screen = ctx.screen_rect();
  const float inner_width = kColumnWidth - 2.0f * kCardMargin;
  std::optional<std::uint64_t> dismissed;

  AreaOptions area;
  area.id = Id::make("qv-notices");
  area.order = Order::Foreground;
  area.pos = {screen.max.x - kRightInset, screen.max.y - kBottomInset};
  area.pivot = Align2::right_bottom();
  area.frame = false;
  area.width = kColumnWidth;
  show_area(ctx, area, [&](Region& column) {
    const float button = column.style().spacing.interact_size.y;
    for (const Notice& notice : app.state.notices) {
      // Laid out first, so that the card is painted under its texts.
      auto title = ctx.layout(text(notice, notice.title), body, notice.error ? tokens.warning : tokens.text,
                              inner_width - button - 4.0f);
      std::vector<std::shared_ptr<const Galley>> lines;
      const std::size_t shown = std::min(notice.lines.size(), kMaxLines);
      for (std::size_t i = 0; i < shown; ++i)
        lines.push_back(
            ctx.layout("• " + text(notice, notice.lines[i]), body, tokens.text_secondary, inner_width));
      if (notice.lines.size() > kMaxLines) {
        const std::string more = std::to_string(notice.lines.size() - kMaxLines);
        lines.push_back(
            ctx.layout(i18n::fmt(i18n::t("…and {n} more"), {{"n", more}}), body, tokens.text_faint, inner_width));
      }
      float height = std::max(title->size.y, button);
      for (const auto& g : lines) height += kLineGap + g->size.y;
      const Vec2 top = column.cursor();
      const Rect frame = Rect::from_min_size(top, {kColumnWidth, height + 2.0f * kCardMargin});
      const Painter painter = column.painter();
      const CornerRadius radius = CornerRadius::from_float(tokens.radius_menu);
      painter.shadow(ShadowShape{frame, radius, {0.0f, 2.0f}, 8.0f, 0.0f, tokens.shadow});
      painter.rect(frame, radius, tokens.panel, Stroke{1.0f, notice.error ? tokens.warning : tokens.border},
                   StrokeKind::Inside);
      Vec2 at = top + Vec2::splat(kCardMargin);
      painter.galley(at, title);
      const Rect close = Rect::from_min_size({at.x + inner_width - button, at.y}, {button, button});
      painter.text(close.center(), Align2::center_center(), "×", body, tokens.text_secondary);
      Response response = column.interact(close, area.id.with(notice.id), Sense::click_());
      response.widget_info(AccessRole::Button, i18n::t("Dismiss"));
      response.on_hover_text(i18n::t("Dismiss"));
      if (response.clicked_by[0]) dismissed = notice.id;
      at.y += std::max(title->size.y, button);
      for (const auto& g : lines) {
        at.y += kLineGap;
        painter.galley(at, g);
        at.y += g->size.y;
      }
      column.allocate_rect(frame, Sense::hover());
      column.add_space(kCardGap);
    }
  });

  if (!dismissed) return;
  std::optional<std::string> key;
  for (const Notice& n : app.state.notices)
    if (n.id == *dismissed && n.dismiss_pref) key = n.dismiss_pref;
  remove(app, *dismissed);
  if (key) {
    app.session.prefs.dialogs[*key] = base::JsonValue(base::json::Value(true));
    ++app.session.prefs_revision;
  }
}

}  // namespace quorvantis::ui::notices
