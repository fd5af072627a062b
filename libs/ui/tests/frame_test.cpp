// Frames of the adapter in the null shell, driven by synthetic input and an
// injected clock.

#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <functional>
#include <thread>

#include "quorvantis/ui/popup.h"
#include "quorvantis/ui/region.h"
#include "quorvantis/ui/shell.h"

namespace quorvantis::ui {
namespace {

const Rect kBox = Rect::from_min_size({100, 100}, {80, 30});
const Rect kOther = Rect::from_min_size({300, 100}, {80, 30});
const LayerId kLayer{Order::Middle, Id::make("test-layer")};

// A plug-in type no test adds.
struct AbsentPlugin final : Plugin {
  std::string_view debug_name() const override { return "absent"; }
};

// Interacts with one rectangle per frame, as a widget would.
struct Widget {
  Rect rect = kBox;
  Id id = Id::make("widget");
  Sense sense = Sense::click_and_drag();
  Response last;

  void draw(Context& ctx) { last = ctx.interact(rect, Rect::everything(), id, sense, true, kLayer); }
};

TEST(Responses, ClickNeedsPressAndReleaseOnTheWidget) {
  NullShell shell;
  Widget w;
  auto ui = [&](Context& ctx) { w.draw(ctx); };
  shell.click(kBox.center());
  shell.frame(ui);
  EXPECT_TRUE(w.last.clicked());
  EXPECT_FALSE(w.last.double_clicked);

  // Pressed on the widget, released elsewhere: no click.
  shell.advance(1.0);
  shell.press(kBox.center());
  shell.frame(ui);
  EXPECT_TRUE(w.last.is_pointer_button_down_on);
  shell.advance(0.1);
  shell.release(kOther.center());
  shell.frame(ui);
  EXPECT_FALSE(w.last.clicked());

  // Secondary button.
  shell.advance(1.0);
  shell.click(kBox.center(), PointerButton::Secondary);
  shell.frame(ui);
  EXPECT_TRUE(w.last.secondary_clicked());
  EXPECT_FALSE(w.last.clicked());
}

TEST(Responses, DoubleAndTripleClicksFollowTheClock) {
  struct Case {
    const char* what;
    std::vector<double> gaps;  // seconds between successive clicks
    bool double_last;
    bool triple_last;
  };
  const Case cases[] = {
      {"two quick clicks", {0.1}, true, false},
      {"two slow clicks", {0.5}, false, false},
      {"three quick clicks", {0.1, 0.1}, false, true},
      {"quick, then slow", {0.1, 0.6}, false, false},
  };
  for (const auto& c : cases) {
    NullShell shell;
    Widget w;
    auto ui = [&](Context& ctx) { w.draw(ctx); };
    shell.click(kBox.center());
    shell.frame(ui);
    for (double gap : c.gaps) {
      shell.advance(gap);
      shell.click(kBox.center());
      shell.frame(ui);
    }
    EXPECT_TRUE(w.last.clicked()) << c.what;
    EXPECT_EQ(w.last.double_clicked, c.double_last) << c.what;
    EXPECT_EQ(w.last.triple_clicked, c.triple_last) << c.what;
  }
}

TEST(Responses, DragStartsPastTheClickDistanceAndStopsOnRelease) {
  NullShell shell;
  Widget w;
  auto ui = [&](Context& ctx) { w.draw(ctx); };
  shell.press(kBox.center());
  shell.frame(ui);
  EXPECT_FALSE(w.last.dragged);

  shell.move_to(kBox.center() + Vec2{3, 0});  // within the click distance
  shell.frame(ui);
  EXPECT_FALSE(w.last.dragged);

  shell.move_to(kBox.center() + Vec2{40, 0});  // off the widget: the drag keeps it
  shell.frame(ui);
  EXPECT_TRUE(w.last.drag_started);
  EXPECT_TRUE(w.last.dragged);
  EXPECT_EQ(w.last.drag_delta, (Vec2{37, 0}));

  shell.move_to(kBox.center() + Vec2{50, 0});
  shell.frame(ui);
  EXPECT_FALSE(w.last.drag_started);
  EXPECT_TRUE(w.last.dragged);

  shell.release(kBox.center() + Vec2{50, 0});
  shell.frame(ui);
  EXPECT_TRUE(w.last.drag_stopped);
  EXPECT_FALSE(w.last.clicked());
}

TEST(Responses, LongTouchFiresOnceWhenHeldStill) {
  NullShell shell;
  Widget w;
  auto ui = [&](Context& ctx) { w.draw(ctx); };
  shell.press(kBox.center());
  FrameOutput out = shell.frame(ui);
  EXPECT_FALSE(w.last.long_touched);
  // The context asks to be woken when the touch becomes long.
  EXPECT_NEAR(out.repaint_delay, shell.ctx().input().options().long_touch_duration, 1e-6);
  shell.advance(0.7);
  shell.frame(ui);
  EXPECT_TRUE(w.last.long_touched);
  shell.advance(0.5);
  shell.frame(ui);
  EXPECT_FALSE(w.last.long_touched);
}

TEST(Responses, TheTopmostWidgetOfTheLastFrameTakesThePointer) {
  NullShell shell;
  Widget below;
  Widget above;
  above.id = Id::make("above");
  auto ui = [&](Context& ctx) {
    below.draw(ctx);
    above.draw(ctx);
  };
  shell.move_to(kBox.center());
  shell.frame(ui);
  shell.click(kBox.center());
  shell.frame(ui);
  EXPECT_TRUE(above.last.clicked());
  EXPECT_FALSE(below.last.clicked());
  EXPECT_FALSE(below.last.hovered);
}

TEST(Responses, UnionCombinesInteractions) {
  Response a;
  a.rect = kBox;
  a.hovered = true;
  Response b;
  b.rect = kOther;
  b.clicked_by[0] = true;
  b.changed = true;
  Response u = a.union_(b);
  EXPECT_TRUE(u.hovered);
  EXPECT_TRUE(u.clicked());
  EXPECT_TRUE(u.changed);
  EXPECT_EQ(u.rect, kBox.union_(kOther));
}

TEST(Keys, ConsumeRemovesPressesAndMasksThemInTheBackEnd) {
  NullShell shell;
  std::size_t taken = 0;
  bool seen_after = true;
  bool backend_before = false;
  bool backend_after = true;
  shell.key(Key::Z, Modifiers::COMMAND());
  shell.frame([&](Context& ctx) {
    int z = ImGui::GetKeyIndex(ImGuiKey_Z);
    backend_before = ImGui::IsKeyPressed(z);
    taken = ctx.input_mut().count_and_consume_key(Modifiers::COMMAND(), Key::Z);
    seen_after = ctx.input().key_pressed(Key::Z);
    backend_after = ImGui::IsKeyPressed(z) || ImGui::IsKeyDown(z);
  });
  EXPECT_EQ(taken, 1u);
  EXPECT_TRUE(backend_before);
  EXPECT_FALSE(seen_after);
  EXPECT_FALSE(backend_after);

  // A key held through a masked frame is not pressed again in the next.
  shell.key_down(Key::Enter);
  shell.frame([&](Context& ctx) { ctx.input_mut().consume_key({}, Key::Enter); });
  bool pressed_again = true;
  shell.frame([&](Context&) { pressed_again = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false); });
  EXPECT_FALSE(pressed_again);
}

TEST(Keys, PatternsTakeEachPressOnceCommandBeforeShift) {
  // Presses are consumed in the order of the patterns; a press is taken by
  // the first pattern it matches logically.
  NullShell shell;
  shell.key(Key::Up, Modifiers::COMMAND());
  shell.key(Key::Up, Modifiers::SHIFT());
  shell.key(Key::Up, Modifiers::SHIFT());
  shell.key(Key::Up);
  shell.key(Key::Down, Modifiers::ALT());
  std::size_t cmd = 0, shift = 0, plain = 0, down = 0;
  shell.frame([&](Context& ctx) {
    auto& in = ctx.input_mut();
    cmd = in.count_and_consume_key(Modifiers::COMMAND(), Key::Up);
    shift = in.count_and_consume_key(Modifiers::SHIFT(), Key::Up);
    plain = in.count_and_consume_key({}, Key::Up);
    down = in.count_and_consume_key({}, Key::Down);
  });
  EXPECT_EQ(cmd, 1u);
  EXPECT_EQ(shift, 2u);
  EXPECT_EQ(plain, 1u);
  EXPECT_EQ(down, 1u);  // Alt may be held when the pattern does not name it
}

TEST(Keys, NamesAndAliases) {
  EXPECT_EQ(kKeyNames.size(), 117u);
  struct Case {
    std::string_view name;
    std::optional<Key> key;
  };
  const Case cases[] = {
      {"Down", Key::Down},          {"ArrowLeft", Key::Left},   {"KeyA", Key::A},
      {"A", Key::A},                {"a", Key::A},              {"Digit7", Key::Num7},
      {"7", Key::Num7},             {"F35", Key::F35},          {"Esc", Key::Escape},
      {"Return", Key::Enter},       {"PgDn", Key::PageDown},    {"-", Key::Minus},
      {"IntlBackslash", Key::IntlBackslash},                    {"Questionmark", Key::Questionmark},
      {"F36", std::nullopt},        {"", std::nullopt},         {"KeyAB", std::nullopt},
      {"down", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(key_from_name(c.name), c.key) << c.name;
  for (std::size_t i = 0; i < kKeyCount; ++i)
    EXPECT_EQ(key_from_name(kKeyNames[i]), static_cast<Key>(i)) << kKeyNames[i];
}

TEST(Synthetic, StepsEndAfterTheFirstRelease) {
  SyntheticQueue q;
  q.push(PointerMovedEvent{{1, 1}});
  q.push(PointerButtonEvent{{1, 1}, PointerButton::Primary, {}, true});
  q.push(PointerButtonEvent{{1, 1}, PointerButton::Primary, {}, false});
  q.push(PointerButtonEvent{{1, 1}, PointerButton::Primary, {}, true});
  q.push(PointerButtonEvent{{1, 1}, PointerButton::Primary, {}, false});
  EXPECT_EQ(q.take_step().size(), 3u);
  EXPECT_EQ(q.take_step().size(), 2u);
  EXPECT_TRUE(q.empty());
}

TEST(Focus, TabMovesFocusAndEnterActivatesTheFocusedWidget) {
  NullShell shell;
  Widget a;
  Widget b;
  b.rect = kOther;
  b.id = Id::make("b");
  auto ui = [&](Context& ctx) {
    a.draw(ctx);
    b.draw(ctx);
  };
  shell.ctx().memory().request_focus(a.id);
  shell.frame(ui);
  shell.frame(ui);
  EXPECT_TRUE(a.last.has_focus);
  EXPECT_TRUE(a.last.gained_focus);

  shell.key(Key::Tab);
  shell.frame(ui);
  shell.frame(ui);
  EXPECT_TRUE(b.last.has_focus);
  EXPECT_TRUE(a.last.lost_focus || !a.last.has_focus);

  shell.key(Key::Enter);
  shell.frame(ui);
  EXPECT_TRUE(b.last.clicked());
  EXPECT_FALSE(a.last.clicked());

  // A press elsewhere takes focus away.
  shell.click({600, 600});
  shell.frame(ui);
  shell.frame(ui);
  EXPECT_FALSE(b.last.has_focus);
}

// Records the order of the hooks and changes the raw input.
struct RecordingPlugin final : Plugin {
  std::vector<std::string>* log;
  explicit RecordingPlugin(std::vector<std::string>* l) : log(l) {}
  std::string_view debug_name() const override { return "recording"; }
  void setup(Context&) override { log->push_back("setup"); }
  void on_input(RawInput& raw) override {
    log->push_back("input");
    raw.events.push_back(KeyEvent{Key::F5, std::nullopt, true, false, {}});
  }
  void on_end_pass(Context&) override { log->push_back("end"); }
  void on_output(Context&, FrameOutput& out) override {
    log->push_back("output " + std::to_string(out.access.size()));
  }
};

TEST(Plugins, HooksRunAroundTheFrameInOrder) {
  NullShell shell;
  std::vector<std::string> log;
  shell.ctx().add_plugin(std::make_shared<RecordingPlugin>(&log));
  EXPECT_EQ(log, std::vector<std::string>{"setup"});
  bool saw_key = false;
  shell.frame([&](Context& ctx) {
    log.push_back("ui");
    saw_key = ctx.input().key_pressed(Key::F5);
    ctx.access_node(AccessNode{});
  });
  EXPECT_TRUE(saw_key);
  EXPECT_EQ(log, (std::vector<std::string>{"setup", "input", "ui", "end", "output 1"}));
  EXPECT_TRUE(shell.ctx().with_plugin<RecordingPlugin>([](RecordingPlugin&) {}));
  EXPECT_FALSE(shell.ctx().with_plugin<AbsentPlugin>([](auto&) {}));
}

TEST(Access, RecordsBelongToTheirFrame) {
  NullShell shell;
  Widget w;
  auto ui = [&](Context& ctx) {
    w.draw(ctx);
    w.last.widget_info(AccessRole::Button, "Go", std::nullopt, true);
  };
  shell.click(kBox.center());
  FrameOutput out = shell.frame(ui);
  ASSERT_EQ(out.access.size(), 1u);
  EXPECT_EQ(out.access[0].label, "Go");
  EXPECT_EQ(out.access[0].role, AccessRole::Button);
  EXPECT_TRUE(out.access[0].clicked);
  EXPECT_EQ(out.access[0].rect, kBox);
  EXPECT_EQ(shell.frame([](Context&) {}).access.size(), 0u);
}

TEST(Memory, TemporaryValuesAreKeyedByIdAndType) {
  Memory m;
  Id id = Id::make("x");
  m.temp.insert(id, 1.5f);
  m.temp.insert(id, std::uint8_t{3});
  EXPECT_EQ(m.temp.get<float>(id), 1.5f);
  EXPECT_EQ(m.temp.get<std::uint8_t>(id), 3);
  EXPECT_FALSE(m.temp.get<double>(id).has_value());
  m.temp.get_or_insert(id.with("n"), 0) += 2;
  m.temp.get_or_insert(id.with("n"), 0) += 2;
  EXPECT_EQ(m.temp.get<int>(id.with("n")), 4);
  m.temp.remove<float>(id);
  EXPECT_FALSE(m.temp.get<float>(id).has_value());
  EXPECT_EQ(m.temp.get<std::uint8_t>(id), 3);
}

TEST(Memory, SavedValuesRoundTripThroughTheWindowState) {
  SavedMap saved;
  saved.insert(Id::make("flag"), true);
  saved.insert(Id::make("count"), 42);
  saved.insert(Id::make("zoom"), 1.25);
  saved.insert(Id::make("name"), std::string("Ünïcode \"quoted\""));
  saved.insert(Id::make("pos"), Vec2{3.5f, -2.0f});
  WindowState st{"[Window][Layers]\nPos=1,2\n", saved.entries()};
  auto back = parse_window_state(window_state_json(st));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, st);
  SavedMap read;
  read.set_entries(back->memory);
  EXPECT_EQ(read.get<bool>(Id::make("flag")), true);
  EXPECT_EQ(read.get<int>(Id::make("count")), 42);
  EXPECT_EQ(read.get<double>(Id::make("zoom")), 1.25);
  EXPECT_EQ(read.get<Vec2>(Id::make("pos")), (Vec2{3.5f, -2.0f}));
  EXPECT_FALSE(read.get<std::string>(Id::make("count")).has_value());
}

TEST(Memory, WindowStateRefusesWhatIsNotAState) {
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  for (std::string_view text : std::initializer_list<std::string_view>{"", "[1, 2]", "{\"memory\": ", deep})
    EXPECT_FALSE(parse_window_state(text).has_value()) << text;
  // Keys that are not identities and values of other kinds are skipped.
  auto st = parse_window_state(R"({"layout": "x", "memory": {"zz": 1, "00000000000000ab": {"a": 1}, "00000000000000cd": [1, "x"]}})");
  ASSERT_TRUE(st.has_value());
  EXPECT_TRUE(st->memory.empty());
}

// A job's thread keeps the waker: it asks for a frame like request_repaint,
// and calling it once the context is gone does no more than the shell's
// wake-up.
TEST(Repaint, AKeptWakerAsksForAFrameAndOutlivesTheContext) {
  std::atomic<int> wakes{0};
  std::function<void()> waker;
  {
    NullShell shell;
    shell.ctx().set_repaint_callback([&] { ++wakes; });
    waker = shell.ctx().repaint_waker();
    std::thread([&] { waker(); }).join();
    EXPECT_EQ(wakes.load(), 1);
    EXPECT_EQ(shell.frame([](Context&) {}).repaint_delay, 0.0);
  }
  waker();
  EXPECT_EQ(wakes.load(), 2);
}

TEST(Repaint, RequestsFromOtherThreadsWakeTheShellAndSetTheDelay) {
  NullShell shell;
  std::atomic<int> wakes{0};
  shell.ctx().set_repaint_callback([&] { ++wakes; });
  FrameOutput idle = shell.frame([](Context&) {});
  EXPECT_EQ(idle.repaint_delay, kNoRepaint);

  std::thread t([&] { shell.ctx().request_repaint(); });
  t.join();
  EXPECT_EQ(wakes.load(), 1);
  EXPECT_EQ(shell.frame([](Context&) {}).repaint_delay, 0.0);
  EXPECT_EQ(shell.frame([](Context&) {}).repaint_delay, kNoRepaint);

  shell.set_time(10.0);
  shell.frame([](Context& ctx) { ctx.request_repaint_after(0.5); });
  shell.advance(0.3);
  EXPECT_NEAR(shell.frame([](Context&) {}).repaint_delay, 0.2, 1e-9);
  shell.advance(0.3);
  EXPECT_EQ(shell.frame([](Context&) {}).repaint_delay, 0.0);
  shell.advance(0.1);
  EXPECT_EQ(shell.frame([](Context&) {}).repaint_delay, kNoRepaint);
}

TEST(Screenshots, ArriveAsAnEventOfTheNextFrame) {
  NullShell shell({{200, 100}, 1.0f, 0.0});
  auto paint = [](Context& ctx) {
    Painter p(ctx, LayerId::background(), ctx.screen_rect());
    p.rect_filled(Rect::from_min_size({10, 10}, {20, 20}), {}, Color32::from_rgb(255, 0, 0));
    p.rect_filled(Rect::from_min_size({40, 10}, {20, 20}), CornerRadius::same(6), Color32::from_rgba_unmultiplied(0, 0, 255, 128));
  };
  FrameOutput out = shell.frame([&](Context& ctx) {
    paint(ctx);
    ctx.request_screenshot();
  });
  EXPECT_TRUE(out.screenshot_requested);
  std::shared_ptr<const ColorImage> shot;
  shell.frame([&](Context& ctx) {
    for (const auto& e : ctx.input().events())
      if (const auto* s = std::get_if<ScreenshotEvent>(&e)) shot = s->image;
  });
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, 200u);
  EXPECT_EQ(shot->height, 100u);
  EXPECT_EQ(shot->pixel(20, 20), Color32::from_rgb(255, 0, 0));
  EXPECT_EQ(shot->pixel(5, 5), kBlack);
  Color32 blue = shot->pixel(50, 20);
  EXPECT_NEAR(blue.b, 128, 2);
  EXPECT_EQ(blue.r, 0);
  // The rounded corner leaves the very corner pixel unpainted.
  EXPECT_EQ(shot->pixel(40, 10), kBlack);
  // No screenshot event without a request.
  bool any = false;
  shell.frame([&](Context& ctx) {
    for (const auto& e : ctx.input().events()) any = any || std::holds_alternative<ScreenshotEvent>(e);
  });
  EXPECT_FALSE(any);
}

TEST(Popups, CloseOnEscapeAndOnClicksOutsideButNotInside) {
  NullShell shell;
  Id popup = Id::make("popup");
  Rect anchor = kBox;
  std::optional<Rect> shown;
  auto ui = [&](Context& ctx) {
    shown = show_popup(ctx, {popup, anchor, PopupPlacement::BelowLeft, PopupCloseBehavior::CloseOnClickOutside, 120.0f},
                       [](Region& r) { r.allocate_exact_size({120, 60}, Sense::click_()); });
  };
  shell.ctx().memory().open_popup_id(popup);
  shell.frame(ui);
  shell.frame(ui);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->min, anchor.left_bottom());

