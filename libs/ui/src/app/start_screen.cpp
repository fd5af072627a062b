// The start screen of the document area (canvas.h): New and Open buttons,
// how else to open a file, and the recent files.

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/file_open.h"
#include "quorvantis/ui/app/notices.h"
#include "quorvantis/ui/app/shortcut_text.h"
#include "quorvantis/ui/app/tab_strip.h"
#include "quorvantis/ui/brand.h"
#include "quorvantis/ui/buttons.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/icons.h"
#include "quorvantis/ui/links.h"
#include "quorvantis/ui/painter.h"
#include "quorvantis/ui/popup.h"
#include "quorvantis/ui/region.h"
#include "quorvantis/ui/site.h"
#include "quorvantis/ui/theme.h"
#include "quorvantis/ui/theme_fonts.h"

namespace quorvantis::ui::canvas {

namespace {

constexpr float kColumnWidth = 480.0f;
constexpr float kBaseHeight = 330.0f;
constexpr float kRowHeight = 30.0f;
constexpr float kRowWidth = 380.0f;
constexpr std::size_t kMaxRecent = 6;

float to_32nds(float v) { return std::round(v * 32.0f) / 32.0f; }

// The folder part of a path; empty when it has none.
std::string folder_of(const std::string& path) {
  const std::filesystem::path p(path);
  if (!p.has_parent_path() || p.parent_path() == p) return {};
  return p.parent_path().string();
}

}  // namespace

Rect start_screen_column(Rect area, std::size_t recent) {
  const std::size_t n = std::min(recent, kMaxRecent);
  const float height = n == 0 ? kBaseHeight : kBaseHeight + 34.0f + kRowHeight * static_cast<float>(n);
  return Rect::from_min_size(area.center() - Vec2{kColumnWidth, height} * 0.5f, {kColumnWidth, height});
}

void start_screen(QuorvantisApp& app, Region& region, const StartScreenInput& in) {
  Context& ctx = region.ctx();
  const Tokens& tokens = Tokens::get(ctx);
  const Rect col = in.column;
  const float row_h = ctx.style().spacing.interact_size.y;
  const Painter painter = region.painter_at(col.intersect(region.clip_rect()));
  float y = col.min.y;

  {
    Region header = region.child_at(Rect::from_min_size({col.min.x, y}, {col.width(), 78.0f}), Layout::top_down());
    brand::paint_header(header, Rect::from_min_size({col.min.x, y}, {col.width(), 78.0f}));
  }
  y += 78.0f + 16.0f + 6.0f;

  const std::string_view subtitle = i18n::t("Create a new document or open an existing file.");
  const auto sub = painter.layout(std::string(subtitle), FontId::proportional(14.0f), in.subtitle_color);
  painter.galley({col.center().x - sub->size.x * 0.5f, y}, sub);
  y += sub->size.y + 22.0f;

  // The two buttons, side by side.
  const float indent = to_32nds(std::max((col.width() - 380.0f - 12.0f) / 2.0f, 0.0f));
  bool want_new = false, want_open = false;
  {
    Region row = region.child_at(Rect::from_min_size({col.min.x + indent, y}, {col.width() - indent, row_h + 12.0f}),
                                 Layout::left_to_right());
    row.style_mut().spacing.item_spacing.x = 12.0f;
    want_new = widgets::button_impl(row, in.new_label, tokens.primary_fill, tokens.primary_text, 190.0f, true).clicked();
    want_open = widgets::button_impl(row, in.open_label, tokens.control_fill, tokens.text, 190.0f, false).clicked();
    y += std::max(row.min_rect().height(), row_h);
  }
  y += 22.0f;

  // The hint: an icon and how else a file opens.
  const std::string hint =
      app.services.file_drops_unavailable
          ? i18n::fmt(i18n::t("Use File › Open, or paste a copied image with {paste}."), {{"paste", notices::paste_hint(app)}})
          : std::string(i18n::t("Drop an image or PSD anywhere to open it."));
  const auto hint_galley = painter.layout(hint, FontId::proportional(12.5f), in.hint_color);
  const float hint_x = col.min.x + to_32nds(std::max((col.width() - hint_galley->size.x - 24.0f) / 2.0f, 0.0f));
  const Rect icon_cell = Rect::from_min_size({hint_x, y + (row_h - 18.0f) * 0.5f}, {18.0f, 18.0f});
  icons::paint(painter, icons::image("image", in.hint_color, 15.0f),
               Rect::from_min_size(icon_cell.center() - Vec2{7.5f, 7.5f}, {15.0f, 15.0f}));
  painter.galley({icon_cell.max.x + 6.0f, y + (row_h - hint_galley->size.y) * 0.5f}, hint_galley);
  y += row_h;

  std::optional<std::string> chosen;
  if (!in.recent.empty()) {
    y += 22.0f;
    const float head_x = col.min.x + to_32nds(std::max((col.width() - kRowWidth) / 2.0f, 0.0f) + 8.0f);
    painter.text({head_x, y + row_h * 0.5f}, Align2::left_center(), i18n::t("Recent"),
                 FontId{12.5f, theme::semibold_family()}, tokens.text_secondary);
    y += row_h + 4.0f;
    const float row_x = col.center().x - kRowWidth * 0.5f;
    for (std::size_t i = 0; i < in.recent.size(); ++i) {
      const std::string& path = in.recent[i];
      const Rect r = Rect::from_min_size({row_x, y}, {kRowWidth, kRowHeight});
      Response resp = region.interact(r, region.id().with("start-recent").with(static_cast<std::uint64_t>(i)),
                                      Sense::click_());
      if (resp.hovered) {
        painter.rect_filled(r, CornerRadius::same(static_cast<std::uint8_t>(tokens.radius)), tokens.hover_fill);
        ctx.set_cursor_icon(CursorIcon::PointingHand);
      }
      icons::paint(painter, icons::image("file", tokens.text_secondary, 14.0f),
                   Rect::from_min_size({r.min.x + 16.0f - 7.0f, r.center().y - 7.0f}, {14.0f, 14.0f}));
      const std::string name = file_open::display_name(path);
      const auto name_g = tab_strip::elided(ctx, name, FontId::proportional(12.5f), tokens.text, 170.0f);
      painter.galley({r.min.x + 32.0f, r.center().y - name_g->size.y * 0.5f}, name_g);
      const std::string folder = folder_of(path);
      const float free = std::max((r.max.x - 10.0f) - (r.min.x + 32.0f + name_g->size.x + 14.0f), 0.0f);
      if (free > 20.0f && !folder.empty()) {
        const auto folder_g = tab_strip::elided(ctx, folder, FontId::proportional(11.5f), tokens.text_faint, free);
        painter.galley({r.max.x - 10.0f - folder_g->size.x, r.center().y - folder_g->size.y * 0.5f}, folder_g);
      }
      resp.widget_info(AccessRole::Button, name);
      if (tooltip_due(ctx, resp)) show_tooltip_text(ctx, resp.id.with("tip"), path);
      if (resp.clicked()) chosen = path;
      y += kRowHeight;
    }
  }
  y += 26.0f;
  {
    Region links_row = region.child_at(Rect::from_min_max({col.min.x, y}, {col.max.x, col.max.y + row_h}),
                                       Layout::top_down());
    links::Host host;
    host.set_status = [&app](std::string text) { app.state.status = std::move(text); };
    host.page_url = site::page_url();
    links::link_row(host, links_row);
  }

  if (want_new) {
    const std::uint64_t dialog =
        app.state.open_dialog(state::DialogKind::NewDocument, base::JsonValue(app.new_document_fields()));
    (void)dialog;
  }
  if (want_open) (void)app.open_dialog_file();
  if (chosen) {
    if (auto r = app.open_path(*chosen); !r)
      app.failed(fmt::format("Couldn't open {}: {}", file_open::display_name(*chosen), r.error()));
  }
}

}  // namespace quorvantis::ui::canvas
