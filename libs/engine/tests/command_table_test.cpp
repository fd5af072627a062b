// The rows of the command table: their exact metadata as "command.list"
// reports it, their order, and the rows listed without a handler.

#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "engine_fixtures.h"

namespace qv_engine {
namespace {

std::vector<json> golden_rows() {
  std::ifstream in(std::string(QV_TEST_DATA_DIR) + "/command_list.jsonl");
  std::vector<json> rows;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) rows.push_back(json::parse(line));
  return rows;
}

TEST(CommandTable, CommandListMatchesTheRowsExactly) {
  Session s;
  const json listed = s.execute("command.list", json()).value();
  const std::vector<json> golden = golden_rows();
  ASSERT_EQ(golden.size(), 351u);
  ASSERT_EQ(listed.size(), golden.size());
  for (std::size_t i = 0; i < golden.size(); ++i) EXPECT_EQ(listed[i], golden[i]) << "row " << i + 1;
}

TEST(CommandTable, PositionsAndGeneratedRows) {
  const auto& specs = commands::registry().specs;
  EXPECT_EQ(specs[0].id, "file.new");
  EXPECT_EQ(specs[49].id, "document.pixel");
  EXPECT_EQ(specs[50].id, "layer.newAdjustmentLayer.brightnessContrast");
  EXPECT_EQ(specs[51].id, "image.adjustments.brightnessContrast");
  EXPECT_EQ(specs[81].id, "image.adjustments.colorLookup");
  EXPECT_EQ(specs.back().id, "view.layerMask");

  EXPECT_EQ(commands::find("image.adjustments.blackWhite")->shortcut, "Cmd+Alt+Shift+B");
  EXPECT_EQ(commands::find("layer.newAdjustmentLayer.blackWhite")->shortcut, std::nullopt);
  EXPECT_EQ(commands::find("image.adjustments.exposure")->shortcut, std::nullopt);
  EXPECT_EQ(commands::find("layer.newAdjustmentLayer.invert")->params,
            R"({} + {"path":"work"|saved path name|{…path}? (the active path: becomes the vector mask; else the selection is the layer mask)})");
  EXPECT_EQ(commands::find("image.adjustments.invert")->params, "{}");
  EXPECT_EQ(commands::find("file.New"), nullptr);
  EXPECT_EQ(commands::find(""), nullptr);
}

TEST(CommandTable, Invariants) {
  const auto& specs = commands::registry().specs;
  std::set<std::string_view> ids, shortcuts;
  std::size_t not_recordable = 0, with_shortcut = 0;
  for (const CommandSpec& c : specs) {
    EXPECT_TRUE(ids.insert(c.id).second) << c.id;
    EXPECT_LE(c.menu.size(), 3u) << c.id;
    EXPECT_TRUE(c.params.starts_with("{")) << c.id;
    ASSERT_NE(c.enabled, nullptr);
    ASSERT_NE(c.run, nullptr);
    if (!c.recordable) ++not_recordable;
    if (c.shortcut) {
      ++with_shortcut;
      EXPECT_TRUE(shortcuts.insert(*c.shortcut).second) << *c.shortcut;
      // Modifiers in the order Cmd, Alt, Shift, then the key.
      std::string_view rest = *c.shortcut;
      for (std::string_view m : {"Cmd+", "Alt+", "Shift+"})
        if (rest.starts_with(m)) rest.remove_prefix(m.size());
      EXPECT_EQ(rest.find('+'), std::string_view::npos) << *c.shortcut;
    }
  }
  EXPECT_EQ(not_recordable, 42u);
  EXPECT_EQ(with_shortcut, 45u);
}

TEST(CommandTable, RowsWithoutHandlersAreRefused) {
  Session s;
  s.add_document(document(1), std::nullopt);
  const json before = s.execute("document.inspect", json()).value();
  for (const char* id : {"edit.fill", "edit.autoAlignLayers", "filter.distort.twirl", "timeline.create"}) {
    EXPECT_FALSE(s.is_enabled(id)) << id;
    auto r = s.dispatch(id, json::object(), false);
    ASSERT_FALSE(r) << id;
    EXPECT_TRUE(r.error().is<EngineError::Unavailable>()) << id;
  }
  EXPECT_EQ(s.execute("document.inspect", json()).value(), before);
  EXPECT_TRUE(s.journal.empty());
}

TEST(CommandTable, EnabledFollowsTheSession) {
  Session s;
  const auto enabled = [&](std::string_view id) {
    const json list = s.execute("command.list", json()).value();
    for (const json& row : list)
      if (row["id"] == id) return row["enabled"].get<bool>();
    return false;
  };
  EXPECT_FALSE(enabled("select.all"));
  s.add_document(document(1), std::nullopt);
  EXPECT_TRUE(enabled("select.all"));
  EXPECT_FALSE(enabled("select.deselect"));
  EXPECT_FALSE(enabled("edit.undo"));
}

}  // namespace
}  // namespace qv_engine
