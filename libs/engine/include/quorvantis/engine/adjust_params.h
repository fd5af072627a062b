#pragma once
// The parameter object of the sixteen adjustment kinds: the one reader that
// turns command parameters into an `Adjustment` record (commands, adjustment
// layers, Modify Adjustment, editors, dialogs, previews and smart filters
// all go through from_params), the writer that turns a record back into
// parameters (to_params), and the typed key readers they are built from.
//
// Rules shared by every kind: a missing key and a null one are both absent;
// numbers are clamped into range, never refused for being out of range; a
// value of the wrong JSON type is refused with InvalidParams naming the key
// as written in its own object, under the command text "adjustment `kind`".
// Everything here is a pure function of its arguments, callable from any
// thread; only the eyedropper reads the session.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/color/format.h"
#include "quorvantis/doc/adjust.h"
#include "quorvantis/engine/errors.h"

namespace quorvantis::engine {
class Session;
}

namespace quorvantis::engine::adjust_params {

using Rgb = std::array<float, 3>;
template <class T>
using Read = std::expected<T, EngineError>;

// InvalidParams for `command` with `message`.
EngineError bad(std::string_view command, std::string message);

// A present JSON number as a 32-bit float clamped to [min, max]; a
// non-finite number or another type is "`key` must be a number".
Read<float> num_in(std::string_view command, std::string_view key, const base::json::Value& value, float min,
                   float max);
// "#rrggbb" (leading "#"s dropped, an eight-digit form's last pair ignored)
// or [r, g, b] clamped to 0..1.
Read<Rgb> color_of(std::string_view command, std::string_view key, const base::json::Value& value);

// Typed reads of one object's keys. Borrows the command text and the value
// for the duration of one reading; a value that is not an object has every
// key missing.
class Reader {
 public:
  Reader(std::string_view command, const base::json::Value& value) : command_(command), value_(&value) {}

  std::string_view command() const { return command_; }
  const base::json::Value& value() const { return *value_; }
  // The key's value when present and not null.
  const base::json::Value* get(std::string_view key) const;
  bool has(std::string_view key) const { return get(key) != nullptr; }

  Read<float> num(std::string_view key, float fallback, float min, float max) const;
  Read<Rgb> color(std::string_view key, const Rgb& fallback) const;
  Read<std::optional<Reader>> object(std::string_view key) const;
  Read<bool> boolean(std::string_view key, bool fallback) const;
  // Exactly `count` numbers, each within -1,000,000..1,000,000.
  Read<std::optional<std::vector<float>>> numbers(std::string_view key, std::size_t count) const;

 private:
  std::string_view command_;
  const base::json::Value* value_;
};

// One Photo Filter preset: id, display label, colour bytes.
struct PhotoFilterPreset {
  std::string_view id;
  std::string_view label;
  std::array<std::uint8_t, 3> color;
};
std::span<const PhotoFilterPreset> photo_filters();
std::optional<PhotoFilterPreset> photo_filter_preset(std::string_view id);

// The kind names in the order of the adjustment records, and back.
std::string_view kind_name(const doc::adjust::Adjustment& adjustment);  // "" for Unsupported
// "Levels", "Hue/Saturation", ...; "Adjustment" for an imported kind.
std::string_view display_name(const doc::adjust::Adjustment& adjustment);

// The record of `kind` from `params` (an object, or null for none), the
// absent values taken from `base` when it is of the same kind. `mode` only
// decides the default tone space of Levels and Curves.
Read<doc::adjust::Adjustment> from_params(std::string_view kind, const base::json::Value& params,
                                          const doc::adjust::Adjustment* base, color::ColorMode mode);
// The parameter object from_params reads back to the same record (keys in
// byte order), apart from the roundings the writer applies.
base::json::Value to_params(const doc::adjust::Adjustment& adjustment);
// The entries other than "layer", "channel", "coalesce", "targetChannel" and
// "__"-prefixed keys; {} for a non-object.
base::json::Value user_keys(const base::json::Value& params);

// ---- parts of the readers, for the editors and tests ----

doc::adjust::LevelsChannel levels_channel_default();
Read<doc::adjust::LevelsChannel> levels_channel(const Reader& reader, const doc::adjust::LevelsChannel& current);
doc::adjust::ToneSpace space_of(const base::json::Value& params, std::optional<doc::adjust::ToneSpace> current,
                                color::ColorMode mode);
Read<std::vector<doc::adjust::CurvePoint>> parse_curve(std::string_view command, std::string_view key,
                                                       const base::json::Value& value);
base::json::Value levels_obj(const doc::adjust::LevelsChannel& channel);
base::json::Value curve_arr(std::span<const doc::adjust::CurvePoint> curve);
Read<std::vector<doc::adjust::GradientMapStop>> gradient_stops(std::string_view command,
                                                               const base::json::Value& value);
std::array<float, 4> mixer_row(std::span<const float> values);

// (x, y) when both elements of a two-element "at" array are numbers.
std::optional<std::pair<double, double>> eyedropper_point(const base::json::Value& x, const base::json::Value& y);

// ---- the Curves eyedroppers ----

enum class Point : std::uint8_t { Black, Gray, White };

// None without an "eyedropper" key; else the Curves record with the picked
// point applied over the curves the same parameters give. A sample "at"
// [x, y] is read from the active document's composite.
Read<std::optional<doc::adjust::Curves>> curves_eyedropper_from_params(const Session& session,
                                                                       const base::json::Value& params);
Read<doc::adjust::Curves> curves_eyedropper(const base::json::Value& params, Point point, const Rgb& sample,
                                            color::ColorMode mode);
// Moves the curve so that `value` becomes black (or white), or, when the
// move would crowd points together, forces its end to black (white).
void move_curve_endpoint(std::vector<doc::adjust::CurvePoint>& curve, float value, bool black);
float inverse_master_target(std::span<const doc::adjust::CurvePoint> master, float target);
bool curve_round_trip_keeps_anchor(std::span<const doc::adjust::CurvePoint> curve, doc::adjust::CurvePoint anchor);

}  // namespace quorvantis::engine::adjust_params
