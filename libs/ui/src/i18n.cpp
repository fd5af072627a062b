#include "quorvantis/ui/i18n.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>

#include "unicode.h"

namespace quorvantis::ui::i18n {

namespace {
// kFrTsv: the French table, embedded from data/fr.tsv at build time.
#include "fr_tsv.inc"
}  // namespace

namespace {

constexpr std::string_view kIdMarker = "@id";
constexpr std::string_view kPluralMarker = "@plural";

// The next line of `text` from `pos`, without its line feed and without one
// carriage return directly before that line feed.
std::string_view next_line(std::string_view text, std::size_t& pos) {
  const std::size_t lf = text.find('\n', pos);
  std::string_view line;
  if (lf == std::string_view::npos) {
    line = text.substr(pos);
    pos = text.size();
  } else {
    line = text.substr(pos, lf - pos);
    pos = lf + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  return line;
}

// Blank: nothing but Unicode white space (the first other character ends
// the check, so a row is not decoded to its end).
bool is_blank(std::string_view line) {
  for (std::size_t i = 0; i < line.size();) {
    const unicode::Decoded d = unicode::decode(line, i);
    if (!d.valid || !unicode::is_white_space(d.cp)) return false;
    i += d.len;
  }
  return true;
}

std::string context_key(std::string_view ctx, std::string_view source) {
  std::string key;
  key.reserve(ctx.size() + 1 + source.size());
  key.append(ctx).push_back(kContextSeparator);
  key.append(source);
  return key;
}

std::vector<std::string> split_forms(std::string_view translation) {
  std::vector<std::string> forms;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = translation.find('|', start);
    forms.emplace_back(translation.substr(start, bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return forms;
}

template <class V>
std::optional<std::string_view> find_text(const TextMap<V>& map, std::string_view key) {
  if (map.empty()) return std::nullopt;
  const auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return std::string_view(it->second);
}

}  // namespace

namespace catalog {

std::string unescape(std::string_view column) {
  if (column.find('\\') == std::string_view::npos) return std::string(column);
  std::string out;
  out.reserve(column.size());
  for (std::size_t i = 0; i < column.size(); ++i) {
    const char c = column[i];
    if (c != '\\' || i + 1 == column.size()) {
      out.push_back(c);
      continue;
    }
    const char next = column[i + 1];
    switch (next) {
      case 'n': out.push_back('\n'); ++i; break;
      case 't': out.push_back('\t'); ++i; break;
      case '\\': out.push_back('\\'); ++i; break;
      default: out.push_back('\\'); break;  // the next character is copied on its own turn
    }
  }
  return out;
}

std::vector<CatalogRow> parse_rows(std::string_view tsv) {
  std::vector<CatalogRow> rows;
  rows.reserve(static_cast<std::size_t>(std::count(tsv.begin(), tsv.end(), '\n')) + 1);
  std::size_t pos = 0;
  while (pos < tsv.size()) {
    const std::string_view line = next_line(tsv, pos);
    if (is_blank(line) || line.front() == '#') continue;
    const std::size_t tab1 = line.find('\t');
    if (tab1 == std::string_view::npos) continue;
    const std::size_t tab2 = line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos || line.find('\t', tab2 + 1) != std::string_view::npos) continue;
    const std::string_view source = line.substr(tab1 + 1, tab2 - tab1 - 1);
    const std::string_view translation = line.substr(tab2 + 1);
    if (source.empty() || translation.empty()) continue;
    rows.push_back({unescape(line.substr(0, tab1)), unescape(source), unescape(translation)});
  }
  return rows;
}

}  // namespace catalog

Catalog Catalog::parse(std::string_view tsv) {
  Catalog c;
  std::vector<CatalogRow> rows = catalog::parse_rows(tsv);
  // Nearly every row is plain: one allocation of buckets, no rehashing.
  c.plain_map.reserve(rows.size());
  for (CatalogRow& row : rows) {
    if (row.context.empty()) {
      c.plain_map.insert_or_assign(std::move(row.source), std::move(row.translation));
    } else if (row.context == kIdMarker) {
      c.id_map.insert_or_assign(std::move(row.source), std::move(row.translation));
    } else if (row.context == kPluralMarker) {
      c.plural_map.insert_or_assign(std::move(row.source), split_forms(row.translation));
    } else {
      c.context_map.insert_or_assign(context_key(row.context, row.source), std::move(row.translation));
    }
  }
  return c;
}

std::optional<std::string_view> Catalog::plain(std::string_view source) const {
  return find_text(plain_map, source);
}

std::optional<std::string_view> Catalog::id(std::string_view command_id) const {
  return find_text(id_map, command_id);
}

std::optional<std::string_view> Catalog::context(std::string_view ctx, std::string_view source) const {
  if (context_map.empty()) return std::nullopt;
  return find_text(context_map, context_key(ctx, source));
}

const std::vector<std::string>* Catalog::plural(std::string_view one, std::string_view other) const {
  if (plural_map.empty()) return nullptr;
  std::string key;
  key.reserve(one.size() + 1 + other.size());
  key.append(one).push_back('|');
  key.append(other);
  const auto it = plural_map.find(key);
  return it == plural_map.end() ? nullptr : &it->second;
}

std::size_t plural_one_other(std::uint64_t n) { return n == 1 ? 0 : 1; }
std::size_t plural_fr(std::uint64_t n) { return n <= 1 ? 0 : 1; }

const Catalog& LangInfo::build() const {
  std::call_once(once_, [this] {
    storage_.emplace(Catalog::parse(tsv));
    built_.store(&*storage_, std::memory_order_release);
  });
  return *built_.load(std::memory_order_acquire);
}

namespace {

constinit LangInfo kLanguages[] = {
    {"en", "English", "", plural_one_other},
    {"fr", "Fran\xC3\xA7" "ais", std::string_view(kFrTsv, sizeof kFrTsv), plural_fr},
};

constinit thread_local const LangInfo* tl_current = &kLanguages[0];

bool equal_ascii_nocase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

constinit const std::span<const LangInfo> LANGUAGES{kLanguages};

Lang::Lang() noexcept : info_(&kLanguages[0]) {}

Lang Lang::english() noexcept { return Lang(); }

std::optional<Lang> Lang::from_code(std::string_view code) noexcept {
  for (const LangInfo& info : LANGUAGES) {
    if (!code.empty() && equal_ascii_nocase(info.code, code)) return Lang(info);
  }
  return std::nullopt;
}

Lang current() noexcept { return Lang(*tl_current); }
void set_current(Lang lang) noexcept { tl_current = &lang.info(); }

std::string_view t(std::string_view text) {
  return tl_current->catalog().plain(text).value_or(text);
}

std::string fmt(std::string_view text, std::span<const FmtArg> pairs) {
  std::string out(text);
  std::string needle;
  for (const auto& [name, value] : pairs) {
    needle.assign("{").append(name).append("}");
    std::string next;
    std::size_t start = 0;
    for (std::size_t hit; (hit = out.find(needle, start)) != std::string::npos; start = hit + needle.size()) {
      next.append(out, start, hit - start).append(value);
    }
    if (start == 0) continue;  // no occurrence
    next.append(out, start);
    out = std::move(next);
  }
  return out;
}

std::string trn(Lang lang, std::uint64_t n, std::string_view one, std::string_view other) {
  std::string_view form = n == 1 ? one : other;
  if (const auto* forms = lang.catalog().plural(one, other); forms && !forms->empty()) {
    form = (*forms)[std::min(lang.info().plural(n), forms->size() - 1)];
  }
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  (void)ec;  // 20 digits always fit
  const FmtArg pair{"n", std::string_view(digits, static_cast<std::size_t>(end - digits))};
  return fmt(form, std::span<const FmtArg>(&pair, 1));
}

std::string_view tr_id(Lang lang, std::string_view id, std::string_view label) {
  const Catalog& c = lang.catalog();
  if (auto hit = c.id(id)) return *hit;
  return c.plain(label).value_or(label);
}

std::string_view tr_ctx(Lang lang, std::string_view context, std::string_view text) {
  const Catalog& c = lang.catalog();
  if (auto hit = c.context(context, text)) return *hit;
  return c.plain(text).value_or(text);
}

// ---- Language selection ----------------------------------------------------

std::vector<std::string> candidates(std::string_view tag) {
  tag = tag.substr(0, tag.find_first_of(".@"));
  std::vector<std::string> subtags;
  std::string piece;
  for (std::size_t i = 0; i <= tag.size(); ++i) {
    const char c = i < tag.size() ? tag[i] : '-';
    if (c == '-' || c == '_') {
      if (!piece.empty()) subtags.push_back(std::move(piece));
      piece.clear();
    } else {
      piece.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
  }
  std::vector<std::string> out;
  for (std::size_t k = subtags.size(); k >= 1; --k) {
    std::string joined = subtags[0];
    for (std::size_t i = 1; i < k; ++i) joined.append("-").append(subtags[i]);
    out.push_back(std::move(joined));
  }
  if (out.empty()) return out;
  auto has_subtag = [&](std::initializer_list<std::string_view> names) {
    return std::ranges::any_of(subtags, [&](const std::string& s) { return std::ranges::find(names, s) != names.end(); });
  };
  if (subtags[0] == "zh" && !has_subtag({"hans", "hant"})) {
    out.insert(out.end() - 1, has_subtag({"tw", "hk", "mo"}) ? "zh-hant" : "zh-hans");
  }
  if (subtags[0] == "pt" && std::ranges::find(out, "pt-br") == out.end()) {
    out.insert(out.end() - 1, "pt-br");
  }
  return out;
}

std::optional<Lang> lang_from_tag(std::string_view tag) {
  const std::vector<std::string> list = candidates(tag);
  if (list.empty()) return std::nullopt;
  if (list.front() == "c" || list.front() == "posix") return Lang::english();
  for (const std::string& code : list) {
    if (auto lang = Lang::from_code(code)) return lang;
  }
  return std::nullopt;
}

Lang system_language(std::span<const std::string> system_tags) {
  for (const std::string& tag : system_tags) {
    if (auto lang = lang_from_tag(tag)) return *lang;
  }
  return Lang::english();
}

namespace {
// The language a preference names itself; none for "auto" and for values
// that name no known language, which both mean the system language.
std::optional<Lang> named_by_pref(std::string_view pref) {
  if (equal_ascii_nocase(pref, "auto")) return std::nullopt;
  if (auto lang = Lang::from_code(pref)) return lang;
  return lang_from_tag(pref);
}
}  // namespace

Lang resolve_pref(std::string_view pref, std::span<const std::string> system_tags) {
  if (auto lang = named_by_pref(pref)) return *lang;
  return system_language(system_tags);
}

Lang Lang::from_pref(std::string_view pref) {
  // The system list is read only when the preference needs it.
  if (auto lang = named_by_pref(pref)) return *lang;
  return system_language(system::system_tags());
}

namespace system {

namespace {
constexpr std::size_t kMaxEntries = 64;
constexpr std::size_t kMaxEntryBytes = 128;

bool is_tag_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '@' || c == '_';
}
}  // namespace

std::vector<std::string> bounded_tags(std::span<const std::string> entries) {
  std::vector<std::string> out;
  for (const std::string& entry : entries.first(std::min(entries.size(), kMaxEntries))) {
    if (entry.size() > kMaxEntryBytes) continue;
    const std::string_view trimmed = unicode::trim_white(entry);
    if (trimmed.empty() || !std::ranges::all_of(trimmed, is_tag_char)) continue;
    out.emplace_back(trimmed);
  }
  return out;
}

std::vector<std::string> detect_system_tags(const EnvReader& env) {
  if (const auto forced = env("QUORVANTIS_LOCALE");
      forced && unicode::is_valid_utf8(*forced) && !unicode::trim_white(*forced).empty()) {
    return bounded_tags(std::span<const std::string>(&*forced, 1));
  }
  std::vector<std::string> entries;
  if (const auto language = env("LANGUAGE")) {
    std::string_view rest = *language;
    for (;;) {
      const std::size_t colon = rest.find(':');
      entries.emplace_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = env(name); value && !value->empty()) {
      entries.push_back(std::move(*value));
      break;
    }
  }
  return bounded_tags(entries);
}

namespace {
std::mutex g_system_mutex;
std::unique_ptr<const std::vector<std::string>> g_system_holder;
std::atomic<const std::vector<std::string>*> g_system{nullptr};
}  // namespace

std::span<const std::string> system_tags() {
  if (const auto* tags = g_system.load(std::memory_order_acquire)) return *tags;
  std::scoped_lock lock(g_system_mutex);
  if (!g_system_holder) {
    g_system_holder = std::make_unique<const std::vector<std::string>>(
        detect_system_tags([](const char* name) -> std::optional<std::string> {
          const char* value = std::getenv(name);
          if (!value) return std::nullopt;
          return std::string(value);
        }));
    g_system.store(g_system_holder.get(), std::memory_order_release);
  }
  return *g_system_holder;
}

void reset_system_tags_for_tests() {
  std::scoped_lock lock(g_system_mutex);
  g_system.store(nullptr, std::memory_order_release);
  g_system_holder.reset();
}

}  // namespace system

}  // namespace quorvantis::ui::i18n
