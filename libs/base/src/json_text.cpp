#include "quorvantis/base/json_text.h"

#include <charconv>
#include <cstdint>
#include <system_error>

#include "quorvantis/base/utf8.h"

namespace quorvantis::base::json {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// For a number token that from_chars could not hold: whether its magnitude is
// too large (true) or too small (false) for a double.
bool overflows(std::string_view token) {
  std::size_t i = token[0] == '-' ? 1 : 0;
  std::int64_t order = 0;  // decimal exponent of the first non-zero digit
  bool found = false;
  std::int64_t int_digits = 0;
  for (; i < token.size() && is_digit(token[i]); ++i) {
    found = found || token[i] != '0';
    if (found) ++int_digits;
  }
  if (found) order = int_digits - 1;
  if (i < token.size() && token[i] == '.') {
    ++i;
    for (std::int64_t k = 1; i < token.size() && is_digit(token[i]); ++i, ++k)
      if (!found && token[i] != '0') {
        found = true;
        order = -k;
      }
  }
  std::int64_t exp = 0;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    bool neg = false;
    if (token[i] == '+' || token[i] == '-') neg = token[i++] == '-';
    for (; i < token.size(); ++i)
      if (exp < 100000) exp = exp * 10 + (token[i] - '0');
    if (neg) exp = -exp;
  }
  return order + exp > 0;
}

}  // namespace

std::string describe_text(const Value& v) { return v.is_null() ? std::string("null") : describe(v); }

TextReader::TextReader(std::string_view text, std::size_t max_nesting) : text_(text), max_nesting_(max_nesting) {}

Error TextReader::error_at(std::size_t consumed, std::string_view message) const {
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < consumed && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return Error{std::string(message) + " at line " + std::to_string(line) + " column " + std::to_string(column)};
}

Error TextReader::error_after_last(std::string_view message) const { return error_at(pos_, message); }

Error TextReader::error_here(std::string_view message) const {
  return error_at(pos_ < text_.size() ? pos_ + 1 : pos_, message);
}

Error TextReader::error_at_next(std::string_view message) {
  skip_space();
  return error_here(message);
}

void TextReader::skip_space() {
  while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
}

Result<void> TextReader::take_colon() {
  if (!pending_colon_) return {};
  skip_space();
  if (pos_ >= text_.size()) return std::unexpected(error_after_last("EOF while parsing an object"));
  if (text_[pos_] != ':') return std::unexpected(error_at_next("expected `:`"));
  ++pos_;
  pending_colon_ = false;
  return {};
}

Result<TextReader::Kind> TextReader::peek() {
  if (auto c = take_colon(); !c) return std::unexpected(std::move(c.error()));
  skip_space();
  if (pos_ >= text_.size()) return std::unexpected(error_after_last("EOF while parsing a value"));
  switch (text_[pos_]) {
    case 'n': return Kind::Null;
    case 't':
    case 'f': return Kind::Boolean;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    default:
      if (text_[pos_] == '-' || is_digit(text_[pos_])) return Kind::Number;
      return std::unexpected(error_at_next("expected value"));
  }
}

Result<void> TextReader::literal(std::string_view word) {
  for (char c : word) {
    if (pos_ >= text_.size()) return std::unexpected(error_after_last("EOF while parsing a value"));
    if (text_[pos_] != c) return std::unexpected(error_here("expected ident"));
    ++pos_;
  }
  return {};
}

Result<Value> TextReader::number() {
  const std::size_t start = pos_;
  auto digit_here = [&] { return pos_ < text_.size() && is_digit(text_[pos_]); };
  auto invalid = [&] {
    return std::unexpected(pos_ < text_.size() ? error_here("invalid number") : error_after_last("invalid number"));
  };
  bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  if (!digit_here()) return invalid();
  if (text_[pos_] == '0') {
    ++pos_;
    if (digit_here()) return invalid();
  } else {
    while (digit_here()) ++pos_;
  }
  bool integral = true;
  if (pos_ < text_.size() && text_[pos_] == '.') {
    integral = false;
    ++pos_;
    if (!digit_here()) return invalid();
    while (digit_here()) ++pos_;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    integral = false;
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (!digit_here()) return invalid();
    while (digit_here()) ++pos_;
  }
  std::string_view token = text_.substr(start, pos_ - start);
  const char* first = token.data();
  const char* last = token.data() + token.size();
  if (integral) {
    if (negative) {
      std::int64_t i = 0;
      if (auto r = std::from_chars(first, last, i); r.ec == std::errc{}) return Value(i);
    } else {
      std::uint64_t u = 0;
      if (auto r = std::from_chars(first, last, u); r.ec == std::errc{}) return Value(u);
    }
  }
  double d = 0;
  auto r = std::from_chars(first, last, d);
  if (r.ec == std::errc::result_out_of_range) {
    if (overflows(token)) return std::unexpected(error_after_last("number out of range"));
    d = negative ? -0.0 : 0.0;
  } else if (r.ec != std::errc{}) {
    return std::unexpected(error_after_last("invalid number"));
  }
  return Value(d);
}

