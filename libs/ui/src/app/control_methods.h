#pragma once
// The control methods behind the dispatcher's table, one function each,
// grouped by what they drive: the window and interface objects
// (control_ui.cpp), synthetic input (control_input.cpp), and the
// application, its jobs and the engine (control.cpp). UI thread only.

#include <string_view>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/ui/app/control.h"

namespace quorvantis::ui::control::methods {

// One request as a method sees it.
struct Call {
  QuorvantisApp& app;
  Context& ctx;
  const base::json::Value& params;
  bool wait = true;
};

using Method = Answer (*)(Call&);

Answer reply(base::JsonValue value);
// The member of an object; null when absent or when `params` is not an
// object.
const base::json::Value* member(const base::json::Value& params, std::string_view key);

// Window and interface objects.
Answer focus(Call& c);
Answer resize(Call& c);
Answer screenshot(Call& c);
Answer menu_list(Call& c);
Answer menu_invoke(Call& c);
Answer dialog_open(Call& c);
Answer dialog_set(Call& c);
Answer dialog_apply(Call& c);
Answer dialog_confirm(Call& c);
Answer dialog_cancel(Call& c);
Answer context_choose(Call& c);
Answer window_open(Call& c);
Answer window_close(Call& c);
Answer gpu_simulate_loss(Call& c);
Answer ui_inspect(Call& c);
Answer ui_set(Call& c);

// Synthetic input.
Answer key(Call& c);
Answer type(Call& c);
Answer move(Call& c);
Answer click(Call& c);
Answer pointer(Call& c);

// The window's inner size for "ui.resize": non-finite values take the
// defaults, the conversion saturates, and the size is at least the
// window's minimum.
Vec2 resize_size(const base::json::Value& params);

}  // namespace quorvantis::ui::control::methods
