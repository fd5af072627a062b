// The French table as data: its shape and counts, its typography, the rows
// whose wording is fixed, and its coverage of the texts the interface asks
// for (the list of interface texts, and every literal handed to a lookup in
// the library's and the program's sources).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "frame_harness.h"
#include "lookup_scanner.h"
#include "quorvantis/ui/buttons.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/links.h"

namespace quorvantis::ui::i18n::data_test {
namespace {

Lang french() { return *Lang::from_code("fr"); }
std::string_view table() { return french().info().tsv; }
const std::vector<CatalogRow>& rows() {
  static const std::vector<CatalogRow> r = catalog::parse_rows(table());
  return r;
}

const std::string kNbsp = "\xC2\xA0";

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) lf = text.size();
    out.push_back(text.substr(pos, lf - pos));
    pos = lf + 1;
  }
  return out;
}

std::multiset<std::string> placeholders(std::string_view text) {
  std::multiset<std::string> out;
  for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
    const std::size_t close = text.find('}', open);
    if (close == std::string_view::npos) break;
    out.emplace(text.substr(open, close - open + 1));
  }
  return out;
}

// ---- Shape and counts --------------------------------------------------------

TEST(FrenchTable, EveryLineIsACommentABlankOrAThreeColumnRow) {
  ASSERT_FALSE(table().empty());
  EXPECT_EQ(table().back(), '\n') << "every line ends in a line feed";
  std::size_t row_lines = 0;
  for (std::string_view line : lines_of(table())) {
    EXPECT_EQ(line.find('\r'), std::string_view::npos) << line;
    if (line.empty() || line.front() == '#') continue;
    ++row_lines;
    ASSERT_EQ(std::count(line.begin(), line.end(), '\t'), 2) << line;
    const std::size_t a = line.find('\t');
    const std::size_t b = line.find('\t', a + 1);
    EXPECT_GT(b, a + 1) << "empty source: " << line;
    EXPECT_LT(b + 1, line.size()) << "empty translation: " << line;
    EXPECT_EQ(line.find('\\'), std::string_view::npos) << "no row needs an escape: " << line;
  }
  EXPECT_EQ(rows().size(), row_lines);
  EXPECT_EQ(rows().front(), (CatalogRow{"", "File", "Fichier"}));
}

TEST(FrenchTable, RowCountsByKindAndNoRepeatedKey) {
  std::map<std::string, std::size_t> kinds;
  for (const CatalogRow& r : rows()) ++kinds[r.context];
  const std::map<std::string, std::size_t> expected = {
      {"", 3052}, {"fontWeight", 10}, {"cameraRaw", 8}, {"@plural", 5}, {"@id", 2}};
  EXPECT_EQ(kinds, expected);
  EXPECT_EQ(rows().size(), 3077u);
  const Catalog& c = french().catalog();
  EXPECT_EQ(c.plain_map.size(), 3052u) << "a plain source repeats";
  EXPECT_EQ(c.context_map.size(), 18u);
  EXPECT_EQ(c.plural_map.size(), 5u);
  EXPECT_EQ(c.id_map.size(), 2u);
}

// ---- Wording and typography -------------------------------------------------

TEST(FrenchTable, TranslationsKeepTheirSourcesPlaceholders) {
  for (const CatalogRow& r : rows()) {
    if (r.context == "@plural") {
      // Each French form carries the placeholders of the English forms.
      const std::size_t bar = r.source.find('|');
      ASSERT_NE(bar, std::string::npos) << r.source;
      const auto english = placeholders(r.source.substr(0, bar));
      for (std::string_view form : french().catalog().plural_map.at(r.source))
        EXPECT_EQ(placeholders(form), english) << r.source << " -> " << form;
      continue;
    }
    EXPECT_EQ(placeholders(r.translation), placeholders(r.source)) << r.source << " -> " << r.translation;
  }
}

// Where French typography wants a no-break space, what came before it.
bool nbsp_before(std::string_view t, std::size_t i) { return i >= 2 && t.substr(i - 2, 2) == kNbsp; }
bool is_digit(std::string_view t, std::size_t i) { return i < t.size() && t[i] >= '0' && t[i] <= '9'; }
// The marks of a keyboard shortcut (⌘ ⌥ ⇧ ⌃), after which ";" or ":" is a key.
bool after_key_symbol(std::string_view t, std::size_t i) {
  for (std::string_view k : {"\xE2\x8C\x98", "\xE2\x8C\xA5", "\xE2\x87\xA7", "\xE2\x8C\x83"})
    if (i >= k.size() && t.substr(i - k.size(), k.size()) == k) return true;
  return false;
}

