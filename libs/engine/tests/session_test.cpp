// Documents in a session: adding, closing, reordering, layer selection and
// the selection repairs.

#include <gtest/gtest.h>

#include "engine_fixtures.h"
#include "quorvantis/compose/fx_cache.h"

namespace qv_engine {
namespace {

TEST(Session, NewSession) {
  Session s;
  EXPECT_TRUE(s.docs.empty());
  EXPECT_EQ(s.active_state(), nullptr);
  EXPECT_EQ(s.tools.foreground, (Rgba{0, 0, 0, 1}));
  EXPECT_EQ(s.tools.background, (Rgba{1, 1, 1, 1}));
  EXPECT_EQ(s.job_table.next_id, 0u);
  EXPECT_EQ(s.quick_mask.opacity, 0.5f);
  EXPECT_EQ(s.quick_mask.color.c[0], 1.0f);
  EXPECT_EQ(s.edit("Edit", [](doc::Document&, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> { return {}; })
                .error()
                .message(),
            "no active document");
  EXPECT_EQ(s.select_layer(doc::LayerId{1}).error().message(), "no active document");
  EXPECT_FALSE(s.undo());
}

TEST(Session, AddDocument) {
  Session s;
  s.prefs.performance.history_states = 0;
  s.prefs.performance.memory_usage_mb = 3;
  doc::Document a = document(2);
  doc::Document b = document(0);
  b.id = a.id;
  const doc::DocId a_id = a.id;
  EXPECT_EQ(s.add_document(std::move(a), "/tmp/a.ambl"), 0u);
  EXPECT_EQ(s.add_document(std::move(b), std::nullopt), 1u);
  EXPECT_EQ(s.docs[0].document()->id, a_id);
  EXPECT_NE(s.docs[1].document()->id, a_id);
  EXPECT_EQ(s.active, 1u);

  const DocState& st = s.docs[0];
  const auto layers = ids(*st.document());
  EXPECT_EQ(st.active, layers[1]);
  EXPECT_EQ(st.selected, std::vector<doc::LayerId>{layers[1]});
  EXPECT_EQ(st.anchor, layers[1]);
  EXPECT_EQ(st.history.current_label, "Open");
  EXPECT_EQ(st.history.max_states, 1u);
  EXPECT_EQ(st.history.memory_limit, 3ull * 1048576ull);
  EXPECT_EQ(st.path, "/tmp/a.ambl");
  EXPECT_EQ(st.revision, 1u);
  EXPECT_FALSE(st.has_unsaved_changes());
  EXPECT_FALSE(s.docs[1].active);

  Session defaults;
  defaults.add_document(document(0), std::nullopt);
  EXPECT_EQ(defaults.docs[0].history.max_states, 50u);
  EXPECT_EQ(defaults.docs[0].history.memory_limit, 8192ull * 1048576ull);
}

// Changed preferences reach the effect cache's budget and the undo limits of
// the documents already open.
TEST(Session, ApplyPrefs) {
  const std::uint64_t budget = compose::fx_cache::FX_CACHE_BUDGET.load();
  Session s;
  s.add_document(document(1), std::nullopt);
  s.add_document(document(1), std::nullopt);
  s.prefs.performance.effect_cache_mb = 100;
  s.prefs.performance.history_states = 7;
  s.prefs.performance.memory_usage_mb = 0;
  s.apply_prefs();
  EXPECT_EQ(compose::fx_cache::FX_CACHE_BUDGET.load(), 100ull * 1048576ull);
  for (const DocState& st : s.docs) {
    EXPECT_EQ(st.history.max_states, 7u);
    EXPECT_EQ(st.history.memory_limit, 0u);
  }
  s.prefs.performance.effect_cache_mb = 0;
  s.apply_prefs();
  EXPECT_EQ(compose::fx_cache::FX_CACHE_BUDGET.load(), 1048576ull) << "at least 1 MiB";
  compose::fx_cache::FX_CACHE_BUDGET.store(budget);
}

TEST(Session, CloseMovesTheActiveIndex) {
  const struct {
    std::size_t active;
    std::size_t close;
    std::optional<std::size_t> active_after;  // as an index into the original three
  } cases[] = {
      {2, 2, 1},  // the active last document: the new last one
      {2, 0, 2},  // a document before the active one: the same document
      {0, 1, 0},  // after the active one: unchanged
      {1, 1, 2},  // the active middle one: the next document moves into its place
  };
  for (const auto& c : cases) {
    Session s;
    std::vector<doc::DocId> docs;
    for (int i = 0; i < 3; ++i) s.add_document(document(0), std::nullopt);
    for (const DocState& d : s.docs) docs.push_back(d.document()->id);
    s.active = c.active;
    auto removed = s.close(c.close);
    ASSERT_TRUE(removed.has_value() && removed->has_value());
    EXPECT_EQ((*removed)->document()->id, docs[c.close]);
    ASSERT_NE(s.active_state(), nullptr);
    EXPECT_EQ(s.active_state()->document()->id, docs[*c.active_after]) << c.active << " " << c.close;
  }

  Session s;
  s.add_document(document(0), std::nullopt);
  EXPECT_FALSE(s.close(1).value().has_value());
  EXPECT_TRUE(s.close(0).value().has_value());
  EXPECT_EQ(s.active, std::nullopt);
}

TEST(Session, CloseRefusesWhenTheSmartObjectWriteBackFails) {
  Session s;
  s.add_document(document(1), std::nullopt);  // parent
  s.add_document(document(1), std::nullopt);  // child open for editing
  const doc::DocId parent = s.docs[0].document()->id;
  const doc::DocId child = s.docs[1].document()->id;
  s.smart_links.push_back(SmartLink{child, parent, ids(*s.docs[0].document())[0]});
  ASSERT_TRUE(paint(s, ids(*s.docs[1].document())[0], 0, 1.0f));

  int commits = 0;
  s.services.commit_child = [&](Session&, std::size_t) -> std::expected<void, EngineError> {
    ++commits;
    return std::unexpected(failed("the parent's smart object is locked"));
  };
  auto r = s.close(1);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "the parent's smart object is locked");
  EXPECT_EQ(s.docs.size(), 2u);
  EXPECT_EQ(s.smart_links.size(), 1u);

  s.services.commit_child = [&](Session&, std::size_t) -> std::expected<void, EngineError> {
    ++commits;
    return {};
  };
  ASSERT_TRUE(s.close(1).value().has_value());
  EXPECT_EQ(commits, 2);
  EXPECT_TRUE(s.smart_links.empty());
}

TEST(Session, MoveDocument) {
  Session s;
  for (int i = 0; i < 3; ++i) s.add_document(document(0), std::nullopt);
  const doc::DocId first = s.docs[0].document()->id;
  s.active = 1;
  const doc::DocId active = s.docs[1].document()->id;
  EXPECT_EQ(s.move_document(0, 99), 2u);
  EXPECT_EQ(s.docs[2].document()->id, first);
  EXPECT_EQ(s.active_state()->document()->id, active);
  EXPECT_EQ(s.move_document(3, 0), std::nullopt);
}

TEST(Session, SelectLayerKeepsACleanDocumentClean) {
  Session s;
  s.add_document(document(2), std::nullopt);
  const auto layers = ids(*s.active_state()->document());
  ASSERT_TRUE(s.select_layer(layers[0]));
  DocState& st = *s.active_state();
  EXPECT_EQ(st.revision, 2u);
  EXPECT_FALSE(st.has_unsaved_changes());
  EXPECT_EQ(st.active, layers[0]);
  EXPECT_EQ(st.selected, std::vector<doc::LayerId>{layers[0]});
  EXPECT_EQ(st.damage, Damage::none());

  ASSERT_TRUE(paint(s, layers[0], 0, 1.0f));
  ASSERT_TRUE(s.select_layer(layers[1]));
  EXPECT_EQ(st.revision, 4u);
  EXPECT_TRUE(st.has_unsaved_changes());
  EXPECT_EQ(s.select_layer(doc::LayerId{999999}).error().message(), "no such layer LayerId(999999)");
}

TEST(Session, SelectionRepairs) {
  DocState st = DocState::create(document(4), std::nullopt);
  const auto l = ids(*st.document());
  // [3, 9, 3, 5] with 9 deleted: [3, 5]
  st.active = l[0];
  st.selected = {l[0], doc::LayerId{999999}, l[0], l[2]};
  st.anchor = doc::LayerId{999999};
  fix_selection(st);
  EXPECT_EQ(st.selected, (std::vector<doc::LayerId>{l[0], l[2]}));
  EXPECT_EQ(st.anchor, l[0]);

  st.active = l[3];
  st.selected = {l[1], l[0]};
  EXPECT_EQ(st.selected_layers(), std::vector<doc::LayerId>{l[3]});
  st.selected = {l[2], l[3], l[0]};
  EXPECT_EQ(st.selected_layers(), (std::vector<doc::LayerId>{l[0], l[2], l[3]}));  // document order
  st.active.reset();
  EXPECT_TRUE(st.selected_layers().empty());
  fix_selection(st);
  EXPECT_TRUE(st.selected.empty());

  // Undo to a state whose active layer is gone: the current one if it
  // exists, else the topmost layer.
  st.active = l[1];
  restore_target(st, ops::LayerTarget{doc::LayerId{999999}, {}});
  EXPECT_EQ(st.active, l[1]);
  st.active = doc::LayerId{999998};
  restore_target(st, ops::LayerTarget{doc::LayerId{999999}, {}});
  EXPECT_EQ(st.active, l[3]);
  restore_target(st, ops::LayerTarget{l[0], {l[0], l[1]}});
  EXPECT_EQ(st.selected, (std::vector<doc::LayerId>{l[0], l[1]}));
}

TEST(Session, ActiveLayerOf) {
  Session s;
  EXPECT_EQ(active_layer_of(s).error(), "no document open");
  s.add_document(document(0), std::nullopt);
  EXPECT_EQ(active_layer_of(s).error(), "no active layer");
  s.active_state()->active = doc::LayerId{999999};
  EXPECT_EQ(active_layer_of(s).error(), "no active layer");
}

}  // namespace
}  // namespace qv_engine
