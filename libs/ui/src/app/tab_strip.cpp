#include "quorvantis/ui/app/tab_strip.h"

#include <algorithm>
#include <cmath>

#include "quorvantis/ui/buttons.h"
#include "quorvantis/ui/context.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/icons.h"
#include "quorvantis/ui/painter.h"
#include "quorvantis/ui/popup.h"
#include "quorvantis/ui/region.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::tab_strip {

namespace {

float clean(float w) { return (std::isfinite(w) && w >= 0.0f) ? w : 0.0f; }

float width_of(std::span<const float> widths, std::size_t i) { return i < widths.size() ? clean(widths[i]) : 0.0f; }

// Bytes of a UTF-8 text up to (not into) the character that starts at or
// after `n` bytes.
std::size_t char_boundary(std::string_view text, std::size_t n) {
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace

std::vector<std::pair<std::size_t, float>> squeeze(std::span<const float> widths, std::span<const std::size_t> indices,
                                                   float available, float min_width) {
  auto at_cap = [&](float cap, std::size_t i) {
    const float w = width_of(widths, i);
    return std::min(w, std::max(std::min(w, min_width), cap));
  };
  auto total = [&](float cap) {
    float sum = 0.0f;
    for (std::size_t i : indices) sum += at_cap(cap, i);
    return sum;
  };
  float hi = min_width;
  for (std::size_t i : indices) hi = std::max(hi, width_of(widths, i));
  float cap = hi;
  if (total(hi) > available) {
    float lo = min_width;
    for (int step = 0; step < 32; ++step) {
      const float mid = (lo + hi) * 0.5f;
      if (total(mid) <= available) lo = mid;
      else hi = mid;
    }
    cap = lo;
  }
  std::vector<std::pair<std::size_t, float>> out;
  for (std::size_t i : indices) out.emplace_back(i, at_cap(cap, i));
  return out;
}

Fit fit(std::span<const float> widths, std::size_t active, float available, float min_width) {
  Fit out;
  const std::size_t n = widths.size();
  if (n == 0) return out;
  available = (std::isfinite(available) && available >= 0.0f) ? available : 0.0f;
  min_width = (std::isnan(min_width) || min_width < 0.0f) ? 0.0f : min_width;
  float sum = 0.0f, floors = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    sum += width_of(widths, i);
    floors += std::min(width_of(widths, i), min_width);
  }
  std::vector<std::size_t> all(n);
  for (std::size_t i = 0; i < n; ++i) all[i] = i;
  if (sum <= available) {
    for (std::size_t i = 0; i < n; ++i) out.shown.emplace_back(i, width_of(widths, i));
    return out;
  }
  if (floors <= available) {
    out.shown = squeeze(widths, all, available, min_width);
    return out;
  }
  const float usable = std::max(available - kOverflowWidth, 0.0f);
  active = std::min(active, n - 1);
  auto floor_of = [&](std::size_t i) { return std::min(width_of(widths, i), min_width); };
  std::vector<std::size_t> kept{active};
  float running = floor_of(active);
  for (std::size_t i = 0; i < n; ++i) {
    if (i == active) continue;
    if (running + floor_of(i) <= usable) {
      kept.push_back(i);
      running += floor_of(i);
    }
  }
  std::sort(kept.begin(), kept.end());
  out.shown = squeeze(widths, kept, usable, min_width);
  if (running > usable)
    for (auto& [i, w] : out.shown)
      if (i == active) w = usable;
  for (std::size_t i = 0; i < n; ++i)
    if (!std::binary_search(kept.begin(), kept.end(), i)) out.overflow.push_back(i);
  return out;
}

std::shared_ptr<const Galley> elided(Context& ctx, std::string_view text, const FontId& font, Color32 color,
                                     float max_width) {
  max_width = std::max(max_width, 1.0f);
  auto whole = ctx.layout(std::string(text), font, color);
  if (whole->size.x <= max_width) return whole;
  // The longest prefix that fits with the ellipsis after it.
  std::size_t lo = 0, hi = text.size();
  while (lo < hi) {
    const std::size_t mid = char_boundary(text, (lo + hi + 1) / 2);
    if (mid <= lo) break;
    if (ctx.layout(std::string(text.substr(0, mid)) + "\u2026", font, color)->size.x <= max_width) lo = mid;
    else hi = mid - 1;
  }
  lo = char_boundary(text, lo);
  return ctx.layout(std::string(text.substr(0, lo)) + "\u2026", font, color);
}

std::optional<std::size_t> overflow_button(Region& region, Id id, Rect rect, std::string_view tooltip,
                                           std::span<const std::string> titles, std::span<const std::size_t> hidden) {
  Context& ctx = region.ctx();
  const Tokens& tokens = Tokens::get(ctx);
  Response r = region.interact(rect, id, Sense::click_());
  r.widget_info(AccessRole::Button, tooltip);
  const Painter painter = region.painter();
  if (r.hovered)
    painter.rect_filled(rect.expand2({-1.0f, -3.0f}), CornerRadius::from_float(tokens.radius),
                        tokens.hover_fill.scaled(0.6f));
  icons::paint(painter, icons::image("chevrons-right", r.hovered ? tokens.text : tokens.text_secondary, 12.0f),
               Rect::from_center_size(rect.center(), {12.0f, 12.0f}));
  if (r.hovered && tooltip_due(ctx, r)) show_tooltip_text(ctx, id.with("tip"), tooltip);
  std::optional<std::size_t> chosen;
  PopupOptions popup;
  popup.id = id.with("menu");
  popup.anchor = rect;
  popup.width = 140.0f;
  toggle_popup_below(ctx, r, popup, [&](Region& menu) {
    for (std::size_t i : hidden) {
      if (i >= titles.size()) continue;
      if (widgets::secondary_button(menu, titles[i], 140.0f).clicked()) {
        chosen = i;
        ctx.memory().close_popup();
      }
    }
  });
  return chosen;
}

}  // namespace quorvantis::ui::tab_strip

