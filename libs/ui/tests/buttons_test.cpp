#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "frame_harness.h"
#include "quorvantis/ui/buttons.h"
#include "quorvantis/ui/dropdown.h"

namespace quorvantis::ui::widgets {
namespace {

using test_support::Harness;

TEST(DialogButtons, OrderClicksAndDisabledButtons) {
  Harness h;
  const DialogButton buttons[] = {
      {"Cancel", 70, ButtonRole::Cancel, true},
      {"Apply", 84, ButtonRole::Extra, false},
      {"OK", 70, ButtonRole::Default, true},
  };
  std::uint8_t clicked = 0;
  auto frame = [&] { return h.frame([&](Region& r) { clicked = dialog_buttons(r, buttons); }); };
  FrameOutput out = frame();
  EXPECT_EQ(clicked, kNoButtonClicked);
  const auto ok = Harness::find(out, AccessRole::Button, "OK");
  const auto cancel = Harness::find(out, AccessRole::Button, "Cancel");
  const auto apply = Harness::find(out, AccessRole::Button, "Apply");
  ASSERT_TRUE(ok && cancel && apply);
  EXPECT_LT(ok->left(), cancel->left()) << "the default button leads";
  EXPECT_LT(cancel->left(), apply->left());
  EXPECT_EQ(ok->width(), 70);

  struct Case {
    Rect target;
    std::uint8_t role;
  };
  for (const Case c : {Case{*cancel, 2}, Case{*ok, 0}, Case{*apply, kNoButtonClicked}}) {
    h.shell().click(c.target.center());
    frame();
    EXPECT_EQ(clicked, c.role);
  }
  h.shell().key(Key::Enter);
  h.shell().key(Key::Escape);
  frame();
  EXPECT_EQ(clicked, kNoButtonClicked) << "no keys of its own";
}

TEST(DialogButtons, EmptyRowTakesNoSpace) {
  Harness h;
  std::uint8_t clicked = 0;
  Rect used;
  h.frame([&](Region& r) {
    clicked = dialog_buttons(r, std::span<const DialogButton>());
    used = r.min_rect();
  });
  EXPECT_EQ(clicked, kNoButtonClicked);
  EXPECT_EQ(used.size(), Vec2(0, 0));
}

TEST(ButtonLayout, Widths) {
  Harness h;
  ButtonLayout small, wide, nan;
  h.frame([&](Region& r) {
    small = button_layout(r, "OK", kWhite, 120);
    wide = button_layout(r, "A label long enough to pass the minimum width", kWhite, 120);
    nan = button_layout(r, "OK", kWhite, std::numeric_limits<float>::quiet_NaN());
  });
  EXPECT_EQ(small.width, 120);
  EXPECT_EQ(wide.width, wide.label->size.x + 28);
  EXPECT_GT(wide.width, 120);
  EXPECT_EQ(nan.width, nan.label->size.x + 28);
  EXPECT_EQ(small.height, 30) << "Studio is not compact";
  Harness pro(ThemeKind::Pro);
  pro.frame([&](Region& r) { small = button_layout(r, "OK", kWhite, 0); });
  EXPECT_EQ(small.height, 28);
}

TEST(CheckboxAndToggle, OnlyTheCheckBoxLabelFlips) {
  for (ThemeKind kind : {ThemeKind::Studio, ThemeKind::Pro}) {
    Harness h(kind);
    bool box = false, sw = false;
    Response box_response, switch_response;
    auto frame = [&] {
      return h.frame([&](Region& r) {
        box_response = checkbox(r, box, "Check me");
        switch_response = toggle(r, sw, "Switch me");
      });
    };
    const FrameOutput out = frame();
    const auto box_label = Harness::find(out, AccessRole::Label, "Check me");
    const auto switch_label = Harness::find(out, AccessRole::Label, "Switch me");
    ASSERT_TRUE(box_label && switch_label);
    h.shell().click(box_label->center());
    frame();
    EXPECT_TRUE(box);
    EXPECT_TRUE(box_response.changed);
    h.shell().click(switch_label->center());
    frame();
    // In the compact Pro theme the switch is a check box, label included.
    EXPECT_EQ(sw, kind == ThemeKind::Pro) << kThemeKindNames[static_cast<int>(kind)];
    const auto track = Harness::find(frame(), kind == ThemeKind::Pro ? AccessRole::CheckBox : AccessRole::Switch,
                                     "Switch me");
    ASSERT_TRUE(track);
    if (kind == ThemeKind::Studio) {
      EXPECT_EQ(track->size(), Vec2(30, 17));
      h.shell().click({track->left() + 5, track->center().y});
      frame();
      EXPECT_TRUE(sw);
      EXPECT_TRUE(switch_response.changed);
    }
  }
}

TEST(Checker, CellsCutToTheRectangle) {
  Harness h;
  struct Case {
    float cell;
    std::vector<std::pair<Vec2, bool>> probes;  // point, dark
  };
  const Case cases[] = {
      {8, {{{2, 2}, false}, {{10, 2}, true}, {{18, 2}, false}, {{2, 9}, true}, {{10, 9}, false}, {{18, 9}, true}}},
      {0, {{{10, 2}, false}, {{2, 9}, false}}},
      {std::numeric_limits<float>::quiet_NaN(), {{{10, 2}, false}}},
  };
  for (const Case& c : cases) {
    const Rect rect = Rect::from_min_size({100, 100}, {20, 10});
    h.ctx().request_screenshot();
    h.frame([&](Region& r) { checker(r.painter(), rect, c.cell); });
    const ColorImage img = h.shell().render_last_frame();
    for (const auto& [p, dark] : c.probes) {
      const Color32 px = img.pixel(static_cast<std::uint32_t>(rect.left() + p.x), static_cast<std::uint32_t>(rect.top() + p.y));
      EXPECT_EQ(px.r, dark ? 214 : 250) << "cell " << c.cell << " at " << p.x << "," << p.y;
    }
    const Color32 outside = img.pixel(static_cast<std::uint32_t>(rect.right() + 2), static_cast<std::uint32_t>(rect.top() + 2));
    EXPECT_NE(outside.r, 214) << "the last column is cut";
  }
}

// ---- Dropdowns -------------------------------------------------------------

struct DropdownFixture {
  Harness h;
  int value;
  std::vector<std::pair<int, std::string_view>> choices{{1, "One"}, {2, "Two"}, {3, "Three"}};
  DropdownHover<int> last;
  Rect face;
  explicit DropdownFixture(int v) : value(v) {}
  FrameOutput frame() {
    return h.frame([&](Region& r) {
      face = Rect::from_min_size(r.cursor(), {120, r.spacing().interact_size.y});
      last = dropdown_hovered(r, "numbers", value, choices, 120);
    });
  }
  void open() {
    frame();
    h.shell().click(face.center());
    frame();
    frame();
  }
};

TEST(Dropdown, FaceShowsTheMatchingLabelOrADash) {
  for (const auto& [v, shown] : {std::pair{2, "Two"}, std::pair{7, "\xE2\x80\x94"}}) {
    DropdownFixture d(v);
    EXPECT_TRUE(Harness::find(d.frame(), AccessRole::ComboBox, shown)) << v;
  }
  Harness h;
  float nan = std::numeric_limits<float>::quiet_NaN();
  const std::pair<float, std::string_view> floats[] = {{nan, "Not a number"}};
  const FrameOutput out = h.frame([&](Region& r) { dropdown(r, "f", nan, floats, 100); });
  EXPECT_TRUE(Harness::find(out, AccessRole::ComboBox, "\xE2\x80\x94")) << "a NaN never matches";
}

TEST(Dropdown, ArrowKeysStepWhileOpen) {
  struct Case {
    int start;
    Key key;
    Modifiers mods;
    int expected;
    bool changed;
  };
  const Case cases[] = {
      {1, Key::Down, {}, 2, true},
      {7, Key::Down, {}, 2, true},     // no match counts as the first entry
      {7, Key::Up, {}, 7, false},
      {3, Key::Down, {}, 3, false},    // last entry
      {1, Key::Up, {}, 1, false},      // first entry
      {1, Key::Down, Modifiers::COMMAND(), 1, false},
      {1, Key::Down, Modifiers::CTRL(), 1, false},
      {1, Key::Down, Modifiers::SHIFT(), 2, true},
      {1, Key::Down, Modifiers::ALT(), 2, true},
  };
  for (const Case& c : cases) {
    DropdownFixture d(c.start);
    d.open();
    d.h.shell().key(c.key, c.mods);
    d.frame();
    EXPECT_EQ(d.value, c.expected) << c.start;
    EXPECT_EQ(d.last.changed, c.changed) << c.start;
  }
  DropdownFixture closed(1);
  closed.frame();
  closed.h.shell().key(Key::Down);
  closed.frame();
  EXPECT_EQ(closed.value, 1) << "closed lists ignore arrows";

  DropdownFixture both(1);
  both.open();
  both.h.shell().key(Key::Down);
  both.h.shell().key(Key::Down);
  both.h.shell().key(Key::Up);
  both.frame();
  EXPECT_EQ(both.value, 2) << "one step a frame, Down wins";
}

TEST(Dropdown, HoverAndPick) {
  DropdownFixture d(1);
  d.open();
  const FrameOutput out = d.frame();
  const auto three = Harness::find(out, AccessRole::Button, "Three");
  ASSERT_TRUE(three);
  d.h.shell().move_to(three->center());
  d.frame();
  EXPECT_EQ(d.last.hovered, 3);
  EXPECT_FALSE(d.last.changed);
  d.h.shell().move_to({390, 590});
  d.frame();
  EXPECT_EQ(d.last.hovered, std::nullopt);
  d.h.shell().click(three->center());
  d.frame();
  EXPECT_EQ(d.value, 3);
  EXPECT_TRUE(d.last.changed);
  d.frame();
  EXPECT_FALSE(d.h.ctx().memory().open_popup) << "closed after the pick";
}

TEST(Dropdown, EmptyListShowsADashAndIgnoresArrows) {
  Harness h;
  int v = 4;
  const std::vector<std::pair<int, std::string_view>> none;
  Rect face;
  auto frame = [&] {
    return h.frame([&](Region& r) {
      face = Rect::from_min_size(r.cursor(), {80, r.spacing().interact_size.y});
      dropdown(r, "empty", v, none, 80);
    });
  };
  frame();
  h.shell().click(face.center());
  frame();
  h.shell().key(Key::Down);
  frame();
  EXPECT_EQ(v, 4);
}

TEST(Dropdown, TooltipsOnTheClosedFace) {
  Harness h;
  std::uint64_t depth = 16;
  const std::tuple<std::string_view, std::uint64_t, std::string_view> choices[] = {
      {"8 bit", 8, "Integer"}, {"16 bit", 16, "Integer"}, {"32 bit (float)", 32, "Floating point"}};
  Rect face;
  auto frame = [&] {
    return h.frame([&](Region& r) {
      face = Rect::from_min_size(r.cursor(), {120, r.spacing().interact_size.y});
      dropdown_with_tooltips(r, "depth", depth, choices, 120);
    });
  };
  frame();
  h.shell().move_to(face.center());
  frame();
  h.shell().advance(1.0);
  const std::string texts = Harness::texts(frame());
  EXPECT_NE(texts.find("Integer|"), std::string::npos) << texts;
}

}  // namespace
}  // namespace quorvantis::ui::widgets
