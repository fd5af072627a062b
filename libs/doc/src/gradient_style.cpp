#include "quorvantis/doc/gradient_style.h"

#include "quorvantis/base/json.h"
#include "record_read.h"

namespace quorvantis::base::json {

using doc::effects::GradientStyle;

std::string Read<GradientStyle>::expecting() { return doc::detail::kit_expecting<GradientStyle>(); }

Result<GradientStyle> Read<GradientStyle>::read(const Value& v, Context ctx) {
  return doc::detail::read_unit_enum<GradientStyle>(v, ctx);
}

}  // namespace quorvantis::base::json
