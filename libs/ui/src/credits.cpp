#include "quorvantis/ui/credits.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "quorvantis/ui/buttons.h"
#include "quorvantis/ui/dropdown.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/scroll.h"
#include "quorvantis/ui/site.h"
#include "quorvantis/ui/theme_fonts.h"
#include "unicode.h"

namespace quorvantis::ui::credits {

namespace {

constexpr std::string_view kMinus = "\xE2\x88\x92";   // U+2212
constexpr std::string_view kEmDash = "\xE2\x80\x94";  // U+2014
constexpr std::string_view kUp = "\xE2\x96\xB2";      // ▲
constexpr std::string_view kDown = "\xE2\x96\xBC";    // ▼
constexpr float kScrollMaxHeight = 340.0f;
constexpr float kScrollMinSize = 64.0f;

// Lower-casing of any script, the same whatever the process's locale: the
// C.UTF-8 tables give the one-to-one mappings; the two that are not one to
// one are added here (İ becomes i and a combining dot; a capital sigma that
// ends a word becomes the final ς).
std::string lower(std::string_view s) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::vector<unicode::Decoded> cps;
  for (std::size_t i = 0; i < s.size();) {
    cps.push_back(unicode::decode(s, i));
    i += cps.back().len;
  }
  auto letter = [&](std::size_t k) {
    return k < cps.size() && cps[k].valid && (utf8 ? iswalpha_l(static_cast<wint_t>(cps[k].cp), utf8) != 0
                                                   : std::isalpha(static_cast<int>(cps[k].cp & 0x7F)) != 0);
  };
  std::string out;
  std::size_t at = 0;
  for (std::size_t k = 0; k < cps.size(); ++k) {
    const unicode::Decoded d = cps[k];
    if (!d.valid) {
      out += s[at];
    } else if (d.cp == 0x130) {
      out += "i\xCC\x87";
    } else if (d.cp == 0x3A3) {
      const bool final_sigma = k > 0 && letter(k - 1) && !letter(k + 1);
      unicode::append(out, final_sigma ? 0x3C2 : 0x3C3);
    } else if (d.cp < 0x80) {
      out += static_cast<char>(d.cp >= 'A' && d.cp <= 'Z' ? d.cp + ('a' - 'A') : d.cp);
    } else {
      unicode::append(out, utf8 ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(d.cp), utf8)) : d.cp);
    }
    at += d.len;
  }
  return out;
}

// The sort text of a name: no leading "@", lower case.
std::string name_key(const Contributor& c, NameMode mode) {
  const std::string name = shown_name(c, mode);
  const std::size_t start = std::min(name.find_first_not_of('@'), name.size());
  return lower(std::string_view(name).substr(start));
}

std::strong_ordering compare_dates(std::string_view a, std::string_view b) {
  if (a.empty() != b.empty()) return a.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  return a <=> b;
}

FontId body_font(const Region& region) { return region.style().font(TextStyle::body()); }
FontId strong_font(const Region& region) { return FontId{body_font(region).size, theme::semibold_family()}; }

// A button showing whether it is the chosen one of a set; `access` names it
// in the accessibility records.
Response choice_shown(Region& region, std::string_view shown, std::string_view access, bool selected) {
  const Style& style = region.style();
  auto galley = region.ctx().layout(std::string(shown), style.font(TextStyle::button()), style.visuals.text_color());
  const Vec2 pad = style.spacing.button_padding;
  const Vec2 size{galley->size.x + 2.0f * pad.x, std::max(galley->size.y + 2.0f * pad.y, style.spacing.interact_size.y)};
  auto [rect, response] = region.allocate_exact_size(size, Sense::click_());
  const WidgetVisuals& look = style.widget_visuals(region.is_enabled(), response.hovered, response.is_pointer_button_down_on);
  const Painter painter = region.painter();
  if (selected) {
    painter.rect_filled(rect, look.corner_radius, style.visuals.selection_bg);
  } else if (response.hovered) {
    painter.rect_filled(rect, look.corner_radius, look.weak_bg_fill);
  }
  painter.galley(rect.center() - galley->size * 0.5f, galley,
                 selected ? style.visuals.selection_stroke.color : look.fg_stroke.color);
  response.widget_info(AccessRole::Button, access, std::nullopt, selected);
  return response;
}

