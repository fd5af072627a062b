// Drawing shared by the canvas tools: ants, badges, readouts, cursors.

#include "quorvantis/ui/app/tool_feedback.h"

#include <algorithm>
#include <cmath>

#include "quorvantis/engine/doc_state.h"
#include "quorvantis/raster/surface.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/canvas_view.h"
#include "quorvantis/ui/context.h"
#include "quorvantis/ui/fonts.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::tool_feedback {

namespace {

using state::Tool;

constexpr Color32 kWhite{255, 255, 255, 255};
constexpr Color32 kBlack{0, 0, 0, 255};
constexpr float kDash = 4.0f;
constexpr float kPeriod = 8.0f;

float pos_mod(float v, float m) {
  float r = std::fmod(v, m);
  return r < 0.0f ? r + m : r;
}

// The part [t0, t1] of the segment a + u t, t in [0, len], inside `clip`
// (Liang-Barsky); none when it misses.
std::optional<std::array<float, 2>> clip_segment(Vec2 a, Vec2 u, float len, Rect clip) {
  float t0 = 0.0f, t1 = len;
  const auto edge = [&](float p, float q) {
    if (p == 0.0f) return q >= 0.0f;
    const float r = q / p;
    if (p < 0.0f) {
      if (r > t1) return false;
      t0 = std::max(t0, r);
    } else {
      if (r < t0) return false;
      t1 = std::min(t1, r);
    }
    return true;
  };
  if (!edge(-u.x, a.x - clip.min.x) || !edge(u.x, clip.max.x - a.x) || !edge(-u.y, a.y - clip.min.y) ||
      !edge(u.y, clip.max.y - a.y))
    return std::nullopt;
  if (!(t0 < t1)) return std::nullopt;
  return std::array<float, 2>{t0, t1};
}

bool brushless_badge_tool(Tool t) {
  return t == Tool::RectMarquee || t == Tool::EllipseMarquee || t == Tool::Lasso || t == Tool::PolygonLasso ||
         t == Tool::MagneticLasso || t == Tool::MagicWand || t == Tool::QuickSelection || t == Tool::ObjectSelection;
}

bool selection_is_empty(const QuorvantisApp& app) {
  const engine::DocState* st = app.session.active_state();
  if (!st || !st->document()->selection) return true;
  return st->document()->selection->content_bounds().is_empty();
}

bool doc_has_selection(const QuorvantisApp& app) {
  const engine::DocState* st = app.session.active_state();
  return st && st->document()->selection;
}

std::optional<Badge> badge_of_mode(std::uint8_t mode) {
  switch (mode) {
    case 0: return std::nullopt;
    case 1: return Badge::Add;
    case 2: return Badge::Subtract;
    default: return Badge::Intersect;
  }
}

}  // namespace

float phase_at(double seconds) { return static_cast<float>(std::fmod(seconds * 10.0, 8.0)); }

float ants_phase(Context& ctx) {
  ctx.request_repaint_after(0.1);
  return phase_at(ctx.time());
}

std::vector<Shape> ants(std::span<const Vec2> input, bool closed, float phase, std::optional<Rect> clip) {
  std::vector<Shape> out;
  if (input.size() < 2) return out;
  std::vector<Vec2> points(input.begin(), input.end());
  if (closed) points.push_back(points.front());
  out.emplace_back(PathShape{points, false, Color32{}, Stroke{1.0f, kWhite}});
  float s = 0.0f;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const Vec2 a = points[i], b = points[i + 1];
    const Vec2 d = b - a;
    const float len = std::hypot(d.x, d.y);
    if (!(len >= 0.001f)) continue;
    const Vec2 u = d / len;
    float t0 = 0.0f, t1 = len;
    if (clip) {
      const auto part = clip_segment(a, u, len, *clip);
      if (!part) {
        s += len;
        continue;
      }
      t0 = (*part)[0];
      t1 = (*part)[1];
    }
    // The first dash start at or before t0, counting from the whole path.
    for (float t = t0 - pos_mod(s + t0 + phase, kPeriod); t < t1; t += kPeriod) {
      const float from = std::max(t, t0), to = std::min(t + kDash, t1);
      if (to > from) out.emplace_back(LineSegmentShape{a + u * from, a + u * to, Stroke{1.0f, kBlack}});
    }
    s += len;
  }
  return out;
}

void draw_ants(const Painter& painter, std::span<const Vec2> points, bool closed) {
  for (Shape& shape : ants(points, closed, ants_phase(painter.ctx()), painter.clip_rect()))
    painter.add(std::move(shape));
}

