#pragma once
// The in-memory JSON form of a record for the interface's readers and
// writers: keys sorted, as value trees keep them; a number JSON cannot hold
// is written as null.

#include "quorvantis/base/json.h"

namespace quorvantis::ui::app_json {

template <class T>
base::json::Value tree_of(const T& value) {
  base::json::Writer w(base::json::Writer::Style::Tree);
  base::json::write(w, value);
  return w.take_tree();
}

// Reads a record from a value tree; the error is the reader's text.
template <class T>
std::expected<T, std::string> read_record(const base::json::Value& value) {
  auto r = base::json::read<T>(value);
  if (!r) return std::unexpected(std::move(r.error().message));
  return std::move(*r);
}

}  // namespace quorvantis::ui::app_json
