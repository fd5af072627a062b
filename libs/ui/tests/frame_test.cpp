#include <gtest/gtest.h>

#include "quorvantis/ui/popup.h"
#include "quorvantis/ui/region.h"
#include "quorvantis/ui/shell.h"

namespace quorvantis::ui {
namespace {

TEST(Frame, ButtonLikeRectClicks) {
  NullShell shell;
  Response r;
  auto ui = [&](Context& ctx) {
    central_panel(ctx, [&](Region& region) { r = region.allocate_exact_size({100, 20}, Sense::click_()).second; });
  };
  shell.frame(ui);
  EXPECT_FALSE(r.clicked());
  shell.click({20, 15});
  shell.frame(ui);
  EXPECT_TRUE(r.clicked());
}

}  // namespace
}  // namespace quorvantis::ui