std::string document_selection_mode(const QuorvantisApp& app, Tool tool, Modifiers m) {
  std::string word;
  if (tool == Tool::QuickSelection) return m.alt ? "subtract" : "add";
  if (tool == Tool::ObjectSelection) {
    word = m.alt ? "subtract" : m.shift ? "add" : "replace";
  } else if (m.shift) {
    word = m.alt ? "intersect" : "add";
  } else if (m.alt) {
    word = "subtract";
  } else {
    const std::uint8_t mode = app.state.selection_mode;
    word = mode == 0 ? "replace" : mode == 1 ? "add" : mode == 2 ? "subtract" : "intersect";
  }
  if (m.alt && (word == "subtract" || word == "intersect") && selection_is_empty(app)) {
    if (tool == Tool::ObjectSelection || app.state.selection_mode == 0) word = "replace";
  }
  return word;
}

std::optional<Badge> badge(const QuorvantisApp& app, Tool tool, Modifiers m) {
  if (!brushless_badge_tool(tool)) return std::nullopt;
  const bool dragging = app.gesture.has_value();
  if (m.command && !dragging) return std::nullopt;
  if (!dragging && (tool == Tool::Lasso || tool == Tool::PolygonLasso) && !doc_has_selection(app)) m.alt = false;
  if (dragging && tool == Tool::Lasso && app.state.tool == Tool::Lasso) {
    const Modifiers p = app.gesture->press_modifiers;
    if (p.shift && p.alt) return Badge::Intersect;
    if (p.shift) return Badge::Add;
    if (p.alt) return Badge::Subtract;
    return badge_of_mode(app.state.selection_mode);
  }
  if (tool == Tool::QuickSelection) return m.alt ? Badge::Subtract : Badge::Add;
  if (tool == Tool::ObjectSelection) {
    if (m.alt) return Badge::Subtract;
    if (m.shift) return Badge::Add;
    return std::nullopt;
  }
  if (m.shift && m.alt) return Badge::Intersect;
  if (m.shift) return Badge::Add;
  if (m.alt) return Badge::Subtract;
  return badge_of_mode(app.state.selection_mode);
}

std::vector<std::array<Vec2, 2>> badge_glyph(Badge kind, Vec2 c, float r) {
  switch (kind) {
    case Badge::Add: return {{Vec2{c.x - r, c.y}, Vec2{c.x + r, c.y}}, {Vec2{c.x, c.y - r}, Vec2{c.x, c.y + r}}};
    case Badge::Subtract: return {{Vec2{c.x - r, c.y}, Vec2{c.x + r, c.y}}};
    case Badge::Intersect: {
      const float k = 0.8f * r;
      return {{Vec2{c.x - k, c.y - k}, Vec2{c.x + k, c.y + k}}, {Vec2{c.x - k, c.y + k}, Vec2{c.x + k, c.y - k}}};
    }
  }
  return {};
}

void draw_badge(const Painter& painter, Badge kind, bool at_point, Vec2 pointer) {
  const Vec2 centre = at_point ? pointer : pointer + Vec2{30.0f, 11.0f};
  const auto glyph = badge_glyph(kind, centre, 3.5f);
  for (const auto& s : glyph) painter.line_segment(s[0], s[1], Stroke{3.0f, Color32::black_alpha(200)});
  for (const auto& s : glyph) painter.line_segment(s[0], s[1], Stroke{1.2f, kWhite});
}

std::vector<Vec2> ellipse_points(Rect rect) {
  const Vec2 c = rect.center();
  const float rx = rect.width() * 0.5f, ry = rect.height() * 0.5f;
  const int n = static_cast<int>(std::clamp((std::fabs(rx) + std::fabs(ry)) * 0.5f, 16.0f, 256.0f));
  std::vector<Vec2> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const float th = static_cast<float>(i) / static_cast<float>(n) * 6.2831855f;
    out.push_back(Vec2{c.x + rx * std::cos(th), c.y + ry * std::sin(th)});
  }
  return out;
}

}  // namespace quorvantis::ui::tool_feedback

