// The Layers panel: its frame (reveal of the active layer, the header rows,
// the list, the footer, then the queued commands in order), the kind
// filter, the blend-mode and opacity row with the live preview of the
// hovered mode, the lock and fill row, and the footer's buttons.

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "layers_parts.h"
#include "panel_style.h"
#include "quorvantis/compose/bounds.h"
#include "quorvantis/engine/commands.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/app/shortcut_text.h"
#include "quorvantis/ui/buttons.h"
#include "quorvantis/ui/dropdown.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/icons.h"
#include "quorvantis/ui/number_fields.h"
#include "quorvantis/ui/popup.h"

namespace quorvantis::ui::panels {

using Json = base::json::Value;

namespace {

const Id kReveal = Id::make("qv-layers-reveal");

struct RevealSeen {
  bool had_active = false;
  doc::LayerId active;
  std::size_t document = 0;
};

// Expands the collapsed groups above a newly active layer; returns the
// layer to scroll to.
std::optional<doc::LayerId> reveal_check(QuorvantisApp& app, Context& ctx, std::size_t index) {
  engine::DocState& st = app.session.docs[index];
  const bool present = st.active.has_value();
  const doc::LayerId active = st.active.value_or(doc::LayerId{});
  const std::optional<RevealSeen> before = ctx.memory().temp.get<RevealSeen>(kReveal);
  ctx.memory().temp.insert(kReveal, RevealSeen{present, active, index});
  if (!before || before->document != index || !present) return std::nullopt;
  if (before->had_active && before->active == active) return std::nullopt;
  const engine::SharedDocument document = st.document();
  std::vector<doc::LayerId> collapsed;
  if (auto path = document->path_of(active)) {
    const std::vector<doc::Layer>* list = &document->layers;
    for (std::size_t i = 0; i + 1 < path->size(); ++i) {
      if ((*path)[i] >= list->size()) break;
      const doc::Layer& ancestor = (*list)[(*path)[i]];
      const doc::GroupContent* g = ancestor.group();
      if (!g) break;
      if (!g->expanded) collapsed.push_back(ancestor.id);
      list = &g->children;
    }
  }
  for (doc::LayerId id : collapsed) {
    auto r = app.session.dispatch("layer.setExpanded", Json{{"layer", id.value}, {"expanded", true}}, false);
    if (r && r->job()) (void)app.session.wait_job(*r->job());
  }
  return active;
}

void run_pending(QuorvantisApp& app, Context& ctx, PendingCommands& pending) {
  for (PendingCommand& c : pending) {
    const Json& p = c.params.get();
    if (c.id == "ui.maskTarget") {
      app.state.layer_mask_target = p.is_boolean() && p.get<bool>();
      app.state.vector_mask_target = false;
    } else if (c.id == "ui.vectorMaskTarget") {
      app.state.vector_mask_target = p.is_boolean() && p.get<bool>();
      app.state.layer_mask_target = false;
    } else if (p.is_object()) {
      (void)app.run(c.id, p);
    } else if (auto r = menus::invoke(app, ctx, c.id, Json::object()); !r) {
      app.state.status = r.error();
      app.state.status_error = true;
    }
  }
  pending.clear();
}

// The blend preview record: refreshed while the list is open on a mode.
void blend_preview(QuorvantisApp& app, const doc::Layer& layer, std::optional<color::blend::BlendMode> hovered,
                   bool picked) {
  const engine::DocState* st = app.session.active_state();
  if (!st) return;
  const engine::SharedDocument document = st->document();
  const bool quiet = !hovered || picked;
  auto& rec = app.state.blend_preview;
  const std::optional<std::uint8_t> mode =
      quiet ? std::nullopt : std::optional<std::uint8_t>(static_cast<std::uint8_t>(*hovered));
  if (rec && rec->document == document->id && rec->revision == st->revision && rec->layer == layer.id) {
    rec->frame = app.frame_counter;
    if (quiet) rec->cached.reset(), rec->cached_mode.reset();
    rec->hovered = mode;
    return;
  }
  if (quiet) {
    rec.reset();
    return;
  }
  if (!document->path_of(layer.id)) {
    rec.reset();
    return;
  }
  state::BlendPreview next;
  next.document = document->id;
  next.revision = st->revision;
  next.layer = layer.id;
  next.frame = app.frame_counter;
  next.hovered = mode;
  const geom::Rect canvas{0, 0, static_cast<std::int32_t>(document->size.width),
                          static_cast<std::int32_t>(document->size.height)};
  if (layer.kind() != doc::ContentKind::Adjustment && layer.blend != color::blend::BlendMode::PassThrough) {
    if (auto b = compose::composite_bounds(layer, canvas)) next.damage = std::array<std::int32_t, 4>{b->x0, b->y0, b->x1, b->y1};
  }
  rec = std::move(next);
}

}  // namespace

std::vector<std::string_view> blend_choices(bool group) {
  std::vector<std::string_view> out;
  for (std::size_t i = group ? 0 : 1; i < color::blend::kBlendModeCount; ++i)
    out.push_back(color::blend::label(static_cast<color::blend::BlendMode>(i)));
  return out;
}

float body_text_width(Context& ctx, std::string_view text) {
  return ctx.layout(std::string(text), ctx.style().font(TextStyle::body()), kWhite)->size.x;
}

PendingCommand pct_action(doc::LayerId layer, std::string_view key, std::optional<std::uint64_t> drag, float percent) {
  Json p{{"layer", layer.value}};
  const float v = percent / 100.0f;
  p[std::string(key)] = std::isfinite(v) ? Json(v) : Json(nullptr);
  if (drag) p["coalesce"] = "layer-" + std::string(key) + "-slider:" + std::to_string(*drag);
  return {"layer.setProps", base::JsonValue(std::move(p))};
}

std::string_view mask_command(bool has_selection, bool alt) {
  if (has_selection) return alt ? "layer.layerMask.hideSelection" : "layer.layerMask.revealSelection";
  return alt ? "layer.layerMask.hideAll" : "layer.layerMask.revealAll";
}

void kind_filter_row(Region& ui, std::vector<std::string>& filter) {
  static constexpr std::array<std::array<std::string_view, 3>, 5> kKinds{{
      {"pixel", "image", "Filter for pixel layers"},
      {"adjustment", "adjustment-layer", "Filter for adjustment layers"},
      {"type", "type", "Filter for type layers"},
      {"shape", "square", "Filter for shape layers"},
      {"smart", "app-window", "Filter for smart objects"},
  }};
  const style::Roles roles = style::roles(ui.ctx());
  ui.style_mut().spacing.item_spacing.x = 2.0f;
  auto [box, _] = ui.allocate_exact_size({64.0f, 22.0f}, Sense::hover());
  const Painter p = ui.painter();
  p.rect_filled(box, style::radius(roles.radius_sm), roles.surface);
  p.rect_stroke(box, style::radius(roles.radius_sm), Stroke{1.0f, roles.surface_hi}, StrokeKind::Inside);
  icons::paint(p, icons::image("search", roles.text_faint, 11.0f),
               Rect::from_center_size({box.min.x + 11.0f, box.center().y}, {11.0f, 11.0f}));
  auto g = ui.ctx().layout(std::string(i18n::t("Kind")), FontId::proportional(11.5f), roles.text_dim);
  p.galley({box.min.x + 22.0f, box.center().y - g->size.y * 0.5f}, g);
  ui.add_space(4.0f);
  for (const auto& [key, icon, tip] : kKinds) {
    const bool on = std::ranges::find(filter, key) != filter.end();
    if (icons::button(ui, icon, on, i18n::t(tip), 22.0f).clicked()) {
      if (on) std::erase(filter, std::string(key));
      else filter.emplace_back(key);
    }
  }
}

void blend_opacity_row(QuorvantisApp& app, Region& ui, const doc::Layer& layer, bool background, bool pro,
                       PendingCommands& pending) {
  ui.set_enabled(!background);
  const std::string_view label = i18n::t(pro ? "Opacity:" : "Opacity");
  const float spacing = ui.spacing().item_spacing.x;
  const float reserve = std::max(2.0f * spacing + body_text_width(ui.ctx(), label) + 80.0f + 16.0f, 150.0f);
  const float width = std::max(ui.available_width() - reserve, 100.0f);
  const bool group = layer.group() != nullptr;
  std::vector<std::pair<color::blend::BlendMode, std::string_view>> choices;
  for (std::size_t i = group ? 0 : 1; i < color::blend::kBlendModeCount; ++i) {
    const auto m = static_cast<color::blend::BlendMode>(i);
    choices.emplace_back(m, color::blend::label(m));
  }
  color::blend::BlendMode current = layer.blend;
  const widgets::DropdownHover<color::blend::BlendMode> d =
      widgets::dropdown_hovered(ui, "blend", current, choices, width);
  if (d.changed)
    pending.push_back({"layer.setProps", base::JsonValue(Json{{"layer", layer.id.value},
                                                              {"blend", std::string(color::blend::label(current))}})});
  if (!background) blend_preview(app, layer, d.hovered, d.changed);
  ui.with_layout(Layout::right_to_left(), [&](Region& r) {
    float value = layer.opacity * 100.0f;
    const widgets::PopupFieldResponse f = widgets::popup_value_field(r, label, value, 0.0f, 100.0f, 80.0f, "%");
    if (f.changed) pending.push_back(pct_action(layer.id, "opacity", f.gesture, value));
    r.colored_label(label, r.ctx().style().font(TextStyle::body()), style::roles(r.ctx()).text_dim);
  });
}

void lock_fill_row(Region& ui, bool pro, const doc::Layer& layer, bool background, PendingCommands& pending) {
  Context& ctx = ui.ctx();
  const std::string_view lock_label = i18n::t(pro ? "Lock:" : "Lock");
  const std::string_view fill_label = i18n::t(pro ? "Fill:" : "Fill");
  const float spacing = ui.spacing().item_spacing.x;
  const float b = pro ? 100.0f : 22.0f + spacing;
  const float need = 2.0f * spacing + b + body_text_width(ctx, lock_label) + body_text_width(ctx, fill_label) + 80.0f;
  const style::Roles roles = style::roles(ctx);
  const FontId body = ctx.style().font(TextStyle::body());
  if (ui.available_width() >= need) ui.colored_label(lock_label, body, roles.text_dim);
  const doc::Locks& l = layer.locks;
  if (pro) {
    ui.style_mut().spacing.item_spacing.x = 0.0f;
    static constexpr std::array<std::array<std::string_view, 3>, 5> kLocks{{
        {"transparency", "grid-3x3", "Lock transparent pixels"},
        {"pixels", "brush", "Lock image pixels"},
        {"position", "move", "Lock position"},
        {"artboard", "scan", "Prevent auto-nesting in and out of Artboards and Frames"},
        {"all", "lock", "Lock all"},
    }};
    const std::array<bool, 5> flags{l.transparency, l.pixels, l.position, l.artboard, l.all};
    for (std::size_t i = 0; i < kLocks.size(); ++i) {
      if (icons::button(ui, kLocks[i][1], flags[i], i18n::t(kLocks[i][2]), 20.0f).clicked())
        pending.push_back({"layer.setProps", base::JsonValue(Json{{"layer", layer.id.value},
                                                                  {"locks", {{std::string(kLocks[i][0]), !flags[i]}}}})});
    }
  } else {
    const bool shown_locked = l.transparency || l.position || l.all;
    if (icons::button(ui, shown_locked ? "lock" : "lock-open", shown_locked, i18n::t("Lock layer"), 22.0f).clicked()) {
      if (background) {
        pending.push_back({"layer.new.layerFromBackground", base::JsonValue::object()});
      } else if (l.transparency || l.pixels || l.position || l.artboard || l.all) {
        pending.push_back({"layer.setProps",
                           base::JsonValue(Json{{"layer", layer.id.value},
                                                {"locks", {{"transparency", false}, {"pixels", false}, {"position", false},
                                                           {"artboard", false}, {"all", false}}}})});
      } else {
        pending.push_back({"layer.setProps", base::JsonValue(Json{{"layer", layer.id.value}, {"locks", {{"all", true}}}})});
      }
    }
  }
  ui.with_layout(Layout::right_to_left(), [&](Region& r) {
    r.set_enabled(!background);
    float value = layer.fill_opacity * 100.0f;
    const widgets::PopupFieldResponse f = widgets::popup_value_field(r, fill_label, value, 0.0f, 100.0f, 80.0f, "%");
    if (f.changed) pending.push_back(pct_action(layer.id, "fill", f.gesture, value));
    r.colored_label(fill_label, body, roles.text_dim);
  });
}

void layers_footer(QuorvantisApp& app, Region& ui, const doc::Document& document, doc::LayerId dragged,
                   DragMode mode, PendingCommands& pending) {
  Context& ctx = ui.ctx();
  const style::Roles roles = style::roles(ctx);
  auto button = [&](std::string_view icon, std::string_view tip, std::string_view click, std::string_view drop) {
    const Response r = icons::button(ui, icon, false, tip, 26.0f);
    if (r.clicked()) pending.push_back({std::string(click), base::JsonValue::object()});
    if (auto e = footer_drop(ui, r, dragged, mode, drop)) pending.push_back(std::move(*e));
  };
  button("trash", i18n::t("Delete layer"), "layer.delete", "layer.delete");
  button("square-plus", shortcuts::tip_label(app, "Create a new layer", "layer.new.layer"), "layer.new.layer",
         "layer.duplicate");
  button("folder", i18n::t("Create a new group"), "layer.new.group", "layer.groupLayers");

  // A menu that a primary click toggles and a secondary click or long touch opens.
  auto attach_menu = [&](const Response& r, Id popup, float width, const std::function<void(Region&)>& fill) {
    auto& mem = ctx.memory();
    if (r.long_touched || r.secondary_clicked()) mem.open_popup_id(popup);
    else if (r.clicked()) mem.toggle_popup(popup);
    PopupOptions o;
    o.id = popup;
    o.anchor = r.rect;
    o.placement = PopupPlacement::AutoBelowRight;
    o.width = width;
    show_popup(ctx, o, fill);
  };
  auto arrow = [&](const Rect& r) {
    icons::paint(ui.painter(), icons::image("chevron-down", roles.text_dim, 8.0f),
                 Rect::from_center_size({r.max.x - 6.5f, r.max.y - 5.5f}, {8.0f, 8.0f}));
  };

  const Response fill_button = icons::button(ui, "adjustment-layer", false, i18n::t("Create new fill or adjustment layer"), 26.0f);
  arrow(fill_button.rect);
  attach_menu(fill_button, fill_button.id.with("menu"), 190.0f, [&](Region& m) {
    for (const engine::CommandSpec& spec : app.session.registry->specs) {
      if (!spec.id.starts_with("layer.newAdjustmentLayer.")) continue;
      std::string title(i18n::t(spec.title));
      while (title.ends_with("\xE2\x80\xA6")) title.resize(title.size() - 3);
      if (widgets::selectable(m, title, false).clicked()) {
        pending.push_back({std::string(spec.id), base::JsonValue::object()});
        ctx.memory().close_popup();
      }
    }
    widgets::hairline(m);
    if (widgets::selectable(m, i18n::t("Solid Color\xE2\x80\xA6"), false).clicked())
      pending.push_back({"layer.newFillLayer.solidColor", base::JsonValue::object()}), ctx.memory().close_popup();
    if (widgets::selectable(m, i18n::t("Gradient\xE2\x80\xA6"), false).clicked())
      pending.push_back({"layer.newFillLayer.gradient", base::JsonValue::object()}), ctx.memory().close_popup();
  });

  const std::string mask_tip =
      i18n::fmt(i18n::t("Add a mask  (from the selection; {key} inverts)"), {{"key", shortcuts::pretty("Alt")}});
  if (icons::button(ui, "layer-mask", false, mask_tip, 26.0f).clicked())
    pending.push_back({std::string(mask_command(document.selection.has_value(), ctx.input().modifiers().alt)),
                       base::JsonValue::object()});

  auto [fx_rect, fx] = ui.allocate_exact_size({26.0f, 26.0f}, Sense::click_());
  if (fx.hovered) ui.painter().rect_filled(fx_rect, style::radius(roles.radius_sm), roles.hover);
  auto g = ctx.layout("fx", FontId::proportional(15.0f), roles.icon);
  ui.painter().galley(fx_rect.center() - g->size * 0.5f, g);
  arrow(fx_rect);
  Response fx_tip = fx;
  fx_tip.on_hover_text(i18n::t("Add a layer style"));
  attach_menu(fx, fx.id.with("menu"), 180.0f, [&](Region& m) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kEffects{{
        {"bevelEmboss", "Bevel & Emboss"},
        {"stroke", "Stroke"},
        {"innerShadow", "Inner Shadow"},
        {"innerGlow", "Inner Glow"},
        {"satin", "Satin"},
        {"colorOverlay", "Color Overlay"},
        {"gradientOverlay", "Gradient Overlay"},
        {"patternOverlay", "Pattern Overlay"},
        {"outerGlow", "Outer Glow"},
        {"dropShadow", "Drop Shadow"},
    }};
    std::optional<std::string> open;
    if (widgets::selectable(m, i18n::t("Blending Options\xE2\x80\xA6"), false).clicked())
      open = "layer.layerStyle.blendingOptions";
    widgets::hairline(m);
    for (const auto& [key, name] : kEffects)
      if (widgets::selectable(m, std::string(i18n::t(name)) + "\xE2\x80\xA6", false).clicked())
        open = "layer.layerStyle." + std::string(key);
    if (open) {
      ctx.memory().close_popup();
      if (auto r = menus::invoke(app, ctx, *open, Json::object()); !r) {
        app.state.status = r.error();
        app.state.status_error = true;
      }
    }
  });

