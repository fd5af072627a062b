#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quorvantis/ui/i18n.h"

namespace quorvantis::ui::i18n {
namespace {

using Strings = std::vector<std::string>;

std::string code_or_none(std::optional<Lang> lang) { return lang ? std::string(lang->code()) : "none"; }

TEST(Candidates, Tags) {
  const std::pair<const char*, Strings> cases[] = {
      {"fr_BE.UTF-8@euro", {"fr-be", "fr"}},
      {"zh_TW", {"zh-tw", "zh-hant", "zh"}},
      {"zh-HK", {"zh-hk", "zh-hant", "zh"}},
      {"zh", {"zh-hans", "zh"}},
      {"zh-Hant-TW", {"zh-hant-tw", "zh-hant", "zh"}},
      {"zh-CN", {"zh-cn", "zh-hans", "zh"}},
      {"pt", {"pt-br", "pt"}},
      {"pt-PT", {"pt-pt", "pt-br", "pt"}},
      {"pt_BR", {"pt-br", "pt"}},
      {"en-US", {"en-us", "en"}},
      {"C.UTF-8", {"c"}},
      {"fr--be", {"fr-be", "fr"}},
      {"de@euro.x", {"de"}},
      {"-", {}},
      {"", {}},
      {".UTF-8", {}},
  };
  for (const auto& [tag, expected] : cases) EXPECT_EQ(candidates(tag), expected) << tag;
}

TEST(LangFromTag, Tags) {
  const std::pair<const char*, const char*> cases[] = {
      {"fr_BE.UTF-8@euro", "fr"}, {"fr_CA", "fr"},  {"fr-ca", "fr"}, {"FR", "fr"},   {"en-US", "en"},
      {"C", "en"},                {"POSIX", "en"},  {"C.UTF-8", "en"}, {"c@x", "en"}, {"de_DE", "none"},
      {"", "none"},               {"-", "none"},    {"zh_TW", "none"}, {"x-fr", "none"},
  };
  for (const auto& [tag, code] : cases) EXPECT_EQ(code_or_none(lang_from_tag(tag)), code) << tag;
}

TEST(FromCode, CaseButNoTrimming) {
  const std::pair<const char*, const char*> cases[] = {
      {"fr", "fr"}, {"FR", "fr"}, {"En", "en"}, {" fr", "none"}, {"", "none"}, {"fra", "none"}, {"fr-FR", "none"},
  };
  for (const auto& [text, code] : cases) EXPECT_EQ(code_or_none(Lang::from_code(text)), code) << text;
  EXPECT_EQ(Lang::from_code("fr")->name(), "Fran\xC3\xA7" "ais");
}

TEST(ResolvePref, PreferencesAgainstSystemLanguages) {
  struct Case {
    const char* pref;
    Strings system;
    const char* code;
  };
  const Case cases[] = {
      {"auto", {"fr_FR.UTF-8"}, "fr"},
      {"AUTO", {"fr"}, "fr"},
      {"Auto", {}, "en"},
      {"en", {"fr"}, "en"},
      {"EN", {"fr"}, "en"},
      {"fr", {}, "fr"},
      {"fr_CA", {}, "fr"},
      {"fr-ca", {}, "fr"},
      {"de", {"de_DE", "fr_FR"}, "fr"},
      {"de", {"de_DE"}, "en"},
      {"", {"fr"}, "fr"},
      {"C", {"fr"}, "en"},
      {"auto", {"C", "fr"}, "en"},
      {"auto", {"POSIX", "fr"}, "en"},
      {"auto", {"C.UTF-8", "fr"}, "en"},
      {"auto", {"de", "zh_TW", "fr-BE"}, "fr"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_pref(c.pref, c.system).code(), c.code) << c.pref << " on " << testing::PrintToString(c.system);
  }
}

TEST(BoundedTags, Entries) {
  const std::string long_tag = "fr-" + std::string(126, 'a');  // 129 bytes
  const std::string max_tag = "fr-" + std::string(125, 'a');   // 128 bytes
  struct Case {
    const char* what;
    Strings in;
    Strings out;
  };
  const Case cases[] = {
      {"kept trimmed in order", {" fr_FR.UTF-8 ", "en-US@x"}, {"fr_FR.UTF-8", "en-US@x"}},
      {"blank dropped", {"", "   ", "\xC2\xA0", "fr"}, {"fr"}},
      {"characters outside the set", {"fr:en", "fr,en", "f r", "fr\xC3\xA9"}, {}},
      {"length measured before trimming", {max_tag, long_tag, " " + max_tag}, {max_tag}},
  };
  for (const auto& c : cases) EXPECT_EQ(system::bounded_tags(c.in), c.out) << c.what;

  // Only the first 64 entries count, rejected ones included: French as the
  // 65th of 70 is never seen.
  Strings many(70, "de");
  many[10] = "x:y";
  many[64] = "fr";
  EXPECT_EQ(system::bounded_tags(many).size(), 63u);
  EXPECT_EQ(system_language(system::bounded_tags(many)).code(), "en");
}

system::EnvReader env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(DetectSystemTags, Environment) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    Strings tags;
  };
  const Case cases[] = {
      {"QUORVANTIS_LOCALE alone", {{"QUORVANTIS_LOCALE", "fr_FR.UTF-8"}, {"LANG", "de_DE"}}, {"fr_FR.UTF-8"}},
      {"QUORVANTIS_LOCALE as one tag", {{"QUORVANTIS_LOCALE", "fr:en"}, {"LANG", "fr_FR"}}, {}},
      {"blank QUORVANTIS_LOCALE is unset", {{"QUORVANTIS_LOCALE", "   "}, {"LANG", "fr_FR"}}, {"fr_FR"}},
      {"QUORVANTIS_LOCALE not UTF-8 is unset", {{"QUORVANTIS_LOCALE", "fr\xFF"}, {"LANG", "fr_FR"}}, {"fr_FR"}},
      {"LANGUAGE entries then LANG", {{"LANGUAGE", "de:fr::en"}, {"LANG", "it_IT.UTF-8"}}, {"de", "fr", "en", "it_IT.UTF-8"}},
      {"LC_ALL wins", {{"LC_ALL", "fr_FR"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "it_IT"}}, {"fr_FR"}},
      {"empty LC_ALL is passed over", {{"LC_ALL", ""}, {"LC_MESSAGES", "de_DE"}, {"LANG", "it_IT"}}, {"de_DE"}},
      {"nothing set", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(system::detect_system_tags(env_of(c.env)), c.tags) << c.what;
}

TEST(SystemTags, ReadOnceFromTheProcessEnvironment) {
  const char* saved = std::getenv("QUORVANTIS_LOCALE");
  const std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("QUORVANTIS_LOCALE", "fr_FR.UTF-8", 1);
  system::reset_system_tags_for_tests();
  EXPECT_EQ(Lang::from_pref("auto").code(), "fr");
  ::setenv("QUORVANTIS_LOCALE", "en_GB", 1);
  EXPECT_EQ(Lang::from_pref("auto").code(), "fr") << "kept for the process";
  system::reset_system_tags_for_tests();
  EXPECT_EQ(Lang::from_pref("auto").code(), "en");
  if (restore) ::setenv("QUORVANTIS_LOCALE", restore->c_str(), 1);
  else ::unsetenv("QUORVANTIS_LOCALE");
  system::reset_system_tags_for_tests();
}

}  // namespace
}  // namespace quorvantis::ui::i18n
