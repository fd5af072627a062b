#pragma once
// Interface languages, their translation catalogues and the lookups every
// visible text passes through while it is drawn.
//
// Texts are written in English where they are used and translated at draw
// time: `t` for plain texts, `tr_id` for menu items, `tr_ctx` for texts with a
// meaning of their own, `trn` for counts; `fmt` fills "{name}" placeholders
// after the translation. A catalogue is a tab-separated table (see
// `Catalog::parse`) built once, on the first lookup in its language, and
// never changed or freed afterwards, so the views the lookups return stay
// valid for the whole process (or as long as the caller's argument when the
// text has no translation).
//
// Threads: `CURRENT` is per thread and starts as English everywhere; only
// the UI thread sets it. `tr_id`, `tr_ctx` and `trn` take their language
// explicitly and may run on any thread. Building a catalogue is a one-time
// step that concurrent first users wait for.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvantis::ui {
class Context;
}

namespace quorvantis::ui::i18n {

// Hash and equality that let maps keyed by std::string be searched with a
// string_view without building a key.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// One parsed row of a catalogue table, columns already unescaped.
struct CatalogRow {
  std::string context;
  std::string source;
  std::string translation;
  bool operator==(const CatalogRow&) const = default;
};

// Separates the context from the source text in `context_map` keys.
inline constexpr char kContextSeparator = '\x01';

struct Catalog {
  TextMap<std::string> plain_map;                 // English text -> translation
  TextMap<std::string> context_map;               // context, U+0001, English text -> translation
  TextMap<std::string> id_map;                    // command id -> translation
  TextMap<std::vector<std::string>> plural_map;   // "one|other" -> forms by plural index

  // Builds the catalogue of a table. The table is UTF-8, one row a line
  // (a line feed ends a line, one carriage return before it is dropped):
  //   - a line blank after trimming white space is skipped;
  //   - a line whose very first character is "#" is a comment;
  //   - any other line is "context TAB source TAB translation", columns taken
  //     as they stand; fewer or more columns, or an empty source or
  //     translation, make the line malformed and it is skipped silently;
  //   - columns are unescaped (`catalog::unescape`);
  //   - the context "@id" marks a command id, "@plural" an English pair
  //     "one|other" whose translation lists the forms separated by "|",
  //     empty a plain row, anything else a named context.
  // A later row with the same key replaces an earlier one.
  static Catalog parse(std::string_view tsv);

  // Lookups; none when the catalogue has no such row. `plain` and `id`
  // allocate nothing, `context` builds one key.
  std::optional<std::string_view> plain(std::string_view source) const;
  std::optional<std::string_view> id(std::string_view command_id) const;
  std::optional<std::string_view> context(std::string_view ctx, std::string_view source) const;
  // The translated forms of the pair one|other, or null.
  const std::vector<std::string>* plural(std::string_view one, std::string_view other) const;

  bool empty() const { return plain_map.empty() && context_map.empty() && id_map.empty() && plural_map.empty(); }
};

namespace catalog {
// "\n" -> line feed, "\t" -> TAB, "\\" -> one backslash; any other escape,
// and a backslash ending the column, stays as written.
std::string unescape(std::string_view column);
// The well-formed rows of a table in file order (steps 1-4 of `Catalog::parse`).
std::vector<CatalogRow> parse_rows(std::string_view tsv);
}  // namespace catalog

// Plural rules: a count to the index of its form.
using PluralRule = std::size_t (*)(std::uint64_t n);
std::size_t plural_one_other(std::uint64_t n);  // 0 for 1, else 1
std::size_t plural_fr(std::uint64_t n);         // 0 for 0 and 1, else 1

// One interface language. The records live in `LANGUAGES` for the whole
// process; the catalogue cell is filled on the first `catalog()` call.
struct LangInfo {
  std::string_view code;  // "en", "fr"
  std::string_view name;  // in the language itself
  std::string_view tsv;   // empty for English
  PluralRule plural;

  constexpr LangInfo(std::string_view c, std::string_view n, std::string_view table, PluralRule rule)
      : code(c), name(n), tsv(table), plural(rule) {}
  LangInfo(const LangInfo&) = delete;
  LangInfo& operator=(const LangInfo&) = delete;

  // Built from `tsv` on the first call, the same catalogue afterwards.
  const Catalog& catalog() const {
    if (const Catalog* c = built_.load(std::memory_order_acquire)) return *c;
    return build();
  }

 private:
  const Catalog& build() const;
  mutable std::once_flag once_;
  mutable std::optional<Catalog> storage_;
  mutable std::atomic<const Catalog*> built_{nullptr};
};

// English first (the default wherever a language cannot be found), then French.
extern const std::span<const LangInfo> LANGUAGES;

// A handle to one record of LANGUAGES; equal when the codes are equal.
// Default-constructed, it is English.
class Lang {
 public:
  Lang() noexcept;
  explicit Lang(const LangInfo& info) noexcept : info_(&info) {}

