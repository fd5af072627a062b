// Menus and shortcuts: the menu table and list, the router, the enable and
// check rules, the binding table and its focus filter, the keyboard steps,
// the search ranks, the navigation state and the in-window bar driven with
// synthetic pointer and key events in the null shell.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app_harness.h"
#include "quorvantis/ui/app/menu_nav.h"
#include "quorvantis/ui/app/menu_table.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/app/native_menu.h"
#include "quorvantis/ui/app/shortcut_dispatch.h"
#include "quorvantis/ui/context.h"

namespace quorvantis::ui {
namespace {

using menus::MenuItem;
using test_support::AppHarness;
using test_support::small_document;
using Json = nlohmann::json;

const MenuItem* find(const std::vector<MenuItem>& items, std::string_view id) {
  for (const MenuItem& m : items)
    if (m.id == id) return &m;
  return nullptr;
}

std::ptrdiff_t index_of(const std::vector<MenuItem>& items, std::string_view id) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].id == id) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

// ---- the tables ----

TEST(MenuTable, ShapeOfBothTables) {
  std::size_t commands = 0, separators = 0, shortcuts = 0, dialogs = 0;
  std::vector<std::string_view> tops;
  for (const menus::TableRow& r : menus::kMenuTable) {
    if (r.separator()) {
      ++separators;
    } else {
      ++commands;
      shortcuts += !r.shortcut.empty();
      dialogs += r.label.ends_with("…");
    }
    if (std::ranges::find(tops, r.path_names[0]) == tops.end()) tops.push_back(r.path_names[0]);
    EXPECT_EQ(r.separator(), r.label == "---") << r.id;
    EXPECT_TRUE(r.shortcut.empty() || shortcuts::parse(r.shortcut)) << r.id << " " << r.shortcut;
  }
  EXPECT_EQ(commands, 629u);
  EXPECT_EQ(separators, 138u);
  EXPECT_EQ(shortcuts, 85u);
  EXPECT_EQ(dialogs, 243u);
  EXPECT_EQ(tops, (std::vector<std::string_view>{"File", "Edit", "Image", "Layer", "Type", "Select", "Filter", "View",
                                                 "Window"}));
  EXPECT_EQ(menus::menu_row("filter.blur.gaussianBlur")->label, "Gaussian Blur…");
  EXPECT_EQ(menus::menu_row("layer.delete")->label, "Layer");
  EXPECT_EQ(menus::menu_row("window.arrange.twoUpVertical")->label, "2-up Vertical");
  EXPECT_EQ(menus::kUiCommands.size(), 50u);
}

// ---- the menu list ----

TEST(MenuList, RecentFilesHiddenEntriesShortcutsAndColours) {
  AppHarness h;
  auto& prefs = h.session().prefs;
  prefs.interface.show_menu_colors = false;
  prefs.menus.colors["file.new"] = "red";
  {
    const auto items = menus::menu_items(h.app());
    const std::ptrdiff_t open_as = index_of(items, "file.openAs");
    ASSERT_GE(open_as, 0);
    const MenuItem& clear = items[open_as + 1];
    EXPECT_EQ(clear.id, "file.clearRecent") << "no recent files: no rows and no separator";
    EXPECT_FALSE(clear.enabled);
    EXPECT_EQ(clear.path, (std::vector<std::string>{"File", "Open Recent"}));
    EXPECT_FALSE(find(items, "file.new")->color) << "colours stay off";
    EXPECT_EQ(std::ranges::count_if(items, [](const MenuItem& m) { return m.id == "edit.keyboardShortcuts"; }), 2);
    // The Help menu: the link, a separator, then the rest.
    const std::ptrdiff_t site = index_of(items, "help.website");
    ASSERT_GE(site, 0);
    EXPECT_EQ(items[site + 1].id, "---");
    EXPECT_EQ(items[site + 1].path, std::vector<std::string>{"Help"});
    EXPECT_EQ(items[site + 2].id, "help.systemInfo");
    EXPECT_EQ(items[index_of(items, "view.flipHorizontal") + 1].id, "view.resetView");
    EXPECT_EQ(find(items, "view.resetView")->path, std::vector<std::string>{"View"});
    EXPECT_EQ(find(items, "window.theme.studio")->path, (std::vector<std::string>{"Window", "Theme"}));
    EXPECT_FALSE(find(items, "window.toggle.layers")) << "the same as Window > Layers";
    EXPECT_EQ(find(items, "view.screenMode.cycle")->path, std::vector<std::string>{});
    EXPECT_EQ(find(items, "file.export.quickExportAsPng")->label, "Quick Export as PNG");
  }
  h.app().state.recent_files = {"/photos/a.psd", "/photos/b.png"};
  prefs.menus.hidden = {"file.openAs", "help.about", "file.openRecent.1"};
  prefs.shortcuts["file.new"] = "";
  prefs.shortcuts["file.close"] = "F9";
  prefs.interface.show_menu_colors = true;
  prefs.export_.quick_export_format = engine::prefs::QuickExportFormat::Webp;
  const auto items = menus::menu_items(h.app());
  EXPECT_FALSE(find(items, "file.openAs"));
  EXPECT_FALSE(find(items, "help.about"));
  EXPECT_FALSE(find(items, "file.openRecent.1"));
  const std::ptrdiff_t first = index_of(items, "file.openRecent.0");
  ASSERT_GE(first, 0) << "Open Recent stays where the hidden Open As was";
  EXPECT_EQ(items[first].label, "a.psd");
  EXPECT_EQ(items[first + 1].id, "---");
  EXPECT_TRUE(items[first + 2].enabled);
  EXPECT_FALSE(find(items, "file.new")->shortcut) << "an empty custom text removes the shortcut";
  EXPECT_EQ(find(items, "file.close")->shortcut, "F9");
  EXPECT_EQ(find(items, "file.new")->color, "red");
  EXPECT_EQ(find(items, "file.export.quickExportAsPng")->label, "Quick Export as WebP");
}