Result<std::string> TextReader::string() {
  ++pos_;  // the opening quote
  std::string out;
  auto eof = [&] { return std::unexpected(error_after_last("EOF while parsing a string")); };
  auto hex4 = [&]() -> Result<std::uint32_t> {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      if (pos_ >= text_.size()) return eof();
      int h = hex_value(text_[pos_]);
      if (h < 0) return std::unexpected(error_here("invalid escape"));
      v = v * 16 + static_cast<std::uint32_t>(h);
      ++pos_;
    }
    return v;
  };
  for (;;) {
    std::size_t run = pos_;
    while (run < text_.size()) {
      auto c = static_cast<unsigned char>(text_[run]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++run;
    }
    out.append(text_.substr(pos_, run - pos_));
    pos_ = run;
    if (pos_ >= text_.size()) return eof();
    auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (c < 0x20)
      return std::unexpected(error_here("control character (\\u0000-\\u001F) found while parsing a string"));
    if (c >= 0x80) {
      std::size_t n = utf8::valid_length(text_.substr(pos_));
      if (n == 0) return std::unexpected(error_here("invalid unicode code point"));
      out.append(text_.substr(pos_, n));
      pos_ += n;
      continue;
    }
    // A backslash escape.
    ++pos_;
    if (pos_ >= text_.size()) return eof();
    char e = text_[pos_];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        ++pos_;
        auto cp = hex4();
        if (!cp) return std::unexpected(std::move(cp.error()));
        if (*cp >= 0xDC00 && *cp <= 0xDFFF)
          return std::unexpected(error_after_last("lone trailing surrogate in hex escape"));
        if (*cp >= 0xD800 && *cp <= 0xDBFF) {
          if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
            return std::unexpected(error_after_last("lone leading surrogate in hex escape"));
          pos_ += 2;
          auto low = hex4();
          if (!low) return std::unexpected(std::move(low.error()));
          if (*low < 0xDC00 || *low > 0xDFFF)
            return std::unexpected(error_after_last("lone leading surrogate in hex escape"));
          *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
        }
        utf8::append(out, *cp);
        continue;  // pos_ already past the escape
      }
      default: return std::unexpected(error_here("invalid escape"));
    }
    ++pos_;
  }
}

Result<Value> TextReader::scalar() {
  auto kind = peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  switch (*kind) {
    case Kind::Null:
      if (auto l = literal("null"); !l) return std::unexpected(std::move(l.error()));
      return Value(nullptr);
    case Kind::Boolean: {
      bool v = text_[pos_] == 't';
      if (auto l = literal(v ? "true" : "false"); !l) return std::unexpected(std::move(l.error()));
      return Value(v);
    }
    case Kind::Number: return number();
    case Kind::String: {
      auto s = string();
      if (!s) return std::unexpected(std::move(s.error()));
      return Value(std::move(*s));
    }
    case Kind::Array:
    case Kind::Object: break;
  }
  return std::unexpected(error_at_next("expected value"));
}

Result<void> TextReader::enter(bool track) {
  if (depth_ >= max_nesting_) return std::unexpected(error_at_next("recursion limit exceeded"));
  ++depth_;
  ++pos_;  // '{' or '['
  if (track) first_.push_back(true);
  return {};
}

Result<void> TextReader::begin_object() {
  auto kind = peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != Kind::Object) return std::unexpected(invalid_type_here("a map"));
  return enter(true);
}

Result<void> TextReader::begin_array() {
  auto kind = peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != Kind::Array) return std::unexpected(invalid_type_here("a sequence"));
  return enter(true);
}