  const LangInfo& info() const noexcept { return *info_; }
  std::string_view code() const noexcept { return info_->code; }
  std::string_view name() const noexcept { return info_->name; }
  const Catalog& catalog() const { return info_->catalog(); }

  static Lang english() noexcept;
  // The language whose code equals `code` in any ASCII case; no trimming.
  static std::optional<Lang> from_code(std::string_view code) noexcept;
  // The language a preference value asks for: "auto" (any case) is the
  // system language, else a code, else a locale tag, else the system
  // language. The system languages are read once per process.
  static Lang from_pref(std::string_view pref);

  friend bool operator==(Lang a, Lang b) noexcept { return a.info_->code == b.info_->code; }

 private:
  const LangInfo* info_;
};

// The calling thread's interface language (CURRENT).
Lang current() noexcept;
void set_current(Lang lang) noexcept;

// Sets the calling thread's language and restores the previous one on exit.
class CurrentLangScope {
 public:
  explicit CurrentLangScope(Lang lang) noexcept : previous_(current()) { set_current(lang); }
  ~CurrentLangScope() { set_current(previous_); }
  CurrentLangScope(const CurrentLangScope&) = delete;
  CurrentLangScope& operator=(const CurrentLangScope&) = delete;

 private:
  Lang previous_;
};

// The plain translation of `text` in the current language, or `text`.
// Allocates nothing.
std::string_view t(std::string_view text);

// One placeholder name (without braces) and its value.
using FmtArg = std::pair<std::string_view, std::string_view>;
// Replaces, pair after pair, every "{name}" with its value in the running
// result; names match literally and case-sensitively.
std::string fmt(std::string_view text, std::span<const FmtArg> pairs);
inline std::string fmt(std::string_view text, std::initializer_list<FmtArg> pairs) {
  return fmt(text, std::span<const FmtArg>(pairs.begin(), pairs.size()));
}

// The form of the pair one|other for `n` in `lang`, with "{n}" filled; the
// English form by the English rule when the catalogue lacks the pair.
std::string trn(Lang lang, std::uint64_t n, std::string_view one, std::string_view other);
// A menu item: the translation of the command id, else of the label, else the label.
std::string_view tr_id(Lang lang, std::string_view id, std::string_view label);
// A text in a named context, else its plain translation, else the text.
std::string_view tr_ctx(Lang lang, std::string_view context, std::string_view text);

// ---- Language selection ----------------------------------------------------

// The candidate language codes of a locale tag (POSIX fr_BE.UTF-8@euro or
// BCP 47 zh-Hant-TW), lower case, best first: "fr-be", "fr".
std::vector<std::string> candidates(std::string_view tag);
// The language a locale tag names; "C" and "POSIX" name English.
std::optional<Lang> lang_from_tag(std::string_view tag);
// The first of `system_tags` that names a known language, else English.
Lang system_language(std::span<const std::string> system_tags);
// `Lang::from_pref` against the given system languages.
Lang resolve_pref(std::string_view pref, std::span<const std::string> system_tags);

// Once per frame on the UI thread with the `interface.language` preference:
// sets the thread's language and, when the resolved language differs from
// the one last installed in the context, records it there, installs the
// interface fonts again (with the system's CJK fallback sources) and asks
// for a repaint. Returns whether it installed the fonts.
bool sync_context(Context& ctx, std::string_view pref);

namespace system {

// Reads one environment variable; none when it is not set.
using EnvReader = std::function<std::optional<std::string>(const char* name)>;

// At most the first 64 entries; entries over 128 bytes, blank ones and
// ones holding anything but ASCII letters, digits, "-", ".", "@" and "_"
// after trimming are dropped; the others are kept trimmed, in order.
std::vector<std::string> bounded_tags(std::span<const std::string> entries);

// The user's languages, best first: QUORVANTIS_LOCALE alone when it is set,
// valid UTF-8 and not blank (taken as one tag); otherwise the entries of
// LANGUAGE (separated by ":") followed by the first non-empty of LC_ALL,
// LC_MESSAGES and LANG.
std::vector<std::string> detect_system_tags(const EnvReader& env);

// SYSTEM: `detect_system_tags` of the process environment, computed on the
// first call and kept for the process.
std::span<const std::string> system_tags();
// Forgets SYSTEM so the next call reads the environment again; for tests,
// while no other thread reads it.
void reset_system_tags_for_tests();

}  // namespace system

}  // namespace quorvantis::ui::i18n
