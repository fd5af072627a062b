// Reading the manifest records: accepted forms, defaults and messages.

#include <gtest/gtest.h>

#include <string>

#include "manifest_fixture.h"

namespace qv_manifest {
namespace {

using json::Context;
constexpr Context D = Context::Direct;
constexpr Context B = Context::Buffered;

template <class T>
json::Result<T> read_as(const std::string& text, Context ctx = D) {
  auto tree = json::parse(text);
  if (!tree) return std::unexpected(json::Error{"syntax: " + tree.error().message});
  return json::read<T>(*tree, ctx);
}

// The reader's message, or "<read>".
template <class T>
std::string error_of(const std::string& text, Context ctx = D) {
  auto r = read_as<T>(text, ctx);
  return r ? std::string("<read>") : r.error().message;
}

template <class T>
std::string compact(const T& v) {
  auto t = json::to_json_text(v);
  return t ? *t : "<non-finite " + t.error().path + ">";
}

struct Case {
  std::string text;
  std::string expected;  // the message, or "<read>"
  Context ctx = D;
};

template <class T>
void expect_messages(const std::vector<Case>& cases) {
  for (const Case& c : cases)
    EXPECT_EQ(error_of<T>(c.text, c.ctx), c.expected) << c.text << (c.ctx == B ? " (buffered)" : "");
}

const std::string S =
    R"({"format": {"mode": "Grayscale", "sample": "U8", "alpha": false}, "default": "00", "tiles": []})";
const std::string E = R"({"enabled": true, "items": []})";
const std::string L = R"({"transparency": false, "pixels": false, "position": false, "artboard": false, "all": false})";
const std::string RASTER = R"({"kind": "raster", "surface": )" + S + "}";
const std::string COLOR = R"({"mode": "Rgb", "c": [1, 0, 0, 0], "alpha": 1})";
const std::string AFFINE = R"({"m": [1, 0, 0, 1, 0, 0]})";

// A layer object with the twelve required keys and `more` added.
std::string layer_obj(const std::string& more = "", const std::string& content = RASTER) {
  return R"({"id": 1, "name": "L", "visible": true, "locks": )" + L +
         R"(, "blend": "Normal", "opacity": 1, "fill_opacity": 0.5, "clipped": false, "effects": )" + E +
         R"(, "label": "None", "content": )" + content + R"(, "psd_blocks": [])" + more + "}";
}

// The first n values of a layer's array form.
std::string layer_arr(std::size_t n) {
  const std::vector<std::string> v = {"1",     "\"L\"", "true", L,   "\"Normal\"",       "1",    "1",
                                      "false", "null",  "null", E,   "\"None\"",         RASTER, "[]",
                                      "null",  "null",  "null", "0", "{\"ranges\": []}", "{}",   "null",
                                      "null"};
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) s += (i ? ", " : "") + v[i];
  return s + "]";
}

std::string replaced(std::string text, const std::string& part, const std::string& by) {
  auto at = text.find(part);
  if (at != std::string::npos) text.replace(at, part.size(), by);
  return text;
}

std::string without(const std::string& text, const std::string& part) { return replaced(text, part, ""); }

// An object's text with `members` (", ...") added at its end.
std::string extended(const std::string& object, const std::string& members) {
  return object.substr(0, object.rfind('}')) + members + "}";
}

TEST(SurfaceRecords, Messages) {
  expect_messages<SurfaceM>({
      {S, "<read>"},
      {R"({"tiles": [{"hash": "h", "ty": -3, "tx": 2}], "extra": [1, {"a": null}], "default": "ff", "format": )"
       R"({"alpha": true, "sample": "U16", "mode": "Rgb"}})",
       "<read>"},
      {R"([{"mode": "Rgb", "sample": "U8", "alpha": false}, "000000", []])", "<read>"},
      {R"([{"mode": "Rgb", "sample": "U8", "alpha": false}, "000000"])",
       "invalid length 2, expected struct SurfaceM with 3 elements"},
      {R"([{"mode": "Rgb", "sample": "U8", "alpha": false}, "000000", [], 4])",
       "invalid length 4, expected fewer elements in array"},
      {R"([{"mode": "Rgb", "sample": "U8", "alpha": false}, "000000", [], 4])",
       "invalid length 4, expected 3 elements in sequence", B},
      {R"({"format": {"mode": "Rgb", "sample": "U8", "alpha": false}, "tiles": []})", "missing field `default`"},
      {R"({"default": "00"})", "missing field `format`"},
      {R"({"format": {"mode": "Rgb", "sample": "U8", "alpha": 0}, "default": "00", "tiles": []})",
       "invalid type: integer `0`, expected a boolean"},
      {"null", "invalid type: null, expected struct SurfaceM"},
      {"null", "invalid type: unit value, expected struct SurfaceM", B},
      {R"({"format": {"mode": "Rgb", "sample": "U8", "alpha": false}, "default": null, "tiles": []})",
       "invalid type: null, expected a string"},
      {R"({"format": {"mode": "Rgb", "sample": "U8", "alpha": false}, "default": null, "tiles": []})",
       "invalid type: unit value, expected a string", B},
  });
  expect_messages<TileRef>({
      {R"([1, 2, "h"])", "<read>"},
      {R"({"tx": 2147483648, "ty": 0, "hash": "h"})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"tx": -2147483649, "ty": 0, "hash": "h"})", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"tx": 1.5, "ty": 0, "hash": "h"})", "invalid type: floating point `1.5`, expected i32"},
      {R"({"tx": 1, "ty": 0, "hash": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"tx": 1, "hash": "h"})", "missing field `ty`"},
      {R"([1, 2])", "invalid length 2, expected struct TileRef with 3 elements"},
      {R"("x")", R"(invalid type: string "x", expected struct TileRef)"},
  });
  // Uppercase digits and any hash text read; their form is the loader's test.
  auto t = read_as<TileRef>(R"({"tx": -8388608, "ty": 8388607, "hash": "ABC"})");
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, (TileRef{-8388608, 8388607, "ABC"}));
}

