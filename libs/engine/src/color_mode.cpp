// Image > Mode: profile conversion to another mode, and the rebuild of a
// multichannel document from its ink channels.

#include <algorithm>
#include <climits>

#include <nlohmann/json.hpp>

#include "color_params.h"
#include "quorvantis/base/memory.h"
#include "quorvantis/base/text.h"
#include "quorvantis/compose/render.h"
#include "quorvantis/engine/color_cmds.h"
#include "quorvantis/engine/color_convert.h"
#include "quorvantis/engine/session.h"
#include "quorvantis/raster/pixel.h"

namespace quorvantis::engine::color_cmds {

using base::json::Value;
using color::ColorMode;

namespace {

std::string mode_text(ColorMode mode) { return std::string(color::kColorModeNames[static_cast<std::size_t>(mode)]); }

bool direct_mapping(std::size_t inks, ColorMode target) {
  return (inks == 1 && target == ColorMode::Grayscale) || (inks == 4 && target == ColorMode::Cmyk) ||
         (inks == 3 && (target == ColorMode::Rgb || target == ColorMode::Lab));
}

EngineError shortage(const base::MemoryShortage& m) { return failed(m.message()); }

}  // namespace

std::expected<InkRoute, EngineError> rebuild_multichannel(doc::Document& document, ColorMode target,
                                                          std::int32_t band_rows) {
  std::vector<doc::AlphaChannel> inks, others;
  for (doc::AlphaChannel& ch : document.channels) (ch.spot ? inks : others).push_back(std::move(ch));
  const auto side = [](std::uint32_t v) { return static_cast<std::int32_t>(std::min<std::uint32_t>(v, INT32_MAX)); };
  const std::int32_t width = side(document.size.width), height = side(document.size.height);
  const InkRoute route = direct_mapping(inks.size(), target) ? InkRoute::Channels : InkRoute::Appearance;
  const color::PixelFormat format{target, document.depth, true};
  const std::size_t m = color::channels(target);
  const std::size_t stride = m + 1;

  // The appearance is composited from a copy whose extra channels are the inks alone.
  std::optional<doc::Document> appearance;
  if (route == InkRoute::Appearance) {
    appearance.emplace(document);
    appearance->channels = inks;
  }

  raster::Surface surface = raster::Surface::create(format);
  const std::int32_t rows = std::max(band_rows, 1);
  std::vector<float> out, ink;
  for (std::int32_t y0 = 0; y0 < height; y0 += rows) {
    const geom::Rect band{0, y0, width, std::min(height, y0 + rows)};
    const std::size_t pixels = static_cast<std::size_t>(band.width()) * static_cast<std::size_t>(band.height());
    if (auto ok = base::check_allocation(base::mul_sat(pixels, stride * sizeof(float))); !ok)
      return std::unexpected(shortage(ok.error()));
    out.assign(pixels * stride, 0.0f);
    if (route == InkRoute::Channels) {
      for (std::size_t c = 0; c < inks.size(); ++c) {
        const raster::Surface& s = inks[c].surface;
        if (auto r = s.read_region_into(band, ink); !r) return std::unexpected(shortage(r.error()));
        const std::size_t ch = s.format().channels();
        for (std::size_t i = 0; i < pixels; ++i) {
          const float v = ink[i * ch];
          out[i * stride + c] = target == ColorMode::Cmyk ? v : 1.0f - v;
        }
      }
      for (std::size_t i = 0; i < pixels; ++i) out[i * stride + m] = 1.0f;
    } else {
      auto rendered = compose::render_tiled(*appearance, band, compose::kTileSide);
      if (!rendered) return std::unexpected(failed(rendered.error().message()));
      for (std::size_t i = 0; i < pixels; ++i) {
        const raster::Rgba& px = rendered->pixels[i];
        raster::from_rgba_into(format, raster::Rgba{px[0], px[1], px[2], 1.0f}, std::span(out).subspan(i * stride, stride));
      }
    }
    surface.write_region(band, out);
  }
  surface.prune();

  doc::Layer background = doc::Layer::create("Background", std::move(surface));
  background.locks.transparency = true;
  background.locks.position = true;
  document.layers.clear();
  document.layers.push_back(std::move(background));
  document.channels = std::move(others);
  document.mode = target;
  return route;
}

Reply convert_mode(Session& session, ColorMode target, const Value& params) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  const doc::Document& current = *st->document();

  if (current.mode == ColorMode::Multichannel) {
    switch (target) {
      case ColorMode::Grayscale:
      case ColorMode::Rgb:
      case ColorMode::Cmyk:
      case ColorMode::Lab: {
        auto route = session.edit("Mode Change", [&](doc::Document& d, std::optional<doc::LayerId>& active)
                                                     -> std::expected<InkRoute, EngineError> {
          auto r = rebuild_multichannel(d, target);
          if (r) active = d.layers.front().id;
          return r;
        });
        if (!route) return std::unexpected(std::move(route.error()));
        return Value{{"mode", base::ascii_lower(mode_text(target))},
                     {"from", "multichannel"},
                     {"converted", *route == InkRoute::Channels ? "channels" : "appearance"}};
      }
      case ColorMode::Multichannel:
        break;
      default:
        return std::unexpected(failed("a Multichannel document can't be converted to " + mode_text(target)));
    }
  }

  const bool named = params.is_object() && params.contains("profile");
  if (target == current.mode && !named) return Value(nullptr);

  ProfilePtr profile;
  if (named && params["profile"].is_string()) {
    auto resolved = session.color.resolve(params["profile"].get<std::string>(), &current, target);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    profile = *resolved;
  } else {
    profile = session.color.working(target);
  }
  if (mode_of_space(profile->color_space) != composite_mode(target))
    return std::unexpected(failed("profile `" + profile->description + "` is " + debug_name(profile->color_space) +
                                  ", not " + mode_text(target)));
  auto intent = intent_param(params, settings_intent(session.color.settings));
  if (!intent) return std::unexpected(std::move(intent.error()));
  const bool bpc = bool_param(params, "bpc", session.color.settings.bpc);
  auto r = session.edit("Mode Change", [&](doc::Document& d, std::optional<doc::LayerId>&) {
    return convert_document(d, *profile, *intent, bpc);
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return Value{{"profile", profile->description}, {"intent", std::string(intent_name(*intent))}, {"bpc", bpc}};
}

}  // namespace quorvantis::engine::color_cmds
