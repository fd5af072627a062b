// Image > Image Rotation > Arbitrary: the whole document turned about the
// canvas centre onto the bounding box of the turned canvas.

#include <cmath>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "quorvantis/engine/canvas_geom.h"
#include "quorvantis/engine/mode_cmds.h"
#include "quorvantis/engine/session.h"
#include "quorvantis/engine/transform_cmds.h"

namespace quorvantis::engine::mode_cmds {

using base::json::Value;

namespace {

constexpr std::string_view kRotateId = "image.rotation.arbitrary";
// The longest side the document store reads back.
constexpr double kMaxSide = 300000.0;

bool is_background(const doc::Layer& layer) {
  return layer.name == "Background" && layer.locks.position && std::holds_alternative<raster::Surface>(layer.content);
}

}  // namespace

Reply rotate_arbitrary(Session& session, const Value& raw) {
  static const Value kEmpty = Value::object();
  const Value& p = raw.is_object() ? raw : kEmpty;
  double angle = 0.0;
  if (p.contains("angle") && p["angle"].is_number())
    angle = static_cast<double>(static_cast<float>(p["angle"].get<double>()));
  if (std::fabs(angle) > 3600.0) return std::unexpected(bad(kRotateId, "angle out of range"));
  if (p.contains("direction") && p["direction"].is_string()) {
    const std::string& dir = p["direction"].get_ref<const std::string&>();
    if (dir == "ccw") angle = -angle;
    else if (dir != "cw") return std::unexpected(bad(kRotateId, fmt::format("direction `{}` (cw|ccw)", dir)));
  }
  raster::Interp interp = raster::Interp::Bicubic;
  if (p.contains("interpolation") && p["interpolation"].is_string())
    interp = raster::interp_from_text(p["interpolation"].get_ref<const std::string&>());

  double turn = std::fmod(angle, 360.0);
  if (turn < 0) turn += 360.0;
  if (std::fabs(turn) < 1e-9) {
    const DocState* st = session.active_state();
    if (!st) return Value{{"width", nullptr}, {"height", nullptr}};
    return Value{{"width", st->document()->size.width}, {"height", st->document()->size.height}};
  }
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});

  const double theta = angle * 0.017453292519943295;
  const double c = std::cos(theta), s = std::sin(theta);
  const double w = st->document()->size.width, h = st->document()->size.height;
  const double fw = std::max(std::ceil(w * std::fabs(c) + h * std::fabs(s) - 1e-6), 1.0);
  const double fh = std::max(std::ceil(w * std::fabs(s) + h * std::fabs(c) - 1e-6), 1.0);
  if (fw > kMaxSide || fh > kMaxSide)
    return std::unexpected(failed(fmt::format("the rotated canvas would be {} \u00d7 {} pixels; the limit is {} a side",
                                              fw, fh, kMaxSide)));
  const auto nw = static_cast<std::uint32_t>(fw), nh = static_cast<std::uint32_t>(fh);
  const double tx = nw / 2.0 + (h / 2.0) * s - (w / 2.0) * c;
  const double ty = nh / 2.0 - (w / 2.0) * s - (h / 2.0) * c;
  const geom::Affine affine{{c, s, -s, c, tx, ty}};
  const raster::Matrix3 matrix{c, -s, tx, s, c, ty, 0.0, 0.0, 1.0};
  const raster::Rgba background = session.tools.background;

  auto r = session.edit("Rotate Canvas", [&](doc::Document& d, std::optional<doc::LayerId>&)
                                             -> std::expected<void, EngineError> {
    d.size = {nw, nh};
    const geom::Rect canvas{0, 0, static_cast<std::int32_t>(nw), static_cast<std::int32_t>(nh)};
    const color::PixelFormat format = d.layer_format();
    for (doc::Layer& layer : d.layers) {
      if (is_background(layer)) {
        auto& surface = std::get<raster::Surface>(layer.content);
        const raster::Surface warped =
            raster::warp_surface(surface, surface.content_bounds(), matrix, interp);
        raster::Surface filled = raster::Surface::create(format);
        filled.fill_rect(canvas, raster::from_rgba(format, background));
        transform_cmds::composite_over(filled, warped);
        filled.prune();
        surface = std::move(filled);
        if (layer.mask) layer.mask->surface = transform_cmds::warp_gray(layer.mask->surface, matrix, interp);
      } else {
        const doc::Locks kept = layer.locks;
        layer.locks.position = false;
        layer.locks.all = false;
        auto moved = transform_cmds::transform_layer(layer, matrix, affine, interp);
        layer.locks = kept;
        if (!moved) return std::unexpected(std::move(moved.error()));
      }
      canvas_geom::transform_layer_geometry(layer, affine, false, d.resolution_dpi);
    }
    canvas_geom::transform_doc_marks(d, affine);
    for (doc::AlphaChannel& ch : d.channels) ch.surface = transform_cmds::warp_gray(ch.surface, matrix, interp);
    if (d.quick_mask) d.quick_mask->surface = transform_cmds::warp_gray(d.quick_mask->surface, matrix, interp);
    if (d.selection) {
      raster::Surface sel = transform_cmds::warp_gray(*d.selection, matrix, raster::Interp::Bilinear);
      if (sel.content_bounds().is_empty()) d.selection.reset();
      else d.selection = std::move(sel);
    }
    canvas_geom::refresh(d, true);
    d.guides.horizontal.clear();
    d.guides.vertical.clear();
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return Value{{"width", nw}, {"height", nh}};
}

}  // namespace quorvantis::engine::mode_cmds
