#pragma once
// Plug-ins of a context: code that runs at fixed points of every frame
// without being called by the interface code. The context keeps each plug-in
// behind a mutex of its own and calls the hooks in the order the plug-ins
// were added: set-up once when added, input before the frame starts (it may
// change the raw input), end-of-pass after the interface code, and output
// after the frame has been ended (it sees what the frame painted).

#include <string_view>

namespace quorvantis::ui {

class Context;
struct FrameOutput;
struct RawInput;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view debug_name() const = 0;
  virtual void setup(Context& /*ctx*/) {}
  virtual void on_input(RawInput& /*input*/) {}
  virtual void on_end_pass(Context& /*ctx*/) {}
  virtual void on_output(Context& /*ctx*/, FrameOutput& /*output*/) {}
};

}  // namespace quorvantis::ui
