#include "quorvantis/ui/links.h"

#include <cmath>

#include "quorvantis/base/json.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/popup.h"

namespace quorvantis::ui::links {

base::JsonValue open(const Host& host, Context& ctx, std::string_view address) {
  bool opened = false;
  if (host.open_url) opened = host.open_url(address).has_value();
  if (!opened) ctx.open_url(std::string(address), true);
  if (host.set_status) host.set_status("Opened " + std::string(address));
  base::json::Value v = base::json::Value::object();
  v["url"] = std::string(address);
  return base::JsonValue(std::move(v));
}

void link_row(const Host& host, Region& region) {
  Context& ctx = region.ctx();
  std::string text = host.translate ? host.translate(kLinkText) : std::string(i18n::t(kLinkText));
  FontId font = FontId::proportional(kLinkSize);
  float width = ctx.layout(text, font, kLinkColor)->size.x;
  region.horizontal([&](Region& row) {
    float indent = std::max((row.available_width() - width) * 0.5f, 0.0f);
    row.add_space(std::round(indent * 32.0f) / 32.0f);
    Response r = row.hyperlink_text(text, font, kLinkColor);
    bool released_over = r.hovered && ctx.input().pointer().button_released(PointerButton::Primary);
    r.on_hover_text(host.page_url);
    if (r.clicked() || released_over) open(host, ctx, host.page_url);
  });
}

}  // namespace quorvantis::ui::links
