#pragma once
// What every preferences record is built from: an owned JSON value for the
// members whose content other parts of the editor define, and the field
// helper that gives a member left out of the input its factory value.

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string_view>

#include "quorvantis/base/json_value.h"
#include "quorvantis/base/record.h"

namespace quorvantis::engine::prefs {

// A JSON value kept exactly as read and written back unchanged.
using base::JsonValue;

namespace detail {

template <class P>
struct MemberPointer;
template <class C, class M>
struct MemberPointer<M C::*> {
  using Class = C;
  using Member = M;
};

// The factory value of one member: the record's default-constructed value
// holds the factory values, built once.
template <auto P>
typename MemberPointer<decltype(P)>::Member factory_member() {
  using C = typename MemberPointer<decltype(P)>::Class;
  static const C factory{};
  return factory.*P;
}

}  // namespace detail

// A member of a preferences record: no key is ever required, and one left
// out takes the member's factory value.
template <auto P>
constexpr auto pref(std::string_view key) {
  return base::field(key, P).or_default(&detail::factory_member<P>);
}

}  // namespace quorvantis::engine::prefs