TEST(MenuList, RowsWithoutACommandStayDisabledWithTheirShortcut) {
  AppHarness h;
  const auto items = menus::menu_items(h.app());
  const menus::TableRow* dead = nullptr;
  for (const menus::TableRow& r : menus::kMenuTable)
    if (!r.separator() && !r.shortcut.empty() && !menus::is_live(r.id)) dead = &r;
  ASSERT_TRUE(dead) << "every row with a shortcut has a command";
  const MenuItem* row = find(items, dead->id);
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->enabled);
  EXPECT_EQ(row->shortcut, dead->shortcut);
  EXPECT_TRUE(find(items, "file.open")->enabled);
}

TEST(MenuList, EngineCommandsMatchingALabelUpToTheEllipsisAreNotRepeated) {
  AppHarness h;
  const auto items = menus::menu_items(h.app());
  std::vector<std::string> seen;
  for (const MenuItem& m : items) {
    if (m.id == "---" || m.id == "edit.keyboardShortcuts") continue;
    EXPECT_EQ(std::ranges::count(seen, m.id), 0) << m.id;
    seen.push_back(m.id);
  }
}

// ---- the router ----

TEST(MenuRouter, InterfaceCommandsAndTheirTexts) {
  AppHarness h;
  h.settle();
  QuorvantisApp& app = h.app();
  Context& ctx = h.ctx();
  auto run = [&](std::string_view id, Json params = Json::object()) {
    return menus::invoke(app, ctx, id, base::json::Value(std::move(params)));
  };
  struct Case {
    std::string_view id;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{{"window.toggle.sidebar", "unknown panel in window.toggle.sidebar"},
                                          {"file.openRecent.3", "no such recent file"},
                                          {"file.openRecent.x", "no such recent file"},
                                          {"app.language.xx", "unknown UI language `xx`"},
                                          {"window.newWindowForDocument", "no document"},
                                          {"layer.layerStyle.dropShadow", "no active layer"}}) {
    auto r = run(c.id);
    ASSERT_FALSE(r) << c.id;
    EXPECT_EQ(r.error(), c.error) << c.id;
  }
  const bool rulers = app.state.view_options.rulers;
  EXPECT_EQ(run("view.rulers")->get(), Json(!rulers));
  // Show/Hide All Panels twice restores exactly what was shown.
  app.state.panels.dock = false;
  const state::Panels before = app.state.panels;
  run("window.togglePanels");
  EXPECT_FALSE(app.state.panels.toolbar || app.state.panels.options_bar || app.state.panels.dock);
  run("window.togglePanels");
  EXPECT_EQ(app.state.panels, before);
  // A panel alias toggles its panel through invoke again.
  const bool layers = app.state.panels.layers;
  run("window.panel.layers");
  EXPECT_EQ(app.state.panels.layers, !layers);
  EXPECT_EQ(menus::checked(app, "window.panel.swatches"), menus::checked(app, "window.toggle.color"));
  // Themes: the next in order, and a name.
  app.state.theme = ThemeKind::Classic;
  run("window.theme.toggle");
  EXPECT_EQ(app.state.theme, ThemeKind::Pro);
  run("window.theme.studioLight");
  EXPECT_EQ(app.state.theme, ThemeKind::StudioLight);
  EXPECT_EQ(menus::checked(app, "window.theme.studioLight"), true);
  EXPECT_EQ(menus::checked(app, "window.theme.nonsense"), false);
  // Workspaces: the panel set, and a reset that keeps the name.
  EXPECT_EQ(run("window.workspace.photography")->get(), (Json{{"workspace", "Photography"}}));
  EXPECT_TRUE(app.state.panels.history && app.state.panels.navigator && !app.state.panels.color);
  app.state.panels.history = false;
  EXPECT_EQ(run("window.workspace.resetWorkspace")->get(), (Json{{"workspace", "Photography"}}));
  EXPECT_TRUE(app.state.panels.history);
  EXPECT_EQ(menus::checked(app, "window.workspace.photography"), true);
  EXPECT_EQ(menus::checked(app, "window.workspace.essentials"), false);
  // Dialog openers answer the dialog's number, only without parameters.
  const auto dialog = run("file.new");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(app.state.dialogs.back().id, dialog->get()["dialog"].get<std::uint64_t>());
  EXPECT_EQ(app.state.dialogs.back().kind, state::DialogKind::NewDocument);
  const std::size_t dialogs = app.state.dialogs.size();
  auto direct = run("image.variables.define", Json{{"defs", Json::array()}});
  EXPECT_EQ(app.state.dialogs.size(), dialogs) << "with parameters it goes to the command entry";
  run("image.variables.define");
  EXPECT_EQ(app.state.dialogs.back().params.get()["__page"], "define");
  EXPECT_EQ(run("window.panel.timeline")->get(), (Json{{"open", true}}));
}

