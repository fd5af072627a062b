// Legacy 0.3 projects built in the tests: recognition, canvas refusals,
// document settings, text, image and shape layers, masks, warnings, and
// the budget that stops many layers from reading one huge entry.

#include "quorvantis/io/ambl03.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "io_fixtures.h"
#include "quorvantis/codecs/encode.h"
#include "quorvantis/format/zip.h"
#include "quorvantis/io/flat.h"
#include "quorvantis/io/import.h"
#include "quorvantis/vector/shapes.h"

namespace qv_io_test {
namespace {

namespace io = quorvantis::io;
namespace ambl03 = quorvantis::io::ambl03;
namespace zip = quorvantis::format::zip;
using Entries = std::vector<std::pair<std::string, Bytes>>;

Bytes archive(const Entries& entries) {
  zip::ZipWriter w;
  for (const auto& [name, data] : entries) EXPECT_TRUE(w.add(name, data));
  return std::move(w).finish().value();
}

Bytes project(const std::string& json, Entries extra = {}) {
  extra.insert(extra.begin(), {"document.json", Bytes(json.begin(), json.end())});
  return archive(extra);
}

// A canvas of 400 x 300 at 300 dpi with the given layers (a JSON array).
std::string with_layers(const std::string& layers) {
  return R"({"width": 400, "height": 300, "dpi": 300, "layers": )" + layers + "}";
}

io::ImportResult open(const Bytes& bytes) {
  auto r = ambl03::import("old.ambl", bytes);
  EXPECT_TRUE(r) << r.error().text();
  return r ? std::move(*r) : io::ImportResult{};
}

Bytes png(std::uint32_t w, std::uint32_t h, codecs::ChannelLayout layout) {
  return codecs::encode(counting_image(w, h, layout, codecs::SampleType::U8), codecs::Format::Png, {}).value();
}

const doc::vector::ShapeLayer* shape_of(const doc::Layer& l) { return std::get_if<doc::vector::ShapeLayer>(&l.content); }

TEST(Ambl03, Recognition) {
  const Bytes doc_json = project("{}");
  const Bytes both = project("{}", {{"manifest.json", Bytes{'{', '}'}}});
  struct Case {
    std::string what;
    Bytes bytes;
    bool expected;
  };
  const Case cases[] = {{"document.json", doc_json, true},
                        {"with manifest.json", both, false},
                        {"other entries", archive({{"layers/a.png", Bytes{1}}}), false},
                        {"three bytes", Bytes{0x50, 0x4B, 0x03}, false},
                        {"signature only", Bytes{0x50, 0x4B, 0x03, 0x04, 0, 0}, false}};
  for (const Case& c : cases) EXPECT_EQ(ambl03::is_ambl03(c.bytes), c.expected) << c.what;
  EXPECT_EQ(io::route_of("x.zip", doc_json), io::Route::Ambl03);
  EXPECT_EQ(io::route_of("x.zip", both), io::Route::Native);
}

TEST(Ambl03, Refusals) {
  struct Case {
    std::string what;
    Bytes bytes;
    std::string text;
  };
  const std::string size = "unsupported: Ambrelune 0.3 project: missing or invalid canvas size";
  const std::vector<Case> cases{
      {"fractional width", project(R"({"width": 800.0, "height": 10})"), size},
      {"negative width", project(R"({"width": -5, "height": 10})"), size},
      {"zero width", project(R"({"width": 0, "height": 10})"), size},
      {"too wide", project(R"({"width": 60001, "height": 10})"), size},
      {"no height", project(R"({"width": 10})"), size},
      {"string height", project(R"({"width": 10, "height": "10"})"), size},
      {"root array", project("[1, 2]"), size},
      {"no document.json", archive({{"other", Bytes{1}}}),
       "qorvix: corrupt .qorvix bundle: missing `document.json`"},
  };
  for (const Case& c : cases) {
    auto r = ambl03::import("x", c.bytes);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().text(), c.text) << c.what;
  }
  for (const std::string bad : {"{\"width\": 10,", "{} trailing"}) {
    auto r = ambl03::import("x", project(bad));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind(), io::IoErrorKind::Unsupported);
    EXPECT_TRUE(r.error().text().starts_with("unsupported: Ambrelune 0.3 project: ")) << r.error().text();
  }
  auto not_zip = ambl03::import("x", Bytes(64, 1));
  ASSERT_FALSE(not_zip);
  EXPECT_EQ(not_zip.error().kind(), io::IoErrorKind::Native);
  EXPECT_TRUE(open(project(R"({"width": 60000, "height": 1})")).document.size == (geom::Size{60000, 1}));
}

