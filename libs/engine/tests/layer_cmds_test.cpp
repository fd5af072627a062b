// Layer commands on small documents built in code: selection and panel
// rows, moves with links and locks, align and distribute, grouping,
// duplicating and deleting, links and locks, merging, properties, labels
// and view state, picking, and the damage of undo and redo.

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine_fixtures.h"
#include "quorvantis/engine/layer_damage.h"
#include "quorvantis/engine/layer_multi.h"
#include "quorvantis/engine/layer_view.h"
#include "quorvantis/engine/routines.h"
#include "quorvantis/format/bundle.h"

namespace qv_engine::layer_cmds_cases {
namespace {

namespace lm = layer_multi_cmds;
using doc::LayerId;

// Raster layer `name` with one opaque pixel block [x0, x1) x [y0, y1).
doc::Layer block(std::string name, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                 float v = 0.5f) {
  doc::Layer l = doc::Layer::raster(std::move(name), kRgba8);
  auto& s = std::get<raster::Surface>(l.content);
  const float px[4] = {v, v, v, 1.0f};
  if (x1 > x0 && y1 > y0) s.fill_rect(geom::Rect{x0, y0, x1, y1}, px);
  return l;
}

doc::Layer group(std::string name, std::vector<doc::Layer> children, bool expanded = true) {
  doc::GroupContent g;
  g.children = std::move(children);
  g.expanded = expanded;
  doc::Layer l = doc::Layer::create(std::move(name), std::move(g));
  l.blend = color::blend::BlendMode::PassThrough;
  return l;
}

doc::Document doc_of(std::vector<doc::Layer> layers) {
  doc::Document d = doc::Document::create("doc", 200, 100, color::ColorMode::Rgb, color::SampleType::U8);
  d.layers = std::move(layers);
  return d;
}

// A session with `d` open and the layer named `active` selected alone.
Session open(doc::Document d) {
  Session s;
  s.add_document(std::move(d), std::nullopt);
  return s;
}

LayerId id_of(const Session& s, std::string_view name) {
  for (const doc::WalkEntry& e : s.active_state()->document()->walk())
    if (e.layer->name == name) return e.layer->id;
  ADD_FAILURE() << "no layer " << name;
  return {};
}

std::vector<std::string> names_of(const Session& s, const std::vector<LayerId>& ids) {
  std::vector<std::string> out;
  for (LayerId id : ids) out.push_back(s.active_state()->document()->layer(id)->name);
  return out;
}

std::vector<std::string> selected_names(const Session& s) { return names_of(s, s.active_state()->selected_layers()); }

std::vector<std::string> top_names(const Session& s) {
  std::vector<std::string> out;
  for (const doc::Layer& l : s.active_state()->document()->layers) out.push_back(l.name);
  return out;
}

json run(Session& s, std::string_view id, json params = json::object()) {
  auto r = s.execute(id, params);
  EXPECT_TRUE(r) << id << ": " << (r ? "" : r.error().message());
  return r ? *r : json();
}

std::string error_of(Session& s, std::string_view id, json params = json::object()) {
  auto r = s.execute(id, params);
  EXPECT_FALSE(r) << id;
  return r ? std::string() : r.error().message();
}

geom::Rect bounds_of(const Session& s, std::string_view name) {
  return lm::layer_bounds(*s.active_state()->document()->layer(id_of(s, name))).value_or(geom::Rect{});
}

// ---- selection ----

// L, G (c1 below c2, collapsed), M from the bottom.
doc::Document tree() {
  return doc_of({block("L", 0, 0, 1, 1), group("G", {block("c1", 0, 0, 1, 1), block("c2", 0, 0, 1, 1)}, false),
                 block("M", 0, 0, 1, 1)});
}

struct SelectCase {
  const char* what;
  std::vector<std::pair<const char*, const char*>> clicks;  // layer, mode
  std::vector<std::string> selected;
  const char* active;
};

TEST(LayerSelection, ClickModes) {
  const SelectCase cases[] = {
      {"replace", {{"c1", "replace"}}, {"c1"}, "c1"},
      {"toggle adds", {{"L", "replace"}, {"M", "toggle"}}, {"L", "M"}, "M"},
      {"toggle off the active makes the last active", {{"L", "replace"}, {"c1", "add"}, {"M", "add"}, {"M", "toggle"}},
       {"L", "c1"}, "c1"},
      {"the last layer stays", {{"L", "replace"}, {"L", "toggle"}}, {"L"}, "L"},
      {"range crosses collapsed groups", {{"L", "replace"}, {"c2", "range"}}, {"L", "G", "c1", "c2"}, "c2"},
      {"ranges extend from the anchor", {{"L", "replace"}, {"c1", "range"}, {"M", "range"}},
       {"L", "G", "c1", "c2", "M"}, "M"},
      {"add of a selected layer only activates it", {{"L", "replace"}, {"M", "add"}, {"L", "add"}}, {"L", "M"}, "L"},
  };
  for (const SelectCase& c : cases) {
    Session s = open(tree());
    for (const auto& [layer, mode] : c.clicks) run(s, "layer.select", {{"layer", id_of(s, layer).value}, {"mode", mode}});
    EXPECT_EQ(selected_names(s), c.selected) << c.what;
    EXPECT_EQ(s.active_state()->active, id_of(s, c.active)) << c.what;
    EXPECT_FALSE(s.active_state()->has_unsaved_changes()) << c.what;
    EXPECT_TRUE(s.active_state()->history.undo_states.empty()) << c.what;
  }
}

TEST(LayerSelection, RefusalsAndFind) {
  doc::Document d = tree();
  d.layers.push_back(block("Blue sky", 0, 0, 1, 1));
  d.layers.push_back(block("Sky", 0, 0, 1, 1));
  Session s = open(std::move(d));
  const auto rev = s.active_state()->revision;
  EXPECT_EQ(error_of(s, "layer.select", {{"layer", id_of(s, "L").value}, {"mode", "Replace"}}),
            "invalid parameters for `layer.select`: unknown mode `Replace`");
  EXPECT_EQ(error_of(s, "layer.select", {{"layer", "3"}}), "invalid parameters for `layer.select`: missing `layer`");
  EXPECT_EQ(s.active_state()->revision, rev);
  run(s, "layer.select", {{"layer", id_of(s, "L").value}, {"mode", 5}});
  EXPECT_EQ(selected_names(s), std::vector<std::string>{"L"});

  const json found = run(s, "select.findLayers", {{"name", "SKY"}});
  EXPECT_EQ(found["selected"].size(), 2u);
  EXPECT_EQ(s.active_state()->active, id_of(s, "Sky"));
  EXPECT_EQ(error_of(s, "select.findLayers", {{"name", "moon"}}), "no layer name contains \"moon\"");
  EXPECT_FALSE(s.active_state()->has_unsaved_changes());
}

TEST(LayerSelection, AllDeselectAndBackground) {
  doc::Document d = doc_of({block("Background", 0, 0, 1, 1), block("A", 0, 0, 1, 1)});
  d.layers[0].locks.transparency = true;
  Session s = open(std::move(d));
  EXPECT_EQ(run(s, "select.allLayers")["selected"], 1);
  run(s, "select.deselectLayers");
  EXPECT_FALSE(s.active_state()->active);
  EXPECT_EQ(error_of(s, "layer.delete"), "command `layer.delete` is not available right now: no active layer");
  Session only = open(doc_of({block("Background", 0, 0, 1, 1)}));
  doc::Document bg = doc_of({block("Background", 0, 0, 1, 1)});
  bg.layers[0].locks.transparency = true;
  Session b = open(std::move(bg));
  EXPECT_EQ(error_of(b, "select.allLayers"), "there are no layers to select");
  EXPECT_EQ(run(only, "select.allLayers")["selected"], 1);
}

// ---- panel rows and navigation ----

TEST(LayerNavigation, FollowsPanelRows) {
  struct Case {
    bool expanded;
    const char* from;
    const char* command;
    const char* to;
  };
  // A, G (g1 below g2), B from the bottom.
  const Case cases[] = {
      {true, "G", "layer.selectBelow", "g2"},   {true, "g1", "layer.selectBelow", "A"},
      {false, "g1", "layer.selectAbove", "B"},  {false, "g1", "layer.selectBelow", "A"},
      {true, "B", "layer.selectAbove", "B"},    {true, "A", "layer.selectBelow", "A"},
      {true, "g2", "layer.selectTop", "B"},     {true, "g2", "layer.selectBottom", "A"},
  };
  for (const Case& c : cases) {
    Session s = open(doc_of({block("A", 0, 0, 1, 1), group("G", {block("g1", 0, 0, 1, 1), block("g2", 0, 0, 1, 1)}, c.expanded),
                             block("B", 0, 0, 1, 1)}));
    run(s, "layer.select", {{"layer", id_of(s, c.from).value}});
    const json reply = run(s, c.command);
    EXPECT_EQ(reply["layer"], id_of(s, c.to).value) << c.from << " " << c.command;
    EXPECT_EQ(selected_names(s), std::vector<std::string>{c.to}) << c.from << " " << c.command;
  }
  Session s = open(doc_of({block("A", 0, 0, 1, 1), group("G", {block("g1", 0, 0, 1, 1)}, false), block("B", 0, 0, 1, 1)}));
  run(s, "layer.addBelowToSelection");
  run(s, "layer.addBelowToSelection");
  EXPECT_EQ(selected_names(s), (std::vector<std::string>{"A", "G", "B"}));
  EXPECT_EQ(s.active_state()->active, id_of(s, "A"));
  EXPECT_EQ(s.active_state()->anchor, id_of(s, "B"));
  run(s, "select.deselectLayers");
  EXPECT_EQ(run(s, "layer.selectBelow")["layer"], id_of(s, "A").value);
}

// ---- moves ----

TEST(LayerMoves, ReorderKeepsOrderAndRefusesCycles) {
  Session s = open(doc_of({block("A", 0, 0, 1, 1), block("B", 0, 0, 1, 1), block("C", 0, 0, 1, 1), block("D", 0, 0, 1, 1)}));
  const json reply = run(s, "layer.moveTo",
                         {{"layers", {id_of(s, "A").value, id_of(s, "C").value}}, {"target", id_of(s, "D").value},
                          {"position", "below"}});
  EXPECT_EQ(reply["moved"], 2);
  EXPECT_EQ(top_names(s), (std::vector<std::string>{"B", "A", "C", "D"}));
  const std::size_t steps = s.active_state()->history.undo_states.size();
  EXPECT_EQ(run(s, "layer.moveTo", {{"layer", id_of(s, "D").value}, {"target", id_of(s, "D").value}}), json(nullptr));
  EXPECT_EQ(s.active_state()->history.undo_states.size(), steps);
  EXPECT_EQ(error_of(s, "layer.moveTo", {{"layers", {id_of(s, "D").value}}, {"target", id_of(s, "D").value}}),
            "invalid parameters for `layer.moveTo`: target cannot be one of the moved layers or its descendant");
  EXPECT_EQ(error_of(s, "layer.moveTo", {{"target", id_of(s, "D").value}, {"position", "Above"}}),
            "invalid parameters for `layer.moveTo`: position must be above, below, or into");
  const json copy = run(s, "layer.moveTo", {{"layer", id_of(s, "D").value}, {"target", id_of(s, "D").value}, {"copy", true}});
  EXPECT_EQ(top_names(s), (std::vector<std::string>{"B", "A", "C", "D", "D copy"}));
  EXPECT_EQ(s.active_state()->active, LayerId{copy["layer"].get<std::uint64_t>()});
}

TEST(LayerMoves, NestingLimit) {
  doc::Layer inner = block("deep", 0, 0, 1, 1);
  for (int i = 0; i < 99; ++i) inner = group("g", {std::move(inner)});
  doc::Layer outer = group("outer", {std::move(inner)});
  Session s = open(doc_of({std::move(outer), group("X", {block("x", 0, 0, 1, 1)})}));
  const LayerId innermost = s.active_state()->document()->walk()[99].layer->id;
  EXPECT_EQ(error_of(s, "layer.moveTo", {{"layer", id_of(s, "X").value}, {"target", innermost.value}, {"position", "into"}}),
            "Reorder Layer would nest layers deeper than 100 groups");
  EXPECT_EQ(error_of(s, "layer.groupLayers", {{"layer", id_of(s, "deep").value}}),
            "Group Layers would nest layers deeper than 100 groups");
  EXPECT_TRUE(s.active_state()->history.undo_states.empty());
}

TEST(LayerMoves, TranslateFollowsLinksAndLocks) {
  doc::Document d = doc_of({block("A", 10, 10, 20, 20), block("B", 50, 10, 60, 20), group("G", {block("g", 0, 0, 5, 5)})});
  d.layers[0].link_group = 4;
  d.layers[1].link_group = 4;
  d.layers[2].locks.position = true;
  Session s = open(std::move(d));
  run(s, "layer.select", {{"layer", id_of(s, "A").value}});
  run(s, "layer.select", {{"layer", id_of(s, "B").value}, {"mode", "add"}});
  run(s, "layer.translate", {{"dx", 0.5}, {"dy", -0.5}});
  EXPECT_EQ(bounds_of(s, "A"), (geom::Rect{11, 9, 21, 19}));
  EXPECT_EQ(bounds_of(s, "B"), (geom::Rect{51, 9, 61, 19}));
  EXPECT_FALSE(s.active_state()->damage.whole);
  EXPECT_EQ(s.active_state()->damage.rect, (geom::Rect{10, 9, 61, 20}));
  EXPECT_EQ(error_of(s, "layer.translate", {{"layer", id_of(s, "g").value}, {"dx", 1}}),
            "layer \"g\" is position-locked");
  EXPECT_EQ(error_of(s, "layer.translate", {{"dx", 2147483648.0}}),
            "invalid parameters for `layer.translate`: `dx` = 2147483648 is outside the 32-bit coordinate range");
}

TEST(LayerMoves, RefusesMovesPastThe32BitRange) {
  Session s = open(doc_of({block("far", 1000, 0, 1001, 1)}));
  const LayerId far = id_of(s, "far");
  const SharedDocument before = s.active_state()->document();
  EXPECT_EQ(error_of(s, "layer.translate", {{"layer", far.value}, {"dx", 2147483000}}),
            "invalid parameters for `layer.translate`: `dx` = 2147483000 would move layer \"far\" outside the 32-bit "
            "coordinate range");
  EXPECT_EQ(s.active_state()->document(), before);
  EXPECT_FALSE(lm::moved(*before, {far}, 0, 2147483647));
  // The right edge may land exactly on the largest coordinate.
  const std::int32_t to_limit = std::numeric_limits<std::int32_t>::max() - 1001;
  run(s, "layer.translate", {{"layer", far.value}, {"dx", to_limit}});
  EXPECT_EQ(bounds_of(s, "far"), (geom::Rect{1000 + to_limit, 0, INT32_MAX, 1}));
  doc::Layer l = block("x", -1, 0, 0, 1);
  EXPECT_FALSE(commands::translate_layer(l, INT32_MIN, 0));
  EXPECT_TRUE(commands::translate_layer(l, INT32_MIN + 1, 0));
}

TEST(LayerMoves, DedupMoves) {
  Session s = open(doc_of({block("A", 0, 0, 1, 1), group("G", {block("c", 0, 0, 1, 1)})}));
  const doc::Document& d = *s.active_state()->document();
  const LayerId a = id_of(s, "A"), g = id_of(s, "G"), c = id_of(s, "c");
  EXPECT_EQ(lm::dedup_moves(d, {{a, 5, 0}, {a, 9, 9}, {c, 1, 1}, {g, 2, 2}}),
            (std::vector<lm::Move>{{a, 5, 0}, {g, 2, 2}}));
  doc::Document locked = d;
  locked.layer_mut(a)->locks.position = true;
  EXPECT_TRUE(lm::move_layers(locked, {{a, 0, 0}}));
}

doc::Layer artboard(std::string name, geom::Rect r) {
  doc::GroupContent board;
  board.artboard = doc::comps::Artboard{r, {}, {}};
  board.children.push_back(block(name + " art", r.x0, r.y0, r.x0 + 1, r.y0 + 1));
  return doc::Layer::create(std::move(name), std::move(board));
}

TEST(LayerMoves, ArtboardsWidenTheCanvas) {
  doc::Document d = doc_of({artboard("One", {0, 0, 100, 50}), artboard("Two", {150, 0, 190, 50})});
  d.size = {200, 100};
  Session s = open(std::move(d));
  run(s, "layer.translate", {{"layer", id_of(s, "One").value}, {"dx", 250}});
  EXPECT_EQ(s.active_state()->document()->size, (geom::Size{350, 100}));
  EXPECT_TRUE(s.active_state()->damage.whole);
  // The copy lands 100 pixels right of the original, past the artboard in its way.
  const json copy = run(s, "layer.duplicate", {{"layer", id_of(s, "Two").value}});
  const doc::Layer* c = s.active_state()->document()->layer(LayerId{copy["layer"].get<std::uint64_t>()});
  EXPECT_EQ(c->group()->artboard->rect, (geom::Rect{450, 0, 490, 50}));
  EXPECT_EQ(s.active_state()->document()->size.width, 490u);
  const json in_place = run(s, "layer.duplicate", {{"layer", id_of(s, "Two").value}, {"inPlace", true}});
  EXPECT_EQ(s.active_state()->document()->layer(LayerId{in_place["layer"].get<std::uint64_t>()})->group()->artboard->rect,
            (geom::Rect{150, 0, 190, 50}));
  Session edge = open(doc_of({artboard("Edge", {INT32_MAX - 100, 0, INT32_MAX - 50, 50})}));
  EXPECT_EQ(error_of(edge, "layer.duplicate"),
            "no room for a copy of artboard \"Edge\" right of it; duplicate it in place (\"inPlace\": true) and move it");
}

doc::vector::Path square(double x0, double y0, double side) {
  doc::vector::Subpath sp;
  sp.closed = true;
  for (auto [x, y] : {std::pair{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}})
    sp.knots.push_back(doc::vector::Knot{{x, y}, {x, y}, {x, y}});
  doc::vector::Path p;
  p.subpaths.push_back(std::move(sp));
  return p;
}

TEST(LayerMoves, VectorMasksAndShapesFollow) {
  doc::vector::ShapeLayer shape;
  shape.path = square(10, 10, 10);
  shape.fill = doc::Fill{color::Color{color::ColorMode::Rgb, {1, 0, 0, 0}, 1}};
  doc::Layer masked = block("masked", 0, 0, 4, 4);
  masked.vector_mask = doc::vector::VectorMask{square(0, 0, 4)};
  Session s = open(doc_of({doc::Layer::create("shape", doc::LayerContent(std::move(shape))), std::move(masked)}));
  run(s, "select.allLayers");
  run(s, "layer.translate", {{"dx", 5}});
  const doc::Document& d = *s.active_state()->document();
  const auto& moved_shape = std::get<doc::vector::ShapeLayer>(d.layers[0].content);
  EXPECT_EQ(moved_shape.path.subpaths[0].knots[0].anchor.x, 15.0);
  ASSERT_TRUE(moved_shape.cache);
  EXPECT_EQ(moved_shape.cache->content_bounds(), (geom::Rect{15, 10, 25, 20}));
  EXPECT_EQ(d.layers[1].vector_mask->path.subpaths[0].knots[1].anchor.x, 9.0);
  // The drag preview moves a cache lying inside the canvas, and renders
  // anew one that crossed its edge, where pixels may have been cut off.
  auto preview = lm::moved(d, {d.layers[0].id}, -20, 0);
  ASSERT_TRUE(preview);
  const auto& dragged = std::get<doc::vector::ShapeLayer>(preview->layers[0].content);
  EXPECT_EQ(dragged.cache->content_bounds(), (geom::Rect{-5, 10, 5, 20}));
  auto back = lm::moved(*preview, {d.layers[0].id}, 20, 0);
  EXPECT_EQ(std::get<doc::vector::ShapeLayer>(back->layers[0].content).cache->content_bounds(),
            (geom::Rect{15, 10, 25, 20}));
}

// ---- align and distribute ----

struct AlignCase {
  const char* command;
  std::vector<geom::Rect> rects;
  std::vector<std::int32_t> x0_after;
  int moved;
};

TEST(LayerAlign, OffsetsAndGaps) {
  const AlignCase cases[] = {
      {"layer.align.leftEdges", {{10, 0, 20, 5}, {30, 0, 50, 5}}, {10, 10}, 1},
      {"layer.align.horizontalCenters", {{0, 0, 10, 1}, {0, 0, 21, 1}}, {5, 0}, 1},
      {"layer.align.rightEdges", {{0, 0, 10, 1}, {5, 0, 30, 1}}, {20, 5}, 1},
      {"layer.distribute.leftEdges", {{0, 0, 5, 1}, {10, 0, 15, 1}, {100, 0, 105, 1}}, {0, 50, 100}, 1},
      {"layer.distribute.horizontally", {{0, 0, 10, 1}, {15, 0, 25, 1}, {90, 0, 100, 1}}, {0, 45, 90}, 1},
  };
  for (const AlignCase& c : cases) {
    std::vector<doc::Layer> layers;
    for (std::size_t i = 0; i < c.rects.size(); ++i) {
      const geom::Rect& r = c.rects[i];
      layers.push_back(block("L" + std::to_string(i), r.x0, r.y0, r.x1, r.y1));
    }
    Session s = open(doc_of(std::move(layers)));
    run(s, "select.allLayers");
    EXPECT_EQ(run(s, c.command)["moved"], c.moved) << c.command;
    for (std::size_t i = 0; i < c.rects.size(); ++i)
      EXPECT_EQ(bounds_of(s, "L" + std::to_string(i)).x0, c.x0_after[i]) << c.command << " layer " << i;
  }
}

TEST(LayerAlign, ReferencesLinksAndRefusals) {
  doc::Document d = doc_of({block("A", 10, 10, 20, 20), block("B", 40, 30, 50, 40), block("P", 70, 70, 72, 72),
                            group("Locked", {block("in", 5, 5, 6, 6)}), block("E", 0, 0, 0, 0)});
  d.layers[1].link_group = 2;
  d.layers[2].link_group = 2;
  d.layers[3].locks.position = true;
  Session s = open(std::move(d));
  run(s, "layer.select", {{"layer", id_of(s, "A").value}});
  run(s, "layer.align.topEdges");  // one layer, no selection: the canvas
  EXPECT_EQ(bounds_of(s, "A").y0, 0);
  EXPECT_EQ(error_of(s, "layer.align.leftEdges", {{"to", "page"}}),
            "invalid parameters for `layer.align.leftEdges`: `to` must be auto|layers|selection|canvas, not `page`");
  EXPECT_EQ(error_of(s, "layer.align.leftEdges", {{"to", "selection"}}), "there is no selection to align to");
  EXPECT_EQ(run(s, "layer.align.leftEdges", {{"to", "layers"}})["moved"], 0);
  run(s, "layer.select", {{"layer", id_of(s, "B").value}, {"mode", "add"}});
  run(s, "layer.align.leftEdges");  // B moves by -30 and its partner P follows
  EXPECT_EQ(bounds_of(s, "P").x0, 40);
  run(s, "layer.select", {{"layer", id_of(s, "in").value}, {"mode", "add"}});
  const auto steps = s.active_state()->history.undo_states.size();
  EXPECT_EQ(error_of(s, "layer.align.bottomEdges"), "layer \"in\" is position-locked");
  EXPECT_EQ(s.active_state()->history.undo_states.size(), steps);
  run(s, "layer.select", {{"layer", id_of(s, "A").value}});
  run(s, "layer.select", {{"layer", id_of(s, "B").value}, {"mode", "add"}});
  run(s, "layer.select", {{"layer", id_of(s, "E").value}, {"mode", "add"}});
  EXPECT_EQ(error_of(s, "layer.distribute.vertically"), "distributing needs three or more layers with content");
}

// ---- grouping, duplicating, deleting ----

TEST(LayerTree, GroupDuplicateDelete) {
  Session s = open(doc_of({block("Sky", 0, 0, 1, 1), block("Sky copy", 0, 0, 1, 1), block("Top", 0, 0, 1, 1)}));
  run(s, "layer.select", {{"layer", id_of(s, "Sky").value}});
  run(s, "layer.select", {{"layer", id_of(s, "Sky copy").value}, {"mode", "add"}});
  const json dup = run(s, "layer.duplicate");
  EXPECT_EQ(names_of(s, {LayerId{dup["layers"][0].get<std::uint64_t>()}, LayerId{dup["layers"][1].get<std::uint64_t>()}}),
            (std::vector<std::string>{"Sky copy 2", "Sky copy 3"}));
  EXPECT_EQ(top_names(s), (std::vector<std::string>{"Sky", "Sky copy 2", "Sky copy", "Sky copy 3", "Top"}));
  EXPECT_EQ(selected_names(s), (std::vector<std::string>{"Sky copy 2", "Sky copy 3"}));

  const json g = run(s, "layer.new.groupFromLayers");
  const doc::Layer* grp = s.active_state()->document()->layer(LayerId{g["layer"].get<std::uint64_t>()});
  EXPECT_EQ(grp->name, "Group 1");
  EXPECT_EQ(grp->blend, color::blend::BlendMode::PassThrough);
  EXPECT_EQ(grp->group()->children.size(), 2u);
  EXPECT_EQ(top_names(s), (std::vector<std::string>{"Sky", "Sky copy", "Group 1", "Top"}));

  run(s, "layer.select", {{"layer", id_of(s, "Sky copy 3").value}});
  run(s, "layer.select", {{"layer", id_of(s, "Group 1").value}, {"mode", "add"}});
  EXPECT_EQ(run(s, "layer.delete")["deleted"], 2);
  EXPECT_EQ(s.active_state()->active, id_of(s, "Sky copy"));
  run(s, "select.allLayers");
  EXPECT_EQ(error_of(s, "layer.delete"), "a document must keep at least one layer");
}

TEST(LayerTree, DeletingAGroupHoldingTheActiveLayer) {
  Session s = open(doc_of({block("A", 0, 0, 1, 1), group("G", {block("in", 0, 0, 1, 1)}), block("T", 0, 0, 1, 1)}));
  run(s, "layer.select", {{"layer", id_of(s, "in").value}});
  run(s, "layer.delete", {{"layer", id_of(s, "G").value}});
  EXPECT_EQ(s.active_state()->active, id_of(s, "T"));
  run(s, "layer.delete", {{"layer", id_of(s, "A").value}});
  EXPECT_EQ(s.active_state()->active, id_of(s, "T"));
  EXPECT_EQ(error_of(s, "layer.delete"), "a document must keep at least one layer");
}

TEST(LayerTree, NewLayersAndCoalescing) {
  Session s = open(doc_of({group("G", {block("in", 0, 0, 1, 1)})}));
  run(s, "layer.select", {{"layer", id_of(s, "in").value}});
  run(s, "layer.new.layer", {{"coalesce", "k"}});
  run(s, "layer.new.layer", {{"coalesce", "k"}, {"name", 5}});
  EXPECT_EQ(s.active_state()->document()->layers[0].group()->children.size(), 3u);
  EXPECT_EQ(s.active_state()->history.undo_states.size(), 1u);
  EXPECT_EQ(selected_names(s), std::vector<std::string>{"Layer 2"});
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.active_state()->document()->layers[0].group()->children.size(), 1u);
}

// ---- links, locks, reverse ----

TEST(LayerLinks, ToggleAndSingletons) {
  Session s = open(doc_of({block("A", 0, 0, 1, 1), block("B", 0, 0, 1, 1), block("C", 0, 0, 1, 1)}));
  const auto link = [&](std::vector<const char*> names) {
    run(s, "layer.select", {{"layer", id_of(s, names[0]).value}});
    for (std::size_t i = 1; i < names.size(); ++i)
      run(s, "layer.select", {{"layer", id_of(s, names[i]).value}, {"mode", "add"}});
    return run(s, "layer.linkLayers")["linked"].get<bool>();
  };
  const auto group_of = [&](const char* n) { return s.active_state()->document()->layer(id_of(s, n))->link_group; };
  EXPECT_TRUE(link({"A", "B"}));
  EXPECT_TRUE(group_of("A") && group_of("A") == group_of("B"));
  EXPECT_TRUE(link({"B", "C"}));  // A is left alone and loses its link
  EXPECT_FALSE(group_of("A"));
  EXPECT_EQ(group_of("B"), group_of("C"));
  EXPECT_FALSE(link({"C"}));  // one linked layer unlinks; the partner follows
  EXPECT_FALSE(group_of("B"));
  run(s, "layer.select", {{"layer", id_of(s, "A").value}});
  EXPECT_EQ(error_of(s, "layer.linkLayers"),
            "command `layer.linkLayers` is not available right now: select two or more layers to link");
}

TEST(LayerLocks, ToggleAndKeys) {
  Session s = open(doc_of({block("A", 0, 0, 1, 1), group("G", {block("c", 0, 0, 1, 1)})}));
  run(s, "select.allLayers");
  run(s, "layer.select", {{"layer", id_of(s, "c").value}, {"mode", "toggle"}});
  const auto locks = [&](const char* n) { return s.active_state()->document()->layer(id_of(s, n))->locks; };
  EXPECT_EQ(run(s, "layer.lockLayers")["layers"], 2);
  EXPECT_TRUE(locks("A").all && locks("G").all && !locks("c").all);
  run(s, "layer.lockLayers");
  EXPECT_FALSE(locks("A").all);
  run(s, "layer.lockLayers", {{"pixels", true}, {"all", "yes"}});
  EXPECT_TRUE(locks("A").pixels);
  EXPECT_FALSE(locks("A").all);
  EXPECT_EQ(error_of(s, "layer.renameLayer", {{"name", "  "}}), "invalid parameters for `layer.renameLayer`: missing `name`");
  run(s, "layer.renameLayer", {{"layer", id_of(s, "A").value}, {"name", " Sky "}});
  EXPECT_EQ(s.active_state()->document()->layers[0].name, "Sky");
}

TEST(LayerReverse, AcrossGroups) {
  Session s = open(doc_of({block("A", 0, 0, 1, 1), group("G", {block("g", 0, 0, 1, 1)}), block("B", 0, 0, 1, 1)}));
  run(s, "layer.select", {{"layer", id_of(s, "A").value}});
  run(s, "layer.select", {{"layer", id_of(s, "g").value}, {"mode", "add"}});
  run(s, "layer.arrange.reverse");
  const doc::Document& d = *s.active_state()->document();
  EXPECT_EQ(d.layers[0].name, "g");
  EXPECT_EQ(d.layers[1].group()->children[0].name, "A");
  run(s, "layer.select", {{"layer", id_of(s, "G").value}});
  run(s, "layer.select", {{"layer", id_of(s, "A").value}, {"mode", "add"}});
  EXPECT_EQ(error_of(s, "layer.arrange.reverse"), "select two or more layers to reverse");
}

// ---- merging ----

TEST(LayerMerge, DownOntoGroupsAndAdjustments) {
  doc::Document d = doc_of({group("G", {block("g", 0, 0, 4, 4, 0.2f)}), block("Up", 2, 2, 6, 6, 0.8f)});
  Session s = open(std::move(d));
  const LayerId g = id_of(s, "G");
  run(s, "layer.mergeDown", {{"layer", id_of(s, "Up").value}});
  const doc::Document& after = *s.active_state()->document();
  ASSERT_EQ(after.layers.size(), 1u);
  EXPECT_EQ(after.layers[0].id, g);
  EXPECT_EQ(after.layers[0].name, "G");
  EXPECT_EQ(after.layers[0].blend, color::blend::BlendMode::PassThrough);
  EXPECT_EQ(after.layers[0].kind(), doc::ContentKind::Raster);
  EXPECT_EQ(bounds_of(s, "G"), (geom::Rect{0, 0, 6, 6}));
  EXPECT_EQ(s.active_state()->active, g);
  EXPECT_EQ(error_of(s, "layer.mergeDown"), "no layer below to merge into");

  doc::Layer adj = doc::Layer::create("Invert", doc::LayerContent(doc::adjust::Adjustment{}));
  Session a = open(doc_of({block("base", 0, 0, 2, 2), std::move(adj)}));
  run(a, "layer.mergeDown");
  EXPECT_EQ(a.active_state()->document()->layers.size(), 1u);
}

TEST(LayerMerge, MergeLayersAndFlatten) {
  doc::Document d = doc_of({block("A", 0, 0, 2, 2), block("Hidden", 5, 5, 8, 8), block("C", 10, 0, 12, 2)});
  d.layers[1].visible = false;
  d.layers[2].locks.pixels = true;
  Session s = open(std::move(d));
  run(s, "select.allLayers");
  const json r = run(s, "layer.mergeLayers");
  const doc::Document& after = *s.active_state()->document();
  ASSERT_EQ(after.layers.size(), 1u);
  EXPECT_EQ(after.layers[0].id.value, r["layer"]);
  EXPECT_EQ(after.layers[0].name, "C");
  EXPECT_TRUE(after.layers[0].locks.pixels);
  EXPECT_EQ(bounds_of(s, "C"), (geom::Rect{0, 0, 12, 2}));
  run(s, "layer.flattenImage");
  const doc::Layer& bg = s.active_state()->document()->layers.at(0);
  EXPECT_EQ(bg.name, "Background");
  EXPECT_TRUE(bg.locks.transparency && bg.locks.position);
  EXPECT_EQ(std::get<raster::Surface>(bg.content).rgba(100, 50), (raster::Rgba{1.0f, 1.0f, 1.0f, 1.0f}));
}

// ---- properties ----

TEST(LayerProps, LabelsKeysAndDamage) {
  struct Case {
    json params;
    const char* label;  // empty: refused
    const char* error;
  };
  const Case cases[] = {
      {{{"visible", false}}, "Layer Visibility", ""},
      {{{"visible", false}, {"coalesce", "eye"}}, "Layer Visibility", ""},
      {{{"visible", false}, {"opacity", 0.5}}, "Layer Properties", ""},
      {json::object(), "Layer Properties", ""},
      {{{"blend", "linear_burn"}}, "Layer Properties", ""},
      {{{"opacity", 1}, {"blend", "glow"}}, "", "invalid parameters for `layer.setProps`: unknown blend mode `glow`"},
      {{{"locks", {{"pixels", true}, {"color", true}}}}, "", "invalid parameters for `layer.setProps`: unknown lock `color`"},
  };
  for (const Case& c : cases) {
    Session s = open(doc_of({block("A", 3, 3, 5, 5)}));
    auto r = s.execute("layer.setProps", c.params);
    if (*c.label) {
      ASSERT_TRUE(r) << c.params.dump();
      EXPECT_EQ(s.active_state()->history.current_label, c.label) << c.params.dump();
    } else {
      ASSERT_FALSE(r) << c.params.dump();
      EXPECT_EQ(r.error().message(), c.error);
      EXPECT_TRUE(s.active_state()->history.undo_states.empty());
    }
  }
  Session s = open(doc_of({block("A", 3, 3, 5, 5)}));
  run(s, "layer.setProps", {{"opacity", 1.7}, {"locked", true}, {"locks", {{"all", false}, {"pixels", 1}}}});
  const doc::Layer& a = s.active_state()->document()->layers[0];
  EXPECT_EQ(a.opacity, 1.0f);
  EXPECT_FALSE(a.locks.all);
  EXPECT_EQ(s.active_state()->damage, Damage::area({3, 3, 5, 5}));
  run(s, "layer.setProps", {{"channels", {true, false, true}}});
  EXPECT_EQ(s.active_state()->document()->layers[0].excluded_channels, 2u);
  EXPECT_TRUE(s.active_state()->damage.whole);
}

// ---- labels and view state ----

TEST(LayerView, LabelsGroupsEffectsAndMasks) {
  doc::Layer fx = block("fx", 0, 0, 1, 1);
  fx.effects.items.push_back(doc::effects::Effect{std::in_place_index<doc::effects::kDropShadow>});
  fx.effects.items.push_back(doc::effects::Effect{std::in_place_index<doc::effects::kOuterGlow>});
  fx.mask = doc::LayerMask::reveal_all();
  Session s = open(doc_of({group("G", {block("in", 0, 0, 1, 1), group("H", {}, false)}, false), std::move(fx)}));
  const json label = run(s, "layer.setLabelColor", {{"color", "red"}, {"layer", id_of(s, "G").value}});
  EXPECT_EQ(label["layers"].size(), 3u);
  EXPECT_TRUE(label["changed"]);
  EXPECT_EQ(s.active_state()->damage, Damage::none());
  EXPECT_FALSE(run(s, "layer.setLabelColor", {{"color", "red"}, {"layer", id_of(s, "G").value}})["changed"]);
  EXPECT_EQ(s.active_state()->history.undo_states.size(), 1u);
  EXPECT_FALSE(s.execute("layer.setLabelColor", {{"color", "RED"}}));

  const auto steps = s.active_state()->history.undo_states.size();
  EXPECT_EQ(run(s, "layer.setExpanded", {{"all", true}}), (json{{"expanded", true}, {"groups", 2}}));
  EXPECT_EQ(run(s, "layer.setExpanded", {{"all", true}})["expanded"], false);
  EXPECT_EQ(s.active_state()->history.undo_states.size(), steps);

  const LayerId fxid = id_of(s, "fx");
  EXPECT_EQ(run(s, "layer.setEffectsVisible", {{"layer", fxid.value}, {"index", 1}, {"visible", true}}),
            (json{{"index", 1}, {"layer", fxid.value}, {"visible", true}}));
  EXPECT_EQ(s.active_state()->history.current_label, "Show Outer Glow");
  run(s, "layer.setEffectsVisible", {{"layer", fxid.value}, {"index", 1}, {"visible", true}});
  EXPECT_EQ(s.active_state()->history.undo_states.size(), steps + 1);
  EXPECT_EQ(error_of(s, "layer.setEffectsVisible", {{"visible", "yes"}, {"layer", 999}}),
            "invalid parameters for `layer.setEffectsVisible`: `visible` must be true or false");
  EXPECT_EQ(error_of(s, "layer.setEffectsVisible", {{"layer", fxid.value}, {"index", 2}}),
            fmt::format("invalid parameters for `layer.setEffectsVisible`: layer {} has no effect at index 2", fxid.value));
  EXPECT_EQ(run(s, "layer.setEffectsExpanded", {{"layer", fxid.value}})["expanded"], false);
  EXPECT_EQ(s.active_state()->collapsed_effects, std::vector<LayerId>{fxid});

  s.active_state()->saved_revision = s.active_state()->revision;
  EXPECT_EQ(run(s, "view.layerMask", {{"layer", fxid.value}})["mode"], "gray");
  EXPECT_EQ(s.active_state()->active, fxid);
  EXPECT_EQ(run(s, "view.layerMask", {{"mode", "toggleOverlay"}})["mode"], "overlay");
  EXPECT_EQ(run(s, "view.layerMask", {{"mode", "toggleOverlay"}})["mode"], "off");
  EXPECT_FALSE(s.active_state()->has_unsaved_changes());
  EXPECT_EQ(error_of(s, "view.layerMask", {{"layer", id_of(s, "in").value}}),
            "invalid parameters for `view.layerMask`: layer \"in\" has no layer mask");
}

// ---- picking ----

TEST(LayerPick, ThroughMasksArtboardsAndLocks) {
  doc::Layer masked = block("masked", 0, 0, 10, 10);
  masked.mask = doc::LayerMask::hide_all();
  doc::GroupContent board;
  board.artboard = doc::comps::Artboard{geom::Rect{50, 0, 100, 50}, {}, {}};
  board.children.push_back(group("inner", {block("art", 0, 0, 200, 100)}));
  doc::Layer artboard = doc::Layer::create("Board", std::move(board));
  doc::Layer locked = block("locked", 0, 0, 10, 10);
  locked.locks.all = true;
  Session s = open(doc_of({block("bottom", 0, 0, 10, 10), std::move(masked), std::move(locked), std::move(artboard)}));
  const doc::Document& d = *s.active_state()->document();
  EXPECT_EQ(names_of(s, pick_cmds::layers_at(d, 5, 5)), (std::vector<std::string>{"locked", "bottom"}));
  EXPECT_EQ(names_of(s, pick_cmds::layers_at(d, 60, 10)), (std::vector<std::string>{"art", "Board"}));
  EXPECT_EQ(run(s, "layer.pickAt", {{"x", 5.9}, {"y", 5}})["layer"], id_of(s, "bottom").value);
  EXPECT_EQ(run(s, "layer.pickAt", {{"x", 60}, {"y", 10}, {"target", "group"}})["layer"], id_of(s, "inner").value);
  EXPECT_EQ(s.active_state()->active, id_of(s, "inner"));
  EXPECT_EQ(run(s, "layer.pickAt", {{"x", 150}, {"y", 90}})["layer"], json(nullptr));
  EXPECT_EQ(error_of(s, "layer.pickAt", {{"x", "10"}, {"y", 0}}), "invalid parameters for `layer.pickAt`: missing `x`");
  run(s, "select.allLayers");
  run(s, "layer.pickAt", {{"x", 5}, {"y", 5}, {"mode", "replace"}});
  EXPECT_GT(s.active_state()->selected_layers().size(), 1u);
}

// ---- undo damage ----

TEST(UndoDamage, TileChangeGivesTheLayerBounds) {
  Session s = open(doc_of({block("A", 0, 0, 10, 10), block("B", 300, 300, 310, 310)}));
  paint(s, id_of(s, "A"), 20, 1.0f);  // pixel (20, 0)
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.active_state()->damage, Damage::area({0, 0, 21, 10}));
  ASSERT_TRUE(s.redo());
  EXPECT_EQ(s.active_state()->damage, Damage::area({0, 0, 21, 10}));
}

