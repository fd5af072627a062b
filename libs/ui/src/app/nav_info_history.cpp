// The Navigator (thumbnail, view outline, zoom presets and slider), the Info
// readout of the pixel under the pointer, and the History list that steps
// undo and redo to the clicked state.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "layers_parts.h"
#include "panel_style.h"
#include "panel_widgets.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/compose/bounds.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/canvas.h"
#include "quorvantis/ui/app/panels.h"
#include "quorvantis/ui/buttons.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/icons.h"
#include "quorvantis/ui/number_fields.h"

namespace quorvantis::ui::panels {

using Json = base::json::Value;

namespace {

const Id kHistoryList = Id::make("qv-history-list");
const Id kHistoryRows = Id::make("qv-history-rows");

bool no_document(QuorvantisApp& app, Region& ui) {
  const auto& s = app.session;
  if (s.active && *s.active < s.docs.size()) return false;
  panels::empty(ui, i18n::t("No document"));
  return true;
}

void dim_label(Region& ui, std::string_view text) {
  ui.colored_label(text, ui.ctx().style().font(TextStyle::body()), style::roles(ui.ctx()).text_dim);
}

void readout(Region& ui, std::string_view label, const std::string& value) {
  const style::Roles roles = style::roles(ui.ctx());
  ui.horizontal([&](Region& row) {
    auto [box, _] = row.allocate_exact_size({18.0f, 16.0f}, Sense::hover());
    auto g = row.ctx().layout(std::string(label), FontId::proportional(11.5f), roles.text_dim);
    row.painter().galley({box.min.x, box.center().y - g->size.y * 0.5f}, g);
    row.colored_label(value, FontId::monospace(11.5f), roles.text);
  });
}

constexpr std::string_view kDash = "\xE2\x80\x94";

}  // namespace

Vec2 navigator_thumb(float width, float height, float avail) {
  const float aspect = width / std::max(height, 1.0f);
  if (aspect > avail / 150.0f) {
    const float w = avail - 16.0f;
    return {w, w / aspect};
  }
  return {aspect * 134.0f, 134.0f};
}

std::array<int, 4> cmyk_percent(float r, float g, float b) {
  const float k = 1.0f - std::max({r, g, b});
  float c = 0, m = 0, y = 0;
  if (k < 1.0f) {
    c = (1.0f - r - k) / (1.0f - k);
    m = (1.0f - g - k) / (1.0f - k);
    y = (1.0f - b - k) / (1.0f - k);
  }
  auto pct = [](float v) { return static_cast<int>(std::round(v * 100.0f)); };
  return {pct(c), pct(m), pct(y), pct(k)};
}

std::string info_length(double pixels, engine::prefs::Unit unit, engine::prefs::PointSize points, float resolution,
                        double extent) {
  using engine::prefs::Unit;
  const double res = std::max(static_cast<double>(resolution), 0.000001);
  const double pt = points == engine::prefs::PointSize::PostScript ? 72.0 : 72.27;
  switch (unit) {
    case Unit::Pixels: return fmt::format("{:.0f}", pixels);
    case Unit::Inches: return fmt::format("{:.2f}", pixels / res);
    case Unit::Cm: return fmt::format("{:.2f}", pixels / res * 2.54);
    case Unit::Mm: return fmt::format("{:.1f}", pixels / res * 25.4);
    case Unit::Points: return fmt::format("{:.1f}", pixels / res * pt);
    case Unit::Picas: return fmt::format("{:.2f}", pixels / res * pt / 12.0);
    case Unit::Percent: return fmt::format("{:.1f}", pixels / std::max(extent, 0.000001) * 100.0);
  }
  return {};
}

std::string_view history_icon(std::string_view label) {
  auto has = [&](std::string_view s) { return label.find(s) != std::string_view::npos; };
  if (has("Brush") || has("Eraser")) return "brush";
  if (has("Layer")) return "layers";
  if (has("Select") || has("Marquee") || has("Deselect") || has("Lasso")) return "square-dashed";
  if (has("Fill")) return "paint-bucket";
  if (label == "Open") return "image";
  return "sliders-horizontal";
}

void navigator(QuorvantisApp& app, Region& ui) {
  if (no_document(app, ui)) return;
  const std::size_t index = *app.session.active;
  const std::optional<TextureId> texture = canvas::navigator_texture(app, ui.ctx(), index);
  if (!texture || index >= app.state.views.size()) return;
  const style::Roles roles = style::roles(ui.ctx());
  const engine::SharedDocument document = app.session.docs[index].document();
  const float W = static_cast<float>(document->size.width), H = static_cast<float>(document->size.height);
  state::View& view = app.state.views[index];

  auto [box, resp] = ui.allocate_exact_size({ui.available_width(), 150.0f}, Sense::click_and_drag());
  const Painter p = ui.painter();
  p.rect_filled(box, style::radius(roles.radius_sm), roles.bg_deep);
  const Vec2 size = navigator_thumb(W, H, box.width());
  const Rect thumb = Rect::from_center_size(box.center(), size);
  widgets::checker(p, thumb, 6.0f);
  p.image(*texture, thumb, Rect::from_min_max({0, 0}, {1, 1}), kWhite);
  const float scale = size.x / std::max(W, 1.0f);
  if ((resp.dragged || resp.clicked()) && resp.interact_pointer_pos) {
    view.center = {std::clamp((resp.interact_pointer_pos->x - thumb.min.x) / scale, 0.0f, W),
                   std::clamp((resp.interact_pointer_pos->y - thumb.min.y) / scale, 0.0f, H)};
    view.fit_pending = false;
  }
  const Vec2 half = (app.document_area.size() / std::max(view.zoom, 1e-6f)) * scale * 0.5f;
  const Vec2 centre = thumb.min + Vec2{view.center[0], view.center[1]} * scale;
  Rect outline = Rect::from_min_max(centre - half, centre + half);
  outline.min = {std::max(outline.min.x, box.min.x + 1.0f), std::max(outline.min.y, box.min.y + 1.0f)};
  outline.max = {std::min(outline.max.x, box.max.x - 1.0f), std::min(outline.max.y, box.max.y - 1.0f)};
  p.rect_stroke(outline, CornerRadius::same(2), Stroke{1.5f, Color32::from_rgb(0xFF, 0x54, 0x54)}, StrokeKind::Middle);
  ui.add_space(4.0f);
  ui.horizontal([&](Region& row) {
    dim_label(row, i18n::t("Zoom"));
    row.with_layout(Layout::right_to_left(), [&](Region& r) {
      if (widgets::pill_tab(r, "200%", std::fabs(view.zoom - 2.0f) < 0.001f).clicked())
        view.zoom = 2.0f, view.fit_pending = false;
      if (widgets::pill_tab(r, "100%", std::fabs(view.zoom - 1.0f) < 0.001f).clicked())
        view.zoom = 1.0f, view.fit_pending = false;
      if (widgets::pill_tab(r, "Fit", false).clicked()) view.fit_pending = true;
    });
  });
  float z = std::log2(std::max(view.zoom, 0.01f));
  if (widgets::slider_with(ui, z, -6.64f, 5.0f, {}, {}).changed) {
    view.zoom = std::exp2(z);
    view.fit_pending = false;
  }
}

void info_panel(QuorvantisApp& app, Region& ui) {
  if (no_document(app, ui)) return;
  const std::size_t index = *app.session.active;
  const engine::DocState& st = app.session.docs[index];
  const engine::SharedDocument document = st.document();
  const std::uint32_t W = document->size.width, H = document->size.height;
  const style::Roles roles = style::roles(ui.ctx());

  std::optional<std::pair<double, double>> sel;
  if (document->selection) {
    const auto b = compose::bounds::content_bounds(*document->selection);
    sel = {std::max(0.0, static_cast<double>(b.x1) - b.x0), std::max(0.0, static_cast<double>(b.y1) - b.y0)};
  }
  std::optional<std::pair<std::int32_t, std::int32_t>> px;
  if (const auto& pd = app.state.pointer_doc) {
    const auto x = base::sat_cast<std::int32_t>(std::floor((*pd)[0]));
    const auto y = base::sat_cast<std::int32_t>(std::floor((*pd)[1]));
    if (x >= 0 && y >= 0 && static_cast<std::uint32_t>(x) < W && static_cast<std::uint32_t>(y) < H) px = {x, y};
  }
  std::optional<std::array<float, 4>> sample;
  if (px) {
    state::PixelSample& cache = app.state.pixel_sample;
    if (cache.valid && cache.x == px->first && cache.y == px->second && cache.revision == st.revision) {
      sample = cache.rgba;
    } else if (auto r = app.session.execute("document.pixel", Json{{"x", px->first}, {"y", px->second}})) {
      const Json& v = *r;
      if (v.is_array() && v.size() >= 4 && std::ranges::all_of(v, [](const Json& e) { return e.is_number(); })) {
        sample = std::array<float, 4>{v[0].get<float>(), v[1].get<float>(), v[2].get<float>(), v[3].get<float>()};
        cache = state::PixelSample{true, px->first, px->second, st.revision, *sample};
      }
    }
  }

  const float half = ui.available_width() * 0.5f;
  auto columns = [&](const std::function<void(Region&)>& left, const std::function<void(Region&)>& right) {
    ui.horizontal([&](Region& row) {
      Region l = row.child(Layout::top_down());
      l.set_clip_rect(row.clip_rect());
      left(l);
      Region r = row.child_at(Rect::from_min_size({row.max_rect().min.x + half, row.cursor().y}, {half, 1e5f}),
                              Layout::top_down());
      right(r);
      row.add_child(l);
      row.add_child(r);
    });
  };
  auto byte = [](float c) { return std::to_string(static_cast<int>(std::round(std::clamp(c, 0.0f, 1.0f) * 255.0f))); };
  columns(
      [&](Region& c) {
        static constexpr std::array<std::string_view, 3> kRgb{"R:", "G:", "B:"};
        for (std::size_t i = 0; i < 3; ++i) readout(c, kRgb[i], sample ? byte((*sample)[i]) : std::string(kDash));
      },
      [&](Region& c) {
        static constexpr std::array<std::string_view, 4> kCmyk{"C:", "M:", "Y:", "K:"};
        const auto v = sample ? cmyk_percent((*sample)[0], (*sample)[1], (*sample)[2]) : std::array<int, 4>{};
        for (std::size_t i = 0; i < 4; ++i)
          readout(c, kCmyk[i], sample ? std::to_string(v[i]) + "%" : std::string(kDash));
      });
  widgets::hairline(ui);
  const auto& units = app.session.prefs.units_and_rulers;
  auto length = [&](double v, double extent) {
    return info_length(v, units.rulers, units.point_size, document->resolution_dpi, extent);
  };
  columns(
      [&](Region& c) {
        readout(c, "X:", px ? length(px->first, W) : std::string(kDash));
        readout(c, "Y:", px ? length(px->second, H) : std::string(kDash));
      },
      [&](Region& c) {
        readout(c, "W:", sel ? length(sel->first, W) : std::string(kDash));
        readout(c, "H:", sel ? length(sel->second, H) : std::string(kDash));
      });
  widgets::hairline(ui);
  ui.colored_label(i18n::fmt(i18n::t("Doc: {w} \xC3\x97 {h} px"), {{"w", std::to_string(W)}, {"h", std::to_string(H)}}),
                   FontId::proportional(11.5f), roles.text_dim);
}

std::vector<HistoryRow> history_rows(const Context& ctx) {
  return ctx.memory().temp.get<std::vector<HistoryRow>>(kHistoryRows).value_or(std::vector<HistoryRow>{});
}

void forget_drawn_rows(Context& ctx) {
  ctx.memory().temp.insert(kHistoryRows, std::vector<HistoryRow>{});
  layer_row_ui::begin(ctx);
}

void history(QuorvantisApp& app, Region& ui) {
  Context& ctx = ui.ctx();
  ctx.memory().temp.insert(kHistoryRows, std::vector<HistoryRow>{});
  if (no_document(app, ui)) return;
  const std::size_t index = *app.session.active;
  const engine::DocState& st = app.session.docs[index];
  const engine::SharedDocument document = st.document();
  const std::vector<std::string> labels = st.history.entries();
  std::vector<std::string> redo;
  for (auto it = st.history.redo_states.rbegin(); it != st.history.redo_states.rend(); ++it) redo.push_back(it->label);
  const std::size_t current = labels.empty() ? 0 : labels.size() - 1;
  const style::Roles roles = style::roles(ctx);

  // The document row.
  auto [doc_row, _] = ui.allocate_exact_size({ui.available_width(), 38.0f}, Sense::hover());
  {
    const Painter p = ui.painter();
    const Rect sq = Rect::from_min_size({doc_row.min.x + 28.0f, doc_row.center().y - 14.0f}, {28.0f, 28.0f});
    if (!document->layers.empty()) {
      widgets::checker(p, sq, 4.0f);
      p.image(app.layer_thumb(ctx, *document, document->layers.front()).id(), sq, Rect::from_min_max({0, 0}, {1, 1}),
              kWhite);
    }
    p.rect_stroke(sq, {}, Stroke{1.0f, roles.hairline}, StrokeKind::Outside);
    auto g = ctx.layout(document->name, FontId::proportional(12.0f), roles.text);
    p.galley({sq.max.x + 8.0f, doc_row.center().y - g->size.y * 0.5f}, g);
    p.line_segment({doc_row.min.x, doc_row.max.y - 0.5f}, {doc_row.max.x, doc_row.max.y - 0.5f},
                   Stroke{1.0f, roles.hairline});
  }

  const float reserve = roles.pro ? 23.0f + ui.spacing().item_spacing.y : 0.0f;
  ScrollOptions opts;
  opts.max_height = std::max(ui.available_height() - reserve, 40.0f);
  std::optional<std::int64_t> move;
  scroll_area(ui, kHistoryList, opts, [&](Region& list, Rect viewport) {
    list.style_mut().spacing.item_spacing.y = 0.0f;
    const std::size_t total = labels.size() + redo.size();
    for (std::size_t i = 0; i < total; ++i) {
      const Vec2 size{list.available_width(), 24.0f};
      // Rows out of view keep their height but neither draw nor sense.
      if (!Rect::from_min_size(list.cursor(), size).intersects(viewport)) {
        list.allocate_space(size);
        continue;
      }
      auto [row, resp] = list.allocate_exact_size(size, Sense::click_());
      const bool is_redo = i >= labels.size();
      const std::string& label = is_redo ? redo[i - labels.size()] : labels[i];
      const Painter p = list.painter();
      if (i == current && !labels.empty()) {
        if (roles.pro) p.rect_filled(row, {}, roles.title_accent);
        else p.rect_filled(row, style::radius(roles.radius_sm), roles.accent_soft);
      } else if (resp.hovered) {
        p.rect_filled(row, {}, roles.hover.scaled(0.5f));
      }
      const Color32 tint = is_redo ? roles.text_faint : roles.icon;
      icons::paint(p, icons::image(history_icon(label), tint, 12.0f),
                   Rect::from_center_size({row.min.x + 42.0f, row.center().y}, {12.0f, 12.0f}));
      auto g = ctx.layout(label, FontId::proportional(12.0f), is_redo ? roles.text_faint : roles.text);
      p.galley({row.min.x + 58.0f, row.center().y - g->size.y * 0.5f}, g);
      Response r = resp;
      r.widget_info(AccessRole::Button, label, {}, i == current);
      if (resp.clicked()) move = static_cast<std::int64_t>(i) - static_cast<std::int64_t>(current);
      ctx.memory().temp.get_or_insert(kHistoryRows, std::vector<HistoryRow>{}).push_back({i, label, row, i == current});
    }
  });

  if (roles.pro) {
    auto [strip, __] = ui.allocate_exact_size({ui.available_width(), 23.0f}, Sense::hover());
    ui.painter().line_segment({strip.min.x - 8.0f, strip.min.y + 0.5f}, {strip.max.x + 8.0f, strip.min.y + 0.5f},
                              Stroke{1.0f, roles.hairline});
    Region buttons = ui.child_at(Rect::from_min_max({strip.min.x, strip.min.y + 1.0f}, {strip.max.x, strip.min.y + 31.0f}),
                                 Layout::right_to_left());
    buttons.style_mut().spacing.item_spacing.x = 2.0f;
    icons::button(buttons, "trash", false, i18n::t("Delete current state"), 26.0f);
    icons::button(buttons, "scan", false, i18n::t("Create new snapshot"), 26.0f);
    icons::button(buttons, "file-plus", false, i18n::t("Create new document from current state"), 26.0f);
  }

  if (move && *move != 0 && !app.state.free_transform) {
    const std::string_view id = *move > 0 ? "edit.redo" : "edit.undo";
    for (std::int64_t n = std::abs(*move); n > 0; --n)
      if (!app.run(id, Json::object())) break;
  }
}

}  // namespace quorvantis::ui::panels