  shell.click(shown->center());
  shell.frame(ui);
  EXPECT_TRUE(shell.ctx().memory().is_popup_open(popup));
  shell.advance(1.0);
  shell.click(anchor.center());  // the anchor toggles it itself
  shell.frame(ui);
  EXPECT_TRUE(shell.ctx().memory().is_popup_open(popup));
  shell.advance(1.0);
  shell.click({700, 700});
  shell.frame(ui);
  EXPECT_FALSE(shell.ctx().memory().is_popup_open(popup));

  shell.ctx().memory().open_popup_id(popup);
  shell.frame(ui);
  shell.key(Key::Escape);
  shell.frame(ui);
  EXPECT_FALSE(shell.ctx().memory().is_popup_open(popup));
  EXPECT_FALSE(shown.has_value());
}

TEST(Popups, AutoPlacementFlipsAboveNearTheBottom) {
  NullShell shell({{400, 300}, 1.0f, 0.0});
  Id popup = Id::make("popup");
  Rect anchor = Rect::from_min_size({300, 250}, {80, 24});
  std::optional<Rect> shown;
  auto ui = [&](Context& ctx) {
    shown = show_popup(ctx, {popup, anchor, PopupPlacement::AutoBelowRight, PopupCloseBehavior::CloseOnClickOutside, 100.0f},
                       [](Region& r) { r.allocate_exact_size({100, 80}, Sense::hover()); });
  };
  shell.ctx().memory().open_popup_id(popup);
  shell.frame(ui);  // size learnt
  shell.frame(ui);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->right_bottom(), anchor.right_top());
}

