// The open policy and its reports, soft proofs, the gamut mask and count,
// and the canvas's display table.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "color_test_support.h"
#include "engine_fixtures.h"
#include "quorvantis/cms/builtin.h"
#include "quorvantis/engine/color_cmds.h"
#include "quorvantis/engine/color_proof.h"
#include "quorvantis/engine/services.h"

namespace quorvantis::engine::color_cmds::proof_tests {
namespace {

using nlohmann::json;
namespace builtin = cms::builtin;
using color::ColorMode;
using color::SampleType;

using color_test::description_of;
using color_test::run;

// 64 x 16 pixels: saturated green on the left half (outside a press's
// gamut), mid grey on the right; transparent wherever `opaque` is false.
doc::Document swatches(bool opaque = true) {
  doc::Document d = doc::Document::create("swatches", 64, 16, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(doc::Layer::raster("L", qv_engine::kRgba8));
  if (opaque) {
    auto& s = std::get<raster::Surface>(d.layers[0].content);
    s.fill_rect({0, 0, 32, 16}, std::vector<float>{0, 1, 0, 1});
    s.fill_rect({32, 0, 64, 16}, std::vector<float>{0.5f, 0.5f, 0.5f, 1});
  }
  return d;
}

TEST(OpenPolicyTest, Reports) {
  const std::string srgb = description_of(builtin::Builtin::Srgb);
  const std::string p3 = description_of(builtin::Builtin::DisplayP3);
  const std::string sgray = description_of(builtin::Builtin::Sgray);
  struct Case {
    const char* name;
    ColorMode mode;
    SampleType depth;
    std::optional<builtin::Builtin> embedded;
    std::function<void(ColorSettings&)> settings;
    json report;
    std::optional<builtin::Builtin> tagged_after;  // none: no profile
    ColorMode mode_after;
  };
  const auto none = [](ColorSettings&) {};
  const Case cases[] = {
      {"untagged rgb, defaults", ColorMode::Rgb, SampleType::U8, std::nullopt, none,
       {{"action", "untagged"}, {"working", srgb}, {"policy", "preserve"}, {"ask", false}, {"missing", true}},
       std::nullopt, ColorMode::Rgb},
      {"untagged rgb gets a non-default working space", ColorMode::Rgb, SampleType::U8, std::nullopt,
       [](ColorSettings& s) {
         s.working_rgb = "display-p3";
         s.ask_on_missing = true;
       },
       {{"action", "assigned"}, {"working", p3}, {"policy", "preserve"}, {"ask", true}, {"missing", true}},
       builtin::Builtin::DisplayP3, ColorMode::Rgb},
      {"untagged with the policy off", ColorMode::Rgb, SampleType::U8, std::nullopt,
       [](ColorSettings& s) {
         s.working_rgb = "display-p3";
         s.policy_rgb = Policy::Off;
       },
       {{"action", "untagged"}, {"working", p3}, {"policy", "off"}, {"ask", false}, {"missing", true}}, std::nullopt,
       ColorMode::Rgb},
      {"identical copy of the working space", ColorMode::Rgb, SampleType::U8, builtin::Builtin::Srgb, none,
       {{"action", "kept"}, {"embedded", srgb}, {"working", srgb}, {"mismatch", false}, {"policy", "preserve"}},
       builtin::Builtin::Srgb, ColorMode::Rgb},
      {"linear light in a float document", ColorMode::Rgb, SampleType::F32, builtin::Builtin::LinearSrgb, none,
       {{"action", "kept"},
        {"embedded", description_of(builtin::Builtin::LinearSrgb)},
        {"working", srgb},
        {"mismatch", true},
        {"policy", "preserve"}},
       builtin::Builtin::LinearSrgb, ColorMode::Rgb},
      {"mismatch preserved", ColorMode::Rgb, SampleType::U8, builtin::Builtin::DisplayP3, none,
       {{"action", "kept"}, {"embedded", p3}, {"working", srgb}, {"mismatch", true}, {"policy", "preserve"},
        {"ask", true}},
       builtin::Builtin::DisplayP3, ColorMode::Rgb},
      {"mismatch discarded", ColorMode::Rgb, SampleType::U8, builtin::Builtin::DisplayP3,
       [](ColorSettings& s) {
         s.policy_rgb = Policy::Off;
         s.ask_on_mismatch = false;
       },
       {{"action", "discarded"}, {"embedded", p3}, {"working", srgb}, {"mismatch", true}, {"policy", "off"},
        {"ask", false}},
       std::nullopt, ColorMode::Rgb},
      {"indexed mismatch converted", ColorMode::Indexed, SampleType::U8, builtin::Builtin::DisplayP3,
       [](ColorSettings& s) { s.policy_rgb = Policy::Convert; },
       {{"action", "converted"}, {"embedded", p3}, {"working", srgb}, {"mismatch", true}, {"policy", "convert"},
        {"ask", true}},
       builtin::Builtin::Srgb, ColorMode::Rgb},
      {"grayscale embedding an rgb profile is untagged", ColorMode::Grayscale, SampleType::U8,
       builtin::Builtin::DisplayP3, none,
       {{"action", "untagged"}, {"working", sgray}, {"policy", "preserve"}, {"ask", false}, {"missing", true}},
       builtin::Builtin::DisplayP3, ColorMode::Grayscale},
      {"lab is always kept", ColorMode::Lab, SampleType::U8, builtin::Builtin::Srgb,
       [](ColorSettings& s) { s.policy_rgb = Policy::Off; }, {{"action", "kept"}}, builtin::Builtin::Srgb,
       ColorMode::Lab},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColorState state;
    c.settings(state.settings);
    doc::Document d = doc::Document::create("d", 8, 8, c.mode, c.depth);
    d.layers.push_back(doc::Layer::raster("L", d.layer_format()));
    if (c.mode == ColorMode::Indexed) d.color_table = doc::mode::ColorTable{{{1, 2, 3}}, std::nullopt};
    if (c.embedded) d.icc_profile = builtin::profile(*c.embedded)->to_bytes();
    EXPECT_EQ(state.open_policy(d), c.report);
    EXPECT_EQ(d.mode, c.mode_after);
    if (c.tagged_after) {
      ASSERT_TRUE(d.icc_profile);
      EXPECT_EQ(*d.icc_profile, *builtin::profile(*c.tagged_after)->to_bytes());
    } else {
      EXPECT_FALSE(d.icc_profile);
    }
    if (c.mode_after != c.mode) EXPECT_FALSE(d.color_table);
  }
}

// The default working CMYK space is the stock FOGRA39 condition, not the
// built-in coated CMYK default of the mode.
TEST(OpenPolicyTest, CmykUnderTheStockFogra39) {
  const ProfilePtr fogra = stock_profile("fogra39");
  const std::string coated = description_of(builtin::Builtin::CoatedCmyk);
  const auto cmyk_doc = [](std::optional<builtin::Builtin> embedded) {
    doc::Document d = doc::Document::create("d", 8, 8, ColorMode::Cmyk, SampleType::U8);
    d.layers.push_back(doc::Layer::raster("L", d.layer_format()));
    std::get<raster::Surface>(d.layers[0].content).fill_rect({0, 0, 8, 8}, std::vector<float>{0.2f, 0.5f, 0.7f, 0.1f, 1});
    if (embedded) d.icc_profile = builtin::profile(*embedded)->to_bytes();
    return d;
  };

  ColorState defaults;
  doc::Document untagged = cmyk_doc(std::nullopt);
  EXPECT_EQ(defaults.open_policy(untagged), (json{{"action", "assigned"},
                                                  {"working", fogra->description},
                                                  {"policy", "preserve"},
                                                  {"ask", false},
                                                  {"missing", true}}));
  ASSERT_TRUE(untagged.icc_profile);
  EXPECT_EQ(*untagged.icc_profile, *fogra->to_bytes());

  ColorState converting;
  converting.settings.policy_cmyk = Policy::Convert;
  doc::Document tagged = cmyk_doc(builtin::Builtin::CoatedCmyk);
  std::vector<float> before(5), px(5);
  tagged.layers[0].surface()->read_pixel(3, 3, before);
  EXPECT_EQ(converting.open_policy(tagged), (json{{"action", "converted"},
                                                  {"embedded", coated},
                                                  {"working", fogra->description},
                                                  {"mismatch", true},
                                                  {"policy", "convert"},
                                                  {"ask", true}}));
  EXPECT_EQ(tagged.mode, ColorMode::Cmyk);
  ASSERT_TRUE(tagged.icc_profile);
  EXPECT_EQ(*tagged.icc_profile, *fogra->to_bytes());
  tagged.layers[0].surface()->read_pixel(3, 3, px);
  EXPECT_NE(px, before) << "the inks are separated again for FOGRA39";
  EXPECT_EQ(px[4], 1.0f);
}

TEST(OpenPolicyTest, Merge) {
  EXPECT_EQ(merge(json{{"a", 1}, {"b", 2}}, json{{"b", 3}, {"c", 4}}), (json{{"a", 1}, {"b", 3}, {"c", 4}}));
  EXPECT_EQ(merge(json{{"a", 1}}, json(5)), (json{{"a", 1}}));
  EXPECT_EQ(merge(json::array({1}), json{{"b", 3}}), json::array({1}));
}

TEST(ProofStateTest, ViewsAndPreviews) {
  ColorState state;
  const doc::DocId id{41};
  const ProofView fresh = state.proof(id);
  EXPECT_EQ(fresh.setup.profile_name, "fogra39");
  EXPECT_EQ(fresh.setup.profile, stock_profile("fogra39"));
  EXPECT_EQ(fresh.setup.intent, cms::Intent::RelativeColorimetric);
  EXPECT_TRUE(fresh.setup.bpc);
  EXPECT_FALSE(fresh.setup.simulate_paper || fresh.proof_colors || fresh.gamut_warning);
  EXPECT_EQ(fresh.gamut_threshold, 4.0f);
  EXPECT_TRUE(state.proof_views.empty());  // reading stores nothing
  state.proof_mut(id).proof_colors = true;
  EXPECT_TRUE(state.proof(id).proof_colors);
  EXPECT_EQ(state.proof_views.size(), 1u);

  struct Case {
    const char* name;
    SampleType depth;
    std::optional<proof_sim::HdrPreview> entry;
    bool applies;
  };
  const Case cases[] = {
      {"16-bit with an entry", SampleType::U16, proof_sim::HdrPreview{0.5f, 1.0f}, false},
      {"float without an entry", SampleType::F32, std::nullopt, false},
      {"neutral", SampleType::F32, proof_sim::HdrPreview{0.0f, 1.0f}, false},
      {"highlight compression", SampleType::F32,
       proof_sim::HdrPreview{0.5f, 1.0f, proof_sim::HdrMethod::HighlightCompression}, true},
      {"highlight compression at exposure 0, gamma 1", SampleType::F32,
       proof_sim::HdrPreview{0.0f, 1.0f, proof_sim::HdrMethod::HighlightCompression}, true},
      {"exposure", SampleType::F32, proof_sim::HdrPreview{0.5f, 1.0f}, true},
      {"gamma", SampleType::F32, proof_sim::HdrPreview{0.0f, 2.2f}, true},
      {"NaN exposure", SampleType::F32, proof_sim::HdrPreview{std::nanf(""), 1.0f}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColorState s;
    doc::Document d = doc::Document::create("d", 4, 4, ColorMode::Rgb, c.depth);
    if (c.entry) s.hdr_previews[d.id] = *c.entry;
    EXPECT_EQ(s.hdr_preview(d).has_value(), c.applies);
  }
}

TEST(ProofCommandsTest, SetupAndColors) {
  Session s;
  for (const char* id : {"view.proofSetup", "view.proofColors", "view.gamutWarning"}) {
    auto r = run(s, id, json::object());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), std::string("command `") + id + "` is not available right now: no document open");
  }
  s.add_document(swatches(), std::nullopt);
  const doc::DocId id = s.active_state()->document()->id;
  const std::uint64_t revision = s.active_state()->revision;

  EXPECT_EQ(run(s, "view.proofColors", nullptr).value(),
            (json{{"on", true}, {"profile", stock_profile("fogra39")->description}}));
  EXPECT_EQ(run(s, "view.proofColors", {{"on", "yes"}}).value()["on"], false);  // not a boolean: toggles
  EXPECT_EQ(run(s, "view.proofColors", {{"on", true}}).value()["on"], true);

  auto setup = run(s, "view.proofSetup", {{"profile", "srgb"}, {"bpc", "yes"}, {"simulatePaper", true}});
  ASSERT_TRUE(setup.has_value()) << setup.error().message();
  EXPECT_EQ(*setup, (json{{"profile", description_of(builtin::Builtin::Srgb)},
                          {"intent", "perceptual"},
                          {"bpc", true},
                          {"simulatePaper", true},
                          {"proofColors", true}}));
  EXPECT_EQ(s.color.proof(id).setup.profile_name, "srgb");

  auto refused = run(s, "view.proofSetup", {{"intent", "vivid"}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "unknown intent `vivid` (perceptual|relative|saturation|absolute)");
  EXPECT_EQ(s.color.proof(id).setup.profile_name, "srgb");  // nothing stored

  ASSERT_TRUE(run(s, "view.proofSetup", {{"intent", "saturation"}}).has_value());
  const ProofView view = s.color.proof(id);
  EXPECT_EQ(view.setup.profile_name, "working-cmyk");
  EXPECT_EQ(view.setup.profile, s.color.working(ColorMode::Cmyk));
  EXPECT_EQ(view.setup.intent, cms::Intent::Saturation);
  EXPECT_FALSE(view.setup.simulate_paper);
  EXPECT_TRUE(view.proof_colors);
  // View commands change neither the document nor its history.
  EXPECT_EQ(s.active_state()->revision, revision);
}

TEST(ProofCommandsTest, GamutWarningCounts) {
  Session s;
  s.add_document(swatches(), std::nullopt);
  const doc::DocId id = s.active_state()->document()->id;
  const std::string press = stock_profile("fogra39")->description;

  auto first = run(s, "view.gamutWarning", json::object());
  ASSERT_TRUE(first.has_value()) << first.error().message();
  EXPECT_EQ((*first)["on"], true);
  EXPECT_EQ((*first)["profile"], press);
  EXPECT_EQ((*first)["threshold"], 4.0);
  EXPECT_EQ((*first)["outOfGamut"], 32 * 16);  // the green half
  EXPECT_DOUBLE_EQ((*first)["fraction"].get<double>(), 0.5);

  // Against sRGB for one call, nothing is out of gamut; then the press again.
  auto once = run(s, "view.gamutWarning", {{"on", true}, {"profile", "srgb"}});
  EXPECT_EQ((*once)["profile"], description_of(builtin::Builtin::Srgb));
  EXPECT_EQ((*once)["outOfGamut"], 0);
  EXPECT_EQ(run(s, "view.gamutWarning", {{"on", true}}).value()["profile"], press);

  // A negative threshold stores 0: every opaque colour that moves at all counts.
  auto zero = run(s, "view.gamutWarning", {{"threshold", -3}});
  EXPECT_EQ((*zero)["on"], false);
  EXPECT_EQ((*zero)["threshold"], 0.0);
  EXPECT_GE((*zero)["outOfGamut"].get<int>(), 32 * 16);
  EXPECT_EQ(s.color.proof(id).gamut_threshold, 0.0f);

  // An override that does not resolve fails after the switch and threshold are stored.
  auto bad = run(s, "view.gamutWarning", {{"threshold", 7}, {"profile", "nowhere"}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(s.color.proof(id).gamut_warning);
  EXPECT_EQ(s.color.proof(id).gamut_threshold, 7.0f);

  Session empty;
  empty.add_document(swatches(false), std::nullopt);
  auto clear = run(empty, "view.gamutWarning", {{"threshold", 0}});
  EXPECT_EQ((*clear)["outOfGamut"], 0);
  EXPECT_EQ((*clear)["fraction"], 0.0);
}

TEST(ProofCommandsTest, GamutMask) {
  const doc::Document d = swatches();
  auto mask = gamut_mask(d, ProofSetup::default_(), 4.0f);
  ASSERT_TRUE(mask.has_value()) << mask.error().message();
  ASSERT_EQ(mask->mask.size(), 64u * 16u);
  EXPECT_EQ(mask->count, 32u * 16u);
  for (std::size_t y : {0u, 15u}) {
    EXPECT_EQ(mask->mask[y * 64 + 0], 255);
    EXPECT_EQ(mask->mask[y * 64 + 31], 255);
    EXPECT_EQ(mask->mask[y * 64 + 32], 0);
  }
}

TEST(CanvasTableTest, PlainProofAndGamutTables) {
  ColorState state;
  const doc::Document d = swatches();
  // The plain view of an sRGB document needs no conversion.
  auto plain = state.canvas_lut_with(d, 33, false, std::nullopt);
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plain->has_value());

  struct Case {
    const char* name;
    bool proof_colors;
    bool gamut_warning;
    std::size_t n;
    std::size_t cells;
  };
  const Case cases[] = {
      {"proof colours", true, false, 33, 33 * 33 * 33},
      {"gamut warning alone", false, true, 17, 17 * 17 * 17},
      {"both at n = 1", true, true, 1, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColorState s;
    ProofView& view = s.proof_mut(d.id);
    view.proof_colors = c.proof_colors;
    view.gamut_warning = c.gamut_warning;
    auto table = s.canvas_lut_with(d, c.n, false, std::nullopt);
    ASSERT_TRUE(table.has_value()) << table.error().message();
    ASSERT_TRUE(table->has_value());
    const std::vector<std::uint8_t>& t = **table;
    ASSERT_EQ(t.size(), c.cells * 4);
    const std::size_t n = c.n < 3 ? 2 : c.n;
    const std::size_t green = (n - 1) * n;  // r = 0, g = n - 1, b = 0
    std::size_t flagged = 0;
    for (std::size_t i = 3; i < t.size(); i += 4) flagged += t[i] == 255;
    if (c.gamut_warning) {
      EXPECT_EQ(t[green * 4 + 3], 255);
      EXPECT_EQ(t[t.size() - 1], 0);  // white is the paper
      EXPECT_LT(flagged, c.cells);
    } else {
      EXPECT_EQ(flagged, 0u);
    }
    // Proofed through the press, pure green comes out duller.
    if (c.proof_colors) EXPECT_LT(t[green * 4 + 1], 250);
  }
}

TEST(CanvasTableTest, DisplayTransformCache) {
  ColorState state;
  const doc::Document d = swatches();
  state.proof_mut(d.id).proof_colors = true;
  auto a = state.display_transform_for(d, std::nullopt);
  ASSERT_TRUE(a.has_value()) << a.error().message();
  EXPECT_EQ(*state.display_transform_for(d, std::nullopt), *a);  // built once
  state.proof_mut(d.id).setup.simulate_paper = true;
  EXPECT_NE(*state.display_transform_for(d, std::nullopt), *a);
  EXPECT_EQ(state.display_transforms->size(), 2u);

  DisplayTransformCache cache;
  const auto t = *a;
  for (std::uint64_t k = 0; k < 33; ++k) cache.insert({k, 0, std::nullopt}, t);
  EXPECT_EQ(cache.size(), 33u);
  EXPECT_EQ(cache.find({5, 0, std::nullopt}), t);
  cache.insert({99, 0, std::nullopt}, t);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.find({5, 0, std::nullopt}), nullptr);
}

// The intents a profile serves as a destination follow its PCS-to-device
// tables; "lut" its device-to-PCS ones.
TEST(ProfileObjectsTest, TablesGiveIntentsAndLut) {
  struct Case {
    const char* name;
    std::vector<int> dropped_b2a;
    bool drop_a2b;
    json intents;
    bool lut;
  };
  const Case cases[] = {
      {"all tables", {}, false, {"perceptual", "relative", "saturation", "absolute"}, true},
      {"printer without saturation", {2}, false, {"perceptual", "relative", "absolute"}, true},
      {"colorimetric only", {0, 2}, false, {"relative", "absolute"}, true},
      {"saturation only", {0, 1}, false, {"saturation"}, true},
      {"no PCS-to-device tables", {0, 1, 2}, true, {"perceptual", "relative", "saturation", "absolute"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cms::profile::Profile p = *builtin::profile(builtin::Builtin::CoatedCmyk);
    for (int i : c.dropped_b2a) p.b2a[static_cast<std::size_t>(i)].reset();
    if (c.drop_a2b)
      for (auto& t : p.a2b) t.reset();
    const json o = profile_json(p);
    EXPECT_EQ(o["intents"], c.intents);
    EXPECT_EQ(o["lut"], c.lut);
    EXPECT_EQ(o["colorSpace"], "Cmyk");
    EXPECT_EQ(o["class"], "Output");
  }
}

}  // namespace
}  // namespace quorvantis::engine::color_cmds::proof_tests
