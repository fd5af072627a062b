#pragma once
// Runs widgets frame by frame in the null shell with an injected clock: each
// frame advances the clock by a sixtieth of a second and draws `draw` inside
// a fixed 400 × 600 region at (20, 20), so widget positions are known.

#include <functional>
#include <string>
#include <string_view>

#include "quorvantis/ui/region.h"
#include "quorvantis/ui/shell.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::test_support {

class Harness {
 public:
  explicit Harness(ThemeKind kind = ThemeKind::Studio) : kind_(kind) {}

  NullShell& shell() { return shell_; }
  Context& ctx() { return shell_.ctx(); }

  // One frame with every queued event.
  FrameOutput frame(const std::function<void(Region&)>& draw) {
    shell_.advance(1.0 / 60.0);
    return shell_.frame([&](Context& ctx) {
      if (!applied_) theme::apply(ctx, kind_), applied_ = true;
      central_panel(ctx, [&](Region& root) {
        Region area = root.child_at(Rect::from_min_size({20, 20}, {400, 600}), Layout::top_down());
        draw(area);
      });
    });
  }

  // The text of every text shape the frame painted, joined by "|".
  static std::string texts(const FrameOutput& out) {
    std::string all;
    for (const Shape& s : out.shapes) {
      if (const auto* t = std::get_if<TextShape>(&s.value)) all += t->galley->text + "|";
    }
    return all;
  }

  // The rectangle of the first accessibility record with that role and label.
  static std::optional<Rect> find(const FrameOutput& out, AccessRole role, std::string_view label) {
    for (const AccessNode& n : out.access) {
      if (n.role == role && n.label == label) return n.rect;
    }
    return std::nullopt;
  }

 private:
  NullShell shell_;
  ThemeKind kind_;
  bool applied_ = false;
};

}  // namespace quorvantis::ui::test_support
