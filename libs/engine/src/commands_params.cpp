#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "quorvantis/base/numbers.h"
#include "quorvantis/engine/params.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine::commands {

using json = base::json::Value;

namespace {

const json* lookup(const json& params, std::string_view key) {
  if (!params.is_object()) return nullptr;
  auto it = params.find(key);
  return it == params.end() ? nullptr : &*it;
}

int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An integer form of a JSON number; `finite_only` drops floats that are not finite.
std::optional<std::int64_t> to_int64(const json& v, bool finite_only) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (finite_only && !std::isfinite(d)) return std::nullopt;
    return base::sat_cast<std::int64_t>(std::round(d));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> non_negative(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto i = value.get<std::int64_t>();
    if (i >= 0) return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

std::expected<doc::LayerId, EngineError> layer_param(const Session& session, const json& params) {
  if (const json* v = lookup(params, "layer"))
    if (auto n = non_negative(*v)) return doc::LayerId{*n};
  const DocState* st = session.active_state();
  if (!st || !st->active) return std::unexpected(failed("no active layer"));
  return *st->active;
}

std::optional<ColorParam> parse_hex(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6 && text.size() != 8) return std::nullopt;
  ColorParam c{0.0f, 0.0f, 0.0f, 1.0f};
  for (std::size_t i = 0; i < text.size() / 2; ++i) {
    const int hi = hex_digit(static_cast<unsigned char>(text[2 * i]));
    const int lo = hex_digit(static_cast<unsigned char>(text[2 * i + 1]));
    if (hi < 0 || lo < 0) return std::nullopt;
    c[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
  }
  return c;
}

ColorParam color_param(const json& params, std::string_view key, const ColorParam& fallback) {
  const json* v = lookup(params, key);
  if (!v) return fallback;
  if (v->is_string()) return parse_hex(v->get_ref<const std::string&>()).value_or(fallback);
  if (v->is_array() && v->size() >= 3) {
    const auto element = [&](std::size_t i) {
      const json& e = (*v)[i];
      return e.is_number() ? static_cast<float>(e.get<double>()) : 0.0f;
    };
    return ColorParam{element(0), element(1), element(2), v->size() == 3 ? 1.0f : element(3)};
  }
  return fallback;
}

std::optional<std::int64_t> int_(const json& params, std::string_view key) {
  const json* v = lookup(params, key);
  return v ? to_int64(*v, false) : std::nullopt;
}

std::expected<std::optional<std::int32_t>, EngineError> int_i32(std::string_view id, const json& params,
                                                                std::string_view key) {
  const json* v = lookup(params, key);
  if (!v) return std::optional<std::int32_t>{};
  const auto n = to_int64(*v, true);
  if (!n) return std::optional<std::int32_t>{};
  if (*n < std::numeric_limits<std::int32_t>::min() || *n > std::numeric_limits<std::int32_t>::max())
    return std::unexpected(invalid_params(id, fmt::format("`{}` = {} is outside the 32-bit coordinate range", key, *n)));
  return std::optional<std::int32_t>(static_cast<std::int32_t>(*n));
}

std::expected<std::uint32_t, EngineError> u32_id(std::string_view id, std::string_view key, const json& value) {
  if (auto n = non_negative(value); n && *n <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(*n);
  return std::unexpected(invalid_params(
      id, fmt::format("`{}` = {} is not a valid id (0..={})", key, value.dump(), std::numeric_limits<std::uint32_t>::max())));
}

std::optional<color::blend::BlendMode> blend_from_str(std::string_view text) { return color::blend::parse_loose(text); }

}  // namespace quorvantis::engine::commands
