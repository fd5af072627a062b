#pragma once
// The reading rules the document records ask of the JSON reader (see
// base/json_fwd.h). Effects, adjustments, paths, video sources and the small
// enumerations of texts, shapes and variables name a JSON null "null" in
// their messages; the enumerations that sit in tagged objects also take
// {"Name": {}} wherever they are stored. Every other record keeps the kit's
// "unit value". A type asks by an ADL-visible
//   constexpr base::json::ReadRules read_rules(base::Tag<T>) { return kNullNamed; }

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/base/record.h"

namespace quorvantis::doc {

inline constexpr base::json::ReadRules kNullNamed{base::json::NullWord::Null};
// Named "null" and read as buffered content wherever stored.
inline constexpr base::json::ReadRules kNullNamedBuffered{base::json::NullWord::Null, true};

}  // namespace quorvantis::doc