TEST(LayerRecord, Messages) {
  expect_messages<LayerM>({
      {layer_obj(), "<read>"},
      {layer_obj(R"(, "note": {"anything": [1, 2]})"), "<read>"},
      {without(layer_obj(), R"(, "psd_blocks": [])"), "missing field `psd_blocks`"},
      {without(layer_obj(), R"("effects": )" + E + ", "), "missing field `effects`"},
      {without(layer_obj(), R"("id": 1, "name": "L", )"), "missing field `id`"},
      {layer_obj(R"(, "excluded_channels": null)"), "invalid type: null, expected u32"},
      {layer_obj(R"(, "excluded_channels": null)"), "invalid type: unit value, expected u32", B},
      {layer_obj(R"(, "psd_id": 4294967296)"), "invalid value: integer `4294967296`, expected u32"},
      {layer_obj(R"(, "link_group": -1)"), "invalid value: integer `-1`, expected u64"},
      {R"({"id": 1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"opacity": "x"})", R"(invalid type: string "x", expected f32)"},
      {layer_obj(R"(, "psd_blocks": [["6c737466"]])"), "invalid length 1, expected a tuple of size 2"},
      {layer_obj(R"(, "psd_blocks": [["a", null]])"), "invalid type: null, expected a string"},
      {layer_obj(R"(, "mask": {"surface": )" + S + "}"), "missing field `enabled`"},
      {layer_obj(R"(, "mask": 5)"), "invalid type: integer `5`, expected struct MaskM"},
      {layer_obj(R"(, "advanced": {"knockout": "deep"})"), "<read>"},
      {layer_obj(R"(, "blend": "Nope")"),
       "unknown variant `Nope`, expected one of `PassThrough`, `Normal`, "
       "`Dissolve`, `Darken`, `Multiply`, `ColorBurn`, `LinearBurn`, "
       "`DarkerColor`, `Lighten`, `Screen`, `ColorDodge`, `LinearDodge`, "
       "`LighterColor`, `Overlay`, `SoftLight`, `HardLight`, `VividLight`, "
       "`LinearLight`, `PinLight`, `HardMix`, `Difference`, `Exclusion`, "
       "`Subtract`, `Divide`, `Hue`, `Saturation`, `Color`, `Luminosity`"},
      {"null", "invalid type: null, expected struct LayerM"},
      {"true", "invalid type: boolean `true`, expected struct LayerM"},
      {layer_arr(16), "<read>"},
      {layer_arr(21), "<read>"},
      {layer_arr(15), "invalid length 15, expected struct LayerM with 21 elements"},
      // "vector_mask" has a default, so nine values miss "effects" at 10.
      {layer_arr(9), "invalid length 10, expected struct LayerM with 21 elements"},
      {layer_arr(22), "invalid length 22, expected fewer elements in array"},
      {layer_arr(22), "invalid length 22, expected 21 elements in sequence", B},
  });

  auto l = read_as<LayerM>(layer_obj(R"(, "psd_id": null, "mask": null)"));
  ASSERT_TRUE(l);
  EXPECT_EQ(l->opacity, 1.0f);
  EXPECT_EQ(l->fill_opacity, 0.5f);
  EXPECT_FALSE(l->mask || l->vector_mask || l->psd_id || l->fill_cache || l->link_group || l->video);
  EXPECT_EQ(l->excluded_channels, 0u);
  EXPECT_TRUE(l->blend_if.ranges.empty());
  EXPECT_EQ(l->advanced, doc::AdvancedBlending{});
  EXPECT_TRUE(l->advanced.blend_clipped && l->advanced.transparency_shapes);
  auto from_array = read_as<LayerM>(layer_arr(16));
  ASSERT_TRUE(from_array);
  EXPECT_EQ(compact(*from_array), compact(*read_as<LayerM>(layer_obj(R"(, "fill_opacity": 1)"))));
}