TEST(FrenchTable, FrenchTypography) {
  const std::string open_quote = "\xC2\xAB";
  const std::string close_quote = "\xC2\xBB";
  const std::string ellipsis = "\xE2\x80\xA6";
  for (const CatalogRow& r : rows()) {
    if (r.context == "@id") continue;
    const std::string_view t = r.translation;
    for (std::size_t i = 0; i < t.size(); ++i) {
      const char c = t[i];
      if (c != ':' && c != ';' && c != '?' && c != '!' && c != '%') continue;
      if (c == ':' && is_digit(t, i + 1) && i > 0 && is_digit(t, i - 1)) continue;  // a ratio such as 2:1
      if (c == '%' && i == 0) continue;                                            // "% de tous les commits"
      if (after_key_symbol(t, i)) continue;
      EXPECT_TRUE(nbsp_before(t, i)) << "no-break space before '" << c << "' in: " << t;
    }
    for (std::size_t q = t.find(open_quote); q != std::string_view::npos; q = t.find(open_quote, q + 1))
      EXPECT_EQ(t.substr(q + open_quote.size(), kNbsp.size()), kNbsp) << t;
    for (std::size_t q = t.find(close_quote); q != std::string_view::npos; q = t.find(close_quote, q + 1))
      EXPECT_TRUE(nbsp_before(t, q)) << t;
    EXPECT_EQ(t.find("\xE2\x80\x9C"), std::string_view::npos) << "English quotes become guillemets: " << t;
    const bool source_ellipsis = r.source.ends_with(ellipsis);
    EXPECT_EQ(t.ends_with(ellipsis), source_ellipsis) << "the trailing ellipsis stays: " << r.source;
  }
}

TEST(FrenchTable, ContextRowsAreExactlyTheGivenOnes) {
  const std::vector<CatalogRow> expected = {
      {"@id", "select.all", "Tout s\xC3\xA9lectionner"},
      {"@id", "edit.purge.undo", "Historique d'annulation"},
      {"@plural", "{n} item|{n} items", "{n} \xC3\xA9l\xC3\xA9ment|{n} \xC3\xA9l\xC3\xA9ments"},
      {"@plural", "{n} Layer|{n} Layers", "{n} calque|{n} calques"},
      {"@plural", "{n} layer|{n} layers", "{n} calque|{n} calques"},
      {"@plural", "Group \xC2\xB7 {n} layer|Group \xC2\xB7 {n} layers",
       "Groupe \xC2\xB7 {n} calque|Groupe \xC2\xB7 {n} calques"},
      {"@plural", "{n} sample|{n} samples", "{n} \xC3\xA9" "chantillon|{n} \xC3\xA9" "chantillons"},
      {"cameraRaw", "Light", "Lumi\xC3\xA8re"},
      {"cameraRaw", "Lights", "Tons clairs"},
      {"cameraRaw", "Darks", "Tons sombres"},
      {"cameraRaw", "Blacks", "Noirs"},
      {"cameraRaw", "Amount", "Quantit\xC3\xA9"},
      {"cameraRaw", "Tint", "Teinte"},
      {"cameraRaw", "Masking", "Masquage"},
      {"cameraRaw", "Blending", "Fusion"},
      {"fontWeight", "Thin", "Ultrafin"},
      {"fontWeight", "ExtraLight", "Extrafin"},
      {"fontWeight", "Light", "Maigre"},
      {"fontWeight", "Regular", "Normal"},
      {"fontWeight", "Medium", "Moyen"},
      {"fontWeight", "SemiBold", "Demi-gras"},
      {"fontWeight", "Bold", "Gras"},
      {"fontWeight", "ExtraBold", "Extra-gras"},
      {"fontWeight", "Black", "Noir"},
      {"fontWeight", "Italic", "Italique"},
  };
  std::vector<CatalogRow> found;
  for (const CatalogRow& r : rows())
    if (!r.context.empty()) found.push_back(r);
  auto by_key = [](const CatalogRow& a, const CatalogRow& b) {
    return std::tie(a.context, a.source) < std::tie(b.context, b.source);
  };
  std::vector<CatalogRow> want = expected;
  std::sort(found.begin(), found.end(), by_key);
  std::sort(want.begin(), want.end(), by_key);
  EXPECT_EQ(found, want);
}