TEST(Popups, AWidgetUnderAnOpenPopupDoesNotGetThePointer) {
  NullShell shell;
  Id popup = Id::make("popup");
  Widget under;
  under.rect = Rect::from_min_size({100, 130}, {80, 80});
  auto ui = [&](Context& ctx) {
    central_panel(ctx, [&](Region& r) { under.last = r.interact(under.rect, under.id, Sense::click_()); });
    show_popup(ctx, {popup, kBox, PopupPlacement::BelowLeft, PopupCloseBehavior::IgnoreClicks, 100.0f},
               [](Region& r) { r.allocate_exact_size({100, 60}, Sense::hover()); });
  };
  shell.ctx().memory().open_popup_id(popup);
  shell.frame(ui);
  shell.frame(ui);
  shell.click({120, 150});
  shell.frame(ui);
  EXPECT_FALSE(under.last.clicked());
  shell.ctx().memory().close_popup();
  shell.frame(ui);
  shell.frame(ui);
  shell.advance(1.0);
  shell.click({120, 150});
  shell.frame(ui);
  EXPECT_TRUE(under.last.clicked());
}

TEST(Tooltips, ShowAfterThePointerRestsForTheDelay) {
  NullShell shell;
  Widget w;
  w.sense = Sense::hover();
  auto ui = [&](Context& ctx) {
    w.draw(ctx);
    w.last.on_hover_text("Help");
  };
  auto tooltip_texts = [](const FrameOutput& out) {
    int n = 0;
    for (const auto& s : out.shapes)
      if (const auto* t = std::get_if<TextShape>(&s.value); t && t->galley->text == "Help") ++n;
    return n;
  };
  shell.move_to(kBox.center());
  FrameOutput out = shell.frame(ui);
  EXPECT_EQ(tooltip_texts(out), 0);
  EXPECT_NEAR(out.repaint_delay, shell.ctx().style().tooltip_delay, 1e-9);
  shell.advance(0.6);
  EXPECT_EQ(tooltip_texts(shell.frame(ui)), 1);
  // Moving restarts the wait.
  shell.move_to(kBox.center() + Vec2{2, 0});
  EXPECT_EQ(tooltip_texts(shell.frame(ui)), 0);
}

