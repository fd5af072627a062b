// The dock's tab bodies drawn frame by frame in the null shell, in a fixed
// 300 x 600 region, with every command that reaches the engine recorded in
// order: eye clicks and sweeps, row drags, the reveal of collapsed groups,
// the footer, the Info panel's pixel cache, History stepping, the colour
// field's remembered hue, the floating Properties window and workspaces.

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app_harness.h"
#include "quorvantis/ui/app/display_doc.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/app/panels.h"
#include "quorvantis/ui/app/workspace_ui.h"
#include "quorvantis/ui/region.h"

namespace quorvantis::ui {
namespace {

using Json = base::json::Value;
using test_support::AppHarness;

struct Sent {
  std::string id;
  Json params;
};

class Panel {
 public:
  explicit Panel(ThemeKind theme = ThemeKind::Studio) : theme_(theme) {
    h.session().authorize = [this](std::string_view id, const Json& p) -> std::expected<void, engine::EngineError> {
      sent.push_back({std::string(id), p});
      return {};
    };
  }

  FrameOutput draw(const std::function<void(QuorvantisApp&, Region&)>& body) {
    h.shell().advance(1.0 / 60.0);
    return h.shell().frame([&](Context& ctx) {
      if (!set_up_) h.app().setup_context(ctx, theme_), set_up_ = true;
      central_panel(ctx, [&](Region& root) {
        Region area = root.child_at(Rect::from_min_size({20, 20}, {300, 600}), Layout::top_down());
        body(h.app(), area);
      });
    });
  }
  FrameOutput layers() { return draw([](QuorvantisApp& a, Region& r) { panels::layers(a, r); }); }

  std::vector<Sent> take(std::string_view id) {
    std::vector<Sent> out;
    for (const Sent& s : sent)
      if (s.id == id) out.push_back(s);
    return out;
  }

  AppHarness h;
  std::vector<Sent> sent;