TEST(Ambl03, DocumentSettings) {
  struct Case {
    std::string json;
    float dpi;
    std::string_view profile;
  };
  const Case cases[] = {{R"({"width": 4, "height": 3, "dpi": 0})", 1.0f, "srgb"},
                        {R"({"width": 4, "height": 3})", 300.0f, "srgb"},
                        {R"({"width": 4, "height": 3, "dpi": 1e9, "working": "p3"})", 100000.0f, "display-p3"},
                        {R"({"width": 4, "height": 3, "dpi": "72", "working": "adobergb"})", 300.0f, "adobe-rgb-compat"}};
  for (const Case& c : cases) {
    const auto r = open(project(c.json));
    EXPECT_EQ(r.document.resolution_dpi, c.dpi) << c.json;
    ASSERT_TRUE(r.document.icc_profile) << c.json;
    EXPECT_EQ(*r.document.icc_profile, io::flat::builtin_icc(c.profile)) << c.json;
  }

  // An empty project: one white Background, read-only, no warnings.
  const auto empty = open(project(R"({"width": 4, "height": 3, "layers": [],
                                      "guides": {"h": [10, "x", 2.5], "v": 7}})"));
  EXPECT_TRUE(empty.source_read_only);
  EXPECT_FALSE(empty.preview_only);
  EXPECT_TRUE(empty.warnings.empty());
  ASSERT_EQ(empty.document.layers.size(), 1u);
  EXPECT_EQ(empty.document.layers[0].name, "Background");
  const auto& paper = std::get<raster::Surface>(empty.document.layers[0].content);
  EXPECT_EQ(paper.rgba(3, 2), (raster::Rgba{1, 1, 1, 1}));
  EXPECT_EQ(paper.content_bounds(), (geom::Rect{0, 0, 4, 3}));
  EXPECT_EQ(empty.document.guides.horizontal, (std::vector<float>{10.0f, 2.5f}));
  EXPECT_TRUE(empty.document.guides.vertical.empty());

  // Warnings in order: image mode, per layer, then the grading count.
  const auto r = open(project(R"({"width": 40, "height": 30, "mode": "gray", "layers": [
      {"kind": "group", "name": "G", "color": 1},
      {"kind": "text", "name": "T", "color": {"wheels": 1}},
      {"kind": "shape", "color": null, "fill": "#fff", "w": 5, "h": 5},
      {"kind": "image", "name": "", "id": "missing", "color": [1]},
      {"name": "none", "color": "x"},
      {"kind": "shape", "shape": "rect", "fill": "00ff00", "w": 5, "h": 5, "color": 0}]})"));
  ASSERT_EQ(r.warnings.size(), 5u);
  EXPECT_EQ(r.warnings[0],
            "the project's image mode (CMYK or grayscale in 0.3) opens in RGB: use Image › Mode to convert it");
  EXPECT_EQ(r.warnings[1], "layer “G” of an unknown kind (group) was left out");
  EXPECT_EQ(r.warnings[2], "layer “Layer”: its pixels couldn't be read (qorvix: corrupt .qorvix bundle: missing "
                           "`layers/missing.png`)");
  EXPECT_EQ(r.warnings[3], "layer “none” of an unknown kind () was left out");
  EXPECT_EQ(r.warnings[4], "3 layer(s) had a 0.3 colour grading (wheels, curves, LUT): it isn't carried over; redo "
                           "it with Image › Adjustments or an adjustment layer");
  std::vector<std::string> names;
  for (const auto& l : r.document.layers) names.push_back(l.name);
  EXPECT_EQ(names, (std::vector<std::string>{"T", "Layer", "Layer", "Layer"}));
  // A shape without colours stays; the image layer stays without pixels.
  EXPECT_TRUE(shape_of(r.document.layers[1]));
  EXPECT_TRUE(std::get<raster::Surface>(r.document.layers[2].content).tiles().empty());
}

