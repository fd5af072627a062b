// Image > Mode > Indexed Color, Color Table, Bitmap and Duotone, and Image
// Rotation > Arbitrary: refusals, parameter readers, the document each
// leaves and the history it records.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "color_test_support.h"
#include "engine_fixtures.h"
#include "quorvantis/compose/render.h"
#include "quorvantis/engine/mode_cmds.h"

namespace qv_engine::mode_tests {
namespace {

using color::ColorMode;
using color::SampleType;
using quorvantis::engine::color_cmds::color_test::run;
namespace mode_cmds = quorvantis::engine::mode_cmds;
using Rgb8 = std::array<std::uint8_t, 3>;

constexpr color::PixelFormat kGray8{ColorMode::Grayscale, SampleType::U8, true};

// A document of one raster layer filled with `px` over `fill` (the whole
// canvas when empty).
doc::Document filled(std::uint32_t w, std::uint32_t h, ColorMode mode, std::vector<float> px,
                     geom::Rect fill = {}) {
  doc::Document d = doc::Document::create("doc", w, h, mode, SampleType::U8);
  raster::Surface s = raster::Surface::create(d.layer_format());
  s.fill_rect(fill.is_empty() ? geom::Rect{0, 0, std::int32_t(w), std::int32_t(h)} : fill, px);
  d.layers.push_back(doc::Layer::create("L0", std::move(s)));
  return d;
}

Session with(doc::Document d) {
  Session s;
  s.add_document(std::move(d), std::nullopt);
  return s;
}

const doc::Document& doc_of(Session& s) { return *s.active_state()->document(); }
std::size_t undo_count(Session& s) { return s.active_state()->history.undo_states.size(); }

raster::Rgba pixel(const doc::Document& d, std::size_t layer, std::int32_t x, std::int32_t y) {
  return std::get<raster::Surface>(d.layers[layer].content).rgba(x, y);
}

std::string refusal(const Enabled& e) { return e ? std::string() : e.error(); }

std::string error_of(const std::expected<json, EngineError>& r) { return r ? std::string("(ok)") : r.error().message(); }

TEST(ModeCmdsTest, RefusalsNameTheDocumentsMode) {
  struct Case {
    const char* id;
    ColorMode mode;
    std::string refusal;  // empty: enabled
  };
  const std::string index_msg = "Indexed Color needs an RGB or Grayscale image";
  const std::string bitmap_msg = "Bitmap needs a Grayscale image (Image \u203a Mode \u203a Grayscale first)";
  const Case cases[] = {
      {"image.mode.indexedColor", ColorMode::Cmyk, ""},
      {"image.mode.indexedColor", ColorMode::Lab, ""},
      {"image.mode.indexedColor", ColorMode::Duotone, ""},
      {"image.mode.indexedColor", ColorMode::Bitmap, index_msg + " (the document is Bitmap)"},
      {"image.mode.indexedColor", ColorMode::Multichannel, index_msg + " (the document is Multichannel)"},
      {"image.mode.colorTable", ColorMode::Rgb, "Color Table needs an Indexed Color image (the document is Rgb)"},
      {"image.mode.colorTable", ColorMode::Indexed, ""},
      {"image.mode.bitmap", ColorMode::Rgb, bitmap_msg + " (the document is Rgb)"},
      {"image.mode.bitmap", ColorMode::Grayscale, ""},
      {"image.mode.duotone", ColorMode::Duotone, ""},
      {"image.mode.duotone", ColorMode::Indexed,
       "Duotone needs a Grayscale image (Image \u203a Mode \u203a Grayscale first) (the document is Indexed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " on " + std::string(color::kColorModeNames[std::size_t(c.mode)]));
    Session s = with(doc::Document::create("doc", 4, 4, c.mode, SampleType::U8));
    const Enabled e = s.precondition(*commands::find(c.id), json::object());
    if (c.refusal.empty()) EXPECT_TRUE(e.has_value());
    else EXPECT_EQ(refusal(e), c.refusal);
  }
  Session empty;
  for (const char* id : {"image.mode.indexedColor", "image.mode.colorTable", "image.mode.bitmap", "image.mode.duotone",
                         "image.rotation.arbitrary"})
    EXPECT_EQ(refusal(empty.precondition(*commands::find(id), json::object())), "no document open") << id;
}

TEST(ModeCmdsTest, ParseColor) {
  struct Case {
    json value;
    std::optional<Rgb8> colour;
  };
  const Case cases[] = {
      {json::array({300, -4, 127.5}), Rgb8{255, 0, 128}},
      {json::array({1, 2, 3, "extra"}), Rgb8{1, 2, 3}},
      {"#ff8000", Rgb8{255, 128, 0}},
      {"ff8000", Rgb8{255, 128, 0}},
      {"##FF8000cc", Rgb8{255, 128, 0}},
      {"+f+0a0", Rgb8{15, 0, 160}},
      {"#ff80", std::nullopt},
      {"#gg0000", std::nullopt},
      {json::array({1, 2}), std::nullopt},
      {json::array({1, "2", 3}), std::nullopt},
      {42, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(mode_cmds::parse_color(c.value), c.colour) << c.value.dump();
}

TEST(ModeCmdsTest, PresetTables) {
  EXPECT_EQ(mode_cmds::preset_table("custom"), std::nullopt);
  EXPECT_EQ(mode_cmds::preset_table("Web"), std::nullopt);
  EXPECT_EQ(mode_cmds::preset_table("web")->size(), 216u);
  EXPECT_EQ(mode_cmds::preset_table("systemMac"), mode_cmds::preset_table("system"));
  const auto gray = *mode_cmds::preset_table("grayscale");
  for (std::size_t i = 0; i < 256; ++i) ASSERT_EQ(gray[i], (Rgb8{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)}));
  const auto body = *mode_cmds::preset_table("blackBody");
  EXPECT_EQ(body[0], (Rgb8{0, 0, 0}));
  EXPECT_EQ(body[85], (Rgb8{255, 0, 0}));
  EXPECT_EQ(body[255], (Rgb8{255, 255, 255}));
  const auto spectrum = *mode_cmds::preset_table("spectrum");
  EXPECT_EQ(spectrum[0], (Rgb8{255, 0, 0}));
  EXPECT_EQ(spectrum[255], (Rgb8{255, 0, 255}));
  EXPECT_EQ(spectrum[102], (Rgb8{0, 255, 0}));
}

TEST(ModeCmdsTest, IndexedColorParameters) {
  struct Case {
    json params;
    std::string error;  // empty: accepted
  };
  const std::string colors_msg = "invalid parameters for `image.mode.indexedColor`: colors must be an integer from 2 to 256";
  const Case cases[] = {
      {{{"colors", 16.0}}, ""},
      {{{"colors", 2.5}}, colors_msg},
      {{{"colors", 1}}, colors_msg},
      {{{"colors", 257}}, colors_msg},
      {{{"colors", "16"}}, colors_msg},
      {{{"palette", "localSelective"}, {"forced", "blackAndWhite"}}, ""},
      {{{"palette", 7}, {"dither", false}, {"amount", 150}}, ""},
      {{{"palette", "Web"}},
       "invalid parameters for `image.mode.indexedColor`: palette: exact|systemMac|systemWindows|web|uniform|perceptual|selective|adaptive"},
      {{{"forced", "all"}}, "invalid parameters for `image.mode.indexedColor`: forced: none|blackWhite|primaries|web"},
      {{{"dither", "bayer"}}, "invalid parameters for `image.mode.indexedColor`: dither: none|diffusion|pattern|noise"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params.dump());
    Session s = with(filled(8, 8, ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 1.0f}));
    auto r = run(s, "image.mode.indexedColor", c.params);
    if (c.error.empty()) EXPECT_TRUE(r.has_value()) << error_of(r);
    else EXPECT_EQ(error_of(r), c.error);
  }
}

TEST(ModeCmdsTest, IndexedColorLayersAndTable) {
  // Opaque: a locked Background and no transparent entry.
  {
    doc::Document d = filled(16, 4, ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 1.0f});
    d.layers.push_back(doc::Layer::raster("top", kRgba8));
    d.channels.push_back({"Alpha 1", raster::Surface::create({ColorMode::Grayscale, SampleType::U16, false})});
    Session s = with(std::move(d));
    auto r = run(s, "image.mode.indexedColor", json::object());
    ASSERT_TRUE(r.has_value()) << error_of(r);
    const doc::Document& out = doc_of(s);
    EXPECT_EQ(out.mode, ColorMode::Indexed);
    ASSERT_EQ(out.layers.size(), 1u);
    EXPECT_EQ(out.layers[0].name, "Background");
    EXPECT_TRUE(out.layers[0].locks.transparency && out.layers[0].locks.position);
    EXPECT_EQ(std::get<raster::Surface>(out.layers[0].content).format(), kRgba8);
    EXPECT_EQ(out.channels[0].surface.format().sample, SampleType::U8);
    ASSERT_TRUE(out.color_table.has_value());
    EXPECT_EQ(*r, (json{{"colors", out.color_table->colors.size()}, {"transparentIndex", nullptr}}));
    EXPECT_EQ(out.color_table->colors[0], (Rgb8{0, 0, 0}));  // forced black and white lead
    EXPECT_EQ(s.active_state()->history.current_label, "Indexed Color");
  }
  // One pixel under half opacity: "Index", white appended as the transparent entry.
  {
    doc::Document d = filled(8, 8, ColorMode::Rgb, {0.0f, 0.5f, 1.0f, 1.0f});
    std::get<raster::Surface>(d.layers[0].content).write_pixel(3, 3, std::vector<float>{0.0f, 0.5f, 1.0f, 0.3f});
    Session s = with(std::move(d));
    auto r = run(s, "image.mode.indexedColor", {{"colors", 2}});
    ASSERT_TRUE(r.has_value()) << error_of(r);
    const doc::Document& out = doc_of(s);
    const auto& table = *out.color_table;
    EXPECT_EQ(table.colors.size(), 3u);
    EXPECT_EQ(table.colors.back(), (Rgb8{255, 255, 255}));
    EXPECT_EQ(table.transparent, std::uint8_t(2));
    EXPECT_EQ(out.layers[0].name, "Index");
    EXPECT_FALSE(out.layers[0].locks.position);
    EXPECT_EQ(pixel(out, 0, 3, 3)[3], 0.0f);
    EXPECT_EQ(pixel(out, 0, 0, 0)[3], 1.0f);
    EXPECT_EQ(*r, (json{{"colors", 3}, {"transparentIndex", 2}}));
  }
  // Without transparency the pixel is made opaque over white first.
  {
    doc::Document d = filled(8, 8, ColorMode::Rgb, {0.0f, 0.0f, 0.0f, 1.0f});
    std::get<raster::Surface>(d.layers[0].content).write_pixel(1, 1, std::vector<float>{0.0f, 0.0f, 0.0f, 0.3f});
    Session s = with(std::move(d));
    auto r = run(s, "image.mode.indexedColor", {{"transparency", false}, {"dither", "none"}});
    ASSERT_TRUE(r.has_value()) << error_of(r);
    EXPECT_EQ((*r)["transparentIndex"], nullptr);
    EXPECT_EQ(doc_of(s).layers[0].name, "Background");
  }
}

doc::Document indexed(std::vector<Rgb8> colours, std::optional<std::uint8_t> transparent) {
  doc::Document d = doc::Document::create("doc", static_cast<std::uint32_t>(colours.size()), 1, ColorMode::Indexed,
                                          SampleType::U8);
  raster::Surface s = raster::Surface::create(kRgba8);
  for (std::size_t i = 0; i < colours.size(); ++i)
    s.write_pixel(std::int32_t(i), 0,
                  std::vector<float>{colours[i][0] / 255.0f, colours[i][1] / 255.0f, colours[i][2] / 255.0f, 1.0f});
  d.layers.push_back(doc::Layer::create("Index", std::move(s)));
  d.color_table = doc::mode::ColorTable{std::move(colours), transparent};
  return d;
}

TEST(ModeCmdsTest, ColorTableEdits) {
  const std::vector<Rgb8> four{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
  struct Case {
    const char* name;
    json params;
    std::string error;  // empty: accepted
  };
  const std::string prefix = "invalid parameters for `image.mode.colorTable`: ";
  const Case cases[] = {
      {"entry past the table", {{"colors", {"#000000", "#ffffff"}}, {"entries", {{"3", "#123456"}}}},
       prefix + "entry 3 is past the table (2 entries)"},
      {"letters as an index", {{"entries", {{"ab", "#123456"}}}}, prefix + "entry index `ab`"},
      {"bad entry colour", {{"entries", {{"+1", "#12"}}}}, prefix + "entry 1: bad colour"},
      {"bad colour in the list", {{"colors", {"#000000", 5}}}, prefix + "colors: [\"#rrggbb\" | [r, g, b], \u2026]"},
      {"empty list", {{"colors", json::array()}}, prefix + "a color table has 1 to 256 entries"},
      {"unknown preset", {{"table", "sepia"}}, prefix + "unknown table `sepia`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s = with(indexed(four, std::nullopt));
    EXPECT_EQ(error_of(run(s, "image.mode.colorTable", c.params)), c.error);
    EXPECT_EQ(undo_count(s), 0u);
  }

  // The same table records nothing; a grayscale preset keeps each pixel's index.
  Session s = with(indexed(four, std::nullopt));
  auto same = run(s, "image.mode.colorTable", {{"colors", {"#ff0000", "#00ff00", "#0000ff", "#ffff00"}}, {"transparent", 9}});
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(undo_count(s), 0u);
  EXPECT_EQ((*same)["colors"][3], "#ffff00");
  auto gray = run(s, "image.mode.colorTable", {{"table", "grayscale"}});
  ASSERT_TRUE(gray.has_value()) << error_of(gray);
  EXPECT_EQ(undo_count(s), 1u);
  EXPECT_EQ(doc_of(s).color_table->colors.size(), 256u);
  for (std::int32_t x = 0; x < 4; ++x) EXPECT_NEAR(pixel(doc_of(s), 0, x, 0)[0], x / 255.0f, 1e-6f) << x;

  // Marking an entry transparent clears its pixels; null clears the mark only.
  Session t = with(indexed(four, std::nullopt));
  ASSERT_TRUE(run(t, "image.mode.colorTable", {{"transparent", 1}}).has_value());
  EXPECT_EQ(pixel(doc_of(t), 0, 1, 0)[3], 0.0f);
  EXPECT_EQ(pixel(doc_of(t), 0, 0, 0)[3], 1.0f);
  auto cleared = run(t, "image.mode.colorTable", {{"transparent", nullptr}});
  EXPECT_EQ((*cleared)["transparent"], nullptr);
  EXPECT_EQ(pixel(doc_of(t), 0, 1, 0)[3], 0.0f);

  // A transparent entry left past a shortened table is not stored.
  Session u = with(indexed(four, std::uint8_t(3)));
  auto cut = run(u, "image.mode.colorTable", {{"colors", {"#ff0000", "#00ff00"}}});
  ASSERT_TRUE(cut.has_value()) << error_of(cut);
  EXPECT_EQ(doc_of(u).color_table->transparent, std::nullopt);
  EXPECT_EQ((*cut)["transparent"], nullptr);
  EXPECT_EQ(pixel(doc_of(u), 0, 3, 0)[3], 0.0f);  // the pixels of that entry still became transparent
}

TEST(ModeCmdsTest, BitmapConversion) {
  // Transparent areas become white; the document becomes 8-bit Bitmap.
  doc::Document d = doc::Document::create("doc", 8, 2, ColorMode::Grayscale, SampleType::U16);
  raster::Surface s = raster::Surface::create(d.layer_format());
  s.fill_rect({0, 0, 4, 2}, std::vector<float>{0.2f, 1.0f});
  d.layers.push_back(doc::Layer::create("L0", std::move(s)));
  d.quick_mask = doc::AlphaChannel{"Quick Mask", raster::Surface::create({ColorMode::Grayscale, SampleType::U8, false})};
  Session ses = with(std::move(d));
  auto r = run(ses, "image.mode.bitmap", {{"method", "threshold50"}});
  ASSERT_TRUE(r.has_value()) << error_of(r);
  EXPECT_EQ(*r, nullptr);
  const doc::Document& out = doc_of(ses);
  EXPECT_EQ(out.mode, ColorMode::Bitmap);
  EXPECT_EQ(out.depth, SampleType::U8);
  EXPECT_FALSE(out.quick_mask.has_value());
  EXPECT_EQ(std::get<raster::Surface>(out.layers[0].content).format(), kGray8);
  EXPECT_EQ(pixel(out, 0, 0, 0)[0], 0.0f);
  EXPECT_EQ(pixel(out, 0, 6, 1)[0], 1.0f);
  EXPECT_EQ(pixel(out, 0, 6, 1)[3], 1.0f);
  EXPECT_EQ(ses.active_state()->history.current_label, "Bitmap");

  Session bad = with(filled(4, 4, ColorMode::Grayscale, {0.5f, 1.0f}));
  EXPECT_EQ(error_of(run(bad, "image.mode.bitmap", {{"method", "dots"}})),
            "invalid parameters for `image.mode.bitmap`: method `dots` (threshold|pattern|diffusion|halftone)");
  for (const json& p : {json{{"method", "halftone"}, {"frequency", 0}, {"shape", "star"}, {"angle", 400}},
                        json{{"method", "pattern"}}, json::object()}) {
    Session ok = with(filled(16, 16, ColorMode::Grayscale, {0.5f, 1.0f}));
    auto done = run(ok, "image.mode.bitmap", p);
    ASSERT_TRUE(done.has_value()) << p.dump() << error_of(done);
    const raster::Rgba v = pixel(doc_of(ok), 0, 5, 5);
    EXPECT_TRUE(v[0] == 0.0f || v[0] == 1.0f) << p.dump();
  }
}

TEST(ModeCmdsTest, HalftoneCellFollowsResolutionAndFrequency) {
  struct Case {
    float dpi;
    double frequency;
    std::int32_t period;  // the cell in pixels: max(dpi / frequency, 2)
  };
  for (const Case c : {Case{72.0f, 53.0, 2}, Case{300.0f, 10.0, 30}}) {
    SCOPED_TRACE(c.period);
    doc::Document d = filled(90, 90, ColorMode::Grayscale, {0.4f, 1.0f});
    d.resolution_dpi = c.dpi;
    Session s = with(std::move(d));
    ASSERT_TRUE(run(s, "image.mode.bitmap", {{"method", "halftone"}, {"frequency", c.frequency}, {"angle", 0}}).has_value());
    const doc::Document& out = doc_of(s);
    int same = 0, total = 0, white = 0;
    for (std::int32_t y = 0; y + c.period < 90; ++y)
      for (std::int32_t x = 0; x + c.period < 90; ++x, ++total) {
        const float v = pixel(out, 0, x, y)[0];
        same += v == pixel(out, 0, x + c.period, y)[0] && v == pixel(out, 0, x, y + c.period)[0];
        white += v == 1.0f;
      }
    EXPECT_GE(same, total * 98 / 100);  // the screen repeats with the cell
    if (c.period > 2) {  // a 2-pixel cell at 0 degrees samples one spot position
      EXPECT_GT(white, 0);
      EXPECT_LT(white, total);
    }
  }
}

TEST(ModeCmdsTest, DuotoneInks) {
  struct Case {
    const char* name;
    json params;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"defaults", json::object(), {"Black", "Warm Brown"}},
      {"quadtone reads four of six",
       {{"type", "quadtone"}, {"inks", {{{"name", "A"}}, {{"name", "B"}}, {{"name", "C"}}, {{"name", "D"}},
                                        {{"name", "E"}}, {{"name", "F"}}}}},
       {"A", "B", "C", "D"}},
      {"tritone with one ink", {{"type", "tritone"}, {"inks", {{{"name", "Ink"}}}}}, {"Ink", "Warm Brown", "Gold"}},
      {"monotone cuts", {{"type", "monotone"}, {"inks", {{{"name", "A"}}, {{"name", "B"}}}}}, {"A"}},
      {"non-object element", {{"inks", {3, {{"name", 7}}}}}, {"Black", "Warm Brown"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s = with(filled(4, 4, ColorMode::Grayscale, {0.5f, 1.0f}));
    auto r = run(s, "image.mode.duotone", c.params);
    ASSERT_TRUE(r.has_value()) << error_of(r);
    EXPECT_EQ((*r)["inks"], json(c.names));
    EXPECT_EQ(doc_of(s).mode, ColorMode::Duotone);
    EXPECT_EQ(doc_of(s).duotone->inks.size(), c.names.size());
  }

  Session s = with(filled(4, 4, ColorMode::Grayscale, {0.5f, 1.0f}));
  ASSERT_TRUE(run(s, "image.mode.duotone",
                  {{"inks", {{{"curve", {{0, 0}}}, {"color", "#ff0000"}}, {{"curve", {{100, 0}, "x", {0, 100}}}}}}})
                  .has_value());
  const auto& inks = doc_of(s).duotone->inks;
  EXPECT_EQ(inks[0].curve, mode_cmds::default_inks(1)[0].curve);
  EXPECT_EQ(inks[0].color, (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
  ASSERT_EQ(inks[1].curve.size(), 2u);
  EXPECT_EQ(inks[1].curve[0].input, 0.0f);
  EXPECT_EQ(inks[1].curve[0].output, 1.0f);
  EXPECT_EQ(inks[1].curve[1].input, 1.0f);

  EXPECT_EQ(error_of(run(s, "image.mode.duotone", {{"type", "pentatone"}})),
            "invalid parameters for `image.mode.duotone`: type `pentatone` (monotone|duotone|tritone|quadtone)");
  EXPECT_EQ(error_of(run(s, "image.mode.duotone", {{"inks", "black"}})),
            "invalid parameters for `image.mode.duotone`: inks: [{\"name\",\"color\":\"#rrggbb\",\"curve\":[[in,out],\u2026] (0..100)}, \u2026]");

  // The display copy lays a gradient map of the inks on top.
  const doc::Document& duo = doc_of(s);
  const auto shown = mode_cmds::display_document(duo);
  ASSERT_TRUE(shown.has_value());
  ASSERT_EQ(shown->layers.size(), duo.layers.size() + 1);
  EXPECT_EQ(shown->layers.back().name, "Duotone");
  const auto& map = std::get<doc::adjust::GradientMap>(std::get<doc::adjust::Adjustment>(shown->layers.back().content));
  ASSERT_EQ(map.stops.size(), 33u);
  EXPECT_EQ(map.stops.front().first, 0.0f);
  EXPECT_EQ(map.stops.back().first, 1.0f);
  EXPECT_FALSE(mode_cmds::display_document(filled(2, 2, ColorMode::Grayscale, {0.5f, 1.0f})).has_value());
  // Drawn, the grey shows in the inks' colours: red ink over warm brown.
  auto drawn = compose::render_tiled(*shown, {0, 0, 1, 1}, compose::kTileSide);
  ASSERT_TRUE(drawn.has_value());
  const raster::Rgba ink = drawn->pixels[0];
  EXPECT_GT(ink[0], ink[2] + 0.1f) << ink[0] << " " << ink[1] << " " << ink[2];
}

TEST(ModeCmdsTest, RotationSizesAndNoOps) {
  struct Case {
    std::uint32_t w, h;
    json params;
    json reply;
    std::size_t states;
  };
  const Case cases[] = {
      {300, 200, {{"angle", 90}}, {{"width", 200}, {"height", 300}}, 1},
      {100, 100, {{"angle", 45}}, {{"width", 142}, {"height", 142}}, 1},
      {100, 100, {{"angle", 30}, {"interpolation", "lanczos"}}, {{"width", 137}, {"height", 137}}, 1},
      {300, 200, {{"angle", 360}}, {{"width", 300}, {"height", 200}}, 0},
      {300, 200, {{"angle", -720}}, {{"width", 300}, {"height", 200}}, 0},
      {300, 200, {{"angle", 3600}, {"direction", "ccw"}}, {{"width", 300}, {"height", 200}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params.dump());
    Session s = with(filled(c.w, c.h, ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 1.0f}));
    auto r = run(s, "image.rotation.arbitrary", c.params);
    ASSERT_TRUE(r.has_value()) << error_of(r);
    EXPECT_EQ(*r, c.reply);
    EXPECT_EQ(undo_count(s), c.states);
  }
  const std::string prefix = "invalid parameters for `image.rotation.arbitrary`: ";
  Session s = with(filled(10, 10, ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 1.0f}));
  EXPECT_EQ(error_of(run(s, "image.rotation.arbitrary", {{"angle", 3600.5}})), prefix + "angle out of range");
  EXPECT_EQ(error_of(run(s, "image.rotation.arbitrary", {{"angle", 10}, {"direction", "CW"}})),
            prefix + "direction `CW` (cw|ccw)");
  Session none;
  EXPECT_EQ(mode_cmds::rotate_arbitrary(none, {{"angle", 0}}).value(), (json{{"width", nullptr}, {"height", nullptr}}));
  EXPECT_EQ(error_of(mode_cmds::rotate_arbitrary(none, {{"angle", 5}})), EngineError(EngineError::NoDocument{}).message());

  // ccw 90 equals cw -90.
  doc::Document asym = filled(6, 4, ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 1.0f}, {0, 0, 2, 2});
  Session a = with(asym), b = with(asym);
  ASSERT_TRUE(run(a, "image.rotation.arbitrary", {{"angle", 90}, {"direction", "ccw"}}).has_value());
  ASSERT_TRUE(run(b, "image.rotation.arbitrary", {{"angle", -90}}).has_value());
  EXPECT_EQ(std::get<raster::Surface>(doc_of(a).layers[0].content),
            std::get<raster::Surface>(doc_of(b).layers[0].content));
  EXPECT_GT(pixel(doc_of(a), 0, 0, 5)[3], 0.5f);  // the top-left corner turned to the bottom-left
}

TEST(ModeCmdsTest, RotationCarriesLayersAndBackground) {
  doc::Document d = doc::Document::with_background("doc", 60, 40, ColorMode::Rgb, SampleType::U8,
                                                   color::Color{ColorMode::Rgb, {0.0f, 0.0f, 1.0f, 0.0f}, 1.0f});
  raster::Surface top = raster::Surface::create(kRgba8);
  top.fill_rect({0, 0, 60, 40}, std::vector<float>{0.0f, 1.0f, 0.0f, 1.0f});
  doc::Layer layer = doc::Layer::create("top", std::move(top));
  layer.locks.pixels = true;
  layer.locks.position = true;
  d.layers.push_back(std::move(layer));
  d.guides.horizontal = {10.0f};
  d.guides.vertical = {5.0f};
  Session s = with(std::move(d));
  s.tools.background = {1.0f, 1.0f, 0.0f, 1.0f};
  auto r = run(s, "image.rotation.arbitrary", {{"angle", 30}});
  ASSERT_TRUE(r.has_value()) << error_of(r);
  const doc::Document& out = doc_of(s);
  EXPECT_EQ(s.active_state()->history.current_label, "Rotate Canvas");
  const raster::Rgba corner = pixel(out, 0, 0, 0), centre = pixel(out, 0, 36, 36);
  EXPECT_EQ(corner, (raster::Rgba{1.0f, 1.0f, 0.0f, 1.0f}));  // the background colour
  EXPECT_EQ(centre, (raster::Rgba{0.0f, 0.0f, 1.0f, 1.0f}));
  EXPECT_EQ(pixel(out, 1, 0, 0)[3], 0.0f);                     // an ordinary layer's corner is transparent
  EXPECT_EQ(pixel(out, 1, 36, 36), (raster::Rgba{0.0f, 1.0f, 0.0f, 1.0f}));
  EXPECT_TRUE(out.layers[1].locks.position && out.layers[1].locks.pixels);
  EXPECT_TRUE(out.guides.horizontal.empty() && out.guides.vertical.empty());
}

TEST(ModeCmdsTest, RotationSizeLimit) {
  // A long strip turned by 45 degrees: a large sparse canvas, the corners
  // filled from one shared tile.
  {
    Session s = with(doc::Document::with_background("strip", 250000, 10, ColorMode::Rgb, SampleType::U8,
                                                    color::Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f}));
    auto r = run(s, "image.rotation.arbitrary", {{"angle", 45}, {"interpolation", "nearest"}});
    ASSERT_TRUE(r.has_value()) << error_of(r);
    EXPECT_EQ(*r, (json{{"width", 176784}, {"height", 176784}}));
    EXPECT_EQ(pixel(doc_of(s), 0, 0, 0), (raster::Rgba{1.0f, 1.0f, 1.0f, 1.0f}));
  }
  // Beyond the longest side the store reads: refused before any change.
  {
    doc::Document big = doc::Document::create("big", 290000, 200000, ColorMode::Rgb, SampleType::U8);
    big.layers.push_back(doc::Layer::raster("L0", kRgba8));
    Session s = with(std::move(big));
    auto r = run(s, "image.rotation.arbitrary", {{"angle", 45}});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(std::holds_alternative<EngineError::Failed>(r.error().value)) << r.error().message();
    EXPECT_EQ(doc_of(s).size.width, 290000u);
    EXPECT_EQ(undo_count(s), 0u);
  }
}

}  // namespace
}  // namespace qv_engine::mode_tests
