#pragma once
// The content of a smart-object layer: the file it shows (held inside the
// document or linked), its placement, its smart filters and the last
// rendering. The embedded bytes, the raw PSD data and the rendering's tiles
// are shared by every copy; filters and placement are copied.
//
// JSON of SmartFilter (the manifest's list of filters): {"command",
// "params", "blend", "opacity", "visible"}, every key required, or an array
// of the five values. StackMode: see mode.h.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "quorvantis/base/record.h"
#include "quorvantis/color/blend.h"
#include "quorvantis/doc/json_value.h"
#include "quorvantis/doc/mask.h"
#include "quorvantis/doc/mode.h"
#include "quorvantis/doc/shared_bytes.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/geom/warp.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::doc {

struct SmartFilter {
  std::string command;  // the engine command that performs the filter
  JsonValue params;     // its parameters, kept as given
  color::blend::BlendMode blend = color::blend::BlendMode::Normal;  // of the result over the unfiltered pixels
  float opacity = 1.0f;
  bool visible = true;  // a hidden filter is skipped

  bool operator==(const SmartFilter&) const = default;

  static constexpr std::string_view type_name = "SmartFilter";
  static constexpr auto fields() {
    using base::field;
    return std::tuple{field("command", &SmartFilter::command), field("params", &SmartFilter::params),
                      field("blend", &SmartFilter::blend), field("opacity", &SmartFilter::opacity),
                      field("visible", &SmartFilter::visible)};
  }
};

// The file held inside the document; its bytes are never changed in place:
// new contents replace the whole source.
struct EmbeddedSource {
  std::string file_name;
  SharedBytes data;
};

// The file stays outside the document.
struct LinkedSource {
  std::string path;
};

using SmartSource = std::variant<EmbeddedSource, LinkedSource>;

struct SmartObject {
  SmartSource source;
  geom::Affine transform;  // placement of the source in document space
  std::vector<SmartFilter> smart_filters;  // applied in order
  std::optional<raster::Surface> cache;   // last rendering in document pixels
  SharedBytes psd_raw;
  bool filters_enabled = true;  // clear: no smart filter applies
  std::optional<LayerMask> filter_mask;  // where the filters apply
  std::optional<geom::warp::Warp> warp;
  std::optional<mode::StackMode> stack_mode;
  std::optional<std::array<double, 9>> perspective;  // 3 x 3 projective transform

  static constexpr auto fields() {
    return std::tuple{base::field("source", &SmartObject::source),
                      base::field("transform", &SmartObject::transform),
                      base::field("smart_filters", &SmartObject::smart_filters),
                      base::field("cache", &SmartObject::cache),
                      base::field("psd_raw", &SmartObject::psd_raw),
                      base::field("filters_enabled", &SmartObject::filters_enabled),
                      base::field("filter_mask", &SmartObject::filter_mask),
                      base::field("warp", &SmartObject::warp),
                      base::field("stack_mode", &SmartObject::stack_mode),
                      base::field("perspective", &SmartObject::perspective)};
  }
};

}  // namespace quorvantis::doc
