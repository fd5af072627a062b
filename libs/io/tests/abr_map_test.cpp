// .abr brush files to presets: the choice of source, legacy brushes, tip
// and pattern conversion, the descriptor mapping and the warnings.

#include "quorvantis/io/abr_map.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fake_psd.h"

namespace qv_io_test {
namespace {

namespace abr_map = quorvantis::io::abr_map;
namespace abr = psd::abr;
namespace d = psd::descriptor;
namespace brush = quorvantis::paint::brush;
using namespace std::literals;

d::Id key_id(std::string_view key) {
  return key.size() == 4 ? d::Id::code(key) : d::Id::label(std::string(key));
}
d::Item item(std::string_view key, d::Value v) { return d::Item{key_id(key), std::move(v)}; }
d::Value num(double v) { return d::Value{d::Double{v}}; }
d::Value flag(bool v) { return d::Value{d::Boolean{v}}; }
d::Value txt(std::u16string_view s) {
  return d::Value{d::Text{d::UnicodeString{std::vector<std::uint16_t>(s.begin(), s.end())}}};
}
d::Value enm(std::string_view value) { return d::Value{d::Enum{d::Id::code("BlnM"), key_id(value)}}; }
d::Descriptor desc(std::vector<d::Item> items, std::string_view cls = "brushPreset") {
  return d::Descriptor{{}, key_id(cls), std::move(items)};
}
d::Value obj(std::vector<d::Item> items, std::string_view cls = "null") {
  return d::Value{d::Object{desc(std::move(items), cls)}};
}

abr::AbrSample sample(std::string id, std::int32_t w, std::int32_t h, std::uint8_t value = 255) {
  return abr::AbrSample{std::move(id), std::vector<std::uint8_t>(std::size_t(w) * std::size_t(h), value), w, h, 8};
}

abr_map::AbrImport map(const abr::AbrFile& file) {
  auto r = abr_map::map_file_with(file, "Imported", [] { return false; }, [](float) {});
  EXPECT_TRUE(r.has_value());
  return r.value_or(abr_map::AbrImport{});
}

// One descriptor mapped on its own; its notes come back beside it.
brush::BrushSettings one(std::vector<d::Item> items, std::vector<std::string>* notes = nullptr,
                         const abr::AbrFile& file = {}) {
  abr_map::Mapper mapper(file);
  auto s = mapper.preset(desc(std::move(items)));
  EXPECT_TRUE(s.has_value());
  if (notes) notes->assign(mapper.notes().begin(), mapper.notes().end());
  return s.value_or(brush::BrushSettings{});
}

TEST(AbrMap, ImportDefaults) {
  const brush::BrushSettings s = abr_map::import_defaults();
  EXPECT_EQ(s.spacing, 0.25f);
  EXPECT_FALSE(s.pressure_size);
  EXPECT_EQ(s.smoothing.amount, 0.0f);
  EXPECT_EQ(s.size, 20.0f);
  EXPECT_TRUE(std::holds_alternative<brush::Round>(s.tip));
  EXPECT_EQ(s.texture.pattern, brush::Pattern(brush::Procedural{brush::PatternStyle::Paper, 128, 1}));
  EXPECT_EQ(s.mixer, (quorvantis::paint::mixer::MixerSettings{0.5f, 0.5f, 0.5f, 1.0f, false}));
  // A descriptor without items leaves every field as it starts.
  EXPECT_EQ(one({}), s);
}

TEST(AbrMap, LegacyBrushesWin) {
  abr::AbrFile file;
  file.legacy.push_back(abr::LegacyBrush{"", abr::Computed{0, 0, std::uint16_t(-30), 250}, 0, true});
  file.legacy.push_back(abr::LegacyBrush{"", sample("", 3, 2), 50, false});
  file.legacy.push_back(abr::LegacyBrush{"  \t ", abr::Computed{12, 40, 0, 50}, 10, true});
  file.legacy.push_back(abr::LegacyBrush{" Chalk ", abr::Computed{7, 100, 45, 100}, 10, true});
  file.samples.push_back(sample("tip", 4, 4));
  file.brush_settings.push_back(desc({}));
  const auto r = map(file);
  ASSERT_EQ(r.presets.size(), 4u);
  const auto& computed = r.presets[0];
  EXPECT_EQ(computed.name, "0 px Round");
  EXPECT_EQ(computed.group, "Imported");
  EXPECT_FALSE(computed.builtin);
  EXPECT_EQ(computed.brush.size, 1.0f);
  EXPECT_EQ(computed.brush.spacing, 0.25f);
  EXPECT_EQ(computed.brush.roundness, 0.01f);
  EXPECT_EQ(computed.brush.hardness, 1.0f);
  EXPECT_EQ(computed.brush.angle, -30.0f);
  const auto& sampled = r.presets[1];
  EXPECT_EQ(sampled.name, "Sampled Brush 2");
  EXPECT_EQ(sampled.brush.size, 3.0f);
  EXPECT_EQ(sampled.brush.spacing, 0.5f);
  EXPECT_TRUE(sampled.brush.aliased);
  EXPECT_EQ(sampled.brush.tip, brush::TipShape(brush::Sampled{{3, 2, std::vector<std::uint16_t>(6, 65535)}}));
  EXPECT_EQ(r.presets[2].name, "12 px Round");
  EXPECT_FLOAT_EQ(r.presets[2].brush.hardness, 0.5f);
  EXPECT_EQ(r.presets[3].name, "Chalk");
}

TEST(AbrMap, BareSampledTipsAndDescriptorNames) {
  abr::AbrFile tips;
  tips.samples = {sample("a", 2, 2), sample("b", 1, 5)};
  const auto bare = map(tips);
  ASSERT_EQ(bare.presets.size(), 2u);
  EXPECT_EQ(bare.presets[0].name, "Sampled Brush 1");
  EXPECT_EQ(bare.presets[1].name, "Sampled Brush 2");
  EXPECT_EQ(bare.presets[1].brush.size, 5.0f);
  EXPECT_EQ(bare.presets[1].brush.spacing, 0.25f);

  abr::AbrFile named;
  named.samples = tips.samples;
  named.brush_settings = {desc({item("Nm  ", txt(u" Soft Round\0\0"sv))}), desc({}), desc({item("Nm  ", num(3))})};
  const auto r = map(named);
  ASSERT_EQ(r.presets.size(), 3u);
  EXPECT_EQ(r.presets[0].name, "Soft Round");
  EXPECT_EQ(r.presets[1].name, "Brush 2");
  EXPECT_EQ(r.presets[2].name, "Brush 3");
}

TEST(AbrMap, FitAndTipConversion) {
  struct Case {
    std::uint32_t w, h, max, fw, fh;
  };
  const Case cases[] = {{5000, 100, 2500, 2500, 50}, {2501, 10, 2500, 2500, 10}, {10, 10, 10, 10, 10},
                        {3, 1, 2, 2, 1},            {1, 9000, 2500, 1, 2500}};
  for (const Case& c : cases) {
    const std::vector<float> samples(std::size_t(c.w) * c.h, 0.5f);
    const auto f = abr_map::fit(c.w, c.h, samples, c.max);
    EXPECT_EQ(f.width, c.fw) << c.w << "x" << c.h;
    EXPECT_EQ(f.height, c.fh) << c.w << "x" << c.h;
    ASSERT_EQ(f.samples.size(), std::size_t(c.fw) * c.fh);
    for (float v : f.samples) ASSERT_EQ(v, 0.5f) << c.w << "x" << c.h;
  }
  // Box means; samples missing from the end of the list count for nothing.
  const auto f = abr_map::fit(4, 2, std::vector<float>{0, 1, 1, 1, 0, 0, 0.5f}, 2);
  ASSERT_EQ(f.samples.size(), 2u);
  EXPECT_EQ(f.samples[0], 0.25f);
  EXPECT_FLOAT_EQ(f.samples[1], 2.5f / 3.0f);

  abr::AbrFile file;
  file.samples = {sample("", 5000, 100, 128)};
  const auto r = map(file);
  ASSERT_EQ(r.presets.size(), 1u);
  const auto& tile = std::get<brush::Sampled>(r.presets[0].brush.tip).tile;
  EXPECT_EQ(tile.width, 2500u);
  EXPECT_EQ(tile.height, 50u);
  EXPECT_EQ(tile.data[0], 32896);  // 128 / 255 of 65535
  EXPECT_EQ(r.presets[0].brush.size, 5000.0f);
  EXPECT_EQ(r.warnings, std::vector<std::string>{"tips larger than 2500 px were downsampled"});
}

TEST(AbrMap, MissingTipsAndCancel) {
  abr::AbrFile file;
  file.samples = {sample("x", 2, 2), sample("y", 2, 2)};
  const auto missing = desc({item("Nm  ", txt(u"Dry")), item("Brsh", obj({item("sampledData", txt(u"zz"))}))});
  file.brush_settings = {missing, missing, desc({item("Brsh", obj({item("sampledData", txt(u"y\0"sv))}))})};
  const auto r = map(file);
  ASSERT_EQ(r.presets.size(), 1u);
  EXPECT_EQ(r.presets[0].name, "Brush 3");
  EXPECT_EQ(r.presets[0].brush.size, 2.0f);
  EXPECT_EQ(r.warnings, std::vector<std::string>{"\"Dry\": its sampled tip is missing from the file; skipped"});

  // With exactly one sampled tip, any identifier finds it.
  abr::AbrFile single;
  single.samples = {sample("only", 3, 3)};
  abr_map::Mapper mapper(single);
  EXPECT_TRUE(std::holds_alternative<abr_map::ConvertedTip>(
      mapper.tip_shape(desc({item("sampledData", txt(u"other"))}, "computedBrush"))));
  EXPECT_TRUE(std::holds_alternative<abr_map::ConvertedTip>(mapper.tip_shape(desc({}, "sampledBrush"))));
  EXPECT_TRUE(std::holds_alternative<brush::Round>(mapper.tip_shape(desc({}, "computedBrush"))));

  FakePsd library;
  library.brushes = file;
  std::vector<float> progress;
  auto record = [&](float p) { progress.push_back(p); };
  auto stop = [] { return true; };
  auto r2 = abr_map::read_abr_with({}, "G", quorvantis::io::InterruptHooks{stop, record}, library);
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error(), "cancelled");
  EXPECT_EQ(progress, std::vector<float>{0.1f});

