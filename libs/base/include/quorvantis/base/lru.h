#pragma once
// A map that remembers the order its entries were last used in, with a
// budget of entries and of bytes: the store behind the process-wide caches.
//
// Not synchronised: its owner keeps it behind the owner's mutex, computes
// values before taking that lock, and lets the values an insertion or a
// trim hands back (the evicted ones) go after releasing it, so no value is
// built or destroyed under the lock. Keys are unique; each entry carries the
// byte count its owner gives it.
//
// Eviction takes the least recently used entry first. find() makes an entry
// the most recent; peek() leaves the order alone, which gives a cache that
// evicts in insertion order.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvantis::base {

template <class Key, class Value, class Hash = std::hash<Key>>
class Lru {
 public:
  struct Limits {
    std::size_t entries = std::numeric_limits<std::size_t>::max();
    std::uint64_t bytes = std::numeric_limits<std::uint64_t>::max();
  };

  explicit Lru(Limits limits = {}) : limits_(limits) {}

  // The value under `key`, made the most recent; null when absent.
  Value* find(const Key& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.end(), order_, it->second);
    return &it->second->value;
  }

  // The value under `key` without touching the order; null when absent.
  Value* peek(const Key& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->value;
  }

  // Stores `value` under `key` as the most recent entry, counted as `bytes`.
  // An entry already under the key goes first; then the least recent
  // entries go until the new one fits both limits. A value larger than the
  // byte limit is not stored and nothing changes. Returns the values that
  // left (the replaced one included).
  std::vector<Value> insert(const Key& key, Value value, std::uint64_t bytes) {
    std::vector<Value> gone;
    if (bytes > limits_.bytes) return gone;
    if (auto it = index_.find(key); it != index_.end()) gone.push_back(remove(it->second));
    while (!order_.empty() && (order_.size() >= limits_.entries || bytes_ > limits_.bytes - bytes))
      gone.push_back(remove(order_.begin()));
    order_.push_back(Node{key, std::move(value), bytes});
    index_.emplace(key, std::prev(order_.end()));
    bytes_ = add(bytes_, bytes);
    return gone;
  }

  // Counts `bytes` for the entry under `key` instead of what it had;
  // nothing when absent. Nothing is evicted here.
  void set_bytes(const Key& key, std::uint64_t bytes) {
    auto it = index_.find(key);
    if (it == index_.end()) return;
    bytes_ = add(bytes_ - std::min(bytes_, it->second->bytes), bytes);
    it->second->bytes = bytes;
  }

  // Least recent entries go until the byte total is at most `max_bytes`,
  // never the last entry; the entry under `keep` is made the most recent
  // when its turn comes instead of going. Returns the values that left.
  std::vector<Value> trim(std::uint64_t max_bytes, const Key& keep) {
    std::vector<Value> gone;
    while (bytes_ > max_bytes && order_.size() > 1) {
      if (order_.front().key == keep) {
        order_.splice(order_.end(), order_, order_.begin());
        continue;
      }
      gone.push_back(remove(order_.begin()));
    }
    return gone;
  }

  // Removes every entry and returns their values.
  std::vector<Value> clear() {
    std::vector<Value> gone;
    gone.reserve(order_.size());
    for (Node& n : order_) gone.push_back(std::move(n.value));
    order_.clear();
    index_.clear();
    bytes_ = 0;
    return gone;
  }

  std::size_t size() const { return order_.size(); }
  std::uint64_t bytes() const { return bytes_; }
  const Limits& limits() const { return limits_; }
  // New limits apply from the next insertion on.
  void set_limits(Limits limits) { limits_ = limits; }

 private:
  struct Node {
    Key key;
    Value value;
    std::uint64_t bytes = 0;
  };
  using Order = std::list<Node>;

  // Totals saturate rather than wrap.
  static std::uint64_t add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
  }

  Value remove(typename Order::iterator it) {
    Value v = std::move(it->value);
    bytes_ -= std::min(bytes_, it->bytes);
    index_.erase(it->key);
    order_.erase(it);
    return v;
  }

  Limits limits_;
  Order order_;  // least recent first
  std::unordered_map<Key, typename Order::iterator, Hash> index_;
  std::uint64_t bytes_ = 0;
};

}  // namespace quorvantis::base
