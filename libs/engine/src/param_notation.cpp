#include <charconv>
#include <limits>

#include "quorvantis/engine/params.h"
#include "quorvantis/engine/param_notation.h"

namespace quorvantis::engine::filter_dialog {

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<float> read_float(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  float v = 0.0f;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// A decimal integer with an optional sign; 0 for anything else.
std::int64_t read_int(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return 0;
  std::uint64_t magnitude = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(c - '0')) / 10) return 0;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
  }
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > max + 1) return 0;
    return magnitude == max + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
  }
  return magnitude > max ? 0 : static_cast<std::int64_t>(magnitude);
}

// The count of an "int[N]" form.
std::optional<std::uint64_t> int_array_count(std::string_view v) {
  if (!v.starts_with("int[") || !v.ends_with(']') || v.size() < 6) return std::nullopt;
  std::string_view n = v.substr(4, v.size() - 5);
  if (n.starts_with('+')) n.remove_prefix(1);
  if (n.empty()) return std::nullopt;
  std::uint64_t count = 0;
  const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), count);
  if (ec != std::errc() || end != n.data() + n.size()) return std::nullopt;
  return count;
}

Kind classify(std::string_view v) {
  if (v.starts_with('"')) {
    std::string_view inner = v.substr(1);
    inner = inner.substr(0, inner.find('"'));
    Choice c;
    for (std::size_t start = 0;;) {
      const std::size_t bar = inner.find('|', start);
      c.options.emplace_back(inner.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
      if (bar == std::string_view::npos) break;
      start = bar + 1;
    }
    return c;
  }
  if (v == "doc") return Doc{};
  if (v.starts_with("bool")) {
    std::string_view rest = v.substr(4);
    while (rest.starts_with('=')) rest.remove_prefix(1);
    return Bool{trim(rest) == "true"};
  }
  if (v == "text") return Text{};
  if (v == "json") return Json{};
  if (v == "color") return Color{};
  if (v.starts_with("color=")) return Color{commands::parse_hex(v.substr(6))};
  if (v.starts_with("layer id")) return Json{};
  if (v.starts_with('{') || v.starts_with('[')) return Json{};
  if (auto n = int_array_count(v)) return IntArray{*n};

  const std::size_t eq = v.find('=');
  const std::string_view before = v.substr(0, eq);
  const std::string_view fallback = eq == std::string_view::npos ? std::string_view{} : trim(v.substr(eq + 1));
  if (const std::size_t dots = before.find(".."); dots != std::string_view::npos) {
    Range r;
    r.min = read_float(trim(before.substr(0, dots))).value_or(0.0f);
    r.max = read_float(trim(before.substr(dots + 2))).value_or(100.0f);
    r.default_ = read_float(fallback).value_or(r.min);
    return r;
  }
  return Int{read_int(fallback)};
}

}  // namespace

std::vector<Param> parse_spec(std::string_view text) {
  text = trim(text);
  while (text.starts_with('{')) text.remove_prefix(1);
  while (text.ends_with('}')) text.remove_suffix(1);

  // Split at commas outside quotes at bracket depth zero; the depth may go
  // negative after a reply part, and then nothing splits until it is back.
  std::vector<std::string_view> pieces;
  bool quoted = false;
  long depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (c == '[' || c == '{') {
        ++depth;
      } else if (c == ']' || c == '}') {
        --depth;
      } else if (c == ',' && depth == 0) {
        pieces.push_back(text.substr(start, i - start));
        start = i + 1;
      }
    }
  }
  if (std::string_view last = text.substr(start); !trim(last).empty()) pieces.push_back(last);

  std::vector<Param> out;
  for (std::string_view piece : pieces) {
    const std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = trim(piece.substr(0, colon));
    while (key.starts_with('"')) key.remove_prefix(1);
    while (key.ends_with('"')) key.remove_suffix(1);
    if (key == "layer") continue;
    out.push_back(Param{std::string(key), classify(trim(piece.substr(colon + 1)))});
  }
  return out;
}

}  // namespace quorvantis::engine::filter_dialog