namespace quorvantis::ui::tool_cursor {

void show(const Painter& painter, const ToolCursorShape& shape, Vec2 p) {
  const Stroke dark{3.0f, Color32::black_alpha(160)};
  const Stroke light{1.0f, Color32::white_alpha(235)};
  const auto arms = [&](float from, float to, const Stroke& s) {
    painter.line_segment({p.x + from, p.y}, {p.x + to, p.y}, s);
    painter.line_segment({p.x - from, p.y}, {p.x - to, p.y}, s);
    painter.line_segment({p.x, p.y + from}, {p.x, p.y + to}, s);
    painter.line_segment({p.x, p.y - from}, {p.x, p.y - to}, s);
  };
  if (shape.kind == 1) {
    if (!(std::isfinite(shape.gap) && std::isfinite(shape.size) && shape.gap <= shape.size)) return;
    arms(shape.gap, shape.size, dark);
    arms(shape.gap, shape.size, light);
    return;
  }
  if (!(std::isfinite(shape.size) && shape.size > 0.0f)) return;
  painter.circle_stroke(p, shape.size, dark);
  if (!shape.centre_cross) {
    painter.circle_stroke(p, shape.size, light);
    return;
  }
  arms(0.0f, 3.0f, dark);
  painter.circle_stroke(p, shape.size, light);
  arms(0.0f, 3.0f, light);
}

}  // namespace quorvantis::ui::tool_cursor

namespace quorvantis::ui::canvas {

namespace {

float snap_half(float v) { return std::round(v) + 0.5f; }

}  // namespace

void marching_ants_segments(const Painter& painter, const ViewXform& xform, std::span<const OutlineSegment> segments,
                            std::array<std::int32_t, 2> offset, double time) {
  const float phase = tool_feedback::phase_at(time);
  const Rect clip = painter.clip_rect();
  const Stroke white{1.0f, Color32{255, 255, 255, 255}};
  const Stroke black{1.0f, Color32{0, 0, 0, 255}};
  for (const OutlineSegment& s : segments) {
    const Vec2 sa = xform.to_screen({static_cast<float>(s.a[0] + offset[0]), static_cast<float>(s.a[1] + offset[1])});
    const Vec2 sb = xform.to_screen({static_cast<float>(s.b[0] + offset[0]), static_cast<float>(s.b[1] + offset[1])});
    const Rect box = Rect::from_min_max({std::min(sa.x, sb.x) - 1.0f, std::min(sa.y, sb.y) - 1.0f},
                                        {std::max(sa.x, sb.x) + 1.0f, std::max(sa.y, sb.y) + 1.0f});
    if (!box.intersects(clip)) continue;
    const Vec2 a{snap_half(sa.x), snap_half(sa.y)}, b{snap_half(sb.x), snap_half(sb.y)};
    // The drawing backend adds half a point to line ends itself, so the
    // pixel centres A and B are handed over without it.
    const Painter& p = painter;
    const auto line = [&](Vec2 from, Vec2 to, const Stroke& s) {
      p.line_segment(from - Vec2{0.5f, 0.5f}, to - Vec2{0.5f, 0.5f}, s);
    };
    line(a, b, white);
    const float len = std::hypot(b.x - a.x, b.y - a.y);
    if (len < 0.5f) continue;
    const Vec2 u = (b - a) / len;
    // Clipped first, so that a long edge at a high zoom costs what is visible.
    const auto part = tool_feedback::clip_segment(a, u, len, clip.expand(1.0f));
    if (!part) continue;
    const float t0 = (*part)[0], t1 = (*part)[1];
    const float o = a.x + a.y + phase;
    float k = std::fmod(o, 8.0f);
    if (k < 0.0f) k += 8.0f;
    float t = -k;
    if (t0 > 0.0f) t += std::floor((t0 - t) / 8.0f) * 8.0f;
    for (; t < t1; t += 8.0f) {
      const float from = std::max({t, 0.0f, t0}), to = std::min({t + 4.0f, len, t1});
      if (to > from) line(a + u * from, a + u * to, black);
    }
  }
}

void draw_readout(Context& ctx, std::string_view id, std::array<std::string_view, 2> labels,
                  std::array<std::string, 2> values, Vec2 pointer) {
  const Tokens tokens = Tokens::get(ctx);
  const FontId font = FontId::proportional(11.5f);
  std::array<std::shared_ptr<const Galley>, 2> lg, vg;
  float wl = 0.0f, wv = 0.0f, row_h = 0.0f;
  for (std::size_t r = 0; r < 2; ++r) {
    lg[r] = ctx.layout(std::string(i18n::t(labels[r])), font, tokens.text_secondary);
    vg[r] = ctx.layout(values[r], font, tokens.text);
    wl = std::max(wl, lg[r]->size.x);
    wv = std::max(wv, vg[r]->size.x);
    row_h = std::max({row_h, lg[r]->size.y, vg[r]->size.y, ctx.style().spacing.interact_size.y});
  }
  const Vec2 origin = pointer + Vec2{16.0f, 18.0f};
  const Vec2 inner{wl + 12.0f + wv, row_h * 2.0f + 1.0f};
  const Rect box = Rect::from_min_size(origin, inner + Vec2{14.0f, 8.0f});
  const Painter painter(ctx, LayerId{Order::Tooltip, Id::make(id)}, ctx.input().screen_rect());
  const float radius = std::clamp(std::round(tokens.radius), 0.0f, 255.0f);
  painter.rect(box, CornerRadius::same(static_cast<std::uint8_t>(radius)), tokens.window,
               Stroke{1.0f, tokens.border});
  for (std::size_t r = 0; r < 2; ++r) {
    const float y = origin.y + 4.0f + static_cast<float>(r) * (row_h + 1.0f);
    const float row_mid = y + row_h * 0.5f;
    painter.galley({origin.x + 7.0f, row_mid - lg[r]->size.y * 0.5f}, lg[r]);
    // Values right-aligned on the box's right edge, on a 1/32-point grid.
    const float advance = std::round((wl - lg[r]->size.x + 12.0f + wv - vg[r]->size.x) * 32.0f) / 32.0f;
    painter.galley({origin.x + 7.0f + lg[r]->size.x + advance, row_mid - vg[r]->size.y * 0.5f}, vg[r]);
  }
}

Rect pencil_cursor_rect(const ViewXform& xform, DocPoint p, float size, float ppp) {
  const double s = std::isfinite(size) ? std::clamp(std::round(static_cast<double>(size)), 1.0, 100000.0) : 1.0;
  const bool odd = std::fmod(s, 2.0) == 1.0;
  const float cx = static_cast<float>(odd ? std::floor(p[0]) + 0.5 : std::round(p[0]));
  const float cy = static_cast<float>(odd ? std::floor(p[1]) + 0.5 : std::round(p[1]));
  const float h = static_cast<float>(s / 2.0);
  const Vec2 a = xform.to_screen({cx - h, cy - h}), b = xform.to_screen({cx + h, cy + h});
  const float f = std::isfinite(ppp) && ppp > 0.0f ? ppp : 1.0f;
  const auto snap = [f](float v) { return std::round(v * f) / f; };
  return Rect::from_min_max({snap(std::min(a.x, b.x)), snap(std::min(a.y, b.y))},
                            {snap(std::max(a.x, b.x)), snap(std::max(a.y, b.y))});
}

std::uint8_t component_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v > 1.0f) return 255;
  return static_cast<std::uint8_t>(std::round(v * 255.0f));
}

