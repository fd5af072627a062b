#pragma once
// The About window's Contributors and Models tabs: the contributor and model
// tables built into the program, their order and the texts that show them.
//
// The tables are generated from this repository's own history by
// tools/credits/generate_credits.py and never change at run time. The
// Contributors tab keeps its view (which name to show, the sort key and
// direction, list or table) in the context's temporary memory, so it lasts
// while the program runs and is not saved; it sorts the records anew each
// frame. Every text goes through the translation lookups, except the column
// headings that are abbreviations ("PRs", "+LOC" ...) and the figures,
// which read the same in every language (1,234,567 with commas).
//
// The drawing functions run on the UI thread; the rest is pure.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/ui/id.h"
#include "quorvantis/ui/region.h"

namespace quorvantis::ui::credits {

// One person who contributed to the project.
struct Contributor {
  std::string_view login;  // on the code-hosting service
  std::string_view first;  // first commit, YYYY-MM-DDTHH:MM:SSZ (UTC), or empty
  std::string_view last;   // last commit, same form, or empty
  std::optional<std::string_view> display_name;
  std::optional<std::string_view> real_name;
  std::uint64_t prs = 0;  // merged pull requests
  std::uint64_t commits = 0;
  std::uint64_t added = 0;    // lines
  std::uint64_t deleted = 0;  // lines
  std::uint64_t bin_added = 0;    // binary assets
  std::uint64_t bin_deleted = 0;  // binary assets

  // "@login: 3 PRs, 12 commits, +1,200 / −300 lines (Δ +900), ..." in the
  // current language.
  std::string summary() const;
};

// One AI model credited with commits.
struct ModelCredit {
  std::string_view company;
  std::string_view model;
  std::string_view version;  // may be empty
  std::uint64_t commits = 0;
  std::uint64_t added = 0;
  std::uint64_t deleted = 0;
};

// The built-in tables, and the sum of `commits` over CONTRIBUTORS as stored
// with them.
extern const std::span<const Contributor> CONTRIBUTORS;
extern const std::uint64_t TOTAL_COMMITS;
extern const std::span<const ModelCredit> MODELS;

enum class SortKey : std::uint8_t {
  Name = 0,
  MergedPrs = 1,
  Commits = 2,
  LinesAdded = 3,
  LinesDeleted = 4,
  LineDelta = 5,
  BinaryAdded = 6,
  BinaryRemoved = 7,
  FirstCommit = 8,
  LastCommit = 9,
};
inline constexpr std::array<std::string_view, 10> kSortKeyNames{
    "Name", "MergedPrs", "Commits", "LinesAdded", "LinesDeleted", "LineDelta", "BinaryAdded", "BinaryRemoved",
    "FirstCommit", "LastCommit"};
constexpr std::span<const std::string_view> enum_names(SortKey) { return kSortKeyNames; }
inline constexpr std::array<SortKey, 10> kSortKeys = {
    SortKey::Name,        SortKey::MergedPrs,   SortKey::Commits,       SortKey::LinesAdded,  SortKey::LinesDeleted,
    SortKey::LineDelta,   SortKey::BinaryAdded, SortKey::BinaryRemoved, SortKey::FirstCommit, SortKey::LastCommit};

// The English labels of a key: the long one (sort menu, heading tooltip,
// always translated) and the column heading, translated only where
// `short_translated` says so.
struct SortLabel {
  std::string_view long_label;
  std::string_view short_label;
  bool short_translated = false;
};
SortLabel label(SortKey key);

// Which name a contributor is shown and sorted by; a missing name falls back
// to "@" and the login.
enum class NameMode : std::uint8_t { Username = 0, DisplayName = 1, RealName = 2 };
inline constexpr std::array<std::string_view, 3> kNameModeNames{"Username", "DisplayName", "RealName"};
constexpr std::span<const std::string_view> enum_names(NameMode) { return kNameModeNames; }
enum class Layout : std::uint8_t { GrabBag = 0, Table = 1 };
inline constexpr std::array<std::string_view, 2> kLayoutNames{"GrabBag", "Table"};
constexpr std::span<const std::string_view> enum_names(Layout) { return kLayoutNames; }

struct View {
  bool ascending = true;
  Layout layout = Layout::GrabBag;
  NameMode name_mode = NameMode::Username;
  SortKey key = SortKey::FirstCommit;
  bool operator==(const View&) const = default;
};

// A key chosen from the sort menu, or by clicking a heading that is not the
// current key: names and dates ascend, counts list the largest first.
View with_key(View view, SortKey key);
// A click on a column heading: the current key flips, another is chosen.
View click_heading(View view, SortKey key);

std::string shown_name(const Contributor& c, NameMode mode);

// Decimal digits with a comma between groups of three: 1,234,567.
std::string group(std::uint64_t n);
// Wide enough for the difference of any two 64-bit counts.
__extension__ typedef __int128 Wide;
inline Wide difference(std::uint64_t a, std::uint64_t b) { return static_cast<Wide>(a) - static_cast<Wide>(b); }
// "+" and the grouped value, or "−" (U+2212) and the grouped magnitude; "+0".
std::string signed_(Wide value);
// The date part of a timestamp (its first ten characters, or all of a
// shorter one); "—" when it is empty.
std::string_view date(std::string_view timestamp);
// commits × 100 / total as a whole percentage, a tie going to the even
// number, followed by "%"; "0%" when the total is 0.
std::string share(std::uint64_t commits, std::uint64_t total);

// The ascending order of one key (empty dates after dated ones; names
// without their leading "@", lower-cased).
std::strong_ordering compare(const Contributor& a, const Contributor& b, NameMode mode, SortKey key);
// Every record in sorted order: the key (reversed when descending), then
// the name and then the login, both ascending; full ties keep table order.
std::vector<const Contributor*> sorted(std::span<const Contributor> records, NameMode mode, SortKey key,
                                       bool ascending);

// Where the Contributors tab keeps its view in the context's memory.
Id view_id();
View load_view(const Context& ctx);
void store_view(Context& ctx, View view);

// The Contributors tab of one frame: name form, sort menu and direction,
// layout, the totals line and a scrolled list or table of names.
void contributors_ui(Region& region);
void contributors_ui(Region& region, std::span<const Contributor> records, std::uint64_t total_commits);
// The table layout: ten clickable headings, then one striped row per record.
void table(Region& region, std::span<const Contributor* const> rows, View& view);

// The Models tab: company, model, version, commits, share of all commits and
// lines, one striped row per credit. The shares are of the larger of
// `total` and TOTAL_COMMITS.
void models_ui(Region& region, std::uint64_t total);
void models_ui(Region& region, std::span<const ModelCredit> models, std::uint64_t total_commits,
               std::uint64_t total);

}  // namespace quorvantis::ui::credits