TEST(LayerRecord, KeysLeftOutWhenAtTheirDefaults) {
  LayerM l = *read_as<LayerM>(layer_obj());
  std::string plain = compact(l);
  EXPECT_EQ(plain.find("excluded_channels"), std::string::npos);
  EXPECT_EQ(plain.find("blend_if"), std::string::npos);
  EXPECT_EQ(plain.find("advanced"), std::string::npos);
  EXPECT_NE(plain.find(R"("psd_blocks":[],"psd_id":null,"fill_cache":null,"link_group":null,"video":null})"),
            std::string::npos)
      << plain;

  l.excluded_channels = 5;
  EXPECT_NE(compact(l).find(R"("link_group":null,"excluded_channels":5,"video":null)"), std::string::npos);
  l.excluded_channels = 0;

  l.blend_if.ranges.resize(3);
  EXPECT_EQ(compact(l), plain);
  l.blend_if.ranges[2][1].white = {254, 255};
  std::string with_ranges = compact(l);
  auto at = with_ranges.find(R"("blend_if":{"ranges":[)");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(with_ranges.find(R"([254,255])", at), std::string::npos);
  l.blend_if = {};

  l.advanced.knockout = doc::advanced::Knockout::Deep;
  EXPECT_NE(compact(l).find(R"("advanced":{"knockout":"deep","blendInterior":false,"blendClipped":true,)"),
            std::string::npos);
  l.advanced = {};
  l.advanced.blend_clipped = false;
  EXPECT_NE(compact(l).find(R"("advanced":)"), std::string::npos);
}

