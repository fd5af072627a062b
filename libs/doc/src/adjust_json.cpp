#include "quorvantis/base/json.h"
#include "quorvantis/doc/adjust.h"
#include "record_read.h"

namespace quorvantis::base::json {

using doc::adjust::Adjustment;
using doc::adjust::ToneSpace;

std::string Read<Adjustment>::expecting() { return doc::detail::kit_expecting<Adjustment>(); }

// Wherever it is stored, an adjustment reads by the rules of buffered
// content: array bodies, {} for Invert and for a tone space, and surplus
// elements counted "in sequence".
Result<Adjustment> Read<Adjustment>::read(const Value& v, Context) {
  return doc::detail::read_data_enum<Adjustment>(v, Context::Buffered);
}

std::string Read<ToneSpace>::expecting() { return doc::detail::kit_expecting<ToneSpace>(); }

Result<ToneSpace> Read<ToneSpace>::read(const Value& v, Context ctx) {
  return doc::detail::read_unit_enum<ToneSpace>(v, ctx);
}

}  // namespace quorvantis::base::json
