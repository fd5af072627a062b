// The core handlers: new documents, closing, activating and moving
// documents, undo and redo, toolbox colours and the composite pixel reader.

#include <gtest/gtest.h>

#include "engine_fixtures.h"

namespace qv_engine {
namespace {

const doc::Document& active_doc(const Session& s) { return *s.active_state()->document(); }

// The Background's pixel at (0, 0) as RGBA.
raster::Rgba background_pixel(const Session& s) {
  return active_doc(s).layers.front().surface()->rgba(0, 0);
}

TEST(FileNew, Defaults) {
  Session s;
  EXPECT_EQ(s.execute("file.new", json()).value(), json({{"document", 0}}));
  const doc::Document& d = active_doc(s);
  EXPECT_EQ(d.name, "Untitled");
  EXPECT_EQ(d.size, (geom::Size{1920, 1080}));
  EXPECT_EQ(d.mode, color::ColorMode::Rgb);
  EXPECT_EQ(d.depth, color::SampleType::U8);
  EXPECT_EQ(d.resolution_dpi, 72.0f);
  ASSERT_EQ(d.layers.size(), 1u);
  EXPECT_EQ(d.layers[0].name, "Background");
  EXPECT_EQ(background_pixel(s), (raster::Rgba{1, 1, 1, 1}));
  EXPECT_EQ(s.execute("file.new", json()).value(), json({{"document", 1}}));
}

TEST(FileNew, ParameterReading) {
  const struct {
    const char* params;
    std::uint32_t width;
    color::ColorMode mode;
    color::SampleType depth;
    float resolution;
  } cases[] = {
      {R"({"width":0})", 1, color::ColorMode::Rgb, color::SampleType::U8, 72},
      {R"({"width":1e9})", 300000, color::ColorMode::Rgb, color::SampleType::U8, 72},
      {R"({"width":-5})", 1, color::ColorMode::Rgb, color::SampleType::U8, 72},
      {R"({"width":2.5})", 3, color::ColorMode::Rgb, color::SampleType::U8, 72},
      {R"({"width":"100"})", 1920, color::ColorMode::Rgb, color::SampleType::U8, 72},
      {R"({"depth":16.0})", 1920, color::ColorMode::Rgb, color::SampleType::U8, 72},
      {R"({"depth":16})", 1920, color::ColorMode::Rgb, color::SampleType::U16, 72},
      {R"({"depth":32})", 1920, color::ColorMode::Rgb, color::SampleType::F32, 72},
      {R"({"mode":"RGB"})", 1920, color::ColorMode::Rgb, color::SampleType::U8, 72},
      {R"({"mode":"Lab"})", 1920, color::ColorMode::Rgb, color::SampleType::U8, 72},
      {R"({"mode":"lab"})", 1920, color::ColorMode::Lab, color::SampleType::U8, 72},
      {R"({"mode":"grayscale"})", 1920, color::ColorMode::Grayscale, color::SampleType::U8, 72},
      {R"({"resolution":0})", 1920, color::ColorMode::Rgb, color::SampleType::U8, 1},
      {R"({"resolution":1e6})", 1920, color::ColorMode::Rgb, color::SampleType::U8, 30000},
  };
  for (const auto& c : cases) {
    Session s;
    ASSERT_TRUE(s.execute("file.new", json::parse(c.params))) << c.params;
    const doc::Document& d = active_doc(s);
    EXPECT_EQ(d.size.width, c.width) << c.params;
    EXPECT_EQ(d.mode, c.mode) << c.params;
    EXPECT_EQ(d.depth, c.depth) << c.params;
    EXPECT_EQ(d.resolution_dpi, c.resolution) << c.params;
  }
}

TEST(FileNew, Backgrounds) {
  const struct {
    const char* params;
    raster::Rgba pixel;
  } cases[] = {
      {R"({"background":"#ff0000"})", {1, 0, 0, 1}},
      {R"({"background":"ff0000"})", {1, 0, 0, 1}},
      {R"({"background":"white"})", {1, 1, 1, 1}},
      {R"({"background":"nonsense"})", {1, 1, 1, 1}},
      {R"({"background":"black"})", {0, 0, 0, 1}},
      {R"({"background":"backgroundColor","backgroundColor":[0,0,1]})", {0, 0, 1, 1}},
      {R"({"background":"backgroundColor"})", {1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    Session s;
    ASSERT_TRUE(s.execute("file.new", json::parse(c.params))) << c.params;
    EXPECT_EQ(background_pixel(s), c.pixel) << c.params;
  }

  Session s;
  ASSERT_TRUE(s.execute("file.new", json::parse(R"({"background":"transparent","name":""})")));
  const doc::Document& d = active_doc(s);
  EXPECT_EQ(d.name, "");
  ASSERT_EQ(d.layers.size(), 1u);
  EXPECT_EQ(d.layers[0].name, "Layer 1");
  EXPECT_TRUE(d.layers[0].surface()->tiles().empty());
  EXPECT_TRUE(d.layers[0].surface()->format().alpha);

  EXPECT_EQ(s.execute("file.new", json::parse(R"({"background":"backgroundColor","backgroundColor":[2,0,0]})"))
                .error()
                .message(),
            "invalid parameters for `file.new`: `backgroundColor` must be [r,g,b] in 0..1");

  // Only a given "backgroundColor" is checked; the toolbox default is taken as it is.
  ASSERT_TRUE(s.execute("tools.setColors", json::parse(R"({"background":[0,2,0]})")));
  EXPECT_TRUE(s.execute("file.new", json::parse(R"({"background":"backgroundColor"})")));
}

TEST(Documents, CloseActivateMove) {
  Session s;
  for (int i = 0; i < 3; ++i) s.add_document(document(1), std::nullopt);
  const doc::DocId first = s.docs[0].document()->id;

  // An unreadable index closes the active document.
  EXPECT_TRUE(s.execute("file.close", json::parse(R"({"document":"abc"})")).value().is_null());
  EXPECT_EQ(s.docs.size(), 2u);
  EXPECT_EQ(s.active, 1u);

  EXPECT_EQ(s.execute("document.activate", json()).error().message(),
            "invalid parameters for `document.activate`: missing `document`");
  EXPECT_EQ(s.execute("document.activate", json::parse(R"({"document":99})")).error().message(),
            "no document at index 99");
  EXPECT_TRUE(s.execute("document.activate", json::parse(R"({"document":0})")).value().is_null());
  EXPECT_EQ(s.active, 0u);

  EXPECT_EQ(s.execute("document.move", json::parse(R"({"to":99})")).value(), json({{"document", 1}}));
  EXPECT_EQ(s.docs[1].document()->id, first);
  EXPECT_EQ(s.active, 1u);
  EXPECT_EQ(s.execute("document.move", json::parse(R"({"document":-1,"to":0})")).error().message(),
            "invalid parameters for `document.move`: `document` must be a tab index");
  EXPECT_EQ(s.execute("document.move", json::parse(R"({"document":0})")).error().message(),
            "invalid parameters for `document.move`: missing `to`");
  EXPECT_TRUE(s.execute("document.move", json::parse(R"({"document":5,"to":0})")).error().is<EngineError::NoDocument>());

  EXPECT_EQ(s.execute("document.inspect", json::parse(R"({"document":"x"})")).error().message(),
            "invalid parameters for `document.inspect`: `document` must be an index");
  EXPECT_EQ(s.execute("document.inspect", json::parse(R"({"document":7})")).error().message(),
            "no document at index 7");
}

TEST(Tools, Colours) {
  Session s;
  ASSERT_TRUE(s.execute("tools.setColors", json::parse(R"({"foreground":"#ff0000"})")));
  EXPECT_EQ(s.tools.foreground, (Rgba{1, 0, 0, 1}));
  EXPECT_EQ(s.tools.background, (Rgba{1, 1, 1, 1}));
  ASSERT_TRUE(s.execute("tools.setColors", json::parse(R"({"background":[0,0.5,0],"foreground":"nope"})")));
  EXPECT_EQ(s.tools.foreground, (Rgba{1, 0, 0, 1}));
  EXPECT_EQ(s.tools.background, (Rgba{0, 0.5f, 0, 1}));
  ASSERT_TRUE(s.execute("tools.swapColors", json()));
  EXPECT_EQ(s.tools.foreground, (Rgba{0, 0.5f, 0, 1}));
  EXPECT_EQ(s.tools.background, (Rgba{1, 0, 0, 1}));
  ASSERT_TRUE(s.execute("tools.defaultColors", json()));
  EXPECT_EQ(s.tools.foreground, (Rgba{0, 0, 0, 1}));
  EXPECT_EQ(s.tools.background, (Rgba{1, 1, 1, 1}));
  // Colour commands are recorded like any other.
  EXPECT_EQ(s.journal.size(), 4u);
}

TEST(History, UndoRedoReplies) {
  Session s;
  s.add_document(document(1), std::nullopt);
  EXPECT_FALSE(s.is_enabled("edit.undo"));
  ASSERT_TRUE(s.execute("select.all", json()));
  EXPECT_EQ(s.execute("edit.undo", json()).value(), json(true));
  EXPECT_EQ(s.execute("edit.redo", json()).value(), json(true));
  EXPECT_EQ(s.execute("edit.redo", json::object()).error().message(),
            "command `edit.redo` is not available right now: nothing to redo");
  // Called directly, past the enabled test, the handler answers false.
  EXPECT_EQ(commands::find("edit.redo")->run(s, json()).value(), json(false));
}

TEST(DocumentPixel, ReadsTheComposite) {
  Session s;
  EXPECT_TRUE(s.execute("file.new", json::parse(R"({"width":4,"height":4,"background":"#ff0000"})")));
  EXPECT_EQ(s.execute("document.pixel", json::parse(R"({"x":1,"y":2})")).value(), json::parse("[1.0,0.0,0.0,1.0]"));
  EXPECT_EQ(s.execute("document.pixel", json::parse(R"({"x":10,"y":0})")).value(), json::parse("[0.0,0.0,0.0,0.0]"));
  EXPECT_EQ(s.execute("document.pixel", json::parse(R"({"x":3000000000})")).error().message(),
            "invalid parameters for `document.pixel`: x must fit in 32 bits");
  EXPECT_EQ(s.execute("document.pixel", json::parse(R"({"x":0.6,"y":"z"})")).value(), json::parse("[1.0,0.0,0.0,1.0]"));
}

}  // namespace
}  // namespace qv_engine