TEST(FrenchTable, RowsWithAFixedWording) {
  const std::pair<const char*, std::string> cases[] = {
      {"File", "Fichier"},
      {"Edit", "\xC3\x89" "dition"},
      {"Image", "Image"},
      {"(coming soon)", "(bient\xC3\xB4t disponible)"},
      {"Save As\xE2\x80\xA6", "Enregistrer sous\xE2\x80\xA6"},
      {"All", "Tout"},
      {"Undo", "Annuler"},
      {"Light", "Maigre"},
      {"Tint", "Nuance"},
      {"Medium", "Moyenne"},
      {"Thin", "Fin"},
      {"{name} Properties", "Propri\xC3\xA9t\xC3\xA9s de {name}"},
      {"Revert \xE2\x80\x9C{name}\xE2\x80\x9D to the last saved version? Your changes will be lost.",
       "Revenir \xC3\xA0 la derni\xC3\xA8re version enregistr\xC3\xA9" "e de \xC2\xAB" + kNbsp + "{name}" + kNbsp +
           "\xC2\xBB" + kNbsp + "? Vos modifications seront perdues."},
      {"{zoom}%", "{zoom}" + kNbsp + "%"},
      {"Count: {n}", "Nombre" + kNbsp + ": {n}"},
      {"{w} px x {h} px ({ppi} ppi)", "{w} px \xC3\x97 {h} px ({ppi} ppp)"},
      {"Group \xC2\xB7 {n} layer", "Groupe \xC2\xB7 {n} calque"},
      {"Contributors: {contributors} \xC2\xB7 Commits: {commits}",
       "Contributeurs" + kNbsp + ": {contributors} \xC2\xB7 Commits" + kNbsp + ": {commits}"},
  };
  const Catalog& c = french().catalog();
  for (const auto& [source, translation] : cases) EXPECT_EQ(c.plain(source), translation) << source;
}

// ---- Coverage ----------------------------------------------------------------

std::vector<std::string> interface_texts() {
  std::ifstream in(std::string(QV_TEST_DATA_DIR) + "/interface_texts.txt", std::ios::binary);
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line.front() != '#') out.push_back(line);
  return out;
}

TEST(FrenchCoverage, EveryInterfaceTextHasAPlainRowInTheListsOrder) {
  const std::vector<std::string> texts = interface_texts();
  ASSERT_FALSE(texts.empty()) << "the list of interface texts is missing";
  const Catalog& c = french().catalog();
  for (const std::string& text : texts) EXPECT_TRUE(c.plain(text)) << "no row for: " << text;
  // The plain rows follow the list; rows the list lacks may stand between.
  std::size_t next = 0;
  for (const CatalogRow& r : rows())
    if (r.context.empty() && next < texts.size() && r.source == texts[next]) ++next;
  EXPECT_EQ(next, texts.size()) << "out of order from: " << (next < texts.size() ? texts[next] : "");
}

TEST(FrenchCoverage, EveryLiteralHandedToALookupIsAKey) {
  const std::filesystem::path root(QV_SOURCE_ROOT);
  const std::vector<test_support::FoundLookup> found =
      test_support::scan_tree({root / "libs" / "ui", root / "apps" / "ambrelune"});
  const Catalog& c = french().catalog();
  for (const auto& f : found) {
    const std::string where = f.file + ":" + std::to_string(f.line) + ": ";
    switch (f.kind) {
      case test_support::LookupKind::Plain: EXPECT_TRUE(c.plain(f.text)) << where << f.text; break;
      case test_support::LookupKind::Context:
        EXPECT_TRUE(c.context(f.context, f.text) || c.plain(f.text)) << where << f.context << " / " << f.text;
        break;
      case test_support::LookupKind::Id: EXPECT_TRUE(c.id(f.context) || c.plain(f.text)) << where << f.context; break;
      case test_support::LookupKind::Plural: EXPECT_TRUE(c.plural(f.context, f.text)) << where << f.context; break;
    }
  }
}