 private:
  ThemeKind theme_;
  bool set_up_ = false;
};

std::optional<Rect> find(const FrameOutput& out, AccessRole role, std::string_view label) {
  for (const AccessNode& n : out.access)
    if (n.role == role && n.label == label) return n.rect;
  return std::nullopt;
}

std::string texts(const FrameOutput& out) {
  std::string all;
  for (const Shape& s : out.shapes)
    if (const auto* t = std::get_if<TextShape>(&s.value)) all += t->galley->text + "|";
  return all;
}

const doc::Document& document(Panel& p) { return *p.h.session().active_state()->document(); }

doc::LayerId id_of(Panel& p, std::string_view name) {
  for (const auto& e : document(p).walk())
    if (e.layer->name == name) return e.layer->id;
  return {};
}

const doc::Layer& layer(Panel& p, std::string_view name) { return *document(p).layer(id_of(p, name)); }

TEST(LayersPanel, WithoutADocumentOnlyThePlaceholder) {
  Panel p;
  EXPECT_EQ(texts(p.layers()), "No document|");
  EXPECT_TRUE(p.sent.empty());
}

TEST(LayersPanel, RowsTopOfTheStackFirst) {
  Panel p;
  p.h.session().add_document(test_support::small_document("D", 3), std::nullopt);
  const FrameOutput out = p.layers();
  const auto l0 = find(out, AccessRole::Other, "L0"), l2 = find(out, AccessRole::Other, "L2");
  ASSERT_TRUE(l0 && l2);
  EXPECT_LT(l2->min.y, l0->min.y);
  EXPECT_NE(texts(out).find("L2|"), std::string::npos);
}

TEST(LayersPanel, EyeClickAndAltClick) {
  Panel p;
  p.h.session().add_document(test_support::small_document("D", 3), std::nullopt);
  const auto eye = find(p.layers(), AccessRole::CheckBox, "L1");
  ASSERT_TRUE(eye);
  p.h.shell().click(eye->center());
  p.layers();
  ASSERT_EQ(p.sent.size(), 1u);
  EXPECT_EQ(p.sent[0].id, "layer.setProps");
  EXPECT_EQ(p.sent[0].params, (Json{{"layer", id_of(p, "L1").value}, {"visible", false}}));
  EXPECT_FALSE(layer(p, "L1").visible);

  p.sent.clear();
  p.h.shell().click(eye->center(), PointerButton::Primary, Modifiers::ALT());
  p.layers();
  ASSERT_EQ(p.sent.size(), 1u);  // no selection change
  EXPECT_EQ(p.sent[0].id, "layer.showOnly");
}

TEST(LayersPanel, EyeSweepIsOneUndoStep) {
  Panel p;
  p.h.session().add_document(test_support::small_document("D", 4), std::nullopt);
  p.h.session().active_state()->history.set_current_label("Open");
  // L1 is already hidden: the sweep passes it without a command.
  ASSERT_TRUE(p.h.app().run("layer.setProps", Json{{"layer", id_of(p, "L1").value}, {"visible", false}}));
  const std::size_t undo_before = p.h.session().active_state()->history.undo_states.size();
  p.sent.clear();
  const FrameOutput first = p.layers();
  const auto top = find(first, AccessRole::CheckBox, "L3"), bottom = find(first, AccessRole::CheckBox, "L0");
  ASSERT_TRUE(top && bottom);
  p.h.shell().press(top->center());
  p.layers();
  for (float y = top->center().y + 10.0f; y <= bottom->center().y + 1.0f; y += 10.0f) {
    p.h.shell().move_to({top->center().x, y});
    p.layers();
  }
  p.h.shell().release({top->center().x, bottom->center().y});
  p.layers();
  const auto sweeps = p.take("layer.setProps");
  ASSERT_EQ(sweeps.size(), 3u);  // L3, L2, L0
  for (const Sent& s : sweeps) {
    EXPECT_EQ(s.params["visible"], false);
    EXPECT_EQ(s.params["coalesce"], sweeps[0].params["coalesce"]);
  }
  EXPECT_TRUE(sweeps[0].params["coalesce"].get<std::string>().starts_with("layer-eye-sweep:"));
  for (std::string_view n : {"L0", "L1", "L2", "L3"}) EXPECT_FALSE(layer(p, n).visible) << n;
  EXPECT_EQ(p.h.session().active_state()->history.undo_states.size(), undo_before + 1);
}

TEST(LayersPanel, DraggingARowBelowAnotherMovesIt) {
  Panel p;
  p.h.session().add_document(test_support::small_document("D", 3), std::nullopt);
  const FrameOutput first = p.layers();
  const auto from = find(first, AccessRole::Other, "L2"), to = find(first, AccessRole::Other, "L0");
  ASSERT_TRUE(from && to);
  const Vec2 start{from->max.x - 20.0f, from->center().y};
  p.h.shell().press(start);
  p.layers();
  for (int i = 1; i <= 6; ++i) {
    p.h.shell().move_to(start + (Vec2{start.x, to->max.y - 4.0f} - start) * (i / 6.0f));
    p.layers();
  }
  p.h.shell().release({start.x, to->max.y - 4.0f});
  p.layers();
  const auto moves = p.take("layer.moveTo");
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].params, (Json{{"layer", id_of(p, "L2").value}, {"target", id_of(p, "L0").value}, {"position", "below"}}));
  EXPECT_EQ(document(p).layers.front().name, "L2");
  EXPECT_TRUE(p.take("layer.select").empty());
}

TEST(LayersPanel, ANewlyActiveLayerOpensItsCollapsedGroupsOuterFirst) {
  Panel p;
  doc::Document d = test_support::small_document("D", 1);
  doc::Layer inner = doc::Layer::create("Inner", doc::GroupContent{});
  inner.group()->children.push_back(doc::Layer::raster("Deep", test_support::kRgba8));
  doc::Layer outer = doc::Layer::create("Outer", doc::GroupContent{});
  outer.group()->children.push_back(std::move(inner));
  d.layers.push_back(std::move(outer));
  p.h.session().add_document(std::move(d), std::nullopt);
  p.layers();  // the first frame expands nothing
  EXPECT_TRUE(p.take("layer.setExpanded").empty());
  ASSERT_TRUE(p.h.session().select_layer(id_of(p, "Deep")));
  const FrameOutput out = p.layers();
  const auto expanded = p.take("layer.setExpanded");
  ASSERT_EQ(expanded.size(), 2u);
  EXPECT_EQ(expanded[0].params["layer"], id_of(p, "Outer").value);
  EXPECT_EQ(expanded[1].params["layer"], id_of(p, "Inner").value);
  EXPECT_TRUE(find(out, AccessRole::Other, "Deep"));
}