TEST(Ambl03, HexColors) {
  struct Case {
    std::string_view text;
    std::optional<std::array<float, 4>> rgba;
  };
  const Case cases[] = {{"#ff0000", std::array<float, 4>{1, 0, 0, 1}},
                        {"80ff0000", std::array<float, 4>{1, 0, 0, 128.0f / 255}},
                        {"##00ff00", std::array<float, 4>{0, 1, 0, 1}},
                        {" #0000FF\n", std::array<float, 4>{0, 0, 1, 1}},
                        {"#fff", std::nullopt},
                        {"#gg0000", std::nullopt},
                        {"", std::nullopt},
                        {"# ff0000", std::nullopt}};
  for (const Case& c : cases) {
    const auto got = ambl03::hex_color(c.text);
    ASSERT_EQ(got.has_value(), c.rgba.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->mode, color::ColorMode::Rgb);
    EXPECT_EQ((std::array<float, 4>{got->c[0], got->c[1], got->c[2], got->alpha}), *c.rgba) << c.text;
    EXPECT_EQ(got->c[3], 0.0f);
  }
}

const doc::TextLayer& text_of(const doc::Layer& l) { return std::get<doc::TextLayer>(l.content); }

TEST(Ambl03, TextLayers) {
  const auto r = open(project(with_layers(R"([
      {"kind": "text", "name": "Title", "text": "Hi", "x": 10, "y": 20, "size": 72, "leading": 115},
      {"kind": "text", "text": "b", "bold": false, "italic": true, "font": "", "fg": "80ff0000", "track": 25},
      {"kind": "text", "bold": "yes", "font": "DejaVu Sans", "fg": "#fff", "size": 9000, "leading": 5},
      {"kind": "text", "align": "right", "box_w": 200, "sx": 50, "x": 5, "sy": 2000},
      {"kind": "text", "align": "center", "box_w": 200, "sx": 50, "x": 5},
      {"kind": "text", "align": "right", "box_w": -3, "x": 5}])")));
  ASSERT_EQ(r.document.layers.size(), 6u);
  const auto& title = text_of(r.document.layers[0]);
  ASSERT_EQ(title.runs.size(), 1u);
  const auto& style = title.runs[0].style;
  EXPECT_FLOAT_EQ(style.size_pt, 17.28f);
  ASSERT_TRUE(style.leading_pt);
  EXPECT_FLOAT_EQ(*style.leading_pt, static_cast<float>(72 * 1.15 * 1.17 * 72 / 300));
  EXPECT_EQ(style.weight, 700);
  EXPECT_EQ(style.font_family, "Bricolage Grotesque");
  EXPECT_EQ(style.color, color::Color{});
  EXPECT_EQ(title.runs[0].len, 2u);
  ASSERT_EQ(title.paragraphs.size(), 1u);
  EXPECT_EQ(title.paragraphs[0].style.align, doc::text::TextAlign::Left);
  EXPECT_EQ(title.paragraphs[0].style.auto_leading, 1.2f);
  EXPECT_EQ(title.transform.m[4], 10.0);
  EXPECT_DOUBLE_EQ(title.transform.m[5], 20 + 72 * 1.0125);
  EXPECT_EQ(title.size_pt, style.size_pt);
  EXPECT_TRUE(std::holds_alternative<doc::text::PointText>(title.shape));

  const auto& b = text_of(r.document.layers[1]).runs[0].style;
  EXPECT_EQ(b.weight, 400);
  EXPECT_TRUE(b.italic);
  EXPECT_EQ(b.font_family, "Bricolage Grotesque");
  EXPECT_EQ(b.color.alpha, 128.0f / 255.0f);
  EXPECT_EQ(b.tracking, 250.0f);

  const auto& c = text_of(r.document.layers[2]).runs[0].style;
  EXPECT_EQ(c.weight, 700);
  EXPECT_EQ(c.font_family, "DejaVu Sans");
  EXPECT_EQ(c.color, color::Color{});
  EXPECT_FLOAT_EQ(c.size_pt, 5000.0f * 72 / 300);
  EXPECT_FLOAT_EQ(*c.leading_pt, static_cast<float>(5000 * 0.1 * 1.17 * 72 / 300));

  const auto& right = text_of(r.document.layers[3]);
  EXPECT_EQ(right.transform.m[4], 105.0);
  EXPECT_EQ(right.runs[0].style.horizontal_scale, 0.5f);
  EXPECT_EQ(right.runs[0].style.vertical_scale, 10.0f);
  EXPECT_EQ(right.paragraphs[0].style.align, doc::text::TextAlign::Right);
  EXPECT_EQ(text_of(r.document.layers[4]).transform.m[4], 55.0);
  EXPECT_EQ(text_of(r.document.layers[5]).transform.m[4], 5.0);
}

TEST(Ambl03, ShapeLayers) {
  const auto r = open(project(with_layers(R"([
      {"kind": "shape", "shape": "line", "name": "gone", "w": 10},
      {"kind": "shape", "shape": "line", "name": "line", "x": 10, "y": 10, "w": 100, "fill": "#0000ff", "stroke_w": 0},
      {"kind": "shape", "name": "rect", "x": 300, "y": 10, "w": -100, "h": 50, "fill": "#ff0000", "stroke": "#00ff00",
       "stroke_w": 0},
      {"kind": "shape", "name": "thin", "w": 0.4, "h": 50, "fill": "#ff0000"},
      {"kind": "shape", "name": "wide", "shape": "ellipse", "w": 20, "h": 10, "stroke": "#000000", "stroke_w": 20000},
      {"kind": "shape", "name": "round", "w": 20, "h": 10, "radius": 3, "stroke": "#000000"}])")));
  std::vector<std::string> names;
  for (const auto& l : r.document.layers) names.push_back(l.name);
  EXPECT_EQ(names, (std::vector<std::string>{"line", "rect", "wide", "round"}));
  EXPECT_TRUE(r.warnings.empty());

  const auto* line = shape_of(r.document.layers[0]);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->fill, doc::Fill(*ambl03::hex_color("#0000ff")));
  EXPECT_FALSE(line->stroke);
  EXPECT_EQ(line->path, quorvantis::vector::shapes::line(10, 10, 110, 10, 1));

  const auto* rect = shape_of(r.document.layers[1]);
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->path, quorvantis::vector::shapes::rect(200, 10, 100, 50));
  EXPECT_FALSE(rect->stroke);
  ASSERT_TRUE(rect->cache);
  EXPECT_EQ(rect->cache->content_bounds(), (geom::Rect{200, 10, 300, 60}));
  EXPECT_EQ(rect->cache->rgba(250, 30), (raster::Rgba{1, 0, 0, 1}));

  const auto* wide = shape_of(r.document.layers[2]);
  ASSERT_TRUE(wide && wide->stroke);
  EXPECT_EQ(wide->stroke->width, 10000.0f);
  EXPECT_FALSE(wide->fill);
  EXPECT_EQ(wide->path, quorvantis::vector::shapes::ellipse(0, 0, 20, 10));
  const auto* round = shape_of(r.document.layers[3]);
  ASSERT_TRUE(round && round->stroke);
  EXPECT_EQ(round->stroke->width, 4.0f);
  EXPECT_EQ(round->path, quorvantis::vector::shapes::rounded_rect({3, 3, 3, 3}, 0, 0, 20, 10));
}