namespace quorvantis::ui::tab_strip {

namespace {

struct StripLook {
  FontId font;
  float pad;       // added to a title's width
  float min_width;
  bool pill;
};

Strip draw_strip(Region& region, Id id, Rect strip, std::span<const std::string_view> titles, std::uint32_t& active,
                 bool collapsed, const StripLook& look) {
  Strip out;
  if (titles.empty()) return out;
  Context& ctx = region.ctx();
  const Tokens tokens = Tokens::get(ctx);
  std::vector<std::string> shown_titles;
  std::vector<float> widths;
  shown_titles.reserve(titles.size());
  for (std::string_view t : titles) {
    shown_titles.emplace_back(i18n::t(t));
    widths.push_back(ctx.layout(shown_titles.back(), look.font, tokens.text)->size.x + look.pad);
  }
  const Fit layout = fit(widths, active, strip.width(), look.min_width);
  const Painter painter = region.painter();
  const CornerRadius radius = CornerRadius::from_float(tokens.radius);
  float x = strip.min.x;
  for (const auto& [i, w] : layout.shown) {
    const Rect slot = Rect::from_min_max({x, strip.min.y}, {x + w, strip.max.y});
    x += w;
    const Rect body = look.pill ? Rect::from_min_max(slot.min, {std::max(slot.max.x - 2.0f, slot.min.x), slot.max.y})
                                : slot;
    Response r = region.interact(body, id.with("tab").with(i), Sense::click_());
    const bool is_active = i == active && !collapsed;
    if (look.pill) {
      if (is_active) {
        widgets::surface(region, body, tokens.hover_fill, true);
        if (!tokens.bevel) painter.rect_stroke(body, radius, Stroke{1.0f, tokens.border});
      } else if (r.hovered) {
        painter.rect_filled(body, radius, tokens.hover_fill.scaled(0.6f));
      }
    } else if (is_active) {
      painter.rect_filled(body, CornerRadius{static_cast<std::uint8_t>(i == 0 ? 3 : 0), 0, 0, 0}, tokens.panel);
    } else if (r.hovered) {
      painter.rect_filled(body, {}, tokens.hover_fill.scaled(0.4f));
    }
    const Color32 colour = is_active                ? tokens.text
                           : r.hovered || look.pill ? tokens.text_secondary
                                                    : tokens.text_faint;
    const float pad = look.pad / 3.0f;
    auto galley = elided(ctx, shown_titles[i], look.font, colour, body.width() - pad);
    painter.galley(body.center() - galley->size * 0.5f, galley);
    if (galley->size.x + pad >= body.width() - 0.5f && galley->size.x + look.pad + 0.5f < widths[i])
      r.on_hover_text(shown_titles[i]);
    r.widget_info(AccessRole::Tab, shown_titles[i], std::nullopt, i == active);
    if (r.clicked()) active = static_cast<std::uint32_t>(i);
    if (r.double_clicked) out.double_clicked = true;
    out.tabs.emplace_back(i, slot);
  }
  if (!layout.overflow.empty()) {
    const Rect button = Rect::from_min_max({x, strip.min.y}, {x + kOverflowWidth, strip.max.y});
    if (auto chosen = overflow_button(region, id.with("overflow"), button, i18n::t("More panels"), shown_titles,
                                      layout.overflow))
      active = static_cast<std::uint32_t>(*chosen);
    out.overflow = button;
  }
  return out;
}

}  // namespace

Strip pro_tabs(Region& region, Id id, Rect rect, std::span<const std::string_view> titles, float right,
               std::uint32_t& active, bool collapsed) {
  const Rect strip = Rect::from_min_max(rect.min, {std::max(right, rect.min.x), rect.max.y});
  return draw_strip(region, id, strip, titles, active, collapsed,
                    {FontId::proportional(11.5f), 22.0f, 40.0f, false});
}

Strip pill_tabs(Region& region, Id id, Rect rect, std::span<const std::string_view> titles, std::uint32_t& active) {
  return draw_strip(region, id, rect, titles, active, false,
                    {FontId{12.5f, FontFamily::named("medium")}, 20.0f, 44.0f, true});
}

}  // namespace quorvantis::ui::tab_strip