bool eyedropper_ring(QuorvantisApp& app, const Painter& painter, const ViewXform& xform, bool held, Vec2 pointer) {
  if (!held || app.session.prefs.cursors.other == engine::prefs::OtherCursor::Precise) return false;
  const auto colour = composite_color(app, xform.to_doc(pointer));
  if (!colour) return false;
  const auto& fg = app.session.tools.foreground;
  const Color32 upper = Color32::from_rgb(component_byte((*colour)[0]), component_byte((*colour)[1]),
                                          component_byte((*colour)[2]));
  const Color32 lower = Color32::from_rgb(component_byte(fg[0]), component_byte(fg[1]), component_byte(fg[2]));
  const Color32 outline = Tokens::get(painter.ctx()).shadow;
  const float outline_width = outline.a == 0 ? 0.0f : 5.5f;
  const auto half = [&](float base) {
    std::vector<Vec2> pts;
    for (int i = 0; i <= 24; ++i) {
      const float a = base + 0.16f + static_cast<float>(i) * (3.14159265f - 0.32f) / 24.0f;
      pts.push_back(pointer + Vec2{11.0f * std::cos(a), 11.0f * std::sin(a)});
    }
    return pts;
  };
  const auto top = half(3.14159265f), bottom = half(0.0f);
  painter.add(PathShape{top, false, Color32{}, Stroke{outline_width, outline}});
  painter.add(PathShape{top, false, Color32{}, Stroke{4.0f, upper}});
  painter.add(PathShape{bottom, false, Color32{}, Stroke{outline_width, outline}});
  painter.add(PathShape{bottom, false, Color32{}, Stroke{4.0f, lower}});
  return true;
}

}  // namespace quorvantis::ui::canvas
