#pragma once
// The vocabulary of a Filter Gallery stack: the 47 effects with their keys,
// display names and parameter schemas, and one effect of a stack with its
// stored values. Plain data; no threads, no shared state.
//
// Today this holds what the filter parameters need of a stack: the names
// (labels), the JSON form, and reading values with their schema defaults
// (the reach of each effect). The effects' pixel work, and editing values
// against the schema ranges, are not here.

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "quorvantis/base/record.h"

namespace quorvantis::algo::artistic {

enum class GalleryFilter : std::uint8_t {
  ColoredPencil,
  Cutout,
  DryBrush,
  FilmGrain,
  Fresco,
  NeonGlow,
  PaintDaubs,
  PaletteKnife,
  PlasticWrap,
  PosterEdges,
  RoughPastels,
  SmudgeStick,
  Sponge,
  Underpainting,
  Watercolor,
  AccentedEdges,
  AngledStrokes,
  Crosshatch,
  DarkStrokes,
  InkOutlines,
  Spatter,
  SprayedStrokes,
  SumiE,
  DiffuseGlow,
  Glass,
  OceanRipple,
  BasRelief,
  ChalkCharcoal,
  Charcoal,
  Chrome,
  ConteCrayon,
  GraphicPen,
  HalftonePattern,
  NotePaper,
  Photocopy,
  Plaster,
  Reticulation,
  Stamp,
  TornEdges,
  WaterPaper,
  GlowingEdges,
  Craquelure,
  Grain,
  MosaicTiles,
  Patchwork,
  StainedGlass,
  Texturizer,
};
inline constexpr std::size_t kGalleryFilterCount = 47;

// The keys, as written in JSON and in the command ids "filter.gallery.<key>".
inline constexpr std::array<std::string_view, kGalleryFilterCount> kGalleryFilterKeys{
    "coloredPencil", "cutout",        "dryBrush",        "filmGrain",      "fresco",        "neonGlow",
    "paintDaubs",    "paletteKnife",  "plasticWrap",     "posterEdges",    "roughPastels",  "smudgeStick",
    "sponge",        "underpainting", "watercolor",      "accentedEdges",  "angledStrokes", "crosshatch",
    "darkStrokes",   "inkOutlines",   "spatter",         "sprayedStrokes", "sumiE",         "diffuseGlow",
    "glass",         "oceanRipple",   "basRelief",       "chalkCharcoal",  "charcoal",      "chrome",
    "conteCrayon",   "graphicPen",    "halftonePattern", "notePaper",      "photocopy",     "plaster",
    "reticulation",  "stamp",         "tornEdges",       "waterPaper",     "glowingEdges",  "craquelure",
    "grain",         "mosaicTiles",   "patchwork",       "stainedGlass",   "texturizer",
};
constexpr std::span<const std::string_view> enum_names(GalleryFilter) { return kGalleryFilterKeys; }

// The display name ("Colored Pencil", "Conté Crayon").
std::string_view name(GalleryFilter f);
// The parameter schema text, in the command parameter notation.
std::string_view schema(GalleryFilter f);

// One parsed schema entry. Names and options borrow from the static schema.
struct GalleryParam {
  struct Number {
    float min = 0.0f;
    float max = 0.0f;
    float default_value = 0.0f;
  };
  struct Choice {
    std::vector<std::string_view> options;  // the first is the default
  };
  struct Bool {
    bool default_value = false;
  };
  std::string_view name;
  std::variant<Number, Choice, Bool> kind;
};

// The schema parsed, in schema order; colour inputs give no entry.
std::vector<GalleryParam> params(GalleryFilter f);

using Rgba = std::array<float, 4>;

// One effect of a stack: its kind and stored values (a choice stored as the
// option's index, a switch as 0 or 1), and the colours callers fill in.
struct GalleryEffect {
  GalleryFilter filter = GalleryFilter::ColoredPencil;
  std::map<std::string, float> values;
  Rgba foreground{0.0f, 0.0f, 0.0f, 1.0f};
  Rgba background{1.0f, 1.0f, 1.0f, 1.0f};
  Rgba color{0.0f, 0.62f, 1.0f, 1.0f};  // Neon Glow's glow colour

  // Every schema parameter at its default, the colours at theirs.
  static GalleryEffect create(GalleryFilter f);
  // The stored value, else the schema default (0 for a choice); 0 for a
  // name the schema does not have.
  float get(std::string_view name) const;
  // The option text of a choice entry; empty for any other name.
  std::string_view choice(std::string_view name) const;

  static constexpr std::string_view type_name = "GalleryEffect";
  static constexpr auto fields() {
    return std::tuple{base::field("filter", &GalleryEffect::filter), base::field("values", &GalleryEffect::values),
                      base::field("foreground", &GalleryEffect::foreground),
                      base::field("background", &GalleryEffect::background),
                      base::field("color", &GalleryEffect::color)};
  }
  bool operator==(const GalleryEffect&) const = default;
};

}  // namespace quorvantis::algo::artistic

namespace quorvantis::algo::artistic_fx {

// The brush radius of Paint Daubs: brushSize x 0.5, x 1.5 for the two wide
// brush types, at least 1, truncated.
std::uint32_t daubs_radius(const artistic::GalleryEffect& effect);

}  // namespace quorvantis::algo::artistic_fx