TEST(MenuRouter, RecentFilesOpenThroughTheRouter) {
  test_support::TempDir dir;
  const std::string path = dir.write("shot.png", test_support::png_bytes(4, 3, 200, 10, 10));
  AppHarness h(test_support::importing_services(), false);
  h.settle();
  h.app().state.recent_files = {path};
  auto r = menus::invoke(h.app(), h.ctx(), "file.openRecent.+0", base::json::Value(Json::object()));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(h.session().docs.size(), 1u);
  EXPECT_TRUE(menus::invoke(h.app(), h.ctx(), "file.clearRecent", base::json::Value(Json::object())));
  EXPECT_TRUE(h.app().state.recent_files.empty());
}

// ---- enable and check rules ----

TEST(MenuRules, EnabledWithAndWithoutADocument) {
  AppHarness h;
  h.settle();
  QuorvantisApp& app = h.app();
  for (std::string_view id : {"view.zoomIn", "file.save", "view.proofSetup.workingCmyk", "window.newWindowForDocument",
                              "window.workspace.deleteWorkspace", "type.editText"})
    EXPECT_FALSE(menus::is_enabled(app, id)) << id;
  for (std::string_view id : {"file.open", "help.about", "window.toggle.layers", "file.openRecent.7", "view.rulers"})
    EXPECT_TRUE(menus::is_enabled(app, id)) << id;
  EXPECT_EQ(menus::checked(app, "image.mode.rgb"), false) << "no document: present but false";
  EXPECT_FALSE(menus::checked(app, "image.mode.colorTable"));
  app.session.prefs.workspaces["Mine"] = base::JsonValue(Json::object());
  EXPECT_TRUE(menus::is_enabled(app, "window.workspace.deleteWorkspace"));
  h.session().add_document(small_document("A"), std::nullopt);
  EXPECT_TRUE(menus::is_enabled(app, "view.zoomIn"));
  EXPECT_TRUE(menus::is_enabled(app, "view.proofSetup.workingCmyk"));
  EXPECT_EQ(menus::checked(app, "image.mode.rgb"), true);
  EXPECT_EQ(menus::checked(app, "image.mode.bits8"), true);
  EXPECT_EQ(menus::checked(app, "image.mode.cmyk"), false);
  app.state.tool = state::Tool::Move;
  EXPECT_FALSE(menus::is_enabled(app, "tools.increaseBrushHardness"));
  app.state.tool = state::Tool::Smudge;
  EXPECT_TRUE(menus::is_enabled(app, "tools.increaseBrushHardness"));
}

TEST(MenuRules, ModalRule) {
  AppHarness h;
  QuorvantisApp& app = h.app();
  EXPECT_TRUE(menus::modal_allows(app, "file.save"));
  app.state.open_dialog(state::DialogKind::About, base::JsonValue(Json::object()));
  EXPECT_FALSE(menus::modal_allows(app, "file.save"));
  EXPECT_TRUE(menus::modal_allows(app, "view.actualPixels"));
}

doc::Layer background_layer() {
  doc::Layer l = doc::Layer::raster("Background", test_support::kRgba8);
  l.locks.transparency = true;
  l.locks.position = true;
  return l;
}

TEST(MenuRules, DocumentStructureVetoes) {
  doc::Document lone = doc::Document::create("A", 8, 8, color::ColorMode::Rgb, color::SampleType::U8);
  lone.layers.push_back(background_layer());
  const doc::Layer* bg = &lone.layers[0];
  struct Case {
    std::string_view id;
    bool disabled;
  };
  for (const Case& c : std::vector<Case>{{"layer.mergeVisible", true},
                                          {"layer.flattenImage", true},
                                          {"layer.mergeDown", true},
                                          {"edit.puppetWarp", true},
                                          {"edit.freeTransform", true},
                                          {"edit.transform.scale", true},
                                          {"edit.transform.again", false},
                                          {"layer.layerStyle.globalLight", false},
                                          {"layer.layerStyle.dropShadow", true},
                                          {"layer.layerStyle.copyLayerStyle", true},
                                          {"layer.delete.hiddenLayers", true},
                                          {"layer.rasterize.type", true},
                                          {"layer.rasterize.layer", true},
                                          {"layer.combineShapes.unite", true},
                                          {"image.imageSize", false}})
    EXPECT_EQ(enable_rules::disabled_for(lone, bg, c.id), c.disabled) << c.id;
  lone.selection = raster::Surface::create(test_support::kRgba8);
  EXPECT_FALSE(enable_rules::disabled_for(lone, bg, "edit.freeTransform")) << "allowed with a selection";
  EXPECT_TRUE(enable_rules::disabled_for(lone, bg, "layer.mergeDown"));
  doc::Document two = lone;
  two.layers.push_back(doc::Layer::raster("Top", test_support::kRgba8));
  two.layers.back().visible = false;
  EXPECT_FALSE(enable_rules::disabled_for(two, nullptr, "layer.mergeVisible"));
  EXPECT_FALSE(enable_rules::disabled_for(two, nullptr, "layer.delete.hiddenLayers"));
}

// ---- bindings and dispatch ----

std::optional<std::string> bound(const std::vector<shortcut_dispatch::Binding>& table, Key key, Modifiers mods) {
  for (const auto& b : table)
    if (shortcuts::key_matches(b.chord, key, mods)) return b.id;
  return std::nullopt;
}

