#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine_fixtures.h"
#include "quorvantis/cms/builtin.h"
#include "quorvantis/compose/pixel_blend.h"
#include "quorvantis/engine/color_cmds.h"
#include "quorvantis/engine/color_convert.h"
#include "quorvantis/engine/services.h"

namespace quorvantis::engine::color_cmds {
namespace {

using nlohmann::json;
namespace builtin = cms::builtin;
using color::ColorMode;

std::string description_of(builtin::Builtin b) { return std::string(builtin::description(b)); }

// A temporary folder removed with the test.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "qv_colorcmds_XXXXXX").string();
    path = ::mkdtemp(templ.data());
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

// ---- settings record ---------------------------------------------------------

struct ReadCase {
  const char* name;
  const char* input;
  std::function<void(ColorSettings&)> expected;  // null: the read fails
  const char* error = "";
};

TEST(ColorSettingsTest, ReaderTable) {
  const ReadCase cases[] = {
      {"empty object", "{}", [](ColorSettings&) {}},
      {"one policy", R"({"policyCmyk":"convert"})", [](ColorSettings& s) { s.policy_cmyk = Policy::Convert; }},
      {"integer gamma", R"({"blendTextGamma":3})", [](ColorSettings& s) { s.blend_text_gamma = 3.0f; }},
      {"unknown keys skipped", R"({"nope":1,"intent":"whatever"})", [](ColorSettings& s) { s.intent = "whatever"; }},
      {"array form", R"(["a","b"])",
       [](ColorSettings& s) {
         s.working_rgb = "a";
         s.working_cmyk = "b";
       }},
      {"boolean gamma", R"({"blendTextGamma":true})", nullptr, "invalid type: boolean `true`, expected f32"},
      {"gamma beyond f32", R"({"blendTextGamma":1e39})", nullptr, "invalid value: floating point `1000000000000000000000000000000000000000.0`, expected f32"},
      {"negative beyond f32", R"({"blendTextGamma":-1e39})", nullptr,
       "invalid value: floating point `-1000000000000000000000000000000000000000.0`, expected f32"},
      {"unknown policy", R"({"policyRgb":"keep"})", nullptr,
       "unknown variant `keep`, expected one of `preserve`, `convert`, `off`"},
      {"flag as text", R"({"bpc":"yes"})", nullptr, "invalid type: string \"yes\", expected a boolean"},
      {"number", "5", nullptr, ""},
      {"fifteen values", R"(["srgb","fogra39","sgray","preserve","preserve","preserve",true,true,false,"perceptual",true,true,1.45,"auto",1])",
       nullptr, ""},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = settings_from_json(json::parse(c.input));
    if (c.expected) {
      ASSERT_TRUE(r.has_value()) << r.error();
      ColorSettings want;
      c.expected(want);
      EXPECT_EQ(*r, want);
    } else {
      ASSERT_FALSE(r.has_value());
      if (*c.error) {
        EXPECT_EQ(r.error(), c.error);
      }
    }
  }
}

TEST(ColorSettingsTest, WriterWidensGammaAndRoundTrips) {
  ColorSettings s;
  s.policy_gray = Policy::Off;
  s.monitor_profile = "/tmp/x.icc";
  const json v = settings_to_json(s);
  EXPECT_EQ(v.size(), 14u);
  EXPECT_EQ(v["blendTextGamma"].get<double>(), 1.4500000476837158);
  EXPECT_EQ(v["policyGray"], "off");
  EXPECT_EQ(settings_from_json(v), s);
}

struct GammaGuard {
  ~GammaGuard() { compose::pixel_blend::set_text_gamma(1.45f); }
};

TEST(ColorSettingsTest, PreferencesFileLoading) {
  GammaGuard guard;
  struct Case {
    const char* name;
    const char* file;
    float gamma_before;
    std::function<void(ColorSettings&)> expected;
    float text_gamma;
  };
  const Case cases[] = {
      {"gamma clamped", R"({"colorSettings":{"blendTextGamma":3}})", 1.45f,
       [](ColorSettings& s) { s.blend_text_gamma = 3.0f; }, 2.2f},
      {"unreadable value gives defaults", R"({"colorSettings":5})", 1.45f, [](ColorSettings&) {}, 1.45f},
      // Read as infinity, this was written back as null and lost every
      // setting at the next start.
      {"gamma beyond f32 gives defaults", R"({"colorSettings":{"blendTextGamma":1e39,"policyRgb":"off"}})", 1.45f,
       [](ColorSettings&) {}, 1.45f},
      {"absent key leaves settings", R"({"general":{}})", 1.8f,
       [](ColorSettings& s) { s.intent = "saturation"; }, 1.8f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    compose::pixel_blend::set_text_gamma(c.gamma_before);
    ColorSettings s;
    s.intent = "saturation";
    load_from_preferences_text(s, c.file);
    ColorSettings want;
    c.expected(want);
    EXPECT_EQ(s, want);
    EXPECT_EQ(compose::pixel_blend::text_gamma(), c.text_gamma);
  }
}

TEST(ColorSettingsTest, PreferencesTextCarriesSettings) {
  GammaGuard guard;
  ColorSettings s;
  s.working_cmyk = "coated-cmyk";
  s.blend_text_gamma = 2.0f;
  for (std::string text : {std::string(R"({"general":{"a":1}})"), std::string("{}")}) {
    append_to_preferences_text(text, s);
    const json file = json::parse(text);
    EXPECT_EQ(file["colorSettings"]["workingCmyk"], "coated-cmyk");
    ColorSettings back;
    load_from_preferences_text(back, text);
    EXPECT_EQ(back, s);
  }
}

TEST(ColorSettingsTest, DottedPathsReadBackAndValidate) {
  GammaGuard guard;
  struct Case {
    const char* path;
    json value;
    const char* error;  // empty: accepted
  };
  const Case cases[] = {
      {"colorSettings.blendTextGamma", json::parse("1e39"), "invalid value: floating point `1000000000000000000000000000000000000000.0`, expected f32"},
      {"colorSettings.blendTextGamma", true, "invalid type: boolean `true`, expected f32"},
      {"colorSettings.workingRgb", "fogra39", "working space `fogra39` is Cmyk, not Rgb"},
      {"colorSettings.workingGray", "srgb", "working space `srgb` is Rgb, not Gray"},
      {"colorSettings.workingCmyk", "document", "no active document"},
      {"colorSettings.monitorProfile", "sgray", "monitor profile `sgray` is Gray, not RGB"},
      {"colorSettings.intent", "vivid", "unknown intent `vivid` (perceptual|relative|saturation|absolute)"},
      {"colorSettings", json::object({{"workingRgb", "nothing"}}),
       "unknown profile `nothing` (built-ins: srgb, display-p3, adobe-rgb-compat, prophoto-compat, linear-srgb, "
       "rec2020, gray-gamma-2.2, sgray, lab-d50, coated-cmyk, fogra39, fogra29, fogra47, fogra28, or a path to an "
       ".icc file)"},
      {"colorSettings.monitorProfile", "", ""},
      {"colorSettings.workingRgb", "working", ""},
      {"colorSettings.intent", "Relative-Colorimetric", ""},
      {"colorSettings.blendTextGamma", 0.5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " = " + c.value.dump());
    ColorSettings s;
    s.dither = false;
    const ColorSettings before = s;
    auto r = set_settings_path(s, c.path, c.value);
    if (*c.error) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.error);
      EXPECT_EQ(s, before);
    } else {
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(settings_to_json(s)[std::string(c.path).substr(14)], json(c.value).is_number()
                                                                        ? json(static_cast<double>(c.value.get<float>()))
                                                                        : c.value);
    }
  }
  ColorSettings s;
  ASSERT_TRUE(set_settings_path(s, "colorSettings.blendTextGamma", 0.5));
  EXPECT_EQ(compose::pixel_blend::text_gamma(), 1.0f);
}

// ---- profile resolution -------------------------------------------------------

TEST(ProfileResolutionTest, NamesAndMessages) {
  struct Case {
    const char* id;
    std::optional<ColorMode> mode;
    std::optional<std::string> profile;  // the description; none: fails with `error`
    const char* error;
  };
  const std::string unknown_tail =
      "` (built-ins: srgb, display-p3, adobe-rgb-compat, prophoto-compat, linear-srgb, rec2020, gray-gamma-2.2, "
      "sgray, lab-d50, coated-cmyk, fogra39, fogra29, fogra47, fogra28, or a path to an .icc file)";
  const Case cases[] = {
      {"working", std::nullopt, description_of(builtin::Builtin::Srgb), ""},
      {"default", ColorMode::Duotone, description_of(builtin::Builtin::Sgray), ""},
      {"working-cmyk", ColorMode::Rgb, description_of(builtin::Builtin::CoatedCmyk), ""},
      {"workingGray", std::nullopt, description_of(builtin::Builtin::Sgray), ""},
      {"SRGB", std::nullopt, description_of(builtin::Builtin::Srgb), ""},
      {"lab-d50", std::nullopt, description_of(builtin::Builtin::LabD50), ""},
      {"FOGRA39", std::nullopt, "FOGRA39L Coated", ""},
      {"Working-CMYK", std::nullopt, std::nullopt, "unknown profile `Working-CMYK"},
      {"FOGRA39.icc", std::nullopt, std::nullopt, "cannot read profile `FOGRA39.icc`: No such file or directory"},
      {"/dev/zero", std::nullopt, std::nullopt, "cannot read profile `/dev/zero`: not a regular file"},
      {"/", std::nullopt, std::nullopt, "cannot read profile `/`: not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto r = resolve_profile(c.id, nullptr, c.mode);
    if (c.profile) {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_EQ((*r)->description, *c.profile);
    } else {
      ASSERT_FALSE(r.has_value());
      std::string want = c.error;
      if (want.starts_with("unknown")) want += unknown_tail;
      EXPECT_EQ(r.error().message(), want);
    }
  }
  auto doc_less = resolve_profile("document", nullptr, std::nullopt);
  ASSERT_FALSE(doc_less.has_value());
  EXPECT_TRUE(doc_less.error().is<EngineError::NoDocument>());
}

TEST(ProfileResolutionTest, SharingOfBuiltinAndStockProfiles) {
  EXPECT_NE(*resolve_profile("srgb", nullptr, std::nullopt), *resolve_profile("srgb", nullptr, std::nullopt));
  EXPECT_EQ(*resolve_profile("fogra39", nullptr, std::nullopt), *resolve_profile("Fogra39", nullptr, std::nullopt));
  EXPECT_NE(stock_profile("fogra39"), stock_profile("fogra29"));
  EXPECT_EQ(stock_profile("fogra40"), nullptr);
}

// Profile paths are opened without blocking and read only when they are
// regular files of at most 64 MiB: a FIFO held the caller forever and
// /dev/zero exhausted memory.
TEST(ProfileResolutionTest, ProfileFilesAreReadSafely) {
  TempDir dir;
  const std::string fifo = (dir.path / "pipe.icc").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = (dir.path / "big.icc").string();
  {
    std::ofstream(big).put('x');
    std::filesystem::resize_file(big, 65ull << 20);
  }
  const std::string good = (dir.path / "rgb.icm").string();
  {
    auto bytes = builtin::profile(builtin::Builtin::DisplayP3)->to_bytes();
    std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  }
  const std::string junk = (dir.path / "junk.icc").string();
  std::ofstream(junk) << "not a profile";

  struct Case {
    std::string path;
    std::string error;  // empty: resolves
  };
  const Case cases[] = {
      {fifo, "cannot read profile `" + fifo + "`: not a regular file"},
      {"/dev/zero", "cannot read profile `/dev/zero`: not a regular file"},
      {big, "cannot read profile `" + big + "`: larger than 64 MiB"},
      {junk, "colour management: " + cms::profile::Profile::parse(std::span<const std::uint8_t>(
                                          reinterpret_cast<const std::uint8_t*>("not a profile"), 13))
                                          .error()
                                          .message()},
      {good, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = resolve_profile(c.path, nullptr, std::nullopt);
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_EQ((*r)->description, description_of(builtin::Builtin::DisplayP3));
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

doc::Document document_with(ColorMode mode, std::optional<builtin::Builtin> embedded) {
  doc::Document d;
  d.mode = mode;
  if (embedded) {
    auto bytes = builtin::profile(*embedded)->to_bytes();
    d.icc_profile = std::make_shared<const std::vector<std::uint8_t>>(*bytes);
  }
  return d;
}

TEST(ProfileResolutionTest, DocumentAndCompositeProfiles) {
  struct Case {
    const char* name;
    ColorMode mode;
    std::optional<builtin::Builtin> embedded;
    builtin::Builtin document;
    std::optional<builtin::Builtin> composite;  // none: the RGB form of a grey profile
  };
  const Case cases[] = {
      {"lab with rgb profile", ColorMode::Lab, builtin::Builtin::AdobeRgbCompat, builtin::Builtin::LabD50,
       builtin::Builtin::Srgb},
      {"rgb with its profile", ColorMode::Rgb, builtin::Builtin::Rec2020, builtin::Builtin::Rec2020,
       builtin::Builtin::Rec2020},
      {"cmyk renders to srgb", ColorMode::Cmyk, builtin::Builtin::CoatedCmyk, builtin::Builtin::CoatedCmyk,
       builtin::Builtin::Srgb},
      {"indexed without profile", ColorMode::Indexed, std::nullopt, builtin::Builtin::Srgb, builtin::Builtin::Srgb},
      {"grayscale", ColorMode::Grayscale, builtin::Builtin::GrayGamma22, builtin::Builtin::GrayGamma22, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const doc::Document d = document_with(c.mode, c.embedded);
    EXPECT_EQ(document_profile(d)->description, description_of(c.document));
    auto via_resolver = resolve_profile("document", &d, std::nullopt);
    ASSERT_TRUE(via_resolver.has_value());
    EXPECT_EQ((*via_resolver)->description, description_of(c.document));
    const ProfilePtr composite = composite_profile(d);
    if (c.composite) {
      EXPECT_EQ(composite->description, description_of(*c.composite));
    } else {
      EXPECT_EQ(composite->color_space, cms::profile::ColorSpace::Rgb);
      EXPECT_EQ(composite->description, description_of(c.document) + " (as RGB)");
    }
  }
}

TEST(ProfileResolutionTest, ParsedProfilesAreCachedPerBuffer) {
  reset_profile_cache();
  doc::Document a = document_with(ColorMode::Rgb, builtin::Builtin::DisplayP3);
  doc::Document b = document_with(ColorMode::Rgb, builtin::Builtin::DisplayP3);
  doc::Document a_copy = a;
  const ProfilePtr pa = document_profile(a);
  EXPECT_EQ(document_profile(a_copy), pa);
  EXPECT_EQ(profile_cache_entries(), 1u);
  EXPECT_NE(document_profile(b), pa);
  EXPECT_EQ(profile_cache_entries(), 2u);
  a.icc_profile.reset();
  a_copy.icc_profile.reset();
  EXPECT_EQ(profile_cache_entries(), 1u);
  reset_profile_cache();
}

// ---- colour state ----------------------------------------------------------------

TEST(ColorStateTest, WorkingSpacesFollowTheSettings) {
  ColorState state;
  state.settings.working_cmyk = "srgb";       // wrong colour space
  state.settings.working_rgb = "display-p3";  // used
  state.settings.working_gray = "nothing";    // unresolvable
  struct Case {
    const char* id;
    std::optional<ColorMode> mode;
    builtin::Builtin profile;
  };
  const Case cases[] = {
      {"working", std::nullopt, builtin::Builtin::DisplayP3},
      {"default", ColorMode::Multichannel, builtin::Builtin::DisplayP3},
      {"working", ColorMode::Cmyk, builtin::Builtin::CoatedCmyk},
      {"working-cmyk", ColorMode::Rgb, builtin::Builtin::CoatedCmyk},
      {"workingGray", std::nullopt, builtin::Builtin::Sgray},
      {"working-rgb", ColorMode::Lab, builtin::Builtin::DisplayP3},
      {"working", ColorMode::Lab, builtin::Builtin::LabD50},
      {"srgb", ColorMode::Cmyk, builtin::Builtin::Srgb},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto r = state.resolve(c.id, nullptr, c.mode);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ((*r)->description, description_of(c.profile));
  }
  EXPECT_EQ(state.working(ColorMode::Duotone)->description, description_of(builtin::Builtin::Sgray));
  // The default working CMYK space is the stock profile.
  EXPECT_EQ(ColorState{}.working(ColorMode::Cmyk), stock_profile("fogra39"));
  auto unknown = state.resolve("Working-CMYK", nullptr, std::nullopt);
  EXPECT_FALSE(unknown.has_value());
}

}  // namespace
}  // namespace quorvantis::engine::color_cmds


namespace quorvantis::engine::color_cmds {
namespace {

std::expected<json, EngineError> run(Session& s, std::string_view id, const json& params) {
  auto r = s.dispatch(id, params, false);
  if (!r) return std::unexpected(r.error());
  return std::get<Dispatched::Reply>(r->value).value.get();
}

TEST(ColorCommandsTest, ColorSettingsCommand) {
  GammaGuard guard;
  struct Case {
    const char* name;
    json params;
    std::function<void(ColorSettings&)> expected;  // null: refused with `error`
    std::string error;
  };
  const std::string prefix = "invalid parameters for `edit.colorSettings`: ";
  const Case cases[] = {
      {"empty object", json::object(), [](ColorSettings&) {}},
      {"null", nullptr, [](ColorSettings&) {}},
      {"reset then one key", {{"reset", true}, {"workingRgb", "display-p3"}},
       [](ColorSettings& s) {
         s = ColorSettings{};
         s.working_rgb = "display-p3";
       }},
      {"policy alias", {{"policyRgb", "convertToWorking"}}, [](ColorSettings& s) { s.policy_rgb = Policy::Convert; }},
      {"policy of wrong type ignored", {{"policyRgb", 3}}, [](ColorSettings&) {}},
      {"intent canonical", {{"intent", "Relative Colorimetric"}}, [](ColorSettings& s) { s.intent = "relative"; }},
      {"gamma false", {{"blendTextGamma", false}}, [](ColorSettings& s) { s.blend_text_gamma = 1.0f; }},
      {"unknown policy", {{"policyRgb", "never"}}, nullptr, prefix + "`policyRgb` must be preserve|convert|off"},
      {"gamma out of range", {{"blendTextGamma", 2.5}}, nullptr, prefix + "`blendTextGamma` must be 1.0..2.2 or a bool"},
      {"gamma as text", {{"blendTextGamma", "1.5"}}, nullptr, prefix + "`blendTextGamma` must be 1.0..2.2 or a bool"},
      {"unknown intent", {{"intent", "vivid"}}, nullptr,
       prefix + "unknown intent `vivid` (perceptual|relative|saturation|absolute)"},
      {"wrong working space", {{"workingCmyk", "srgb"}}, nullptr, prefix + "working space `srgb` is Rgb, not Cmyk"},
      {"missing monitor file", {{"monitorProfile", "/no/such.icc"}}, nullptr,
       prefix + "cannot read profile `/no/such.icc`: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.color.settings.dither = false;  // differs from the defaults a reset restores
    ColorSettings want = s.color.settings;
    const std::uint64_t revision = s.prefs_revision;
    auto r = run(s, "edit.colorSettings", c.params);
    if (c.expected) {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      c.expected(want);
      EXPECT_EQ(s.color.settings, want);
      EXPECT_EQ((*r)["settings"], settings_to_json(want));
      EXPECT_EQ(s.prefs_revision, revision + (want == ColorSettings{.dither = false} ? 0 : 1));
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(), c.error);
      EXPECT_EQ(s.color.settings, want);
      EXPECT_EQ(s.prefs_revision, revision);
    }
  }
}

TEST(ColorCommandsTest, ColorSettingsReplyAndRepeats) {
  GammaGuard guard;
  Session s;
  const json params = {{"workingCmyk", "coated-cmyk"}, {"workingGray", "nothing-to-see"}, {"blendTextGamma", 2.0}};
  // An unresolvable gray space is refused; a resolvable one is stored.
  ASSERT_FALSE(run(s, "edit.colorSettings", params).has_value());
  auto r = run(s, "edit.colorSettings", {{"workingCmyk", "coated-cmyk"}, {"blendTextGamma", 2.0}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(compose::pixel_blend::text_gamma(), 2.0f);
  EXPECT_EQ((*r)["working"]["cmyk"], std::string(builtin::description(builtin::Builtin::CoatedCmyk)));
  EXPECT_EQ((*r)["working"]["gray"], std::string(builtin::description(builtin::Builtin::Sgray)));
  EXPECT_EQ((*r)["monitorStatus"]["source"], "fallback");
  const std::uint64_t revision = s.prefs_revision;
  ASSERT_TRUE(run(s, "edit.colorSettings", {{"workingCmyk", "coated-cmyk"}}).has_value());
  EXPECT_EQ(s.prefs_revision, revision);
}

TEST(ColorCommandsTest, DocumentCommandsNeedADocument) {
  Session s;
  struct Case {
    const char* id;
    json params;
    std::string error;
  };
  const Case cases[] = {
      {"edit.assignProfile", json::object(), "invalid parameters for `edit.assignProfile`: missing `profile`"},
      {"edit.assignProfile", {{"profile", "srgb"}},
       "command `edit.assignProfile` is not available right now: no document open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto direct = assign_profile(s, c.params);
    ASSERT_FALSE(direct.has_value());
    if (c.params.empty()) {
      EXPECT_EQ(direct.error().message(), c.error);
    } else {
      EXPECT_TRUE(direct.error().is<EngineError::NoDocument>());
    }
    auto r = run(s, c.id, c.params);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "command `edit.assignProfile` is not available right now: no document open");
  }
}

TEST(ColorCommandsTest, AssignProfile) {
  struct Case {
    const char* name;
    ColorMode mode;
    json profile;
    std::optional<builtin::Builtin> embedded;  // after the command; none: no profile
    std::string error;
  };
  const Case cases[] = {
      {"none removes", ColorMode::Rgb, "none", std::nullopt, ""},
      {"rgb profile", ColorMode::Rgb, "display-p3", builtin::Builtin::DisplayP3, ""},
      {"working of duotone is the gray space", ColorMode::Duotone, "working", builtin::Builtin::Sgray, ""},
      {"cmyk on rgb refused", ColorMode::Rgb, "coated-cmyk", std::nullopt,
       "profile `" + description_of(builtin::Builtin::CoatedCmyk) + "` is Cmyk; the document is Rgb"},
      {"unknown name", ColorMode::Rgb, "Working-CMYK", std::nullopt, "unknown profile `Working-CMYK`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    doc::Document d = qv_engine::document(1);
    d.mode = c.mode;
    d.icc_profile = builtin::profile(builtin::Builtin::Rec2020)->to_bytes();
    s.add_document(std::move(d), std::nullopt);
    const auto before = s.active_state()->document();
    auto r = run(s, "edit.assignProfile", {{"profile", c.profile}});
    const auto after = s.active_state()->document();
    if (!c.error.empty()) {
      ASSERT_FALSE(r.has_value());
      EXPECT_TRUE(r.error().message().starts_with(c.error)) << r.error().message();
      EXPECT_EQ(after, before);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(s.active_state()->history.current_label, "Assign Profile");
    ASSERT_EQ(after->layers.size(), before->layers.size());
    EXPECT_EQ(*after->layers[0].surface(), *before->layers[0].surface());
    if (c.embedded) {
      ASSERT_TRUE(after->icc_profile);
      EXPECT_EQ(document_profile(*after)->description, description_of(*c.embedded));
      EXPECT_EQ((*r)["profile"], description_of(*c.embedded));
    } else {
      EXPECT_FALSE(after->icc_profile);
      EXPECT_EQ((*r)["profile"], "none");
    }
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.active_state()->document()->icc_profile, before->icc_profile);
  }
}

TEST(ColorCommandsTest, ProfileInfo) {
  Session s;
  auto bare = run(s, "edit.profileInfo", nullptr);
  ASSERT_TRUE(bare.has_value());
  EXPECT_TRUE((*bare)["profile"].is_null());
  ASSERT_EQ((*bare)["builtins"].size(), builtin::kCount);
  for (std::size_t i = 0; i < builtin::kCount; ++i)
    EXPECT_EQ((*bare)["builtins"][i]["id"], kBuiltinIds[i]);
  EXPECT_EQ((*bare)["builtins"][9]["colorSpace"], "Cmyk");

  doc::Document d = qv_engine::document(1);
  s.add_document(std::move(d), std::nullopt);
  auto untagged = run(s, "edit.profileInfo", json::object());
  ASSERT_TRUE(untagged.has_value());
  const json& p = (*untagged)["profile"];
  EXPECT_EQ(p["description"], description_of(builtin::Builtin::Srgb));
  EXPECT_EQ(p["embedded"], false);
  EXPECT_EQ(p["lut"], false);  // a matrix/TRC profile
  EXPECT_EQ(p["intents"], json({"perceptual", "relative", "saturation", "absolute"}));
  EXPECT_EQ(p["class"], "Display");
  EXPECT_EQ(p["version"], "4.3");
  EXPECT_EQ(p["bytes"], builtin::profile(builtin::Builtin::Srgb)->to_bytes()->size());

  auto named = run(s, "edit.profileInfo", {{"profile", "document"}});
  ASSERT_TRUE(named.has_value());
  EXPECT_FALSE((*named)["profile"].contains("embedded"));
  auto cmyk = run(s, "edit.profileInfo", {{"profile", "coated-cmyk"}});
  ASSERT_TRUE(cmyk.has_value());
  EXPECT_EQ((*cmyk)["profile"]["colorSpace"], "Cmyk");
  EXPECT_EQ((*cmyk)["profile"]["lut"], true);
  auto bad = run(s, "edit.profileInfo", {{"profile", "nothing"}});
  ASSERT_FALSE(bad.has_value());
}

TEST(ColorCommandsTest, ImportProfileNeedsAPathAndAFolder) {
  Session s;
  auto no_path = run(s, "edit.importProfile", json::object());
  ASSERT_FALSE(no_path.has_value());
  EXPECT_EQ(no_path.error().message(), "invalid parameters for `edit.importProfile`: pass `path` (an .icc or .icm file)");
  auto no_folder = run(s, "edit.importProfile", {{"path", "/tmp/x.icc"}});
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(no_folder.error().message(), "no folder for imported profiles");
  EXPECT_EQ(s.color.settings, ColorSettings{});
}

}  // namespace
}  // namespace quorvantis::engine::color_cmds

namespace quorvantis::engine::color_cmds {
namespace {

cms::transform::Transform transform_between(builtin::Builtin from, builtin::Builtin to) {
  cms::transform::TransformOptions o;
  o.intent = cms::Intent::Perceptual;
  o.black_point_compensation = true;
  o.exact_float = true;
  return *cms::transform::Transform::with_options(*builtin::profile(from), *builtin::profile(to), o);
}

// A surface with a few tiles of varied pixels (some left absent).
raster::Surface patterned(const color::PixelFormat& format) {
  raster::Surface s = raster::Surface::create(format);
  for (std::int32_t i = 0; i < 5; ++i) {
    const std::int32_t x = (i % 3) * 256 + 17 * i, y = (i / 3) * 256 + 3 * i;
    const float px[4] = {0.1f * static_cast<float>(i), 0.9f - 0.15f * static_cast<float>(i), 0.5f, 0.75f};
    s.fill_rect(geom::Rect{x, y, x + 40, y + 30}, px);
  }
  return s;
}

std::vector<std::uint8_t> all_bytes(const raster::Surface& s) {
  std::vector<std::uint8_t> out(s.default_bytes().begin(), s.default_bytes().end());
  for (const auto& [coord, tile] : s.tiles()) {
    out.push_back(static_cast<std::uint8_t>(coord.tx));
    out.push_back(static_cast<std::uint8_t>(coord.ty));
    out.insert(out.end(), tile->data().begin(), tile->data().end());
  }
  return out;
}

// Tiles are converted in bounded batches so that a large surface needs no
// output buffer of its own size; the batch size must not change a byte.
TEST(ColorConvertTest, BatchSizeDoesNotChangeBytes) {
  const auto t = transform_between(builtin::Builtin::Srgb, builtin::Builtin::CoatedCmyk);
  for (color::SampleType sample : {color::SampleType::U8, color::SampleType::U16, color::SampleType::F32}) {
    SCOPED_TRACE(static_cast<int>(sample));
    const raster::Surface in = patterned({ColorMode::Rgb, sample, true});
    ASSERT_GE(in.tiles().size(), 4u);
    const color::PixelFormat to{ColorMode::Cmyk, sample, true};
    const raster::Surface whole = convert_surface(in, ColorMode::Rgb, to, t);
    EXPECT_EQ(whole.format(), to);
    EXPECT_EQ(whole.tiles().size(), in.tiles().size());
    for (std::size_t batch : {std::size_t{1}, std::size_t{3}})
      EXPECT_EQ(all_bytes(convert_surface(in, ColorMode::Rgb, to, t, batch)), all_bytes(whole)) << batch;
    // The converted pixel matches the transform of the source pixel.
    float src[4], got[5], want[5];
    in.read_pixel(20, 10, src);
    whole.read_pixel(20, 10, got);
    t.run_f32(std::span<const float>(src, 4), 4, std::span<float>(want, 5), 5, 1);
    for (int c = 0; c < 5; ++c) EXPECT_NEAR(got[c], want[c], sample == color::SampleType::U8 ? 2.5 / 255 : 1e-3) << c;
  }
}

TEST(ColorConvertTest, SurfacePaths) {
  const auto t = transform_between(builtin::Builtin::Srgb, builtin::Builtin::CoatedCmyk);
  // No tiles: only the default pixel converts.
  const float white[4] = {1, 1, 1, 1};
  const raster::Surface empty = raster::Surface::with_default({ColorMode::Rgb, color::SampleType::U8, true}, white);
  const raster::Surface out = convert_surface(empty, ColorMode::Rgb, {ColorMode::Cmyk, color::SampleType::U8, true}, t);
  EXPECT_TRUE(out.tiles().empty());
  const std::vector<float> def = out.default_pixel();
  ASSERT_EQ(def.size(), 5u);
  EXPECT_LT(def[0] + def[1] + def[2] + def[3], 0.02f);  // paper white: no ink
  EXPECT_EQ(def[4], 1.0f);
  // A surface in another mode than the source takes the plain conversion.
  const raster::Surface gray = patterned({ColorMode::Grayscale, color::SampleType::U8, true});
  const color::PixelFormat to{ColorMode::Cmyk, color::SampleType::U8, true};
  EXPECT_EQ(convert_surface(gray, ColorMode::Rgb, to, t), gray.convert(to));
}

TEST(ColorConvertTest, DocumentConversion) {
  doc::Document d = qv_engine::document(1);
  d.layers[0].content = patterned(qv_engine::kRgba8);
  doc::LayerMask mask;
  mask.surface = patterned({ColorMode::Grayscale, color::SampleType::U8, false});
  d.layers[0].mask = mask;
  doc::effects::Shadow shadow;
  shadow.color = color::Color{ColorMode::Rgb, {1, 0, 0, 0}, 0.5f};
  d.layers[0].effects.items.push_back(doc::effects::Effect{std::in_place_index<doc::effects::kDropShadow>, shadow});
  doc::effects::Shadow cmyk_shadow;
  cmyk_shadow.color = color::Color{ColorMode::Cmyk, {0, 1, 0, 0}, 1.0f};
  d.layers[0].effects.items.push_back(doc::effects::Effect{std::in_place_index<doc::effects::kInnerShadow>, cmyk_shadow});
  d.layers.push_back(doc::Layer::create("fill", doc::Fill{color::Color{ColorMode::Rgb, {0, 0, 1, 0}, 1.0f}}));
  const doc::Document before = d;

  // A target colour space without a document mode is refused untouched.
  cms::profile::Profile xyz = *builtin::profile(builtin::Builtin::Srgb);
  xyz.color_space = cms::profile::ColorSpace::Xyz;
  auto refused = convert_document(d, xyz, cms::Intent::Perceptual, true);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "cannot convert to a Xyz profile");
  EXPECT_EQ(d.mode, ColorMode::Rgb);

  ASSERT_TRUE(convert_document(d, *builtin::profile(builtin::Builtin::CoatedCmyk), cms::Intent::Perceptual, true));
  EXPECT_EQ(d.mode, ColorMode::Cmyk);
  EXPECT_EQ(d.layers[0].surface()->format(), (color::PixelFormat{ColorMode::Cmyk, color::SampleType::U8, true}));
  EXPECT_EQ(d.layers[0].mask->surface, before.layers[0].mask->surface);
  EXPECT_EQ(document_profile(d)->description, description_of(builtin::Builtin::CoatedCmyk));
  const auto& converted = std::get<doc::effects::kDropShadow>(d.layers[0].effects.items[0]).color;
  EXPECT_EQ(converted.mode, ColorMode::Cmyk);
  EXPECT_EQ(converted.alpha, 0.5f);
  EXPECT_GT(converted.c[1], 0.5f);  // red takes magenta
  EXPECT_EQ(std::get<color::Color>(std::get<doc::Fill>(d.layers[1].content)).mode, ColorMode::Cmyk);
  // A CMYK colour in an RGB document is not the document's: left alone.
  EXPECT_EQ(std::get<doc::effects::kInnerShadow>(d.layers[0].effects.items[1]).color.c,
            cmyk_shadow.color.c);

  // Converting on to Lab now converts the CMYK colours and keeps RGB ones.
  ASSERT_TRUE(convert_document(d, *builtin::profile(builtin::Builtin::LabD50), cms::Intent::RelativeColorimetric, false));
  EXPECT_EQ(d.mode, ColorMode::Lab);
  EXPECT_EQ(std::get<doc::effects::kInnerShadow>(d.layers[0].effects.items[1]).color.mode, ColorMode::Lab);
}

TEST(ColorCommandsTest, ConvertAndMismatchCommands) {
  struct Case {
    const char* name;
    ColorMode mode;
    const char* id;
    json params;
    std::string label;        // empty: no history step
    ColorMode mode_after;
    std::optional<builtin::Builtin> embedded_after;  // none: no profile
    json reply_part;
  };
  const Case cases[] = {
      {"convert to lab", ColorMode::Rgb, "edit.convertToProfile", {{"profile", "lab-d50"}}, "Convert to Profile",
       ColorMode::Lab, builtin::Builtin::LabD50, {{"mode", "Lab"}, {"intent", "perceptual"}, {"bpc", true}}},
      {"convert with intent", ColorMode::Rgb, "edit.convertToProfile",
       {{"profile", "sgray"}, {"intent", "absolute"}, {"bpc", false}}, "Convert to Profile", ColorMode::Grayscale,
       builtin::Builtin::Sgray, {{"mode", "Grayscale"}, {"intent", "absolute"}, {"bpc", false}}},
      {"keep", ColorMode::Rgb, "color.profileMismatch", nullptr, "", ColorMode::Rgb, builtin::Builtin::Rec2020,
       {{"action", "kept"}}},
      {"off discards", ColorMode::Rgb, "color.profileMismatch", {{"action", "off"}}, "Discard Profile", ColorMode::Rgb,
       std::nullopt, {{"action", "discarded"}}},
      {"assign working", ColorMode::Rgb, "color.profileMismatch", {{"action", "assignWorking"}}, "Assign Profile",
       ColorMode::Rgb, builtin::Builtin::Srgb, {{"action", "assigned"}}},
      {"convert duotone", ColorMode::Duotone, "color.profileMismatch", {{"action", "convert"}}, "Convert to Working RGB",
       ColorMode::Grayscale, builtin::Builtin::Sgray, {{"action", "converted"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    doc::Document d = qv_engine::document(1);
    d.mode = c.mode;
    if (c.mode == ColorMode::Duotone)
      d.layers[0].content = patterned({ColorMode::Grayscale, color::SampleType::U8, true});
    else
      d.icc_profile = builtin::profile(builtin::Builtin::Rec2020)->to_bytes();
    s.add_document(std::move(d), std::nullopt);
    const std::string label_before = s.active_state()->history.current_label;
    auto r = run(s, c.id, c.params);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    for (const auto& [key, value] : c.reply_part.items()) EXPECT_EQ((*r)[key], value) << key;
    const auto after = s.active_state()->document();
    EXPECT_EQ(s.active_state()->history.current_label, c.label.empty() ? label_before : c.label);
    EXPECT_EQ(after->mode, c.mode_after);
    if (c.embedded_after)
      EXPECT_EQ(document_profile(*after)->description, description_of(*c.embedded_after));
    else
      EXPECT_FALSE(after->icc_profile);
  }
}

TEST(ColorCommandsTest, ConvertAndMismatchRefusals) {
  Session s;
  auto early = convert_to_profile(s, json::object());
  ASSERT_FALSE(early.has_value());
  EXPECT_EQ(early.error().message(), "invalid parameters for `edit.convertToProfile`: missing `profile`");
  s.add_document(qv_engine::document(1), std::nullopt);
  struct Case {
    const char* id;
    json params;
    std::string error;
  };
  const Case cases[] = {
      {"edit.convertToProfile", {{"profile", "srgb"}, {"intent", "vivid"}},
       "unknown intent `vivid` (perceptual|relative|saturation|absolute)"},
      {"color.profileMismatch", {{"action", "Preserve"}},
       "invalid parameters for `color.profileMismatch`: unknown action `Preserve` "
       "(preserve|convert|discard|assignWorking)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto before = s.active_state()->document();
    auto r = run(s, c.id, c.params);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.error);
    EXPECT_EQ(s.active_state()->document(), before);
  }
}

}  // namespace
}  // namespace quorvantis::engine::color_cmds
