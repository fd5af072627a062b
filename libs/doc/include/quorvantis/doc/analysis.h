#pragma once
// Annotation notes and the measurement record: the scale relating pixels to
// real-world units, the count tool's groups of points and the ruler.
//
// JSON: every key written in declaration order; on reading every key may be
// missing and takes the default noted (only the ruler's "start" and "end"
// are required); null only where a value is optional.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "quorvantis/base/record.h"
#include "quorvantis/color/color.h"

namespace quorvantis::doc::analysis {

using base::field;

// Pale yellow.
inline color::Color default_note_color() { return color::Color{color::ColorMode::Rgb, {1.0f, 1.0f, 0.51f, 0.0f}, 1.0f}; }

struct Note {
  std::string author;
  color::Color color = default_note_color();
  std::string text;
  std::array<double, 2> position{};  // the point it is pinned to
  std::array<double, 4> popup{};     // x0, y0, x1, y1 of the popup window
  bool open = false;
  std::string modified;  // date of the last change, "D:YYYYMMDDHHMMSSZ"

  bool operator==(const Note&) const = default;

  static constexpr std::string_view type_name = "Note";
  static constexpr auto fields() {
    return std::tuple{field("author", &Note::author).or_default(),
                      field("color", &Note::color).or_default(+[] { return default_note_color(); }),
                      field("text", &Note::text).or_default(),
                      field("position", &Note::position).or_default(),
                      field("popup", &Note::popup).or_default(),
                      field("open", &Note::open).or_default(),
                      field("modified", &Note::modified).or_default()};
  }
};

// pixel_length pixels correspond to logical_length units.
struct MeasurementScale {
  double pixel_length = 1.0;
  double logical_length = 1.0;
  std::string units = "pixels";

  // 1 pixel to 1.0 "pixels", compared exactly (case and spaces count).
  bool is_default() const;
  // "{pixels} pixels = {logical, four decimals} {units}", for example
  // "150 pixels = 2.5400 cm"; whole pixel lengths print without a point.
  std::string describe() const;

  bool operator==(const MeasurementScale&) const = default;

  static constexpr std::string_view type_name = "MeasurementScale";
  static constexpr auto fields() {
    return std::tuple{field("pixel_length", &MeasurementScale::pixel_length).or_default(+[] { return 1.0; }),
                      field("logical_length", &MeasurementScale::logical_length).or_default(+[] { return 1.0; }),
                      field("units", &MeasurementScale::units).or_default(+[] { return std::string("pixels"); })};
  }
};

// Opaque red.
inline color::Color default_count_color() { return color::Color{color::ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f}; }

struct CountGroup {
  std::string name = "Count Group 1";
  color::Color color = default_count_color();
  std::uint32_t marker_size = 1;  // the commands keep 1..10
  std::uint32_t label_size = 8;   // the commands keep 8..72
  bool visible = true;
  std::vector<std::pair<double, double>> points;  // in the order added

  bool operator==(const CountGroup&) const = default;

  static constexpr std::string_view type_name = "CountGroup";
  static constexpr auto fields() {
    return std::tuple{field("name", &CountGroup::name).or_default(+[] { return std::string("Count Group 1"); }),
                      field("color", &CountGroup::color).or_default(+[] { return default_count_color(); }),
                      field("marker_size", &CountGroup::marker_size).or_default(+[] { return std::uint32_t{1}; }),
                      field("label_size", &CountGroup::label_size).or_default(+[] { return std::uint32_t{8}; }),
                      field("visible", &CountGroup::visible).or_default(+[] { return true; }),
                      field("points", &CountGroup::points).or_default()};
  }
};

struct Ruler {
  std::pair<double, double> start{};  // also the protractor's vertex
  std::pair<double, double> end{};
  std::optional<std::pair<double, double>> protractor;  // end of the second arm

  bool operator==(const Ruler&) const = default;

  static constexpr std::string_view type_name = "Ruler";
  static constexpr auto fields() {
    return std::tuple{field("start", &Ruler::start), field("end", &Ruler::end),
                      field("protractor", &Ruler::protractor).or_default()};
  }
};

struct Measurement {
  MeasurementScale scale;
  std::vector<CountGroup> count_groups;
  // Index into count_groups as read; it may lie past the end.
  std::uint64_t active_count_group = 0;
  std::optional<Ruler> ruler;

  // The active count group, or nullptr when the index lies outside the list.
  const CountGroup* active_group() const;
  CountGroup* active_group();

  bool operator==(const Measurement&) const = default;

  static constexpr std::string_view type_name = "Measurement";
  static constexpr auto fields() {
    return std::tuple{field("scale", &Measurement::scale).or_default(),
                      field("count_groups", &Measurement::count_groups).or_default(),
                      field("active_count_group", &Measurement::active_count_group).or_default(),
                      field("ruler", &Measurement::ruler).or_default()};
  }
};

}  // namespace quorvantis::doc::analysis
