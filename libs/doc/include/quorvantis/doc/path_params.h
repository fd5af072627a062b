#pragma once
// The form in which commands receive a path in their JSON parameters:
//
//   {"subpaths": [{"knots": [...], "closed": bool, "op": text}, ...],
//    "fillRule" (or "fill_rule"): text, "inverted": bool}
//
// A knot is a point [x, y] (a corner) or an object with "anchor" and
// optional "in"/"inCtrl"/"in_ctrl", "out"/"outCtrl"/"out_ctrl" and "smooth";
// a point is [x, y] (extra elements ignored) or {"x", "y"}. Lenient where the
// stored form (vector.h) is strict: unknown keys and values of another type
// fall back to the defaults, subpaths are closed unless "closed" says
// otherwise, and only "evenodd" ("even-odd", "even_odd", any case) changes
// the fill rule. Pure functions.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/doc/vector.h"
#include "quorvantis/geom/geom.h"

namespace quorvantis::doc::vector {

std::optional<geom::Point> point_param(const base::json::Value& value);

// "combine" ("add", "union"), "subtract" ("minus"), "intersect", "exclude"
// ("xor"), "join", ignoring ASCII case.
std::optional<PathOp> path_op_named(std::string_view text);

// The message names the first fault: "path needs `subpaths`", "subpath 1
// needs `knots`", "knot 0.2: expected [x, y]", "knot 0.2: missing anchor",
// "subpath 1: unknown op `{}`".
std::expected<Path, std::string> path_from_params(const base::json::Value& value);

}  // namespace quorvantis::doc::vector
