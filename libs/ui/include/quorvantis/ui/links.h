#pragma once
// Opening web addresses, and the centred link row of the About window and
// the start screen. The application hands in what links need of it: its
// URL-opening service, its status line, the text translation and the page
// address (configuration).

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "quorvantis/base/json_value.h"
#include "quorvantis/ui/region.h"

namespace quorvantis::ui::links {

struct Host {
  // The platform's way of opening an address; empty or failing: the
  // toolkit's own (an output command of the frame, in a new tab).
  std::function<std::expected<void, std::string>(std::string_view)> open_url;
  std::function<void(std::string)> set_status;
  // The interface language's text for an English one; empty: the
  // catalogue's lookup for the current language.
  std::function<std::string(std::string_view)> translate;
  // The program's page with downloads and source code.
  std::string page_url;
};

inline constexpr std::string_view kLinkText = "Ambrelune page: downloads and source code";
inline constexpr Color32 kLinkColor = Color32::from_rgb(0x7d, 0x9b, 0xff);
inline constexpr float kLinkSize = 12.5f;

// Opens the address, sets the status to "Opened {address}" and returns
// {"url": address}.
base::JsonValue open(const Host& host, Context& ctx, std::string_view address);
// The link to the program's page, centred in the available width.
void link_row(const Host& host, Region& region);

}  // namespace quorvantis::ui::links
