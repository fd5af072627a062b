#include "quorvantis/ui/site.h"

#ifndef QV_PROFILE_BASE_URL
#error "QV_PROFILE_BASE_URL is a build setting (libs/ui/CMakeLists.txt)"
#endif
#ifndef QV_PAGE_URL
#error "QV_PAGE_URL is a build setting (libs/ui/CMakeLists.txt)"
#endif

namespace quorvantis::ui::site {

std::string_view profile_base_url() { return QV_PROFILE_BASE_URL; }

std::string profile_url(std::string_view login) {
  std::string url(profile_base_url());
  if (!url.empty() && url.back() != '/') url += '/';
  url += login;
  return url;
}

std::string_view page_url() { return QV_PAGE_URL; }

}  // namespace quorvantis::ui::site