Response choice(Region& region, std::string_view english, bool selected) {
  return choice_shown(region, i18n::t(english), english, selected);
}

// A contributor's shown name as a link to the profile page; hovering shows
// the statistics line.
void name_link(Region& region, const Contributor& c, NameMode mode) {
  Response r = region.hyperlink_text(shown_name(c, mode), body_font(region), region.visuals().hyperlink_color);
  if (r.hovered) r.on_hover_text(c.summary());
  if (r.clicked()) region.ctx().open_url(site::profile_url(c.login), true);
}

// Content taller than 340 points scrolls with the wheel; the area is at
// least 64 points square.
void scroll_area(Region& region, Id id, const std::function<void(Region&)>& fill) {
  ScrollOptions options;
  options.max_height = kScrollMaxHeight;
  options.min_size = kScrollMinSize;
  ui::scroll_area(region, id, options, fill);
}

// One cell of a grid: its text, or a contributor shown as a name link.
struct Cell {
  std::string text;
  const Contributor* link = nullptr;
};

struct Heading {
  std::string text;
  std::string_view tip;  // translated; empty for none
};

// A grid with a heading row in strong text and striped rows, each column as
// wide as its widest text. Returns the column whose heading was clicked
// when the headings are buttons.
std::optional<std::size_t> grid(Region& region, std::span<const Heading> headings,
                                std::span<const std::vector<Cell>> rows, NameMode mode, bool clickable) {
  std::optional<std::size_t> clicked;
  region.vertical([&](Region& g) {
    g.style_mut().spacing.item_spacing.y = 0.0f;
    Context& ctx = g.ctx();
    const Style& style = g.style();
    const FontId body = body_font(g);
    const FontId strong = strong_font(g);
    const Color32 text_color = style.visuals.text_color();
    const float gap = 2.0f * style.spacing.item_spacing.x;
    const float row_h = std::max(style.spacing.interact_size.y, ctx.row_height(body) + 4.0f);

    std::vector<float> widths(headings.size(), 0.0f);
    for (std::size_t col = 0; col < headings.size(); ++col) {
      widths[col] = ctx.layout(headings[col].text, strong, text_color)->size.x;
      for (const auto& row : rows) {
        const Cell& cell = row[col];
        const std::string shown = cell.link ? shown_name(*cell.link, mode) : cell.text;
        widths[col] = std::max(widths[col], ctx.layout(shown, body, text_color)->size.x);
      }
    }
    float total = gap * static_cast<float>(headings.size() - 1);
    for (float w : widths) total += w;

    const Painter painter = g.painter();
    const Rect head = g.allocate_exact_size({total, row_h}, Sense::hover()).first;
    float x = head.left();
    for (std::size_t col = 0; col < headings.size(); ++col) {
      const Rect rect = Rect::from_min_size({x, head.top()}, {widths[col], row_h});
      Response r = g.interact(rect, g.id().with("heading").with(static_cast<std::uint64_t>(col)),
                              clickable ? Sense::click_() : Sense::hover());
      const Color32 colour = clickable && r.hovered ? style.visuals.hovered.fg_stroke.color : text_color;
      painter.text({rect.left(), rect.center().y}, Align2::left_center(), headings[col].text, strong, colour);
      if (!headings[col].tip.empty()) r.on_hover_text(headings[col].tip);
      r.widget_info(clickable ? AccessRole::Button : AccessRole::Label, headings[col].text);
      if (clickable && r.clicked()) clicked = col;
      x += widths[col] + gap;
    }

    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Rect line = g.allocate_exact_size({total, row_h}, Sense::hover()).first;
      if (i % 2 == 1) painter.rect_filled(line, CornerRadius{}, style.visuals.faint_bg_color);
      x = line.left();
      for (std::size_t col = 0; col < headings.size(); ++col) {
        const Rect rect = Rect::from_min_size({x, line.top()}, {widths[col], row_h});
        const Cell& cell = rows[i][col];
        if (cell.link) {
          Region slot = g.child_at(rect, ui::Layout::left_to_right(Align::Center));
          name_link(slot, *cell.link, mode);
        } else {
          painter.text({rect.left(), rect.center().y}, Align2::left_center(), cell.text, body, text_color);
        }
        x += widths[col] + gap;
      }
    }
  });
  return clicked;
}

