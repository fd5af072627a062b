#pragma once
// Names the application's modules pass around without needing their
// definitions.

namespace quorvantis::ui {
class Context;
class Region;
class QuorvantisApp;
}  // namespace quorvantis::ui