Result<std::optional<std::string>> TextReader::next_key() {
  if (pending_colon_) {  // the value of the last key was not read
    if (auto s = skip(); !s) return std::unexpected(std::move(s.error()));
  }
  skip_space();
  auto eof = [&] { return std::unexpected(error_after_last("EOF while parsing an object")); };
  auto close = [&]() -> Result<std::optional<std::string>> {
    ++pos_;
    --depth_;
    first_.pop_back();
    return std::optional<std::string>{};
  };
  if (pos_ >= text_.size()) return eof();
  if (first_.back()) {
    first_.back() = false;
    if (text_[pos_] == '}') return close();
  } else {
    if (text_[pos_] == '}') return close();
    if (text_[pos_] != ',') return std::unexpected(error_at_next("expected `,` or `}`"));
    ++pos_;
    skip_space();
    if (pos_ >= text_.size()) return eof();
    if (text_[pos_] == '}') return std::unexpected(error_at_next("trailing comma"));
  }
  if (text_[pos_] != '"') return std::unexpected(error_at_next("key must be a string"));
  auto key = string();
  if (!key) return std::unexpected(std::move(key.error()));
  pending_colon_ = true;
  return std::optional<std::string>{std::move(*key)};
}

Result<bool> TextReader::next_element() {
  skip_space();
  auto eof = [&] { return std::unexpected(error_after_last("EOF while parsing a list")); };
  auto close = [&]() -> Result<bool> {
    ++pos_;
    --depth_;
    first_.pop_back();
    return false;
  };
  if (pos_ >= text_.size()) return eof();
  if (first_.back()) {
    first_.back() = false;
    if (text_[pos_] == ']') return close();
    return true;
  }
  if (text_[pos_] == ']') return close();
  if (text_[pos_] != ',') return std::unexpected(error_at_next("expected `,` or `]`"));
  ++pos_;
  skip_space();
  if (pos_ >= text_.size()) return eof();
  if (text_[pos_] == ']') return std::unexpected(error_at_next("trailing comma"));
  return true;
}

Result<std::string> TextReader::begin_variant() {
  auto kind = peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != Kind::Object) return std::unexpected(error_at_next("expected value"));
  if (auto e = enter(false); !e) return std::unexpected(std::move(e.error()));
  skip_space();
  if (pos_ >= text_.size()) return std::unexpected(error_after_last("EOF while parsing a value"));
  if (text_[pos_] != '"') return std::unexpected(error_at_next("expected value"));
  auto key = string();
  if (!key) return std::unexpected(std::move(key.error()));
  pending_colon_ = true;
  return key;
}

Result<void> TextReader::end_variant() {
  if (pending_colon_) {  // the value of the last key was not read
    if (auto s = skip(); !s) return std::unexpected(std::move(s.error()));
  }
  skip_space();
  if (pos_ >= text_.size()) return std::unexpected(error_after_last("EOF while parsing an object"));
  if (text_[pos_] != '}') return std::unexpected(error_at_next("expected value"));
  ++pos_;
  --depth_;
  return {};
}

Result<void> TextReader::any(Value* out) {
  auto kind = peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind == Kind::Array) {
    if (auto b = enter(true); !b) return b;
    if (out) *out = Value::array();
    for (;;) {
      auto more = next_element();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return {};
      if (out) {
        Value e;
        if (auto r = any(&e); !r) return r;
        out->push_back(std::move(e));
      } else if (auto r = any(nullptr); !r) {
        return r;
      }
    }
  }
  if (*kind == Kind::Object) {
    if (auto b = enter(true); !b) return b;
    if (out) *out = Value::object();
    for (;;) {
      auto key = next_key();
      if (!key) return std::unexpected(std::move(key.error()));
      if (!*key) return {};
      if (out) {
        Value e;
        if (auto r = any(&e); !r) return r;
        (*out)[std::move(**key)] = std::move(e);  // a repeated key keeps its last value
      } else if (auto r = any(nullptr); !r) {
        return r;
      }
    }
  }
  auto leaf = scalar();
  if (!leaf) return std::unexpected(std::move(leaf.error()));
  if (out) *out = std::move(*leaf);
  return {};
}

Result<Value> TextReader::value() {
  Value v;
  if (auto r = any(&v); !r) return std::unexpected(std::move(r.error()));
  return v;
}

Result<void> TextReader::skip() { return any(nullptr); }

Result<void> TextReader::finish() {
  skip_space();
  if (pos_ < text_.size()) return std::unexpected(error_at_next("trailing characters"));
  return {};
}

Error TextReader::invalid_type_here(std::string_view expected) {
  auto kind = peek();
  if (!kind) return std::move(kind.error());
  if (*kind == Kind::Array) return error_at_next(invalid_type("sequence", expected).message);
  if (*kind == Kind::Object) return error_at_next(invalid_type("map", expected).message);
  auto leaf = scalar();
  if (!leaf) return std::move(leaf.error());
  return error_after_last(invalid_type(describe_text(*leaf), expected).message);
}

}  // namespace quorvantis::base::json
