#include <string>

#include <fmt/format.h>

#include "quorvantis/engine/errors.h"

namespace quorvantis::engine {

namespace {
template <class... F>
struct ErrorOverload : F... {
  using F::operator()...;
};
}  // namespace

std::string EngineError::message() const {
  return std::visit(ErrorOverload{
                        [](const UnknownCommand& e) { return fmt::format("unknown command `{}`", e.id); },
                        [](const Unavailable& e) {
                          return fmt::format("command `{}` is not available right now: {}", e.id, e.reason);
                        },
                        [](const InvalidParams& e) { return fmt::format("invalid parameters for `{}`: {}", e.id, e.message); },
                        [](const NoDocument&) { return std::string("no active document"); },
                        [](const NoSuchLayer& e) { return fmt::format("no such layer LayerId({})", e.layer.value); },
                        [](const Failed& e) { return e.message; },
                        [](const Cancelled&) { return std::string("cancelled"); },
                    },
                    value);
}

}  // namespace quorvantis::engine