  library.brushes.reset();
  auto refused = abr_map::read_abr_with({}, "G", quorvantis::raster::interrupt::default_hooks(), library);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "not a readable .abr brush file: the brush file holds no readable brushes");
  auto built = abr_map::read_abr_with({}, "G", quorvantis::raster::interrupt::default_hooks());
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "not a readable .abr brush file: PSD support is not built yet");
}

TEST(AbrMap, ProgressAndWarningOrder) {
  abr::AbrFile file;
  file.warnings = {"a section was skipped"};
  file.samples = {sample("a", 1, 1), sample("b", 1, 1), sample("c", 1, 1)};
  const auto with_pattern = [](std::string_view name) {
    return item("Txtr", obj({item("Nm  ", txt(std::u16string(name.begin(), name.end())))}));
  };
  file.brush_settings = {desc({item("zeta", num(1)), item("useTexture", flag(true)), with_pattern("Linen")}),
                         desc({item("Abcd", num(1)), item("toolOptions", obj({item("Md  ", enm("Mltp"))}))}),
                         desc({item("zeta", num(2))}), desc({})};
  FakePsd library;
  library.brushes = file;
  std::vector<float> progress;
  auto record = [&](float p) { progress.push_back(p); };
  auto never = [] { return false; };
  auto r = abr_map::read_abr_with({}, "G", quorvantis::io::InterruptHooks{never, record}, library);
  ASSERT_TRUE(r) << r.error();
  const std::vector<float> expected{0.1f, 0.1f, 0.325f, 0.55f, 0.775f, 1.0f};
  ASSERT_EQ(progress.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(progress[i], expected[i]) << i;
  EXPECT_EQ(r->warnings,
            (std::vector<std::string>{
                "a section was skipped",
                "texture pattern \"Linen\" is not embedded in the file; a procedural paper texture stands in",
                "tool blend modes stored with presets are not applied",
                "settings without a QuorVantis equivalent were ignored: Abcd, zeta"}));
  const auto& texture = r->presets[0].brush.texture;
  EXPECT_TRUE(texture.enabled);
  EXPECT_EQ(texture.pattern, brush::Pattern(brush::Procedural{}));
}

TEST(AbrMap, TipValues) {
  struct Case {
    std::vector<d::Item> brsh;
    float size, hardness, roundness, spacing, angle;
    bool spacing_enabled;
  };
  const Case cases[] = {
      {{item("Dmtr", num(8000))}, 5000, 1, 1, 0.25f, 0, true},
      {{item("Dmtr", num(0.2)), item("Hrdn", num(-5))}, 1, 0, 1, 0.25f, 0, true},
      {{item("Rndn", num(0)), item("Angl", num(-33.5))}, 20, 1, 0.01f, 0.25f, -33.5f, true},
      {{item("Spcn", num(2000)), item("Intr", flag(false))}, 20, 1, 1, 10, 0, false},
      {{item("Spcn", num(0)), item("Intr", num(0))}, 20, 1, 1, 0.01f, 0, true},
      {{item("Dmtr", num(NAN)), item("Hrdn", num(50))}, 20, 0.5f, 1, 0.25f, 0, true},
      {{item("Dmtr", d::Value{d::UnitFloat{{'#', 'P', 'x', 'l'}, 35}}), item("Dmtr", num(9))}, 35, 1, 1, 0.25f, 0, true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const auto s = one({item("Brsh", obj(c.brsh))});
    EXPECT_EQ(s.size, c.size) << i;
    EXPECT_EQ(s.hardness, c.hardness) << i;
    EXPECT_EQ(s.roundness, c.roundness) << i;
    EXPECT_EQ(s.spacing, c.spacing) << i;
    EXPECT_EQ(s.angle, c.angle) << i;
    EXPECT_EQ(s.spacing_enabled, c.spacing_enabled) << i;
  }
  // A sampled tip without a diameter keeps the stored size, shrunk or not.
  abr::AbrFile file;
  file.samples = {sample("big", 3000, 20)};
  const auto s = one({item("Brsh", obj({item("sampledData", txt(u"big"))}))}, nullptr, file);
  EXPECT_EQ(s.size, 3000.0f);
  EXPECT_EQ(std::get<brush::Sampled>(s.tip).tile.width, 2500u);
}

TEST(AbrMap, Dynamics) {
  struct Case {
    std::vector<d::Item> items;
    brush::Dynamic expected;
    bool noted;
  };
  using C = brush::Control;
  const Case cases[] = {
      {{item("bVTy", num(7))}, {0, C::Rotation, 25, 0}, true},
      {{item("bVTy", num(8))}, {0, C::Rotation, 25, 0}, false},
      {{item("bVTy", num(9))}, {0, C::Off, 25, 0}, false},
      {{item("bVTy", num(0))}, {0, C::Off, 25, 0}, false},
      {{item("bVTy", num(2.9))}, {0, C::PenPressure, 25, 0}, false},
      {{item("bVTy", num(5))}, {0, C::InitialDirection, 25, 0}, false},
      {{item("jitter", num(250))}, {2.5f, C::Off, 25, 0}, false},
      {{item("jitter", num(-4))}, {0, C::Off, 25, 0}, false},
      {{item("fStp", num(0))}, {0, C::Off, 1, 0}, false},
      {{item("fStp", num(20000))}, {0, C::Off, 9999, 0}, false},
      {{item("Mnm ", num(150))}, {0, C::Off, 25, 1}, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    abr::AbrFile file;
    abr_map::Mapper mapper(file);
    const d::Value v = obj(cases[i].items);
    EXPECT_EQ(mapper.dynamic(&v), cases[i].expected) << i;
    EXPECT_EQ(mapper.notes().size(), cases[i].noted ? 1u : 0u) << i;
  }
  abr::AbrFile file;
  abr_map::Mapper mapper(file);
  const d::Value not_object = num(3);
  EXPECT_EQ(mapper.dynamic(&not_object), brush::Dynamic{});
  EXPECT_EQ(mapper.dynamic(nullptr), brush::Dynamic{});

  // Gated sections stay at their defaults without their switch.
  const auto off = one({item("szVr", obj({item("jitter", num(50))})), item("useTipDynamics", flag(false))});
  EXPECT_EQ(off.shape_dynamics, brush::ShapeDynamics{});
  const auto on = one({item("useTipDynamics", flag(true)), item("szVr", obj({item("Mnm ", num(10))})),
                       item("minimumDiameter", num(30)), item("tiltScale", num(500)), item("flipX", flag(true))});
  EXPECT_TRUE(on.shape_dynamics.enabled);
  EXPECT_FLOAT_EQ(on.shape_dynamics.size.minimum, 0.3f);
  EXPECT_EQ(on.shape_dynamics.tilt_scale, 2.0f);
  EXPECT_TRUE(on.shape_dynamics.flip_x_jitter);
  EXPECT_FALSE(on.flip_x);

  const auto color = one({item("useColorDynamics", flag(true)), item("purity", num(-250)), item("H   ", num(25))});
  EXPECT_TRUE(color.color_dynamics.enabled && color.color_dynamics.per_tip);
  EXPECT_EQ(color.color_dynamics.purity, -1.0f);
  EXPECT_EQ(color.color_dynamics.hue_jitter, 0.25f);

  const auto scatter = one({item("useScatter", flag(true)), item("Cnt ", num(40)), item("bothAxes", flag(true))});
  EXPECT_EQ(scatter.scattering.count, 16u);
  EXPECT_TRUE(scatter.scattering.both_axes);
}

TEST(AbrMap, PoseAndToolOptions) {
  struct PoseCase {
    double tilt, angle;
    float tilt_out, rotation;
  };
  const PoseCase poses[] = {{100, -90, 90, 270}, {-150, 725, -90, 5}, {50, 360, 45, 0}};
  for (const PoseCase& c : poses) {
    const auto s = one({item("useBrushPose", flag(true)), item("brushPoseTiltX", num(c.tilt)),
                        item("brushPoseAngle", num(c.angle)), item("overridePoseTiltY", flag(true))});
    EXPECT_EQ(s.pose.tilt_x, c.tilt_out) << c.tilt;
    EXPECT_EQ(s.pose.rotation, c.rotation) << c.angle;
    EXPECT_EQ(s.pose.tilt_y, 0.0f);
    EXPECT_EQ(s.pose.pressure, 1.0f);
    EXPECT_TRUE(s.pose.override_tilt);
  }

  const auto flow = one({item("toolOptions", obj({item("flow", num(50))}))});
  EXPECT_EQ(flow.flow, 0.5f);
  EXPECT_EQ(flow.mixer, quorvantis::paint::mixer::MixerSettings{});
  const auto wet = one({item("toolOptions", obj({item("wet", num(80)), item("flow", num(50)), item("Mrgd", flag(true)),
                                                 item("Ld  ", num(300))}))});
  EXPECT_EQ(wet.mixer, (quorvantis::paint::mixer::MixerSettings{0.8f, 1.0f, 0.5f, 0.5f, true}));
  const auto smooth = one({item("toolOptions", obj({item("smoothing", flag(false)), item("smoothingValue", num(40)),
                                                    item("smoothingCatchup", flag(false))}))});
  EXPECT_EQ(smooth.smoothing.amount, 0.0f);
  EXPECT_FALSE(smooth.smoothing.catch_up);
  const auto smooth_on = one({item("toolOptions", obj({item("smoothingValue", num(40)), item("Opct", num(250))}))});
  EXPECT_FLOAT_EQ(smooth_on.smoothing.amount, 0.4f);
  EXPECT_EQ(smooth_on.opacity, 1.0f);

  std::vector<std::string> notes;
  one({item("toolOptions", obj({item("Md  ", enm("Nrml"))}))}, &notes);
  EXPECT_TRUE(notes.empty());

  abr::AbrFile file;
  const auto multiply = desc({item("toolOptions", obj({item("Md  ", enm("Mltp"))})), item("Rndm", num(1))});
  file.brush_settings = {multiply, multiply, desc({item("fooBar", flag(true)), item("useLegacy", flag(true))})};
  EXPECT_EQ(map(file).warnings,
            (std::vector<std::string>{"tool blend modes stored with presets are not applied",
                                      "settings without a QuorVantis equivalent were ignored: Rndm, fooBar"}));
}

TEST(AbrMap, TextureAndDualBrush) {
  EXPECT_EQ(abr_map::mask_mode(std::string("height")), brush::MaskMode::Height);
  EXPECT_EQ(abr_map::mask_mode(std::string("Hght")), brush::MaskMode::Height);
  EXPECT_EQ(abr_map::mask_mode(std::string("CDdg")), brush::MaskMode::ColorDodge);
  EXPECT_EQ(abr_map::mask_mode(std::string("Nrml")), std::nullopt);
  EXPECT_EQ(abr_map::mask_mode(std::nullopt), std::nullopt);

  abr::AbrFile file;
  psd::patterns::PsdPattern gray16;
  gray16.name = "Grain";
  gray16.id = "id-1";
  gray16.mode = 1;
  gray16.width = 2048;
  gray16.height = 1024;
  gray16.depth = 16;
  gray16.planes = {std::vector<std::uint8_t>(std::size_t(2048) * 1024 * 2, 0x80)};
  psd::patterns::PsdPattern rgb{"Red", "id-2", {{255}, {0}, {0}}, std::nullopt, std::nullopt, 3, 1, 1, 8};
  psd::patterns::PsdPattern indexed{"Pal", "id-3", {{1}}, std::vector<std::uint8_t>{0, 0, 0, 0, 255, 0}, std::nullopt,
                                    2, 1, 1, 8};
  psd::patterns::PsdPattern deep{"Odd", "id-4", {{1, 2, 3}}, std::nullopt, std::nullopt, 1, 1, 1, 24};
  file.patterns = {gray16, rgb, indexed, deep};
  struct Case {
    std::u16string id, name;
    std::uint32_t w, h;
    std::uint16_t first;
  };
  const Case cases[] = {{u"id-1", u"", 1024, 512, 0x8080},
                        {u"nope", u"Red", 1, 1, std::uint16_t(std::trunc(0.299f * 65535 + 0.5f))},
                        {u"id-3", u"", 1, 1, std::uint16_t(std::trunc(0.587f * 65535 + 0.5f))}};
  for (const Case& c : cases) {
    const auto s = one({item("useTexture", flag(true)),
                        item("Txtr", obj({item("Idnt", txt(c.id)), item("Nm  ", txt(c.name))}))},
                       nullptr, file);
    const auto* tile = std::get_if<brush::TilePattern>(&s.texture.pattern);
    ASSERT_TRUE(tile) << std::string(c.id.begin(), c.id.end());
    EXPECT_EQ(tile->tile.width, c.w);
    EXPECT_EQ(tile->tile.height, c.h);
    EXPECT_EQ(tile->tile.data.at(0), c.first);
  }
  std::vector<std::string> notes;
  const auto odd = one({item("useTexture", flag(true)), item("Txtr", obj({item("Idnt", txt(u"id-4"))}))}, &notes, file);
  EXPECT_EQ(odd.texture.pattern, brush::Pattern(brush::Procedural{}));
  EXPECT_EQ(notes, std::vector<std::string>{
                       "texture pattern \"id-4\" is not embedded in the file; a procedural paper texture stands in"});

  const auto dual = one({item("dualBrush", obj({item("useDualBrush", flag(true)), item("BlnM", enm("CBrn")),
                                               item("Brsh", obj({item("sampledData", txt(u"gone")),
                                                                 item("Dmtr", num(99)), item("Hrdn", num(40))})),
                                               item("Spcn", num(300)), item("Cnt ", num(3)),
                                               item("scatterDynamics", obj({item("jitter", num(120))}))}))},
                        &notes, file);
  EXPECT_TRUE(dual.dual_brush.enabled);
  EXPECT_EQ(dual.dual_brush.mode, brush::MaskMode::ColorBurn);
  EXPECT_TRUE(std::holds_alternative<brush::Round>(dual.dual_brush.tip));
  EXPECT_EQ(dual.dual_brush.size, 20.0f);
  EXPECT_FLOAT_EQ(dual.dual_brush.hardness, 0.4f);
  EXPECT_EQ(dual.dual_brush.spacing, 3.0f);
  EXPECT_EQ(dual.dual_brush.count, 3u);
  EXPECT_FLOAT_EQ(dual.dual_brush.scatter, 1.2f);
  EXPECT_EQ(notes, std::vector<std::string>{"a dual brush tip is missing from the file; a round tip stands in"});
  const auto gated = one({item("dualBrush", obj({item("useDualBrush", flag(false)), item("Flip", flag(true))}))});
  EXPECT_EQ(gated.dual_brush, brush::DualBrush{});
}

}  // namespace
}  // namespace qv_io_test