TEST(ContentRecord, Messages) {
  const std::string text_min = R"({"kind": "text", "text": "t", "font_family": "f", "size_pt": 12, "color": )" + COLOR +
                               R"(, "transform": )" + AFFINE + "}";
  const std::string text_arr6 = R"(["text", "t", "f", 12, )" + COLOR + ", " + AFFINE + ", null]";
  const std::string text_arr7 = R"(["text", "t", "f", 12, )" + COLOR + ", " + AFFINE + ", null, null]";
  const std::string smart_min = R"({"kind": "smart", "source": {"kind": "linked", "path": "p"}, "transform": )" +
                                AFFINE + R"(, "smart_filters": []})";
  expect_messages<ContentM>({
      {R"({"kind": "raster"})", "missing field `surface`"},
      {R"({"surface": )" + S + "}", "missing field `kind`"},
      {R"({"surface": )" + S + R"(, "kind": "raster"})", "<read>"},
      {R"({"kind": "Raster"})",
       "unknown variant `Raster`, expected one of `raster`, `group`, `adjustment`, `fill`, `text`, `shape`, `smart`"},
      {R"({"kind": 0, "surface": )" + S + "}", "invalid type: integer `0`, expected variant identifier"},
      {R"({"kind": 0, "surface": )" + S + "}", "<read>", B},
      {R"({"kind": 7})", "invalid value: integer `7`, expected variant index 0 <= i < 7", B},
      {R"({"kind": -1})", "invalid type: integer `-1`, expected variant identifier", B},
      {R"({"kind": null})", "invalid type: null, expected variant identifier"},
      {R"({"kind": null})", "invalid type: unit value, expected variant identifier", B},
      {"null", "invalid type: null, expected internally tagged enum ContentM"},
      {"null", "invalid type: unit value, expected internally tagged enum ContentM", B},
      {"[]", "missing field `kind`"},
      {R"(["raster"])", "invalid length 0, expected struct variant ContentM::Raster with 1 element"},
      {R"(["raster", )" + S + ", 1]", "invalid length 2, expected 1 element in sequence"},
      {R"(["group", [], false])", "<read>"},
      {R"(["group", []])", "invalid length 1, expected struct variant ContentM::Group with 3 elements"},
      {R"(["group", [], false, null, 1])", "invalid length 4, expected 3 elements in sequence"},
      {R"({"kind": "group", "children": [], "expanded": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"kind": "group", "children": {}, "expanded": true})", "invalid type: map, expected a sequence"},
      {R"({"kind": "group", "children": []})", "missing field `expanded`"},
      {R"({"kind": "group", "children": [5], "expanded": true})", "invalid type: integer `5`, expected struct LayerM"},
      {R"(["fill", {"Solid": )" + COLOR + "}]", "<read>"},
      {R"(["text", "x"])", "invalid length 1, expected struct variant ContentM::Text with 13 elements"},
      {text_min, "<read>"},
      {text_arr6, "invalid length 6, expected struct variant ContentM::Text with 13 elements"},
      {text_arr7, "<read>"},
      {without(without(text_min, R"("text": "t", )"), R"("size_pt": 12, )"), "missing field `text`"},
      {R"({"kind": "text", "size_pt": "12"})", R"(invalid type: string "12", expected f32)"},
      {R"({"kind": "text", "runs": null})", "invalid type: unit value, expected a sequence"},
      {R"({"kind": "shape"})", "<read>"},
      {R"(["shape", null, null, null])", "<read>"},
      {R"(["shape", null, null])", "invalid length 2, expected struct variant ContentM::Shape with 6 elements"},
      {R"(["shape", null, null, null, {"subpaths": []}, null, null, 7])",
       "invalid length 7, expected 6 elements in sequence"},
      {R"({"kind": "shape", "path": null})", "invalid type: unit value, expected struct Path"},
      {smart_min, "<read>"},
      {without(smart_min, R"("source": {"kind": "linked", "path": "p"}, )"), "missing field `source`"},
      {extended(smart_min, R"(, "perspective": [1, 0, 0, 0, 1, 0, 0, 0])"),
       "invalid length 8, expected an array of length 9"},
      {R"({"kind": "adjustment"})", "missing field `adjustment`"},
  });

  auto text = read_as<ContentM>(text_min);
  ASSERT_TRUE(text);
  const auto& t = std::get<ContentM::Text>(text->kind);
  EXPECT_EQ(t.size_pt, 12.0f);
  EXPECT_TRUE(!t.cache && !t.psd_raw && !t.warp && t.runs.empty() && t.paragraphs.empty());
  EXPECT_EQ(t.shape.index(), 0u);
  EXPECT_EQ(t.orientation, doc::text::Orientation::Horizontal);
  EXPECT_EQ(t.antialias, doc::text::AntiAlias::Smooth);
  EXPECT_EQ(*read_as<ContentM>(text_arr7), *text);

  // A bare shape is written back with every key, five of them null.
  auto shape = read_as<ContentM>(R"({"kind": "shape", "note": [1]})");
  ASSERT_TRUE(shape);
  EXPECT_EQ(compact(*shape),
            R"({"kind":"shape","fill":null,"cache":null,"psd_raw":null,)"
            R"("path":{"subpaths":[],"fill_rule":"NonZero","inverted":false},"stroke":null,"live":null})");

  // A smart object is enabled by default; "perspective" null is none and is
  // left out when written.
  auto smart = read_as<ContentM>(extended(smart_min, R"(, "perspective": null)"));
  ASSERT_TRUE(smart);
  const auto& s = std::get<ContentM::Smart>(smart->kind);
  EXPECT_TRUE(s.filters_enabled);
  EXPECT_FALSE(s.perspective);
  EXPECT_EQ(compact(*smart).find("perspective"), std::string::npos);

  // A group content carrying its children reads them as buffered layers.
  auto group = read_as<ContentM>(
      R"({"kind": "group", "expanded": false, "children": [)" +
      layer_obj("", R"({"kind": 6, "source": ["linked", "p"], "transform": )" + AFFINE + R"(, "smart_filters": []})") +
      "]}");
  ASSERT_TRUE(group) << group.error().message;
  EXPECT_EQ(std::get<ContentM::Group>(group->kind).children.at(0).content.kind.index(), 6u);
  EXPECT_FALSE(std::get<ContentM::Group>(group->kind).artboard);
}

