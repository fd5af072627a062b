// The adjustment commands on small documents: Color Lookup and Selective
// Color parameters (look files included), the generated adjustment rows,
// Desaturate and Modify Adjustment, the tone commands with their targets,
// selection and undo, and a destructive adjustment beside the same record
// rendered as an adjustment layer.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine_fixtures.h"
#include "quorvantis/cms/lutfile.h"
#include "quorvantis/compose/render.h"
#include "quorvantis/engine/adjust_cmds.h"
#include "quorvantis/engine/adjust_params.h"

namespace qv_engine::adjust_cmds_cases {
namespace {

namespace ac = adjust_cmds;
namespace ap = adjust_params;
namespace da = doc::adjust;
namespace fs = std::filesystem;

// A folder of its own, removed afterwards.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "qv_adjust_XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string file(std::string_view name, std::string_view text) const {
    const fs::path p = path / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
};

constexpr const char* kCube2 = "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";

std::string msg(std::string_view kind, std::string_view m) {
  return fmt::format("invalid parameters for `{}`: {}", kind, m);
}

// ---- Color Lookup and Selective Color ----

TEST(ColorLookupParams, LooksAndData) {
  const auto warm = ac::lookup_from_params(json{{"lut", "warm"}}, nullptr);
  ASSERT_TRUE(warm);
  EXPECT_EQ(warm->name, "warm");
  EXPECT_EQ(warm->lut->size(), std::size_t{warm->size} * warm->size * warm->size * 3);
  EXPECT_FALSE(warm->tetrahedral || warm->dither);
  EXPECT_EQ(ac::lookup_from_params(json{{"lut", "Warm"}}, nullptr).error().message(),
            msg("colorLookup", "unknown look `Warm` (built-ins: warm, cool, tealOrange, bleachBypass, fadedFilm, "
                               "dayForNight, monoContrast, crossProcess)"));

  da::ColorLookup held = *warm;
  held.tetrahedral = true;
  held.dither = true;
  for (const char* none : {"none", ""}) {
    const auto dropped = ac::lookup_from_params(json{{"lut", none}}, &held);
    EXPECT_FALSE(dropped->lut);
    EXPECT_EQ(dropped->size, 0u);
    EXPECT_EQ(dropped->name, "");
    EXPECT_TRUE(dropped->tetrahedral && dropped->dither);
  }
  // An edit naming no look keeps the shared table itself.
  const auto dither = ac::lookup_from_params(json{{"dither", false}}, &held);
  EXPECT_EQ(dither->lut.get(), held.lut.get());
  EXPECT_EQ(dither->name, "warm");
  EXPECT_FALSE(dither->dither);

  EXPECT_EQ(ac::lookup_from_params(json{{"data", kCube2}}, nullptr)->name, "lut.cube");
  const auto named = ac::lookup_from_params(json{{"data", kCube2}, {"fileName", "looks/film/teal.cube"}}, nullptr);
  EXPECT_EQ(named->name, "teal.cube");
  EXPECT_EQ(named->size, 2u);
  // "data" replaces "lut".
  EXPECT_EQ(ac::lookup_from_params(json{{"lut", "cool"}, {"data", kCube2}}, nullptr)->name, "lut.cube");

  const std::string domain = std::string("DOMAIN_MAX 2 2 2\n") + kCube2;
  EXPECT_EQ(ac::lookup_from_params(json{{"data", domain}}, nullptr).error().message(),
            msg("colorLookup", "`lut.cube` declares DOMAIN_MIN [0.0, 0.0, 0.0] / DOMAIN_MAX [2.0, 2.0, 2.0]: Color "
                               "Lookup applies the plain 0..1 domain, so the look would shift; honouring a custom "
                               "domain is not supported yet"));
  TempDir dir;
  const std::string path = dir.file("wide.cube", domain);
  EXPECT_NE(ac::lookup_from_params(json{{"file", path}}, nullptr).error().message().find("`wide.cube` declares"),
            std::string::npos);

  struct Case {
    json params;
    std::string message;
  } refusals[] = {
      {{{"lut", 5}}, "`lut` must be a string"},
      {{{"interpolation", "cubic"}}, "`interpolation` must be \"trilinear\" or \"tetrahedral\", not `cubic`"},
      {{{"dither", "yes"}}, "`dither` must be true or false"},
      {{{"file", "/nonexistent/look.cube"}}, "can't read /nonexistent/look.cube"},
  };
  for (const Case& c : refusals)
    EXPECT_EQ(ac::lookup_from_params(c.params, nullptr).error().message(), msg("colorLookup", c.message));
  EXPECT_TRUE(ac::lookup_from_params(json{{"file", ""}}, nullptr));
  const auto tri = ac::lookup_from_params(json{{"interpolation", "tetrahedral"}, {"tetrahedral", false}}, nullptr);
  EXPECT_FALSE(tri->tetrahedral);
}

TEST(ColorLookupParams, FileReading) {
  TempDir dir;
  // A FIFO with no writer would block a plain open forever.
  const std::string fifo = (dir.path / "pipe.cube").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // An oversize file: sparse, so it costs no disk.
  const std::string big = (dir.path / "big.cube").string();
  {
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(ac::kMaxLookFile + 1)), 0);
    ::close(fd);
  }
  for (const std::string& path : {fifo, std::string("/dev/zero"), big, dir.path.string()}) {
    EXPECT_FALSE(ac::read_file(path)) << path;
    EXPECT_EQ(ac::lookup_from_params(json{{"file", path}}, nullptr).error().message(),
              msg("colorLookup", "can't read " + path));
  }
  EXPECT_EQ(ac::read_file(dir.file("small.txt", "abc")), (std::vector<std::uint8_t>{'a', 'b', 'c'}));

  // A 65-point cube, as grading tools write them, still loads.
  const std::string cube = dir.file("grade65.cube", cms::lutfile::write_cube(cms::lutfile::LutFile::identity(65)));
  const auto look = ac::lookup_from_params(json{{"file", cube}, {"tetrahedral", true}}, nullptr);
  ASSERT_TRUE(look) << look.error().message();
  EXPECT_EQ(look->size, 65u);
  EXPECT_EQ(look->name, "grade65.cube");
  EXPECT_TRUE(look->tetrahedral);
}