  const bool link_enabled = !app.session.disabled_reason_with("layer.linkLayers", Json());
  ui.add_enabled(link_enabled, [&](Region& r) {
    if (icons::button(r, "link-2", false, i18n::t("Link layers"), 26.0f).clicked())
      pending.push_back({"layer.linkLayers", base::JsonValue::object()});
  });
}

void layers(QuorvantisApp& app, Region& ui) {
  Context& ctx = ui.ctx();
  engine::Session& session = app.session;
  if (!session.active || *session.active >= session.docs.size()) {
    panels::empty(ui, i18n::t("No document"));
    return;
  }
  const std::size_t index = *session.active;
  const std::optional<doc::LayerId> reveal = reveal_check(app, ctx, index);
  const engine::DocState& st = session.docs[index];
  const engine::SharedDocument document = st.document();
  const doc::Layer* active = st.active ? document->layer(*st.active) : nullptr;
  ListInput in;
  in.document = document.get();
  in.selected = st.selected_layers();
  in.isolated = st.isolated;
  in.active = st.active;
  in.reveal = reveal;
  PendingCommands pending;
  const style::Roles roles = style::roles(ctx);

  if (roles.pro) {
    ui.horizontal([&](Region& r) { kind_filter_row(r, app.state.layer_kind_filter); });
    ui.add_space(4.0f);
  }
  if (active) {
    const bool background = is_background_of(*document, *active);
    ui.horizontal([&](Region& r) { blend_opacity_row(app, r, *active, background, roles.pro, pending); });
    const float gap = std::round(std::max(0.0f, 4.0f - ui.spacing().item_spacing.y) * 32.0f) / 32.0f;
    ui.add_space(gap);
    ui.horizontal([&](Region& r) { lock_fill_row(r, roles.pro, *active, background, pending); });
    ui.add_space(2.0f);
  }
  layer_tree_ui::display_rows::rec(document->layers, 0, !app.state.layer_kind_filter.empty(), in.rows);

  const float footer = roles.pro ? 23.0f : 21.0f;
  const float reserve = footer + ui.spacing().item_spacing.y;
  ScrollOptions opts;
  if (ui.available_height() > reserve + 60.0f) opts.max_height = opts.min_height = ui.available_height() - reserve;
  else opts.min_height = 0.0f;
  scroll_area(ui, layers_list_scroll_id(), opts,
              [&](Region& content, Rect viewport) { layers_list(app, content, viewport, in, pending); });

  const std::optional<std::uint64_t> dragged = ctx.memory().temp.get<std::uint64_t>(layer_drag_id());
  const DragMode mode = !dragged ? DragMode::None
                        : std::ranges::find(in.selected, doc::LayerId{*dragged}) != in.selected.end()
                            ? DragMode::InSelection
                            : DragMode::Single;
  if (ctx.input().pointer().any_released()) ctx.memory().temp.remove<std::uint64_t>(layer_drag_id());

  auto [strip, _] = ui.allocate_exact_size({ui.available_width(), footer}, Sense::hover());
  ui.painter().line_segment({strip.min.x - 8.0f, strip.min.y + 0.5f}, {strip.max.x + 8.0f, strip.min.y + 0.5f},
                            Stroke{1.0f, roles.hairline});
  Region buttons = ui.child_at(Rect::from_min_max({strip.min.x, strip.min.y + 1.0f}, {strip.max.x, strip.min.y + 31.0f}),
                               Layout::right_to_left());
  buttons.style_mut().spacing.item_spacing.x = 2.0f;
  layers_footer(app, buttons, *document, doc::LayerId{dragged.value_or(0)}, mode, pending);

  run_pending(app, ctx, pending);
}

}  // namespace quorvantis::ui::panels