std::string lines_text(std::uint64_t added, std::uint64_t deleted) {
  return "+" + group(added) + " / " + std::string(kMinus) + group(deleted);
}

}  // namespace

// ---- Records and their order ------------------------------------------------

std::string Contributor::summary() const {
  const std::string prs_text = group(prs), commits_text = group(commits), added_text = group(added),
                    deleted_text = group(deleted), delta_text = signed_(difference(added, deleted)),
                    bin_added_text = group(bin_added), bin_deleted_text = group(bin_deleted);
  return i18n::fmt(i18n::t("@{login}: {prs} PRs, {commits} commits, +{added} / \xE2\x88\x92{deleted} lines "
                           "(\xCE\x94 {delta}), +{binAdded} / \xE2\x88\x92{binDeleted} binary assets, {first} "
                           "\xE2\x80\x93 {last}"),
                   {{"login", login},
                    {"prs", prs_text},
                    {"commits", commits_text},
                    {"added", added_text},
                    {"deleted", deleted_text},
                    {"delta", delta_text},
                    {"binAdded", bin_added_text},
                    {"binDeleted", bin_deleted_text},
                    {"first", date(first)},
                    {"last", date(last)}});
}

SortLabel label(SortKey key) {
  switch (key) {
    case SortKey::Name: return {"Name (A\xE2\x80\x93Z)", "Name", true};
    case SortKey::MergedPrs: return {"Merged PRs", "PRs", false};
    case SortKey::Commits: return {"Commits", "Commits", true};
    case SortKey::LinesAdded: return {"Lines added", "+LOC", false};
    case SortKey::LinesDeleted: return {"Lines deleted", "\xE2\x88\x92LOC", false};
    case SortKey::LineDelta: return {"Line delta", "\xCE\x94LOC", false};
    case SortKey::BinaryAdded: return {"Binary assets added", "+Bin", false};
    case SortKey::BinaryRemoved: return {"Binary assets removed", "\xE2\x88\x92" "Bin", false};
    case SortKey::FirstCommit: return {"First commit", "First", true};
    case SortKey::LastCommit: return {"Last commit", "Last", true};
  }
  return {};
}

View with_key(View view, SortKey key) {
  view.key = key;
  view.ascending = key == SortKey::Name || key == SortKey::FirstCommit || key == SortKey::LastCommit;
  return view;
}

View click_heading(View view, SortKey key) {
  if (key != view.key) return with_key(view, key);
  view.ascending = !view.ascending;
  return view;
}

std::string shown_name(const Contributor& c, NameMode mode) {
  const std::optional<std::string_view> name = mode == NameMode::DisplayName ? c.display_name
                                               : mode == NameMode::RealName  ? c.real_name
                                                                             : std::nullopt;
  if (name) return std::string(*name);
  return "@" + std::string(c.login);
}

std::string group(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string signed_(Wide value) {
  if (value >= 0) return "+" + group(static_cast<std::uint64_t>(value));
  return std::string(kMinus) + group(static_cast<std::uint64_t>(-value));
}

std::string_view date(std::string_view timestamp) {
  if (timestamp.empty()) return kEmDash;
  return timestamp.substr(0, 10);
}

std::string share(std::uint64_t commits, std::uint64_t total) {
  if (total == 0) return "0%";
  __extension__ typedef unsigned __int128 Unsigned;
  const Unsigned scaled = static_cast<Unsigned>(commits) * 100u;
  Unsigned whole = scaled / total;
  const Unsigned twice_rest = (scaled % total) * 2u;
  if (twice_rest > total || (twice_rest == total && whole % 2u == 1u)) ++whole;
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(whole % 10u)));
    whole /= 10u;
  } while (whole > 0u);
  return digits + "%";
}

