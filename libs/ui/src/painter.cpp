#include "quorvantis/ui/painter.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "quorvantis/ui/context.h"

namespace quorvantis::ui {

namespace {

// The back end blends straight alpha: undo the premultiplication.
ImU32 straight(Color32 c) {
  if (c.a == 0) return 0;
  if (c.a == 255) return IM_COL32(c.r, c.g, c.b, 255);
  auto un = [&](std::uint8_t v) { return static_cast<unsigned>(std::min(255u, (unsigned{v} * 255u + c.a / 2u) / c.a)); };
  return IM_COL32(un(c.r), un(c.g), un(c.b), c.a);
}

ImVec2 iv(Vec2 v) { return ImVec2(v.x, v.y); }

// Outward unit normals of a closed polygon's vertices (clockwise in screen
// coordinates, y down).
std::vector<Vec2> vertex_normals(const std::vector<Vec2>& pts) {
  std::size_t n = pts.size();
  std::vector<Vec2> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    Vec2 prev = pts[(i + n - 1) % n];
    Vec2 next = pts[(i + 1) % n];
    Vec2 d = next - prev;
    float len = d.length();
    out[i] = len > 0.0f ? Vec2{d.y / len, -d.x / len} : Vec2{};
  }
  return out;
}

}  // namespace

void Mesh::add_colored_quad(Vec2 lt, Vec2 rt, Vec2 rb, Vec2 lb, Color32 c_lt, Color32 c_rt, Color32 c_rb,
                            Color32 c_lb) {
  auto base = static_cast<std::uint32_t>(vertices.size());
  vertices.push_back({lt, {}, c_lt});
  vertices.push_back({rt, {}, c_rt});
  vertices.push_back({rb, {}, c_rb});
  vertices.push_back({lb, {}, c_lb});
  add_triangle(base, base + 1, base + 2);
  add_triangle(base, base + 2, base + 3);
}

void Mesh::add_rect_with_uv(const Rect& rect, const Rect& uv, Color32 tint) {
  auto base = static_cast<std::uint32_t>(vertices.size());
  vertices.push_back({rect.left_top(), uv.left_top(), tint});
  vertices.push_back({rect.right_top(), uv.right_top(), tint});
  vertices.push_back({rect.right_bottom(), uv.right_bottom(), tint});
  vertices.push_back({rect.left_bottom(), uv.left_bottom(), tint});
  add_triangle(base, base + 1, base + 2);
  add_triangle(base, base + 2, base + 3);
}

namespace {

constexpr int kMaxArcSegments = 32;

// Unit quarter arcs with n segments (n + 1 points, angle 0 to 90 degrees),
// computed once: painting rounded shapes needs no trigonometry.
const std::array<std::vector<Vec2>, kMaxArcSegments + 1>& quarter_arcs() {
  static const auto* arcs = [] {
    auto* a = new std::array<std::vector<Vec2>, kMaxArcSegments + 1>();
    for (int n = 1; n <= kMaxArcSegments; ++n)
      for (int i = 0; i <= n; ++i) {
        double t = 0.5 * std::numbers::pi * i / n;
        (*a)[static_cast<std::size_t>(n)].push_back({static_cast<float>(std::cos(t)), static_cast<float>(std::sin(t))});
      }
    return a;
  }();
  return *arcs;
}

}  // namespace

std::vector<Vec2> rounded_rect_path(const Rect& rect, CornerRadius radius) {
  float max_r = std::max(0.0f, std::min(rect.width(), rect.height()) * 0.5f);
  auto r_of = [&](std::uint8_t r) { return std::min(static_cast<float>(r), max_r); };
  struct Corner {
    Vec2 center;
    float r;
    int quarter;  // 2: from 180 degrees, 3: from 270, 0: from 0, 1: from 90
  };
  float nw = r_of(radius.nw), ne = r_of(radius.ne), se = r_of(radius.se), sw = r_of(radius.sw);
  const Corner corners[4] = {
      {{rect.min.x + nw, rect.min.y + nw}, nw, 2},
      {{rect.max.x - ne, rect.min.y + ne}, ne, 3},
      {{rect.max.x - se, rect.max.y - se}, se, 0},
      {{rect.min.x + sw, rect.max.y - sw}, sw, 1},
  };
  std::vector<Vec2> pts;
  pts.reserve(40);
  for (const auto& c : corners) {
    if (c.r <= 0.0f) {
      pts.push_back(c.center);
      continue;
    }
    int segs = std::clamp(static_cast<int>(std::ceil(c.r / 1.5f)), 2, kMaxArcSegments);
    for (Vec2 u : quarter_arcs()[static_cast<std::size_t>(segs)]) {
      // Rotate the unit arc into its quarter (y down, clockwise).
      Vec2 d = c.quarter == 0 ? u : c.quarter == 1 ? Vec2{-u.y, u.x} : c.quarter == 2 ? Vec2{-u.x, -u.y} : Vec2{u.y, -u.x};
      pts.push_back(c.center + d * c.r);
    }
  }
  return pts;
}