TEST(Ambl03, LayerSettingsAndMasks) {
  const Entries entries{{"layers/pic.png", png(4, 3, codecs::ChannelLayout::Rgba)},
                        {"layers/pic_masque.png", png(2, 2, codecs::ChannelLayout::Gray)},
                        {"layers/bad_masque.png", Bytes(20, 9)}};
  const auto r = open(project(with_layers(R"([
      {"kind": "image", "id": "pic", "name": "Pic", "x": 10.5, "y": -2.5, "opacity": 40, "visible": false,
       "locked": true, "blend": "plus", "mask_dx": 1, "mask_on": false},
      {"kind": "image", "id": "bad", "name": "Bad", "blend": "Multiply",
       "vmask": {"nodes": [[1, 2, "a", 3, 4, 5, 6], "x", [0, 0, 0, 0, 0], [10, 0, 10, 0, 10, 0], [10, 10, 10, 10, 10, 10]],
                 "invert": true, "feather": 2.5}},
      {"kind": "image", "id": "bad", "name": "Two", "blend": "multiply", "opacity": 250,
       "vmask": {"nodes": [[0, 0, 0, 0, 0, 0], [5, 5, 5, 5, 5, 5]]}}])"),
                              entries));
  ASSERT_EQ(r.document.layers.size(), 3u);
  const doc::Layer& pic = r.document.layers[0];
  EXPECT_FLOAT_EQ(pic.opacity, 0.4f);
  EXPECT_FALSE(pic.visible);
  EXPECT_EQ(pic.locks, (doc::Locks{false, false, false, false, true}));
  EXPECT_EQ(pic.blend, color::blend::BlendMode::LinearDodge);
  const auto& pixels = std::get<raster::Surface>(pic.content);
  EXPECT_EQ(pixels.content_bounds(), (geom::Rect{11, -3, 15, 0}));
  const auto image = counting_image(4, 3, codecs::ChannelLayout::Rgba, codecs::SampleType::U8);
  EXPECT_EQ(pixels.rgba(11, -3)[0], image.data[0] / 255.0f);
  ASSERT_TRUE(pic.mask);
  EXPECT_FALSE(pic.mask->enabled);
  EXPECT_EQ(pic.mask->value(0, 0), 1.0f);  // disabled
  doc::LayerMask enabled = *pic.mask;
  enabled.enabled = true;
  EXPECT_EQ(enabled.value(100, 100), 0.0f);
  EXPECT_EQ(enabled.value(12, -3), 0.0f);  // the first grey sample is 0
  EXPECT_FLOAT_EQ(enabled.value(13, -3), 7.0f / 255.0f);
  EXPECT_FALSE(pic.vector_mask);

  const doc::Layer& bad = r.document.layers[1];
  EXPECT_EQ(bad.blend, color::blend::BlendMode::Normal);
  EXPECT_FALSE(bad.mask);
  ASSERT_TRUE(bad.vector_mask);
  EXPECT_TRUE(bad.vector_mask->enabled && bad.vector_mask->linked);
  EXPECT_EQ(bad.vector_mask->feather, 2.5f);
  const auto& path = bad.vector_mask->path;
  EXPECT_TRUE(path.inverted);
  ASSERT_EQ(path.subpaths.size(), 1u);
  EXPECT_TRUE(path.subpaths[0].closed);
  ASSERT_EQ(path.subpaths[0].knots.size(), 3u);
  EXPECT_EQ(path.subpaths[0].knots[0], (doc::vector::Knot{{1, 2}, {3, 4}, {5, 6}, false}));

  const doc::Layer& two = r.document.layers[2];
  EXPECT_EQ(two.blend, color::blend::BlendMode::Multiply);
  EXPECT_EQ(two.opacity, 1.0f);
  EXPECT_FALSE(two.vector_mask);
  EXPECT_FALSE(two.mask);

  ASSERT_EQ(r.warnings.size(), 4u);
  EXPECT_EQ(r.warnings[0], "layer “Bad”: its pixels couldn't be read (qorvix: corrupt .qorvix bundle: missing "
                           "`layers/bad.png`)");
  EXPECT_EQ(r.warnings[1], "layer “Bad”: its mask couldn't be read (codec: unrecognized image format)");
}

