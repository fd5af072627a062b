#include "quorvantis/base/json.h"
#include "quorvantis/doc/effects.h"
#include "record_read.h"

namespace quorvantis::base::json {

namespace fx = doc::effects;
using doc::detail::kit_expecting;
using doc::detail::kit_read;
using doc::detail::null_named;
using doc::detail::read_data_enum;
using doc::detail::read_unit_enum;

std::string Read<fx::GlowTechnique>::expecting() { return kit_expecting<fx::GlowTechnique>(); }
Result<fx::GlowTechnique> Read<fx::GlowTechnique>::read(const Value& v, Context ctx) {
  return read_unit_enum<fx::GlowTechnique>(v, ctx);
}

std::string Read<fx::GlowSource>::expecting() { return kit_expecting<fx::GlowSource>(); }
Result<fx::GlowSource> Read<fx::GlowSource>::read(const Value& v, Context ctx) {
  return read_unit_enum<fx::GlowSource>(v, ctx);
}

std::string Read<fx::StrokePosition>::expecting() { return kit_expecting<fx::StrokePosition>(); }
Result<fx::StrokePosition> Read<fx::StrokePosition>::read(const Value& v, Context ctx) {
  return read_unit_enum<fx::StrokePosition>(v, ctx);
}

std::string Read<fx::BevelStyle>::expecting() { return kit_expecting<fx::BevelStyle>(); }
Result<fx::BevelStyle> Read<fx::BevelStyle>::read(const Value& v, Context ctx) {
  return read_unit_enum<fx::BevelStyle>(v, ctx);
}

std::string Read<fx::BevelTechnique>::expecting() { return kit_expecting<fx::BevelTechnique>(); }
Result<fx::BevelTechnique> Read<fx::BevelTechnique>::read(const Value& v, Context ctx) {
  return read_unit_enum<fx::BevelTechnique>(v, ctx);
}

std::string Read<fx::Contour>::expecting() { return kit_expecting<fx::Contour>(); }
Result<fx::Contour> Read<fx::Contour>::read(const Value& v, Context ctx) { return read_data_enum<fx::Contour>(v, ctx); }

std::string Read<fx::Effect>::expecting() { return kit_expecting<fx::Effect>(); }
Result<fx::Effect> Read<fx::Effect>::read(const Value& v, Context ctx) { return read_data_enum<fx::Effect>(v, ctx); }

std::string Read<fx::GlobalLight>::expecting() { return kit_expecting<fx::GlobalLight>(); }
Result<fx::GlobalLight> Read<fx::GlobalLight>::read(const Value& v, Context ctx) {
  return null_named(kit_read<fx::GlobalLight>(v, ctx));
}

std::string Read<fx::Effects>::expecting() { return kit_expecting<fx::Effects>(); }
Result<fx::Effects> Read<fx::Effects>::read(const Value& v, Context ctx) {
  return null_named(kit_read<fx::Effects>(v, ctx));
}

}  // namespace quorvantis::base::json

namespace quorvantis::doc::effects {

std::expected<BlendMode, base::json::Error> FxBlendCodec::read(const nlohmann::json& v, base::json::Context ctx) {
  return detail::read_unit_enum<BlendMode>(v, ctx);
}
std::string FxBlendCodec::expecting() { return detail::kit_expecting<BlendMode>(); }
void FxBlendCodec::write(base::json::Writer& w, BlendMode m) { base::json::write(w, m); }
void FxBlendCodec::debug(std::string& out, BlendMode m) { base::write_debug(out, m); }

}  // namespace quorvantis::doc::effects
