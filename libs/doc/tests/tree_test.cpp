#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "quorvantis/doc/document.h"

namespace quorvantis::doc {
namespace {

Layer leaf(std::string name) { return Layer::raster(std::move(name), {}); }

Layer tree_group_of(std::string name, std::vector<Layer> children, bool expanded = false) {
  return Layer::create(std::move(name),
                       LayerContent{std::in_place_type<GroupContent>, std::move(children), expanded, std::nullopt});
}

Document doc_of(std::vector<Layer> layers) {
  Document d = Document::create("tree", 10, 10, color::ColorMode::Rgb, color::SampleType::U8);
  d.layers = std::move(layers);
  return d;
}

std::vector<std::string> names(const std::vector<Layer>& list) {
  std::vector<std::string> out;
  for (const Layer& l : list) out.push_back(l.name);
  return out;
}

LayerId id_named(const Document& d, std::string_view name) {
  for (const WalkEntry& e : d.walk())
    if (e.layer->name == name) return e.layer->id;
  ADD_FAILURE() << name;
  return {};
}

// Root [A, G, C], G a collapsed group holding [D, E].
Document sample() { return doc_of({leaf("A"), tree_group_of("G", {leaf("D"), leaf("E")}), leaf("C")}); }

TEST(LayerTree, WalkIsPreOrderBottomUp) {
  Document d = sample();
  struct Expect {
    IndexPath path;
    std::size_t depth;
    std::string name;
  };
  const std::vector<Expect> expected{
      {{0}, 0, "A"}, {{1}, 0, "G"}, {{1, 0}, 1, "D"}, {{1, 1}, 1, "E"}, {{2}, 0, "C"}};
  std::vector<WalkEntry> walk = d.walk();
  ASSERT_EQ(walk.size(), expected.size());
  for (std::size_t i = 0; i < walk.size(); ++i) {
    EXPECT_EQ(walk[i].path, expected[i].path);
    EXPECT_EQ(walk[i].depth, expected[i].depth);
    EXPECT_EQ(walk[i].layer->name, expected[i].name);
    EXPECT_EQ(d.path_of(walk[i].layer->id), expected[i].path);  // collapsed groups included
    EXPECT_EQ(d.layer(walk[i].layer->id), walk[i].layer);
  }
  EXPECT_EQ(d.layer_count(), 5u);
  EXPECT_EQ(d.path_of(LayerId{0}), std::nullopt);
  EXPECT_EQ(d.layer_mut(LayerId{0}), nullptr);
}

TEST(LayerTree, FirstMatchWinsForRepeatedIdentifiers) {
  Layer a = leaf("first");
  Layer b = a;
  b.name = "second";
  Document d = doc_of({tree_group_of("G", {a}), b});
  EXPECT_EQ(d.layer(a.id)->name, "first");
  EXPECT_EQ(d.path_of(a.id), (IndexPath{0, 0}));
}

TEST(LayerTree, LayerAtFollowsTheRules) {
  Document d = sample();
  EXPECT_EQ(layer_at(d.layers, IndexPath{}), nullptr);
  EXPECT_EQ(layer_at(d.layers, IndexPath{3}), nullptr);
  EXPECT_EQ(layer_at(d.layers, IndexPath{0, 0}), nullptr);  // A is no group
  EXPECT_EQ(layer_at(d.layers, IndexPath{1, 2}), nullptr);
  EXPECT_EQ(layer_at_mut(d.layers, IndexPath{1, 1})->name, "E");
}

TEST(LayerTree, EmptyDocument) {
  Document d = doc_of({});
  EXPECT_TRUE(d.walk().empty());
  EXPECT_EQ(d.layer_count(), 0u);
  EXPECT_EQ(d.max_group_depth(), 0u);
  EXPECT_EQ(d.next_layer_name("Layer"), "Layer 1");
  EXPECT_EQ(d.unused_link_group(), 1u);
  Layer l = leaf("x");
  LayerId id = l.id;
  EXPECT_EQ(d.insert_above(LayerId{12345}, std::move(l)), id);
  EXPECT_EQ(names(d.layers), std::vector<std::string>{"x"});
}

TEST(LayerTree, InsertAbove) {
  struct Case {
    std::string anchor;  // empty: no anchor; "?": an identifier not in the document
    std::vector<std::string> root;
    std::vector<std::string> group;
  };
  const Case cases[] = {
      {"", {"A", "G", "C", "N"}, {"D", "E"}},
      {"?", {"A", "G", "C", "N"}, {"D", "E"}},
      {"A", {"A", "N", "G", "C"}, {"D", "E"}},
      {"G", {"A", "G", "N", "C"}, {"D", "E"}},  // beside the group, not inside
      {"D", {"A", "G", "C"}, {"D", "N", "E"}},
      {"E", {"A", "G", "C"}, {"D", "E", "N"}},
  };
  for (const Case& c : cases) {
    Document d = sample();
    std::optional<LayerId> anchor;
    if (c.anchor == "?") anchor = LayerId{0};
    else if (!c.anchor.empty()) anchor = id_named(d, c.anchor);
    Layer n = leaf("N");
    LayerId nid = n.id;
    EXPECT_EQ(d.insert_above(anchor, std::move(n)), nid);
    EXPECT_EQ(names(d.layers), c.root) << c.anchor;
    EXPECT_EQ(names(d.layer(id_named(d, "G"))->group()->children), c.group) << c.anchor;
  }
}

TEST(LayerTree, RemoveTakesTheSubtree) {
  Document d = sample();
  std::optional<Layer> g = d.remove(id_named(d, "G"));
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(names(g->group()->children), (std::vector<std::string>{"D", "E"}));
  EXPECT_EQ(d.layer_count(), 2u);
  EXPECT_EQ(names(d.layers), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(d.remove(LayerId{0}), std::nullopt);
  std::optional<Layer> e = d.remove(g->group()->children[1].id);
  EXPECT_FALSE(e.has_value());  // no longer in the document

  Document s = sample();
  ASSERT_TRUE(s.remove(id_named(s, "D")));
  EXPECT_EQ(names(s.layer(id_named(s, "G"))->group()->children), std::vector<std::string>{"E"});
}

TEST(LayerTree, ShiftStaysInItsListAndRefusesOverruns) {
  struct Case {
    std::string layer;
    std::int32_t offset;
    bool moved;
    std::vector<std::string> root;
    std::vector<std::string> group;
  };
  const Case cases[] = {
      {"C", 1, false, {"A", "G", "C"}, {"D", "E"}},
      {"A", -1, false, {"A", "G", "C"}, {"D", "E"}},
      {"A", 0, true, {"A", "G", "C"}, {"D", "E"}},
      {"A", 2, true, {"G", "C", "A"}, {"D", "E"}},
      {"C", -2, true, {"C", "A", "G"}, {"D", "E"}},
      {"A", 3, false, {"A", "G", "C"}, {"D", "E"}},
      {"D", 1, true, {"A", "G", "C"}, {"E", "D"}},
      {"E", 1, false, {"A", "G", "C"}, {"D", "E"}},
      {"A", std::numeric_limits<std::int32_t>::min(), false, {"A", "G", "C"}, {"D", "E"}},
      {"?", 1, false, {"A", "G", "C"}, {"D", "E"}},
  };
  for (const Case& c : cases) {
    Document d = sample();
    LayerId id = c.layer == "?" ? LayerId{0} : id_named(d, c.layer);
    EXPECT_EQ(d.shift(id, c.offset), c.moved) << c.layer << c.offset;
    EXPECT_EQ(names(d.layers), c.root) << c.layer << c.offset;
    EXPECT_EQ(names(d.layer(id_named(d, "G"))->group()->children), c.group) << c.layer << c.offset;
  }
}

TEST(LayerTree, MaxGroupDepth) {
  EXPECT_EQ(doc_of({leaf("a"), leaf("b")}).max_group_depth(), 0u);
  EXPECT_EQ(doc_of({tree_group_of("g", {})}).max_group_depth(), 0u);
  EXPECT_EQ(doc_of({tree_group_of("g", {leaf("a")})}).max_group_depth(), 1u);
  EXPECT_EQ(doc_of({tree_group_of("g", {tree_group_of("h", {})})}).max_group_depth(), 1u);
  EXPECT_EQ(doc_of({leaf("x"), tree_group_of("g", {tree_group_of("h", {tree_group_of("i", {leaf("a")})})})}).max_group_depth(), 3u);
}

TEST(LayerTree, LocksMergeAlongThePath) {
  Layer inner = leaf("inner");
  Layer all = leaf("all");
  all.locks.all = true;
  Layer g = tree_group_of("G", {inner, tree_group_of("H", {all})});
  g.locks.position = true;
  Layer free_group = tree_group_of("F", {all});
  free_group.group()->children[0].id = LayerId::draw();
  Document d = doc_of({g, free_group});
  EXPECT_EQ(d.effective_locks(inner.id), (Locks{false, false, true, false, false}));
  EXPECT_EQ(d.effective_locks(all.id), (Locks{false, false, true, false, true}));
  EXPECT_EQ(d.effective_locks(free_group.group()->children[0].id), (Locks{false, false, false, false, true}));
  EXPECT_EQ(d.effective_locks(LayerId{0}), Locks{});
  EXPECT_EQ(d.locks_at(IndexPath{}), Locks{});
  EXPECT_EQ(d.locks_at(IndexPath{5}), Locks{});
  // A path whose end does not resolve keeps what its prefixes gave.
  EXPECT_EQ(d.locks_at(IndexPath{0, 9}), (Locks{false, false, true, false, false}));
}

TEST(LayerTree, NextLayerName) {
  Document d = doc_of({leaf("Layer 1"), tree_group_of("Layer 3", {leaf("Group 1")})});
  EXPECT_EQ(d.next_layer_name("Layer"), "Layer 2");
  EXPECT_EQ(d.next_layer_name("Group"), "Group 2");
  EXPECT_EQ(d.next_layer_name("layer"), "layer 1");
  d.layers.push_back(leaf("Layer 2"));
  EXPECT_EQ(d.next_layer_name("Layer"), "Layer 4");
}

TEST(LayerTree, CopyName) {
  struct Case {
    std::vector<std::string> present;
    std::string name;
    std::string copy;
  };
  const Case cases[] = {
      {{"Sky"}, "Sky", "Sky copy"},
      {{"Sky", "Sky copy"}, "Sky", "Sky copy 2"},
      {{"Sky", "Sky copy", "Sky copy 2"}, "Sky copy 2", "Sky copy 3"},
      {{"Bird copycat"}, "Bird copycat", "Bird copycat copy"},
      {{"A copy"}, "A copy", "A copy 2"},
      {{"A"}, "A copy", "A copy"},
      {{"A copy 7"}, "A copy 7", "A copy"},
      {{"A copy x"}, "A copy x", "A copy x copy"},
      {{"A copy 7 "}, "A copy 7 ", "A copy 7  copy"},
      {{"A copy "}, "A copy ", "A copy  copy"},
      {{"A copy7"}, "A copy7", "A copy7 copy"},
      {{"A copy", "A copy 2", "A copy 4"}, "A", "A copy 3"},
  };
  for (const Case& c : cases) {
    std::vector<Layer> layers;
    for (const std::string& n : c.present) layers.push_back(leaf(n));
    EXPECT_EQ(doc_of(std::move(layers)).copy_name(c.name), c.copy) << c.name;
  }
}

TEST(LayerTree, UnusedLinkGroup) {
  auto with_groups = [](std::vector<std::uint64_t> groups) {
    std::vector<Layer> layers;
    for (std::uint64_t g : groups) {
      layers.push_back(leaf("l"));
      layers.back().link_group = g;
    }
    layers.push_back(leaf("unlinked"));
    return doc_of({tree_group_of("g", std::move(layers))});
  };
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(with_groups({}).unused_link_group(), 1u);
  EXPECT_EQ(with_groups({2, 5}).unused_link_group(), 6u);
  EXPECT_EQ(with_groups({5, 2, 5}).unused_link_group(), 6u);
  EXPECT_EQ(with_groups({kMax}).unused_link_group(), 1u);
  EXPECT_EQ(with_groups({kMax, 1, 2, 4}).unused_link_group(), 3u);
  EXPECT_EQ(with_groups({kMax, 0, 1, 1, 2}).unused_link_group(), 3u);
}

}  // namespace
}  // namespace quorvantis::doc
