#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ops_fixtures.h"
#include "quorvantis/ops/history.h"

namespace quorvantis::ops {
namespace {

using namespace qv_ops;
using Strings = std::vector<std::string>;

LayerTarget target(std::uint64_t id) { return LayerTarget{doc::LayerId{id}, {doc::LayerId{id}}}; }

// When present, the tally equals one built afresh from both lists.
void expect_exact_tally(const History& h) {
  if (!h.tiles) return;
  tiles::Tiles fresh;
  for (const HistoryState& s : h.undo_states) fresh.add(*s.document);
  for (const HistoryState& s : h.redo_states) fresh.add(*s.document);
  EXPECT_EQ(u64(h.tiles->total), u64(fresh.total));
  ASSERT_EQ(h.tiles->by_tile.size(), fresh.by_tile.size());
  for (const auto& [serial, e] : fresh.by_tile) {
    ASSERT_TRUE(h.tiles->by_tile.contains(serial));
    EXPECT_EQ(u64(h.tiles->by_tile.at(serial).count), u64(e.count));
  }
}

// An owner: the document shown and its history, driven as the engine does.
struct Owner {
  SharedDocument current;
  History history;

  explicit Owner(doc::Document d) : current(shared(std::move(d))) {}

  void command(std::string_view title, doc::Document next, LayerTarget after = {}) {
    SharedDocument previous = std::exchange(current, shared(std::move(next)));
    history.record(title, std::move(previous), std::move(after));
    history.trim(*current);
    expect_exact_tally(history);
  }
  bool undo() {
    auto r = history.undo(current);
    if (r) current = r->document;
    expect_exact_tally(history);
    return r.has_value();
  }
  bool redo() {
    auto r = history.redo(current);
    if (r) current = r->document;
    expect_exact_tally(history);
    return r.has_value();
  }
};

TEST(History, NewHistoryHasOnlyTheOpenState) {
  History h;
  EXPECT_EQ(h.entries(), Strings{"Open"});
  EXPECT_EQ(h.max_states, 50u);
  EXPECT_EQ(h.memory_limit, 0u);
  EXPECT_FALSE(h.undo(shared(doc_of({}))));
  EXPECT_FALSE(h.redo(shared(doc_of({}))));
  EXPECT_EQ(h.entries(), Strings{"Open"});
}

TEST(History, RecordLabelsEachStateWithItsOwnStep) {
  SharedDocument opened = shared(doc_of({{tile()}}));
  History h;
  h.current_target = target(1);
  h.record("Brush", opened, target(2));
  ASSERT_EQ(h.undo_states.size(), 1u);
  EXPECT_EQ(h.undo_states[0].label, "Open");
  EXPECT_EQ(h.undo_states[0].document, opened);
  EXPECT_EQ(h.undo_states[0].target, target(1));
  EXPECT_EQ(h.current_label, "Brush");
  EXPECT_EQ(h.current_target, target(2));

  h.set_current_label("Transform Again");
  EXPECT_EQ(h.entries(), (Strings{"Open", "Transform Again"}));

  SharedDocument second = shared(doc_of({}));
  h.record("Fill", second, {});
  EXPECT_EQ(h.state(0), opened);  // the oldest
  EXPECT_EQ(h.state(1), second);
  EXPECT_EQ(h.state(2), nullptr);
  EXPECT_EQ(h.entries(), (Strings{"Open", "Transform Again", "Fill"}));
}

TEST(History, StateLimit) {
  History h;
  h.max_states = 1;
  for (std::string step : {"A", "B", "C"}) h.record(step, shared(doc_of({})), {});
  ASSERT_EQ(h.undo_states.size(), 1u);
  EXPECT_EQ(h.undo_states[0].label, "B");
  EXPECT_EQ(h.entries(), (Strings{"B", "C"}));

  h.max_states = 0;  // taken as 1: the step just recorded stays
  h.record("D", shared(doc_of({})), {});
  EXPECT_EQ(h.entries(), (Strings{"C", "D"}));
}

TEST(History, UndoAndRedoSwapWholeStates) {
  Owner o(doc_of({{tile()}}));
  SharedDocument opened = o.current;
  o.history.current_target = target(1);
  o.command("A", doc_of({{tile()}}), target(2));
  SharedDocument after_a = o.current;
  o.command("B", doc_of({{tile()}}), target(3));
  SharedDocument after_b = o.current;
  EXPECT_EQ(o.history.entries(), (Strings{"Open", "A", "B"}));

  auto r = o.history.undo(o.current);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->document, after_a);
  EXPECT_EQ(r->target, target(2));
  o.current = r->document;
  EXPECT_EQ(o.history.entries(), (Strings{"Open", "A"}));
  EXPECT_EQ(o.history.current_target, target(2));
  ASSERT_EQ(o.history.redo_states.size(), 1u);
  EXPECT_EQ(o.history.redo_states[0].label, "B");
  EXPECT_EQ(o.history.redo_states[0].target, target(3));

