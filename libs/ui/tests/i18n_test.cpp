#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "quorvantis/ui/i18n.h"
#include "alloc_counter.h"

namespace quorvantis::ui::i18n {
namespace {

Lang french() { return *Lang::from_code("fr"); }

const std::string kNbsp = "\xC2\xA0";

// ---- Table format -----------------------------------------------------------

struct RowsCase {
  const char* what;
  std::string tsv;
  std::vector<CatalogRow> rows;
};

TEST(CatalogRows, TableFormat) {
  const RowsCase cases[] = {
      {"plain row", "\tFile\tFichier\n", {{"", "File", "Fichier"}}},
      {"last line without line feed", "\tA\tB", {{"", "A", "B"}}},
      {"comment", "#\tA\tB\n", {}},
      {"leading space before # makes a row without enough TABs", " #\tA\n", {}},
      {"leading space before # with two TABs is a row", " #\tA\tB\n", {{" #", "A", "B"}}},
      {"blank line of spaces and TABs", " \t \t\n\tA\tB\n", {{"", "A", "B"}}},
      {"blank line of no-break spaces", "\xC2\xA0\t\xE3\x80\x80\n", {}},
      {"empty fourth column", "\tA\tB\t\n", {}},
      {"one TAB only", "\tA\n", {}},
      {"empty source", "ctx\t\tB\n", {}},
      {"empty translation", "ctx\tA\t\n", {}},
      {"columns kept untrimmed", " c \t A \t B \n", {{" c ", " A ", " B "}}},
      {"escapes", "\ta\\nb\tc\\td\\\\e\n", {{"", "a\nb", "c\td\\e"}}},
      {"unknown escape stays", "\ta\\qb\tx\n", {{"", "a\\qb", "x"}}},
      {"backslash ending a column stays", "\ta\\\tb\\\n", {{"", "a\\", "b\\"}}},
      {"malformed row skipped, later rows kept", "x\n\tA\tB\n", {{"", "A", "B"}}},
      {"carriage return only before a line feed", "\tA\tB\r\n\tC\tD\r", {{"", "A", "B"}, {"", "C", "D\r"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(catalog::parse_rows(c.tsv), c.rows) << c.what;
}

TEST(CatalogRows, UnescapeLeavesUnknownEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"\\n", "\n"}, {"\\t", "\t"}, {"\\\\", "\\"}, {"\\q", "\\q"}, {"a\\", "a\\"},
      {"\\\\n", "\\n"}, {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(catalog::unescape(in), out) << in;
}

TEST(Catalog, CarriageReturnLineEndsGiveTheSameCatalogue) {
  const std::string lf = "# c\n\tA\tB\n@id\tx.y\tZ\nctx\tA\tC\n@plural\t{n} a|{n} as\t{n} b|{n} bs\n";
  std::string crlf;
  for (char ch : lf) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  const Catalog a = Catalog::parse(lf);
  const Catalog b = Catalog::parse(crlf);
  EXPECT_EQ(a.plain_map, b.plain_map);
  EXPECT_EQ(a.id_map, b.id_map);
  EXPECT_EQ(a.context_map, b.context_map);
  EXPECT_EQ(a.plural_map, b.plural_map);
  EXPECT_EQ(a.plain("A"), "B");
}

TEST(Catalog, RowKindsGoToTheirMapsAndLaterRowsWin) {
  const Catalog c = Catalog::parse(
      "\tAll\tTout\n"
      "\tAll\tTous\n"
      "@id\tselect.all\tTout s\n"
      "cameraRaw\tLight\tLumiere\n"
      "\tLight\tMaigre\n"
      "@ID\tx\ty\n"  // markers are case-sensitive: a named context
      "@plural\tone|other\tun|deux|trois\n"
      "@plural\tsingle|many\tseul\n");
  EXPECT_EQ(c.plain("All"), "Tous");
  EXPECT_EQ(c.id("select.all"), "Tout s");
  EXPECT_EQ(c.plain("select.all"), std::nullopt);
  EXPECT_EQ(c.context("cameraRaw", "Light"), "Lumiere");
  EXPECT_EQ(c.plain("Light"), "Maigre");
  EXPECT_EQ(c.context("@ID", "x"), "y");
  EXPECT_EQ(c.id("x"), std::nullopt);
  ASSERT_NE(c.plural("one", "other"), nullptr);
  EXPECT_EQ(*c.plural("one", "other"), (std::vector<std::string>{"un", "deux", "trois"}));
  EXPECT_EQ(*c.plural("single", "many"), (std::vector<std::string>{"seul"}));
  EXPECT_EQ(c.context_map.count(std::string("cameraRaw\x01Light")), 1u);
}

TEST(Catalog, EnglishIsEmpty) {
  const Catalog& en = Lang::english().catalog();
  EXPECT_TRUE(en.plain_map.empty() && en.context_map.empty() && en.id_map.empty() && en.plural_map.empty());
  EXPECT_EQ(&en, &Lang::english().catalog()) << "built once";
}

// ---- The French table --------------------------------------------------------

TEST(FrenchTable, Lookups) {
  const CurrentLangScope fr(french());
  EXPECT_EQ(t("Edit"), "\xC3\x89" "dition");
  EXPECT_EQ(t("All"), "Tout");
  EXPECT_EQ(t("Not in the table"), "Not in the table");
  EXPECT_EQ(tr_id(french(), "select.all", "All"), "Tout s\xC3\xA9lectionner");
  EXPECT_EQ(tr_id(french(), "edit.purge.undo", "Undo"), "Historique d'annulation");
  EXPECT_EQ(tr_id(french(), "edit.undo", "Undo"), "Annuler");
  EXPECT_EQ(tr_id(french(), "no.such", "No such"), "No such");
  EXPECT_EQ(t("Light"), "Maigre");
  EXPECT_EQ(tr_ctx(french(), "cameraRaw", "Light"), "Lumi\xC3\xA8re");
  EXPECT_EQ(tr_ctx(french(), "fontWeight", "Medium"), "Moyen");
  EXPECT_EQ(tr_ctx(french(), "fontWeight", "Tint"), "Nuance") << "no row in that context: the plain one";
  EXPECT_EQ(tr_ctx(french(), "nowhere", "Not in the table"), "Not in the table");
  EXPECT_EQ(fmt(t("Count: {n}"), {{"n", "12"}}), "Nombre" + kNbsp + ": 12");
  EXPECT_EQ(fmt(t("{name} Properties"), {{"name", "Fond"}}), "Propri\xC3\xA9t\xC3\xA9s de Fond");
  EXPECT_EQ(fmt(t("{zoom}%"), {{"zoom", "50"}}), "50" + kNbsp + "%");
}

TEST(FrenchTable, TWithAStoredTextReturnsAViewIntoTheCatalogue) {
  const CurrentLangScope fr(french());
  const std::string_view found = t("File");
  const Catalog& c = french().catalog();
  EXPECT_EQ(found.data(), c.plain_map.find(std::string_view("File"))->second.data());
  const std::string missing = "Missing";
  EXPECT_EQ(t(missing).data(), missing.data());
}

TEST(FrenchTable, LookupsThatAllocateNothing) {
  const CurrentLangScope fr(french());
  (void)t("File");  // builds the catalogue
  (void)tr_id(french(), "select.all", "All");
  std::size_t total = 0;
  long allocations = 0;
  {
    const test_support::AllocationCount counter;
    for (const char* text : {"File", "Edit", "Not in the table", "All"}) total += t(text).size();
    total += tr_id(french(), "select.all", "All").size();
    total += tr_id(french(), "none", "Undo").size();
    total += t(std::string_view("File\0x", 6)).size();
    allocations = counter.count();
  }
  EXPECT_EQ(allocations, 0);
  EXPECT_GT(total, 0u);
  // The hook is live: a lookup that builds a key is seen.
  const test_support::AllocationCount counter;
  (void)tr_ctx(french(), "a context long enough to leave the small-string buffer", "Light");
  EXPECT_GT(counter.count(), 0);
}

// ---- Plurals -----------------------------------------------------------------

struct PluralCase {
  std::uint64_t n;
  const char* fr;
  const char* en;
};

TEST(Trn, FormsByLanguage) {
  const PluralCase cases[] = {
      {0, "0 calque", "0 layers"},
      {1, "1 calque", "1 layer"},
      {2, "2 calques", "2 layers"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615 calques", "18446744073709551615 layers"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trn(french(), c.n, "{n} layer", "{n} layers"), c.fr) << c.n;
    EXPECT_EQ(trn(Lang::english(), c.n, "{n} layer", "{n} layers"), c.en) << c.n;
  }
  // A pair the catalogue lacks follows the English rule in any language.
  EXPECT_EQ(trn(french(), 0, "{n} cat", "{n} cats"), "0 cats");
  EXPECT_EQ(trn(french(), 1, "{n} cat", "{n} cats"), "1 cat");
}

TEST(Trn, FormCountsOtherThanTwo) {
  static const LangInfo odd{"xx", "Odd", "@plural\t{n} a|{n} as\t{n} one form\n@plural\t{n} b|{n} bs\tx{n}|y{n}|z{n}\n",
                            [](std::uint64_t n) -> std::size_t { return n >= 2 ? 2 : n; }};
  const Lang lang(odd);
  for (std::uint64_t n : {0u, 1u, 5u}) {
    EXPECT_EQ(trn(lang, n, "{n} a", "{n} as"), std::to_string(n) + " one form");
  }
  EXPECT_EQ(trn(lang, 0, "{n} b", "{n} bs"), "x0");
  EXPECT_EQ(trn(lang, 1, "{n} b", "{n} bs"), "y1");
  EXPECT_EQ(trn(lang, 7, "{n} b", "{n} bs"), "z7");
  // French has two plural indices, so a third form is never shown.
  static const LangInfo fr3{"fr", "F", "@plural\t{n} b|{n} bs\tx{n}|y{n}|z{n}\n", plural_fr};
  EXPECT_EQ(trn(Lang(fr3), 9, "{n} b", "{n} bs"), "y9");
}

TEST(PluralRules, Indices) {
  EXPECT_EQ(plural_one_other(0), 1u);
  EXPECT_EQ(plural_one_other(1), 0u);
  EXPECT_EQ(plural_one_other(2), 1u);
  EXPECT_EQ(plural_fr(0), 0u);
  EXPECT_EQ(plural_fr(1), 0u);
  EXPECT_EQ(plural_fr(2), 1u);
}

// ---- Placeholders ------------------------------------------------------------

TEST(Fmt, Placeholders) {
  struct Case {
    const char* text;
    std::vector<FmtArg> pairs;
    const char* expected;
  };
  const Case cases[] = {
      {"{a} and {a}", {{"a", "x"}}, "x and x"},
      {"{a}", {{"a", "{b}"}, {"b", "y"}}, "y"},
      {"{b}{a}", {{"a", "{b}"}, {"b", "y"}}, "yy"},
      {"{A}", {{"a", "x"}}, "{A}"},
      {"{missing}", {{"a", "x"}}, "{missing}"},
      {"no placeholder", {{"a", "x"}}, "no placeholder"},
      {"{a}{a}", {{"a", "{a}"}}, "{a}{a}"},
      {"{}", {{"", "e"}}, "e"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt(c.text, c.pairs), c.expected) << c.text;
}

// ---- Current language --------------------------------------------------------

TEST(Current, EnglishReturnsItsArgumentAndOtherThreadsStayEnglish) {
  EXPECT_EQ(current(), Lang::english());
  EXPECT_EQ(t("File"), "File");
  const CurrentLangScope fr(french());
  EXPECT_EQ(t("File"), "Fichier");
  std::string seen;
  std::thread([&] { seen = std::string(t("File")); }).join();
  EXPECT_EQ(seen, "File");
}

TEST(Current, ScopeRestoresThePreviousLanguage) {
  {
    const CurrentLangScope fr(french());
    EXPECT_EQ(current(), french());
  }
  EXPECT_EQ(current(), Lang::english());
}

TEST(Catalog, ConcurrentFirstLookupsShareOneCatalogue) {
  static const LangInfo fresh{"zz", "Z", "\tA\tB\n", plural_one_other};
  std::vector<const Catalog*> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &fresh.catalog(); });
  for (auto& th : threads) th.join();
  for (const Catalog* c : seen) EXPECT_EQ(c, seen.front());
  EXPECT_EQ(seen.front()->plain("A"), "B");
}

}  // namespace
}  // namespace quorvantis::ui::i18n