TEST(SmartSourceRecord, Messages) {
  expect_messages<SmartSourceM>({
      {R"({"path": "p", "kind": "linked"})", "<read>", B},
      {R"({"kind": 1, "path": "p", "extra": 5})", "<read>", B},
      {R"({"kind": 2, "path": "p"})", "invalid value: integer `2`, expected variant index 0 <= i < 2", B},
      {R"({"kind": "embedded", "file_name": "f"})", "missing field `blob`", B},
      {R"({"kind": "Embedded"})", "unknown variant `Embedded`, expected `embedded` or `linked`", B},
      {R"({"kind": true})", "invalid type: boolean `true`, expected variant identifier", B},
      {R"({"path": "p"})", "missing field `kind`", B},
      {R"(["linked"])", "invalid length 0, expected struct variant SmartSourceM::Linked with 1 element", B},
      {R"(["linked", "a", "b"])", "invalid length 2, expected 1 element in sequence", B},
      {R"(["embedded", "f"])", "invalid length 1, expected struct variant SmartSourceM::Embedded with 2 elements", B},
      {R"({"kind": "linked", "path": 5})", "invalid type: integer `5`, expected a string", B},
      {"5", "invalid type: integer `5`, expected internally tagged enum SmartSourceM", B},
  });
  auto linked = read_as<SmartSourceM>(R"({"kind": 1, "path": "p", "extra": 5})", B);
  ASSERT_TRUE(linked);
  EXPECT_EQ(compact(*linked), R"({"kind":"linked","path":"p"})");
}

