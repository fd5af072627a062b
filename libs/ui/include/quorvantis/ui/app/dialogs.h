#pragma once
// Document and file dialogs, in the form they have today: none is drawn.

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::dialogs {
void show(QuorvantisApp& app, Context& ctx);
}
namespace quorvantis::ui::tiff_options_ui {
void show(QuorvantisApp& app, Context& ctx);
}
namespace quorvantis::ui::save_format_ui {
void show(QuorvantisApp& app, Context& ctx);
}
