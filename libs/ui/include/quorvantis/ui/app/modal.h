#pragma once
// The dimmed backdrop of a modal dialog: an area over the whole window that
// takes every click, drawn before the dialog's own area so the dialog stays
// above it. The response tells whether the backdrop itself was clicked.

#include <cstdint>
#include <string_view>

#include "quorvantis/ui/response.h"

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::modal {

Response backdrop(Context& ctx, std::string_view id, std::uint8_t alpha);

}  // namespace quorvantis::ui::modal
