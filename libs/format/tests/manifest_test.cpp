#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

#include "manifest_fixture.h"

namespace qv_manifest {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::string golden_path() { return std::string(QV_TEST_DATA_DIR) + "/manifest.json"; }

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text_of(const Manifest& m) {
  auto t = write_manifest(m);
  return t ? *t : "<" + t.error().text() + ">";
}

// The fixture is written byte for byte as the golden file, which reads back
// as the same records and writes again as the same bytes. QV_UPDATE_GOLDEN=1
// rewrites the file after a deliberate change of the form.
TEST(Manifest, GoldenTextRoundTrip) {
  const Manifest m = fixture();
  const std::string text = text_of(m);
  if (std::getenv("QV_UPDATE_GOLDEN")) std::ofstream(golden_path(), std::ios::binary) << text;
  const std::string golden = slurp(golden_path());
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(text, golden);
  EXPECT_NE(text.back(), '\n');

  auto back = read_manifest_text(golden);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_TRUE(*back == m);
  EXPECT_EQ(text_of(*back), golden);
}

// Keys in another order (the tree sorts them), extra keys anywhere and a
// compact layout read the same.
TEST(Manifest, KeyOrderExtraKeysAndLayoutDoNotMatter) {
  auto tree = json::parse(slurp(golden_path()), 400);
  ASSERT_TRUE(tree);
  (*tree)["extra"] = {{"any", json::Value::array({1, 2})}};
  (*tree)["document"]["note"] = "kept nowhere";
  (*tree)["document"]["layers"][1]["content"]["children"][0]["unknown"] = nullptr;
  (*tree)["document"]["layers"][1]["content"]["children"][0]["content"]["note"] = 5;
  auto back = read_manifest_text(tree->dump());
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_TRUE(*back == fixture());
}

TEST(Manifest, OptionalKeysAreWrittenAsNullOrLeftOut) {
  Manifest m;
  m.document.layers = {layer(1, "only", ContentM{ContentM::Raster{grey_surface("00")}})};
  const std::string text = text_of(m);
  for (const char* present :
       {"\"icc_profile\": null", "\"selection\": null", "\"quick_mask\": null", "\"last_document_state\": null",
        "\"mask\": null", "\"vector_mask\": null", "\"psd_blocks\": []", "\"psd_id\": null", "\"fill_cache\": null",
        "\"link_group\": null", "\"video\": null", "\"psd_raw\": null", "\"reference\": null", "\"tiles\": []",
        "\"thumbnail\": null", "\"composite\": null"})
    EXPECT_NE(text.find(present), std::string::npos) << present;
  for (const char* absent : {"\"slices\"", "\"text\"", "\"excluded_channels\"", "\"blend_if\"", "\"advanced\""})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;

  auto back = read_manifest_text(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_TRUE(*back == m);
  EXPECT_TRUE(back->document.slices.list.empty());
  EXPECT_EQ(text_of(*back), text);

  // Default blend-if pairs are not written either and read back as no pairs.
  m.document.layers[0].blend_if.ranges.resize(3);
  EXPECT_EQ(text_of(m), text);
}

TEST(Manifest, FormatVersion) {
  const std::string rest = R"(, "generator": "x", "document": {}})";
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {R"({"format_version": 1.0)" + rest, "corrupt .qorvix bundle: manifest has no format_version"},
      {R"({"format_version": -1)" + rest, "corrupt .qorvix bundle: manifest has no format_version"},
      {R"({"format_version": "1")" + rest, "corrupt .qorvix bundle: manifest has no format_version"},
      {R"({"generator": "x"})", "corrupt .qorvix bundle: manifest has no format_version"},
      {R"([1, "x", {}])", "corrupt .qorvix bundle: manifest has no format_version"},
      {R"({"format_version": 0)" + rest, "corrupt .qorvix bundle: format_version 0 is invalid"},
      {R"({"format_version": 4294967296)" + rest, "corrupt .qorvix bundle: format_version out of range"},
      {R"({"format_version": 2)" + rest, "bundle written by a newer version (format 2, this build reads up to 1)"},
      {R"({"format_version": 4294967295)" + rest,
       "bundle written by a newer version (format 4294967295, this build reads up to 1)"},
      {R"({"format_version": 1)" + rest, "manifest JSON: missing field `id`"},
  };
  for (const Case& c : cases) {
    auto r = read_manifest_text(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().text(), c.error) << c.text;
  }
}

TEST(Manifest, NestingLimitAndSyntax) {
  auto nested = [](std::size_t depth, std::string_view inner = "") {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
  };
  EXPECT_TRUE(check_nesting(nested(367)));
  auto deep = check_nesting(nested(368));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().text(), "limit exceeded: manifest JSON nested deeper than 367 levels");
  // Not JSON at all: the scan still counts.
  EXPECT_FALSE(check_nesting(std::string(368, '{')));
  // Brackets in strings, also after an escaped quote, do not count.
  EXPECT_TRUE(check_nesting(nested(366, R"("[[[\"[[[{{{")")));
  EXPECT_FALSE(read_manifest_text(nested(368)));

  // A deep but valid document parses up to the limit: 367 levels reach the
  // version check, which the array at the top fails.
  auto at_limit = read_manifest_text(nested(367));
  ASSERT_FALSE(at_limit);
  EXPECT_EQ(at_limit.error().text(), "corrupt .qorvix bundle: manifest has no format_version");

  const std::string good = text_of(fixture());
  EXPECT_TRUE(read_manifest_text(good + " \n\r\t"));
  auto trailing = read_manifest_text(good + " x");
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error().kind(), format::FormatErrorKind::Json);
  auto broken = read_manifest_text(R"({"format_version": 1,)");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().text().starts_with("manifest JSON: ")) << broken.error().text();

  // The writer refuses what the reader would: a manifest nested deeper than
  // 367 levels (each group level adds three).
  Manifest m;
  LayerM inner = layer(1, "leaf", ContentM{ContentM::Raster{grey_surface("00")}});
  for (int i = 0; i < 130; ++i) inner = layer(2 + i, "g", ContentM{ContentM::Group{{inner}, false, std::nullopt}});
  m.document.layers = {inner};
  auto too_deep = write_manifest(m);
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().text(), "limit exceeded: manifest JSON nested deeper than 367 levels");
}

// The layer tree is read one record at a time, children taken out first.
TEST(Manifest, LayerTreeReading) {
  auto doc_with = [](std::string layers) {
    return R"({"format_version": 1, "generator": "g", "document": {"id": 1, "name": "n",
      "size": {"width": 1, "height": 1}, "resolution_dpi": 72, "mode": "Rgb", "depth": "U8", "layers": )" +
           layers + R"(, "channels": [], "guides": {"horizontal": [], "vertical": []},
      "metadata": {"psd_resources": [], "psd_global_blocks": []}, "global_light": {"angle": 1, "altitude": 2}}})";
  };
  const std::string surface = R"({"format": {"mode": "Grayscale", "sample": "U8", "alpha": false}, "default": "00",
      "tiles": []})";
  const std::string effects = R"({"enabled": true, "items": []})";
  const std::string locks =
      R"({"transparency": false, "pixels": false, "position": false, "artboard": false, "all": false})";
  auto layer_text = [&](int id, std::string content) {
    return R"({"id": )" + std::to_string(id) + R"(, "name": "L", "visible": true, "locks": )" + locks +
           R"(, "blend": "Normal", "opacity": 1, "fill_opacity": 1, "clipped": false, "effects": )" + effects +
           R"(, "label": "None", "content": )" + content + R"(, "psd_blocks": []})";
  };
  const std::string raster = R"({"kind": "raster", "surface": )" + surface + "}";
  auto group = [&](std::string children) {
    return R"({"kind": "group", "expanded": false, "children": [)" + children + "]}";
  };

  // Groups within groups.
  auto nested = read_manifest_text(doc_with(
      "[" + layer_text(1, group(layer_text(2, group(layer_text(3, raster))) + "," + layer_text(4, raster))) + "]"));
  ASSERT_TRUE(nested) << nested.error().text();
  const auto& top = std::get<ContentM::Group>(nested->document.layers.at(0).content.kind);
  ASSERT_EQ(top.children.size(), 2u);
  EXPECT_EQ(top.children[0].id, 2u);
  EXPECT_EQ(std::get<ContentM::Group>(top.children[0].content.kind).children.at(0).id, 3u);
  EXPECT_EQ(top.children[1].id, 4u);

  // A raster content carrying "children": they are read (and must be valid)
  // and dropped.
  const std::string raster_with = R"({"kind": "raster", "surface": )" + surface + R"(, "children": [)";
  auto dropped = read_manifest_text(doc_with("[" + layer_text(1, raster_with + layer_text(2, raster) + "]}") + "]"));
  ASSERT_TRUE(dropped) << dropped.error().text();
  EXPECT_EQ(dropped->document.layers.size(), 1u);
  auto bad_child = read_manifest_text(doc_with("[" + layer_text(1, raster_with + "5]}") + "]"));
  ASSERT_FALSE(bad_child);
  EXPECT_EQ(bad_child.error().text(), "manifest JSON: invalid type: integer `5`, expected struct LayerM");

  // Taken-out children are read as top-level records: a content kind given
  // as a number is refused there, but not inside an array-form content,
  // whose children are read as buffered content.
  auto numbered = read_manifest_text(
      doc_with("[" + layer_text(1, group(layer_text(2, R"({"kind": 0, "surface": )" + surface + "}"))) + "]"));
  ASSERT_FALSE(numbered);
  EXPECT_EQ(numbered.error().text(), "manifest JSON: invalid type: integer `0`, expected variant identifier");
  auto in_array = read_manifest_text(doc_with(
      "[" + layer_text(1, R"(["group", [)" + layer_text(2, R"({"kind": 0, "surface": )" + surface + "}") + "], true]") +
      "]"));
  ASSERT_TRUE(in_array) << in_array.error().text();
  const auto& kept = std::get<ContentM::Group>(in_array->document.layers.at(0).content.kind);
  ASSERT_EQ(kept.children.size(), 1u);
  EXPECT_EQ(kept.children[0].content.kind.index(), 0u);

  // "layers" must be there (an empty list is fine) and be a list.
  EXPECT_TRUE(read_manifest_text(doc_with("[]")));
  auto not_list = read_manifest_text(doc_with("{}"));
  ASSERT_FALSE(not_list);
  EXPECT_EQ(not_list.error().text(), "manifest JSON: invalid type: map, expected a sequence");
  std::string without = doc_with("[]");
  without.replace(without.find(R"("layers": [],)"), 14, "");
  auto missing = read_manifest_text(without);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "manifest JSON: missing field `layers`");
}

