// Canvas flips and turns, and the geometry that follows whole-canvas
// changes.

#include <numbers>

#include <gtest/gtest.h>

#include "engine_fixtures.h"
#include "quorvantis/engine/canvas_geom.h"
#include "quorvantis/engine/content_transform.h"
#include "quorvantis/raster/mask.h"

namespace qv_engine {
namespace {

using canvas_geom::map_angle;
using canvas_geom::map_rect;
using pixels::Turn;

doc::vector::Path point_path(double x, double y) {
  doc::vector::Path p;
  p.subpaths.push_back(doc::vector::Subpath{false, {doc::vector::Knot{{x, y}, {x, y}, {x, y}, false}}, {}});
  return p;
}

doc::Layer gradient_layer(float angle) {
  doc::GradientFill g;
  g.angle = angle;
  g.offset = {0.25f, 0.0f};
  return doc::Layer::create("grad", doc::Fill(g));
}

// A 100 x 50 document: a pixel at (0, 0), guides, a saved path, a slice, a
// note, a ruler and a gradient fill layer at 0 degrees.
doc::Document marked() {
  doc::Document d = doc::Document::create("geo", 100, 50, color::ColorMode::Rgb, color::SampleType::U8);
  doc::Layer px = doc::Layer::raster("px", kRgba8);
  const float white[4] = {1, 1, 1, 1};
  std::get<raster::Surface>(px.content).write_pixel(0, 0, white);
  std::get<raster::Surface>(px.content).write_pixel(-10, 3, white);
  d.layers.push_back(std::move(px));
  d.layers.push_back(gradient_layer(0.0f));
  d.guides.vertical = {0.0f, 30.0f};
  d.guides.horizontal = {10.0f};
  d.paths.push_back(doc::vector::NamedPath{"p", point_path(10, 5), nullptr});
  doc::slices::Slice slice;
  slice.rect = geom::Rect{10, 0, 20, 10};
  d.slices.list.push_back(slice);
  doc::analysis::Note note;
  note.position = {10, 5};
  note.popup = {0, 0, 20, 10};
  d.notes.push_back(note);
  d.measurement.ruler = doc::analysis::Ruler{{10, 5}, {20, 5}, std::nullopt};
  return d;
}

const doc::Document& doc_of(const Session& s) { return *s.active_state()->document(); }

float angle_of(const doc::Document& d) { return std::get<doc::GradientFill>(std::get<doc::Fill>(d.layers[1].content)).angle; }

TEST(CanvasTurn, FlipHorizontal) {
  Session s;
  s.add_document(marked(), std::nullopt);
  ASSERT_TRUE(s.execute("image.imageRotation.flipCanvasHorizontal", json()));
  const doc::Document& d = doc_of(s);
  EXPECT_EQ(s.active_state()->history.current_label, "Flip Canvas Horizontal");
  const raster::Surface& px = *d.layers[0].surface();
  EXPECT_EQ(px.rgba(99, 0)[3], 1.0f);
  EXPECT_EQ(px.rgba(0, 0)[3], 0.0f);
  EXPECT_EQ(px.rgba(109, 3)[3], 1.0f);  // outside the canvas too
  EXPECT_EQ(d.guides.vertical, (std::vector<float>{100.0f, 70.0f}));
  EXPECT_EQ(d.guides.horizontal, (std::vector<float>{10.0f}));
  EXPECT_EQ(d.paths[0].path.subpaths[0].knots[0].anchor, (geom::Point{90, 5}));
  EXPECT_EQ(d.slices.list[0].rect, (geom::Rect{80, 0, 90, 10}));
  EXPECT_EQ(d.notes[0].position, (std::array<double, 2>{90, 5}));
  EXPECT_EQ(d.notes[0].popup, (std::array<double, 4>{80, 0, 100, 10}));
  EXPECT_EQ(d.measurement.ruler->start, (std::pair<double, double>{90, 5}));
  EXPECT_EQ(angle_of(d), 180.0f);
  const auto offset = std::get<doc::GradientFill>(std::get<doc::Fill>(d.layers[1].content)).offset;
  EXPECT_EQ(offset, (std::pair<float, float>{-0.25f, 0.0f}));

  ASSERT_TRUE(s.execute("edit.undo", json()));
  EXPECT_EQ(doc_of(s).guides.vertical, (std::vector<float>{0.0f, 30.0f}));
}

TEST(CanvasTurn, QuarterTurnClockwise) {
  Session s;
  s.add_document(marked(), std::nullopt);
  ASSERT_TRUE(s.execute("image.imageRotation.90cw", json()));
  const doc::Document& d = doc_of(s);
  EXPECT_EQ(s.active_state()->history.current_label, "Rotate Canvas");
  EXPECT_EQ(d.size, (geom::Size{50, 100}));
  EXPECT_EQ(d.layers[0].surface()->rgba(49, 0)[3], 1.0f);
  // Horizontal guides become vertical ones and the reverse.
  EXPECT_EQ(d.guides.vertical, (std::vector<float>{40.0f}));
  EXPECT_EQ(d.guides.horizontal, (std::vector<float>{0.0f, 30.0f}));
  EXPECT_EQ(d.paths[0].path.subpaths[0].knots[0].anchor, (geom::Point{45, 10}));
  EXPECT_EQ(d.slices.list[0].rect, (geom::Rect{40, 10, 50, 20}));
  EXPECT_EQ(angle_of(d), -90.0f);
}

TEST(CanvasTurn, OtherTurnsAndSelection) {
  const struct {
    const char* id;
    geom::Size size;
    std::int32_t x, y;  // where (0, 0) lands
  } cases[] = {
      {"image.imageRotation.flipCanvasVertical", {100, 50}, 0, 49},
      {"image.imageRotation.180", {100, 50}, 99, 49},
      {"image.imageRotation.90ccw", {50, 100}, 0, 99},
  };
  for (const auto& c : cases) {
    Session s;
    doc::Document d = marked();
    d.selection = raster::mask::empty();
    const float one = 1.0f;
    d.selection->write_pixel(0, 0, std::span<const float>(&one, 1));
    s.add_document(std::move(d), std::nullopt);
    ASSERT_TRUE(s.execute(c.id, json())) << c.id;
    EXPECT_EQ(doc_of(s).size, c.size) << c.id;
    EXPECT_EQ(doc_of(s).layers[0].surface()->rgba(c.x, c.y)[3], 1.0f) << c.id;
    EXPECT_EQ(doc_of(s).selection->content_bounds(), (geom::Rect{c.x, c.y, c.x + 1, c.y + 1})) << c.id;
  }
}

TEST(CanvasGeom, Angles) {
  const geom::Affine flip = canvas_geom::turn_matrix(Turn::FlipHorizontal, 100, 50);
  const geom::Affine cw = canvas_geom::turn_matrix(Turn::Rotate90Cw, 100, 50);
  EXPECT_EQ(map_angle(flip, 0.0f), 180.0f);
  EXPECT_EQ(map_angle(cw, 0.0f), -90.0f);
  EXPECT_EQ(map_angle(flip, -90.0f), -90.0f);
  EXPECT_EQ(map_angle(canvas_geom::turn_matrix(Turn::Rotate180, 1, 1), 90.0f), -90.0f);
  EXPECT_EQ(map_angle(geom::Affine{{0, 0, 0, 0, 5, 5}}, 33.0f), 33.0f);
}

TEST(CanvasGeom, MapRect) {
  EXPECT_EQ(map_rect(geom::Affine::scale(2, 2), geom::Rect{0, 0, 1000000000, 10}), (geom::Rect{0, 0, 1073741823, 20}));
  EXPECT_EQ(map_rect(geom::Affine::scale(-2, 1), geom::Rect{0, 0, 1000000000, 10}), (geom::Rect{-1073741824, 0, 0, 10}));
  const geom::Rect empty{5, 0, 5, 10};
  EXPECT_EQ(map_rect(geom::Affine::translate(3, 3), empty), empty);
  EXPECT_EQ(map_rect(geom::Affine::translate(0.5, -0.5), geom::Rect{0, 0, 2, 2}), (geom::Rect{1, -1, 3, 2}));
}

TEST(CanvasGeom, FreeRotationDropsGuides) {
  doc::Document d = marked();
  canvas_geom::transform_doc_marks(d, geom::Affine::rotate(std::numbers::pi / 6));
  EXPECT_TRUE(d.guides.horizontal.empty());
  EXPECT_TRUE(d.guides.vertical.empty());
  d = marked();
  canvas_geom::transform_doc_marks(d, geom::Affine{{2, 0, 0, 3, 1, 1}});
  EXPECT_EQ(d.guides.vertical, (std::vector<float>{1.0f, 61.0f}));
  EXPECT_EQ(d.guides.horizontal, (std::vector<float>{31.0f}));
}

TEST(CanvasGeom, ContentFlag) {
  const geom::Affine move = geom::Affine::translate(5, 0);
  for (bool linked : {true, false}) {
    doc::Layer l = gradient_layer(0.0f);
    l.vector_mask = doc::vector::VectorMask{point_path(1, 1), true, linked, 1.0f, 0.0f};
    l.fill_cache = doc::FillCache{std::get<doc::Fill>(l.content), raster::Surface::create(kRgba8)};
    l.effects.reference = std::pair<double, double>{1, 1};
    canvas_geom::transform_layer_geometry(l, move, false, 72.0f);
    EXPECT_EQ(l.vector_mask->path.subpaths[0].knots[0].anchor.x, linked ? 1.0 : 6.0);
    EXPECT_FALSE(l.fill_cache);
    EXPECT_EQ(l.effects.reference->first, 6.0);
  }

  doc::TextLayer t;
  t.psd_raw = std::make_shared<const std::vector<std::uint8_t>>(3, 0);
  doc::Layer text = doc::Layer::create("T", std::move(t));
  canvas_geom::transform_layer_geometry(text, move, true, 72.0f);
  EXPECT_EQ(std::get<doc::TextLayer>(text.content).transform, move);

  doc::SmartObject smart;
  doc::Layer so = doc::Layer::create("S", std::move(smart));
  canvas_geom::transform_layer_geometry(so, geom::Affine{{0.9999999999, 0, 0, 1, 3, 0}}, true, 72.0f);
  EXPECT_EQ(std::get<doc::SmartObject>(so.content).transform, (geom::Affine{{1, 0, 0, 1, 3, 0}}));
}

TEST(CanvasGeom, ShapesFollowAndRefresh) {
  doc::vector::ShapeLayer shape;
  shape.path = point_path(0, 0);
  shape.live = doc::vector::LiveRect{{0, 0, 100, 50}, {10, 10, 10, 10}};
  content_transform::transform_shape(shape, geom::Affine::scale(-1, 1));
  const auto& r = std::get<doc::vector::LiveRect>(*shape.live);
  EXPECT_EQ(r.rect, (doc::vector::ShapeRect{-100, 0, 100, 50}));
  content_transform::transform_shape(shape, geom::Affine::rotate(0.5));
  EXPECT_FALSE(shape.live);

  doc::Document d = doc::Document::create("s", 20, 20, color::ColorMode::Rgb, color::SampleType::U8);
  doc::vector::ShapeLayer filled;
  filled.path.subpaths.push_back(doc::vector::Subpath{
      true,
      {doc::vector::Knot{{2, 2}, {2, 2}, {2, 2}, false}, doc::vector::Knot{{10, 2}, {10, 2}, {10, 2}, false},
       doc::vector::Knot{{10, 10}, {10, 10}, {10, 10}, false}},
      {}});
  filled.fill = doc::Fill(color::Color{color::ColorMode::Rgb, {1, 0, 0, 0}, 1});
  d.layers.push_back(doc::Layer::create("shape", std::move(filled)));
  doc::TextLayer t;
  t.cache = raster::Surface::create(kRgba8);
  d.layers.push_back(doc::Layer::create("text", std::move(t)));
  canvas_geom::refresh(d, false);
  const auto& rendered = std::get<doc::vector::ShapeLayer>(d.layers[0].content).cache;
  ASSERT_TRUE(rendered);
  EXPECT_FALSE(rendered->content_bounds().is_empty());
  EXPECT_TRUE(std::get<doc::TextLayer>(d.layers[1].content).cache->tiles().empty());
}

}  // namespace
}  // namespace qv_engine