TEST(LayerSideRecords, Messages) {
  const std::string mask = R"({"surface": )" + S + R"(, "enabled": true, "linked": false, "density": 1, "feather": 0})";
  expect_messages<MaskM>({
      {mask, "<read>"},
      {without(mask, R"(, "feather": 0)"), "missing field `feather`"},
      {R"({"enabled": 1})", "invalid type: integer `1`, expected a boolean"},
      {"[" + S + ", true, false, 1, 0]", "<read>"},
      {"[" + S + ", true, false, 1]", "invalid length 4, expected struct MaskM with 5 elements"},
      {"[]", "invalid length 0, expected struct MaskM with 5 elements"},
  });
  EXPECT_EQ(read_as<MaskM>("[" + S + ", true, false, 1, 0]")->density, 1.0f);

  expect_messages<EffectsM>({
      {E, "<read>"},
      {R"({"enabled": true})", "missing field `items`"},
      {R"({"enabled": true, "items": [], "reference": [1]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"enabled": true, "items": [], "psd_raw": 5})", "invalid type: integer `5`, expected a string"},
      {R"([true, []])", "invalid length 2, expected struct EffectsM with 4 elements"},
      {R"([true, [], null])", "<read>"},
      {"null", "invalid type: null, expected struct EffectsM"},
  });
  auto fx = read_as<EffectsM>(E);
  ASSERT_TRUE(fx);
  EXPECT_EQ(compact(*fx), R"({"enabled":true,"items":[],"psd_raw":null,"reference":null})");

  const std::string video = R"({"frames": [], "source": "Blank", "fps": 24})";
  expect_messages<VideoDataM>({
      {video, "<read>"},
      {without(video, R"(, "fps": 24)"), "missing field `fps`"},
      {R"([[], {"File": {"path": "a.mp4"}}, 24])", "<read>"},
      {R"([[], "Blank"])", "invalid length 2, expected struct VideoDataM with 4 elements"},
  });
  EXPECT_FALSE(read_as<VideoDataM>(video)->show_altered);
  EXPECT_EQ(
      std::get<doc::video::FileSource>(read_as<VideoDataM>(R"([[], {"File": {"path": "a.mp4"}}, 24])")->source).path,
      "a.mp4");

  expect_messages<FillCacheM>({
      {R"({"fill": {"Solid": )" + COLOR + R"(}, "surface": )" + S + R"(, "note": 1})", "<read>"},
      {R"({"surface": )" + S + "}", "missing field `fill`"},
  });
}

TEST(DocumentSideRecords, Messages) {
  const std::string channel = R"({"name": "A", "surface": )" + S + "}";
  expect_messages<ChannelM>({
      {channel, "<read>"},
      {extended(channel, R"(, "spot": [)" + COLOR + "]"), "invalid length 1, expected a tuple of size 2"},
      {extended(channel, R"(, "spot": [)" + COLOR + ", 0.5]"), "<read>"},
      {extended(channel, R"(, "indicates": "MaskedAreas")"),
       "unknown variant `MaskedAreas`, expected `maskedAreas` or `selectedAreas`"},
      {R"(["A", )" + S + "]", "invalid length 2, expected struct ChannelM with 6 elements"},
      {R"(["A", )" + S + ", null]", "<read>"},
  });
  auto c = read_as<ChannelM>(channel);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c,
            (ChannelM{"A", *read_as<SurfaceM>(S), std::nullopt, rgb(1, 0, 0), 0.5f, doc::ColorIndicates::MaskedAreas}));
  EXPECT_EQ(read_as<ChannelM>(extended(channel, R"(, "spot": [)" + COLOR + ", 0.5]"))->spot->second, 0.5f);

  expect_messages<PatternM>({
      {R"({"id": "i", "name": "n", "width": 1, "height": 2, "surface": )" + S + "}", "<read>"},
      {R"({"id": "i", "name": "n", "width": 1, "surface": )" + S + "}", "missing field `height`"},
      {R"({"width": -1})", "invalid value: integer `-1`, expected u32"},
      {R"(["i", "n", 1, 2])", "invalid length 4, expected struct PatternM with 5 elements"},
  });
  expect_messages<NamedPathM>({
      {R"(["p", {"subpaths": []}])", "<read>"},
      {R"(["p"])", "invalid length 1, expected struct NamedPathM with 3 elements"},
  });

  const std::string meta = R"({"psd_resources": [[1036, "n", "b"]], "psd_global_blocks": [["3842494d", "x", "b"]]})";
  expect_messages<MetadataM>({
      {meta, "<read>"},
      {R"({"psd_resources": []})", "missing field `psd_global_blocks`"},
      {R"({"psd_resources": [[65536, "n", "b"]], "psd_global_blocks": []})",
       "invalid value: integer `65536`, expected u16"},
      {R"({"psd_resources": [[1, "n"]], "psd_global_blocks": []})", "invalid length 2, expected a tuple of size 3"},
      {R"({"psd_resources": [[1, "n", "b", "c"]], "psd_global_blocks": []})",
       "invalid length 4, expected fewer elements in array"},
      {R"({"psd_resources": [{"id": 1}], "psd_global_blocks": []})", "invalid type: map, expected a tuple of size 3"},
      {R"({"psd_resources": [], "psd_global_blocks": [[1, "k", "b"]]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"text": [["k"]], "psd_resources": [], "psd_global_blocks": []})",
       "invalid length 1, expected a tuple of size 2"},
      {R"([null, null, [], []])", "invalid length 4, expected struct MetadataM with 5 elements"},
      {R"([null, null, [], [], []])", "<read>"},
  });
  auto md = read_as<MetadataM>(meta);
  ASSERT_TRUE(md);
  EXPECT_TRUE(md->text.empty());
  EXPECT_EQ(md->psd_resources.at(0), (PsdResourceM{1036, "n", "b"}));
  EXPECT_EQ(compact(*md), R"({"xmp":null,"exif":null,"psd_resources":[[1036,"n","b"]],)"
                          R"("psd_global_blocks":[["3842494d","x","b"]]})");
}