TEST(LayersPanel, KindFilterListsMatchingLayersWithoutTheirGroups) {
  Panel p;
  doc::Document d = test_support::small_document("D", 1);
  doc::Layer group = doc::Layer::create("G", doc::GroupContent{});
  group.group()->children.push_back(doc::Layer::create("Fill 1", doc::Fill{color::Color{}}));
  d.layers.push_back(std::move(group));
  p.h.session().add_document(std::move(d), std::nullopt);
  p.h.app().state.layer_kind_filter = {"adjustment"};
  const FrameOutput out = p.layers();
  EXPECT_TRUE(find(out, AccessRole::Other, "Fill 1"));
  EXPECT_FALSE(find(out, AccessRole::Other, "G"));
  EXPECT_FALSE(find(out, AccessRole::Other, "L0"));
}

TEST(LayersPanel, FooterButtonsAndDropTargets) {
  Panel p;
  p.h.session().add_document(test_support::small_document("D", 2), std::nullopt);
  const FrameOutput out = p.layers();
  const auto add = find(out, AccessRole::Button, "Create a new layer");
  const auto trash = find(out, AccessRole::Button, "Delete layer");
  ASSERT_TRUE(add && trash);
  p.h.shell().click(add->center());
  p.layers();
  EXPECT_EQ(p.take("layer.new.layer").size(), 1u);
  EXPECT_EQ(document(p).layers.size(), 3u);

  // A row dropped on the trash deletes that row's layer.
  p.sent.clear();
  const auto row = find(p.layers(), AccessRole::Other, "L0");
  ASSERT_TRUE(row);
  const std::uint64_t l0 = id_of(p, "L0").value;
  const Vec2 start{row->max.x - 20.0f, row->center().y};
  p.h.shell().press(start);
  p.layers();
  for (int i = 1; i <= 6; ++i) {
    p.h.shell().move_to(start + (trash->center() - start) * (i / 6.0f));
    p.layers();
  }
  p.h.shell().release(trash->center());
  p.layers();
  const auto deleted = p.take("layer.delete");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].params, (Json{{"layer", l0}}));
  EXPECT_EQ(document(p).layers.size(), 2u);
}

TEST(InfoPanel, OnePixelQueryPerPixelAndRevision) {
  Panel p;
  p.h.session().add_document(test_support::small_document("D", 1), std::nullopt);
  auto info = [&] { return p.draw([](QuorvantisApp& a, Region& r) { panels::info_panel(a, r); }); };
  p.h.app().state.pointer_doc = std::array<double, 2>{1.5, 2.5};
  for (int i = 0; i < 3; ++i) info();
  EXPECT_EQ(p.take("document.pixel").size(), 1u);
  EXPECT_EQ(p.take("document.pixel")[0].params, (Json{{"x", 1}, {"y", 2}}));
  p.h.app().state.pointer_doc = std::array<double, 2>{1.9, 2.1};  // the same pixel
  info();
  EXPECT_EQ(p.take("document.pixel").size(), 1u);
  p.h.app().state.pointer_doc = std::array<double, 2>{3.0, 2.0};
  info();
  EXPECT_EQ(p.take("document.pixel").size(), 2u);
  ASSERT_TRUE(p.h.app().run("layer.setProps", Json{{"layer", id_of(p, "L0").value}, {"opacity", 0.5}}));
  info();
  EXPECT_EQ(p.take("document.pixel").size(), 3u);
  p.h.app().state.pointer_doc = std::array<double, 2>{-1.0, 2.0};
  const std::string shown = texts(info());
  EXPECT_EQ(p.take("document.pixel").size(), 3u);
  EXPECT_NE(shown.find("Doc: 64 \xC3\x97 48 px"), std::string::npos);
  EXPECT_NE(shown.find("\xE2\x80\x94"), std::string::npos);
}