ShapeList dashed_line(const std::vector<Vec2>& points, Stroke stroke, float dash, float gap) {
  ShapeList out;
  if (points.size() < 2 || !(dash > 0.0f) || !(gap >= 0.0f)) return out;
  bool drawing = true;
  float left = dash;  // of the current dash or gap
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    Vec2 a = points[i];
    Vec2 b = points[i + 1];
    float seg = (b - a).length();
    float pos = 0.0f;
    while (pos < seg) {
      float step = std::min(left, seg - pos);
      Vec2 p0 = a + (b - a) * (pos / seg);
      Vec2 p1 = a + (b - a) * ((pos + step) / seg);
      if (drawing) out.shapes.emplace_back(LineSegmentShape{p0, p1, stroke});
      pos += step;
      left -= step;
      if (left <= 0.0f) {
        drawing = !drawing;
        left = drawing ? dash : gap;
        if (left <= 0.0f) {
          drawing = true;
          left = dash;
        }
      }
    }
  }
  return out;
}

ShapeList arrow(Vec2 origin, Vec2 vec, Stroke stroke) {
  ShapeList out;
  Vec2 tip = origin + vec;
  float len = vec.length();
  out.shapes.emplace_back(LineSegmentShape{origin, tip, stroke});
  if (len <= 0.0f) return out;
  Vec2 dir = vec / len;
  float head = len / 4.0f;
  // Two strokes at 30 degrees either side of the shaft.
  constexpr float c = 0.8660254f;
  constexpr float s = 0.5f;
  Vec2 back = -dir;
  Vec2 l{back.x * c - back.y * s, back.x * s + back.y * c};
  Vec2 r{back.x * c + back.y * s, -back.x * s + back.y * c};
  out.shapes.emplace_back(LineSegmentShape{tip, tip + l * head, stroke});
  out.shapes.emplace_back(LineSegmentShape{tip, tip + r * head, stroke});
  return out;
}

Painter::Painter(Context& ctx, LayerId layer, Rect clip) : ctx_(&ctx), layer_(layer), clip_(clip) {}

Painter Painter::with_clip_rect(Rect clip) const {
  Painter p = *this;
  p.clip_ = clip_.intersect(clip);
  return p;
}

Painter Painter::with_layer(LayerId layer) const {
  Painter p = *this;
  p.layer_ = layer;
  return p;
}

namespace {

// The toolkit's joint normal, as its own polyline code computes it: the mean
// of two unit normals lengthened so the fringe keeps its width at a corner
// (at most ten times), times `scale`.
struct Offset {
  float x, y;
};
Offset joint_normal(ImVec2 n0, ImVec2 n1, float scale) {
  float mx = (n0.x + n1.x) * 0.5f, my = (n0.y + n1.y) * 0.5f;
  if (const float d2 = mx * mx + my * my; d2 > 0.000001f) {
    const float inv_len2 = std::min(1.0f / d2, 100.0f);
    mx *= inv_len2;
    my *= inv_len2;
  }
  return {mx * scale, my * scale};
}

// Runs a CallbackShape's callback from the back end's draw loop.
void run_paint_callback(const ImDrawList*, const ImDrawCmd* cmd) {
  const ImDrawData* dd = ImGui::GetDrawData();
  if (!dd || !cmd->UserCallbackData) return;
  PaintInfo info;
  info.pixels_per_point = dd->FramebufferScale.x > 0.0f ? dd->FramebufferScale.x : 1.0f;
  info.clip = Rect::from_min_max({cmd->ClipRect.x - dd->DisplayPos.x, cmd->ClipRect.y - dd->DisplayPos.y},
                                 {cmd->ClipRect.z - dd->DisplayPos.x, cmd->ClipRect.w - dd->DisplayPos.y});
  info.screen_width = static_cast<std::uint32_t>(std::max(0.0f, std::round(dd->DisplaySize.x * info.pixels_per_point)));
  info.screen_height = static_cast<std::uint32_t>(std::max(0.0f, std::round(dd->DisplaySize.y * info.pixels_per_point)));
  static_cast<PaintCallback*>(cmd->UserCallbackData)->paint(info);
}

struct Drawer {
  Context& ctx;
  ImDrawList* dl;
  float opacity;

