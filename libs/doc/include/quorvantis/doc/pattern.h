#pragma once
// The document's patterns: small tiles of pixels that pattern fills, layer
// styles and the pattern stamp paint with, identified by a hash of their
// content, and the lookup of a pattern by identifier and name.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "quorvantis/base/record.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::doc::pattern {

struct Pattern {
  // For patterns made by create(): 32 lower-case hexadecimal digits in groups
  // of 8-4-4-4-12. Records built otherwise keep whatever they are given.
  std::string id;
  std::string name;  // as stored; see display_name
  raster::Surface surface;  // the tile occupies (0, 0, width, height)
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  // The pattern with its identifier derived from name, size, pixels and
  // pixel format: equal inputs always give the same identifier.
  static Pattern create(std::string name, raster::Surface surface, std::uint32_t width, std::uint32_t height);

  bool operator==(const Pattern&) const = default;

  static constexpr auto fields() {
    return std::tuple{base::field("id", &Pattern::id),
                      base::field("name", &Pattern::name),
                      base::field("surface", &Pattern::surface),
                      base::field("width", &Pattern::width),
                      base::field("height", &Pattern::height)};
  }
};

// The content identifier create() gives (exposed for loaders that check it).
std::string content_id(std::string_view name, const raster::Surface& surface, std::uint32_t width,
                       std::uint32_t height);

// The part of a stored name shown to users: trailing NULs removed, and of a
// "$$$/key=Text" resource name only the text after the first "=".
std::string_view display_name(std::string_view name);

// The first pattern whose id equals `id` (when not empty); else the first
// whose name equals `name`; else the first whose display name equals the
// display name of `name`, ASCII letters compared without case. None when
// `name` is empty and the id matched nothing.
const Pattern* find(std::span<const Pattern> patterns, std::string_view id, std::string_view name);

}  // namespace quorvantis::doc::pattern