TEST(HistoryPanel, AClickStepsToThatState) {
  Panel p;
  p.h.session().add_document(test_support::small_document("D", 1), std::nullopt);
  const auto l0 = id_of(p, "L0").value;
  for (double o : {0.9, 0.8, 0.7}) ASSERT_TRUE(p.h.app().run("layer.setProps", Json{{"layer", l0}, {"opacity", o}}));
  auto history = [&] { return p.draw([](QuorvantisApp& a, Region& r) { panels::history(a, r); }); };
  const auto open = find(history(), AccessRole::Button, "Open");
  ASSERT_TRUE(open);
  p.sent.clear();
  p.h.shell().click(open->center());
  history();
  EXPECT_EQ(p.take("edit.undo").size(), 3u);
  EXPECT_FLOAT_EQ(layer(p, "L0").opacity, 1.0f);
  // Four rows now: the current one first, three redo rows after it.
  const FrameOutput out = history();
  std::optional<Rect> last;
  for (const AccessNode& n : out.access)
    if (n.role == AccessRole::Button && (!last || n.rect.min.y > last->min.y)) last = n.rect;
  ASSERT_TRUE(last);
  p.h.shell().click(last->center());
  history();
  EXPECT_EQ(p.take("edit.redo").size(), 3u);
  EXPECT_FLOAT_EQ(layer(p, "L0").opacity, 0.7f);
}

TEST(ColorPanel, TheFieldKeepsItsHueThroughBlack) {
  Panel p(ThemeKind::Pro);
  auto field = [&] { return p.draw([](QuorvantisApp& a, Region& r) { panels::color_field(a, r); }); };
  auto& tools = p.h.session().tools;
  tools.foreground = {0.0f, 1.0f, 0.0f, 1.0f};
  field();
  // The square starts 38 + 8 points in and is 300 − 68 wide, 120 high.
  const Rect square = Rect::from_min_size({20 + 46, 20}, {232, 120});
  p.h.shell().click({square.min.x + 10, square.max.y});
  field();
  EXPECT_EQ(panels::hex_text(tools.foreground), "000000");
  p.h.shell().click({square.max.x, square.min.y});
  field();
  EXPECT_EQ(panels::hex_text(tools.foreground), "00FF00");  // green again, not red
  EXPECT_EQ(tools.foreground[3], 1.0f);
}

TEST(PropertiesWindow, OnlyForFillAndAdjustmentLayersOutsideThePro) {
  struct Case {
    ThemeKind theme;
    bool fill;
    bool shown;
  };
  for (const Case c : {Case{ThemeKind::Studio, true, true}, Case{ThemeKind::Pro, true, false},
                       Case{ThemeKind::Studio, false, false}}) {
    Panel p(c.theme);
    doc::Document d = test_support::small_document("D", 1);
    if (c.fill) d.layers.push_back(doc::Layer::create("Fill 1", doc::Fill{color::Color{}}));
    p.h.session().add_document(std::move(d), std::nullopt);
    FrameOutput out;
    for (int i = 0; i < 2; ++i) {
      p.h.shell().advance(1.0 / 60.0);
      out = p.h.shell().frame([&](Context& ctx) {
        if (i == 0) p.h.app().setup_context(ctx, c.theme);
        panels::properties_window(p.h.app(), ctx);
      });
    }
    const std::string t = texts(out);
    EXPECT_EQ(t.find("Properties|") != std::string::npos, c.shown) << t;
    if (c.shown) {
      EXPECT_NE(t.find("Fill Layer|"), std::string::npos) << t;
    }
  }
}

