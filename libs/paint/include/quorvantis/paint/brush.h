#pragma once
// The brush parameter record and its sections: everything that describes a
// brush (tip, size and spacing, paint colour and blend mode, and the
// sections of dynamics and effects), and the named preset that carries one.
//
// Plain values: a brush owns its gray images (sampled tips, tile pattern),
// so a copy duplicates them and no two brushes share storage. Fields are
// stored as given and never limited here; the stroke engine limits values
// where it uses them. Equality is field by field, floats by IEEE equality
// (a NaN makes a brush unequal to its own copy, 0.0 equals -0.0).
//
// Default member values are the default brush a session starts with. Its
// one departure from the section defaults is the smoothing amount (0.1).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "quorvantis/color/blend.h"
#include "quorvantis/paint/mixer.h"
#include "quorvantis/paint/tile.h"

namespace quorvantis::paint::brush {

using mixer::MixerSettings;
using tile::GrayTile;

// What drives a dynamic quantity, stored as 0 to 7 in this order.
enum class Control : std::uint8_t { Off, Fade, PenPressure, PenTilt, StylusWheel, Rotation, InitialDirection, Direction };
inline constexpr std::array<std::string_view, 8> kControlNames{
    "off", "fade", "penPressure", "penTilt", "stylusWheel", "rotation", "initialDirection", "direction"};
constexpr std::span<const std::string_view> enum_names(Control) { return kControlNames; }

// How a second gray value modulates a tip's coverage, stored as 0 to 9.
enum class MaskMode : std::uint8_t {
  Multiply,
  Subtract,
  Darken,
  Overlay,
  ColorDodge,
  ColorBurn,
  LinearBurn,
  HardMix,
  LinearHeight,
  Height
};
inline constexpr std::array<std::string_view, 10> kMaskModeNames{
    "multiply",  "subtract",   "darken",  "overlay",      "colorDodge",
    "colorBurn", "linearBurn", "hardMix", "linearHeight", "height"};
constexpr std::span<const std::string_view> enum_names(MaskMode) { return kMaskModeNames; }

// The generator of a procedural texture, stored as 0 to 3.
enum class PatternStyle : std::uint8_t { Noise, Canvas, Paper, Dots };
inline constexpr std::array<std::string_view, 4> kPatternStyleNames{"noise", "canvas", "paper", "dots"};
constexpr std::span<const std::string_view> enum_names(PatternStyle) { return kPatternStyleNames; }

// One controlled, jittered quantity; control Off with jitter 0 leaves the
// quantity unchanged.
struct Dynamic {
  float jitter = 0.0f;
  Control control = Control::Off;
  std::uint32_t fade_steps = 25;
  float minimum = 0.0f;

  bool operator==(const Dynamic&) const = default;
};

struct ShapeDynamics {
  bool enabled = false;
  Dynamic size;
  float tilt_scale = 0.0f;
  Dynamic angle;
  Dynamic roundness;
  bool flip_x_jitter = false;
  bool flip_y_jitter = false;
  bool brush_projection = false;

  bool operator==(const ShapeDynamics&) const = default;
};

struct Scattering {
  bool enabled = false;
  Dynamic scatter;
  bool both_axes = false;
  std::uint32_t count = 1;
  Dynamic count_jitter;

  bool operator==(const Scattering&) const = default;
};

struct ColorDynamics {
  bool enabled = false;
  bool per_tip = true;
  Dynamic fg_bg;
  float hue_jitter = 0.0f;
  float saturation_jitter = 0.0f;
  float brightness_jitter = 0.0f;
  float purity = 0.0f;

  bool operator==(const ColorDynamics&) const = default;
};

// The computed round tip, shaped by its brush's hardness.
struct Round {
  bool operator==(const Round&) const = default;
};

// A tip drawn from a gray image.
struct Sampled {
  GrayTile tile;

  bool operator==(const Sampled&) const = default;
};

// Variants in this order: "round", "sampled".
using TipShape = std::variant<Round, Sampled>;
inline constexpr std::array<std::string_view, 2> kTipShapeNames{"round", "sampled"};

struct Procedural {
  PatternStyle style = PatternStyle::Paper;
  std::uint32_t size = 128;
  std::uint32_t seed = 1;

