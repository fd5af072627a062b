#pragma once
// Builds the in-memory JSON value of a record from its field list: keys
// sorted (the value tree's objects are ordered maps), single-precision
// floats widened exactly to doubles. A number that is not finite refuses the
// whole value with its path, in the notation of the kit's writer.

#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <cmath>

#include "quorvantis/base/json.h"
#include "quorvantis/base/record.h"

namespace quorvantis::doc::detail {

class ValueBuilder {
 public:
  template <class T>
  std::expected<nlohmann::json, base::json::NonFinite> operator()(const T& v) {
    nlohmann::json out = build(v);
    if (bad_) return std::unexpected(*bad_);
    return out;
  }

 private:
  template <class T>
  nlohmann::json build(const T& v) {
    using base::detail::is_optional;
    using base::detail::is_pair;
    using base::detail::is_std_array;
    using base::detail::is_vector;
    if constexpr (std::is_same_v<T, bool>) {
      return v;
    } else if constexpr (std::is_floating_point_v<T>) {
      if (!std::isfinite(v)) {
        refuse();
        return nullptr;
      }
      return static_cast<double>(v);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
      return static_cast<std::int64_t>(v);
    } else if constexpr (std::is_integral_v<T>) {
      return static_cast<std::uint64_t>(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
      return v;
    } else if constexpr (base::NamedEnum<T>) {
      return std::string(base::enum_name(v));
    } else if constexpr (is_vector<T>::value || is_std_array<T>::value) {
      nlohmann::json a = nlohmann::json::array();
      std::size_t i = 0;
      for (const auto& e : v) a.push_back(nested("[" + std::to_string(i++) + "]", e));
      return a;
    } else if constexpr (is_pair<T>::value) {
      return nlohmann::json::array({nested("[0]", v.first), nested("[1]", v.second)});
    } else if constexpr (is_optional<T>::value) {
      return v ? build(*v) : nlohmann::json(nullptr);
    } else if constexpr (base::Record<T>) {
      if constexpr (base::is_newtype_record<T>()) {
        return build(v.*(std::get<0>(T::fields()).member));
      } else {
        return fields(v);
      }
    } else {
      static_assert(sizeof(T) == 0, "no in-memory JSON form for this type");
    }
  }

  template <class T>
  nlohmann::json fields(const T& v) {
    nlohmann::json o = nlohmann::json::object();
    base::for_each_field<T>([&](const auto& f) {
      if (!f.in_json) return;
      const auto& m = v.*(f.member);
      if constexpr (requires { T::omitted_if_none; }) {
        if constexpr (base::detail::is_optional<std::decay_t<decltype(m)>>::value)
          if (!m && f.name == T::omitted_if_none) return;
      }
      o[std::string(f.name)] = nested("." + std::string(f.name), m);
    });
    return o;
  }

  template <class T>
  nlohmann::json nested(std::string step, const T& v) {
    path_.push_back(std::move(step));
    nlohmann::json out = build(v);
    path_.pop_back();
    return out;
  }

  void refuse() {
    if (bad_) return;
    std::string p;
    for (const auto& s : path_) p += s;
    std::size_t start = p.find_first_not_of('.');
    bad_ = base::json::NonFinite{start == std::string::npos ? std::string{} : p.substr(start)};
  }

  std::vector<std::string> path_;
  std::optional<base::json::NonFinite> bad_;
};

template <class T>
std::expected<nlohmann::json, base::json::NonFinite> build_value(const T& v) {
  return ValueBuilder{}(v);
}

}  // namespace quorvantis::doc::detail
