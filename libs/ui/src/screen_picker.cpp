#include "quorvantis/ui/screen_picker.h"

#include <cmath>
#include <memory>
#include <mutex>

namespace quorvantis::ui::screen_picker {

namespace {

// One sampler per context, in its memory.
struct Sampler {
  std::mutex mutex;
  std::optional<Id> pending;
  std::optional<std::pair<Id, Sample>> finished;
  bool available = false;
};

std::shared_ptr<Sampler> sampler(Context& ctx) {
  static const Id key = Id::make("quorvantis-screen-sampler");
  return ctx.memory().temp.get_or_insert(key, std::make_shared<Sampler>());
}

}  // namespace

std::optional<Sample> take(Context& ctx, Id key) {
  auto s = sampler(ctx);
  std::lock_guard lock(s->mutex);
  if (!s->finished || s->finished->first != key) return std::nullopt;
  Sample out = s->finished->second;
  s->finished.reset();
  return out;
}

bool available(Context& ctx) {
  auto s = sampler(ctx);
  std::lock_guard lock(s->mutex);
  return s->available;
}

void deliver(Context& ctx, Id key, Sample sample) {
  auto s = sampler(ctx);
  {
    std::lock_guard lock(s->mutex);
    s->finished = {key, sample};
    if (s->pending == key) s->pending.reset();
  }
  ctx.request_repaint();
}

std::optional<Sample> button(Region& region, Id key) {
  Context& ctx = region.ctx();
  std::optional<Sample> got = take(ctx, key);
  bool enabled = false;
  {
    auto s = sampler(ctx);
    std::lock_guard lock(s->mutex);
    enabled = s->available && !s->pending && !s->finished;
  }
  const Style& style = region.style();
  FontId font = style.font(TextStyle::button());
  auto galley = ctx.layout("Pick screen color", font, style.visuals.text_color());
  Vec2 pad = style.spacing.button_padding;
  Vec2 size{galley->size.x + 2.0f * pad.x, std::max(galley->size.y + 2.0f * pad.y, style.spacing.interact_size.y)};
  Response r;
  region.add_enabled(enabled, [&](Region& inner) {
    auto [rect, resp] = inner.allocate_exact_size(size, Sense::click_());
    const WidgetVisuals& v = style.widget_visuals(resp.enabled, resp.hovered, resp.is_pointer_button_down_on);
    Painter p = inner.painter();
    p.rect(rect, v.corner_radius, v.weak_bg_fill, v.bg_stroke);
    p.galley(rect.center() - galley->size * 0.5f, galley, v.fg_stroke.color);
    resp.widget_info(AccessRole::Button, "Pick screen color");
    resp.on_hover_text("Sample a pixel anywhere on the screen");
    r = resp;
  });
  if (r.clicked()) {
    auto s = sampler(ctx);
    std::lock_guard lock(s->mutex);
    s->pending = key;
    ctx.request_repaint();
  }
  return got;
}

}  // namespace quorvantis::ui::screen_picker

namespace quorvantis::ui {

Color32 sampled_color(screen_picker::Sample sample, Color32 current, std::uint8_t alpha_mode) {
  auto to8 = [](float v) -> std::uint8_t {
    if (!(v > 0.0f)) return 0;  // NaN counts as 0
    if (v >= 1.0f) return 255;
    return static_cast<std::uint8_t>(std::lround(v * 255.0f));
  };
  std::uint8_t r = to8(sample.r);
  std::uint8_t g = to8(sample.g);
  std::uint8_t b = to8(sample.b);
  if (alpha_mode == kAlphaNormalOrAdditive && current.a == 0) return {r, g, b, 0};
  std::uint8_t a = alpha_mode == kAlphaOpaque ? 255 : current.a;
  if (a == 0) return kTransparent;
  if (a == 255) return {r, g, b, 255};
  auto premul = [a](std::uint8_t c) {
    unsigned t = unsigned{c} * a + 128u;
    return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
  };
  return {premul(r), premul(g), premul(b), a};
}

}  // namespace quorvantis::ui