TEST(ShortcutBindings, OrderCustomTextsAndExtras) {
  AppHarness h;
  const Modifiers cmd = Modifiers::COMMAND();
  const Modifiers cmd_shift = cmd | Modifiers::SHIFT();
  auto table = shortcut_dispatch::bindings(h.app());
  EXPECT_EQ(bound(table, Key::Z, cmd), "edit.undo");
  EXPECT_EQ(bound(table, Key::Z, cmd_shift), "edit.redo");
  EXPECT_EQ(bound(table, Key::T, cmd), "edit.freeTransform");
  EXPECT_EQ(bound(table, Key::Equals, cmd), "view.zoomIn");
  EXPECT_EQ(bound(table, Key::F7, {}), "window.toggle.layers");
  EXPECT_EQ(bound(table, Key::Backspace, Modifiers::SHIFT()), "edit.fill");
  EXPECT_EQ(bound(table, Key::F, {}), "view.screenMode.cycle");
  auto& custom = h.session().prefs.shortcuts;
  custom["image.crop"] = "Cmd+T";
  custom["view.zoomIn"] = "";
  custom["window.panel.layers"] = "F2";
  custom["edit.fill"] = "Shift+F5";
  table = shortcut_dispatch::bindings(h.app());
  EXPECT_EQ(bound(table, Key::T, cmd), "image.crop") << "a custom shortcut wins its chord";
  EXPECT_NE(bound(table, Key::Equals, cmd), "view.zoomIn");
  EXPECT_EQ(bound(table, Key::F2, {}), "window.panel.layers");
  EXPECT_FALSE(bound(table, Key::F7, {})) << "rebinding the panel id takes F7 from its toggle";
  EXPECT_FALSE(bound(table, Key::Backspace, Modifiers::SHIFT()));
  for (std::size_t i = 0; i < table.size(); ++i)
    for (std::size_t j = i + 1; j < table.size(); ++j) EXPECT_FALSE(table[i].chord == table[j].chord) << table[i].id;
}

TEST(ShortcutBindings, FocusFilter) {
  using shortcut_dispatch::Focus;
  auto chord = [](std::string_view text) { return *shortcuts::parse(text); };
  struct Case {
    std::string_view text;
    bool free, widget, curve, text_entry;
  };
  for (const Case& c : std::vector<Case>{{"Cmd+S", true, true, true, true},
                                          {"F7", true, true, true, true},
                                          {"Cmd+C", true, true, true, false},
                                          {"Cmd+Alt+C", true, true, true, true},
                                          {"B", true, true, true, false},
                                          {"Space", true, false, false, false},
                                          {"Enter", true, false, false, false},
                                          {"Delete", true, true, false, false},
                                          {"Insert", true, true, true, false},
                                          {"Cmd+Left", true, true, true, false},
                                          {"F16", true, true, true, false}}) {
    EXPECT_EQ(shortcut_dispatch::allowed(Focus::Free, chord(c.text)), c.free) << c.text;
    EXPECT_EQ(shortcut_dispatch::allowed(Focus::Widget, chord(c.text)), c.widget) << c.text;
    EXPECT_EQ(shortcut_dispatch::allowed(Focus::CurveEditor, chord(c.text)), c.curve) << c.text;
    EXPECT_EQ(shortcut_dispatch::allowed(Focus::TextEntry, chord(c.text)), c.text_entry) << c.text;
  }
}

TEST(ShortcutDispatch, DisabledCommandsSayWhy) {
  AppHarness h;
  h.settle();
  shortcut_dispatch::dispatch(h.app(), h.ctx(), "edit.copyMerged");
  EXPECT_TRUE(h.app().state.status_error);
  EXPECT_TRUE(h.app().state.status.starts_with("Copy Merged is not available: ")) << h.app().state.status;
  h.app().state.tool = state::Tool::Move;
  shortcut_dispatch::dispatch(h.app(), h.ctx(), "tools.increaseBrushHardness");
  EXPECT_EQ(h.app().state.status,
            "tools.increaseBrushHardness is not available: the current tool has no brush tip")
      << "a command in no table is named by its id";
}

// ---- keyboard frames ----

TEST(Keyboard, ShortcutsAndToolLettersInFrames) {
  AppHarness h;
  h.settle();
  QuorvantisApp& app = h.app();
  const bool layers = app.state.panels.layers;
  h.shell().key(Key::F7);
  h.frame();
  EXPECT_EQ(app.state.panels.layers, !layers);
  struct Step {
    Key key;
    Modifiers mods;
    state::Tool expect;
  };
  app.state.tool = state::Tool::Brush;
  for (const Step& s : std::vector<Step>{{Key::M, {}, state::Tool::RectMarquee},
                                          {Key::M, {}, state::Tool::EllipseMarquee},
                                          {Key::M, Modifiers::SHIFT(), state::Tool::RectMarquee},
                                          {Key::M, Modifiers::COMMAND(), state::Tool::RectMarquee},
                                          {Key::L, {}, state::Tool::Lasso}}) {
    h.shell().key(s.key, s.mods);
    h.frame();
    EXPECT_EQ(app.state.tool, s.expect) << key_name(s.key);
  }
  // With the shift switch a plain press keeps the tool, Shift cycles.
  app.session.prefs.tools.use_shift_key_for_tool_switch = true;
  app.state.tool = state::Tool::EllipseMarquee;
  h.shell().key(Key::M);
  h.frame();
  EXPECT_EQ(app.state.tool, state::Tool::EllipseMarquee);
  h.shell().key(Key::M, Modifiers::SHIFT());
  h.frame();
  EXPECT_EQ(app.state.tool, state::Tool::RectMarquee);
  // A custom shortcut on a plain letter takes it from the tools.
  app.session.prefs.shortcuts["window.toggle.history"] = "B";
  const bool history = app.state.panels.history;
  h.shell().key(Key::B);
  h.frame();
  EXPECT_EQ(app.state.panels.history, !history);
  EXPECT_EQ(app.state.tool, state::Tool::RectMarquee);
}

