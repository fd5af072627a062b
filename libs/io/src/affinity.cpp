#include "quorvantis/io/affinity.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quorvantis/io/error.h"

namespace quorvantis::io::affinity {
namespace {

AffinityError not_read() { return AffinityError{"Affinity documents can't be read in this build"}; }

class BuiltReader final : public Reader {
 public:
  std::expected<Model, AffinityError> read(std::span<const std::uint8_t>, std::uint64_t,
                                           std::uint64_t) const override {
    return std::unexpected(not_read());
  }
  std::expected<Preview, AffinityError> preview(std::span<const std::uint8_t>) const override {
    return std::unexpected(not_read());
  }
};

std::int32_t clamp_coord(double v) {
  if (!(v == v)) return 0;
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(v, lo, hi));
}

}  // namespace

bool has_extension(std::string_view name) {
  for (std::string_view ext : {"af", "afphoto", "afpub", "afdesign"})
    if (io::has_extension(name, ext)) return true;
  return false;
}

const Reader& built() {
  static const BuiltReader reader;
  return reader;
}

Builder::Builder(doc::Document& document, std::vector<std::string>& notes, geom::Size canvas,
                 color::PixelFormat format)
    : document_(document), notes_(notes), canvas_(canvas), format_(format) {}

std::optional<doc::Layer> Builder::layer(const Object&, const Affine&, int) { return std::nullopt; }

geom::Rect Builder::bbox(const Affine& t, const Box& r) const {
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
  double x1 = -x0, y1 = -x0;
  for (const auto& [x, y] : {std::pair{r.x0, r.y0}, {r.x1, r.y0}, {r.x0, r.y1}, {r.x1, r.y1}}) {
    const double tx = t.a * x + t.c * y + t.e;
    const double ty = t.b * x + t.d * y + t.f;
    x0 = std::min(x0, tx);
    y0 = std::min(y0, ty);
    x1 = std::max(x1, tx);
    y1 = std::max(y1, ty);
  }
  return geom::Rect{clamp_coord(std::floor(x0)), clamp_coord(std::floor(y0)), clamp_coord(std::ceil(x1)),
                    clamp_coord(std::ceil(y1))};
}

void Builder::warn(std::string text) {
  if (std::find(notes_.begin(), notes_.end(), text) == notes_.end()) notes_.push_back(std::move(text));
}

}  // namespace quorvantis::io::affinity
