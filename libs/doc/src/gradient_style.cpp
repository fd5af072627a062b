#include "quorvantis/doc/gradient_style.h"

#include "quorvantis/base/json.h"
#include "record_read.h"

namespace quorvantis::base::json {

using doc::effects::GradientStyle;

std::string Read<GradientStyle>::expecting() { return doc::detail::kit_expecting<GradientStyle>(); }

// The kit's own messages: a fill gradient names a JSON null "unit value";
// the effect readers rename it for their records at the top of the read.
Result<GradientStyle> Read<GradientStyle>::read(const Value& v, Context ctx) {
  return doc::detail::kit_read<GradientStyle>(v, ctx);
}

}  // namespace quorvantis::base::json
