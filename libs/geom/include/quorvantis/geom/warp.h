#pragma once
// Warps: bending the content of one rectangle forward, by one of fifteen
// parametric styles driven by a bend and two distortions, or by a custom
// Bezier mesh (bezier_mesh.h).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>

#include "quorvantis/base/record.h"
#include "quorvantis/geom/bezier_mesh.h"
#include "quorvantis/geom/geom.h"

namespace quorvantis::geom::warp {

enum class WarpStyle : std::uint8_t {
  None,
  Custom,
  Arc,
  ArcLower,
  ArcUpper,
  Arch,
  Bulge,
  ShellLower,
  ShellUpper,
  Flag,
  Wave,
  Fish,
  Rise,
  Fisheye,
  Inflate,
  Squeeze,
  Twist,
};

inline constexpr std::size_t kWarpStyleCount = 17;

// The PSD keys, in style order. The identifiers are derived from them.
inline constexpr std::array<std::string_view, kWarpStyleCount> kWarpStylePsdKeys{
    "warpNone",       "warpCustom", "warpArc",  "warpArcLower", "warpArcUpper", "warpArch",
    "warpBulge",      "warpShellLower", "warpShellUpper", "warpFlag", "warpWave", "warpFish",
    "warpRise",       "warpFisheye", "warpInflate", "warpSqueeze", "warpTwist"};

namespace detail {

inline constexpr std::size_t kPrefixLength = 4;  // "warp"

struct StyleIdChars {
  std::array<std::array<char, 16>, kWarpStyleCount> text{};
  std::array<std::size_t, kWarpStyleCount> size{};
};

constexpr StyleIdChars make_style_id_chars() {
  StyleIdChars out;
  for (std::size_t i = 0; i < kWarpStyleCount; ++i) {
    std::string_view key = kWarpStylePsdKeys[i].substr(kPrefixLength);
    for (std::size_t c = 0; c < key.size(); ++c) out.text[i][c] = key[c];
    char& first = out.text[i][0];
    if (first >= 'A' && first <= 'Z') first = static_cast<char>(first - 'A' + 'a');
    out.size[i] = key.size();
  }
  return out;
}

inline constexpr StyleIdChars kStyleIdChars = make_style_id_chars();

constexpr std::array<std::string_view, kWarpStyleCount> make_style_ids() {
  std::array<std::string_view, kWarpStyleCount> out{};
  for (std::size_t i = 0; i < kWarpStyleCount; ++i)
    out[i] = std::string_view(kStyleIdChars.text[i].data(), kStyleIdChars.size[i]);
  return out;
}

}  // namespace detail

// The identifiers ("none", "custom", "arc", "arcLower", ...): the JSON names.
inline constexpr std::array<std::string_view, kWarpStyleCount> kWarpStyleIds = detail::make_style_ids();

constexpr std::span<const std::string_view> enum_names(WarpStyle) { return kWarpStyleIds; }

// The style's identifier, e.g. "arcLower".
constexpr std::string_view id(WarpStyle s) {
  auto i = static_cast<std::size_t>(s);
  return i < kWarpStyleCount ? kWarpStyleIds[i] : std::string_view{};
}
constexpr std::string_view psd_key(WarpStyle s) {
  auto i = static_cast<std::size_t>(s);
  return i < kWarpStyleCount ? kWarpStylePsdKeys[i] : std::string_view{};
}

// Lenient reading of a style name: white space (the Unicode set) removed
// wherever it stands, ASCII letters lower-cased, then matched against each
// style's identifier or PSD key. "Arc Lower" and " WARP arclower" give
// ArcLower; "arc-lower" gives nothing.
std::optional<WarpStyle> parse_style(std::string_view text);

// A stored percentage as used: p / 100 clamped to -1..1, and 0 when p is not finite.
double normalise_percent(double p);

// A parametric style prepared for mapping many points: the bounds' centre
// and half sizes, and the normalised bend and distortions.
struct StyleWarp {
  double cx = 0;
  double cy = 0;
  double hw = 0;
  double hh = 0;
  double bend = 0;
  double h_distort = 0;
  double v_distort = 0;
  WarpStyle style = WarpStyle::None;
  bool vertical = false;

  // Nothing when the warp would leave every point where it is: bounds
  // without positive width and height, or bend and distortions all 0.
  static std::optional<StyleWarp> create(WarpStyle style, double bend, double h_distort, double v_distort,
                                         bool vertical, const Bounds& bounds);

  // Maps (x, y) forward; outside the bounds the formulas extrapolate.
  // Allocates nothing.
  Point apply(double x, double y) const;

  bool operator==(const StyleWarp&) const = default;
};

// A stored warp description. The percentages are kept as given and clamped
// only where used. `mesh` is used only by the custom style; its parameter
// square covers `bounds` and its control points are absolute positions.
struct Warp {
  WarpStyle style = WarpStyle::None;
  double bend = 0;
  double h_distort = 0;
  double v_distort = 0;
  bool vertical = false;
  Bounds bounds{};
  std::optional<BezierMesh> mesh;

  // The point moved forward through the warp. A custom warp whose mesh is
  // missing or fails BezierMesh::is_valid leaves every point where it is; the
  // mesh is checked on every call, so to move many points through a custom
  // warp, check its mesh once and evaluate it directly.
  Point map(Point p) const;
  // True when the warp leaves every point where it is.
  bool is_identity() const;
  // A mesh equivalent to the warp: a custom warp's own valid mesh, otherwise
  // the fit of `map` over cols × rows cells (each clamped to 1..64).
  BezierMesh to_mesh(std::uint32_t cols, std::uint32_t rows) const;

  bool operator==(const Warp&) const = default;

  static constexpr std::string_view type_name = "Warp";
  static constexpr auto fields() {
    using base::field;
    return std::tuple{field("style", &Warp::style),
                      field("bend", &Warp::bend).or_default(),
                      field("hDistort", &Warp::h_distort).or_default(),
                      field("vDistort", &Warp::v_distort).or_default(),
                      field("vertical", &Warp::vertical).or_default(),
                      field("bounds", &Warp::bounds),
                      field("mesh", &Warp::mesh).or_default()};
  }
};

}  // namespace quorvantis::geom::warp