std::strong_ordering compare(const Contributor& a, const Contributor& b, NameMode mode, SortKey key) {
  switch (key) {
    case SortKey::Name: return name_key(a, mode) <=> name_key(b, mode);
    case SortKey::MergedPrs: return a.prs <=> b.prs;
    case SortKey::Commits: return a.commits <=> b.commits;
    case SortKey::LinesAdded: return a.added <=> b.added;
    case SortKey::LinesDeleted: return a.deleted <=> b.deleted;
    case SortKey::LineDelta: return difference(a.added, a.deleted) <=> difference(b.added, b.deleted);
    case SortKey::BinaryAdded: return a.bin_added <=> b.bin_added;
    case SortKey::BinaryRemoved: return a.bin_deleted <=> b.bin_deleted;
    case SortKey::FirstCommit: return compare_dates(a.first, b.first);
    case SortKey::LastCommit: return compare_dates(a.last, b.last);
  }
  return std::strong_ordering::equal;
}

std::vector<const Contributor*> sorted(std::span<const Contributor> records, NameMode mode, SortKey key,
                                       bool ascending) {
  std::vector<const Contributor*> out;
  out.reserve(records.size());
  for (const Contributor& c : records) out.push_back(&c);
  std::stable_sort(out.begin(), out.end(), [&](const Contributor* a, const Contributor* b) {
    const std::strong_ordering by_key = compare(*a, *b, mode, key);
    if (by_key != 0) return ascending ? by_key < 0 : by_key > 0;
    const std::strong_ordering by_name = compare(*a, *b, mode, SortKey::Name);
    if (by_name != 0) return by_name < 0;
    return a->login < b->login;
  });
  return out;
}

// ---- The tabs -----------------------------------------------------------------

Id view_id() { return Id::make("quorvantis.credits.view"); }
View load_view(const Context& ctx) { return ctx.memory().temp.get<View>(view_id()).value_or(View{}); }
void store_view(Context& ctx, View view) { ctx.memory().temp.insert(view_id(), view); }

void contributors_ui(Region& region) { contributors_ui(region, CONTRIBUTORS, TOTAL_COMMITS); }

void contributors_ui(Region& region, std::span<const Contributor> records, std::uint64_t total_commits) {
  Context& ctx = region.ctx();
  View view = load_view(ctx);

  region.horizontal([&](Region& row) {
    const float height = row.spacing().interact_size.y;
    row.label(i18n::t("Show"));
    constexpr std::pair<NameMode, std::string_view> kNames[] = {
        {NameMode::Username, "Username"}, {NameMode::DisplayName, "Display name"}, {NameMode::RealName, "Real name"}};
    for (const auto& [mode, text] : kNames)
      if (choice(row, text, view.name_mode == mode).clicked()) view.name_mode = mode;
    widgets::vline(row, height);
    row.label(i18n::t("Sort"));
    std::array<std::pair<SortKey, std::string_view>, kSortKeys.size()> menu;
    float menu_width = 0.0f;
    for (std::size_t i = 0; i < kSortKeys.size(); ++i) {
      menu[i] = {kSortKeys[i], label(kSortKeys[i]).long_label};
      menu_width = std::max(menu_width, ctx.layout(std::string(i18n::t(menu[i].second)),
                                                   row.style().font(TextStyle::button()), kWhite)->size.x);
    }
    SortKey chosen = view.key;
    const float chrome = 2.0f * row.spacing().button_padding.x + row.spacing().icon_width + 8.0f;
    if (widgets::dropdown(row, "credits.sort", chosen, menu, menu_width + chrome)) view = with_key(view, chosen);
    const std::string_view arrow = view.ascending ? kUp : kDown;
    Response reverse = choice_shown(row, arrow, arrow, false);
    reverse.on_hover_text(i18n::t("Reverse the order"));
    if (reverse.clicked()) view.ascending = !view.ascending;
    widgets::vline(row, height);
    if (choice(row, "Grab bag", view.layout == Layout::GrabBag).clicked()) view.layout = Layout::GrabBag;
    if (choice(row, "Table", view.layout == Layout::Table).clicked()) view.layout = Layout::Table;
  });

  const std::vector<const Contributor*> order = sorted(records, view.name_mode, view.key, view.ascending);
  const std::string people = group(records.size());
  const std::string commits = group(total_commits);
  region.label(i18n::fmt(i18n::t("Contributors: {contributors} \xC2\xB7 Commits: {commits}"),
                         {{"contributors", people}, {"commits", commits}}));
  widgets::hairline(region);

  scroll_area(region, view_id().with("scroll"), [&](Region& content) {
    if (order.empty()) {
      content.label(i18n::t("No contributor data was built into this copy."));
    } else if (view.layout == Layout::GrabBag) {
      // Names on lines that wrap, a dot between neighbours.
      Region line = content.row();
      for (std::size_t i = 0; i < order.size(); ++i) {
        const float width = ctx.layout(shown_name(*order[i], view.name_mode), body_font(content), kWhite)->size.x;
        if (line.min_rect().is_positive() && line.available_width() < width) {
          content.add_child(line);
          line = content.row();
        }
        name_link(line, *order[i], view.name_mode);
        if (i + 1 < order.size()) line.label("\xC2\xB7");
      }
      content.add_child(line);
    } else {
      table(content, order, view);
    }
  });

  store_view(ctx, view);
}