TEST(UndoDamage, FullDamageCases) {
  using Change = void (*)(doc::Document&);
  const std::pair<const char*, Change> cases[] = {
      {"canvas size", [](doc::Document& d) { d.size.width += 1; }},
      {"resolution", [](doc::Document& d) { d.resolution_dpi = 300.0f; }},
      {"mode", [](doc::Document& d) { d.mode = color::ColorMode::Grayscale; }},
      {"depth", [](doc::Document& d) { d.depth = color::SampleType::U16; }},
      {"profile", [](doc::Document& d) { d.icc_profile = std::make_shared<const std::vector<std::uint8_t>>(3, 1); }},
      {"global light", [](doc::Document& d) { d.global_light.angle += 1; }},
      {"alpha channel", [](doc::Document& d) { d.channels.push_back({}); }},
      {"quick mask", [](doc::Document& d) { d.quick_mask = doc::AlphaChannel{}; }},
      {"colour table", [](doc::Document& d) { d.color_table = doc::mode::ColorTable{}; }},
      {"duotone", [](doc::Document& d) { d.duotone = doc::mode::Duotone{}; }},
      {"pattern", [](doc::Document& d) { d.patterns.push_back({}); }},
      {"layer added", [](doc::Document& d) { d.layers.push_back(block("new", 0, 0, 1, 1)); }},
      {"reorder", [](doc::Document& d) { std::swap(d.layers[0], d.layers[1]); }},
      {"clipping", [](doc::Document& d) { d.layers[1].clipped = true; }},
      {"excluded channels", [](doc::Document& d) { d.layers[1].excluded_channels = 1; }},
      {"adjustment settings", [](doc::Document& d) { d.layers[2].group()->children[1].opacity = 0.5f; }},
      {"pass-through group with an adjustment", [](doc::Document& d) { d.layers[2].opacity = 0.5f; }},
  };
  for (const auto& [what, change] : cases) {
    doc::Layer adj = doc::Layer::create("adj", doc::LayerContent(doc::adjust::Adjustment{}));
    doc::Document before = doc_of({block("A", 0, 0, 4, 4), block("B", 8, 8, 9, 9),
                                   group("P", {block("p", 0, 0, 2, 2), std::move(adj)})});
    doc::Document after = before;
    change(after);
    EXPECT_TRUE(lm::step_damage(before, after).whole) << what;
  }
  // Inside the pass-through group only the changed raster layer's bounds.
  doc::Layer adj = doc::Layer::create("adj", doc::LayerContent(doc::adjust::Adjustment{}));
  doc::Document before = doc_of({group("P", {block("p", 1, 1, 3, 3), std::move(adj)})});
  doc::Document after = before;
  after.layers[0].group()->children[0].opacity = 0.5f;
  EXPECT_EQ(lm::step_damage(before, after), Damage::area({1, 1, 3, 3}));
}

