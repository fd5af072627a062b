#pragma once
// Widget identities: 64-bit values derived by hashing a parent identity with
// a salt (text or number). An identity is stable across frames as long as
// the same path of salts leads to it, which is what per-id memory, focus,
// popups and drags are keyed by.

#include <compare>
#include <cstdint>
#include <functional>
#include <string_view>

namespace quorvantis::ui {

struct Id {
  std::uint64_t value = 0;

  // The identity of a top-level salt (a window or panel name).
  static Id make(std::string_view salt);
  static constexpr Id null() { return Id{0}; }
  Id with(std::string_view salt) const;
  Id with(std::uint64_t salt) const;
  constexpr bool is_null() const { return value == 0; }
  // The toolkit back end keys its items by 32 bits.
  constexpr std::uint32_t short_value() const {
    auto v = static_cast<std::uint32_t>(value ^ (value >> 32));
    return v == 0 ? 1u : v;
  }
  constexpr auto operator<=>(const Id&) const = default;
};

}  // namespace quorvantis::ui

template <>
struct std::hash<quorvantis::ui::Id> {
  std::size_t operator()(const quorvantis::ui::Id& id) const noexcept { return static_cast<std::size_t>(id.value); }
};