// First launch is in French: what the shared widgets and the link row draw
// follows the language preference.
TEST(FrenchCoverage, DrawnTextsFollowTheLanguagePreference) {
  test_support::Harness h;
  const widgets::DialogButton buttons[] = {{"Cancel", 70, widgets::ButtonRole::Cancel, true},
                                           {"OK", 70, widgets::ButtonRole::Default, true}};
  links::Host host;
  host.translate = [](std::string_view s) { return std::string(t(s)); };
  host.page_url = "https://example.invalid/ambrelune";
  auto drawn = [&](const char* pref) {
    return test_support::Harness::texts(h.frame([&](Region& r) {
      sync_context(r.ctx(), pref);
      widgets::dialog_buttons(r, buttons);
      bool on = true;
      widgets::checkbox(r, on, "Preserve Transparency");
      links::link_row(host, r);
    }));
  };
  const std::string fr = drawn("fr");
  for (const char* text : {"Annuler|", "OK|", "Conserver la transparence|",
                           "Page d'Ambrelune" "\xC2\xA0" ": t\xC3\xA9l\xC3\xA9" "chargements et code source|"})
    EXPECT_NE(fr.find(text), std::string::npos) << text << " in " << fr;
  const std::string en = drawn("en");
  for (const char* text : {"Cancel|", "OK|", "Preserve Transparency|", "Ambrelune page: downloads and source code|"})
    EXPECT_NE(en.find(text), std::string::npos) << text << " in " << en;
  set_current(Lang::english());
}

// ---- The scanner itself ------------------------------------------------------

TEST(LookupScanner, FindsLiteralsByTheShapeOfTheCall) {
  using test_support::LookupKind;
  struct Case {
    const char* code;
    std::vector<test_support::FoundLookup> expected;
  };
  auto plain = [](const char* text) { return test_support::FoundLookup{LookupKind::Plain, "", text, "", 1}; };
  const Case cases[] = {
      {R"c(x = t("Open…");)c", {plain("Open…")}},
      {R"c(x = i18n::t("A" "B");)c", {plain("AB")}},
      {R"c(x = t(name); y = at("no"); z = obj.t("no"); w = get("no");)c", {}},
      {R"c(// t("commented out")
          /* t("also out") */ t("kept"))c",
       {{LookupKind::Plain, "", "kept", "", 2}}},
      {R"c(t("\xC3\x89" "dition \"q\"\n"))c", {plain("\xC3\x89" "dition \"q\"\n")}},
      {R"c(t(cond ? "a" : "b"))c", {}},
      {R"c(tr_ctx(lang, "cameraRaw", "Light"))c", {{LookupKind::Context, "cameraRaw", "Light", "", 1}}},
      {R"c(tr_id(lang, "select.all", "All"))c", {{LookupKind::Id, "select.all", "All", "", 1}}},
      {R"c(trn(lang, n, "{n} layer", "{n} layers"))c", {{LookupKind::Plural, "{n} layer", "{n} layers", "", 1}}},
      {R"c(c.plain("Undo"); Catalog::plain("Redo"))c", {plain("Undo"), plain("Redo")}},
      {R"c(checkbox(r, v, "Wet Edges"); toggle(r, f(a, b), "Auto"))c", {plain("Wet Edges"), plain("Auto")}},
      {R"c(secondary_button(row, "Reset", 80); pill_tab(r, "Layers", sel); section_label(r, "Detail"))c",
       {plain("Reset"), plain("Layers"), plain("Detail")}},
      {R"c(slider_row_with(r, "Size", v, 0, 1, "px", {}, o); color_count_row(r, "Colors", n))c",
       {plain("Size"), plain("Colors")}},
      {R"c(DialogButton{"OK", 70}; DialogButton{.label = "Cancel"})c", {plain("OK"), plain("Cancel")}},
      {R"c(const char* s = "t(\"inside a string\")";)c", {}},
  };
  for (const Case& c : cases) {
    std::vector<test_support::FoundLookup> got = test_support::scan_code(c.code, "");
    EXPECT_EQ(got, c.expected) << c.code;
  }
}

}  // namespace
}  // namespace quorvantis::ui::i18n::data_test
