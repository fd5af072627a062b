#include "quorvantis/engine/preferences.h"

#include "json_form.h"

namespace quorvantis::engine::prefs {

Preferences Preferences::default_() { return Preferences{}; }

Preferences Preferences::clone() const { return *this; }

std::expected<Preferences, ReadError> Preferences::deserialize(std::string_view text) {
  auto r = from_text<Preferences>(text);
  if (!r) return std::unexpected(ReadError{std::move(r.error().message)});
  return std::move(*r);
}

std::expected<Preferences, ReadError> Preferences::deserialize_value(const nlohmann::json& value) {
  auto r = from_value<Preferences>(value);
  if (!r) return std::unexpected(ReadError{std::move(r.error().message)});
  return std::move(*r);
}

void Preferences::serialize(std::string& out) const { append_text(out, *this); }

nlohmann::json Preferences::to_json() const { return to_value(*this); }

nlohmann::json MenuCustomization::serialize() const { return to_value(*this); }

nlohmann::json ToolbarCustomization::serialize() const { return to_value(*this); }

nlohmann::json to_json_value(QuickExportFormat f) { return to_value(f); }

nlohmann::json to_json_value(ExportMetadata m) { return to_value(m); }

}  // namespace quorvantis::engine::prefs