TEST(Workspaces, SaveSelectDeleteAndLock) {
  Panel p;
  QuorvantisApp& app = p.h.app();
  Context& ctx = p.h.ctx();
  auto run = [&](std::string_view id, Json params) { return menus::invoke(app, ctx, id, std::move(params)); };
  struct Step {
    std::string_view id;
    Json params;
    std::optional<Json> reply;     // none: an error
    std::string_view error;
  };
  app.state.panels.history = true;
  const Step steps[] = {
      {"window.workspace.newWorkspace", {{"name", "  Mine  "}}, Json{{"workspace", "Mine"}, {"replaced", false}}, ""},
      {"window.workspace.newWorkspace", {{"name", "Mine"}, {"keyboardShortcuts", "yes"}},
       Json{{"workspace", "Mine"}, {"replaced", true}}, ""},
      {"window.workspace.newWorkspace", {{"name", "Painting"}}, std::nullopt, "\"Painting\" is a built-in workspace"},
      {"window.workspace.newWorkspace", {{"name", "   "}}, std::nullopt, "a workspace needs a name"},
      {"window.workspace.select", {{"name", "  Mine  "}}, std::nullopt, "no workspace \"  Mine  \""},
      {"window.workspace.deleteWorkspace", {{"name", "Mine"}}, std::nullopt,
       "\"Mine\" is the current workspace; switch to another first"},
      {"window.workspace.select", {{"name", "Essentials"}}, Json{{"workspace", "Essentials"}}, ""},
      {"window.workspace.select", {{"name", "Mine"}}, Json{{"workspace", "Mine"}}, ""},
      {"window.workspace.select", {{"name", "Essentials"}}, Json{{"workspace", "Essentials"}}, ""},
      {"window.workspace.deleteWorkspace", {{"name", "Mine"}}, Json{{"deleted", "Mine"}}, ""},
      {"window.workspace.deleteWorkspace", {{"name", "Mine"}}, std::nullopt, "no saved workspace \"Mine\""},
      {"window.workspace.select", {{"name", 3}}, std::nullopt, "pass `name`"},
  };
  for (const Step& s : steps) {
    if (s.id == "window.workspace.select" && s.params["name"] == "Mine") {
      EXPECT_FALSE(app.state.panels.history);  // Essentials hid it
    }
    const auto r = run(s.id, s.params);
    if (s.reply) {
      ASSERT_TRUE(r) << s.id << ": " << r.error();
      EXPECT_EQ(r->get(), *s.reply) << s.id;
    } else {
      ASSERT_FALSE(r) << s.id;
      EXPECT_EQ(r.error(), s.error);
    }
    if (s.id == "window.workspace.select" && s.params["name"] == "Mine") {
      EXPECT_TRUE(app.state.panels.history);
    }
    if (s.id == "window.workspace.newWorkspace" && s.reply && s.params.contains("keyboardShortcuts")) {
      EXPECT_FALSE(app.session.prefs.workspaces.at("Mine").get().contains("shortcuts"));
    }
  }
  const bool locked = app.session.prefs.workspace_locked;
  const auto rev = app.session.prefs_revision;
  ASSERT_TRUE(run("window.workspace.lockWorkspace", Json()));
  ASSERT_TRUE(run("window.workspace.lockWorkspace", Json()));
  EXPECT_EQ(app.session.prefs.workspace_locked, locked);
  EXPECT_EQ(app.session.prefs_revision, rev + 2);
}

TEST(Workspaces, DialogsOpenWithoutParameters) {
  Panel p;
  QuorvantisApp& app = p.h.app();
  const auto r = menus::invoke(app, p.h.ctx(), "window.workspace.deleteWorkspace", Json::object());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get(), (Json{{"dialog", "deleteWorkspace"}}));
  ASSERT_TRUE(app.state.shell.open_dialog);
  EXPECT_EQ(app.state.shell.open_dialog->second.get(), (Json{{"name", ""}}));
  const auto cmd = workspace_ui::dialog_command("deleteWorkspace", Json::object());
  ASSERT_TRUE(cmd);
  EXPECT_EQ(cmd->second.get(), (Json{{"name", nullptr}}));
}

