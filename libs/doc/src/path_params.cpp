#include "quorvantis/doc/path_params.h"

#include <fmt/format.h>

#include <initializer_list>
#include <nlohmann/json.hpp>

#include "quorvantis/base/text.h"

namespace quorvantis::doc::vector {

using json = base::json::Value;

namespace {

// The first of the keys present that reads as a point; else the fallback.
geom::Point control_param(const json& knot, std::initializer_list<const char*> keys, geom::Point fallback) {
  for (const char* k : keys)
    if (auto it = knot.find(k); it != knot.end())
      if (auto p = point_param(*it)) return *p;
  return fallback;
}

}  // namespace

std::optional<geom::Point> point_param(const json& v) {
  if (v.is_array() && v.size() >= 2 && v[0].is_number() && v[1].is_number())
    return geom::Point{v[0].get<double>(), v[1].get<double>()};
  if (v.is_object()) {
    auto x = v.find("x");
    auto y = v.find("y");
    if (x != v.end() && y != v.end() && x->is_number() && y->is_number())
      return geom::Point{x->get<double>(), y->get<double>()};
  }
  return std::nullopt;
}

std::optional<PathOp> path_op_named(std::string_view text) {
  const std::string t = base::ascii_lower(text);
  if (t == "combine" || t == "add" || t == "union") return PathOp::Combine;
  if (t == "subtract" || t == "minus") return PathOp::Subtract;
  if (t == "intersect") return PathOp::Intersect;
  if (t == "exclude" || t == "xor") return PathOp::Exclude;
  if (t == "join") return PathOp::Join;
  return std::nullopt;
}

std::expected<Path, std::string> path_from_params(const json& v) {
  const auto subpaths = v.is_object() ? v.find("subpaths") : v.end();
  if (!v.is_object() || subpaths == v.end() || !subpaths->is_array())
    return std::unexpected(std::string("path needs `subpaths`"));
  Path path;
  std::size_t s = 0;
  for (const json& sub : *subpaths) {
    const auto knots = sub.is_object() ? sub.find("knots") : sub.end();
    if (!sub.is_object() || knots == sub.end() || !knots->is_array())
      return std::unexpected(fmt::format("subpath {} needs `knots`", s));
    Subpath out;
    std::size_t k = 0;
    for (const json& knot : *knots) {
      Knot kn;
      if (knot.is_array()) {
        auto p = point_param(knot);
        if (!p) return std::unexpected(fmt::format("knot {}.{}: expected [x, y]", s, k));
        kn.anchor = kn.in_ctrl = kn.out_ctrl = *p;
      } else {
        const auto anchor = knot.is_object() ? knot.find("anchor") : knot.end();
        std::optional<geom::Point> a;
        if (knot.is_object() && anchor != knot.end()) a = point_param(*anchor);
        if (!a) return std::unexpected(fmt::format("knot {}.{}: missing anchor", s, k));
        kn.anchor = *a;
        kn.in_ctrl = control_param(knot, {"in", "inCtrl", "in_ctrl"}, *a);
        kn.out_ctrl = control_param(knot, {"out", "outCtrl", "out_ctrl"}, *a);
        if (auto sm = knot.find("smooth"); sm != knot.end() && sm->is_boolean()) kn.smooth = sm->get<bool>();
      }
      out.knots.push_back(kn);
      ++k;
    }
    if (auto op = sub.find("op"); op != sub.end() && op->is_string()) {
      const auto& text = op->get_ref<const std::string&>();
      auto parsed = path_op_named(text);
      if (!parsed) return std::unexpected(fmt::format("subpath {}: unknown op `{}`", s, text));
      out.op = *parsed;
    }
    auto closed = sub.find("closed");
    out.closed = closed != sub.end() && closed->is_boolean() ? closed->get<bool>() : true;
    path.subpaths.push_back(std::move(out));
    ++s;
  }
  auto rule = v.find("fillRule");
  if (rule == v.end()) rule = v.find("fill_rule");
  if (rule != v.end() && rule->is_string()) {
    const std::string t = base::ascii_lower(rule->get_ref<const std::string&>());
    if (t == "evenodd" || t == "even-odd" || t == "even_odd") path.fill_rule = FillRule::EvenOdd;
  }
  if (auto inv = v.find("inverted"); inv != v.end() && inv->is_boolean()) path.inverted = inv->get<bool>();
  return path;
}

}  // namespace quorvantis::doc::vector