// The polygonal lasso's corners take Backspace, Enter and Escape before the
// shortcuts and tool letters see them.
TEST(Keyboard, PolygonCornersTakeTheirKeys) {
  AppHarness h;
  h.settle();
  QuorvantisApp& app = h.app();
  app.state.tool = state::Tool::PolygonLasso;
  app.tool_input.polygon = {{1, 1}, {9, 1}, {9, 9}};
  app.tool_input.polygon_mode = "add";
  h.shell().key(Key::Backspace);
  h.frame();
  EXPECT_EQ(app.tool_input.polygon.size(), 2u);
  h.shell().key(Key::Backspace, Modifiers::SHIFT());
  h.frame();
  EXPECT_EQ(app.tool_input.polygon.size(), 2u) << "Shift held: not a corner key";
  h.shell().key(Key::Delete);
  h.frame();
  h.shell().key(Key::Delete);
  h.frame();
  EXPECT_TRUE(app.tool_input.polygon.empty());
  EXPECT_TRUE(app.tool_input.polygon_mode.empty()) << "the last corner takes the mode with it";
  app.tool_input.polygon = {{1, 1}, {9, 1}};
  h.shell().key(Key::Escape);
  h.frame();
  EXPECT_TRUE(app.tool_input.polygon.empty());
  app.tool_input.polygon = {{1, 1}, {9, 1}};
  h.shell().key(Key::Enter);
  h.frame();
  EXPECT_TRUE(app.tool_input.polygon.empty()) << "two corners close into nothing";
  EXPECT_EQ(app.state.tool, state::Tool::PolygonLasso);
}

TEST(Keyboard, ModalDialogsLeaveOnlyTheZoomKeys) {
  AppHarness h;
  h.settle();
  h.session().add_document(small_document("A"), std::nullopt);
  h.frame();
  QuorvantisApp& app = h.app();
  app.state.open_dialog(state::DialogKind::About, base::JsonValue(Json::object()));
  const bool layers = app.state.panels.layers;
  app.sync_views();
  const float zoom = app.state.views.at(0).zoom;
  h.shell().key(Key::F7);
  h.shell().key(Key::Equals, Modifiers::COMMAND());
  h.frame();
  EXPECT_EQ(app.state.panels.layers, layers);
  EXPECT_GT(app.state.views.at(0).zoom, zoom);
}

TEST(Keyboard, QuietFramesBuildNeitherList) {
  AppHarness h;
  h.settle();
  const auto lists = h.app().perf.menu_lists;
  const auto tables = h.app().perf.binding_tables;
  h.shell().move_to({300, 300});
  for (int i = 0; i < 5; ++i) h.frame();
  EXPECT_EQ(h.app().perf.menu_lists, lists);
  EXPECT_EQ(h.app().perf.binding_tables, tables);
  h.shell().key(Key::F7);
  h.frame();
  EXPECT_EQ(h.app().perf.binding_tables, tables + 1);
  EXPECT_EQ(h.app().perf.menu_lists, lists);
}

TEST(Keyboard, ClipboardEventsBecomeKeyPresses) {
  Context ctx;
  auto run = [&](std::vector<Event> events, bool skip = false) {
    RawInput raw;
    raw.events = std::move(events);
    shortcuts::clipboard_keys(ctx, skip, false, raw);
    std::string keys;
    for (const Event& e : raw.events)
      if (const auto* k = std::get_if<KeyEvent>(&e))
        keys += std::string(key_name(k->key)) + (k->pressed ? "+" : "-") + (k->modifiers.command ? "c " : " ");
    return keys;
  };
  EXPECT_EQ(run({CopyEvent{}, CutEvent{}}), "C+c X+c ");
  EXPECT_EQ(run({CopyEvent{}}, true), "") << "a focused text field keeps the toolkit's events";
  const Modifiers cmd = Modifiers::COMMAND();
  EXPECT_EQ(run({PasteEvent{"text"}}), "V+c ");
  EXPECT_EQ(run({KeyEvent{Key::V, std::nullopt, false, false, cmd}}), "V-c ") << "the paste was seen";
  EXPECT_EQ(run({KeyEvent{Key::V, std::nullopt, false, false, cmd}}), "V+c V-c ")
      << "a release with no paste before it brings its press";
  EXPECT_EQ(run({KeyEvent{Key::V, std::nullopt, true, false, cmd}}), "V+c ");
  EXPECT_EQ(run({KeyEvent{Key::V, std::nullopt, false, false, cmd}}), "V-c ") << "a press was seen: no second press";
}

// ---- search ----

