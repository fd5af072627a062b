// Walking, addressing and rearranging the layer tree. No index from
// identifier to path is kept: every lookup walks the tree.

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>

#include "quorvantis/doc/document.h"

namespace quorvantis::doc {
namespace {

template <class Fn>
void walk_list(const std::vector<Layer>& list, IndexPath& prefix, Fn& fn) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    prefix.push_back(i);
    fn(prefix, list[i]);
    if (const GroupContent* g = list[i].group()) walk_list(g->children, prefix, fn);
    prefix.pop_back();
  }
}

// Calls fn(path, layer) in walk order; stops early when fn returns true.
template <class Fn>
bool find_in(const std::vector<Layer>& list, IndexPath& prefix, Fn& fn) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    prefix.push_back(i);
    if (fn(prefix, list[i])) return true;
    if (const GroupContent* g = list[i].group())
      if (find_in(g->children, prefix, fn)) return true;
    prefix.pop_back();
  }
  return false;
}

template <class Fn>
void each_layer(const std::vector<Layer>& list, Fn&& fn) {
  for (const Layer& l : list) {
    fn(l);
    if (const GroupContent* g = l.group()) each_layer(g->children, fn);
  }
}

std::unordered_set<std::string_view> all_names(const std::vector<Layer>& layers) {
  std::unordered_set<std::string_view> names;
  each_layer(layers, [&](const Layer& l) { names.insert(l.name); });
  return names;
}

// The list that holds the layer at `path` (path non-empty and valid).
std::vector<Layer>* parent_list(std::vector<Layer>& root, const IndexPath& path) {
  if (path.size() == 1) return &root;
  Layer* parent = layer_at_mut(root, std::span(path).first(path.size() - 1));
  GroupContent* g = parent ? parent->group() : nullptr;
  return g ? &g->children : nullptr;
}

bool is_ascii_digits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

const Layer* layer_at(const std::vector<Layer>& layers, std::span<const std::uint64_t> path) {
  if (path.empty() || path[0] >= layers.size()) return nullptr;
  const Layer* at = &layers[path[0]];
  for (std::uint64_t i : path.subspan(1)) {
    const GroupContent* g = at->group();
    if (!g || i >= g->children.size()) return nullptr;
    at = &g->children[i];
  }
  return at;
}

Layer* layer_at_mut(std::vector<Layer>& layers, std::span<const std::uint64_t> path) {
  return const_cast<Layer*>(layer_at(layers, path));
}

std::vector<WalkEntry> Document::walk() const {
  std::vector<WalkEntry> out;
  IndexPath prefix;
  auto add = [&](const IndexPath& p, const Layer& l) { out.push_back(WalkEntry{p, p.size() - 1, &l}); };
  walk_list(layers, prefix, add);
  return out;
}

std::size_t Document::layer_count() const {
  std::size_t n = 0;
  each_layer(layers, [&](const Layer&) { ++n; });
  return n;
}

std::size_t Document::max_group_depth() const {
  struct Item {
    const std::vector<Layer>* list;
    std::size_t depth;
  };
  std::vector<Item> stack{{&layers, 0}};
  std::size_t deepest = 0;
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    if (it.list->empty()) continue;
    deepest = std::max(deepest, it.depth);
    for (const Layer& l : *it.list)
      if (const GroupContent* g = l.group(); g && !g->children.empty()) stack.push_back({&g->children, it.depth + 1});
  }
  return deepest;
}

std::optional<IndexPath> Document::path_of(LayerId id) const {
  IndexPath prefix;
  auto match = [&](const IndexPath&, const Layer& l) { return l.id == id; };
  if (find_in(layers, prefix, match)) return prefix;
  return std::nullopt;
}

const Layer* Document::layer(LayerId id) const {
  const Layer* found = nullptr;
  IndexPath prefix;
  auto match = [&](const IndexPath&, const Layer& l) {
    if (l.id != id) return false;
    found = &l;
    return true;
  };
  find_in(layers, prefix, match);
  return found;
}