TEST(CompRecords, Messages) {
  expect_messages<LayerCompM>({
      {R"({"id": 1, "name": "c", "apply_visibility": true, "apply_position": false, "apply_appearance": true})",
       "<read>"},
      {R"({"id": 1, "name": "c", "apply_visibility": true, "apply_appearance": true})",
       "missing field `apply_position`"},
      {R"({"id": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"id": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      // "comment" has a default, so two values miss "apply_visibility" at 3.
      {R"([1, "c"])", "invalid length 3, expected struct LayerCompM with 7 elements"},
      {R"([1, "c", "x", true, true, true])", "<read>"},
      {R"([1, "c", "x", true, true, true, [], 0])", "invalid length 8, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct LayerCompM"},
  });
  auto comp = read_as<LayerCompM>(
      R"({"id": 1, "name": "c", "apply_visibility": true, "apply_position": false, "apply_appearance": true})");
  ASSERT_TRUE(comp);
  EXPECT_EQ(compact(*comp), R"({"id":1,"name":"c","comment":"","apply_visibility":true,"apply_position":false,)"
                            R"("apply_appearance":true,"states":[]})");

  expect_messages<CompStateM>({
      {R"({"layer": 3})", "<read>"},
      {R"({"layer": 3, "position": null, "visible": null})", "<read>"},
      {R"({"visible": true})", "missing field `layer`"},
      {R"({"layer": -1})", "invalid value: integer `-1`, expected u64"},
      {R"({"layer": 3, "position": [1]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"layer": 3, "position": [1, 2, 3]})", "invalid length 3, expected fewer elements in array"},
      {R"({"layer": 3, "position": [1, 2.5]})", "invalid type: floating point `2.5`, expected i32"},
      {R"([3])", "<read>"},
      {R"([3, null, null, null, null])", "invalid length 5, expected fewer elements in array"},
  });
  EXPECT_EQ(compact(*read_as<CompStateM>(R"({"layer": 3})")),
            R"({"layer":3,"visible":null,"position":null,"appearance":null})");

  expect_messages<CompAppearanceM>({
      {R"({"blend": "Normal", "opacity": 1, "fill_opacity": 1, "effects": )" + E + "}", "<read>"},
      {R"({"blend": "Normal", "opacity": "1", "fill_opacity": 1, "effects": )" + E + "}",
       R"(invalid type: string "1", expected f32)"},
      {R"({"opacity": 1, "fill_opacity": 1, "effects": )" + E + "}", "missing field `blend`"},
      {R"({"blend": "Norm"})",
       "unknown variant `Norm`, expected one of `PassThrough`, `Normal`, `Dissolve`, "
       "`Darken`, `Multiply`, `ColorBurn`, `LinearBurn`, `DarkerColor`, `Lighten`, "
       "`Screen`, `ColorDodge`, `LinearDodge`, `LighterColor`, `Overlay`, `SoftLight`, "
       "`HardLight`, `VividLight`, `LinearLight`, `PinLight`, `HardMix`, `Difference`, "
       "`Exclusion`, `Subtract`, `Divide`, `Hue`, `Saturation`, `Color`, `Luminosity`"},
      {R"(["Normal", 1, 1])", "invalid length 3, expected struct CompAppearanceM with 4 elements"},
  });
  EXPECT_EQ(read_as<CompAppearanceM>(R"({"blend": "Normal", "opacity": 1, "fill_opacity": 1, "effects": )" + E + "}")
                ->opacity,
            1.0f);
}

TEST(DocumentRecord, Messages) {
  const std::string head = R"("id": 1, "name": "n", "size": {"width": 2, "height": 3}, "resolution_dpi": 72, )"
                           R"("mode": "Rgb", "depth": "U16", )";
  const std::string body = R"("layers": [], "channels": [], "guides": {"horizontal": [], "vertical": []}, )"
                           R"("metadata": {"psd_resources": [], "psd_global_blocks": []}, )"
                           R"("global_light": {"angle": 1, "altitude": 2})";
  const std::string doc = "{" + head + body + "}";
  const std::vector<std::string> values = {
      "1",     "\"n\"", "[2, 3]", "72",       "\"Rgb\"", "\"U8\"",
      "null",  "[]",    "[]",     "[[], []]", "null",    R"({"psd_resources": [], "psd_global_blocks": []})",
      "[1, 2]"};
  auto doc_arr = [&](std::size_t n) {
    std::string s = "[";
    for (std::size_t i = 0; i < n; ++i) s += (i ? ", " : "") + values[i];
    return s + "]";
  };
  expect_messages<DocM>({
      {doc, "<read>"},
      {doc_arr(13), "<read>"},
      {doc_arr(12), "invalid length 12, expected struct DocM with 29 elements"},
      {without(doc, R"(, "global_light": {"angle": 1, "altitude": 2})"), "missing field `global_light`"},
      {without(doc, R"("metadata": {"psd_resources": [], "psd_global_blocks": []}, )"), "missing field `metadata`"},
      {extended(doc, R"(, "paths": null)"), "invalid type: null, expected a sequence"},
      {without(doc, R"("resolution_dpi": 72, )"), "missing field `resolution_dpi`"},
      {R"({"resolution_dpi": "72"})", R"(invalid type: string "72", expected f32)"},
      {R"({"id": 1.0})", "invalid type: floating point `1.0`, expected u64"},
      // What a layer's content holds keeps the words of buffered content.
      {replaced(doc, R"("layers": [])", R"("layers": [)" + layer_obj("", R"({"kind": "text", "runs": null})") + "]"),
       "invalid type: unit value, expected a sequence"},
      {replaced(doc, R"("layers": [])", R"("layers": [null])"), "invalid type: null, expected struct LayerM"},
      {R"({"last_applied_comp": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {"null", "invalid type: null, expected struct DocM"},
  });
  auto d = read_as<DocM>(doc);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->resolution_dpi, 72.0f);
  EXPECT_EQ(*d, *read_as<DocM>(replaced(doc, "72", "72.0")));
  EXPECT_EQ(*d, *read_as<DocM>(extended(doc, R"(, "icc_profile": null, "selection": null)")));
  EXPECT_EQ(d->measurement, doc::analysis::Measurement{});
  EXPECT_EQ(d->variables, doc::variables::Variables{});
  EXPECT_EQ(d->text_styles, doc::text_styles::TextStyles{});
  EXPECT_TRUE(d->paths.empty() && d->patterns.empty() && d->layer_comps.empty() && d->notes.empty() &&
              d->slices.list.empty());

  expect_messages<Manifest>({
      {R"([1, "g", )" + doc + "]", "<read>"},
      {R"([1, "g"])", "invalid length 2, expected struct Manifest with 5 elements"},
      {R"([1, "g", )" + doc + ", null, null, 6]", "invalid length 6, expected fewer elements in array"},
      {R"({"format_version": 1, "generator": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"format_version": 1, "generator": "g", "document": null})", "invalid type: null, expected struct DocM"},
  });
}

}  // namespace
}  // namespace qv_manifest
