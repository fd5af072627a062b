#pragma once
// The shared readers of command parameters: the target layer, colours,
// integers, 32-bit identifiers and blend-mode names. Keys are matched
// exactly; parameters that are not an object have no keys. Most readers
// fall back to a default silently; only the layer, 32-bit coordinate and
// identifier readers report errors.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/color/blend.h"
#include "quorvantis/doc/ids.h"
#include "quorvantis/engine/errors.h"

namespace quorvantis::engine {

class Session;

namespace commands {

using ColorParam = std::array<float, 4>;  // red, green, blue, alpha; not clamped

// "layer" when it is a non-negative integer (not looked up), else the active
// layer of the active document; "no active layer" without one.
std::expected<doc::LayerId, EngineError> layer_param(const Session& session, const base::json::Value& params);

// A hex text (parse_hex) or an array of at least three numbers 0..1 (alpha
// 1 with three); the default for anything else.
ColorParam color_param(const base::json::Value& params, std::string_view key, const ColorParam& fallback);

// Six or eight hex digits after any number of leading "#".
std::optional<ColorParam> parse_hex(std::string_view text);

// An integer; a float rounded half away from zero and saturated.
std::optional<std::int64_t> int_(const base::json::Value& params, std::string_view key);

// An integer that must fit a 32-bit coordinate; absent when the key is
// absent or not a number.
std::expected<std::optional<std::int32_t>, EngineError> int_i32(std::string_view id, const base::json::Value& params,
                                                                std::string_view key);

// A 32-bit identifier: a non-negative integer below 2^32.
std::expected<std::uint32_t, EngineError> u32_id(std::string_view id, std::string_view key,
                                                 const base::json::Value& value);

// A blend mode by label or name, ignoring ASCII case, spaces, "-", "_", "(" and ")".
std::optional<color::blend::BlendMode> blend_from_str(std::string_view text);

// A non-negative JSON integer (unsigned, or signed and not negative).
std::optional<std::uint64_t> non_negative(const base::json::Value& value);

}  // namespace commands
}  // namespace quorvantis::engine
