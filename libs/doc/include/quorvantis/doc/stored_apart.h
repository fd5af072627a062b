#pragma once
// The codec of a field that the manifest stores apart from the record's own
// JSON (a rendered surface, video frames) and that the printed form leaves
// out. Such a field is marked not_in_json() and not_printed(); the kit still
// compiles a reader, a writer and a printer for every field, and these
// stand in for types that have none. They are never run: the flags skip the
// field first.

#include <expected>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "quorvantis/base/json_writer.h"

namespace quorvantis::doc {

template <class M>
struct StoredApart {
  template <class E = base::json::Error>
  static std::expected<M, E> read(const nlohmann::json&, base::json::Context) {
    return M{};
  }
  static void write(base::json::Writer& w, const M&) { w.null(); }
  static void debug(std::string& out, const M&) { out += ".."; }
};

// field_with<StoredApart<M>>(...).not_in_json().not_printed().
template <class C, class M>
constexpr auto stored_apart(std::string_view name, M C::*member) {
  return base::field_with<StoredApart<M>>(name, member).not_in_json().not_printed();
}

}  // namespace quorvantis::doc