TEST(UndoDamage, IdentityNaNAndVisibility) {
  doc::Document before = doc_of({block("A", 2, 2, 6, 6), block("B", 20, 20, 30, 30)});
  EXPECT_EQ(lm::step_damage(before, before), Damage::none());
  doc::Document hidden = before;
  hidden.layers[1].visible = false;
  EXPECT_EQ(lm::step_damage(before, hidden), Damage::area({20, 20, 30, 30}));
  // A tile rewritten with the same bytes is another tile.
  doc::Document rewritten = before;
  auto& s = std::get<raster::Surface>(rewritten.layers[0].content);
  const float px[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  s.write_pixel(2, 2, px);
  EXPECT_FALSE(lm::surfaces_equal(s, std::get<raster::Surface>(before.layers[0].content)));
  EXPECT_EQ(lm::step_damage(before, rewritten), Damage::area({2, 2, 6, 6}));
  doc::Document nan = before;
  nan.layers[0].opacity = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(lm::step_damage(nan, nan), Damage::area({2, 2, 6, 6}));
  EXPECT_EQ(lm::layers_damage(before, before, {}), Damage::none());
  EXPECT_TRUE(lm::layers_damage(before, before, {LayerId{999999}}).whole);
}

// ---- the store keeps what the commands set ----

TEST(LayerStore, GroupedLinkedLabelledLockedRoundTrip) {
  Session s = open(doc_of({block("A", 0, 0, 2, 2), block("B", 4, 4, 6, 6), block("C", 0, 0, 1, 1)}));
  run(s, "layer.select", {{"layer", id_of(s, "A").value}});
  run(s, "layer.select", {{"layer", id_of(s, "B").value}, {"mode", "add"}});
  run(s, "layer.linkLayers");
  run(s, "layer.lockLayers", {{"position", true}});
  run(s, "layer.setLabelColor", {{"color", "seafoam"}});
  run(s, "layer.groupLayers", {{"name", "Both"}});
  const doc::Document& d = *s.active_state()->document();
  auto bytes = format::save_to_bytes(d, {});
  ASSERT_TRUE(bytes);
  auto back = format::load_from_bytes_with(*bytes, {});
  ASSERT_TRUE(back);
  ASSERT_EQ(back->layers.size(), 2u);
  const doc::Layer& g = back->layers[0];
  EXPECT_EQ(g.name, "Both");
  ASSERT_TRUE(g.group());
  ASSERT_EQ(g.group()->children.size(), 2u);
  for (const doc::Layer& l : g.group()->children) {
    EXPECT_EQ(l.link_group, d.layer(l.id)->link_group);
    EXPECT_TRUE(l.link_group);
    EXPECT_TRUE(l.locks.position);
    EXPECT_EQ(l.label, doc::LabelColor::Seafoam);
  }
}

}  // namespace
}  // namespace qv_engine::layer_cmds_cases
