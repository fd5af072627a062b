#pragma once
// Web addresses that are build settings (CMake cache variables
// QV_PROFILE_BASE_URL and QV_PAGE_URL): the code-hosting service's address
// that a login is appended to for a contributor's profile page, and the
// program's page with downloads and source code that the link row opens.

#include <string>
#include <string_view>

namespace quorvantis::ui::site {

std::string_view profile_base_url();
// The profile page of a login on the code-hosting service.
std::string profile_url(std::string_view login);
std::string_view page_url();

}  // namespace quorvantis::ui::site