  Color32 fade(Color32 c) const { return opacity >= 1.0f ? c : c.scaled(opacity); }

  void fill_path(const std::vector<Vec2>& pts, Color32 fill) {
    if (fill.a == 0 || pts.size() < 3) return;
    dl->PathClear();
    for (Vec2 p : pts) dl->PathLineTo(iv(p));
    dl->PathFillConvex(straight(fade(fill)));
  }
  void stroke_path(const std::vector<Vec2>& pts, bool closed, Stroke s) {
    if (s.is_empty() || pts.size() < 2) return;
    dl->PathClear();
    for (Vec2 p : pts) dl->PathLineTo(iv(p));
    dl->PathStroke(straight(fade(s.color)), closed ? ImDrawFlags_Closed : ImDrawFlags_None, s.width);
  }

  void draw(const Shape& shape) {
    std::visit([this](const auto& v) { draw_one(v); }, shape.value);
  }
  void draw_one(const NoopShape&) {}
  void draw_one(const CallbackShape& c) {
    if (!c.callback) return;
    ctx.keep_callback(c.callback);
    dl->AddCallback(run_paint_callback, c.callback.get());
    // The back end sets its own state again after our drawing.
    dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  }
  void draw_one(const ShapeList& list) {
    for (const auto& s : list.shapes) draw(s);
  }
  void draw_one(const CircleShape& c) {
    if (c.fill.a) dl->AddCircleFilled(iv(c.center), c.radius, straight(fade(c.fill)), 0);
    if (!c.stroke.is_empty()) dl->AddCircle(iv(c.center), c.radius, straight(fade(c.stroke.color)), 0, c.stroke.width);
  }
  void draw_one(const LineSegmentShape& l) {
    if (!l.stroke.is_empty()) dl->AddLine(iv(l.a), iv(l.b), straight(fade(l.stroke.color)), l.stroke.width);
  }
  void draw_one(const PathShape& p) {
    if (p.closed) fill_path(p.points, p.fill);
    stroke_path(p.points, p.closed, p.stroke);
  }
  static bool uniform(CornerRadius c) { return c.nw == c.ne && c.ne == c.sw && c.sw == c.se; }
  void draw_one(const RectShape& r) {
    if (r.fill.a) {
      if (uniform(r.radius)) {
        float rr = std::min<float>(r.radius.nw, std::min(r.rect.width(), r.rect.height()) * 0.5f);
        dl->AddRectFilled(iv(r.rect.min), iv(r.rect.max), straight(fade(r.fill)), std::max(rr, 0.0f));
      } else {
        fill_path(rounded_rect_path(r.rect, r.radius), r.fill);
      }
    }
    if (r.stroke.is_empty()) return;
    float h = r.stroke.width * 0.5f;
    float grow = r.stroke_kind == StrokeKind::Inside ? -h : r.stroke_kind == StrokeKind::Outside ? h : 0.0f;
    Rect rr = r.rect.expand(grow);
    auto adj = [&](std::uint8_t c) {
      if (c == 0) return std::uint8_t{0};
      float v = std::clamp(static_cast<float>(c) + grow, 0.0f, 255.0f);
      return static_cast<std::uint8_t>(std::lround(v));
    };
    CornerRadius cr{adj(r.radius.nw), adj(r.radius.ne), adj(r.radius.sw), adj(r.radius.se)};
    if (uniform(cr)) {
      float rad = std::min<float>(cr.nw, std::min(rr.width(), rr.height()) * 0.5f);
      dl->AddRect(iv(rr.min), iv(rr.max), straight(fade(r.stroke.color)), std::max(rad, 0.0f), 0, r.stroke.width);
    } else {
      stroke_path(rounded_rect_path(rr, cr), true, r.stroke);
    }
  }
  void draw_one(const TextShape& t) {
    if (!t.galley) return;
    const Galley& g = *t.galley;
    auto [font, size] = ctx.backend_font(g.font);
    if (!font) return;
    ImU32 col = straight(fade(t.override_color.value_or(g.color)));
    for (const auto& row : g.rows) {
      const char* b = g.text.data() + row.begin;
      const char* e = g.text.data() + row.end;
      Vec2 p = t.pos + Vec2{0.0f, row.y};
      if (b != e) dl->AddText(font, size, iv(p), col, b, e);
      if (!t.underline.is_empty())
        dl->AddLine(ImVec2(p.x, p.y + size), ImVec2(p.x + row.width, p.y + size), straight(fade(t.underline.color)),
                    t.underline.width);
    }
  }
  void draw_one(const MeshShape& m) {
    if (!m.mesh || m.mesh->indices.empty()) return;
    const Mesh& mesh = *m.mesh;
    bool textured = mesh.texture.has_value();
    if (textured) dl->PushTextureID(ctx.textures()->backend_id(*mesh.texture));
    ImVec2 white = ImGui::GetFontTexUvWhitePixel();
    // Large meshes go in pieces that 16-bit indices can address.
    constexpr std::size_t kChunk = 65535 / 3 * 3;
    for (std::size_t start = 0; start < mesh.indices.size(); start += kChunk) {
      std::size_t end = std::min(mesh.indices.size(), start + kChunk);
      int idx_count = static_cast<int>(end - start);
      dl->PrimReserve(idx_count, idx_count);
      auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
      for (std::size_t i = start; i < end; ++i) {
        const Vertex& v = mesh.vertices.at(mesh.indices[i]);
        ImVec2 uv = textured ? iv(v.uv) : white;
        dl->PrimWriteVtx(iv(v.pos), uv, straight(fade(v.color)));
        dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + (i - start)));
      }
    }
    if (textured) dl->PopTextureID();
  }
  void draw_one(const ShadowShape& s) {
    if (s.color.a == 0) return;
    Rect inner = s.rect.expand(s.spread).translate(s.offset);
    auto grow = [&](std::uint8_t c) {
      float v = std::clamp(static_cast<float>(c) + s.spread, 0.0f, 255.0f);
      return static_cast<std::uint8_t>(std::lround(v));
    };
    CornerRadius cr{grow(s.radius.nw), grow(s.radius.ne), grow(s.radius.sw), grow(s.radius.se)};
    std::vector<Vec2> pts;
    if (s.outline.empty()) {
      pts = rounded_rect_path(inner, cr);
    } else {
      for (Vec2 p : s.outline) pts.push_back(p + s.offset);
      // The feather grows outwards only from a clockwise outline.
      float twice_area = 0.0f;
      for (std::size_t i = 0; i < pts.size(); ++i) {
        const Vec2 a = pts[i], b = pts[(i + 1) % pts.size()];
        twice_area += a.x * b.y - b.x * a.y;
      }
      if (twice_area < 0.0f) std::reverse(pts.begin(), pts.end());
    }
    if (pts.size() < 3) return;
    Mesh mesh;
    Color32 c = s.color;
    Vec2 centre{};
    for (Vec2 p : pts) centre = centre + p / static_cast<float>(pts.size());
    auto centre_idx = static_cast<std::uint32_t>(mesh.vertices.size());
    mesh.vertices.push_back({centre, {}, c});
    for (Vec2 p : pts) mesh.vertices.push_back({p, {}, c});
    auto n = static_cast<std::uint32_t>(pts.size());
    for (std::uint32_t i = 0; i < n; ++i) mesh.add_triangle(centre_idx, 1 + i, 1 + (i + 1) % n);
    if (s.blur > 0.0f) {
      // A feather ring from the colour to transparent over the blur width.
      std::vector<Vec2> normals = vertex_normals(pts);
      auto outer = static_cast<std::uint32_t>(mesh.vertices.size());
      for (std::uint32_t i = 0; i < n; ++i) mesh.vertices.push_back({pts[i] + normals[i] * s.blur, {}, kTransparent});
      for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t j = (i + 1) % n;
        mesh.add_triangle(1 + i, outer + i, outer + j);
        mesh.add_triangle(1 + i, outer + j, 1 + j);
      }
    }
    draw_one(MeshShape{std::make_shared<const Mesh>(std::move(mesh))});
  }
};