  ASSERT_TRUE(o.undo());
  EXPECT_EQ(o.current, opened);
  EXPECT_EQ(o.history.entries(), Strings{"Open"});
  EXPECT_FALSE(o.undo());

  ASSERT_TRUE(o.redo());
  ASSERT_TRUE(o.redo());
  EXPECT_EQ(o.current, after_b);
  EXPECT_EQ(o.history.entries(), (Strings{"Open", "A", "B"}));
  EXPECT_EQ(o.history.current_target, target(3));
  EXPECT_FALSE(o.redo());
}

TEST(History, RecordingAfterUndoDropsTheRedoStates) {
  TilePtr shared_tile = tile(), only_b = tile();
  Owner o(doc_of({{shared_tile}}));
  o.history.memory_limit = 1000 * kTile;
  o.command("A", doc_of({{shared_tile, tile()}}));
  o.command("B", doc_of({{shared_tile, only_b}}));
  ASSERT_TRUE(o.history.tiles);  // built by the trims
  ASSERT_TRUE(o.undo());
  EXPECT_TRUE(o.history.tiles->by_tile.contains(only_b->serial()));
  o.command("C", doc_of({{shared_tile}}));
  EXPECT_TRUE(o.history.redo_states.empty());
  EXPECT_FALSE(o.history.tiles->by_tile.contains(only_b->serial()));
  EXPECT_TRUE(o.history.tiles->by_tile.contains(shared_tile->serial()));
  EXPECT_EQ(o.history.entries(), (Strings{"Open", "A", "C"}));
}

TEST(History, NoBudgetDropsTheTally) {
  Owner o(doc_of({{tile()}}));
  o.history.memory_limit = 100 * kTile;
  o.command("A", doc_of({{tile()}}));
  o.command("B", doc_of({{tile()}}));
  ASSERT_TRUE(o.history.tiles);
  o.history.memory_limit = 0;
  o.command("C", doc_of({{tile()}}));
  EXPECT_FALSE(o.history.tiles);
  o.history.memory_limit = 100 * kTile;  // the next trim builds it again
  o.command("D", doc_of({{tile()}}));
  EXPECT_TRUE(o.history.tiles);
}

TEST(History, TrimWithFewStatesOrNoBudgetEvictsNothing) {
  History h;
  h.memory_limit = 1;
  h.record("A", shared(doc_of({{tile(), tile()}})), {});
  EXPECT_EQ(h.trim(doc_of({{tile()}})), 0u);
  EXPECT_FALSE(h.tiles);
  h.record("B", shared(doc_of({{tile()}})), {});
  h.memory_limit = 0;
  EXPECT_EQ(h.trim(doc_of({{tile()}})), 0u);
  EXPECT_EQ(h.undo_states.size(), 2u);
}

TEST(History, TrimKeepsTheNewestStateWhenTheCurrentDocumentAloneIsTooBig) {
  History h;
  for (int i = 0; i < 4; ++i) h.record("step", shared(doc_of({{tile()}})), {});
  h.memory_limit = kTile;
  EXPECT_EQ(h.trim(doc_of({{tile(), tile()}})), 3u);
  EXPECT_EQ(h.undo_states.size(), 1u);
  expect_exact_tally(h);
}

TEST(History, TrimStopsAtTheFirstStateThatDoesNotFit) {
  // Oldest to newest: {a}, {a}, {a, b}, {c}, {c}; current {c}. The third
  // newest brings a and b and passes the budget; the two oldest go too,
  // although all their tiles are shared with it.
  TilePtr a = tile(), b = tile(), c = tile();
  History h;
  for (const auto& tiles : std::vector<std::vector<TilePtr>>{{a}, {a}, {a, b}, {c}, {c}})
    h.record("s", shared(doc_of({tiles})), {});
  h.memory_limit = 2 * kTile + kTile / 2;
  doc::Document current = doc_of({{c}});
  EXPECT_EQ(h.trim(current), 3u);
  ASSERT_EQ(h.undo_states.size(), 2u);
  expect_exact_tally(h);
  EXPECT_EQ(u64(h.tiles->total), kTile);
  EXPECT_EQ(h.trim(current), 0u);  // fits now
}

TEST(History, TrimNeverTouchesRedoStates) {
  Owner o(doc_of({{tile()}}));
  for (int i = 0; i < 4; ++i) o.command("s", doc_of({{tile(), tile(), tile()}}));
  ASSERT_TRUE(o.undo());
  ASSERT_TRUE(o.undo());
  o.history.memory_limit = kTile;
  EXPECT_EQ(o.history.trim(*o.current), 1u);
  EXPECT_EQ(o.history.redo_states.size(), 2u);
  EXPECT_EQ(o.history.undo_states.size(), 1u);
  expect_exact_tally(o.history);
}

TEST(History, RedoAppliesNoStateLimit) {
  Owner o(doc_of({}));
  for (std::string s : {"A", "B", "C"}) o.command(s, doc_of({}));
  ASSERT_TRUE(o.undo());
  ASSERT_TRUE(o.undo());
  o.history.max_states = 1;
  ASSERT_TRUE(o.redo());
  ASSERT_TRUE(o.redo());
  EXPECT_EQ(o.history.undo_states.size(), 3u);
  o.command("D", doc_of({}));
  EXPECT_EQ(o.history.entries(), (Strings{"C", "D"}));
}

TEST(History, PurgeAndClear) {
  Owner o(doc_of({{tile()}}));
  o.history.memory_limit = 100 * kTile;
  for (std::string s : {"A", "B", "C"}) o.command(s, doc_of({{tile()}}));
  ASSERT_TRUE(o.undo());
  EXPECT_TRUE(o.history.purge_last());
  expect_exact_tally(o.history);
  EXPECT_TRUE(o.history.redo_states.empty());
  EXPECT_EQ(o.history.entries(), (Strings{"Open", "B"}));  // the current state follows "Open" now

  History empty;
  empty.redo_states.push_back(HistoryState{"X", shared(doc_of({})), {}});
  EXPECT_FALSE(empty.purge_last());
  EXPECT_TRUE(empty.redo_states.empty());

  o.history.max_states = 7;
  o.history.clear();
  EXPECT_FALSE(o.history.tiles);
  EXPECT_EQ(o.history.entries(), Strings{"B"});
  EXPECT_EQ(o.history.max_states, 7u);
  EXPECT_EQ(o.history.memory_limit, 100 * kTile);
}

TEST(History, ByteCounts) {
  TilePtr a = tile(), b = tile(), c = tile();
  // Every tile of every state is also the current document's.
  Owner same(doc_of({{a, b}}));
  same.command("rename", doc_of({{a, b}}));
  same.command("rename", doc_of({{a, b}}));
  EXPECT_EQ(same.history.unique_bytes(*same.current), 0u);
  EXPECT_EQ(same.history.pixel_bytes(*same.current), 2 * kTile);

  for (std::uint64_t limit : {std::uint64_t{0}, 100 * kTile}) {
    Owner o(doc_of({{a}}));
    o.history.memory_limit = limit;
    o.command("paint", doc_of({{a, b}}));
    o.command("paint", doc_of({{a, b, c}}));
    ASSERT_TRUE(o.undo());  // redo state {a, b, c}, current {a, b}
    EXPECT_EQ(o.history.tiles.has_value(), limit != 0);
    EXPECT_EQ(o.history.pixel_bytes(*o.current), 3 * kTile);
    EXPECT_EQ(o.history.unique_bytes(*o.current), kTile);
  }
}

TEST(History, CopiesShareSnapshotsAndGoTheirOwnWay) {
  Owner o(doc_of({{tile()}}));
  o.history.memory_limit = 100 * kTile;
  for (std::string s : {"A", "B"}) o.command(s, doc_of({{tile()}}));
  History copy = o.history;
  EXPECT_EQ(copy.undo_states[0].document, o.history.undo_states[0].document);
  copy.record("C", o.current, {});
  copy.memory_limit = kTile;
  copy.trim(doc_of({{tile()}}));
  EXPECT_EQ(copy.entries(), (Strings{"B", "C"}));
  EXPECT_EQ(o.history.entries(), (Strings{"Open", "A", "B"}));
  expect_exact_tally(o.history);
  expect_exact_tally(copy);
}

// The engine's road: every command copies the current document and paints
// into one tile; each snapshot then costs only the tile its command changed.
TEST(History, SnapshotsCostOnlyTheTilesTheirCommandChanged) {
  std::vector<TilePtr> start;
  for (int i = 0; i < 16; ++i) start.push_back(tile());
  Owner o(doc_of({start}));
  o.history.memory_limit = 10000 * kTile;
  for (std::int32_t step = 0; step < 8; ++step) {
    doc::Document next = *o.current;
    std::get<raster::Surface>(next.layers[0].content).write_pixel(step * 256, 0, std::array{1.0f});
    o.command("Brush", std::move(next));
  }
  // The 16 tiles of the start and the 8 painted ones; the history alone
  // holds the 8 tiles the painting replaced.
  EXPECT_EQ(o.history.pixel_bytes(*o.current), (16 + 8) * kTile);
  EXPECT_EQ(o.history.unique_bytes(*o.current), 8 * kTile);
  EXPECT_EQ(u64(o.history.tiles->total), (16 + 7) * kTile);
}

}  // namespace
}  // namespace quorvantis::ops