TEST(SelectiveColorParams, Families) {
  const auto sc = [](const char* text) { return ac::selective_from_params(json::parse(text), nullptr); };
  EXPECT_EQ(sc(R"({"reds": [10, 0, 0, 0], "colors": "reds", "cyan": 50})")->adjustments[0],
            (std::array<float, 4>{50, 0, 0, 0}));
  EXPECT_EQ(sc(R"({"cyan": 50})")->adjustments[0], (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(sc(R"({"yellows": [500, -500, 0, 0]})")->adjustments[1], (std::array<float, 4>{100, -100, 0, 0}));
  EXPECT_TRUE(sc(R"({"method": "absolute", "relative": true})")->relative);
  EXPECT_FALSE(sc(R"({"method": "absolute"})")->relative);
  da::SelectiveColor base;
  base.relative = false;
  base.adjustments[8] = {1, 2, 3, 4};
  const auto kept = ac::selective_from_params(json::parse(R"({"colors": "blacks", "black": 9})"), &base);
  EXPECT_EQ(kept->adjustments[8], (std::array<float, 4>{1, 2, 3, 9}));
  EXPECT_FALSE(kept->relative);

  struct Case {
    const char* params;
    const char* message;
  } refusals[] = {
      {R"({"colors": "Reds"})",
       "unknown range `Reds` (ranges: reds, yellows, greens, cyans, blues, magentas, whites, neutrals, blacks)"},
      {R"({"yellows": [1, 2, 3]})", "`yellows` must be an array of 4 numbers [c, m, y, k]"},
      {R"({"greens": [1, "x", 3, 4]})", "`greens` must be a number"},
      {R"({"method": "both"})", "`method` must be \"relative\" or \"absolute\", not `both`"},
      {R"({"colors": "reds", "cyan": "x"})", "`cyan` must be a number"},
  };
  for (const Case& c : refusals) EXPECT_EQ(sc(c.params).error().message(), msg("selectiveColor", c.message)) << c.params;
  // The general reader hands both kinds over with its base.
  const da::Adjustment held = base;
  EXPECT_EQ(std::get<da::SelectiveColor>(*ap::from_params("selectiveColor", json::object(), &held, color::ColorMode::Rgb)),
            base);
}

TEST(AdjustCmdsHelpers, SingleKeys) {
  EXPECT_EQ(ac::opt_str("colorLookup", json{{"lut", 5}}, "lut").error().message(),
            msg("colorLookup", "`lut` must be a string"));
  EXPECT_FALSE(*ac::opt_str("colorLookup", json(3), "lut"));
  EXPECT_FALSE(*ac::opt_bool("colorLookup", json{{"dither", nullptr}}, "dither"));
  EXPECT_EQ(ac::percent("cyan", json("x")).error().message(), msg("selectiveColor", "`cyan` must be a number"));
  EXPECT_EQ(*ac::percent("cyan", json(250)), 100.0f);
  EXPECT_EQ(ac::base_name("C:\\looks\\warm.cube"), "warm.cube");
  EXPECT_EQ(ac::base_name("warm.cube"), "warm.cube");
  EXPECT_EQ(ac::base_name("looks/"), "");
}

// ---- commands on documents ----

// A 64 x 32 RGB document whose one layer holds a horizontal grey ramp with
// a red tint, every pixel opaque.
doc::Document ramp_document(color::SampleType depth = color::SampleType::U8) {
  doc::Document d = doc::Document::create("doc", 64, 32, color::ColorMode::Rgb, depth);
  doc::Layer l = doc::Layer::raster("Ramp", d.layer_format());
  auto& s = std::get<raster::Surface>(l.content);
  for (std::int32_t y = 0; y < 32; ++y)
    for (std::int32_t x = 0; x < 64; ++x) {
      const float v = static_cast<float>(x) / 63.0f;
      const float px[4] = {std::min(1.0f, v + 0.2f), v, v * 0.5f + static_cast<float>(y) / 124.0f, 1.0f};
      s.write_pixel(x, y, px);
    }
  d.layers.push_back(std::move(l));
  return d;
}

Session open(doc::Document d) {
  Session s;
  s.add_document(std::move(d), std::nullopt);
  if (!s.active_state()->document()->layers.empty())
    (void)s.select_layer(s.active_state()->document()->layers.back().id);
  return s;
}

std::array<float, 4> pixel(const Session& s, std::size_t layer, std::int32_t x, std::int32_t y) {
  const auto& surface = std::get<raster::Surface>(s.active_state()->document()->layers[layer].content);
  std::array<float, 4> out{};
  auto v = surface.read_region(geom::Rect{x, y, x + 1, y + 1});
  std::copy_n(v->begin(), 4, out.begin());
  return out;
}

std::vector<compose::Px> composite(const Session& s) {
  const doc::Document& d = *s.active_state()->document();
  auto b = compose::render_tiled(d, geom::Rect{0, 0, static_cast<std::int32_t>(d.size.width),
                                               static_cast<std::int32_t>(d.size.height)}, 256);
  return std::vector<compose::Px>(b->pixels.begin(), b->pixels.end());
}

TEST(AdjustmentRows, ApplyAndUndo) {
  Session s = open(ramp_document());
  const auto before = pixel(s, 0, 40, 5);
  ASSERT_TRUE(s.execute("image.adjustments.levels", json{{"gamma", 1.5}}));
  EXPECT_EQ(s.active_state()->history.current_label, "Levels");
  EXPECT_GT(pixel(s, 0, 40, 5)[1], before[1]);
  ASSERT_TRUE(s.execute("image.adjustments.invert", json{{"whatever", 1}}));
  EXPECT_EQ(s.active_state()->history.current_label, "Invert");
  ASSERT_TRUE(s.undo() && s.undo());
  EXPECT_EQ(pixel(s, 0, 40, 5), before);

  // A parameter error changes nothing.
  const std::size_t steps = s.active_state()->history.undo_states.size();
  EXPECT_EQ(s.execute("image.adjustments.exposure", json{{"gamma", "2"}}).error().message(),
            msg("adjustment `exposure`", "`gamma` must be a number"));
  EXPECT_EQ(s.active_state()->history.undo_states.size(), steps);

  // Called directly, without the kind dispatch adds, the row inverts.
  ASSERT_TRUE(commands::apply_adjustment(s, json{{"gamma", 1.5}}));
  EXPECT_EQ(s.active_state()->history.current_label, "Invert");
  EXPECT_NEAR(pixel(s, 0, 40, 5)[1], 1.0f - before[1], 1.0f / 255);

  // Desaturate ignores a target and works on the layer pixels.
  ASSERT_TRUE(s.execute("image.adjustments.desaturate", json{{"target", "mask"}}));
  EXPECT_EQ(s.active_state()->history.current_label, "Desaturate");
  const auto grey = pixel(s, 0, 40, 5);
  EXPECT_NEAR(grey[0], grey[1], 1.0f / 255);
  EXPECT_NEAR(grey[1], grey[2], 1.0f / 255);
}

TEST(AdjustmentRows, EveryKindAppliesToEveryTarget) {
  for (std::uint8_t k = 0; k < 16; ++k) {
    const std::string kind(commands::adjustment_kind(k));
    doc::Document d = ramp_document();
    d.channels.push_back(doc::AlphaChannel{});
    d.channels.back().name = "Alpha 1";
    d.channels.back().surface = raster::Surface::create(color::PixelFormat{color::ColorMode::Grayscale, color::SampleType::U8, false});
    const float half[1] = {0.5f};
    d.channels.back().surface.fill_rect(geom::Rect{0, 0, 8, 8}, half);
    d.quick_mask = d.channels.back();
    d.layers[0].mask = doc::LayerMask{};
    d.layers[0].mask->surface = d.channels.back().surface;
    Session s = open(std::move(d));
    // A rectangular selection over the left half.
    ASSERT_TRUE(s.execute("select.rect", json{{"x", 0}, {"y", 0}, {"width", 32}, {"height", 32}}));
    for (const json& target : {json(nullptr), json("mask"), json("quickMask"), json{{"channel", 0}}}) {
      json params = json::object();
      if (!target.is_null()) params["target"] = target;
      const auto r = s.execute("image.adjustments." + kind, params);
      EXPECT_TRUE(r) << kind << " " << target.dump() << ": " << (r ? "" : r.error().message());
    }
    // Outside the selection the pixels are untouched.
    EXPECT_EQ(pixel(s, 0, 50, 5), pixel(open(ramp_document()), 0, 50, 5)) << kind;
  }
}

TEST(AdjustmentRows, NewLayers) {
  Session s = open(ramp_document());
  auto r = s.execute("layer.newAdjustmentLayer.curves",
                     json{{"eyedropper", {{"point", "white"}, {"color", {0.5, 0.5, 0.5}}}}});
  ASSERT_TRUE(r) << r.error().message();
  const doc::Document& d = *s.active_state()->document();
  ASSERT_EQ(d.layers.size(), 2u);
  EXPECT_EQ((*r)["layer"], d.layers[1].id.value);
  EXPECT_EQ(d.layers[1].name, "Curves 1");
  EXPECT_EQ(s.active_state()->active, d.layers[1].id);
  EXPECT_EQ(s.active_state()->history.current_label, "New Curves Layer");
  const auto& curves = std::get<da::Curves>(std::get<da::Adjustment>(d.layers[1].content));
  EXPECT_EQ(curves.per_channel[0][1], (da::CurvePoint{0.5f, 1.0f}));

  // One coalesce key: two layers, one undo step.
  const std::size_t steps = s.active_state()->history.undo_states.size();
  ASSERT_TRUE(s.execute("layer.newAdjustmentLayer.hueSaturation", json{{"coalesce", "drag"}}));
  ASSERT_TRUE(s.execute("layer.newAdjustmentLayer.hueSaturation", json{{"coalesce", "drag"}}));
  EXPECT_EQ(s.active_state()->document()->layers.size(), 4u);
  EXPECT_EQ(s.active_state()->history.undo_states.size(), steps + 1);
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.active_state()->document()->layers.size(), 2u);

  // The selection becomes the mask; a missing path changes nothing.
  ASSERT_TRUE(s.execute("select.rect", json{{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}}));
  ASSERT_TRUE(s.execute("layer.newAdjustmentLayer.threshold", json::object()));
  EXPECT_TRUE(s.active_state()->document()->layers.back().mask);
  const std::size_t count = s.active_state()->document()->layers.size();
  EXPECT_EQ(s.execute("layer.newAdjustmentLayer.threshold", json{{"path", "Nowhere"}}).error().message(),
            msg("layer.newAdjustmentLayer.threshold", "no path named \"Nowhere\""));
  EXPECT_EQ(s.active_state()->document()->layers.size(), count);

  // A named path becomes the vector mask.
  doc::Document with_path = ramp_document();
  with_path.paths.push_back(doc::vector::NamedPath{"Outline", doc::vector::Path{}, nullptr});
  Session p = open(std::move(with_path));
  ASSERT_TRUE(p.execute("layer.newAdjustmentLayer.levels", json{{"path", "Outline"}, {"gamma", 1.2}}));
  EXPECT_TRUE(p.active_state()->document()->layers.back().vector_mask);
  EXPECT_FALSE(p.active_state()->document()->layers.back().mask);

  Session empty;
  EXPECT_FALSE(empty.is_enabled("layer.newAdjustmentLayer.levels"));
}

TEST(AdjustmentRows, ModifyAdjustment) {
  Session s = open(ramp_document());
  ASSERT_TRUE(s.execute("layer.newAdjustmentLayer.brightnessContrast", json{{"brightness", 10}, {"contrast", 20}, {"legacy", true}}));
  const doc::LayerId id = s.active_state()->document()->layers[1].id;
  const auto record = [&] { return std::get<da::Adjustment>(s.active_state()->document()->layer(id)->content); };

  ASSERT_TRUE(s.execute("layer.setAdjustment", json{{"layer", id.value}, {"brightness", 20}}));
  EXPECT_EQ(std::get<da::BrightnessContrast>(record()), (da::BrightnessContrast{20, 20, true}));
  EXPECT_EQ(s.active_state()->history.current_label, "Modify Adjustment");
  // Keys of another kind do not change the kind.
  ASSERT_TRUE(s.execute("layer.setAdjustment", json{{"gamma", 2}, {"inBlack", 10}}));
  EXPECT_TRUE(std::holds_alternative<da::BrightnessContrast>(record()));
  // Only bookkeeping keys: back to the defaults.
  ASSERT_TRUE(s.execute("layer.setAdjustment", json{{"layer", id.value}, {"coalesce", "x"}, {"__ui", 1}, {"channel", 0}}));
  EXPECT_EQ(std::get<da::BrightnessContrast>(record()), da::BrightnessContrast{});

  // A drag sending one coalesce key is one undo step.
  const std::size_t steps = s.active_state()->history.undo_states.size();
  for (int v : {5, 10, 15, 20})
    ASSERT_TRUE(s.execute("layer.setAdjustment", json{{"brightness", v}, {"coalesce", "drag-1"}}));
  EXPECT_EQ(s.active_state()->history.undo_states.size(), steps + 1);
  EXPECT_EQ(std::get<da::BrightnessContrast>(record()).brightness, 20.0f);
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(std::get<da::BrightnessContrast>(record()).brightness, 0.0f);

  EXPECT_EQ(s.execute("layer.setAdjustment", json{{"brightness", "x"}}).error().message(),
            msg("adjustment `brightnessContrast`", "`brightness` must be a number"));
  const doc::LayerId raster = s.active_state()->document()->layers[0].id;
  EXPECT_EQ(s.execute("layer.setAdjustment", json{{"layer", raster.value}}).error().message(), "not an adjustment layer");
  EXPECT_TRUE(s.execute("layer.setAdjustment", json{{"layer", 999999}}).error().is<EngineError::NoSuchLayer>());
  auto r = s.edit("Import", [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    d.layer_mut(id)->content = da::Adjustment(da::Unsupported{"blwh", {}});
    return {};
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(s.execute("layer.setAdjustment", json{{"layer", id.value}}).error().message(),
            "this adjustment can't be edited (kept as imported)");
}

// A destructive adjustment of an 8-bit layer and the same record rendered
// as an adjustment layer over it agree within one level.
TEST(AdjustmentRows, DestructiveMatchesAdjustmentLayer) {
  const std::pair<const char*, const char*> cases[] = {
      {"brightnessContrast", R"({"brightness": 40, "contrast": 30})"},
      {"levels", R"({"inBlack": 20, "gamma": 1.4, "outWhite": 230, "red": {"gamma": 0.8}})"},
      {"curves", R"({"points": [[0, 10], [100, 140], [255, 240]], "blue": [[0, 0], [255, 200]]})"},
      {"exposure", R"({"exposure": 0.7, "offset": 0.02, "gamma": 1.1})"},
      {"vibrance", R"({"vibrance": 40, "saturation": -20})"},
      {"hueSaturation", R"({"hue": 30, "saturation": 25, "lightness": -10, "reds": {"hue": -20}})"},
      {"colorBalance", R"({"shadows": [20, 0, -10], "highlights": [-10, 15, 0]})"},
      {"blackWhite", R"({"reds": 80, "tint": true})"},
      {"photoFilter", R"({"filter": "cooling80", "density": 60})"},
      {"channelMixer", R"({"red": [80, 20, 0, 0], "blue": [0, 10, 90, 5]})"},
      {"invert", "{}"},
      {"posterize", R"({"levels": 5})"},
      {"threshold", R"({"level": 100})"},
      {"gradientMap", R"({"stops": [[0, "#200040"], [0.6, "#ff8000"], [1, "#ffffe0"]]})"},
      {"selectiveColor", R"({"reds": [-20, 10, 30, 0], "neutrals": [0, 0, 10, -10]})"},
      {"colorLookup", R"({"lut": "tealOrange"})"},
  };
  for (const auto& [kind, params] : cases) {
    Session destructive = open(ramp_document());
    ASSERT_TRUE(destructive.execute(std::string("image.adjustments.") + kind, json::parse(params))) << kind;
    Session layered = open(ramp_document());
    ASSERT_TRUE(layered.execute(std::string("layer.newAdjustmentLayer.") + kind, json::parse(params))) << kind;
    const auto a = composite(destructive);
    const auto b = composite(layered);
    ASSERT_EQ(a.size(), b.size());
    float worst = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i)
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(a[i][c] - b[i][c]));
    EXPECT_LE(worst, 1.0f / 255.0f + 1e-5f) << kind;
  }
}

// ---- tone commands ----

TEST(ToneCommands, EnabledTest) {
  Session none;
  EXPECT_EQ(ac::has_pixels(none).error(), "no document open");
  doc::Document d = ramp_document();
  d.layers.push_back(doc::Layer::create("Text", doc::TextLayer{}));
  d.layers.push_back(doc::Layer::create("Adj", da::Adjustment(da::Invert{})));
  Session s = open(std::move(d));
  const auto ids = qv_engine::ids(*s.active_state()->document());
  ASSERT_TRUE(s.select_layer(ids[1]));
  EXPECT_EQ(ac::has_pixels(s).error(), "active layer is a Type layer, not a pixel layer");
  ASSERT_TRUE(s.select_layer(ids[2]));
  EXPECT_EQ(ac::has_pixels(s).error(), "active layer is an Adjustment layer, not a pixel layer");
  EXPECT_FALSE(s.is_enabled("image.adjustments.shadowsHighlights"));
  EXPECT_TRUE(s.is_enabled("image.adjustments.hdrToning"));
  // Quick-mask mode with the composite targeted edits the quick mask.
  s.active_state()->channel_view.target = ChannelTarget{ChannelTargetKind::Composite, 0};
  auto r = s.edit("Quick Mask", [](doc::Document& doc, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    doc.quick_mask = doc::AlphaChannel{};
    doc.quick_mask->surface = raster::Surface::create(color::PixelFormat{color::ColorMode::Grayscale, color::SampleType::U8, false});
    return {};
  });
  ASSERT_TRUE(r);
  EXPECT_TRUE(ac::has_pixels(s));
  ASSERT_TRUE(s.select_layer(ids[0]));
  s.active_state()->active.reset();
  EXPECT_TRUE(ac::has_pixels(s));
  EXPECT_TRUE(ac::list_looks(none, json())->size() == 8u);
  EXPECT_EQ((*ac::list_looks(none, json()))[0], (json{{"id", "warm"}, {"label", "Warm Filter"}}));
}

TEST(ToneCommands, ParameterReaders) {
  const auto sh = [](const char* t) { return ac::shadows_highlights_params(json::parse(t)); };
  const algo::tone::ShadowsHighlights d = sh("null");
  EXPECT_EQ(d.shadow_amount, 35.0f);
  EXPECT_EQ(d.white_clip, 0.01f);
  EXPECT_EQ(sh(R"({"shadowAmount": 150})").shadow_amount, 100.0f);
  EXPECT_EQ(sh(R"({"shadowRadius": -5})").shadow_radius, 0.0f);
  EXPECT_EQ(sh(R"({"highlightRadius": 3000})").highlight_radius, 2500.0f);
  EXPECT_EQ(sh(R"({"color": -200})").color, -100.0f);
  EXPECT_EQ(sh(R"({"whiteClip": 75})").white_clip, 50.0f);
  EXPECT_EQ(sh(R"({"shadowAmount": "80"})").shadow_amount, 35.0f);
  EXPECT_EQ(sh(R"({"midtone": true})").midtone, 0.0f);
  EXPECT_EQ(sh(R"({"shadowTone": 42.5})").shadow_tone, 42.5f);

  const auto hdr = [](const char* t) { return ac::hdr_toning_params(json::parse(t)); };
  EXPECT_EQ(hdr(R"({"radius": 0})").radius, 1.0f);
  EXPECT_EQ(hdr(R"({"strength": 10})").strength, 4.0f);
  EXPECT_EQ(hdr(R"({"gamma": 0})").gamma, 0.1f);
  EXPECT_EQ(hdr(R"({"exposure": -9})").exposure, -5.0f);
  EXPECT_EQ(hdr(R"({"detail": 400})").detail, 300.0f);
  EXPECT_EQ(hdr(R"({"saturation": "x"})").saturation, 20.0f);
  EXPECT_EQ(hdr(R"({"exposure": "2"})").exposure, 0.0f);
  const auto curve = hdr(R"({"curve": [[0, 0], [128, 160], "x", [255], [255, 255]]})").curve;
  EXPECT_EQ(curve, (std::vector<algo::tone::CurvePoint>{{0, 0}, {128.0f / 255, 160.0f / 255}, {1, 1}}));
}

TEST(ToneCommands, SelectionTargetsAndUndo) {
  Session s = open(ramp_document());
  const Session pristine = open(ramp_document());
  ASSERT_TRUE(s.execute("select.rect", json{{"x", 0}, {"y", 0}, {"width", 32}, {"height", 32}}));
  ASSERT_TRUE(s.execute("image.adjustments.replaceColor",
                        json{{"color", "#845133"}, {"fuzziness", 60}, {"lightness", -60}, {"layer", 12345}}));
  EXPECT_EQ(s.active_state()->history.current_label, "Replace Color");
  EXPECT_NE(pixel(s, 0, 20, 5), pixel(pristine, 0, 20, 5));
  EXPECT_EQ(pixel(s, 0, 40, 5), pixel(pristine, 0, 40, 5));  // outside the selection

  // Two Shadows/Highlights under one coalesce key are one step.
  const std::size_t steps = s.active_state()->history.undo_states.size();
  ASSERT_TRUE(s.execute("image.adjustments.shadowsHighlights", json{{"coalesce", "k"}}));
  ASSERT_TRUE(s.execute("image.adjustments.shadowsHighlights", json{{"coalesce", "k"}, {"shadowAmount", 80}}));
  EXPECT_EQ(s.active_state()->history.undo_states.size(), steps + 1);

  struct Case {
    json target;
    std::string message;
  } refusals[] = {
      {"quickMask", "not in Quick Mask mode"},
      {{{"channel", 3}}, "no alpha channel 3 (document has 0)"},
      {"mask", "layer has no mask"},
  };
  for (const Case& c : refusals)
    EXPECT_EQ(ac::shadows_highlights(s, json{{"target", c.target}}).error().message(), c.message);
  // An empty layer: nothing changes, one step still.
  ASSERT_TRUE(s.execute("layer.new.layer", json::object()));
  const std::size_t before = s.active_state()->history.undo_states.size();
  ASSERT_TRUE(s.execute("image.adjustments.matchColor", json{{"luminance", 150}}));
  EXPECT_EQ(s.active_state()->history.undo_states.size(), before + 1);
  EXPECT_TRUE(std::get<raster::Surface>(s.active_state()->document()->layers.back().content).content_bounds().is_empty());
}

TEST(ToneCommands, MatchColorSources) {
  Session s = open(ramp_document());
  s.add_document(doc::Document::create("empty", 8, 8, color::ColorMode::Rgb, color::SampleType::U8), std::nullopt);
  s.active = 0;
  const std::size_t steps = s.active_state()->history.undo_states.size();
  EXPECT_EQ(s.execute("image.adjustments.matchColor", json{{"source", 5}}).error().message(),
            msg("image.adjustments.matchColor", "no document 5"));
  EXPECT_TRUE(s.execute("image.adjustments.matchColor", json{{"source", 0}, {"sourceLayer", 999999}})
                  .error()
                  .is<EngineError::NoSuchLayer>());
  EXPECT_EQ(s.execute("image.adjustments.matchColor", json{{"source", 1}}).error().message(),
            msg("image.adjustments.matchColor", "the source has no opaque pixels"));
  EXPECT_EQ(s.active_state()->history.undo_states.size(), steps);
  // A source that is not an index means no source; fade 100 keeps the colours.
  const auto before = pixel(s, 0, 30, 7);
  for (const json& source : {json(1.0), json(-1), json("1")})
    ASSERT_TRUE(s.execute("image.adjustments.matchColor", json{{"source", source}, {"fade", 100}}));
  EXPECT_EQ(pixel(s, 0, 30, 7), before);
  ASSERT_TRUE(s.execute("image.adjustments.matchColor", json{{"source", 0}, {"intensity", 40}}));
  EXPECT_NE(pixel(s, 0, 30, 7), before);
}

TEST(ToneCommands, HdrToningFlattens) {
  doc::Document d = ramp_document();
  d.layers.push_back(doc::Layer::raster("Hidden", d.layer_format()));
  d.layers.back().visible = false;
  d.channels.push_back(doc::AlphaChannel{});
  Session s = open(std::move(d));
  ASSERT_TRUE(s.execute("select.rect", json{{"x", 0}, {"y", 0}, {"width", 8}, {"height", 8}}));
  ASSERT_TRUE(s.execute("image.adjustments.hdrToning", json{{"target", "mask"}, {"layer", 1}}));
  const doc::Document& after = *s.active_state()->document();
  ASSERT_EQ(after.layers.size(), 1u);
  EXPECT_EQ(after.layers[0].name, "Background");
  EXPECT_TRUE(after.layers[0].locks.transparency);
  EXPECT_FALSE(after.layers[0].locks.position);
  EXPECT_EQ(s.active_state()->active, after.layers[0].id);
  EXPECT_FALSE(after.selection);
  EXPECT_EQ(after.channels.size(), 1u);
  EXPECT_EQ(s.active_state()->history.current_label, "HDR Toning");
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.active_state()->document()->layers.size(), 2u);
  EXPECT_TRUE(s.active_state()->document()->selection);

  // Transparent areas come out opaque; an Indexed document gets an RGB layer.
  doc::Document indexed = doc::Document::create("i", 16, 16, color::ColorMode::Indexed, color::SampleType::U8);
  Session t = open(std::move(indexed));
  ASSERT_TRUE(t.execute("image.adjustments.hdrToning", json::object()));
  const auto& surface = std::get<raster::Surface>(t.active_state()->document()->layers[0].content);
  EXPECT_EQ(surface.format(), (color::PixelFormat{color::ColorMode::Rgb, color::SampleType::U8, true}));
  EXPECT_EQ(surface.read_region(geom::Rect{3, 3, 4, 4})->back(), 1.0f);
  Session none;
  EXPECT_TRUE(ac::hdr_toning(none, json()).error().is<EngineError::NoDocument>());
}

}  // namespace
}  // namespace qv_engine::adjust_cmds_cases
