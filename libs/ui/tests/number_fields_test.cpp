#include <gtest/gtest.h>

#include <string>

#include "frame_harness.h"
#include "quorvantis/ui/number_fields.h"

namespace quorvantis::ui::widgets {
namespace {

using test_support::Harness;

// ---- Number field ------------------------------------------------------------

struct FieldFixture {
  Harness h;
  float value;
  float min, max;
  std::string suffix = "";
  float width = 80;
  FieldResponse last;

  FieldFixture(float v, float lo, float hi) : value(v), min(lo), max(hi) {}
  FrameOutput frame() {
    return h.frame([&](Region& r) { last = value_field_in(r, value, min, max, suffix, width, 0); });
  }
  // Clicks the field's number, which starts typing with everything selected.
  void start_typing() {
    frame();
    h.shell().click(last.rect.center() - Vec2{10, 0});
    frame();
    frame();
  }
};

TEST(NumberField, ArrowKeysStepFromTheSnappedValue) {
  struct Case {
    float value, min, max;
    Key key;
    Modifiers mods;
    float expected;
  };
  const Case cases[] = {
      {12.34f, 0, 100, Key::Up, {}, 13},
      {12.34f, 0, 100, Key::Up, Modifiers::SHIFT(), 22},
      {12.34f, 0, 100, Key::Up, Modifiers::COMMAND(), 12.4f},
      {12.34f, 0, 100, Key::Down, {}, 11},
      {99.6f, 0, 100, Key::Up, {}, 100},
      {0.503f, 0, 1, Key::Up, {}, 0.51f},
      {0.503f, 0, 1, Key::Up, Modifiers::SHIFT(), 0.6f},
      {0.503f, 0, 1, Key::Up, Modifiers::COMMAND(), 0.51f},
      {0.5f, 0, 1, Key::Down, Modifiers::COMMAND() | Modifiers::SHIFT(), 0.49f},  // Command wins over Shift
  };
  for (const Case& c : cases) {
    FieldFixture f(c.value, c.min, c.max);
    f.start_typing();
    f.h.shell().key(c.key, c.mods);
    f.frame();
    EXPECT_FLOAT_EQ(f.value, c.expected) << c.value << " in " << c.min << ".." << c.max;
    EXPECT_TRUE(f.last.response.changed);
    f.frame();
    EXPECT_TRUE(f.h.ctx().memory().has_focus(f.last.id.with("value"))) << "the field keeps keyboard focus";
  }
}

TEST(NumberField, ArrowKeysNeedFocus) {
  FieldFixture f(10, 0, 100);
  f.frame();
  f.frame();
  f.h.shell().key(Key::Up);
  f.frame();
  EXPECT_EQ(f.value, 10);
  EXPECT_FALSE(f.last.response.changed);
}

TEST(NumberField, TypedTextAndExpressions) {
  struct Case {
    const char* typed;
    float after_typing;  // while still typing
    float after_enter;
  };
  const Case cases[] = {
      {"2*3", 50, 6},       // an expression waits for Enter
      {"150", 100, 100},    // plain numbers apply at once, clamped
      {"12,5", 50, 50},     // never a number
      {"7", 7, 7},
      {"\xE2\x88\x92" "5", 0, 0},  // minus sign, clamped
  };
  for (const Case& c : cases) {
    FieldFixture f(50, 0, 100);
    f.start_typing();
    f.h.shell().type(c.typed);
    f.frame();
    f.frame();
    EXPECT_EQ(f.value, c.after_typing) << c.typed;
    f.h.shell().key(Key::Enter);
    f.frame();
    EXPECT_EQ(f.value, c.after_enter) << c.typed;
  }
}

TEST(NumberField, ArrowAfterAnExpressionCommitsItFirst) {
  FieldFixture f(50, 0, 100);
  f.start_typing();
  f.h.shell().type("10*2");
  f.frame();
  f.frame();
  EXPECT_EQ(f.value, 50);
  f.h.shell().key(Key::Up);
  f.frame();
  EXPECT_EQ(f.value, 21);
  f.frame();
  EXPECT_TRUE(f.h.ctx().memory().has_focus(f.last.id.with("value")));
}

TEST(NumberField, ClickElsewhereCommits) {
  FieldFixture f(50, 0, 100);
  f.start_typing();
  f.h.shell().type("1+2");
  f.frame();
  f.frame();
  EXPECT_EQ(f.value, 50);
  f.h.shell().click({390, 500});
  f.frame();
  f.frame();
  EXPECT_EQ(f.value, 3);
}

TEST(NumberField, ShownTextAndSuffix) {
  struct Case {
    float value, min, max;
    const char* shown;
  };
  const Case cases[] = {{12.04f, 0, 1000, "12"}, {12.05f, 0, 1000, "12.1"}, {0.503f, 0, 1, "0.5"},
                        {0.125f, 0, 1, "0.13"},  {150, 0, 100, "100"}};
  for (const Case& c : cases) {
    FieldFixture f(c.value, c.min, c.max);
    const std::string texts = Harness::texts(f.frame());
    EXPECT_NE(texts.find(std::string(c.shown) + "|"), std::string::npos) << c.value << ": " << texts;
  }
  FieldFixture clamped(150, 0, 100);
  clamped.frame();
  EXPECT_EQ(clamped.value, 100) << "a value outside the range is clamped by showing it";
  EXPECT_TRUE(clamped.last.response.changed);
}

TEST(NumberField, DragChangesByTheSpeed) {
  FieldFixture f(50, 0, 1000);
  f.frame();
  const Vec2 at = f.last.rect.center();
  f.h.shell().press(at);
  f.frame();
  f.h.shell().move_to(at + Vec2{10, 0});
  f.frame();
  f.h.shell().move_to(at + Vec2{30, 0});
  f.frame();
  EXPECT_EQ(f.value, 65) << "0.5 per point over the whole drag";
  f.h.shell().release(at + Vec2{30, 0});
  f.frame();
}

// ---- Slider --------------------------------------------------------------------

struct SliderFixture {
  Harness h;
  float value = 50;
  SliderOpts opts;
  Response last;
  Rect rect;

