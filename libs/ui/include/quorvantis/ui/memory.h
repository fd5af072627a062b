#pragma once
// Per-identity memory of one context: temporary values (any copyable type,
// kept while the program runs, never saved) and saved values (a few plain
// kinds, written to the window-state file and read back at start-up), plus
// the focus, popup and area records the widgets share. UI thread only.

#include <any>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "quorvantis/ui/geometry.h"
#include "quorvantis/ui/id.h"

namespace quorvantis::ui {

// The kinds a saved value can have.
using SavedValue = std::variant<bool, std::int64_t, double, std::string, std::vector<double>>;

class IdTypeMap {
 public:
  template <class T>
  std::optional<T> get(Id id) const {
    auto it = map_.find(Key{id, typeid(T)});
    if (it == map_.end()) return std::nullopt;
    return std::any_cast<const T&>(it->second);
  }
  template <class T>
  void insert(Id id, T value) {
    map_.insert_or_assign(Key{id, typeid(T)}, std::any(std::move(value)));
  }
  // The stored value, inserting `fallback` first when there is none.
  template <class T>
  T& get_or_insert(Id id, T fallback) {
    auto [it, _] = map_.try_emplace(Key{id, typeid(T)}, std::any(std::move(fallback)));
    return std::any_cast<T&>(it->second);
  }
  template <class T>
  void remove(Id id) {
    map_.erase(Key{id, typeid(T)});
  }
  void clear() { map_.clear(); }
  std::size_t size() const { return map_.size(); }

 private:
  struct Key {
    Id id;
    std::type_index type;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      return static_cast<std::size_t>(k.id.value) ^ (k.type.hash_code() * 0x9e3779b97f4a7c15ull);
    }
  };
  std::unordered_map<Key, std::any, KeyHash> map_;
};

class SavedMap {
 public:
  template <class T>
  std::optional<T> get(Id id) const {
    auto it = map_.find(id.value);
    if (it == map_.end()) return std::nullopt;
    return from_saved<T>(it->second);
  }
  template <class T>
  void insert(Id id, const T& value) {
    map_.insert_or_assign(id.value, to_saved(value));
  }
  void remove(Id id) { map_.erase(id.value); }
  const std::map<std::uint64_t, SavedValue>& entries() const { return map_; }
  void set_entries(std::map<std::uint64_t, SavedValue> entries) { map_ = std::move(entries); }

 private:
  template <class T>
  static SavedValue to_saved(const T& v) {
    if constexpr (std::is_same_v<T, bool>) return v;
    else if constexpr (std::is_integral_v<T>) return static_cast<std::int64_t>(v);
    else if constexpr (std::is_floating_point_v<T>) return static_cast<double>(v);
    else if constexpr (std::is_same_v<T, Vec2>) return std::vector<double>{v.x, v.y};
    else if constexpr (std::is_same_v<T, std::vector<double>>) return v;
    else return std::string(v);
  }
  template <class T>
  static std::optional<T> from_saved(const SavedValue& s) {
    if constexpr (std::is_same_v<T, bool>) {
      if (auto* b = std::get_if<bool>(&s)) return *b;
    } else if constexpr (std::is_integral_v<T>) {
      if (auto* i = std::get_if<std::int64_t>(&s)) return static_cast<T>(*i);
    } else if constexpr (std::is_floating_point_v<T>) {
      if (auto* d = std::get_if<double>(&s)) return static_cast<T>(*d);
      if (auto* i = std::get_if<std::int64_t>(&s)) return static_cast<T>(*i);
    } else if constexpr (std::is_same_v<T, Vec2>) {
      if (auto* v = std::get_if<std::vector<double>>(&s); v && v->size() == 2)
        return Vec2{static_cast<float>((*v)[0]), static_cast<float>((*v)[1])};
    } else if constexpr (std::is_same_v<T, std::vector<double>>) {
      if (auto* v = std::get_if<std::vector<double>>(&s)) return *v;
    } else {
      if (auto* t = std::get_if<std::string>(&s)) return T(*t);
    }
    return std::nullopt;
  }
  std::map<std::uint64_t, SavedValue> map_;
};

// Keyboard focus: one widget at a time.
struct FocusState {
  std::optional<Id> focused;
  // Focus changes asked for during a frame take effect at its end.
  std::optional<Id> requested;
  bool surrender_requested = false;
  std::optional<Id> surrender_id;
  // The widget that had focus in the previous frame, for lost_focus.
  std::optional<Id> previous;
  // Focusable widgets of this frame, in order, for Tab.
  std::vector<Id> focusable;
  // Tab or Shift+Tab seen this frame and not yet resolved.
  int move = 0;
};

// Who owns the pointer press and drag that is going on.
struct InteractionState {
  std::optional<Id> press_id;
  // Set when the widget owning the press senses drags.
  bool press_senses_drag = false;
  bool press_senses_click = false;
  // Frame number at which the current drag became decided.
  std::optional<std::uint64_t> drag_started_frame;
  bool long_touch_delivered = false;
  // Widgets that senses clicks or drags in the previous frame, in drawing
  // order, with their interactive rectangles: the last one under the
  // pointer wins a press.
  std::vector<std::pair<Id, Rect>> previous_hits;
  std::vector<std::pair<Id, Rect>> current_hits;
  // The layer (order and id) of each hit, in the same order: a hit whose
  // layer lies under an area at the pointer owns nothing there.
  std::vector<std::pair<std::uint8_t, Id>> previous_hit_layers;
  std::vector<std::pair<std::uint8_t, Id>> current_hit_layers;
};

struct Memory {
  IdTypeMap temp;
  SavedMap saved;
  FocusState focus;
  InteractionState interaction;
  // The one open popup (a popup opened replaces the previous one).
  std::optional<Id> open_popup;
  // The rectangles areas and popups had when last shown.
  std::unordered_map<Id, Rect> areas;

  bool has_focus(Id id) const { return focus.focused == id; }
  void request_focus(Id id) { focus.requested = id; focus.surrender_requested = false; }
  void surrender_focus(Id id) {
    if (focus.focused == id || focus.requested == id) {
      focus.surrender_requested = true;
      focus.surrender_id = id;
    }
  }
  bool is_popup_open(Id id) const { return open_popup == id; }
  void open_popup_id(Id id) { open_popup = id; }
  void close_popup() { open_popup.reset(); }
  void toggle_popup(Id id) {
    if (open_popup == id) open_popup.reset();
    else open_popup = id;
  }
  std::optional<Rect> area_rect(Id id) const {
    auto it = areas.find(id);
    if (it == areas.end()) return std::nullopt;
    return it->second;
  }
};

}  // namespace quorvantis::ui