TEST(Workspaces, PixelAspectAndExtras) {
  Panel p;
  QuorvantisApp& app = p.h.app();
  auto run = [&](Json params) { return menus::invoke(app, p.h.ctx(), "view.pixelAspectRatio.custom", std::move(params)); };
  EXPECT_TRUE(run(Json{{"name", "Wide"}, {"ratio", 10.0000001}}));
  EXPECT_EQ(run(Json{{"name", "Wide"}, {"ratio", 10.01}}).error(), "the ratio must be between 0.100 and 10.000");
  EXPECT_EQ(run(Json{{"name", "Wide"}, {"ratio", 0.09}}).error(), "the ratio must be between 0.100 and 10.000");
  ASSERT_TRUE(run(Json{{"name", "Wide"}, {"ratio", 2.5}}));
  EXPECT_EQ(app.state.view_options.pixel_aspect, "custom:2.5:Wide");
  EXPECT_EQ(app.state.shell.custom_pars.size(), 1u);
  const auto picked = run(Json{{"name", "Tiny"}, {"ratio", 0.1}});
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->get()["pixelAspectRatio"].get<double>(), static_cast<double>(0.1f));
  EXPECT_EQ(app.state.view_options.pixel_aspect, "custom:0.1:Tiny");
  EXPECT_EQ(run(Json{{"delete", "Wide"}, {"name", "X"}, {"ratio", 2}})->get(), (Json{{"deleted", "Wide"}}));
  EXPECT_EQ(app.state.view_options.pixel_aspect, "custom:0.1:Tiny");  // not the selected one
  EXPECT_TRUE(run(Json{{"delete", "Tiny"}}));
  EXPECT_EQ(app.state.view_options.pixel_aspect, "square");
  EXPECT_EQ(run(Json{{"delete", "Tiny"}}).error(), "no custom pixel aspect ratio \"Tiny\"");

  auto extras = [&](Json params) { return menus::invoke(app, p.h.ctx(), "view.show.showExtrasOptions", std::move(params)); };
  const auto r = extras(Json{{"mesh", false}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get().size(), 13u);
  EXPECT_EQ(r->get()["mesh"], false);
  const view_cmds::Show before = app.state.view_options.show;
  EXPECT_TRUE(extras(Json{{"mesh", 1}}).error().starts_with("unknown Show item `mesh` (artboard_guides|"));
  EXPECT_FALSE(extras(Json{{"grid", true}}));
  EXPECT_EQ(app.state.view_options.show, before);
}

TEST(ModifierKeys, CommandOpensClosesAndLatches) {
  Panel p;
  QuorvantisApp& app = p.h.app();
  auto run = [&](Json params) { return menus::invoke(app, p.h.ctx(), "window.panel.modifierKeys", std::move(params)); };
  EXPECT_EQ(run(Json())->get()["visible"], true);
  EXPECT_EQ(run(Json())->get()["visible"], false);
  EXPECT_EQ(run(Json{{"show", true}})->get()["visible"], true);
  EXPECT_EQ(run(Json{{"show", true}})->get()["visible"], true);
  EXPECT_EQ(run(Json{{"show", false}, {"shift", true}})->get(),
            (Json{{"visible", false}, {"shift", true}, {"command", false}, {"alt", false}}));
  EXPECT_TRUE(app.state.shell.sticky_shift);
  EXPECT_EQ(menus::checked(app, "window.panel.modifierKeys"), std::optional<bool>(false));
}

TEST(LayersPanel, DoubleClickOnTheNameRenamesAndReturnEndsIt) {
  Panel p;
  p.h.session().add_document(test_support::small_document("D", 2), std::nullopt);
  const auto row = find(p.layers(), AccessRole::Other, "L0");
  ASSERT_TRUE(row);
  // Standard layout: the name starts after the eye column, the 34-point
  // thumbnail and its 6-point gap.
  const Vec2 name{row->min.x + 34.0f + 34.0f + 6.0f + 4.0f, row->center().y};
  p.h.shell().click(name);
  p.layers();
  p.h.shell().click(name);
  p.layers();
  p.layers();
  p.h.shell().key(Key::Backspace);
  p.layers();
  p.h.shell().key(Key::Backspace);
  p.layers();
  p.h.shell().type("Sky");
  p.layers();
  p.h.shell().key(Key::Enter);
  p.layers();
  const auto renames = p.take("layer.setProps");
  ASSERT_EQ(renames.size(), 1u);
  EXPECT_EQ(renames[0].params, (Json{{"layer", id_of(p, "Sky").value}, {"name", "Sky"}}));
  p.layers();
  EXPECT_EQ(p.take("layer.setProps").size(), 1u);  // nothing more once the edit ended
}

