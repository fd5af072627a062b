#include "quorvantis/doc/slices.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <tuple>

#include "quorvantis/base/utf8.h"

namespace quorvantis::doc::slices {
namespace {

struct Range {
  char32_t lo, hi;
};
constexpr Range kAlnum[] = {
#include "unicode_alnum.inc"
};

bool is_alnum(char32_t c) {
  auto it = std::upper_bound(std::begin(kAlnum), std::end(kAlnum), c, [](char32_t v, const Range& r) { return v < r.lo; });
  return it != std::begin(kAlnum) && c <= std::prev(it)->hi;
}

std::int32_t clamp_i32(std::uint32_t v) {
  return static_cast<std::int32_t>(std::min<std::uint32_t>(v, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::string base_name(std::string_view doc_name) {
  std::string_view kept = doc_name;
  if (auto dot = kept.rfind('.'); dot != std::string_view::npos) kept = kept.substr(0, dot);
  if (kept.empty()) return "Untitled";
  std::string out;
  out.reserve(kept.size());
  while (!kept.empty()) {
    // An invalid subpart is one character that is no letter.
    const base::utf8::Unit u = base::utf8::decode_front(kept);
    if (u.valid && (u.code_point == '-' || is_alnum(u.code_point)))
      out.append(kept.substr(0, u.length));
    else
      out += '_';
    kept.remove_prefix(u.length);
  }
  return out;
}

std::vector<Rect> auto_slices(const Rect& canvas, std::span<const Rect> occupied) {
  std::vector<Rect> out;
  if (canvas.is_empty()) return out;
  std::vector<std::int32_t> cols{canvas.x0, canvas.x1}, rows{canvas.y0, canvas.y1};
  for (const Rect& r : occupied) {
    Rect in = r.intersect(canvas);
    if (in.is_empty()) continue;
    cols.push_back(in.x0);
    cols.push_back(in.x1);
    rows.push_back(in.y0);
    rows.push_back(in.y1);
  }
  for (auto* edges : {&cols, &rows}) {
    std::sort(edges->begin(), edges->end());
    edges->erase(std::unique(edges->begin(), edges->end()), edges->end());
  }
  // Merging looks up the one output rectangle (if any) with a given x range
  // that ends at a given row; rectangles never overlap, so it is unique.
  std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, std::size_t> open_ends;
  auto emit = [&](Rect r) {
    auto it = open_ends.find({r.x0, r.x1, r.y0});
    if (it != open_ends.end()) {
      std::size_t i = it->second;
      open_ends.erase(it);
      out[i].y1 = r.y1;
      open_ends[{r.x0, r.x1, r.y1}] = i;
    } else {
      open_ends[{r.x0, r.x1, r.y1}] = out.size();
      out.push_back(r);
    }
  };
  const std::size_t ncells = cols.size() - 1;
  std::vector<int> cover(ncells + 1);
  for (std::size_t j = 0; j + 1 < rows.size(); ++j) {
    const std::int32_t top = rows[j], bottom = rows[j + 1];
    // A cell is covered when its top-left corner lies in an occupied
    // rectangle as given; those cells form one index range per rectangle.
    std::fill(cover.begin(), cover.end(), 0);
    for (const Rect& r : occupied) {
      if (!(r.y0 <= top && top < r.y1)) continue;
      auto lo = std::lower_bound(cols.begin(), cols.begin() + ncells, r.x0) - cols.begin();
      auto hi = std::lower_bound(cols.begin(), cols.begin() + ncells, r.x1) - cols.begin();
      if (hi <= lo) continue;
      ++cover[lo];
      --cover[hi];
    }
    int depth = 0;
    std::optional<std::int32_t> run;
    for (std::size_t i = 0; i < ncells; ++i) {
      depth += cover[i];
      if (depth == 0) {
        if (!run) run = cols[i];
      } else if (run) {
        emit(Rect{*run, top, cols[i], bottom});
        run.reset();
      }
    }
    if (run) emit(Rect{*run, top, cols.back(), bottom});
  }
  return out;
}

std::vector<ResolvedSlice> resolve(std::string_view doc_name, geom::Size size, const Slices& slices) {
  const std::string base = base_name(doc_name);
  const Rect canvas{0, 0, clamp_i32(size.width), clamp_i32(size.height)};
  struct Entry {
    std::optional<std::uint32_t> id;
    Rect rect;
  };
  std::vector<Entry> entries;
  std::vector<Rect> kept;
  for (const Slice& s : slices.list) {
    Rect c{std::max(s.rect.x0, 0), std::max(s.rect.y0, 0), std::min(s.rect.x1, canvas.x1), std::min(s.rect.y1, canvas.y1)};
    if (c.is_empty()) continue;
    entries.push_back({s.id, c});
    kept.push_back(c);
  }
  for (const Rect& r : auto_slices(canvas, kept)) entries.push_back({std::nullopt, r});
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.rect.y0, a.rect.x0) < std::tie(b.rect.y0, b.rect.x0);
  });
  const bool single = entries.size() == 1;
  std::vector<ResolvedSlice> out;
  out.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    ResolvedSlice r;
    r.number = i + 1;
    r.id = entries[i].id;
    r.rect = entries[i].rect;
    if (r.id) {
      auto it = std::find_if(slices.list.begin(), slices.list.end(), [&](const Slice& s) { return s.id == *r.id; });
      r.origin = it->origin;
      r.kind = it->kind;
      r.name = it->name;
    }
    if (r.name.empty()) {
      if (single) {
        r.name = base;
      } else {
        char num[24];
        std::snprintf(num, sizeof num, "_%02llu", static_cast<unsigned long long>(r.number));
        r.name = base + num;
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace quorvantis::doc::slices
