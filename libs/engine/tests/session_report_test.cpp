// Session, document and layer inspection against golden replies.

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "engine_fixtures.h"
#include "quorvantis/engine/session_report.h"
#include "quorvantis/raster/mask.h"

namespace qv_engine {
namespace {

json golden(const char* name) {
  std::ifstream in(std::string(QV_TEST_DATA_DIR) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str());
}

doc::Layer with_id(doc::Layer l, std::uint64_t id) {
  l.id = doc::LayerId{id};
  return l;
}

// A document touching every member of the replies, with fixed layer ids.
doc::Document poster() {
  doc::Document d = doc::Document::create("Poster", 40, 30, color::ColorMode::Rgb, color::SampleType::U8);
  d.resolution_dpi = 300.0f;

  doc::Layer bg = with_id(doc::Layer::raster("Background", d.layer_format()), 11);
  const float red[4] = {1, 0, 0, 1};
  std::get<raster::Surface>(bg.content).fill_rect(geom::Rect{2, 3, 12, 8}, red);
  d.layers.push_back(std::move(bg));

  doc::GroupContent group;
  group.expanded = true;
  doc::TextLayer text;
  text.text = "Hello";
  text.font_family = "Serif";
  text.size_pt = 0.3f;
  group.children.push_back(with_id(doc::Layer::create("Title", std::move(text)), 13));
  group.children.push_back(with_id(doc::Layer::create("Invert", doc::adjust::Adjustment(doc::adjust::Invert{})), 14));
  doc::Layer g = with_id(doc::Layer::create("Group", std::move(group)), 12);
  g.blend = color::blend::BlendMode::PassThrough;
  d.layers.push_back(std::move(g));

  doc::GroupContent board;
  board.artboard = doc::comps::Artboard{geom::Rect{0, 0, 20, -5}, doc::comps::WhiteBackground{}, "Phone"};
  d.layers.push_back(with_id(doc::Layer::create("Board", std::move(board)), 17));

  doc::SmartObject smart;
  smart.smart_filters.push_back(
      doc::SmartFilter{"filter.blur.gaussianBlur", base::JsonValue(json{{"radius", 2}}), color::blend::BlendMode::Screen, 0.5f, true});
  d.layers.push_back(with_id(doc::Layer::create("Smart", std::move(smart)), 15));

  doc::Layer top = with_id(doc::Layer::raster("Top", d.layer_format()), 16);
  top.opacity = 0.3f;
  top.blend = color::blend::BlendMode::LinearDodge;
  top.label = doc::LabelColor::Red;
  top.link_group = 3;
  top.excluded_channels = 2;
  top.advanced.blend_clipped = false;
  top.blend_if.ranges = {{doc::blend_if::BlendRange{}, doc::blend_if::BlendRange{}},
                         {doc::blend_if::BlendRange{{10, 20}, {255, 255}}, doc::blend_if::BlendRange{}}};
  top.mask = doc::LayerMask::reveal_all();
  doc::effects::Shadow shadow;
  shadow.common.enabled = false;
  top.effects.items.push_back(doc::effects::Effect(std::in_place_index<doc::effects::kDropShadow>, shadow));
  doc::video::VideoData video;
  video.fps = 24.0f;
  video.source = doc::video::FileSource{"clip.mov"};
  top.video = std::move(video);
  d.layers.push_back(std::move(top));

  d.selection = raster::mask::empty();
  const float one = 1.0f;
  d.selection->fill_rect(geom::Rect{-2, 4, 6, 9}, std::span<const float>(&one, 1));

  doc::comps::LayerComp comp;
  comp.id = 7;
  comp.name = "Day";
  d.layer_comps.push_back(comp);
  d.last_applied_comp = 7;
  doc::analysis::CountGroup counts;
  counts.points = {{1, 2}, {3, 4}};
  d.measurement.count_groups.push_back(counts);
  d.measurement.ruler = doc::analysis::Ruler{{1, 1}, {5, 1}, std::pair<double, double>{1, 5}};
  doc::analysis::Note note;
  note.author = "Ann";
  note.text = "check";
  note.position = {2.5, 3};
  d.notes.push_back(note);
  d.timeline = doc::video::Timeline{30.0f, 90, 12, 0, 90};
  d.variables.defs.push_back(doc::variables::VariableDef{"title", doc::LayerId{13}, doc::variables::VisibilityVar{}});
  d.variables.data_sets.push_back(doc::variables::DataSet{"First", {}});
  return d;
}

TEST(Inspect, GoldenReplies) {
  Session s;
  s.add_document(poster(), std::string("/tmp/poster.qorvix"));
  DocState& st = *s.active_state();
  st.active = doc::LayerId{13};
  st.selected = {doc::LayerId{16}, doc::LayerId{13}};
  st.isolated = {doc::LayerId{16}};
  ASSERT_TRUE(s.execute("tools.setColors", json::parse(R"({"foreground":[0.3,0,0]})")));
  s.add_document(document(0), std::nullopt);
  ASSERT_TRUE(s.execute("select.all", json()));
  s.active = 0;

  EXPECT_EQ(s.execute("session.inspect", json()).value(), golden("session_report.json"));
  const json reply = s.execute("document.inspect", json()).value();
  EXPECT_EQ(reply, golden("document_report.json")) << reply.dump(2);
  EXPECT_EQ(s.execute("document.inspect", json::parse(R"({"document":0})")).value(), reply);
  EXPECT_TRUE(reply.dump().starts_with(R"({"activeLayer":13,"canRedo":false,"canUndo":false,"channels":)"));
}

TEST(Inspect, EmptySessionAndPlainLayers) {
  Session s;
  EXPECT_EQ(s.execute("session.inspect", json()).value(),
            json::parse(R"({"active":null,"documents":[],"foreground":[0.0,0.0,0.0,1.0],"background":[1.0,1.0,1.0,1.0]})"));

  doc::Layer plain = with_id(doc::Layer::raster("P", kRgba8), 5);
  const json entry = inspect::layer_sel(plain, {});
  EXPECT_EQ(entry.size(), 13u);
  EXPECT_EQ(entry["bounds"], json::parse("[0,0,0,0]"));

  doc::Layer group = with_id(doc::Layer::create("G", doc::GroupContent{}), 6);
  const json g = inspect::layer_sel(group, {doc::LayerId{5}});
  EXPECT_EQ(g.size(), 15u);
  EXPECT_TRUE(g["bounds"].is_null());
  EXPECT_EQ(g["children"], json::array());
  EXPECT_FALSE(g.contains("artboard"));

  s.add_document(doc::Document::create("E", 1, 1, color::ColorMode::Rgb, color::SampleType::U8), std::nullopt);
  s.active_state()->document();
  auto r = s.edit("Sel", [](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    d.selection = raster::mask::empty();
    d.resolution_dpi = std::numeric_limits<float>::infinity();
    d.variables.active = 2;
    return {};
  });
  ASSERT_TRUE(r);
  const json d = s.execute("document.inspect", json()).value();
  EXPECT_EQ(d["layers"], json::array());
  EXPECT_TRUE(d["activeLayer"].is_null());
  EXPECT_EQ(d["selectionBounds"], json::parse("[0,0,0,0]"));
  EXPECT_TRUE(d["resolution"].is_null());
  EXPECT_TRUE(d["variables"].is_null());
  EXPECT_EQ(d.size(), 25u);
}

}  // namespace
}  // namespace qv_engine