// The first NaN or infinite number in writing order refuses the save, named
// by its path.
TEST(Manifest, FiniteCheckPaths) {
  struct Case {
    const char* path;
    void (*spoil)(Manifest&);
  };
  const Case cases[] = {
      {"document.resolution_dpi", [](Manifest& m) { m.document.resolution_dpi = kNaN; }},
      {"document.guides.horizontal[1]", [](Manifest& m) { m.document.guides.horizontal[1] = kInf; }},
      {"document.guides.vertical[0]", [](Manifest& m) { m.document.guides.vertical[0] = -kInf; }},
      {"document.global_light.angle", [](Manifest& m) { m.document.global_light.angle = kNaN; }},
      {"document.layers[0].opacity", [](Manifest& m) { m.document.layers[0].opacity = kNaN; }},
      {"document.layers[1].content.children[0].fill_opacity",
       [](Manifest& m) {
         std::get<ContentM::Group>(m.document.layers[1].content.kind).children[0].fill_opacity = kNaN;
       }},
      {"document.layers[1].content.children[0].vector_mask.feather",
       [](Manifest& m) {
         std::get<ContentM::Group>(m.document.layers[1].content.kind).children[0].vector_mask->feather = kNaN;
       }},
      {"document.layers[1].content.children[0].mask.density",
       [](Manifest& m) {
         std::get<ContentM::Group>(m.document.layers[1].content.kind).children[0].mask->density = kInf;
       }},
      {"document.layers[1].content.children[0].effects.reference[1]",
       [](Manifest& m) {
         std::get<ContentM::Group>(m.document.layers[1].content.kind).children[0].effects.reference->second =
             std::numeric_limits<double>::quiet_NaN();
       }},
      {"document.layers[1].content.children[0].effects.items[0].DropShadow.common.opacity",
       [](Manifest& m) {
         auto& fx = std::get<ContentM::Group>(m.document.layers[1].content.kind).children[0].effects.items[0];
         std::get<0>(fx).common.opacity = kNaN;
       }},
      {"document.layers[1].content.children[1].content.size_pt",
       [](Manifest& m) {
         auto& title = std::get<ContentM::Group>(m.document.layers[1].content.kind).children[1];
         std::get<ContentM::Text>(title.content.kind).size_pt = kNaN;
       }},
      {"document.layers[1].content.children[1].content.transform.m[4]",
       [](Manifest& m) {
         auto& title = std::get<ContentM::Group>(m.document.layers[1].content.kind).children[1];
         std::get<ContentM::Text>(title.content.kind).transform.m[4] = std::numeric_limits<double>::infinity();
       }},
      {"document.layers[3].content.fill.Gradient.stops[1][0]",
       [](Manifest& m) {
         std::get<doc::GradientFill>(std::get<ContentM::Fill>(m.document.layers[3].content.kind).fill).stops[1].first =
             kNaN;
       }},
      {"document.layers[3].fill_cache.fill.Gradient.angle",
       [](Manifest& m) { std::get<doc::GradientFill>(m.document.layers[3].fill_cache->fill).angle = kNaN; }},
      {"document.layers[4].content.fill.Solid.c[2]",
       [](Manifest& m) {
         std::get<color::Color>(*std::get<ContentM::Shape>(m.document.layers[4].content.kind).fill).c[2] = kNaN;
       }},
      {"document.layers[5].content.smart_filters[0].params.radius",
       [](Manifest& m) {
         std::get<ContentM::Smart>(m.document.layers[5].content.kind).smart_filters[0].params.get()["radius"] =
             std::numeric_limits<double>::quiet_NaN();
       }},
      {"document.layers[5].content.filter_mask.feather",
       [](Manifest& m) { std::get<ContentM::Smart>(m.document.layers[5].content.kind).filter_mask->feather = kNaN; }},
      {"document.layers[5].content.perspective[6]",
       [](Manifest& m) {
         (*std::get<ContentM::Smart>(m.document.layers[5].content.kind).perspective)[6] =
             std::numeric_limits<double>::quiet_NaN();
       }},
      {"document.layers[7].video.fps", [](Manifest& m) { m.document.layers[7].video->fps = kNaN; }},
      {"document.channels[1].spot[0].c[1]", [](Manifest& m) { m.document.channels[1].spot->first.c[1] = kNaN; }},
      {"document.channels[1].spot[1]", [](Manifest& m) { m.document.channels[1].spot->second = kNaN; }},
      {"document.channels[0].opacity", [](Manifest& m) { m.document.channels[0].opacity = kNaN; }},
      {"document.quick_mask.opacity", [](Manifest& m) { m.document.quick_mask->opacity = kNaN; }},
      {"document.paths[0].path.subpaths[0].knots[0].out_ctrl.y",
       [](Manifest& m) {
         m.document.paths[0].path.subpaths[0].knots[0].out_ctrl.y = std::numeric_limits<double>::quiet_NaN();
       }},
      {"document.layer_comps[0].states[0].appearance.opacity",
       [](Manifest& m) { m.document.layer_comps[0].states[0].appearance->opacity = kNaN; }},
      {"document.timeline.fps", [](Manifest& m) { m.document.timeline->fps = kInf; }},
      {"document.notes[0].position[0]",
       [](Manifest& m) { m.document.notes[0].position[0] = std::numeric_limits<double>::quiet_NaN(); }},
  };
  for (const Case& c : cases) {
    Manifest m = fixture();
    c.spoil(m);
    auto r = write_manifest(m);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), format::FormatError::non_finite(c.path));
    EXPECT_EQ(r.error().text(), "`" + std::string(c.path) +
                                    "` is NaN or infinite, which a .qorvix manifest cannot hold; reset that value "
                                    "and save again");
  }

  // The first in writing order wins: an earlier layer before a later one,
  // opacity before fill opacity.
  Manifest m = fixture();
  m.document.layers[2].opacity = kNaN;
  m.document.layers[0].fill_opacity = kNaN;
  m.document.layers[0].opacity = kNaN;
  EXPECT_EQ(check_finite(m).error(), format::FormatError::non_finite("document.layers[0].opacity"));

  // Extremes that are finite pass; a perspective never written is never tested.
  m = fixture();
  m.document.resolution_dpi = std::numeric_limits<float>::max();
  m.document.guides.horizontal = {-0.0f, std::numeric_limits<float>::denorm_min()};
  m.document.layers[5].content.kind.emplace<ContentM::Smart>();
  EXPECT_TRUE(check_finite(m));
  EXPECT_TRUE(check_finite(Manifest{}));
}

}  // namespace
}  // namespace qv_manifest