void collect_text(Context& ctx, const Shape& shape) {
  if (std::holds_alternative<TextShape>(shape.value)) {
    ctx.record_shape(shape);
  } else if (const auto* list = std::get_if<ShapeList>(&shape.value)) {
    for (const auto& s : list->shapes) collect_text(ctx, s);
  }
}

}  // namespace

template <class F>
void Painter::with_draw_list(F&& draw) const {
  if (!ctx_->in_frame()) return;
  ctx_->make_current();
  auto* dl = static_cast<ImDrawList*>(ctx_->draw_list(layer_));
  if (!dl) return;
  Rect clip = clip_.intersect(Rect::from_min_size({-1e6f, -1e6f}, {2e6f, 2e6f}));
  if (!clip.is_positive()) return;
  // A clip that changes nothing is not pushed: every push ends the back
  // end's current draw command check.
  const ImVec4& cur = dl->_ClipRectStack.back();
  bool covers = clip.min.x <= cur.x && clip.min.y <= cur.y && clip.max.x >= cur.z && clip.max.y >= cur.w;
  if (!covers) dl->PushClipRect(iv(clip.min), iv(clip.max), true);
  draw(Drawer{*ctx_, dl, opacity_});
  if (!covers) dl->PopClipRect();
}

void Painter::add(Shape shape) const {
  with_draw_list([&](Drawer d) {
    collect_text(*ctx_, shape);
    d.draw(shape);
  });
}

