#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "frame_harness.h"
#include "quorvantis/ui/credits.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/site.h"

namespace quorvantis::ui::credits {
namespace {

using test_support::Harness;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
const std::string kMinus = "\xE2\x88\x92";
const std::string kUp = "\xE2\x96\xB2";
const std::string kDown = "\xE2\x96\xBC";

std::vector<std::string> logins(const std::vector<const Contributor*>& order) {
  std::vector<std::string> out;
  for (const Contributor* c : order) out.emplace_back(c->login);
  return out;
}

// ---- Order ---------------------------------------------------------------------

// Three people with a tie on commits, one without dates, names that differ
// in case and a leading "@".
const Contributor kTeam[] = {
    {"zed", "2023-05-01T10:00:00Z", "2024-02-01T10:00:00Z", "Zed", std::nullopt, 1, 40, 100, 300, 0, 2},
    {"Abd", "", "", std::nullopt, "Abd Real", 0, 5, 10, 25, 1, 0},
    {"abc", "2021-01-01T00:00:00Z", "2021-03-01T00:00:00Z", "@@Beta", std::nullopt, 4, 5, 50, 50, 3, 1},
    {"yan", "2022-07-01T09:00:00Z", "", "beta", std::nullopt, 2, 12, 5, 0, 0, 0},
};

TEST(CreditsOrder, ByEveryKeyInBothDirections) {
  struct Case {
    SortKey key;
    NameMode mode;
    bool ascending;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // Empty dates sort after dated ones when ascending, and lead descending.
      {SortKey::FirstCommit, NameMode::Username, true, {"abc", "yan", "zed", "Abd"}},
      {SortKey::FirstCommit, NameMode::Username, false, {"Abd", "zed", "yan", "abc"}},
      {SortKey::LastCommit, NameMode::Username, true, {"abc", "zed", "Abd", "yan"}},
      // Equal commits (abc, Abd) fall back to the name, ascending either way.
      {SortKey::Commits, NameMode::Username, false, {"zed", "yan", "abc", "Abd"}},
      {SortKey::Commits, NameMode::Username, true, {"abc", "Abd", "yan", "zed"}},
      {SortKey::MergedPrs, NameMode::Username, false, {"abc", "yan", "zed", "Abd"}},
      {SortKey::LinesAdded, NameMode::Username, false, {"zed", "abc", "Abd", "yan"}},
      {SortKey::LinesDeleted, NameMode::Username, true, {"yan", "Abd", "abc", "zed"}},
      // zed −200, Abd −15, abc 0, yan +5.
      {SortKey::LineDelta, NameMode::Username, true, {"zed", "Abd", "abc", "yan"}},
      {SortKey::BinaryAdded, NameMode::Username, false, {"abc", "Abd", "yan", "zed"}},
      {SortKey::BinaryRemoved, NameMode::Username, false, {"zed", "abc", "Abd", "yan"}},
      // "@abc" and "@Abd" compare as abc and abd.
      {SortKey::Name, NameMode::Username, true, {"abc", "Abd", "yan", "zed"}},
      {SortKey::Name, NameMode::Username, false, {"zed", "yan", "Abd", "abc"}},
      // "@@Beta" and "beta" tie as beta and fall to the logins.
      {SortKey::Name, NameMode::DisplayName, true, {"Abd", "abc", "yan", "zed"}},
      {SortKey::Name, NameMode::RealName, true, {"abc", "Abd", "yan", "zed"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(logins(sorted(kTeam, c.mode, c.key, c.ascending)), c.expected)
        << "key " << static_cast<int>(c.key) << " mode " << static_cast<int>(c.mode) << " ascending " << c.ascending;
  }
}

TEST(CreditsOrder, ExtremeDeltasAndFullTies) {
  const Contributor wide[] = {
      {"a", "", "", {}, {}, 0, 0, 0, kMax, 0, 0},
      {"b", "", "", {}, {}, 0, 0, kMax, 0, 0, 0},
      {"c", "", "", {}, {}, 0, 0, kMax, kMax, 0, 0},
  };
  EXPECT_EQ(logins(sorted(wide, NameMode::Username, SortKey::LineDelta, true)), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(compare(wide[0], wide[1], NameMode::Username, SortKey::LineDelta), std::strong_ordering::less);
  // Records equal in everything keep their table order.
  const Contributor twins[] = {
      {"same", "", "", std::string_view("first"), {}, 1, 1, 0, 0, 0, 0},
      {"same", "", "", std::string_view("second"), {}, 1, 1, 0, 0, 0, 0},
  };
  for (bool ascending : {true, false}) {
    const auto order = sorted(twins, NameMode::Username, SortKey::Commits, ascending);
    EXPECT_EQ(*order[0]->display_name, "first");
  }
}

TEST(CreditsOrder, NamesCompareLowerCasedInAnyScript) {
  auto person = [](const char* name) { return Contributor{"x", "", "", std::string_view(name), {}}; };
  struct Case {
    const char* a;
    const char* b;
    std::strong_ordering expected;
  };
  const Case cases[] = {
      {"\xC3\x89mile", "\xC3\xA9MILE", std::strong_ordering::equal},           // Émile, éMILE
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82",  // ΟΔΟΣ, οδος: final sigma
       std::strong_ordering::equal},
      {"@@@Zoe", "zoe", std::strong_ordering::equal},
      {"Zo\xC3\xAB", "zoe", std::strong_ordering::greater},  // ë after e, byte by byte
      {"\xC4\xB0z", "i\xCC\x87z", std::strong_ordering::equal},  // İz
      {"\xEF\xBC\xA1\xEF\xBC\xA2", "\xEF\xBD\x81\xEF\xBD\x82", std::strong_ordering::equal},  // full-width AB
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", std::strong_ordering::equal},  // Deseret capital and small
      {"ab", "abc", std::strong_ordering::less},
  };
  for (const Case& c : cases)
    EXPECT_EQ(compare(person(c.a), person(c.b), NameMode::DisplayName, SortKey::Name), c.expected) << c.a << " " << c.b;
}

TEST(CreditsOrder, ChoosingAKeySetsItsDirection) {
  for (SortKey key : kSortKeys) {
    const bool ascends = key == SortKey::Name || key == SortKey::FirstCommit || key == SortKey::LastCommit;
    View v;
    v.key = key == SortKey::Commits ? SortKey::Name : SortKey::Commits;
    v.ascending = !ascends;
    const View chosen = with_key(v, key);
    EXPECT_EQ(chosen.key, key);
    EXPECT_EQ(chosen.ascending, ascends) << static_cast<int>(key);
    // A click on another heading chooses the same way; on the current one it flips.
    EXPECT_EQ(click_heading(v, key), chosen);
    EXPECT_EQ(click_heading(chosen, key).ascending, !ascends);
    EXPECT_EQ(with_key(chosen, key), chosen) << "the menu does not flip";
  }
}

// ---- Texts ---------------------------------------------------------------------

TEST(CreditsText, FiguresNamesDatesAndShares) {
  const std::pair<std::uint64_t, const char*> groups[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {kMax, "18,446,744,073,709,551,615"}};
  for (const auto& [n, text] : groups) EXPECT_EQ(group(n), text);

  const std::pair<Wide, std::string> signs[] = {
      {difference(10, 25), kMinus + "15"},
      {difference(5, 5), "+0"},
      {difference(1234, 0), "+1,234"},
      {difference(kMax, 0), "+18,446,744,073,709,551,615"},
      {difference(0, kMax), kMinus + "18,446,744,073,709,551,615"},
  };
  for (const auto& [value, text] : signs) EXPECT_EQ(signed_(value), text);

  EXPECT_EQ(date("2024-05-06T07:08:09Z"), "2024-05-06");
  EXPECT_EQ(date("2024"), "2024");
  EXPECT_EQ(date(""), "\xE2\x80\x94");

  const Contributor named{"login", "", "", std::string_view("Shown"), std::string_view("Real")};
  const Contributor bare{"login", "", ""};
  EXPECT_EQ(shown_name(named, NameMode::Username), "@login");
  EXPECT_EQ(shown_name(named, NameMode::DisplayName), "Shown");
  EXPECT_EQ(shown_name(named, NameMode::RealName), "Real");
  EXPECT_EQ(shown_name(bare, NameMode::DisplayName), "@login");
  EXPECT_EQ(shown_name(bare, NameMode::RealName), "@login");

  struct Share {
    std::uint64_t commits, total;
    const char* text;
  };
  const Share shares[] = {
      {1, 3, "33%"},  {2, 3, "67%"},  {1, 8, "12%"} /* 12.5 */, {3, 8, "38%"} /* 37.5 */,
      {1, 200, "0%"} /* 0.5 */, {3, 200, "2%"} /* 1.5 */, {5, 5, "100%"}, {0, 0, "0%"},
      {kMax, kMax, "100%"},
  };
  for (const Share& s : shares) EXPECT_EQ(share(s.commits, s.total), s.text) << s.commits << "/" << s.total;
}

TEST(CreditsText, SummaryInBothLanguages) {
  const Contributor c{"ada", "2021-01-02T03:04:05Z", "", std::nullopt, std::nullopt, 3, 1234, 10, 25, 2, 1};
  EXPECT_EQ(c.summary(), "@ada: 3 PRs, 1,234 commits, +10 / " + kMinus + "25 lines (\xCE\x94 " + kMinus +
                             "15), +2 / " + kMinus + "1 binary assets, 2021-01-02 \xE2\x80\x93 \xE2\x80\x94");
  const i18n::CurrentLangScope fr(*i18n::Lang::from_code("fr"));
  EXPECT_EQ(c.summary(), "@ada\xC2\xA0: 3 PR, 1,234 commits, +10 / " + kMinus + "25 lignes (\xCE\x94 " + kMinus +
                             "15), +2 / " + kMinus + "1 fichiers binaires, 2021-01-02 \xE2\x80\x93 \xE2\x80\x94");
}

TEST(CreditsText, LabelsOfTheKeys) {
  EXPECT_EQ(label(SortKey::LinesDeleted).short_label, kMinus + "LOC");
  EXPECT_EQ(label(SortKey::BinaryRemoved).short_label, kMinus + "Bin");
  for (SortKey key : kSortKeys) {
    const SortLabel l = label(key);
    EXPECT_FALSE(l.long_label.empty());
    const bool translated = key == SortKey::Name || key == SortKey::Commits || key == SortKey::FirstCommit ||
                            key == SortKey::LastCommit;
    EXPECT_EQ(l.short_translated, translated) << l.long_label;
  }
}

// ---- The Contributors tab in frames -------------------------------------------

std::vector<std::string> link_labels(const FrameOutput& out) {
  std::vector<std::string> names;
  for (const AccessNode& n : out.access)
    if (n.role == AccessRole::Link) names.push_back(n.label);
  return names;
}

std::vector<std::string> buttons(const FrameOutput& out) {
  std::vector<std::string> names;
  for (const AccessNode& n : out.access)
    if (n.role == AccessRole::Button) names.push_back(n.label + (n.selected.value_or(false) ? "*" : ""));
  return names;
}

struct Tab {
  Harness h;
  std::span<const Contributor> records = kTeam;
  FrameOutput out;

  FrameOutput frame() {
    out = h.frame([&](Region& r) { contributors_ui(r, records, 62); });
    return out;
  }
  void click(AccessRole role, std::string_view label) {
    const auto rect = Harness::find(out, role, label);
    ASSERT_TRUE(rect) << label;
    h.shell().click(rect->center());
    frame();
    frame();  // what the click changed shows in the next frame
  }
};

TEST(ContributorsTab, ControlsAndTheDefaultList) {
  Tab tab;
  const FrameOutput out = tab.frame();
  for (const char* label : {"Show", "Sort", "Contributors: 4 \xC2\xB7 Commits: 62"})
    EXPECT_TRUE(Harness::find(out, AccessRole::Label, label)) << label;
  EXPECT_EQ(buttons(out), (std::vector<std::string>{"Username*", "Display name", "Real name", kUp, "Grab bag*",
                                                    "Table"}));
  EXPECT_TRUE(Harness::find(out, AccessRole::ComboBox, "First commit"));
  EXPECT_EQ(link_labels(out), (std::vector<std::string>{"@abc", "@yan", "@zed", "@Abd"}));
  EXPECT_EQ(load_view(tab.h.ctx()), View{}) << "the defaults are stored";
}

TEST(ContributorsTab, NameFormDirectionAndLayoutButtons) {
  Tab tab;
  tab.frame();
  tab.click(AccessRole::Button, "Real name");
  EXPECT_EQ(link_labels(tab.out), (std::vector<std::string>{"@abc", "@yan", "@zed", "Abd Real"}));
  tab.click(AccessRole::Button, kUp);
  EXPECT_EQ(link_labels(tab.out), (std::vector<std::string>{"Abd Real", "@zed", "@yan", "@abc"}));
  EXPECT_TRUE(Harness::find(tab.out, AccessRole::Button, kDown));
  tab.click(AccessRole::Button, "Table");
  EXPECT_EQ(load_view(tab.h.ctx()).layout, Layout::Table);
  EXPECT_EQ(load_view(tab.h.ctx()).name_mode, NameMode::RealName);
}

TEST(ContributorsTab, SortMenuChoosesTheKeyAndItsDirection) {
  Tab tab;
  tab.frame();
  tab.click(AccessRole::ComboBox, "First commit");
  tab.click(AccessRole::Button, "Commits");
  EXPECT_EQ(link_labels(tab.out), (std::vector<std::string>{"@zed", "@yan", "@abc", "@Abd"}));
  EXPECT_TRUE(Harness::find(tab.out, AccessRole::Button, kDown)) << "counts list the largest first";
  tab.click(AccessRole::ComboBox, "Commits");
  tab.click(AccessRole::Button, "Name (A\xE2\x80\x93Z)");
  EXPECT_TRUE(Harness::find(tab.out, AccessRole::Button, kUp));
  EXPECT_EQ(link_labels(tab.out), (std::vector<std::string>{"@abc", "@Abd", "@yan", "@zed"}));
}

TEST(ContributorsTab, TableHeadingsSortAndFlip) {
  Tab tab;
  View view;
  view.layout = Layout::Table;
  store_view(tab.h.ctx(), view);
  tab.frame();
  // The heading buttons follow the six of the control row.
  auto headings = [&] {
    const std::vector<std::string> all = buttons(tab.out);
    return std::vector<std::string>(all.begin() + std::min<std::size_t>(6, all.size()), all.end());
  };
  EXPECT_EQ(headings(), (std::vector<std::string>{"Name", "PRs", "Commits", "+LOC", kMinus + "LOC",
                                                  "\xCE\x94LOC", "+Bin", kMinus + "Bin", "First " + kUp, "Last"}));
  tab.click(AccessRole::Button, "PRs");
  EXPECT_TRUE(Harness::find(tab.out, AccessRole::Button, "PRs " + kDown));
  EXPECT_EQ(link_labels(tab.out), (std::vector<std::string>{"@abc", "@yan", "@zed", "@Abd"}));
  tab.click(AccessRole::Button, "PRs " + kDown);
  EXPECT_TRUE(Harness::find(tab.out, AccessRole::Button, "PRs " + kUp));
  EXPECT_EQ(link_labels(tab.out), (std::vector<std::string>{"@Abd", "@zed", "@yan", "@abc"}));
  // Cells: figures grouped, the delta signed, missing dates as a dash.
  const std::string drawn = Harness::texts(tab.out);
  for (const std::string& cell : std::vector<std::string>{kMinus + "200|", "+5|", "+0|", "2023-05-01|", "\xE2\x80\x94|"})
    EXPECT_NE(drawn.find("|" + cell), std::string::npos) << cell;
}

TEST(ContributorsTab, FrenchTexts) {
  const i18n::CurrentLangScope fr(*i18n::Lang::from_code("fr"));
  Tab tab;
  View view;
  view.layout = Layout::Table;
  store_view(tab.h.ctx(), view);
  const std::string drawn = Harness::texts(tab.frame());
  for (const char* text : {"|Afficher|", "|Identifiant|", "|Nom affich\xC3\xA9|", "|Tri|", "|Premier commit|",
                           "|En vrac|", "|Tableau|", "|Nom|", "|PRs|", "|Commits|", "|Dernier|",
                           "|Contributeurs\xC2\xA0: 4 \xC2\xB7 Commits\xC2\xA0: 62|"})
    EXPECT_NE(("|" + drawn).find(text), std::string::npos) << text << " in " << drawn;
  EXPECT_NE(drawn.find("Premier " + kUp), std::string::npos);
}

TEST(ContributorsTab, EmptyListLinksAndTooltips) {
  Tab tab;
  tab.records = {};
  EXPECT_TRUE(Harness::find(tab.frame(), AccessRole::Label, "No contributor data was built into this copy."));
  EXPECT_TRUE(Harness::find(tab.out, AccessRole::Label, "Contributors: 0 \xC2\xB7 Commits: 62"));

  tab.records = kTeam;
  tab.frame();
  const auto zed = Harness::find(tab.out, AccessRole::Link, "@zed");
  ASSERT_TRUE(zed);
  tab.h.shell().move_to(zed->center());
  std::string drawn;
  for (int i = 0; i < 45; ++i) drawn = Harness::texts(tab.frame());
  EXPECT_NE(drawn.find("@zed: 1 PRs, 40 commits"), std::string::npos) << "the statistics line on hover";
  tab.h.shell().click(zed->center());
  tab.frame();
  ASSERT_EQ(tab.out.open_urls.size(), 1u);
  EXPECT_EQ(tab.out.open_urls[0].url, site::profile_url("zed"));
  EXPECT_TRUE(site::profile_url("zed").ends_with("/zed"));
}

// ---- The Models tab ----------------------------------------------------------

TEST(ModelsTab, SharesOfTheLargerTotal) {
  Harness h;
  const ModelCredit models[] = {{"Maker", "Large", "2", 25, 1200, 300}, {"Maker", "Small", "", 1, 5, 0}};
  auto drawn = [&](std::span<const ModelCredit> m, std::uint64_t stored, std::uint64_t passed) {
    return Harness::texts(h.frame([&](Region& r) { models_ui(r, m, stored, passed); }));
  };
  std::string texts = drawn(models, 200, 50);
  for (const std::string& cell : std::vector<std::string>{"Company|", "Model|", "Version|", "Commits|", "% of all commits|", "Lines +/" + kMinus + "|",
                           "Large|", "25|", "12%|" /* 12.5 */, "+1,200 / " + kMinus + "300|", "0%|" /* 0.5 */})
    EXPECT_NE(texts.find(cell), std::string::npos) << cell << " in " << texts;
  texts = drawn(models, 50, 200);
  EXPECT_NE(texts.find("12%|"), std::string::npos) << "the passed total when it is larger";
  EXPECT_TRUE(Harness::find(h.frame([&](Region& r) { models_ui(r, {}, 10, 10); }), AccessRole::Label,
                            "No model credits were built into this copy."));
}

// ---- The built-in tables -------------------------------------------------------

TEST(BuiltInCredits, TotalIsTheSumOfTheTable) {
  std::uint64_t sum = 0;
  for (const Contributor& c : CONTRIBUTORS) {
    sum += c.commits;
    EXPECT_TRUE(c.first.empty() || c.first.size() == 20) << c.login;
    EXPECT_LE(c.first, c.last.empty() ? c.first : c.last) << c.login;
  }
  EXPECT_EQ(sum, TOTAL_COMMITS);
}

}  // namespace
}  // namespace quorvantis::ui::credits
