#pragma once
// The manifest form of a pixel surface: its format, the default pixel as
// hexadecimal text and one reference per stored tile. The pixels themselves
// lie beside the manifest as objects named by the tiles' hashes.
//
// JSON: SurfaceM {"format", "default", "tiles"}, TileRef {"tx", "ty",
// "hash"}; every key required; also read from arrays of the values. Neither
// record holds a floating-point number.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "quorvantis/base/record.h"
#include "quorvantis/color/format.h"
#include "quorvantis/format/manifest_json.h"

namespace quorvantis::format::manifest {

using base::field;

struct TileRef {
  std::int32_t tx = 0;  // covers pixel columns 256 tx .. 256 tx + 255
  std::int32_t ty = 0;  // covers pixel rows 256 ty .. 256 ty + 255
  std::string hash;     // content name of the tile's uncompressed bytes (not checked here)

  bool operator==(const TileRef&) const = default;

  static constexpr std::string_view type_name = "TileRef";
  static constexpr auto fields() {
    return std::tuple{field("tx", &TileRef::tx), field("ty", &TileRef::ty), field("hash", &TileRef::hash)};
  }
};

struct SurfaceM {
  color::PixelFormat format;
  std::string default_;        // the default pixel's bytes, lowercase hexadecimal
  std::vector<TileRef> tiles;  // ascending tx, then ty, as written

  bool operator==(const SurfaceM&) const = default;

  static constexpr std::string_view type_name = "SurfaceM";
  static constexpr auto fields() {
    return std::tuple{field("format", &SurfaceM::format), field("default", &SurfaceM::default_),
                      field("tiles", &SurfaceM::tiles)};
  }
};

}  // namespace quorvantis::format::manifest
