#include "quorvantis/ui/app/tool.h"

#include "json_tree.h"
#include "quorvantis/base/text.h"

namespace quorvantis::ui::state {

namespace {

// Lower-cases ASCII letters and drops spaces, hyphens and underscores.
std::string name_key(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ' || c == '-' || c == '_') continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}


std::string without(std::string s, std::string_view part) {
  for (std::size_t at = s.find(part); at != std::string::npos; at = s.find(part, at)) s.erase(at, part.size());
  return s;
}

}  // namespace

std::optional<Tool> tool_from_name(std::string_view text) {
  const std::string key = name_key(text);
  if (key.empty()) return std::nullopt;
  for (std::size_t i = 0; i < kToolCount; ++i) {
    const std::string lower = base::ascii_lower(kToolNames[i]);
    if (lower == key || without(lower, "marquee") == key || without(base::ascii_lower(kToolLabels[i]), " ") == key)
      return tool_at(i);
  }
  return std::nullopt;
}

std::string default_marquee_style() { return "normal"; }
std::string default_move_target() { return "layer"; }

base::json::Value to_json(const ToolOptions& options) { return app_json::tree_of(options); }

std::expected<ToolOptions, std::string> read_tool_options(const base::json::Value& value) {
  return app_json::read_record<ToolOptions>(value);
}

}  // namespace quorvantis::ui::state