TEST(LayersPanel, TypingAnOpacitySendsOneCommandWithoutCoalesce) {
  Panel p;
  p.h.session().add_document(test_support::small_document("D", 1), std::nullopt);
  const FrameOutput out = p.layers();
  std::optional<Rect> field;
  for (const AccessNode& n : out.access)
    if (n.role == AccessRole::DragValue && !field) field = n.rect;
  ASSERT_TRUE(field);
  p.h.shell().click(field->center());
  p.layers();
  p.layers();
  p.h.shell().type("40");
  p.layers();
  p.h.shell().key(Key::Enter);
  p.layers();
  p.layers();
  const auto sent = p.take("layer.setProps");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].params.contains("coalesce"));
  EXPECT_NEAR(sent[0].params["opacity"].get<double>(), 0.4, 1e-6);
}

TEST(BlendPreview, TheCanvasShowsTheHoveredModeWhileTheRecordIsFresh) {
  Panel p;
  p.h.session().add_document(test_support::small_document("D", 1), std::nullopt);
  QuorvantisApp& app = p.h.app();
  const engine::DocState& st = *p.h.session().active_state();
  const doc::LayerId l0 = id_of(p, "L0");
  state::BlendPreview rec;
  rec.document = st.document()->id;
  rec.revision = st.revision;
  rec.layer = l0;
  rec.frame = app.frame_counter;
  rec.hovered = static_cast<std::uint8_t>(color::blend::BlendMode::Multiply);
  app.state.blend_preview = rec;
  const canvas::DisplayDoc shown = canvas::display_doc(app, 0);
  EXPECT_NE(shown.key, 0u);
  EXPECT_EQ(shown.document->layer(l0)->blend, color::blend::BlendMode::Multiply);
  EXPECT_EQ(st.document()->layer(l0)->blend, color::blend::BlendMode::Normal);
  // Two frames later, or after an edit, the document shows as it is.
  app.frame_counter += 2;
  EXPECT_EQ(canvas::display_doc(app, 0).key, 0u);
  app.state.blend_preview->frame = app.frame_counter;
  ASSERT_TRUE(app.run("layer.setProps", Json{{"layer", l0.value}, {"opacity", 0.5}}));
  EXPECT_EQ(canvas::display_doc(app, 0).document->layer(l0)->blend, color::blend::BlendMode::Normal);
}


TEST(Workspaces, ADialogStaysOpenAfterAFailedConfirmAndClosesAfterASuccessfulOne) {
  AppHarness h;
  QuorvantisApp& app = h.app();
  h.settle();
  ASSERT_TRUE(menus::invoke(app, h.ctx(), "view.pixelAspectRatio.custom", Json()));
  h.frame();  // the dialog is centred once its size is known
  const FrameOutput shown = h.frame();
  EXPECT_NE(texts(shown).find("Save Pixel Aspect Ratio|"), std::string::npos);
  const auto ok = find(shown, AccessRole::Button, "OK");
  ASSERT_TRUE(ok);
  h.shell().click(ok->center());
  h.frame();
  EXPECT_EQ(app.state.status, "pass `name`");
  EXPECT_TRUE(app.state.status_error);
  ASSERT_TRUE(app.state.shell.open_dialog);
  // With a name the same button saves the ratio and closes the dialog.
  app.state.shell.open_dialog->second = base::JsonValue(Json{{"name", "Wide"}, {"ratio", 2.0}});
  h.frame();
  h.shell().click(ok->center());
  h.frame();
  EXPECT_FALSE(app.state.shell.open_dialog);
  EXPECT_EQ(app.state.view_options.pixel_aspect, "custom:2:Wide");
}

TEST(ModifierKeys, TheWindowsButtonsLatchTheKeys) {
  AppHarness h;
  QuorvantisApp& app = h.app();
  h.settle();
  ASSERT_TRUE(menus::invoke(app, h.ctx(), "window.panel.modifierKeys", Json()));
  h.frame();
  const FrameOutput out = h.frame();
  const auto shift = find(out, AccessRole::Button, "Shift");
  ASSERT_TRUE(shift);
  h.shell().click(shift->center());
  h.frame();
  EXPECT_TRUE(app.state.shell.sticky_shift);
  EXPECT_FALSE(app.state.shell.sticky_alt);
}


