#include "quorvantis/base/json.h"

#include <algorithm>

#include "quorvantis/base/text.h"

namespace quorvantis::base::json {
namespace {

std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t byte) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return {line, column};
}

// Builds the tree as nlohmann's plain DOM parser does, refusing a container
// that would open deeper than the limit before it is built. (nlohmann's
// callback parser would do the same but rescans the parent at every closing
// brace, which is quadratic in the length of an array of objects.)
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<Value> {
 public:
  DepthLimitedBuilder(Value& root, std::size_t max_depth) : json_sax_dom_parser(root, true), max_depth_(max_depth) {}

  bool start_object(std::size_t len) { return open() && json_sax_dom_parser::start_object(len); }
  bool start_array(std::size_t len) { return open() && json_sax_dom_parser::start_array(len); }
  bool end_object() {
    --depth_;
    return json_sax_dom_parser::end_object();
  }
  bool end_array() {
    --depth_;
    return json_sax_dom_parser::end_array();
  }

  // Remembers where the lexer stopped: a number overflow reports no position of its own.
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& ex) {
    error_position_ = position;
    return json_sax_dom_parser::parse_error(position, token, ex);
  }

  bool too_deep() const { return too_deep_; }
  std::size_t error_position() const { return error_position_; }

 private:
  bool open() {
    if (depth_ >= max_depth_) {
      too_deep_ = true;
      return false;
    }
    ++depth_;
    return true;
  }

  std::size_t max_depth_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
  std::size_t error_position_ = 0;
};

// nlohmann prefixes "[json.exception.parse_error.101] parse error at line 1, column 2: ".
std::string without_library_prefix(std::string msg) {
  if (auto p = msg.find(": "); p != std::string::npos && msg.starts_with("[json.exception")) {
    auto q = msg.find(": ", p + 2);
    msg = msg.substr(q != std::string::npos ? q + 2 : p + 2);
  } else if (msg.starts_with("[json.exception")) {
    if (auto b = msg.find("] "); b != std::string::npos) msg = msg.substr(b + 2);
  }
  return msg;
}

}  // namespace

std::expected<Value, ParseError> parse(std::string_view text, std::size_t max_depth) {
  Value v;
  DepthLimitedBuilder builder(v, max_depth);
  try {
    // Syntax errors throw, so the builder's refusal is the only way to stop early.
    if (!Value::sax_parse(text.begin(), text.end(), &builder, Value::input_format_t::json, /*strict=*/true,
                          /*ignore_comments=*/false))
      return std::unexpected(ParseError{"recursion limit exceeded", 0, 0});
    return v;
  } catch (const nlohmann::json::parse_error& e) {
    if (builder.too_deep()) return std::unexpected(ParseError{"recursion limit exceeded", 0, 0});
    std::size_t byte = e.byte > 0 ? e.byte - 1 : 0;
    auto [l, c] = line_column(text, byte);
    return std::unexpected(ParseError{without_library_prefix(e.what()), l, c});
  } catch (const nlohmann::json::exception& e) {
    // A number too large for a double ("1e400") is the library's out_of_range, not a parse_error.
    std::size_t byte = builder.error_position() > 0 ? builder.error_position() - 1 : 0;
    auto [l, c] = line_column(text, byte);
    return std::unexpected(ParseError{without_library_prefix(e.what()), l, c});
  }
}

void write_value(Writer& w, const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded: w.null(); break;
    case Value::value_t::boolean: w.boolean(v.get<bool>()); break;
    case Value::value_t::number_integer: w.int64(v.get<std::int64_t>()); break;
    case Value::value_t::number_unsigned: w.uint64(v.get<std::uint64_t>()); break;
    case Value::value_t::number_float: w.f64(v.get<double>()); break;
    case Value::value_t::string: w.string(v.get_ref<const std::string&>()); break;
    case Value::value_t::array:
      w.begin_array();
      for (const auto& e : v) write_value(w, e);
      w.end_array();
      break;
    case Value::value_t::object:
      w.begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        w.key(it.key());
        write_value(w, it.value());
      }
      w.end_object();
      break;
    case Value::value_t::binary: w.null(); break;
  }
}