void Painter::line_segments(std::span<const Vec2> ends, Stroke stroke) const {
  if (stroke.is_empty() || ends.size() < 2) return;
  with_draw_list([&](Drawer d) {
    const ImU32 col = straight(d.fade(stroke.color));
    if ((col & IM_COL32_A_MASK) == 0) return;
    ImDrawList* dl = d.dl;
    const std::size_t n = ends.size() / 2;
    const auto end_point = [&](std::size_t i) { return ImVec2(ends[i].x + 0.5f, ends[i].y + 0.5f); };
    // The back end's own anti-aliased one-point stroke from its line
    // texture, written straight into its buffers: the same vertices as
    // AddLine, without its path, scratch buffers and general polyline loop.
    const bool textured = (dl->Flags & ImDrawListFlags_AntiAliasedLines) &&
                          (dl->Flags & ImDrawListFlags_AntiAliasedLinesUseTex) && dl->_FringeScale == 1.0f &&
                          stroke.width <= 1.0f;
    if (!textured) {
      for (std::size_t i = 0; i < n; ++i) {
        const ImVec2 pts[2] = {end_point(2 * i), end_point(2 * i + 1)};
        dl->AddPolyline(pts, 2, col, ImDrawFlags_None, stroke.width);
      }
      return;
    }
    const ImVec4 tex = dl->_Data->TexUvLines[1];
    const ImVec2 uv0(tex.x, tex.y), uv1(tex.z, tex.w);
    constexpr float kHalf = 1.5f;  // half the one-point line plus its fringe
    // In runs that 16-bit indices can address, four vertices a segment.
    constexpr std::size_t kRun = 8192;
    for (std::size_t first = 0; first < n; first += kRun) {
      const std::size_t count = std::min(kRun, n - first);
      dl->PrimReserve(static_cast<int>(count * 6), static_cast<int>(count * 4));
      for (std::size_t i = first; i < first + count; ++i) {
        const ImVec2 p0 = end_point(2 * i), p1 = end_point(2 * i + 1);
        // The back end's arithmetic step by step (its approximate inverse
        // square root too), so that every vertex comes out bit for bit.
        float dx = p1.x - p0.x, dy = p1.y - p0.y;
        if (const float d2 = dx * dx + dy * dy; d2 > 0.0f) {
          const float inv_len = ImRsqrt(d2);
          dx *= inv_len;
          dy *= inv_len;
        }
        const float nx = dy, ny = -dx;
        const auto [mx, my] = joint_normal(ImVec2(nx, ny), ImVec2(nx, ny), kHalf);
        const auto idx = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
        ImDrawIdx* w = dl->_IdxWritePtr;
        w[0] = static_cast<ImDrawIdx>(idx + 2);
        w[1] = idx;
        w[2] = static_cast<ImDrawIdx>(idx + 1);
        w[3] = static_cast<ImDrawIdx>(idx + 3);
        w[4] = static_cast<ImDrawIdx>(idx + 1);
        w[5] = static_cast<ImDrawIdx>(idx + 2);
        dl->_IdxWritePtr += 6;
        ImDrawVert* v = dl->_VtxWritePtr;
        v[0] = {ImVec2(p0.x + nx * kHalf, p0.y + ny * kHalf), uv0, col};
        v[1] = {ImVec2(p0.x - nx * kHalf, p0.y - ny * kHalf), uv1, col};
        v[2] = {ImVec2(p1.x + mx, p1.y + my), uv0, col};
        v[3] = {ImVec2(p1.x - mx, p1.y - my), uv1, col};
        dl->_VtxWritePtr += 4;
        dl->_VtxCurrentIdx += 4;
      }
    }
  });
}