TEST(PropertiesWindow, ASliderDragSendsOneCommandAtRelease) {
  Panel p;
  doc::Document d = test_support::small_document("D", 0);
  d.layers.push_back(doc::Layer::create("Fill 1", doc::Fill{color::Color{}}));
  p.h.session().add_document(std::move(d), std::nullopt);
  auto controls = [&] {
    return p.draw([&](QuorvantisApp& a, Region& r) { panels::layer_controls(a, r, layer(p, "Fill 1")); });
  };
  std::optional<Rect> field;
  for (const AccessNode& n : controls().access)
    if (n.role == AccessRole::DragValue && !field) field = n.rect;
  ASSERT_TRUE(field);
  // The Opacity slider lies right below its field's row.
  const float y = field->max.y + 12.0f;
  p.h.shell().press({300, y});
  controls();
  for (float x : {250.0f, 200.0f, 150.0f}) {
    p.h.shell().move_to({x, y});
    controls();
  }
  EXPECT_TRUE(p.take("layer.setProps").empty());
  p.h.shell().release({150, y});
  controls();
  controls();
  const auto sent = p.take("layer.setProps");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].params.contains("coalesce"));
  const float opacity = sent[0].params["opacity"].get<float>();
  EXPECT_GT(opacity, 0.0f);
  EXPECT_LT(opacity, 1.0f);
  EXPECT_FLOAT_EQ(layer(p, "Fill 1").opacity, opacity);
}


TEST(LayersPanel, FillAndAdjustmentMenu) {
  Panel p;
  p.h.session().add_document(test_support::small_document("D", 1), std::nullopt);
  const auto button = find(p.layers(), AccessRole::Button, "Create new fill or adjustment layer");
  ASSERT_TRUE(button);
  p.h.shell().click(button->center(), PointerButton::Secondary);
  p.layers();
  const FrameOutput open = p.layers();
  // The menu's entries, in order, from its first one on.
  std::vector<std::string> entries;
  for (const AccessNode& n : open.access)
    if (n.role == AccessRole::Button && (!entries.empty() || n.label == "Brightness/Contrast") && entries.size() < 18)
      entries.push_back(n.label);
  ASSERT_EQ(entries.size(), 18u);
  const std::vector<std::string> tail(entries.end() - 2, entries.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Solid Color\xE2\x80\xA6", "Gradient\xE2\x80\xA6"}));
  EXPECT_EQ(entries[2], "Curves");
  for (std::size_t i = 0; i + 2 < entries.size(); ++i) EXPECT_FALSE(entries[i].ends_with("\xE2\x80\xA6")) << entries[i];
  const auto curves = find(open, AccessRole::Button, "Curves");
  ASSERT_TRUE(curves);
  p.h.shell().click(curves->center());
  p.layers();
  EXPECT_EQ(p.take("layer.newAdjustmentLayer.curves").size(), 1u);
  EXPECT_FALSE(find(p.layers(), AccessRole::Button, "Curves"));
}

TEST(LayersPanel, HoveringABlendModePreviewsItAndPickingItSendsOneCommand) {
  Panel p;
  p.h.session().add_document(test_support::small_document("D", 1), std::nullopt);
  QuorvantisApp& app = p.h.app();
  const auto face = find(p.layers(), AccessRole::ComboBox, "Normal");
  ASSERT_TRUE(face);
  p.h.shell().click(face->center());
  p.layers();
  const auto multiply = find(p.layers(), AccessRole::Button, "Multiply");
  ASSERT_TRUE(multiply);
  p.h.shell().move_to(multiply->center());
  p.layers();
  ASSERT_TRUE(app.state.blend_preview);
  EXPECT_EQ(app.state.blend_preview->hovered, static_cast<std::uint8_t>(color::blend::BlendMode::Multiply));
  EXPECT_TRUE(p.sent.empty());
  p.h.shell().click(multiply->center());
  p.layers();
  const auto picked = p.take("layer.setProps");
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0].params, (Json{{"layer", id_of(p, "L0").value}, {"blend", "Multiply"}}));
  EXPECT_EQ(layer(p, "L0").blend, color::blend::BlendMode::Multiply);
  p.layers();
  EXPECT_FALSE(app.state.blend_preview && app.state.blend_preview->hovered);
}


}  // namespace
}  // namespace quorvantis::ui
