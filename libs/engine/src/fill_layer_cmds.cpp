// Layer > New Fill Layer: a solid colour or a two-colour gradient painted
// everywhere, limited by the selection or a path given as the new layer's
// mask.

#include <algorithm>
#include <nlohmann/json.hpp>

#include "layer_common.h"
#include "quorvantis/base/text.h"
#include "quorvantis/engine/layer_extra.h"
#include "quorvantis/engine/layer_multi.h"
#include "quorvantis/engine/params.h"
#include "quorvantis/engine/routines.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine::fill_layer_cmds {

using json = base::json::Value;
using layer_detail::member;

namespace {

color::Color rgb(const commands::ColorParam& p) {
  return color::Color{color::ColorMode::Rgb, {p[0], p[1], p[2], 0.0f}, p[3]};
}

doc::GradientStyle style_of(const json& params) {
  const json* s = member(params, "style");
  if (!s || !s->is_string()) return doc::GradientStyle::Linear;
  const std::string text = s->get<std::string>();
  for (doc::GradientStyle g : {doc::GradientStyle::Radial, doc::GradientStyle::Angle, doc::GradientStyle::Reflected,
                               doc::GradientStyle::Diamond})
    if (base::ascii_iequals(text, doc::effects::kGradientStyleNames[static_cast<std::size_t>(g)])) return g;
  return doc::GradientStyle::Linear;
}

Reply new_fill_layer(Session& s, const json& params, std::string_view command, std::string_view label,
                     std::string_view base, doc::Fill fill) {
  if (!s.active_state()) return std::unexpected(EngineError::NoDocument{});
  doc::LayerId id;
  auto r =
      s.edit(label, [&](doc::Document& d, std::optional<doc::LayerId>& active) -> std::expected<void, EngineError> {
        doc::Layer layer = doc::Layer::create(d.next_layer_name(base), doc::LayerContent(std::move(fill)));
        if (auto m = commands::mask_new_layer(d, layer, params, command); !m)
          return std::unexpected(std::move(m.error()));
        id = d.insert_above(active && d.path_of(*active) ? active : std::nullopt, std::move(layer));
        active = id;
        return {};
      });
  if (!r) return std::unexpected(std::move(r.error()));
  layer_multi_cmds::reselect(s, {id}, id);
  return json{{"layer", id.value}};
}

}  // namespace

Reply solid_color(Session& session, const json& params) {
  const commands::ColorParam c = commands::color_param(params, "color", session.tools.foreground);
  return new_fill_layer(session, params, "layer.newFillLayer.solidColor", "New Color Fill Layer", "Color Fill",
                        doc::Fill(rgb(c)));
}

Reply gradient(Session& session, const json& params) {
  doc::GradientFill g;
  g.stops = {{0.0f, rgb(commands::color_param(params, "from", session.tools.foreground))},
             {1.0f, rgb(commands::color_param(params, "to", session.tools.background))}};
  const json* angle = member(params, "angle");
  g.angle = angle && angle->is_number() ? angle->get<float>() : 90.0f;
  g.scale = 1.0f;
  g.style = style_of(params);
  const json* reverse = member(params, "reverse");
  g.reverse = reverse && reverse->is_boolean() && reverse->get<bool>();
  g.dither = false;
  g.align = true;
  return new_fill_layer(session, params, "layer.newFillLayer.gradient", "New Gradient Fill Layer", "Gradient Fill",
                        doc::Fill(std::move(g)));
}

}  // namespace quorvantis::engine::fill_layer_cmds