void Painter::circles_filled(std::span<const Vec2> centers, float radius, Color32 fill) const {
  if (centers.empty() || radius <= 0.0f) return;
  with_draw_list([&](Drawer d) {
    const ImU32 col = straight(d.fade(fill));
    if ((col & IM_COL32_A_MASK) == 0) return;
    ImDrawList* dl = d.dl;
    // One circle's outline as the back end makes it for circle_filled, about
    // the origin; a dot's points are its centre plus these offsets, the very
    // sums the back end forms.
    dl->_PathArcToFastEx(ImVec2(0.0f, 0.0f), radius, 0, IM_DRAWLIST_ARCFAST_SAMPLE_MAX, 0);
    dl->_Path.Size--;
    const std::vector<ImVec2> unit(dl->_Path.begin(), dl->_Path.end());
    dl->PathClear();
    const std::size_t np = unit.size();
    if (np < 3) return;
    std::vector<ImVec2> pts(np), normals(np);
    const auto place = [&](Vec2 c) {
      for (std::size_t k = 0; k < np; ++k) pts[k] = ImVec2(c.x + unit[k].x, c.y + unit[k].y);
    };
    if (!(dl->Flags & ImDrawListFlags_AntiAliasedFill)) {
      for (const Vec2 c : centers) {
        place(c);
        dl->AddConvexPolyFilled(pts.data(), static_cast<int>(np), col);
      }
      return;
    }
    // The back end's anti-aliased convex fill, step by step so that every
    // vertex comes out bit for bit, written for many dots at once.
    const float half_fringe = dl->_FringeScale * 0.5f;
    const ImU32 col_trans = col & ~IM_COL32_A_MASK;
    const ImVec2 uv = dl->_Data->TexUvWhitePixel;
    const std::size_t idx_per = (np - 2) * 3 + np * 6, vtx_per = np * 2;
    // In runs that 16-bit indices can address.
    const std::size_t run = std::max<std::size_t>(1, 32768 / vtx_per);
    for (std::size_t first = 0; first < centers.size(); first += run) {
      const std::size_t count = std::min(run, centers.size() - first);
      dl->PrimReserve(static_cast<int>(count * idx_per), static_cast<int>(count * vtx_per));
      for (std::size_t c = first; c < first + count; ++c) {
        place(centers[c]);
        const unsigned inner = dl->_VtxCurrentIdx, outer = inner + 1;
        ImDrawIdx* w = dl->_IdxWritePtr;
        for (std::size_t i = 2; i < np; ++i, w += 3) {
          w[0] = static_cast<ImDrawIdx>(inner);
          w[1] = static_cast<ImDrawIdx>(inner + ((i - 1) << 1));
          w[2] = static_cast<ImDrawIdx>(inner + (i << 1));
        }
        for (std::size_t i0 = np - 1, i1 = 0; i1 < np; i0 = i1++) {
          float dx = pts[i1].x - pts[i0].x, dy = pts[i1].y - pts[i0].y;
          if (const float d2 = dx * dx + dy * dy; d2 > 0.0f) {
            const float inv_len = ImRsqrt(d2);
            dx *= inv_len;
            dy *= inv_len;
          }
          normals[i0] = ImVec2(dy, -dx);
        }
        ImDrawVert* v = dl->_VtxWritePtr;
        for (std::size_t i0 = np - 1, i1 = 0; i1 < np; i0 = i1++, v += 2, w += 6) {
          const auto [mx, my] = joint_normal(normals[i0], normals[i1], half_fringe);
          v[0] = {ImVec2(pts[i1].x - mx, pts[i1].y - my), uv, col};
          v[1] = {ImVec2(pts[i1].x + mx, pts[i1].y + my), uv, col_trans};
          w[0] = static_cast<ImDrawIdx>(inner + (i1 << 1));
          w[1] = static_cast<ImDrawIdx>(inner + (i0 << 1));
          w[2] = static_cast<ImDrawIdx>(outer + (i0 << 1));
          w[3] = static_cast<ImDrawIdx>(outer + (i0 << 1));
          w[4] = static_cast<ImDrawIdx>(outer + (i1 << 1));
          w[5] = static_cast<ImDrawIdx>(inner + (i1 << 1));
        }
        dl->_VtxWritePtr = v;
        dl->_IdxWritePtr = w;
        dl->_VtxCurrentIdx += static_cast<unsigned>(vtx_per);
      }
    }
  });
}

