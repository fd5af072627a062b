#include "quorvantis/engine/color_settings.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "prefs/json_form.h"
#include "quorvantis/base/debug.h"
#include "quorvantis/base/json.h"
#include "quorvantis/compose/pixel_blend.h"

namespace quorvantis::engine::color_cmds {

namespace json = base::json;

json::Result<float> F32RangeCodec::read(const json::Value& v, json::Context ctx) {
  if (v.is_number_unsigned()) return static_cast<float>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<float>(v.get<std::int64_t>());
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
      return std::unexpected(json::invalid_value(json::describe(v, ctx), "f32"));
    return static_cast<float>(d);
  }
  return std::unexpected(json::invalid_type(json::describe(v, ctx), "f32"));
}

void F32RangeCodec::write(json::Writer& w, const float& v) { w.f32(v); }

void F32RangeCodec::debug(std::string& out, const float& v) { base::write_debug(out, v); }

json::Value settings_to_json(const ColorSettings& settings) { return prefs::to_value(settings); }

std::expected<ColorSettings, std::string> settings_from_json(const json::Value& value) {
  auto r = prefs::from_value<ColorSettings>(value);
  if (!r) return std::unexpected(std::move(r.error().message));
  return std::move(*r);
}

void apply_text_gamma(const ColorSettings& settings) {
  compose::pixel_blend::set_text_gamma(settings.blend_text_gamma);
}

void load_from_preferences_text(ColorSettings& settings, std::string_view file_text) {
  auto tree = json::parse(file_text);
  if (!tree || !tree->is_object()) return;
  auto it = tree->find("colorSettings");
  if (it == tree->end()) return;
  auto read = settings_from_json(*it);
  settings = read ? std::move(*read) : ColorSettings::default_();
  apply_text_gamma(settings);
}

void append_to_preferences_text(std::string& file_text, const ColorSettings& settings) {
  const std::size_t close = file_text.rfind('}');
  if (close == std::string::npos) return;
  const bool empty = file_text.find_last_not_of(" \t\r\n", close - 1) == file_text.find('{');
  std::string member = std::string(empty ? "" : ",") + "\"colorSettings\":" + settings_to_json(settings).dump();
  file_text.insert(close, member);
}

}  // namespace quorvantis::engine::color_cmds