TEST(MenuSearch, RanksAndResults) {
  const std::vector<std::string> path{"Filter", "Blur"};
  struct Case {
    std::string_view text;
    std::optional<int> rank;
  };
  for (const Case& c : std::vector<Case>{{"Blur", 0},
                                          {"Gaussian Blur…", 1},
                                          {"Unblurred", 2},
                                          {"Average", 3}})
    EXPECT_EQ(menus::search_rank("blur", c.text, path), c.rank) << c.text;
  EXPECT_EQ(menus::search_rank("gaussian blur", "Gaussian Blur…", {}), 0);
  EXPECT_EQ(menus::search_rank("gaussian blur", "Fast Gaussian Blur", {}), 2) << "no word is that long";
  EXPECT_EQ(menus::search_rank("flou", "Blur", {}), std::nullopt);

  AppHarness h;
  const auto items = menus::menu_items(h.app());
  const auto english = menus::search_items(items, "  GAUSSIAN ", i18n::Lang::english());
  ASSERT_FALSE(english.empty());
  EXPECT_EQ(english.front()->id, "filter.blur.gaussianBlur");
  const i18n::Lang fr = *i18n::Lang::from_code("fr");
  const std::string french_label(fr.catalog().plain("Gaussian Blur…").value_or(""));
  ASSERT_FALSE(french_label.empty());
  const std::string word = french_label.substr(0, french_label.find(' '));
  const auto french = menus::search_items(items, word, fr);
  EXPECT_TRUE(std::ranges::any_of(french, [](const MenuItem* m) { return m->id == "filter.blur.gaussianBlur"; }))
      << word;
  EXPECT_EQ(menus::search_items(items, "gaussian", fr).front()->id, "filter.blur.gaussianBlur");
  EXPECT_EQ(menus::search_items(items, "e", i18n::Lang::english()).size(), menus::kSearchLimit);
  const auto shortcuts_found = menus::search_items(items, "keyboard shortcuts", i18n::Lang::english());
  EXPECT_EQ(std::ranges::count_if(shortcuts_found, [](const MenuItem* m) { return m->id == "edit.keyboardShortcuts"; }),
            1);
  EXPECT_TRUE(menus::search_items(items, "   ", i18n::Lang::english()).empty());
}

// ---- navigation ----

TEST(MenuNav, StepsWrapAndSkipDisabledRows) {
  menu_nav::Nav nav;
  nav.begin_level(0, Id::make("level"));
  for (bool enabled : {false, true, true, false})
    nav.rows[0].push_back(menu_nav::Row{"x", Id::make("r"), Rect{}, enabled});
  nav.step(0, true);
  EXPECT_EQ(nav.highlight.at(0), 1u);
  nav.step(0, true);
  EXPECT_EQ(nav.highlight.at(0), 2u);
  nav.step(0, true);
  EXPECT_EQ(nav.highlight.at(0), 1u) << "wraps to the first enabled row";
  menu_nav::Nav empty;
  empty.step(0, false);
  EXPECT_TRUE(empty.highlight.empty());
  menu_nav::Nav up;
  up.begin_level(0, Id::make("level"));
  up.rows[0] = nav.rows[0];
  up.step(0, false);
  EXPECT_EQ(up.highlight.at(0), 2u) << "Up with no highlight takes the last enabled row";
  up.begin_level(1, Id::make("sub"));
  up.rows[1].push_back(menu_nav::Row{std::nullopt, Id::make("s"), Rect{}, false});
  up.step(1, true);
  EXPECT_EQ(up.highlight.size(), 1u) << "a level without enabled rows ignores the arrows";
}

// ---- the native menu model ----

MenuItem entry(std::string id, std::vector<std::string> path, std::string label = "x") {
  return MenuItem{std::move(id), std::move(label), std::move(path), std::nullopt, std::nullopt, true, std::nullopt};
}

TEST(NativeMenuModel, TreeSeparatorsTakeAndStructureKey) {
  using namespace native_menu;
  const std::vector<MenuItem> items{entry("a", {"Edit"}),          entry("t1", {"Edit", "Transform"}),
                                    entry("b", {"Edit"}),          entry("t2", {"Edit", "Transform"}),
                                    entry("---", {"Edit"}, "---"), entry("---", {"Edit"}, "---"),
                                    entry("c", {"Edit"}),          entry("---", {"Edit"}, "---"),
                                    entry("---", {"Edit", "Only"}, "---"), entry("free", {})};
  MenuBar bar = from_items({"Edit", "Help"}, items);
  ASSERT_EQ(bar.menus.size(), 2u);
  EXPECT_TRUE(bar.menus[1].nodes.empty());
  const auto& nodes = bar.menus[0].nodes;
  ASSERT_EQ(nodes.size(), 7u) << "a, Transform, b, separator, c, separator, Only";
  EXPECT_EQ(std::get<Item>(nodes[0].value).id, "a");
  EXPECT_EQ(node_ids(nodes[1]), (std::vector<std::string>{"t1", "t2"}));
  EXPECT_TRUE(std::holds_alternative<Separator>(nodes[3].value)) << "pairs fold into one";
  EXPECT_TRUE(std::get<Submenu>(nodes[6].value).children.empty()) << "a submenu of separators stays, empty";
  const std::vector<MenuItem> edges{entry("---", {"Edit"}, "---"), entry("a", {"Edit"}), entry("---", {"Edit"}, "---")};
  EXPECT_EQ(from_items({"Edit"}, edges).menus[0].nodes.size(), 1u) << "no leading or trailing separator";
  EXPECT_EQ(bar.items().size(), 5u);

  const std::uint64_t key = structure_key(bar);
  MenuBar relabelled = bar;
  relabelled.items()[0]->label = "other";
  relabelled.items()[0]->enabled = false;
  EXPECT_EQ(structure_key(relabelled), key) << "labels and enabled flags need no rebuild";
  MenuBar ticked = bar;
  ticked.items()[0]->checked = true;
  EXPECT_NE(structure_key(ticked), key);
  MenuBar bound = bar;
  bound.items()[0]->shortcut = "Cmd+A";
  EXPECT_NE(structure_key(bound), key);

  // A top-level match wins over a deeper one in an earlier submenu.
  const std::vector<MenuItem> nested{entry("x", {"File", "Sub"}), entry("x", {"File"})};
  MenuBar two = from_items({"File"}, nested);
  auto hit = take(two, [](const Node& n) {
    const auto* i = std::get_if<Item>(&n.value);
    return i && i->id == "x";
  });
  ASSERT_TRUE(hit);
  EXPECT_EQ(two.menus[0].nodes.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Submenu>(two.menus[0].nodes[0].value));
  two.tag_item("x", NodeRole::Quit);
  EXPECT_EQ(two.items()[0]->role, NodeRole::Quit);
}

