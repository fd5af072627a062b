#include "quorvantis/ops/history.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "quorvantis/base/contract.h"

namespace quorvantis::ops {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) { return b > kMax - a ? kMax : a + b; }

}  // namespace

void History::record(std::string_view label, SharedDocument previous, LayerTarget target) {
  base::require(previous != nullptr, "record needs the previous document");
  if (memory_limit == 0)
    tiles.reset();
  else if (tiles)
    tiles->add(*previous);
  std::string former_label = std::exchange(current_label, std::string(label));
  LayerTarget former_target = std::exchange(current_target, std::move(target));
  undo_states.push_back(HistoryState{std::move(former_label), std::move(previous), std::move(former_target)});
  clear_redo();
  // A limit of 0 would drop the step just recorded.
  std::uint64_t limit = std::max<std::uint64_t>(max_states, 1);
  while (undo_states.size() > limit) {
    if (tiles) tiles->remove(*undo_states.front().document);
    undo_states.pop_front();
  }
}

void History::set_current_label(std::string_view label) { current_label.assign(label); }

SharedDocument History::state(std::uint64_t index) const {
  return index < undo_states.size() ? undo_states[index].document : nullptr;
}

std::optional<Restored> History::undo(SharedDocument current) {
  if (undo_states.empty()) return std::nullopt;
  base::require(current != nullptr, "undo needs the current document");
  HistoryState taken = std::move(undo_states.back());
  undo_states.pop_back();
  if (tiles) {
    tiles->remove(*taken.document);
    tiles->add(*current);
  }
  std::string former_label = std::exchange(current_label, std::move(taken.label));
  LayerTarget former_target = std::exchange(current_target, taken.target);
  redo_states.push_back(HistoryState{std::move(former_label), std::move(current), std::move(former_target)});
  return Restored{std::move(taken.document), std::move(taken.target)};
}

std::optional<Restored> History::redo(SharedDocument current) {
  if (redo_states.empty()) return std::nullopt;
  base::require(current != nullptr, "redo needs the current document");
  HistoryState taken = std::move(redo_states.back());
  redo_states.pop_back();
  if (tiles) {
    tiles->remove(*taken.document);
    tiles->add(*current);
  }
  std::string former_label = std::exchange(current_label, std::move(taken.label));
  LayerTarget former_target = std::exchange(current_target, taken.target);
  undo_states.push_back(HistoryState{std::move(former_label), std::move(current), std::move(former_target)});
  return Restored{std::move(taken.document), std::move(taken.target)};
}

std::uint64_t History::trim(const doc::Document& current) {
  if (undo_states.size() < 2 || memory_limit == 0) return 0;
  if (!tiles) {
    tiles.emplace();
    for (const HistoryState& s : undo_states) tiles->add(*s.document);
    for (const HistoryState& s : redo_states) tiles->add(*s.document);
  }
  if (tiles->total <= memory_limit && tiles->bytes_with(current) <= memory_limit) return 0;

  SeenTiles seen;
  std::uint64_t running = tile_bytes(current, seen);
  for (auto it = redo_states.rbegin(); it != redo_states.rend(); ++it)
    running = add_sat(running, tile_bytes(*it->document, seen));
  std::size_t kept = 0;
  for (auto it = undo_states.rbegin(); it != undo_states.rend(); ++it) {
    std::uint64_t candidate = add_sat(running, tile_bytes(*it->document, seen));
    if (candidate > memory_limit && kept > 0) break;
    running = candidate;
    ++kept;
  }
  std::uint64_t evicted = undo_states.size() - kept;
  for (std::uint64_t i = 0; i < evicted; ++i) {
    tiles->remove(*undo_states.front().document);
    undo_states.pop_front();
  }
  return evicted;
}

void History::clear() {
  undo_states.clear();
  redo_states.clear();
  tiles.reset();
}

void History::clear_redo() {
  if (tiles)
    for (const HistoryState& s : redo_states) tiles->remove(*s.document);
  redo_states.clear();
}

bool History::purge_last() {
  clear_redo();
  if (undo_states.empty()) return false;
  if (tiles) tiles->remove(*undo_states.back().document);
  undo_states.pop_back();
  return true;
}

std::vector<std::string> History::entries() const {
  std::vector<std::string> out;
  out.reserve(undo_states.size() + 1);
  for (const HistoryState& s : undo_states) out.push_back(s.label);
  out.push_back(current_label);
  return out;
}

std::uint64_t History::pixel_bytes(const doc::Document& current) const {
  if (tiles) {
    u128 b = tiles->bytes_with(current);
    return b > kMax ? kMax : static_cast<std::uint64_t>(b);
  }
  SeenTiles seen;
  std::uint64_t sum = tile_bytes(current, seen);
  for (const HistoryState& s : undo_states) sum = add_sat(sum, tile_bytes(*s.document, seen));
  for (const HistoryState& s : redo_states) sum = add_sat(sum, tile_bytes(*s.document, seen));
  return sum;
}

std::uint64_t History::unique_bytes(const doc::Document& current) const {
  SeenTiles seen;
  tile_bytes(current, seen);
  std::uint64_t sum = 0;
  for (const HistoryState& s : undo_states) sum = add_sat(sum, tile_bytes(*s.document, seen));
  for (const HistoryState& s : redo_states) sum = add_sat(sum, tile_bytes(*s.document, seen));
  return sum;
}

}  // namespace quorvantis::ops