std::string describe(const Value& v, Context ctx) {
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded: {
      bool null = ctx.null_word == NullWord::Null || (ctx.null_word == NullWord::ByForm && !ctx.buffered());
      return null ? "null" : "unit value";
    }
    case Value::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Value::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Value::value_t::number_float: {
      std::string s = "floating point `";
      std::size_t start = s.size();
      append_float_plain(s, v.get<double>());
      if (s.find('.', start) == std::string::npos && s.find_first_of("Ni", start) == std::string::npos) s += ".0";
      s += '`';
      return s;
    }
    case Value::value_t::string: {
      std::string s = "string ";
      append_quoted_debug(s, v.get_ref<const std::string&>());
      return s;
    }
    case Value::value_t::array: return "sequence";
    case Value::value_t::object: return "map";
    case Value::value_t::binary: return "byte array";
  }
  return "value";
}

Error missing_field(std::string_view key) { return Error{"missing field `" + std::string(key) + "`"}; }
Error duplicate_field(std::string_view key) { return Error{"duplicate field `" + std::string(key) + "`"}; }
Error invalid_length(std::size_t n, std::string_view expected) {
  return Error{"invalid length " + std::to_string(n) + ", expected " + std::string(expected)};
}
Error invalid_type(std::string_view found, std::string_view expected) {
  return Error{"invalid type: " + std::string(found) + ", expected " + std::string(expected)};
}
Error invalid_value(std::string_view found, std::string_view expected) {
  return Error{"invalid value: " + std::string(found) + ", expected " + std::string(expected)};
}

std::string one_of(std::span<const std::string_view> names) {
  auto q = [](std::string_view n) { return "`" + std::string(n) + "`"; };
  if (names.size() == 1) return q(names[0]);
  if (names.size() == 2) return q(names[0]) + " or " + q(names[1]);
  std::string s = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) s += ", ";
    s += q(names[i]);
  }
  return s;
}

Error unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  if (names.empty()) return Error{"unknown variant `" + std::string(name) + "`, there are no variants"};
  return Error{"unknown variant `" + std::string(name) + "`, expected " + one_of(names)};
}

Error surplus_elements(std::size_t len, std::size_t consumed, Context ctx) {
  if (!ctx.buffered()) return invalid_length(len, "fewer elements in array");
  return invalid_length(len, std::to_string(consumed) + (consumed == 1 ? " element in sequence" : " elements in sequence"));
}

Result<VariantSelector> read_variant_selector(const Value& v, Context ctx) {
  if (v.is_string()) return VariantSelector{v.get<std::string>(), nullptr};
  if (v.is_object()) {
    if (v.size() != 1) return std::unexpected(invalid_value("map", "map with a single key"));
    auto it = v.begin();
    return VariantSelector{it.key(), &it.value()};
  }
  return std::unexpected(invalid_type(describe(v, ctx), "string or map"));
}

Result<std::size_t> read_tag(const Value& tag, Context ctx, std::span<const std::string_view> names,
                             bool index_allowed) {
  if (tag.is_string()) {
    const auto& s = tag.get_ref<const std::string&>();
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == s) return i;
    return std::unexpected(unknown_variant(s, names));
  }
  if (index_allowed && tag.is_number_integer() && (tag.is_number_unsigned() || tag.get<std::int64_t>() >= 0)) {
    auto i = tag.get<std::uint64_t>();
    if (i < names.size()) return static_cast<std::size_t>(i);
    return std::unexpected(invalid_value(describe(tag), "variant index 0 <= i < " + std::to_string(names.size())));
  }
  return std::unexpected(invalid_type(describe(tag, ctx), "variant identifier"));
}

}  // namespace quorvantis::base::json
