#include "quorvantis/codecs/error.h"

#include <fmt/format.h>

namespace quorvantis::codecs {

std::optional<Format> CodecError::format() const {
  return std::visit(
      [](const auto& v) -> std::optional<Format> {
        if constexpr (requires { v.format; })
          return v.format;
        else
          return std::nullopt;
      },
      value);
}

std::string_view CodecError::message() const {
  return std::visit(
      [](const auto& v) -> std::string_view {
        if constexpr (requires { v.message; })
          return v.message;
        else
          return {};
      },
      value);
}

std::string CodecError::text() const {
  switch (kind()) {
    case CodecErrorKind::Unrecognized:
      return "unrecognized image format";
    case CodecErrorKind::Unsupported:
      return fmt::format("{}: {}", variant_name(*format()), message());
    case CodecErrorKind::Malformed:
      return fmt::format("{}: malformed data: {}", variant_name(*format()), message());
    case CodecErrorKind::LimitExceeded:
      return fmt::format("limit exceeded: {}", message());
    case CodecErrorKind::Encode:
      return fmt::format("{}: encode failed: {}", variant_name(*format()), message());
    case CodecErrorKind::InvalidImage:
      return fmt::format("invalid image: {}", message());
  }
  return {};
}

std::string DecodeWarning::text() const {
  struct Visitor {
    std::string operator()(const warning::FirstFrame& w) const {
      return w.frames ? fmt::format("only the first of {} frames was imported", *w.frames)
                      : std::string("only the first frame of the animation was imported");
    }
    std::string operator()(const warning::FirstPage& w) const {
      return w.pages ? fmt::format("only the first of {} pages was imported", *w.pages)
                     : std::string("only the first page of the file was imported");
    }
    std::string operator()(const warning::Truncated& w) const {
      return fmt::format("{} data ends early (the file is truncated or damaged); part of the image is missing",
                         display_name(w.format));
    }
    std::string operator()(const warning::DeepFlattened& w) const {
      return fmt::format(
          "{} deep data was composited into a flat image (up to {} samples per pixel); per-pixel depth is not kept",
          display_name(w.format), w.max_samples);
    }
  };
  return std::visit(Visitor{}, value);
}

}  // namespace quorvantis::codecs
