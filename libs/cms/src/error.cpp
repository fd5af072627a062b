#include "quorvantis/cms/error.h"

namespace quorvantis::cms {

std::string CmsError::message() const {
  switch (kind) {
    case Kind::Truncated: return "ICC profile is truncated";
    case Kind::NotIcc: return "not an ICC profile (missing 'acsp' signature)";
    case Kind::Invalid: return "invalid ICC profile: " + detail;
    case Kind::Unsupported: return "unsupported ICC feature: " + detail;
  }
  return {};
}

}  // namespace quorvantis::cms
