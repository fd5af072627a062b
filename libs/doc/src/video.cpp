#include "quorvantis/doc/video.h"

#include "quorvantis/base/json.h"
#include "record_read.h"

namespace quorvantis::base::json {

using doc::video::VideoSource;

std::string Read<VideoSource>::expecting() { return doc::detail::kit_expecting<VideoSource>(); }

Result<VideoSource> Read<VideoSource>::read(const Value& v, Context ctx) {
  return doc::detail::read_data_enum<VideoSource>(v, ctx);
}

}  // namespace quorvantis::base::json
