// The native menu arrangement and its synchronisation, against a recording
// back end: the application menu, the platform chords and their clashes,
// the Window and Help menus, the Language submenu, and when the bar is
// rebuilt, what a choice or a key equivalent does in the next frame.

#include "quorvantis/ui/app/native_menu.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app_harness.h"
#include "quorvantis/base/log.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/context.h"

namespace quorvantis::ui::native_menu {
namespace {

using menus::MenuItem;
using test_support::AppHarness;
using test_support::small_document;

MenuItem row(std::string id, std::vector<std::string> path, std::optional<std::string> shortcut = {},
             bool enabled = true) {
  return MenuItem{std::move(id), "x", std::move(path), std::move(shortcut), std::nullopt, enabled, std::nullopt};
}

const Menu* menu_with(const MenuBar& bar, MenuRole role) {
  auto it = std::ranges::find(bar.menus, role, &Menu::role);
  return it == bar.menus.end() ? nullptr : &*it;
}

const Item* item_with(const MenuBar& bar, std::string_view id) {
  for (const Item* i : bar.items())
    if (i->id == id) return i;
  return nullptr;
}

// Node kinds of a list in short: "i:id", "-", "[title]", "s<n>".
std::vector<std::string> shape(const std::vector<Node>& nodes) {
  std::vector<std::string> out;
  for (const Node& n : nodes) {
    if (const auto* i = std::get_if<Item>(&n.value)) out.push_back("i:" + i->id);
    else if (std::holds_alternative<Separator>(n.value)) out.push_back("-");
    else if (const auto* s = std::get_if<Submenu>(&n.value)) out.push_back("[" + s->title + "]");
    else out.push_back("s" + std::to_string(static_cast<int>(std::get<System>(n.value).kind)));
  }
  return out;
}

TEST(NativeMenuLayout, DefaultShortcutsGiveFourClashes) {
  AppHarness h;
  h.session().add_document(small_document("a"), std::nullopt);
  const Layout layout = quorvantis_layout(menus::menu_items(h.app()), i18n::Lang::english(), "auto");
  const std::vector<Clash> expected{
      {"layer.hideLayers", "Cmd+,", "Settings", "Settings has no shortcut"},
      {"view.extras", "Cmd+H", "Hide", "Hide moves to ⌃⌘H"},
      {"file.close", "Cmd+W", "Close Window", "no system Close Window item"},
      {"image.adjustments.curves", "Cmd+M", "Minimize", "Minimize moves to ⌃⌘M"},
  };
  EXPECT_EQ(layout.clashes, expected);
  const MenuBar& bar = layout.bar;
  ASSERT_FALSE(bar.menus.empty());
  EXPECT_EQ(bar.menus[0].title, "Ambrelune");
  EXPECT_EQ(bar.menus[0].role, MenuRole::App);
  EXPECT_EQ(item_with(bar, "app.hide")->shortcut, "Ctrl+Cmd+H");
  EXPECT_EQ(item_with(bar, "file.exit")->shortcut, "Cmd+Q");
  EXPECT_EQ(item_with(bar, "file.exit")->label, "Quit Ambrelune");
  EXPECT_EQ(item_with(bar, "window.minimize")->shortcut, "Ctrl+Cmd+M");
  const Menu* window = menu_with(bar, MenuRole::Window);
  ASSERT_TRUE(window);
  EXPECT_EQ(shape(window->nodes)[1], "s4") << "Minimize, then Zoom";
  EXPECT_EQ(shape(window->nodes).back(), "s5") << "Bring All to Front last";
  const auto file = std::ranges::find(bar.menus, "File", &Menu::title);
  ASSERT_NE(file, bar.menus.end());
  EXPECT_FALSE(std::ranges::any_of(file->nodes, [](const Node& n) { return std::holds_alternative<System>(n.value); }));
  // Settings keeps its pages, none with Cmd+,; the Language submenu follows it.
  const auto app_shape = shape(bar.menus[0].nodes);
  const auto settings = std::ranges::find(app_shape, "[Settings]");
  ASSERT_NE(settings, app_shape.end());
  EXPECT_EQ(*(settings + 1), "[Language]");
  for (const std::string& id : node_ids(bar.menus[0].nodes[settings - app_shape.begin()]))
    EXPECT_NE(item_with(bar, id)->shortcut, std::optional<std::string>("Cmd+,")) << id;
}

TEST(NativeMenuLayout, EdgeCases) {
  const auto english = i18n::Lang::english();
  {
    // No About, Exit or Preferences: Services first, no Quit; an empty
    // menu goes, an empty Help menu stays; the Window menu is made.
    const Layout l = quorvantis_layout({row("a", {"File"}), row("help.about", {"Help"})}, english, "auto");
    EXPECT_EQ(shape(l.bar.menus[0].nodes)[1], "i:help.about") << "after the Language submenu";
    const Layout bare = quorvantis_layout({row("a", {"File"})}, english, "auto");
    const auto app = shape(bare.bar.menus[0].nodes);
    EXPECT_EQ(app.front(), "[Language]") << "first when there is no Settings entry";
    EXPECT_EQ(app[1], "s0") << "Services with no separator before it";
    EXPECT_FALSE(item_with(bare.bar, "file.exit"));
    std::vector<std::string> titles;
    for (const Menu& m : bare.bar.menus) titles.push_back(m.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Ambrelune", "File", "Window", "Help"}));
    EXPECT_EQ(shape(menu_with(l.bar, MenuRole::Help)->nodes), std::vector<std::string>{})
        << "a Help menu with only About stays, empty";
  }
  {
    // The later binding of a chord owns it; "Cmd+," on a settings page is
    // no clash; a first enabled page with its own shortcut keeps it.
    const Layout l = quorvantis_layout({row("one", {"File"}, "Cmd+H"), row("two", {"Image"}, "Cmd+H"),
                                        row("p.off", {"Edit", "Preferences"}, std::nullopt, false),
                                        row("p.first", {"Edit", "Preferences"}, "Cmd+K"),
                                        row("p.page", {"Edit", "Preferences"}, "Cmd+,")},
                                       english, "auto");
    ASSERT_EQ(l.clashes.size(), 1u);
    EXPECT_EQ(l.clashes[0], (Clash{"two", "Cmd+H", "Hide", "Hide moves to ⌃⌘H"}));
    EXPECT_EQ(item_with(l.bar, "p.first")->shortcut, "Cmd+K");
    EXPECT_FALSE(item_with(l.bar, "p.off")->shortcut);
  }
  {
    // A settings page with no shortcut gets Cmd+, unless another command
    // holds it; both Hide chords taken; Minimize and Quit taken.
    const Layout free = quorvantis_layout({row("p.a", {"Edit", "Preferences"})}, english, "auto");
    EXPECT_EQ(item_with(free.bar, "p.a")->shortcut, "Cmd+,");
    EXPECT_EQ(shape(menu_with(free.bar, MenuRole::Window)->nodes).front(), "s3") << "the system Minimize";
    const Layout l = quorvantis_layout({row("p.a", {"Edit", "Preferences"}), row("x", {"File"}, "Cmd+,"),
                                        row("h1", {"File"}, "Cmd+H"), row("h2", {"File"}, "Ctrl+Cmd+H"),
                                        row("m1", {"File"}, "Cmd+M"), row("m2", {"File"}, "Ctrl+Cmd+M"),
                                        row("q", {"File"}, "Cmd+Q"), row("file.exit", {"File"}, "Cmd+Shift+Q"),
                                        row("o", {"File"}, "Cmd+Alt+H")},
                                       english, "auto");
    EXPECT_FALSE(item_with(l.bar, "p.a")->shortcut);
    EXPECT_FALSE(item_with(l.bar, "app.hide")->shortcut);
    EXPECT_FALSE(item_with(l.bar, "window.minimize")->shortcut);
    EXPECT_FALSE(item_with(l.bar, "file.exit")->shortcut);
    std::vector<std::string> messages;
    for (const Clash& c : l.clashes) messages.push_back(c.message);
    EXPECT_EQ(messages, (std::vector<std::string>{"Settings has no shortcut", "Hide has no shortcut",
                                                  "AppKit's Hide Others keeps ⌥⌘H", "Quit has no shortcut",
                                                  "Minimize has no shortcut"}));
  }
  {
    // The Theme submenu and the toggle become Appearance; the language
    // ticks compare the preference text exactly.
    const Layout l = quorvantis_layout({row("window.theme.pro", {"Window", "Theme"}),
                                        row("window.theme.toggle", {"Window"}), row("w", {"Window"})},
                                       english, "EN");
    const auto app = shape(l.bar.menus[0].nodes);
    EXPECT_EQ(app.front(), "[Language]");
    EXPECT_EQ(app[1], "[Appearance]");
    const auto& appearance = std::get<Submenu>(l.bar.menus[0].nodes[1].value);
    EXPECT_EQ(shape(appearance.children), (std::vector<std::string>{"i:window.theme.pro", "-", "i:window.theme.toggle"}));
    for (const Item* i : l.bar.items())
      if (i->id.starts_with("app.language.")) EXPECT_EQ(i->checked, false) << i->id;
    const Layout fr = quorvantis_layout({row("a", {"File"})}, english, "fr");
    EXPECT_EQ(item_with(fr.bar, "app.language.fr")->checked, true);
    EXPECT_EQ(item_with(fr.bar, "app.language.fr")->label, "Français");
  }
}

// Records every bar it is given and hands out queued events.
struct RecordingBackend final : Backend {
  std::shared_ptr<std::vector<MenuBar>> bars = std::make_shared<std::vector<MenuBar>>();
  std::shared_ptr<std::deque<native_menu::Event>> queued = std::make_shared<std::deque<native_menu::Event>>();
  void sync(const MenuBar& bar) override { bars->push_back(bar); }
  std::vector<native_menu::Event> drain() override {
    std::vector<native_menu::Event> out(queued->begin(), queued->end());
    queued->clear();
    return out;
  }
};

struct NativeHarness {
  RecordingBackend* backend = nullptr;
  std::shared_ptr<std::vector<MenuBar>> bars;
  std::shared_ptr<std::deque<native_menu::Event>> queued;
  std::unique_ptr<AppHarness> h;
  NativeHarness() {
    auto b = std::make_unique<RecordingBackend>();
    bars = b->bars;
    queued = b->queued;
    Services services;
    services.native_menu = std::make_shared<NativeMenu>(std::move(b));
    h = std::make_unique<AppHarness>(std::move(services));
    h->session().add_document(small_document("a"), std::nullopt);
    h->settle();
  }
};

TEST(NativeMenuSync, RebuildsOnlyWhenSomethingMoved) {
  std::vector<std::string> lines;
  auto previous = base::log::set_sink([&](const base::log::Record& r) {
    if (r.target == "quorvantis_ui::native_menu") lines.push_back(std::string(r.message));
  });
  NativeHarness n;
  auto& h = *n.h;
  ASSERT_FALSE(n.bars->empty()) << "the first frame installs the bar";
  EXPECT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "menu: Cmd+H is Hide on macOS and view.extras in Ambrelune; Hide moves to ⌃⌘H");
  const std::size_t built = n.bars->size();
  h.frame();
  h.frame();
  EXPECT_EQ(n.bars->size(), built) << "quiet frames cost one hash";

  // A state change (rulers) and a key press each give one new bar; the
  // clash lines are not written again.
  const std::uint64_t before = state_hash(h.app(), std::nullopt);
  h.app().state.view_options.rulers = !h.app().state.view_options.rulers;
  EXPECT_NE(state_hash(h.app(), std::nullopt), before);
  h.frame();
  EXPECT_EQ(n.bars->size(), built + 1);
  // A key press marks its frame; the frame after it, unmarked, differs
  // again; then the bar rests.
  h.shell().key(Key::F12);
  h.frame();
  EXPECT_EQ(n.bars->size(), built + 2);
  h.frame();
  h.frame();
  EXPECT_EQ(n.bars->size(), built + 3);
  EXPECT_EQ(lines.size(), 4u);
  base::log::set_sink(std::move(previous));
}

TEST(NativeMenuSync, ChoicesKeysAndTheModalRule) {
  NativeHarness n;
  auto& h = *n.h;
  // A chosen entry runs in the next frame's logic step and the bar follows.
  const bool rulers = h.app().state.view_options.rulers;
  const std::size_t built = n.bars->size();
  n.queued->push_back(native_menu::Event{native_menu::Event::Chosen{"view.rulers"}});
  h.frame();
  EXPECT_NE(h.app().state.view_options.rulers, rulers);
  EXPECT_EQ(n.bars->size(), built + 1);

  // A key equivalent comes back as keys for the shortcut handling: Cmd+R
  // toggles the rulers back.
  n.queued->push_back(native_menu::Event{native_menu::Event::Key{*Chord::parse("Cmd+R")}});
  h.frame();
  h.frame();
  EXPECT_EQ(h.app().state.view_options.rulers, rulers);

  // Minimize always minimises; under a modal dialog other choices are
  // dropped and their entries shown disabled, zoom excepted.
  h.app().state.open_dialog(state::DialogKind::About, base::JsonValue::object());
  n.queued->push_back(native_menu::Event{native_menu::Event::Chosen{"view.rulers"}});
  n.queued->push_back(native_menu::Event{native_menu::Event::Chosen{"window.minimize"}});
  const FrameOutput out = h.frame();
  EXPECT_TRUE(out.minimize_requested);
  EXPECT_EQ(h.app().state.view_options.rulers, rulers) << "dropped, not run";
  const MenuBar& bar = n.bars->back();
  EXPECT_FALSE(item_with(bar, "view.rulers")->enabled);
  EXPECT_TRUE(item_with(bar, "view.zoomIn")->enabled);
}

}  // namespace
}  // namespace quorvantis::ui::native_menu
