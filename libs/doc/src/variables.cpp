#include "quorvantis/doc/variables.h"

#include "quorvantis/base/json.h"

namespace quorvantis::doc::variables {

std::string_view display_name(PixelMethod m) {
  static constexpr std::array<std::string_view, 4> names{"Fit", "Fill", "AsIs", "Conform"};
  return names[static_cast<std::size_t>(m) % names.size()];
}

std::string_view display_name(PixelAlign a) {
  static constexpr std::array<std::string_view, 9> names{"TopLeft",    "TopCenter",    "TopRight",
                                                         "CenterLeft", "Center",       "CenterRight",
                                                         "BottomLeft", "BottomCenter", "BottomRight"};
  return names[static_cast<std::size_t>(a) % names.size()];
}

const DataSet* Variables::active_set() const {
  if (!active || *active >= data_sets.size()) return nullptr;
  return &data_sets[static_cast<std::size_t>(*active)];
}

}  // namespace quorvantis::doc::variables

QV_DOC_VARIABLES_JSON(QV_JSON_INSTANCE)
