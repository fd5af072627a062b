// Ranking menu entries for the Help menu's search, in English and in the
// interface language at once.

#include <algorithm>
#include <string>
#include <unordered_set>

#include "quorvantis/base/utf8.h"
#include "quorvantis/ui/app/menus.h"

namespace quorvantis::ui::menus {
namespace {

// Lower case for the scripts the catalogues use: Latin (with its
// supplements and Extended-A), Greek and Cyrillic.
char32_t lower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x130) return 'i';
    if (c == 0x178) return 0xFF;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
    if (c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

bool alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (c >= 0xA0 && c <= 0xBF) return c == 0xAA || c == 0xB5 || c == 0xBA;
  if (c == 0xD7 || c == 0xF7) return false;
  if (c >= 0x2000 && c <= 0x2BFF) return false;  // punctuation, arrows, symbols
  if (c >= 0x3000 && c <= 0x303F) return false;  // CJK punctuation
  return true;
}

std::u32string lower_text(std::string_view s) {
  std::u32string out = base::utf8::decode(s);
  for (char32_t& c : out) c = lower(c);
  return out;
}

std::u32string trimmed(std::u32string s) {
  auto space = [](char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xA0 || c == 0x3000; };
  while (!s.empty() && space(s.back())) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && space(s[i])) ++i;
  return s.substr(i);
}

std::optional<int> rank_u32(const std::u32string& q, const std::u32string& text,
                            std::span<const std::string> extra) {
  if (text.starts_with(q)) return 0;
  for (std::size_t i = 0; i < text.size();) {
    if (!alphanumeric(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && alphanumeric(text[j])) ++j;
    if (j - i >= q.size() && text.compare(i, q.size(), q) == 0) return 1;
    i = j;
  }
  if (text.find(q) != std::u32string::npos) return 2;
  for (const std::string& e : extra)
    if (lower_text(e).find(q) != std::u32string::npos) return 3;
  return std::nullopt;
}

}  // namespace

std::optional<int> search_rank(std::string_view query, std::string_view text, std::span<const std::string> extra) {
  return rank_u32(base::utf8::decode(query), lower_text(text), extra);
}

std::vector<const MenuItem*> search_items(const std::vector<MenuItem>& items, std::string_view raw, i18n::Lang lang) {
  const std::u32string q = trimmed(lower_text(raw));
  if (q.empty()) return {};
  struct Candidate {
    int rank;
    std::size_t pos;
  };
  std::vector<Candidate> found;
  std::vector<std::string> translated_path;
  for (std::size_t pos = 0; pos < items.size(); ++pos) {
    const MenuItem& item = items[pos];
    if (item.label == "---") continue;
    std::optional<int> best = rank_u32(q, lower_text(item.label), item.path);
    translated_path.clear();
    for (const std::string& p : item.path)
      translated_path.emplace_back(lang.catalog().plain(p).value_or(p));
    if (auto t = rank_u32(q, lower_text(translated_menu_label(lang, item)), translated_path); t && (!best || *t < *best))
      best = t;
    if (best) found.push_back({*best, pos});
  }
  std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.pos < b.pos;
  });
  std::vector<const MenuItem*> out;
  std::unordered_set<std::string_view> taken;
  for (const Candidate& c : found) {
    if (out.size() == kSearchLimit) break;
    if (!taken.insert(items[c.pos].id).second) continue;
    out.push_back(&items[c.pos]);
  }
  return out;
}

}  // namespace quorvantis::ui::menus
