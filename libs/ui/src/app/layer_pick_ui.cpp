#include "quorvantis/ui/app/layer_pick_ui.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/context.h"
#include "quorvantis/ui/dropdown.h"
#include "quorvantis/ui/popup.h"
#include "quorvantis/ui/scroll.h"

namespace quorvantis::ui::layer_pick_ui {

namespace {
const Id kArea = Id::make("canvas-layer-menu");
constexpr float kRowHeight = 22.0f;
}  // namespace

std::vector<std::pair<doc::LayerId, std::string>> layers_at(QuorvantisApp& app, double x, double y) {
  std::vector<std::pair<doc::LayerId, std::string>> out;
  if (!std::isfinite(x) || !std::isfinite(y)) return out;
  auto dispatched = app.session.dispatch("layer.pickAt", base::json::Value{{"x", x}, {"y", y}, {"list", true}}, false);
  if (!dispatched) return out;
  base::json::Value reply;
  if (const auto job = dispatched->job()) {
    auto waited = app.session.wait_job(*job);
    if (!waited) return out;
    reply = std::move(*waited);
  } else if (const base::JsonValue* r = dispatched->reply()) {
    reply = r->get();
  }
  if (!reply.is_object() || !reply.contains("layers") || !reply["layers"].is_array()) return out;
  for (const base::json::Value& e : reply["layers"]) {
    if (!e.is_object() || !e.contains("layer") || !e["layer"].is_number_unsigned()) continue;
    const auto name = e.contains("name") && e["name"].is_string() ? e["name"].get<std::string>() : std::string();
    out.emplace_back(doc::LayerId{e["layer"].get<std::uint64_t>()}, name);
  }
  return out;
}

bool open(QuorvantisApp& app, Vec2 pos, double x, double y) {
  auto items = layers_at(app, x, y);
  if (items.empty()) {
    app.state.layer_menu.reset();
    return false;
  }
  app.state.brushes.picker.reset();
  app.state.layer_menu = LayerMenu{std::move(items), pos};
  return true;
}

void show(QuorvantisApp& app, Context& ctx) {
  if (!app.state.layer_menu) return;
  const LayerMenu menu = *app.state.layer_menu;
  if (ctx.input().key_pressed(Key::Escape)) {
    app.state.layer_menu.reset();
    return;
  }
  std::optional<doc::LayerId> active;
  if (const engine::DocState* st = app.session.active_state()) active = st->active;
  const Id size_key = kArea.with("size");
  const Vec2 size = ctx.memory().temp.get<Vec2>(size_key).value_or(
      Vec2{200.0f, static_cast<float>(menu.items.size()) * 24.0f + 12.0f});
  const Rect content = ctx.screen_rect();
  Vec2 pos{std::min(menu.pos.x, content.max.x - size.x), std::min(menu.pos.y, content.max.y - size.y)};
  pos = {std::max(pos.x, content.min.x), std::max(pos.y, content.min.y)};
  std::optional<doc::LayerId> chosen;
  AreaOptions area;
  area.id = kArea;
  area.pos = pos;
  const Rect shown = show_area(ctx, area, [&](Region& r) {
    const FontId font = r.style().font(TextStyle::button());
    float widest = 0.0f;
    for (const auto& [id, name] : menu.items)
      widest = std::max(widest, ctx.layout(name, font, Color32{}).get()->size.x);
    const float width = std::clamp(2.0f * r.spacing().button_padding.x + widest + 8.0f, 140.0f, 360.0f);
    Region box = r.child_at(Rect::from_min_size(r.cursor(), {width, 1e6f}), Layout::top_down());
    box.style_mut().spacing.interact_size.y = kRowHeight;
    scroll_area(box, kArea.with("scroll"), ScrollOptions{.max_height = std::max(48.0f, content.height() - 24.0f), .min_size = 0.0f}, [&](Region& list) {
      for (const auto& [id, name] : menu.items)
        if (widgets::selectable(list, name, active == id).clicked()) chosen = id;
    });
    r.add_child(box);
  });
  ctx.memory().temp.insert(size_key, shown.size());
  if (chosen) {
    choose(app, *chosen);
    return;
  }
  const auto& pointer = ctx.input().pointer();
  if (pointer.any_pressed() && pointer.latest_pos && !shown.contains(*pointer.latest_pos)) app.state.layer_menu.reset();
}

void choose(QuorvantisApp& app, doc::LayerId layer) {
  app.state.layer_menu.reset();
  if (auto r = app.run("layer.select", base::json::Value{{"layer", layer.value}, {"mode", "replace"}}); !r)
    app.state.status = r.error();
}

}  // namespace quorvantis::ui::layer_pick_ui