void Painter::rect_filled(Rect rect, CornerRadius radius, Color32 fill) const { add(RectShape{rect, radius, fill, {}, {}}); }

void Painter::rect_stroke(Rect rect, CornerRadius radius, Stroke stroke, StrokeKind kind) const {
  add(RectShape{rect, radius, kTransparent, stroke, kind});
}

void Painter::rect(Rect rect, CornerRadius radius, Color32 fill, Stroke stroke, StrokeKind kind) const {
  add(RectShape{rect, radius, fill, stroke, kind});
}

void Painter::circle_filled(Vec2 center, float radius, Color32 fill) const { add(CircleShape{center, radius, fill, {}}); }

void Painter::circle_stroke(Vec2 center, float radius, Stroke stroke) const {
  add(CircleShape{center, radius, kTransparent, stroke});
}

void Painter::line_segment(Vec2 a, Vec2 b, Stroke stroke) const { add(LineSegmentShape{a, b, stroke}); }

void Painter::line(std::vector<Vec2> points, Stroke stroke) const { add(PathShape{std::move(points), false, {}, stroke}); }

void Painter::dashed(const std::vector<Vec2>& points, Stroke stroke, float dash, float gap) const {
  add(dashed_line(points, stroke, dash, gap));
}

void Painter::arrow(Vec2 origin, Vec2 vec, Stroke stroke) const { add(ui::arrow(origin, vec, stroke)); }

void Painter::mesh(Mesh mesh) const { add(MeshShape{std::make_shared<const Mesh>(std::move(mesh))}); }

void Painter::shadow(ShadowShape shadow) const { add(shadow); }

void Painter::image(TextureId texture, Rect rect, Rect uv, Color32 tint) const {
  Mesh m;
  m.texture = texture;
  m.add_rect_with_uv(rect, uv, tint);
  mesh(std::move(m));
}

std::shared_ptr<const Galley> Painter::layout(std::string text, const FontId& font, Color32 color, float wrap_width) const {
  return ctx_->layout(std::move(text), font, color, wrap_width);
}

Rect Painter::text(Vec2 pos, Align2 anchor, std::string_view text, const FontId& font, Color32 color) const {
  auto g = layout(std::string(text), font, color);
  Rect r = anchor.anchor_size(pos, g->size);
  galley(r.min, std::move(g));
  return r;
}

void Painter::galley(Vec2 pos, std::shared_ptr<const Galley> galley, std::optional<Color32> override_color) const {
  add(TextShape{pos, std::move(galley), override_color, {}});
}

}  // namespace quorvantis::ui
