// The content beyond the canvas (crop_beyond.h).

#include "quorvantis/ui/app/crop_beyond.h"

#include <algorithm>
#include <cmath>

#include "quorvantis/base/par.h"
#include "quorvantis/compose/reduced.h"
#include "quorvantis/engine/layer_extra.h"
#include "quorvantis/ui/app/document_area.h"

namespace quorvantis::ui::canvas {

namespace {

constexpr std::int64_t kMaxSide = 4096;

std::int32_t floor_div(std::int32_t v, std::int32_t d) {
  return static_cast<std::int32_t>(std::floor(static_cast<double>(v) / d));
}
std::int32_t ceil_div(std::int32_t v, std::int32_t d) {
  return static_cast<std::int32_t>(std::ceil(static_cast<double>(v) / d));
}
std::int32_t times(std::int32_t v, std::int32_t level) {
  const std::int64_t r = std::int64_t{v} * level;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(r, INT32_MIN, INT32_MAX));
}

}  // namespace

std::uint32_t beyond_level(const geom::Rect& bounds) {
  const std::int64_t side = std::max(bounds.width(), bounds.height());
  return static_cast<std::uint32_t>(std::max<std::int64_t>(1, (side + kMaxSide - 1) / kMaxSide));
}

std::expected<BeyondCanvas, std::string> build_beyond_canvas(const engine::SharedDocument& document,
                                                             const engine::display_color::CanvasDisplayPtr& display) {
  const doc::Document& d = *document;
  BeyondCanvas out;
  out.from = document;
  out.signature = display ? display->signature : 0;
  out.bounds = engine::extra_cmds::reveal_all_bounds(d);
  out.level = beyond_level(out.bounds);
  const std::int32_t level = static_cast<std::int32_t>(out.level);
  const doc::Document proxy = level >= 2 ? compose::proxy::proxy_document(d, out.level) : doc::Document{};
  const doc::Document& source = level >= 2 ? proxy : d;
  const geom::Rect canvas{0, 0, static_cast<std::int32_t>(d.size.width), static_cast<std::int32_t>(d.size.height)};
  for (const geom::Rect& piece : ring(out.bounds, canvas)) {
    if (piece == canvas) continue;
    const geom::Rect reduced{floor_div(piece.x0, level), floor_div(piece.y0, level), ceil_div(piece.x1, level),
                             ceil_div(piece.y1, level)};
    BeyondPiece p;
    p.reduced = reduced;
    p.document = {times(reduced.x0, level), times(reduced.y0, level), times(reduced.x1, level),
                  times(reduced.y1, level)};
    out.pieces.push_back(std::move(p));
  }
  // The pieces side by side on the pool, each render itself in parallel.
  std::vector<std::optional<std::string>> failures(out.pieces.size());
  base::par::for_each_index(out.pieces.size(), [&](std::size_t i) {
    BeyondPiece& p = out.pieces[i];
    const geom::Rect& r = p.reduced;
    auto buffer = compose::render_reduced_in_bands(source, r, static_cast<std::uint32_t>(r.width()),
                                                   static_cast<std::uint32_t>(r.height()), std::nullopt);
    if (!buffer) {
      failures[i] = buffer.error().message();
      return;
    }
    p.image = display_image(display, *buffer);
  });
  for (auto& f : failures)
    if (f) return std::unexpected(std::move(*f));
  return out;
}

}  // namespace quorvantis::ui::canvas