TEST(Layout, RowsPlaceLeftToRightAndRightToLeft) {
  NullShell shell({{500, 400}, 1.0f, 0.0});
  Rect a, b, c;
  float avail = 0.0f;
  shell.frame([&](Context& ctx) {
    Region r(ctx, kLayer, Id::make("r"), Rect::from_min_size({0, 0}, {300, 200}), Rect::everything());
    r.horizontal([&](Region& row) {
      a = row.allocate_exact_size({50, 10}, Sense::hover()).first;
      b = row.allocate_exact_size({20, 10}, Sense::hover()).first;
      row.with_layout(Layout::right_to_left(), [&](Region& rtl) {
        c = rtl.allocate_exact_size({74, 10}, Sense::hover()).first;
      });
    });
    avail = r.available_height();
  });
  float sp = Style::stock().spacing.item_spacing.x;
  float row_h = Style::stock().spacing.interact_size.y;
  EXPECT_EQ(a.min, (Vec2{0, (row_h - 10) / 2}));
  EXPECT_EQ(b.min.x, 50 + sp);
  EXPECT_EQ(c.max.x, 300.0f);
  EXPECT_EQ(avail, 200 - row_h - Style::stock().spacing.item_spacing.y);
}

TEST(Textures, HandlesFreeTheirTextureWithTheLastCopy) {
  auto reg = std::make_shared<NullTextures>();
  std::optional<TextureHandle> copy;
  {
    TextureHandle h(reg, reg->create("t", ColorImage::filled(2, 2, kWhite), {}), {2, 2});
    EXPECT_EQ(reg->count(), 1u);
    copy = h;
  }
  EXPECT_EQ(reg->count(), 1u);
  ASSERT_NE(reg->image(copy->id()), nullptr);
  copy.reset();
  EXPECT_EQ(reg->count(), 0u);
}

