#include "quorvantis/format/errors.h"

#include "quorvantis/base/utf8.h"
#include "quorvantis/format/options.h"

namespace quorvantis::format {

IoError IoError::from_errno(int err) {
  return {std::error_code(err, std::generic_category()), std::system_category().message(err)};
}

std::string FormatError::text() const {
  struct Visit {
    std::string operator()(const error::Corrupt& e) const { return "corrupt .qorvix bundle: " + e.message; }
    std::string operator()(const error::Unsupported& e) const { return "unsupported .qorvix feature: " + e.message; }
    std::string operator()(const error::NewerFormat& e) const {
      return "bundle written by a newer version (format " + std::to_string(e.found) + ", this build reads up to " +
             std::to_string(e.supported) + ")";
    }
    std::string operator()(const error::LimitExceeded& e) const { return "limit exceeded: " + e.message; }
    std::string operator()(const error::NonFinite& e) const {
      return "`" + e.path +
             "` is NaN or infinite, which a .qorvix manifest cannot hold; reset that value and save again";
    }
    std::string operator()(const error::Io& e) const { return "I/O: " + e.error.text; }
    std::string operator()(const error::Json& e) const { return "manifest JSON: " + e.message; }
  };
  // Messages quote what was read (names, keys, a parser's view of the bytes
  // around an error): a display text is always UTF-8.
  return base::utf8::replace_invalid(std::visit(Visit{}, value));
}

bool is_native_extension(std::string_view ext) {
  auto equals_folded = [&](std::string_view name) {
    if (ext.size() != name.size()) return false;
    for (std::size_t i = 0; i < ext.size(); ++i) {
      char c = ext[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != name[i]) return false;
    }
    return true;
  };
  return equals_folded("qorvix") || equals_folded("ambl");
}

}  // namespace quorvantis::format