Layer* Document::layer_mut(LayerId id) { return const_cast<Layer*>(std::as_const(*this).layer(id)); }

LayerId Document::insert_above(std::optional<LayerId> anchor, Layer layer) {
  LayerId id = layer.id;
  if (anchor)
    if (std::optional<IndexPath> path = path_of(*anchor))
      if (std::vector<Layer>* list = parent_list(layers, *path)) {
        list->insert(list->begin() + static_cast<std::ptrdiff_t>(path->back() + 1), std::move(layer));
        return id;
      }
  layers.push_back(std::move(layer));
  return id;
}

std::optional<Layer> Document::remove(LayerId id) {
  std::optional<IndexPath> path = path_of(id);
  if (!path) return std::nullopt;
  std::vector<Layer>* list = parent_list(layers, *path);
  auto it = list->begin() + static_cast<std::ptrdiff_t>(path->back());
  Layer taken = std::move(*it);
  list->erase(it);
  return taken;
}

bool Document::shift(LayerId id, std::int32_t offset) {
  std::optional<IndexPath> path = path_of(id);
  if (!path) return false;
  std::vector<Layer>* list = parent_list(layers, *path);
  auto i = static_cast<std::int64_t>(path->back());
  std::int64_t t = i + std::int64_t{offset};
  if (t < 0 || t >= static_cast<std::int64_t>(list->size())) return false;
  if (t > i)
    std::rotate(list->begin() + i, list->begin() + i + 1, list->begin() + t + 1);
  else if (t < i)
    std::rotate(list->begin() + t, list->begin() + i, list->begin() + i + 1);
  return true;
}

Locks Document::locks_at(std::span<const std::uint64_t> path) const {
  if (path.empty()) return {};
  Locks out;
  for (std::size_t n = 1; n <= path.size(); ++n)
    if (const Layer* l = layer_at(layers, path.first(n))) out = out.merged(l->locks);
  return out;
}

Locks Document::effective_locks(LayerId id) const {
  std::optional<IndexPath> path = path_of(id);
  return path ? locks_at(*path) : Locks{};
}

std::string Document::next_layer_name(std::string_view base) const {
  std::unordered_set<std::string_view> names = all_names(layers);
  std::string candidate;
  for (std::size_t n = 1; n <= names.size() + 1; ++n) {
    candidate.assign(base);
    candidate += ' ';
    candidate += std::to_string(n);
    if (!names.contains(candidate)) break;
  }
  return candidate;
}

std::string Document::copy_name(std::string_view name) const {
  constexpr std::string_view kCopy = " copy";
  std::string_view base = name;
  if (std::size_t p = name.rfind(kCopy); p != std::string_view::npos) {
    std::string_view rest = name.substr(p + kCopy.size());
    if (rest.empty() || (rest.front() == ' ' && is_ascii_digits(rest.substr(1)))) base = name.substr(0, p);
  }
  std::unordered_set<std::string_view> names = all_names(layers);
  std::string candidate = std::string(base) + std::string(kCopy);
  if (!names.contains(candidate)) return candidate;
  for (std::size_t n = 2; n <= names.size() + 2; ++n) {
    candidate = std::string(base) + " copy " + std::to_string(n);
    if (!names.contains(candidate)) break;
  }
  return candidate;
}

std::optional<std::uint64_t> Document::unused_link_group() const {
  std::vector<std::uint64_t> used;
  each_layer(layers, [&](const Layer& l) {
    if (l.link_group) used.push_back(*l.link_group);
  });
  if (used.empty()) return 1;
  std::ranges::sort(used);
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (used.back() < kMax) return used.back() + 1;
  std::uint64_t c = 1;
  for (std::uint64_t v : used) {
    if (v < c) continue;
    if (v != c) break;
    if (c == kMax) return std::nullopt;
    ++c;
  }
  return c;
}

}  // namespace quorvantis::doc
