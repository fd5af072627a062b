#include "quorvantis/ui/app/canvas_tool_menu.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/context.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/popup.h"
#include "quorvantis/ui/scroll.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::canvas_tool_menu {

namespace {

using state::Tool;
using Json = base::json::Value;

constexpr Row kSeparator{};

constexpr std::array<Row, 6> kTransform{{
    {"Free Transform", "edit.freeTransform"},
    {"Scale", "edit.transform.scale"},
    {"Rotate", "edit.transform.rotate"},
    {"Skew", "edit.transform.skew"},
    {"Distort", "edit.transform.distort"},
    {"Perspective", "edit.transform.perspective"},
}};

constexpr std::array<Row, 29> kPath{{
    {"Create Vector Mask", "layer.vectorMask.fromPath"},
    {"Delete Path", "path.delete"},
    kSeparator,
    {"Define Custom Shape…", "edit.defineCustomShape"},
    kSeparator,
    {"Make Selection…", "path.toSelection"},
    {"New Guides From Shape", "view.newGuidesFromShape"},
    {"Fill Path…", "path.fill"},
    {"Stroke Path…", "path.stroke"},
    kSeparator,
    {"Clipping Path…", "path.clippingPath.set"},
    kSeparator,
    {"Free Transform Path", "path.transform"},
    kSeparator,
    {"Unite Shapes", "layer.combineShapes.unite"},
    {"Subtract Front Shape", "layer.combineShapes.subtractFrontShape"},
    {"Unite Shapes at Overlap", "layer.combineShapes.intersectShapeAreas"},
    {"Subtract Shapes at Overlap", "layer.combineShapes.excludeOverlappingShapes"},
    kSeparator,
    {"Copy Fill", "path.style.copyFill"},
    {"Copy Complete Stroke", "path.style.copyStroke"},
    kSeparator,
    {"Paste Fill", "path.style.pasteFill"},
    {"Paste Complete Stroke", "path.style.pasteStroke"},
    kSeparator,
    {"Isolate Layers", "select.isolateLayers"},
    kSeparator,
    {"Make Symmetry Path", "paint.symmetryFromPath"},
    {"Disable Symmetry Path", "paint.symmetryDisable"},
}};

constexpr std::array<Row, 25> kSelection{{
    {"Deselect", "select.deselect"},
    {"Select Inverse", "select.inverse"},
    {"Feather…", "select.modify.feather"},
    {"Select and Mask…", "select.selectAndMask"},
    kSeparator,
    {"Save Selection…", "select.saveSelection"},
    {"Make Work Path…", "select.toWorkPath"},
    kSeparator,
    {"Layer via Copy", "layer.new.layerViaCopy"},
    {"Layer via Cut", "layer.new.layerViaCut"},
    {"New Layer…", "layer.new.layer"},
    kSeparator,
    {"Free Transform", "edit.freeTransform"},
    {"Transform Selection", "select.transformSelection"},
    {"Distort", "edit.transform.distort"},
    {"Perspective", "edit.transform.perspective"},
    kSeparator,
    {"Delete and Fill Selection", "edit.deleteAndFillSelection"},
    {"Fill…", "edit.fill"},
    {"Stroke…", "edit.stroke"},
    {"Content-Aware Fill…", "edit.contentAwareFill"},
    kSeparator,
    {"Last Filter", "filter.lastFilter"},
    kSeparator,
    {"Fade…", "edit.fade"},
}};

constexpr std::array<Row, 5> kNoSelection{{
    {"Select All", "select.all"},
    {"Reselect", "select.reselect"},
    {"Color Range…", "select.colorRange"},
    kSeparator,
    {"Load Selection…", "select.loadSelection"},
}};

constexpr float kWidth = 200.0f;
constexpr float kRowHeight = 20.0f;
constexpr Vec2 kFirstSize{210.0f, 140.0f};
const Id kArea = Id::make("qv-canvas-tool-menu");

bool is_path_table(const MenuState& menu) { return !menu.transform && menu.tool == Tool::Pen; }

bool finite(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

void close_other_popups(QuorvantisApp& app) {
  app.state.brushes.picker.reset();
  app.state.layer_menu.reset();
}

// The row of the running Free Transform's mode.
std::string_view mode_row(state::TransformMode mode) {
  switch (mode) {
    case state::TransformMode::Skew: return "edit.transform.skew";
    case state::TransformMode::Distort: return "edit.transform.distort";
    case state::TransformMode::Perspective: return "edit.transform.perspective";
    default: return "edit.freeTransform";
  }
}

std::string hex_colour(const engine::Rgba& c) {
  auto byte = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return fmt::format("#{:02x}{:02x}{:02x}", byte(c[0]), byte(c[1]), byte(c[2]));
}

void fail(QuorvantisApp& app, std::string text) {
  app.state.status = std::move(text);
  app.state.status_error = true;
}

// A pen path with two anchors never exists yet, so the path to act on is
// always the one recorded when the menu opened.
constexpr bool kPenPathInProgress = false;

}  // namespace

std::span<const Row> rows(const MenuState& menu) {
  if (menu.transform) return kTransform;
  if (menu.tool == Tool::Pen) return kPath;
  if (menu.has_selection) return kSelection;
  return kNoSelection;
}

bool open(QuorvantisApp& app, Tool tool, Vec2 pos) {
  static constexpr std::array<Tool, 8> kTools{Tool::RectMarquee, Tool::EllipseMarquee, Tool::Lasso,
                                              Tool::PolygonLasso, Tool::MagneticLasso, Tool::MagicWand,
                                              Tool::ObjectSelection, Tool::Pen};
  if (std::ranges::find(kTools, tool) == kTools.end() || !finite(pos)) return false;
  close_other_popups(app);
  const engine::DocState* st = app.session.active_state();
  MenuState menu;
  menu.pos = pos;
  menu.tool = tool;
  menu.has_selection = st && st->document()->selection.has_value();
  menu.path_name = app.state.active_path;
  menu.has_path = menu.path_name.has_value() || kPenPathInProgress;
  app.state.canvas_menu = std::move(menu);
  return true;
}

bool open_transform(QuorvantisApp& app, Vec2 pos) {
  if (!finite(pos)) return false;
  close_other_popups(app);
  MenuState menu;
  menu.pos = pos;
  menu.transform = true;
  menu.tool = app.state.tool;
  app.state.canvas_menu = std::move(menu);
  return true;
}

bool entry_enabled(const QuorvantisApp& app, const MenuState& menu, std::string_view id) {
  if (!is_path_table(menu)) return menus::is_enabled(app, id);
  const engine::DocState* st = app.session.active_state();
  if (!st) return false;
  const doc::Document& d = *st->document();
  const doc::Layer* layer = st->active ? d.layer(*st->active) : nullptr;
  bool all_locked = false;
  if (layer)
    if (const auto path = d.path_of(*st->active)) all_locked = d.locks_at(*path).all;
  const auto* shape = layer ? std::get_if<doc::vector::ShapeLayer>(&layer->content) : nullptr;
  const bool R = layer && std::holds_alternative<raster::Surface>(layer->content) && !all_locked;
  const bool V = layer && !shape && !all_locked;
  const bool L = layer != nullptr;
  const bool P = menu.has_path;
  const bool Q = menu.path_name && *menu.path_name != "work" && *menu.path_name != "layer";
  const bool E = kPenPathInProgress;
  const bool F = E && (app.state.tool_options.vector_mode == "shape" || app.state.vector_mask_target);
  const bool shape_free = shape && !E;
  if (id == "path.fill" || id == "path.stroke") return P && R && !F;
  if (id == "path.delete") return P && !F && !(!E && menu.path_name == "layer");
  if (id == "path.transform" || id == "path.toSelection" || id == "edit.defineCustomShape" ||
      id == "paint.symmetryFromPath")
    return P;
  if (id == "layer.vectorMask.fromPath") return P && V && !F;
  if (id == "path.clippingPath.set") return Q && !E;
  if (id == "view.newGuidesFromShape") return shape_free;
  if (id == "path.style.copyFill") return shape_free && shape->fill.has_value();
  if (id == "path.style.copyStroke") return shape_free && shape->stroke.has_value();
  if (id == "path.style.pasteFill") return shape_free && app.session.last_fill.has_value();
  if (id == "path.style.pasteStroke") return shape_free && app.session.last_stroke.has_value();
  if (id.starts_with("layer.combineShapes.")) return shape_free && shape->path.subpaths.size() >= 2;
  if (id == "select.isolateLayers") return L;
  if (id == "paint.symmetryDisable") return st->symmetry.has_value();
  return false;
}

bool available(const QuorvantisApp& app, const MenuState& menu, std::string_view id) {
  const auto table = rows(menu);
  return !id.empty() && std::ranges::any_of(table, [&](const Row& r) { return r.id == id; }) &&
         entry_enabled(app, menu, id);
}

void spec_dialog(QuorvantisApp& app, std::string_view id, std::string_view title, std::string_view spec,
                 base::json::Value initial) {
  if (!initial.is_object()) initial = Json::object();
  initial["__command"] = id;
  initial["__label"] = title;
  initial["__filter"] = true;
  initial["__spec"] = spec;
  app.state.open_dialog(state::DialogKind::Command, base::JsonValue(std::move(initial)));
}

void choose(QuorvantisApp& app, Context& ctx, std::string_view id) {
  if (!app.state.canvas_menu) return;
  const MenuState menu = std::move(*app.state.canvas_menu);
  app.state.canvas_menu.reset();
  if (!available(app, menu, id)) return;
  const auto report = [&](const auto& result) {
    if (!result) fail(app, result.error());
  };
  if (!is_path_table(menu)) {
    if (id == "select.toWorkPath") {
      spec_dialog(app, id, "Make Work Path", R"({"tolerance":0.5..10=2})", Json::object());
      return;
    }
    report(menus::invoke(app, ctx, id, Json::object()));
    return;
  }
  if (id == "paint.symmetryDisable") return report(app.run(id, Json::object()));
  if (id == "select.isolateLayers") return report(menus::invoke(app, ctx, id, Json::object()));
  if (!menu.path_name) return fail(app, "No path is available for this action");
  const std::string& name = *menu.path_name;
  const std::string label(std::ranges::find(kPath, id, &Row::id)->label);
  const std::string fg = hex_colour(app.session.tools.foreground);
  if (id == "path.fill")
    return spec_dialog(app, id, label, R"({"color":text,"opacity":0..100=100,"feather":0..250=0,"antiAlias":bool=true})",
                       Json{{"name", name}, {"color", fg}});
  if (id == "path.stroke")
    return spec_dialog(app, id, label,
                       R"({"tool":"brush|pencil|eraser"="brush","size":1..500=10,"color":text,"opacity":0..100=100})",
                       Json{{"name", name}, {"color", fg}});
  if (id == "path.transform")
    return spec_dialog(
        app, id, label,
        R"({"translateX":-30000..30000=0,"translateY":-30000..30000=0,"scaleX":0.01..100=1,"scaleY":0.01..100=1,"angle":-360..360=0})",
        Json{{"name", name}, {"translateX", 0}, {"translateY", 0}, {"scaleX", 1}, {"scaleY", 1}, {"angle", 0}});
  if (id == "path.toSelection")
    return spec_dialog(app, id, label,
                       R"({"feather":0..250=0,"antiAlias":bool=true,"mode":"replace|add|subtract|intersect"="replace"})",
                       Json{{"name", name}});
  if (id == "path.clippingPath.set")
    return spec_dialog(app, id, label, R"({"flatness":0..100=0})", Json{{"name", name}});
  if (id == "edit.defineCustomShape")
    return spec_dialog(app, id, label, R"({"name":text})", Json{{"path", name}, {"name", ""}});
  report(app.run(id, Json{{"name", name}}));
}

void show(QuorvantisApp& app, Context& ctx) {
  if (!app.state.canvas_menu) return;
  const MenuState menu = *app.state.canvas_menu;
  if (ctx.input().key_pressed(Key::Escape) || app.state.tool != menu.tool ||
      (menu.transform && !app.state.free_transform)) {
    app.state.canvas_menu.reset();
    return;
  }
  const Id size_key = kArea.with("size");
  const Vec2 size = ctx.memory().temp.get<Vec2>(size_key).value_or(kFirstSize);
  const Rect content = ctx.screen_rect();
  Vec2 pos{std::min(menu.pos.x, content.max.x - size.x), std::min(menu.pos.y, content.max.y - size.y)};
  pos = {std::max(pos.x, content.min.x), std::max(pos.y, content.min.y)};
  const std::optional<std::string_view> selected =
      menu.transform && app.state.free_transform ? std::optional(mode_row(app.state.free_transform->mode))
                                                 : std::nullopt;
  const Color32 accent = Tokens::get(ctx).accent;
  std::optional<std::string_view> clicked;
  AreaOptions area;
  area.id = kArea;
  area.pos = pos;
  area.width = kWidth;
  const Rect shown = show_area(ctx, area, [&](Region& r) {
    const float margin = r.spacing().menu_margin;
    const float max_height = std::max(120.0f, content.height() - 2.0f * margin - 10.0f);
    Region box = r.child_at(Rect::from_min_size(r.cursor(), {kWidth, 1e6f}), Layout::top_down());
    scroll_area(box, kArea.with("scroll"), ScrollOptions{.max_height = max_height, .min_size = 0.0f}, [&](Region& list) {
      for (const Row& row : rows(menu)) {
        if (row.id.empty()) {
          auto [rect, _] = list.allocate_exact_size({kWidth, 7.0f}, Sense::hover());
          list.painter().line_segment({rect.min.x, rect.center().y}, {rect.max.x, rect.center().y},
                                      Stroke{1.0f, list.visuals().noninteractive.bg_stroke.color});
          continue;
        }
        const bool enabled = entry_enabled(app, menu, row.id);
        auto [rect, response] = list.allocate_exact_size({kWidth, kRowHeight}, enabled ? Sense::click_() : Sense::hover());
        const Painter painter = list.painter();
        const bool lit = enabled && response.hovered;
        if (lit) painter.rect_filled(rect, CornerRadius::same(3), accent);
        else if (selected == row.id) painter.rect_filled(rect, CornerRadius::same(3), list.visuals().selection_bg);
        Color32 text = lit ? Color32{255, 255, 255, 255} : list.visuals().text_color();
        if (!enabled) text = text.scaled(list.visuals().disabled_alpha);
        painter.text({rect.min.x + list.spacing().button_padding.x, rect.center().y}, Align2::left_center(),
                     i18n::t(row.label), list.style().font(TextStyle::button()), text);
        if (enabled && response.clicked()) clicked = row.id;
      }
    });
    r.add_child(box);
  });
  ctx.memory().temp.insert(size_key, shown.size());
  if (clicked) {
    choose(app, ctx, *clicked);
    return;
  }
  const auto& pointer = ctx.input().pointer();
  if (pointer.any_pressed() && pointer.latest_pos && !shown.contains(*pointer.latest_pos)) app.state.canvas_menu.reset();
}

}  // namespace quorvantis::ui::canvas_tool_menu
