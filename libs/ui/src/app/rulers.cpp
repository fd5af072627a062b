// Rulers, guides and grid of the canvas view (rulers.h).

#include "quorvantis/ui/app/rulers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "quorvantis/base/numbers.h"
#include "quorvantis/engine/params.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/snap_ui.h"
#include "quorvantis/ui/buttons.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/number_text.h"
#include "quorvantis/ui/painter.h"
#include "quorvantis/ui/popup.h"
#include "quorvantis/ui/region.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::rulers {

namespace {

using Json = base::json::Value;
using engine::prefs::PointSize;

constexpr float kTickSpacing = 60.0f;
constexpr float kDashOn = 4.0f;
constexpr float kDashPeriod = 7.0f;
constexpr float kDotEvery = 3.0f;
constexpr float kDotRadius = 0.6f;
// A dot's centre may lie just outside the clip rectangle and still show.
constexpr float kClipMargin = 1.0f;

constexpr Color32 kGuideFallback{74, 255, 255, 255};
constexpr Color32 kGridFallback{140, 140, 140, 255};

struct UnitRow {
  const char* label;
  Unit unit;
};
constexpr std::array<UnitRow, 7> kUnitRows{{{"Pixels", Unit::Pixels},
                                            {"Inches", Unit::Inches},
                                            {"Centimeters", Unit::Cm},
                                            {"Millimeters", Unit::Mm},
                                            {"Points", Unit::Points},
                                            {"Picas", Unit::Picas},
                                            {"Percent", Unit::Percent}}};

// The part of a - b inside `clip` as parameters 0 <= t0 <= t1 <= 1 of the
// segment (Liang-Barsky); none when it misses. In double precision, unlike
// the ants' clipping: a grid line can be millions of points long, and its
// dash phase must survive the cut to the screen.
std::optional<std::array<double, 2>> clip_segment(Vec2 a, Vec2 b, const Rect& clip) {
  double t0 = 0.0, t1 = 1.0;
  const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
  const auto edge = [&](double p, double q) {
    if (p == 0.0) return q >= 0.0;
    const double r = q / p;
    if (p < 0.0) {
      if (r > t1) return false;
      t0 = std::max(t0, r);
    } else {
      if (r < t0) return false;
      t1 = std::min(t1, r);
    }
    return true;
  };
  if (!edge(-dx, double(a.x) - clip.min.x) || !edge(dx, double(clip.max.x) - a.x) ||
      !edge(-dy, double(a.y) - clip.min.y) || !edge(dy, double(clip.max.y) - a.y))
    return std::nullopt;
  return std::array<double, 2>{t0, t1};
}

bool finite(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

double active_zoom(const QuorvantisApp& app) {
  const auto active = app.session.active;
  if (!active || *active >= app.state.views.size()) return 1.0;
  return std::max(static_cast<double>(app.state.views[*active].zoom), 0.01);
}

// Lines x = k * step (k >= 1, x < extent) whose index lies within [lo, hi]:
// the first and last index, empty when none.
std::optional<std::array<std::int64_t, 2>> line_indices(double step, double extent, double lo, double hi) {
  if (!(step > 0.0) || !std::isfinite(lo) || !std::isfinite(hi)) return std::nullopt;
  double last = std::floor(extent / step);
  if (last * step >= extent) last -= 1.0;
  const double first = std::max(1.0, std::ceil(lo / step));
  last = std::min(last, std::floor(hi / step));
  if (!(first <= last)) return std::nullopt;
  return std::array<std::int64_t, 2>{base::sat_cast<std::int64_t>(first), base::sat_cast<std::int64_t>(last)};
}

// One family of grid lines (vertical ones when `vertical`), those whose
// position lies within the visible document range.
void grid_lines(const Painter& painter, const canvas::ViewXform& xform, const doc::Document& document, double step,
                bool vertical, std::array<double, 4> visible, Stroke stroke, LineStyle style) {
  const double w = document.size.width, h = document.size.height;
  const auto range = vertical ? line_indices(step, w, visible[0], visible[2])
                              : line_indices(step, h, visible[1], visible[3]);
  if (!range) return;
  for (std::int64_t k = (*range)[0]; k <= (*range)[1]; ++k) {
    const double p = static_cast<double>(k) * step;
    const Vec2 a = vertical ? xform.to_screen({float(p), 0.0f}) : xform.to_screen({0.0f, float(p)});
    const Vec2 b = vertical ? xform.to_screen({float(p), float(h)}) : xform.to_screen({float(w), float(p)});
    styled_line(painter, stroke, style, a, b);
  }
}

// The document rectangle seen through the clip rectangle: x0, y0, x1, y1.
std::array<double, 4> visible_doc_range(const canvas::ViewXform& xform, const Rect& clip) {
  std::array<double, 4> r{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const Vec2 c : {clip.min, Vec2{clip.max.x, clip.min.y}, clip.max, Vec2{clip.min.x, clip.max.y}}) {
    const auto d = xform.to_doc(c);
    r[0] = std::fmin(r[0], d[0]);
    r[1] = std::fmin(r[1], d[1]);
    r[2] = std::fmax(r[2], d[0]);
    r[3] = std::fmax(r[3], d[1]);
  }
  // Single-precision mapping: widen by a pixel so edge lines are not lost.
  return {r[0] - 1.0, r[1] - 1.0, r[2] + 1.0, r[3] + 1.0};
}

void draw_ruler_ticks(const Painter& painter, const canvas::ViewXform& xform, const Tokens& tokens, Rect area,
                      bool top, Unit unit, double u) {
  const float x0 = area.min.x, y0 = area.min.y;
  const double step = tick_step(unit, u, xform.zoom);
  const Vec2 start = top ? Vec2{x0 + kThickness, y0} : Vec2{x0, y0 + kThickness};
  const Vec2 end = top ? Vec2{area.max.x, y0} : Vec2{x0, area.max.y};
  const auto ds = xform.to_doc(start), de = xform.to_doc(end);
  const std::size_t axis = top ? 0 : 1;
  const float length = top ? area.max.x - start.x : area.max.y - start.y;
  const TickRange ticks = tick_range(ds[axis] / u, de[axis] / u, step, length);
  const Stroke faint{1.0f, tokens.text_faint};
  const FontId font = FontId::proportional(9.0f);
  const auto screen_of = [&](double t) {
    const float v = static_cast<float>(t * u);
    return top ? xform.to_screen({v, 0.0f}).x : xform.to_screen({0.0f, v}).y;
  };
  for (std::int64_t i = 0; i < ticks.count; ++i) {
    const double t = ticks.first + static_cast<double>(i) * step;
    const float s = screen_of(t);
    if (!std::isfinite(s)) continue;
    if (top) painter.line_segment({s, y0}, {s, y0 + kThickness}, faint);
    else painter.line_segment({x0, s}, {x0 + kThickness, s}, faint);
    const std::string label = tick_label(t, unit, step);
    if (top) {
      painter.text({s + 2.0f, y0 + 1.0f}, Align2::left_top(), label, font, tokens.text_secondary);
    } else {
      for (std::size_t c = 0; c < label.size(); ++c)
        painter.text({x0 + 3.0f, s + 2.0f + 8.5f * static_cast<float>(c)}, Align2::left_top(),
                     std::string_view(label).substr(c, 1), font, tokens.text_secondary);
    }
    for (int k = 1; k <= 9; ++k) {
      const float m = screen_of(t + k * step / 10.0);
      if (!std::isfinite(m)) continue;
      const float len = k == 5 ? 6.0f : 3.0f;
      if (top) painter.line_segment({m, y0 + kThickness - len}, {m, y0 + kThickness}, faint);
      else painter.line_segment({x0 + kThickness - len, m}, {x0 + kThickness, m}, faint);
    }
  }
}

}  // namespace

// ---- arithmetic ----

double unit_pixels(Unit unit, const doc::Document* document, bool top, PointSize point_size) {
  double r = document ? std::fmax(static_cast<double>(document->resolution_dpi), 1.0) : 72.0;
  r = std::fmax(r, 1e-6);
  const double p = engine::prefs::points_per_inch(point_size);
  switch (unit) {
    case Unit::Pixels: return 1.0;
    case Unit::Inches: return r;
    case Unit::Cm: return r * 0.39370078740157477;
    case Unit::Mm: return r * 0.03937007874015748;
    case Unit::Points: return r / p;
    case Unit::Picas: return 12.0 * r / p;
    case Unit::Percent:
      if (!document) return 0.01;
      return (top ? document->size.width : document->size.height) / 100.0;
  }
  return 1.0;
}

double tick_step(Unit unit, double u, float zoom) {
  const bool pixels = unit == Unit::Pixels;
  const double m = pixels ? kTickSpacing / std::fmax(double(zoom), 1e-6)
                          : kTickSpacing / std::fmax(std::fmax(u, 1e-9) * zoom, 1e-6);
  const double floor_step = pixels ? 1.0 : 0.001;
  if (floor_step >= m || !std::isfinite(m)) return floor_step;
  // 2s, 5s, 10s for pixels; 2s, 2.5s, 5s, 10s otherwise; m is at most 6e10.
  static constexpr std::array<double, 3> kPixelFactors{2.0, 5.0, 10.0};
  static constexpr std::array<double, 4> kUnitFactors{2.0, 2.5, 5.0, 10.0};
  const std::span<const double> factors = pixels ? std::span<const double>(kPixelFactors) : std::span<const double>(kUnitFactors);
  // Each decade from a power of ten of its own: repeated multiplication
  // would drift (0.001 x 10 x 10 x 10 is not 1).
  for (int decade = 0; decade < 40; ++decade) {
    const double s = std::pow(10.0, pixels ? decade : decade - 3);
    for (const double f : factors)
      if (f * s >= m) return f * s;
  }
  return floor_step;
}

TickRange tick_range(double a, double b, double step, float length) {
  if (!std::isfinite(a) || !std::isfinite(b) || !(step > 0.0) || !std::isfinite(step)) return {};
  const double lo = std::fmin(a, b), hi = std::fmax(a, b);
  const double first = std::floor(lo / step) * step;
  if (!std::isfinite(first) || hi < first) return {};
  const double cap = std::floor(std::fmax(double(length), 0.0) / kTickSpacing) + 2.0;
  const double n = std::floor((hi - first) / step) + 1.0;
  const double count = std::isfinite(n) ? std::fmin(n, cap) : cap;
  return {first, base::sat_cast<std::int64_t>(count)};
}

std::string tick_label(double t, Unit unit, double step) {
  if (unit == Unit::Pixels || step >= 1.0) return fmt::format("{}", base::sat_cast<std::int64_t>(std::round(t)));
  return widgets::fmt_num2(t);
}

double grid_spacing(const engine::prefs::Preferences& prefs, const doc::Document& document, double min_resolution) {
  const auto& g = prefs.guides_grid_and_slices;
  const double p = engine::prefs::points_per_inch(prefs.units_and_rulers.point_size);
  double r = static_cast<double>(document.resolution_dpi);
  r = min_resolution >= 1.0 ? std::fmax(std::fmax(r, 1.0), 1e-6) : std::fmax(r, 1e-6);
  const double e = std::fmax(g.gridline_every, 0.001);
  double s = e;
  switch (g.grid_unit) {
    case Unit::Pixels: s = e; break;
    case Unit::Inches: s = e * r; break;
    case Unit::Cm: s = e / 2.54 * r; break;
    case Unit::Mm: s = e / 25.4 * r; break;
    case Unit::Points: s = e / p * r; break;
    case Unit::Picas: s = e * 12.0 / p * r; break;
    case Unit::Percent: s = e * document.size.width / 100.0; break;
  }
  return std::fmax(s, 0.001);
}

std::optional<Color32> pref_color(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  const auto c = engine::commands::parse_hex(text);
  if (!c) return std::nullopt;
  const auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return Color32{byte((*c)[0]), byte((*c)[1]), byte((*c)[2]), 255};
}

// ---- drawing ----

void styled_line(const Painter& painter, Stroke stroke, LineStyle style, Vec2 a, Vec2 b) {
  if (!finite(a) || !finite(b)) return;
  const auto cut = clip_segment(a, b, painter.clip_rect().expand(kClipMargin));
  if (!cut) return;
  const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
  const double len = std::hypot(dx, dy);
  const auto at = [&](double d) {
    const double t = len > 0.0 ? d / len : 0.0;
    return Vec2{static_cast<float>(a.x + dx * t), static_cast<float>(a.y + dy * t)};
  };
  const double d0 = (*cut)[0] * len, d1 = (*cut)[1] * len;
  switch (style) {
    case LineStyle::Lines: painter.line_segment(at(d0), at(d1), stroke); return;
    case LineStyle::DashedLines: {
      // Dashes keep their places along the whole line: [7k, 7k + 4). Counted
      // by index: the cut part is at most the clip rectangle's diagonal.
      const double k0 = std::floor(d0 / kDashPeriod);
      const std::int64_t n = base::sat_cast<std::int64_t>(std::ceil((d1 - k0 * kDashPeriod) / kDashPeriod));
      if (n <= 0) return;
      // One batch for the whole line: at small zooms a thousand guides
      // bring some 160,000 dashes a frame.
      std::vector<Vec2> ends(2 * static_cast<std::size_t>(n));
      std::size_t used = 0;
      for (std::int64_t i = 0; i < n; ++i) {
        const double base_d = (k0 + static_cast<double>(i)) * kDashPeriod;
        const double s = std::max(base_d, d0), e = std::min(base_d + kDashOn, d1);
        if (e > s) {
          ends[used++] = at(s);
          ends[used++] = at(e);
        }
      }
      painter.line_segments(std::span(ends).first(used), stroke);
      return;
    }
    case LineStyle::Dots: {
      const double k0 = std::ceil(d0 / kDotEvery);
      const std::int64_t n = base::sat_cast<std::int64_t>(std::floor((d1 - k0 * kDotEvery) / kDotEvery)) + 1;
      if (n <= 0) return;
      // One batch for the whole line, as for dashes.
      std::vector<Vec2> centers(static_cast<std::size_t>(n));
      for (std::int64_t i = 0; i < n; ++i) centers[static_cast<std::size_t>(i)] = at((k0 + static_cast<double>(i)) * kDotEvery);
      painter.circles_filled(centers, kDotRadius, stroke.color);
      return;
    }
  }
}

void draw_guides(const QuorvantisApp& app, const Painter& painter, const canvas::ViewXform& xform,
                 const doc::Document& document) {
  const auto& g = app.session.prefs.guides_grid_and_slices;
  const Stroke stroke{1.0f, pref_color(g.guide_color).value_or(kGuideFallback)};
  const LineStyle style = g.guide_style;
  const Rect clip = painter.clip_rect();
  const std::optional<GuideDrag>& drag = app.guide_drag;
  const auto vertical_at = [&](double x) {
    const float sx = xform.to_screen({static_cast<float>(x), 0.0f}).x;
    if (sx >= clip.min.x - kClipMargin && sx <= clip.max.x + kClipMargin)
      styled_line(painter, stroke, style, {sx, clip.min.y}, {sx, clip.max.y});
  };
  const auto horizontal_at = [&](double y) {
    const float sy = xform.to_screen({0.0f, static_cast<float>(y)}).y;
    if (sy >= clip.min.y - kClipMargin && sy <= clip.max.y + kClipMargin)
      styled_line(painter, stroke, style, {clip.min.x, sy}, {clip.max.x, sy});
  };
  if (app.state.view_options.show.guides) {
    const auto moving = [&](bool vertical, std::size_t i) {
      return drag && drag->existing && drag->vertical == vertical && *drag->existing == i;
    };
    for (std::size_t i = 0; i < document.guides.vertical.size(); ++i)
      if (!moving(true, i)) vertical_at(document.guides.vertical[i]);
    for (std::size_t i = 0; i < document.guides.horizontal.size(); ++i)
      if (!moving(false, i)) horizontal_at(document.guides.horizontal[i]);
  }
  if (drag) {
    if (drag->vertical) vertical_at(drag->position);
    else horizontal_at(drag->position);
  }
}

void draw_grid(const QuorvantisApp& app, const Painter& painter, const canvas::ViewXform& xform,
               const doc::Document& document) {
  const auto& g = app.session.prefs.guides_grid_and_slices;
  const double s = grid_spacing(app.session.prefs, document, 1.0);
  const Color32 color = pref_color(g.grid_color).value_or(kGridFallback);
  const double zoom = xform.zoom;
  const std::array<double, 4> visible = visible_doc_range(xform, painter.clip_rect());
  if (g.subdivisions > 1) {
    const double d = s / g.subdivisions;
    if (d * zoom >= 6.0) {
      const auto fade = [](std::uint8_t c) { return static_cast<std::uint8_t>(std::clamp(c * 0.45 + 0.5, 0.0, 255.0)); };
      const Stroke faded{1.0f, Color32{fade(color.r), fade(color.g), fade(color.b), fade(color.a)}};
      grid_lines(painter, xform, document, d, true, visible, faded, g.grid_style);
      grid_lines(painter, xform, document, d, false, visible, faded, g.grid_style);
    }
  }
  if (s * zoom < 6.0) return;
  grid_lines(painter, xform, document, s, true, visible, Stroke{1.0f, color}, g.grid_style);
  grid_lines(painter, xform, document, s, false, visible, Stroke{1.0f, color}, g.grid_style);
}

std::optional<Unit> ruler_unit_menu(Region& menu, Unit current) {
  std::optional<Unit> chosen;
  for (const UnitRow& row : kUnitRows) {
    const std::string label(i18n::t(row.label));
    const std::string text = row.unit == current ? "\u2713 " + label : label;
    if (widgets::secondary_button(menu, text, 150.0f).clicked()) chosen = row.unit;
  }
  if (chosen) menu.ctx().memory().close_popup();
  return chosen;
}

void draw_rulers(QuorvantisApp& app, Region& region, Id parent, Rect area, const canvas::ViewXform& xform) {
  Context& ctx = region.ctx();
  const Tokens& tokens = Tokens::get(ctx);
  const float x0 = area.min.x, y0 = area.min.y, x1 = area.max.x, y1 = area.max.y;
  const Rect top = Rect::from_min_max({x0 + kThickness, y0}, {x1, y0 + kThickness});
  const Rect left = Rect::from_min_max({x0, y0 + kThickness}, {x0 + kThickness, y1});
  const Rect corner = Rect::from_min_max({x0, y0}, {x0 + kThickness, y0 + kThickness});
  const Painter painter = region.painter_at(area.intersect(region.clip_rect()));
  for (const Rect& r : {top, left, corner}) painter.rect_filled(r, CornerRadius{}, tokens.panel);
  painter.line_segment({x0 + kThickness, y0 + kThickness}, {x1, y0 + kThickness}, Stroke{1.0f, tokens.separator});
  painter.line_segment({x0 + kThickness, y0 + kThickness}, {x0 + kThickness, y1}, Stroke{1.0f, tokens.separator});

  const engine::DocState* st = app.session.active_state();
  const doc::Document* document = st ? st->document().get() : nullptr;
  const auto& units = app.session.prefs.units_and_rulers;
  const Unit unit = units.rulers;
  draw_ruler_ticks(painter.with_clip_rect(top.intersect(painter.clip_rect())), xform, tokens, area, true, unit,
                   std::fmax(unit_pixels(unit, document, true, units.point_size), 1e-9));
  draw_ruler_ticks(painter.with_clip_rect(left.intersect(painter.clip_rect())), xform, tokens, area, false, unit,
                   std::fmax(unit_pixels(unit, document, false, units.point_size), 1e-9));

  if (const auto p = ctx.input().pointer().latest_pos; p && area.contains(*p)) {
    const Stroke mark{1.0f, tokens.text};
    painter.line_segment({p->x, y0}, {p->x, y0 + kThickness}, mark);
    painter.line_segment({x0, p->y}, {x0 + kThickness, p->y}, mark);
  }

  PopupOptions menu;
  menu.id = parent.with("ruler-menu");
  struct Area {
    const char* name;
    Rect rect;
    bool drags;
    bool vertical_guide;
  };
  const Area areas[] = {{"ruler-top", top, true, false}, {"ruler-left", left, true, true},
                        {"ruler-corner", corner, false, false}};
  for (const Area& a : areas) {
    Response r = region.interact(a.rect, parent.with(a.name), a.drags ? Sense::click_and_drag() : Sense::click_());
    if (r.hovered && a.drags) ctx.set_cursor_icon(a.vertical_guide ? CursorIcon::ResizeHorizontal : CursorIcon::ResizeVertical);
    if (a.drags && (r.drag_started || r.dragged) && r.interact_pointer_pos && finite(*r.interact_pointer_pos)) {
      const auto d = xform.to_doc(*r.interact_pointer_pos);
      const double raw = a.vertical_guide ? d[0] : d[1];
      app.guide_drag = GuideDrag{std::nullopt, snap_ui::snap_guide(app, a.vertical_guide, raw), a.vertical_guide};
    }
    if (a.drags && r.drag_stopped) {
      std::optional<GuideDrag> drag = std::exchange(app.guide_drag, std::nullopt);
      if (drag) finish_drag(app, *drag);
    }
    if (r.secondary_clicked()) {
      ctx.memory().temp.insert(menu.id.with("at"), r.interact_pointer_pos.value_or(a.rect.min));
      ctx.memory().open_popup_id(menu.id);
    }
  }
  // The menu stays where it was opened.
  menu.anchor = Rect::from_min_size(ctx.memory().temp.get<Vec2>(menu.id.with("at")).value_or(area.min), {0, 0});
  std::optional<Unit> chosen;
  show_popup(ctx, menu, [&](Region& m) { chosen = ruler_unit_menu(m, unit); });
  if (chosen) {
    const std::string_view value = engine::prefs::kUnitNames[static_cast<std::size_t>(*chosen)];
    (void)app.run("prefs.set", Json{{"path", "unitsAndRulers.rulers"}, {"value", value}});
  }
}

// ---- guides ----

std::optional<GuideHit> guide_at(const QuorvantisApp& app, double x, double y) {
  const view_cmds::ViewOptions& vo = app.state.view_options;
  if (!vo.show.guides || !vo.extras || !vo.show.canvas_guides || vo.lock_guides) return std::nullopt;
  const engine::DocState* st = app.session.active_state();
  if (!st) return std::nullopt;
  const doc::Guides& guides = st->document()->guides;
  const double reach = 4.0 / active_zoom(app);
  for (std::size_t i = 0; i < guides.vertical.size(); ++i)
    if (std::fabs(double(guides.vertical[i]) - x) <= reach) return GuideHit{true, i};
  for (std::size_t i = 0; i < guides.horizontal.size(); ++i)
    if (std::fabs(double(guides.horizontal[i]) - y) <= reach) return GuideHit{false, i};
  return std::nullopt;
}

void finish_drag(QuorvantisApp& app, const GuideDrag& drag) {
  const engine::DocState* st = app.session.active_state();
  if (!st) return;
  const doc::Document& d = *st->document();
  const double extent = drag.vertical ? d.size.width : d.size.height;
  const bool outside = !(drag.position >= 0.0 && drag.position <= extent);
  const double rounded = std::round(drag.position * 1000.0) / 1000.0;
  const Json position = std::isfinite(rounded) ? Json(rounded) : Json(nullptr);
  const char* orientation = drag.vertical ? "vertical" : "horizontal";
  if (drag.existing) {
    if (outside)
      (void)app.run("view.deleteGuide", Json{{"orientation", orientation}, {"index", *drag.existing}});
    else
      (void)app.run("view.moveGuide",
                    Json{{"orientation", orientation}, {"index", *drag.existing}, {"position", position}});
    return;
  }
  if (outside) return;
  (void)app.run("view.newGuide", Json{{"orientation", orientation}, {"position", position}});
  app.state.view_options.show.guides = true;
}

}  // namespace quorvantis::ui::rulers