TEST(NativeMenuModel, Chords) {
  using native_menu::Chord;
  const Chord h = *Chord::parse("Cmd+Alt+H");
  EXPECT_TRUE(h.cmd && h.alt && !h.ctrl && !h.shift);
  EXPECT_EQ(h.key, "H");
  EXPECT_EQ(Chord::parse("Cmd++")->key, "+");
  EXPECT_EQ(Chord::parse("Cmd+")->key, "+");
  for (std::string_view bad : {"A+B", "Cmd", "cmd+H"}) EXPECT_FALSE(Chord::parse(bad)) << bad;
  EXPECT_EQ(Chord::parse("Cmd+Ctrl+M")->portable(), "Ctrl+Cmd+M");
  const auto comma = Chord::parse("Cmd+,")->key_event(true);
  ASSERT_TRUE(comma);
  EXPECT_EQ(comma->key, Key::Comma);
  EXPECT_TRUE(comma->modifiers.command && comma->modifiers.mac_cmd);
  EXPECT_EQ(Chord::parse("F7")->key_event(false)->key, Key::F7);
  EXPECT_FALSE(Chord::parse("Hyper")->key_event(true));
}

// ---- the bar ----

Vec2 centre_of_title(AppHarness& h, std::size_t t) {
  auto record = menus::bar_record(h.ctx());
  EXPECT_TRUE(record);
  return record->titles.at(t).center();
}

TEST(MenuBar, PressDragReleaseClicksHoverAndKeys) {
  AppHarness h;
  h.settle();
  h.session().add_document(small_document("A", 2), std::nullopt);
  h.frame();
  QuorvantisApp& app = h.app();
  EXPECT_FALSE(menus::bar_record(h.ctx())->open) << "every menu closed";
  // Press on Window, drag onto a row, release: the row runs.
  const Vec2 window = centre_of_title(h, 8);
  h.shell().move_to(window);
  h.shell().press(window);
  h.frame();
  ASSERT_EQ(menus::bar_record(h.ctx())->open, 8u) << "the press opens the menu";
  h.frame();
  const menu_nav::Nav nav = menu_nav::Nav::load(h.ctx());
  ASSERT_FALSE(nav.rows.empty());
  const menu_nav::Row* layers_row = nullptr;
  for (const auto& row : nav.rows[0])
    if (row.command == "window.panel.layers") layers_row = &row;
  ASSERT_TRUE(layers_row);
  const bool layers = app.state.panels.layers;
  h.shell().move_to(layers_row->rect.center());
  h.frame();
  h.shell().release(layers_row->rect.center());
  h.frame();
  EXPECT_EQ(app.state.panels.layers, !layers);
  EXPECT_FALSE(menus::bar_record(h.ctx())->open) << "a chosen row closes the menu";
  // A click on Edit leaves it open; moving onto Image switches.
  h.shell().click(centre_of_title(h, 1));
  h.frame();
  h.frame();
  EXPECT_EQ(menus::bar_record(h.ctx())->open, 1u);
  h.shell().move_to(centre_of_title(h, 2));
  h.frame();
  h.frame();
  EXPECT_EQ(menus::bar_record(h.ctx())->open, 2u);
  EXPECT_TRUE(menu_nav::is_open(h.ctx()));
  // Keys: Left twice wraps from Image to File's neighbour, Escape closes.
  h.shell().key(Key::Left);
  h.frame();
  h.frame();
  EXPECT_EQ(menus::bar_record(h.ctx())->open, 1u);
  h.shell().key(Key::Escape);
  h.frame();
  EXPECT_FALSE(menus::bar_record(h.ctx())->open);
  // Keyboard alone: Left from File wraps to Help, then Down and Return.
  h.shell().click(centre_of_title(h, 0));
  h.frame();
  h.shell().key(Key::Left);
  h.frame();
  h.frame();
  EXPECT_EQ(menus::bar_record(h.ctx())->open, 9u);
}

TEST(MenuBar, AClickOnARowOverTheCanvasRunsIt) {
  AppHarness h;
  h.settle();
  h.session().add_document(small_document("A", 1, 2000, 2000), std::nullopt);
  h.frame();
  QuorvantisApp& app = h.app();
  app.state.tool = state::Tool::Brush;
  const bool layers = app.state.panels.layers;
  h.shell().click(centre_of_title(h, 8));  // Window
  h.frame();
  h.frame();
  const menu_nav::Nav nav = menu_nav::Nav::load(h.ctx());
  const menu_nav::Row* row = nullptr;
  for (const auto& r : nav.rows.at(0))
    if (r.command == "window.panel.layers") row = &r;
  ASSERT_TRUE(row);
  const std::size_t history = h.session().docs[0].history.entries().size();
  h.shell().click(row->rect.center());
  h.frame();
  EXPECT_EQ(app.state.panels.layers, !layers) << "the row under the pointer, not the canvas below, takes the click";
  EXPECT_EQ(h.session().docs[0].history.entries().size(), history) << "no brush stroke";
  EXPECT_FALSE(menus::bar_record(h.ctx())->open);
}