// A ZIP whose one entry is deflated, so that a large entry of zeros stays
// a small file.
Bytes deflated_archive(const std::string& json, const std::string& name, std::size_t zeros) {
  Bytes raw(zeros, 0);
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  Bytes packed(deflateBound(&z, raw.size()));
  z.next_in = raw.data();
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = packed.data();
  z.avail_out = static_cast<uInt>(packed.size());
  deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);
  const std::uint32_t crc = zip::crc32(raw);
  raw = {};

  Bytes out;
  auto u16 = [&](std::uint32_t v) { out.push_back(v & 0xFF), out.push_back(v >> 8 & 0xFF); };
  auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  struct Item {
    std::string name;
    Bytes data;
    std::uint32_t crc, size;
    std::uint16_t method;
    std::uint32_t offset = 0;
  };
  std::vector<Item> items{{"document.json", Bytes(json.begin(), json.end()), zip::crc32(Bytes(json.begin(), json.end())),
                           static_cast<std::uint32_t>(json.size()), 0},
                          {name, std::move(packed), crc, static_cast<std::uint32_t>(zeros), 8}};
  for (Item& it : items) {
    it.offset = static_cast<std::uint32_t>(out.size());
    u32(0x04034b50), u16(20), u16(0), u16(it.method), u16(0), u16(0), u32(it.crc);
    u32(static_cast<std::uint32_t>(it.data.size())), u32(it.size), u16(static_cast<std::uint32_t>(it.name.size())), u16(0);
    out.insert(out.end(), it.name.begin(), it.name.end());
    out.insert(out.end(), it.data.begin(), it.data.end());
  }
  const auto central = static_cast<std::uint32_t>(out.size());
  for (const Item& it : items) {
    u32(0x02014b50), u16(20), u16(20), u16(0), u16(it.method), u16(0), u16(0), u32(it.crc);
    u32(static_cast<std::uint32_t>(it.data.size())), u32(it.size), u16(static_cast<std::uint32_t>(it.name.size()));
    u16(0), u16(0), u16(0), u16(0), u32(0), u32(it.offset);
    out.insert(out.end(), it.name.begin(), it.name.end());
  }
  const auto size = static_cast<std::uint32_t>(out.size()) - central;
  u32(0x06054b50), u16(0), u16(0), u16(2), u16(2), u32(size), u32(central), u16(0);
  return out;
}

TEST(Ambl03, ManyLayersNamingOneHugeEntryStayWithinTheBudget) {
  std::string layers = "[";
  for (int i = 0; i < 100; ++i) layers += std::string(i ? "," : "") + R"({"kind": "image", "id": "zero"})";
  const Bytes file = deflated_archive(with_layers(layers + "]"), "layers/zero.png", 128u << 20);
  ASSERT_LT(file.size(), 1u << 20);
  const RamLimit limit("550");
  const auto r = ambl03::import("zero.ambl", file);
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->document.layers.size(), 100u);
  ASSERT_EQ(r->warnings.size(), 100u);
  std::size_t read = 0;
  for (const std::string& w : r->warnings) {
    if (w == "layer “Layer”: its pixels couldn't be read (codec: unrecognized image format)") ++read;
    else EXPECT_TRUE(w.starts_with("layer “Layer”: its pixels couldn't be read (qorvix: limit exceeded: zip entry "
                                   "`layers/zero.png` is 134217728 bytes (max "))
        << w;
  }
  // 550 MB holds the entry four times.
  EXPECT_EQ(read, 4u);
}

}  // namespace
}  // namespace qv_io_test
