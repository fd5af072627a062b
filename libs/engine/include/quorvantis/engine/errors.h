#pragma once
// The engine's one error type. Its messages reach users, scripts and the
// control server verbatim (the interface translates them at display time),
// so the texts are part of the command interface.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/doc/ids.h"

namespace quorvantis::engine {

struct EngineError {
  // "unknown command `{id}`"
  struct UnknownCommand {
    std::string id;
    bool operator==(const UnknownCommand&) const = default;
  };
  // "command `{id}` is not available right now: {reason}"
  struct Unavailable {
    std::string id;
    std::string reason;
    bool operator==(const Unavailable&) const = default;
  };
  // "invalid parameters for `{id}`: {message}"
  struct InvalidParams {
    std::string id;
    std::string message;
    bool operator==(const InvalidParams&) const = default;
  };
  // "no active document"
  struct NoDocument {
    bool operator==(const NoDocument&) const = default;
  };
  // "no such layer LayerId(42)"
  struct NoSuchLayer {
    doc::LayerId layer;
    bool operator==(const NoSuchLayer&) const = default;
  };
  // The message itself: file errors, refusals, internal errors of jobs.
  struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
  };
  // "cancelled"
  struct Cancelled {
    bool operator==(const Cancelled&) const = default;
  };

  using Variant = std::variant<UnknownCommand, Unavailable, InvalidParams, NoDocument, NoSuchLayer, Failed, Cancelled>;
  Variant value;

  template <class T>
    requires std::is_constructible_v<Variant, T&&> && (!std::is_same_v<std::decay_t<T>, EngineError>)
  EngineError(T&& alt) : value(std::forward<T>(alt)) {}  // NOLINT: every alternative converts

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }

  // The display text.
  std::string message() const;

  bool operator==(const EngineError&) const = default;
};

// Shorthands for the common failures.
inline EngineError failed(std::string message) { return EngineError::Failed{std::move(message)}; }
inline EngineError invalid_params(std::string_view id, std::string message) {
  return EngineError::InvalidParams{std::string(id), std::move(message)};
}

// What a command handler, a job completion and Session::execute give back.
using Reply = std::expected<base::json::Value, EngineError>;

}  // namespace quorvantis::engine