void table(Region& region, std::span<const Contributor* const> rows, View& view) {
  std::array<Heading, kSortKeys.size()> headings;
  for (std::size_t col = 0; col < kSortKeys.size(); ++col) {
    const SortLabel l = label(kSortKeys[col]);
    std::string text(l.short_translated ? i18n::t(l.short_label) : l.short_label);
    if (kSortKeys[col] == view.key) text += " " + std::string(view.ascending ? kUp : kDown);
    headings[col] = {std::move(text), i18n::t(l.long_label)};
  }
  std::vector<std::vector<Cell>> cells;
  cells.reserve(rows.size());
  for (const Contributor* c : rows) {
    cells.push_back({{{}, c},
                     {group(c->prs)},
                     {group(c->commits)},
                     {group(c->added)},
                     {group(c->deleted)},
                     {signed_(difference(c->added, c->deleted))},
                     {group(c->bin_added)},
                     {group(c->bin_deleted)},
                     {std::string(date(c->first))},
                     {std::string(date(c->last))}});
  }
  if (const auto col = grid(region, headings, cells, view.name_mode, true)) view = click_heading(view, kSortKeys[*col]);
}

void models_ui(Region& region, std::uint64_t total) { models_ui(region, MODELS, TOTAL_COMMITS, total); }

void models_ui(Region& region, std::span<const ModelCredit> models, std::uint64_t total_commits,
               std::uint64_t total) {
  const std::uint64_t all = std::max(total_commits, total);
  scroll_area(region, view_id().with("models"), [&](Region& content) {
    if (models.empty()) {
      content.label(i18n::t("No model credits were built into this copy."));
      return;
    }
    const Heading headings[] = {{std::string(i18n::t("Company")), {}},
                                {std::string(i18n::t("Model")), {}},
                                {std::string(i18n::t("Version")), {}},
                                {std::string(i18n::t("Commits")), {}},
                                {std::string(i18n::t("% of all commits")), {}},
                                {std::string(i18n::t("Lines +/\xE2\x88\x92")), {}}};
    std::vector<std::vector<Cell>> cells;
    for (const ModelCredit& m : models) {
      cells.push_back({{std::string(m.company)},
                       {std::string(m.model)},
                       {std::string(m.version)},
                       {group(m.commits)},
                       {share(m.commits, all)},
                       {lines_text(m.added, m.deleted)}});
    }
    grid(content, headings, cells, NameMode::Username, false);
  });
}

}  // namespace quorvantis::ui::credits