  bool operator==(const Procedural&) const = default;
};

struct TilePattern {
  GrayTile tile;

  bool operator==(const TilePattern&) const = default;
};

// Where a texture's gray values come from. Variants in this order:
// "procedural", "tile"; the default is procedural paper, size 128, seed 1.
using Pattern = std::variant<Procedural, TilePattern>;
inline constexpr std::array<std::string_view, 2> kPatternNames{"procedural", "tile"};

struct Texture {
  bool enabled = false;
  Pattern pattern;
  bool invert = false;
  float scale = 1.0f;
  float brightness = 0.0f;
  float contrast = 0.0f;
  bool each_tip = false;
  MaskMode mode = MaskMode::Multiply;
  float depth = 1.0f;
  Dynamic depth_jitter;

  bool operator==(const Texture&) const = default;
};

struct DualBrush {
  bool enabled = false;
  MaskMode mode = MaskMode::Multiply;
  TipShape tip;
  float size = 20.0f;
  float hardness = 1.0f;
  float roundness = 1.0f;
  float angle = 0.0f;
  float spacing = 0.25f;
  float scatter = 0.0f;
  bool both_axes = false;
  std::uint32_t count = 1;
  bool flip = false;

  bool operator==(const DualBrush&) const = default;
};

struct Transfer {
  bool enabled = false;
  Dynamic opacity;
  Dynamic flow;
  Dynamic wetness;
  Dynamic mix;

  bool operator==(const Transfer&) const = default;
};

// A stored pen pose; tilts and rotation in degrees, pressure 0..1.
struct Pose {
  bool enabled = false;
  float tilt_x = 0.0f;
  float tilt_y = 0.0f;
  float rotation = 0.0f;
  float pressure = 1.0f;
  bool override_tilt = false;
  bool override_rotation = false;
  bool override_pressure = false;

  bool operator==(const Pose&) const = default;
};

struct Smoothing {
  float amount = 0.0f;
  bool pulled_string = false;
  bool catch_up = true;
  bool catch_up_on_end = true;
  bool adjust_for_zoom = true;

  bool operator==(const Smoothing&) const = default;
};

// What survives picking another preset over the current brush.
struct SectionLocks {
  bool shape_dynamics = false;
  bool scattering = false;
  bool texture = false;
  bool dual_brush = false;
  bool color_dynamics = false;
  bool transfer = false;
  bool pose = false;
  bool noise = false;
  bool wet_edges = false;
  bool build_up = false;
  bool smoothing = false;
  bool protect_texture = false;

  bool operator==(const SectionLocks&) const = default;
};

// Red, green, blue, alpha, each 0..1.
using Rgba = std::array<float, 4>;

// The 34 fields in their declared order. Sizes are document pixels,
// spacing a fraction of the tip size, angles degrees.
struct BrushSettings {
  float size = 20.0f;
  float hardness = 1.0f;
  float spacing = 0.1f;
  bool spacing_enabled = true;
  float opacity = 1.0f;
  float flow = 1.0f;
  bool pressure_size = true;
  bool pressure_opacity = false;
  Rgba color{0.0f, 0.0f, 0.0f, 1.0f};
  Rgba background{1.0f, 1.0f, 1.0f, 1.0f};
  bool erase = false;
  color::blend::BlendMode mode = color::blend::BlendMode::Normal;
  TipShape tip;
  float angle = 0.0f;
  float roundness = 1.0f;
  bool flip_x = false;
  bool flip_y = false;
  bool aliased = false;
  ShapeDynamics shape_dynamics;
  Scattering scattering;
  Texture texture;
  DualBrush dual_brush;
  ColorDynamics color_dynamics;
  Transfer transfer;
  Pose pose;
  bool noise = false;
  bool wet_edges = false;
  bool build_up = false;
  float build_up_rate = 20.0f;
  Smoothing smoothing{0.1f};
  bool protect_texture = false;
  SectionLocks locks;
  MixerSettings mixer;
  std::uint64_t seed = 0;

  bool operator==(const BrushSettings&) const = default;
};

// A named brush; `group` is the heading under which lists show it.
struct BrushPreset {
  std::string name;
  BrushSettings brush;
  bool builtin = false;
  std::string group;

  bool operator==(const BrushPreset&) const = default;
};

}  // namespace quorvantis::paint::brush
