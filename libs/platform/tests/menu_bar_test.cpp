#include "quorvantis/platform/menu_bar.h"

#include <gtest/gtest.h>

namespace quorvantis::platform::native_menu {
namespace {

Node item(std::string command, std::string label, std::optional<std::string> shortcut = {}, bool enabled = true,
          std::optional<bool> checked = {}) {
  return Node{Item{std::move(command), std::move(label), std::move(shortcut), enabled, checked, std::nullopt}};
}

Item& item_at(MenuBar& bar, std::size_t menu, std::size_t node) { return std::get<Item>(bar.menus[menu].nodes[node].value); }

MenuBar sample_bar() {
  MenuBar bar;
  bar.menus.push_back(Menu{"Edit",
                           {item("edit.copy", "Copy", "Cmd+C"), item("edit.copy", "Copy & Paste"), Node{Separator{}},
                            item("view.grid", "Grid", "Cmd+'", true, false), Node{Submenu{"Empty", {}, std::nullopt}}},
                           MenuRole::Normal});
  bar.menus.push_back(Menu{"Window",
                           {item("window.minimize", "Minimize", "Cmd+M"), item("app.hide", "Hide", "Cmd+H"),
                            item("tool.brush", "Brush", "B"), Node{System{SystemItem::Zoom}}},
                           MenuRole::Window});
  bar.menus.push_back(Menu{"Help", {}, MenuRole::Help});
  return bar;
}

TEST(ChordKeys, Translation) {
  struct Case {
    const char* shortcut;
    std::optional<KeyEquivalent> key;
  };
  const Case cases[] = {
      {"Alt+F5", KeyEquivalent{"F5", false, false, true, false}},
      {"Shift+Tab", std::nullopt},
      {"Alt+A", std::nullopt},
      {"Cmd+Delete", KeyEquivalent{"Backspace", true, false, false, false}},
      {"Cmd+Backspace", KeyEquivalent{"Backspace", true, false, false, false}},
      {"Cmd+F25", std::nullopt},
      {"Cmd+Shift+Z", KeyEquivalent{"z", true, false, false, true}},
      {"Ctrl+7", KeyEquivalent{"7", false, true, false, false}},
      {"Cmd+[", KeyEquivalent{"[", true, false, false, false}},
      {"Cmd+Enter", KeyEquivalent{"Enter", true, false, false, false}},
      {"Cmd+Home", std::nullopt},
      {"F12", KeyEquivalent{"F12", false, false, false, false}},
  };
  for (const auto& c : cases) {
    auto chord = Chord::parse(c.shortcut);
    ASSERT_TRUE(chord) << c.shortcut;
    EXPECT_EQ(key_equivalent(*chord), c.key) << c.shortcut;
  }
}

TEST(MenuBackend, BuildsWithUniqueIdsEscapedTitlesAndRoles) {
  auto kit = std::make_shared<RecordingKit>();
  KitBackend backend(kit);
  backend.sync(sample_bar());
  EXPECT_TRUE(backend.installed());
  const int copy = kit->find("edit.copy"), copy2 = kit->find("edit.copy#2");
  ASSERT_NE(copy, 0);
  ASSERT_NE(copy2, 0);
  EXPECT_EQ(kit->items[copy2].title, "Copy && Paste");
  EXPECT_EQ(kit->items[kit->find("view.grid")].checked, false);
  EXPECT_EQ(kit->items[copy].key, (KeyEquivalent{"c", true, false, false, false}));
  EXPECT_EQ(kit->items[kit->find("tool.brush")].key, std::nullopt);
  const std::vector<std::string> tail = {"install bar", "windows menu 6", "help menu 10"};
  ASSERT_GE(kit->calls.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(kit->calls.end() - 3, kit->calls.end()), tail);
  EXPECT_NE(std::find(kit->calls.begin(), kit->calls.end(), "submenu Empty in 1 disabled"), kit->calls.end());
  EXPECT_NE(std::find(kit->calls.begin(), kit->calls.end(), "system 4 \"Zoom\" in 6"), kit->calls.end());
}

TEST(MenuBackend, UpdatesInPlaceOrRebuilds) {
  auto kit = std::make_shared<RecordingKit>();
  KitBackend backend(kit);
  MenuBar bar = sample_bar();
  backend.sync(bar);
  const auto built_key = backend.last_structure_key();

  struct Case {
    const char* what;
    void (*change)(MenuBar&);
    bool rebuilds;
  };
  const Case cases[] = {
      {"label", [](MenuBar& b) { item_at(b, 0, 0).label = "Duplicate"; }, false},
      {"enabled", [](MenuBar& b) { item_at(b, 1, 2).enabled = false; }, false},
      {"check mark", [](MenuBar& b) { item_at(b, 0, 3).checked = true; }, false},
      {"shortcut", [](MenuBar& b) { item_at(b, 0, 0).shortcut = "Cmd+D"; }, true},
      {"new item", [](MenuBar& b) { b.menus[1].nodes.push_back(item("window.new", "New")); }, true},
      {"submenu title", [](MenuBar& b) { std::get<Submenu>(b.menus[0].nodes[4].value).title = "Recent"; }, true},
  };
  for (const auto& c : cases) {
    MenuBar changed = sample_bar();
    backend.sync(changed);  // back to the sample
    kit->calls.clear();
    c.change(changed);
    backend.sync(changed);
    const bool rebuilt = !kit->calls.empty() && kit->calls.front() == "remove bar";
    EXPECT_EQ(rebuilt, c.rebuilds) << c.what;
    EXPECT_EQ(backend.last_structure_key() != built_key, c.rebuilds) << c.what;
  }
  // In place, only what changed reaches the kit; a repeated command id
  // takes the later item's label in every entry.
  kit = std::make_shared<RecordingKit>();
  KitBackend fresh(kit);
  MenuBar relabelled = sample_bar();
  fresh.sync(relabelled);
  kit->calls.clear();
  item_at(relabelled, 0, 1).label = "Copy A&B";
  fresh.sync(relabelled);
  const int copy = kit->find("edit.copy"), copy2 = kit->find("edit.copy#2");
  EXPECT_EQ(kit->calls, (std::vector<std::string>{"title " + std::to_string(copy) + " \"Copy A&&B\"",
                                                  "title " + std::to_string(copy2) + " \"Copy A&&B\""}))
      << "every entry of a repeated command id";
}

TEST(MenuBackend, DrainTurnsChoicesIntoEvents) {
  auto kit = std::make_shared<RecordingKit>();
  KitBackend backend(kit);
  backend.sync(sample_bar());
  backend.choose("edit.copy#2", false, false, false, false, false);
  backend.choose("edit.copy", true, false, false, false, true);     // its key equivalent
  backend.choose("edit.copy", false, false, false, false, true);    // keyboard inside the open menu
  backend.choose("window.minimize", true, false, false, false, true);
  backend.choose("app.hide", true, false, false, false, true);
  backend.choose("tool.brush", false, false, false, false, true);   // a chord without Cmd or Ctrl
  backend.choose("unknown.id", true, false, false, false, true);
  const std::vector<Event> expected = {
      Event{Event::Chosen{"edit.copy"}},
      Event{Event::Key{*Chord::parse("Cmd+C")}},
      Event{Event::Chosen{"edit.copy"}},
      Event{Event::Chosen{"window.minimize"}},
      Event{Event::Key{*Chord::parse("B")}},
  };
  EXPECT_EQ(backend.drain(), expected);
  EXPECT_EQ(kit->calls.back(), "hide application");
  EXPECT_TRUE(backend.drain().empty());
}

}  // namespace
}  // namespace quorvantis::platform::native_menu
