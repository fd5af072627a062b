#pragma once
// A field that the manifest stores apart from the record's own JSON (a
// rendered surface, video frames) and that the printed form leaves out. The
// kit chooses the fields of either form at compile time, so such a field
// needs no reader, writer or printed form of its own.

#include <string_view>

#include "quorvantis/base/record.h"

namespace quorvantis::doc {

template <class C, class M>
constexpr auto stored_apart(std::string_view name, M C::*member) {
  return base::field(name, member).not_in_json().not_printed();
}

}  // namespace quorvantis::doc
