#pragma once
// The one error of the control server's token, reply budgets and workspace.
// A Message is shown as it stands; an Io failure after "I/O: ". Start-up
// prints the display text, and the automation services hand it to the UI.

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvantis::automation {

struct AutomationError {
  enum class Kind : std::uint8_t { Message = 0, Io = 1 };
  Kind kind = Kind::Message;
  std::string text;

  static AutomationError message(std::string text) { return {Kind::Message, std::move(text)}; }
  static AutomationError io(std::string text) { return {Kind::Io, std::move(text)}; }

  std::string display() const { return kind == Kind::Io ? "I/O: " + text : text; }
  bool operator==(const AutomationError&) const = default;
};

// The system's text for an error number ("No such file or directory").
std::string system_text(int error);
// The name of an error number's kind: "NotFound", "PermissionDenied", ...,
// "Other" for the rest.
std::string_view error_kind_name(int error);

}  // namespace quorvantis::automation