  FrameOutput frame(float width = 214) {
    return h.frame([&](Region& r) {
      Region c = r.child_at(Rect::from_min_size(r.cursor(), {width, 100}), Layout::top_down());
      last = slider_with(c, value, 0, 100, {}, opts);
      rect = last.rect;
    });
  }
  Vec2 at(float track_x) const { return {rect.left() + 7 + track_x, rect.center().y}; }
};

TEST(Slider, ClickSetsTheValueAtThePointer) {
  SliderFixture s;
  s.frame();
  EXPECT_EQ(s.rect.width(), 214);
  s.h.shell().click(s.at(50));
  s.frame();
  EXPECT_EQ(s.value, 25);
  EXPECT_TRUE(s.last.changed);
  s.h.shell().click(s.at(-5));
  s.frame();
  EXPECT_EQ(s.value, 0);
}

TEST(Slider, DoubleClickResets) {
  struct Case {
    double gap;
    float expected;
  };
  for (const Case c : {Case{0.2, 0}, Case{0.6, 75}}) {
    SliderFixture s;
    s.opts.reset = 0;
    s.frame();
    s.h.shell().click(s.at(150));
    s.frame();
    s.h.shell().advance(c.gap);
    s.h.shell().click(s.at(150));
    s.frame();
    EXPECT_EQ(s.value, c.expected) << c.gap;
  }
}

TEST(Slider, WheelSteps) {
  struct Case {
    const char* what;
    std::vector<WheelEvent> events;
    float expected;
  };
  const Case cases[] = {
      {"one line", {{WheelUnit::Line, {0, 1}, {}}}, 51},
      {"one line down", {{WheelUnit::Line, {0, -1}, {}}}, 49},
      {"shift", {{WheelUnit::Line, {0, 1}, Modifiers::SHIFT()}}, 60},
      {"horizontal when no vertical", {{WheelUnit::Line, {2, 0}, {}}}, 52},
      {"points below a line", {{WheelUnit::Point, {0, 10}, {}}, {WheelUnit::Point, {0, 20}, {}}}, 50},
      {"points adding up to a line", {{WheelUnit::Point, {0, 30}, {}}, {WheelUnit::Point, {0, 10}, {}}}, 51},
  };
  for (const Case& c : cases) {
    SliderFixture s;
    s.opts.wheel = true;
    s.opts.wheel_step = 1;
    s.frame();
    s.h.shell().move_to(s.at(100));
    s.frame();
    for (const WheelEvent& e : c.events) {
      s.h.shell().queue().push(e);
      s.frame();
    }
    EXPECT_EQ(s.value, c.expected) << c.what;
  }
  SliderFixture off;
  off.frame();
  off.h.shell().move_to(off.at(100));
  off.h.shell().wheel({0, 1});
  off.frame();
  EXPECT_EQ(off.value, 50) << "no wheel option, no wheel steps";
}

TEST(SliderRow, FieldAndSliderShareTheValue) {
  Harness h;
  float value = 10;
  Response row;
  auto frame = [&] { return h.frame([&](Region& r) { row = slider_row_with(r, "Amount", value, 0, 100, "%", {}, {}); }); };
  const FrameOutput out = frame();
  const std::string texts = Harness::texts(out);
  EXPECT_NE(texts.find("Amount|"), std::string::npos);
  EXPECT_NE(texts.find("%|"), std::string::npos);
  // The field sits at the right end of the row, above the slider.
  const Rect slider = row.rect;
  h.shell().click({slider.right() - 30, slider.top() - 20});
  frame();
  frame();
  h.shell().type("40");
  frame();
  EXPECT_EQ(value, 40);
  EXPECT_TRUE(row.changed) << "the field's change marks the row";
}

// ---- Popup value field -----------------------------------------------------------

struct PopupFixture {
  Harness h;
  float value = 20;
  PopupFieldResponse last;
  Rect field;
  FrameOutput frame() {
    return h.frame([&](Region& r) {
      field = Rect::from_min_size(r.cursor(), {80, 24});
      last = popup_value_field(r, "Opacity:", value, 0, 100, 80, "%");
    });
  }
  Vec2 arrow() const { return {field.right() - 9, field.center().y}; }
  bool popup_open() { return h.ctx().memory().open_popup.has_value(); }
};

TEST(PopupField, ArrowClickTogglesThePopup) {
  PopupFixture p;
  p.frame();
  p.h.shell().click(p.arrow());
  p.frame();
  p.frame();
  EXPECT_TRUE(p.popup_open());
  const auto popup = p.h.ctx().memory().area_rect(*p.h.ctx().memory().open_popup);
  ASSERT_TRUE(popup);
  EXPECT_FLOAT_EQ(popup->right(), p.field.right()) << "right edges aligned";
  EXPECT_FLOAT_EQ(popup->top(), p.field.bottom()) << "below the field";
  p.h.shell().click(p.arrow());
  p.frame();
  EXPECT_FALSE(p.popup_open());
  p.h.shell().click(p.arrow());
  p.frame();
  p.h.shell().click({390, 580});
  p.frame();
  EXPECT_FALSE(p.popup_open()) << "a click outside closes it";
}

TEST(PopupField, ArrowDragScrubsWithOneGesture) {
  PopupFixture p;
  p.frame();
  const Vec2 start = p.arrow();
  p.h.shell().press(start);
  p.frame();
  std::optional<std::uint64_t> gesture;
  for (float dx : {10.0f, 40.0f, 73.0f}) {
    p.h.shell().move_to(start + Vec2{dx, 0});
    p.frame();
    ASSERT_TRUE(p.last.gesture) << dx;
    if (gesture) {
      EXPECT_EQ(*p.last.gesture, *gesture) << "one drag, one gesture";
    }
    gesture = p.last.gesture;
    EXPECT_TRUE(p.popup_open()) << "shown while dragging";
  }
  EXPECT_FLOAT_EQ(p.value, 70);
  p.h.shell().move_to(start + Vec2{300, 0});
  p.frame();
  EXPECT_EQ(p.value, 100);
  p.h.shell().release(start + Vec2{300, 0});
  p.frame();
  EXPECT_FALSE(p.popup_open());

  p.h.shell().press(start);
  p.frame();
  p.h.shell().move_to(start + Vec2{-20, 0});
  p.frame();
  ASSERT_TRUE(p.last.gesture);
  EXPECT_GT(*p.last.gesture, *gesture) << "a second drag has a later gesture";
}

TEST(PopupField, TypingChangesWithoutGesture) {
  PopupFixture p;
  p.frame();
  p.h.shell().click(p.field.center() - Vec2{20, 0});
  p.frame();
  p.frame();
  p.h.shell().type("35");
  p.frame();
  EXPECT_EQ(p.value, 35);
  EXPECT_TRUE(p.last.changed);
  EXPECT_FALSE(p.last.gesture);
}

TEST(PopupField, TooltipNameLosesTrailingColons) {
  for (const char* label : {"Opacity:", "Opacity\xEF\xBC\x9A", "Opacity"}) {
    Harness h;
    float v = 1;
    const FrameOutput out = h.frame([&](Region& r) { popup_value_field(r, label, v, 0, 100, 80, ""); });
    EXPECT_TRUE(Harness::find(out, AccessRole::Button, "Opacity")) << label;
  }
}

// ---- Colour count ------------------------------------------------------------------

TEST(ColorCount, PointerSnapsToTicks) {
  // A wide track: 254 points, one count per point away from the ticks.
  struct Case {
    float x;
    std::uint32_t count;
  };
  const float x0 = 0, w = 254;
  const Case cases[] = {
      {62 + 5, 64},      // within 6 points of the 64 tick
      {62 + 7, 71},      // linear: 69 / 254 * 254 + 2
      {254, 256},        // right end
      {100, 102},
      {9, 8},            // tick 8 sits at x 6
      {-50, 2},
      {1000, 256},
  };
  for (const Case& c : cases) EXPECT_EQ(color_count_at(c.x, x0, w), c.count) << c.x;
  // A narrow track: the left end lies within 6 points of the 8 tick; a
  // point halfway between 8 and 16 and close to both picks 8.
  EXPECT_EQ(color_count_at(0, 0, 100), 8u);
  EXPECT_EQ(color_count_at(0, 0, 508), 2u) << "wide track: the 8 tick is 12 points in";
  EXPECT_EQ(color_count_at(5, 0, 127), 8u) << "ticks 8 and 16 at 3 and 7";
}

TEST(ColorCount, ParseCount) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {" +12 ", 12}, {"999", 999}, {"4294967295", 4294967295.0}, {"4294967296", std::nullopt},
      {"-5", std::nullopt}, {"12a", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {"1.5", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_count(text), expected) << text;
}

TEST(ColorCount, RowClampsClicksAndKeys) {
  Harness h;
  std::uint32_t count = 1000;
  Response last;
  auto frame = [&] {
    return h.frame([&](Region& r) {
      Region c = r.child_at(Rect::from_min_size(r.cursor(), {268, 200}), Layout::top_down());
      last = color_count_row(c, "Colors", count);
    });
  };
  frame();
  EXPECT_EQ(count, 256u) << "corrected at once";
  EXPECT_FALSE(last.changed) << "clamping on entry is no change";
  const float x0 = last.rect.left() + 7;
  h.shell().click({x0 + 62 + 5, last.rect.top() + 9});
  frame();
  EXPECT_EQ(count, 64u);
  EXPECT_TRUE(last.changed);
  count = 100;
  frame();
  h.shell().key(Key::Left);
  h.shell().key(Key::Right);
  frame();
  EXPECT_EQ(count, 100u) << "left and right in one frame";
  count = 256;
  h.shell().key(Key::Up);
  frame();
  EXPECT_EQ(count, 256u);
  EXPECT_FALSE(last.changed);
  h.shell().key(Key::Down);
  frame();
  EXPECT_EQ(count, 255u);
}

}  // namespace
}  // namespace quorvantis::ui::widgets
