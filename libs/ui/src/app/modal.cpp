#include "quorvantis/ui/app/modal.h"

#include "quorvantis/ui/context.h"
#include "quorvantis/ui/popup.h"
#include "quorvantis/ui/region.h"

namespace quorvantis::ui::modal {

Response backdrop(Context& ctx, std::string_view id, std::uint8_t alpha) {
  const Rect screen = ctx.screen_rect();
  AreaOptions area;
  area.id = Id::make(id);
  area.pos = screen.min;
  area.frame = false;
  area.width = screen.width();
  Response clicked;
  show_area(ctx, area, [&](Region& r) {
    r.painter().rect_filled(screen, {}, Color32::black_alpha(alpha));
    clicked = r.allocate_rect(screen, Sense::click_());
  });
  return clicked;
}

}  // namespace quorvantis::ui::modal