TEST(Painter, DashesAndArrowsSplitIntoSegments) {
  ShapeList d = dashed_line({{0, 0}, {10, 0}, {10, 10}}, {1, kWhite}, 4, 3);
  // 20 points of path: dashes at 0-4, 7-11 (split at the corner), 14-18.
  ASSERT_EQ(d.shapes.size(), 4u);
  const auto& second = std::get<LineSegmentShape>(d.shapes[1].value);
  const auto& third = std::get<LineSegmentShape>(d.shapes[2].value);
  const auto& last = std::get<LineSegmentShape>(d.shapes[3].value);
  EXPECT_EQ(second.b, (Vec2{10, 0}));
  EXPECT_EQ(third.a, (Vec2{10, 0}));
  EXPECT_EQ(third.b, (Vec2{10, 1}));
  EXPECT_EQ(last.a, (Vec2{10, 4}));
  EXPECT_EQ(last.b, (Vec2{10, 8}));
  ShapeList a = arrow({0, 0}, {8, 0}, {1, kWhite});
  ASSERT_EQ(a.shapes.size(), 3u);
  const auto& head = std::get<LineSegmentShape>(a.shapes[1].value);
  EXPECT_EQ(head.a, (Vec2{8, 0}));
  EXPECT_NEAR((head.b - head.a).length(), 2.0f, 1e-5);
  EXPECT_LT(head.b.x, 8.0f);
}

TEST(Painter, CornerRadiiFromFloatsRoundAndClamp) {
  struct Case {
    float r;
    std::uint8_t want;
  };
  const Case cases[] = {{2.5f, 3}, {2.49f, 2}, {-4.0f, 0}, {300.0f, 255}, {std::nanf(""), 0}};
  for (const auto& c : cases) EXPECT_EQ(CornerRadius::from_float(c.r), CornerRadius::same(c.want)) << c.r;
  EXPECT_EQ(Color32(200, 100, 50, 255).scaled(0.6f), Color32(120, 60, 30, 153));
}

}  // namespace
}  // namespace quorvantis::ui