TEST(MenuBar, HelpSearchRunsTheFirstEnabledResultOnReturn) {
  AppHarness h;
  h.settle();
  QuorvantisApp& app = h.app();
  const bool rulers = app.state.view_options.rulers;
  h.shell().click(centre_of_title(h, 9));  // Help
  h.frame();
  h.frame();
  h.shell().type("Rulers");
  h.frame();
  h.frame();
  const menu_nav::Nav nav = menu_nav::Nav::load(h.ctx());
  ASSERT_FALSE(nav.rows.at(0).empty());
  EXPECT_EQ(nav.rows[0].front().command, "view.rulers") << "results come first, then the Help rows";
  h.shell().key(Key::Enter);
  h.frame();
  h.frame();
  EXPECT_EQ(app.state.view_options.rulers, !rulers);
  EXPECT_FALSE(menus::bar_record(h.ctx())->open);
  // Reopened, the query starts empty.
  h.shell().click(centre_of_title(h, 9));
  h.frame();
  h.frame();
  EXPECT_NE(menu_nav::Nav::load(h.ctx()).rows.at(0).front().command, "view.rulers");
}

TEST(MenuBar, TallMenusScrollBetweenArrows) {
  AppHarness h;
  h.shell().set_screen_size({900, 320});
  h.settle();
  h.shell().click(centre_of_title(h, 8));  // Window: far taller than the window
  h.frame();
  menu_nav::Nav nav = menu_nav::Nav::load(h.ctx());
  const float first_frame = nav.level_rects.at(0).height();
  h.frame();
  h.frame();
  nav = menu_nav::Nav::load(h.ctx());
  const Rect list = nav.level_rects.at(0);
  EXPECT_GE(list.height(), 64.0f);
  EXPECT_LT(list.height(), 320.0f);
  EXPECT_GT(nav.level_heights.at(0), list.height() + 0.5f) << "the content overflows";
  EXPECT_LT(list.height(), first_frame) << "the arrows take their slots from the second frame";
  const float top_row = nav.rows.at(0).front().rect.min.y;
  // Resting on the down arrow scrolls the list.
  h.shell().move_to({list.center().x, list.max.y + 8.0f});
  for (int i = 0; i < 10; ++i) h.frame();
  nav = menu_nav::Nav::load(h.ctx());
  EXPECT_LT(nav.rows.at(0).front().rect.min.y, top_row - 50.0f);
}

bool draws_text(const FrameOutput& out, std::string_view text) {
  for (const auto& s : out.shapes)
    if (const auto* t = std::get_if<TextShape>(&s.value); t && t->galley->text == text) return true;
  return false;
}

TEST(MenuBar, TicksDisabledRowsAndAMenuWithEverythingHidden) {
  AppHarness h;
  h.settle();
  h.session().add_document(small_document("A"), std::nullopt);
  h.frame();
  h.shell().click(centre_of_title(h, 2));  // Image
  h.frame();
  h.frame();
  // Hovering the Mode row opens its submenu.
  const menu_nav::Nav nav = menu_nav::Nav::load(h.ctx());
  const Id mode = nav.level_ids.at(0).with("sub").with("Mode");
  const auto row = std::ranges::find_if(nav.rows.at(0), [&](const menu_nav::Row& r) { return r.widget == mode; });
  ASSERT_NE(row, nav.rows[0].end());
  h.shell().move_to(row->rect.center());
  h.frame();
  FrameOutput out = h.frame();
  EXPECT_TRUE(draws_text(out, "✔ RGB Color")) << "Image > Mode ticks the document's mode";
  EXPECT_TRUE(draws_text(out, "   CMYK Color"));
  // Every Type entry hidden: the menu says so.
  auto& hidden = h.session().prefs.menus.hidden;
  for (const MenuItem& m : menus::menu_items(h.app()))
    if (!m.path.empty() && m.path[0] == "Type") hidden.push_back(m.id);
  h.shell().click(centre_of_title(h, 4));
  h.frame();
  out = h.frame();
  EXPECT_EQ(menus::bar_record(h.ctx())->open, 4u);
  EXPECT_TRUE(draws_text(out, "(coming soon)"));
}

TEST(MenuBar, DownRightReturnRunsASubmenuRow) {
  AppHarness h;
  h.settle();
  QuorvantisApp& app = h.app();
  app.state.workspace_name = "Painting";
  h.shell().click(centre_of_title(h, 8));  // Window
  h.frame();
  h.frame();
  // Down reaches the first submenu that can open (Workspace: Arrange has
  // nothing enabled without a document), Right opens it, Return runs its
  // first row.
  for (int i = 0; i < 200; ++i) {
    const menu_nav::Nav nav = menu_nav::Nav::load(h.ctx());
    const auto& rows = nav.rows.at(0);
    if (!nav.highlight.empty() && nav.highlight[0] && !rows.at(*nav.highlight[0]).command) break;
    h.shell().key(Key::Down);
    h.frame();
  }
  h.shell().key(Key::Right);
  h.frame();
  h.frame();
  h.frame();
  h.shell().key(Key::Enter);
  h.frame();
  EXPECT_EQ(app.state.workspace_name, "Essentials") << "the Workspace submenu's first row";
  EXPECT_FALSE(menus::bar_record(h.ctx())->open);
}

}  // namespace
}  // namespace quorvantis::ui
