// The guide commands: what each leaves in the document's guide lists, their
// refusals (document and history untouched) and their undo steps.

#include <gtest/gtest.h>

#include "engine_fixtures.h"
#include "quorvantis/engine/edit_cmds.h"

namespace qv_engine {
namespace {

Session with_guides(std::vector<float> horizontal, std::vector<float> vertical) {
  Session s;
  doc::Document d = doc::Document::create("doc", 100, 80, color::ColorMode::Rgb, color::SampleType::U8);
  d.guides = {std::move(horizontal), std::move(vertical)};
  s.add_document(std::move(d), std::nullopt);
  return s;
}

const doc::Guides& guides(const Session& s) { return s.active_state()->document()->guides; }

struct GuideCase {
  const char* name;
  const char* id;
  const char* params;
  doc::Guides expected;
};

TEST(GuideCommands, EditTheListsAsAsked) {
  const GuideCase cases[] = {
      {"new horizontal", "view.newGuide", R"({"orientation":"horizontal","position":12.5})", {{5, 12.5f}, {1, 2, 3}}},
      {"new vertical", "view.newGuide", R"({"orientation":"vertical","position":40})", {{5}, {1, 2, 3, 40}}},
      {"capital V is horizontal", "view.newGuide", R"({"orientation":"Vertical","position":7})", {{5, 7}, {1, 2, 3}}},
      {"vert is horizontal", "view.newGuide", R"({"orientation":"vert","position":7})", {{5, 7}, {1, 2, 3}}},
      {"no orientation", "view.newGuide", R"({"position":-3})", {{5, -3}, {1, 2, 3}}},
      {"outside the canvas kept", "view.newGuide", R"({"orientation":"vertical","position":1000})",
       {{5}, {1, 2, 3, 1000}}},
      {"single precision", "view.newGuide", R"({"position":0.1})", {{5, 0.1f}, {1, 2, 3}}},
      {"move", "view.moveGuide", R"({"orientation":"vertical","index":1,"position":9})", {{5}, {1, 9, 3}}},
      {"delete shifts later ones", "view.deleteGuide", R"({"orientation":"vertical","index":0})", {{5}, {2, 3}}},
      {"clear empties both", "view.clearGuides", R"({"orientation":"vertical"})", {{}, {}}},
  };
  for (const GuideCase& c : cases) {
    Session s = with_guides({5}, {1, 2, 3});
    auto r = s.execute(c.id, json::parse(c.params));
    ASSERT_TRUE(r) << c.name << ": " << r.error().message();
    EXPECT_TRUE(r->is_null()) << c.name;
    EXPECT_EQ(guides(s), c.expected) << c.name;
  }
}

TEST(GuideCommands, RefusalsLeaveDocumentAndHistory) {
  const struct {
    const char* id;
    const char* params;
    const char* error;
  } cases[] = {
      {"view.newGuide", R"({"position":"100"})", "missing `position`"},
      {"view.newGuide", R"({})", "missing `position`"},
      {"view.moveGuide", R"({"orientation":"vertical","index":-1,"position":4})", "no such guide"},
      {"view.moveGuide", R"({"orientation":"vertical","index":1.5,"position":4})", "no such guide"},
      {"view.moveGuide", R"({"orientation":"vertical","index":3,"position":4})", "no such guide"},
      {"view.moveGuide", R"({"orientation":"vertical","index":"0","position":4})", "no such guide"},
      {"view.moveGuide", R"({"orientation":"vertical","index":7})", "no such guide"},
      {"view.moveGuide", R"({"orientation":"vertical","index":0})", "missing `position`"},
      {"view.deleteGuide", R"({"index":1})", "no such guide"},
  };
  for (const auto& c : cases) {
    Session s = with_guides({5}, {1, 2, 3});
    const std::size_t steps = s.active_state()->history.undo_states.size();
    auto r = s.execute(c.id, json::parse(c.params));
    ASSERT_FALSE(r) << c.id << " " << c.params;
    EXPECT_EQ(r.error().message(), c.error) << c.id << " " << c.params;
    EXPECT_EQ(guides(s), (doc::Guides{{5}, {1, 2, 3}})) << c.params;
    EXPECT_EQ(s.active_state()->history.undo_states.size(), steps) << c.params;
  }
}

TEST(GuideCommands, NoDocument) {
  Session s;
  auto r = edit_cmds::guide_cmd(s, json::parse(R"({"position":1})"), "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "no active document");
}

TEST(GuideCommands, EachStepUndoesWithItsLabel) {
  Session s = with_guides({}, {});
  ASSERT_TRUE(s.execute("view.newGuide", json{{"orientation", "vertical"}, {"position", 10}}));
  ASSERT_TRUE(s.execute("view.moveGuide", json{{"orientation", "vertical"}, {"index", 0}, {"position", 20}}));
  ASSERT_TRUE(s.execute("view.deleteGuide", json{{"orientation", "vertical"}, {"index", 0}}));
  const auto& history = s.active_state()->history;
  ASSERT_GE(history.undo_states.size(), 3u);
  EXPECT_EQ(history.current_label, "Delete Guide");
  EXPECT_EQ(history.undo_states.back().label, "Move Guide");
  EXPECT_EQ(history.undo_states[history.undo_states.size() - 2].label, "New Guide");
  EXPECT_TRUE(guides(s).vertical.empty());
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(guides(s).vertical, std::vector<float>{20});
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(guides(s).vertical, std::vector<float>{10});
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(guides(s).vertical.empty());
}

}  // namespace
}  // namespace qv_engine
