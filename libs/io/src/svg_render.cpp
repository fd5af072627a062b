#include "svg_render.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstring>
#include <string>

#include "quorvantis/base/memory.h"

namespace quorvantis::io::svg {
namespace {

RsvgHandle* as_handle(void* p) { return static_cast<RsvgHandle*>(p); }

std::string element_ref(std::string_view id) { return "#" + std::string(id); }

}  // namespace

std::unique_ptr<Renderer> Renderer::open(const Tree& tree) {
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(tree.render_xml.data()),
                                                 tree.render_xml.size(), &error);
  if (error) g_error_free(error);
  if (!handle) return nullptr;
  std::unique_ptr<Renderer> r(new Renderer);
  r->handle_ = handle;
  r->width_ = tree.width;
  r->height_ = tree.height;
  return r;
}

Renderer::~Renderer() {
  if (handle_) g_object_unref(as_handle(handle_));
}

std::optional<std::vector<std::uint8_t>> Renderer::render(std::string_view id, double scale, std::int64_t x0,
                                                          std::int64_t y0, std::uint32_t width,
                                                          std::uint32_t height) const {
  if (width == 0 || height == 0 || width > 32'767 || height > 32'767) return std::nullopt;
  const std::uint64_t bytes = base::mul_sat(std::uint64_t{width} * height, 8);
  if (!base::check_allocation(bytes)) return std::nullopt;
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  cairo_t* cr = cairo_create(surface);
  const RsvgRectangle viewport{static_cast<double>(-x0), static_cast<double>(-y0), width_ * scale, height_ * scale};
  GError* error = nullptr;
  const gboolean ok = id.empty() ? rsvg_handle_render_document(as_handle(handle_), cr, &viewport, &error)
                                 : rsvg_handle_render_layer(as_handle(handle_), cr, element_ref(id).c_str(), &viewport,
                                                            &error);
  if (error) g_error_free(error);
  cairo_destroy(cr);
  std::optional<std::vector<std::uint8_t>> out;
  if (ok) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * std::size_t(stride));
      std::uint8_t* dst = pixels.data() + std::size_t(y) * width * 4;
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint32_t v = row[x];  // native-endian premultiplied ARGB
        dst[4 * x] = static_cast<std::uint8_t>(v >> 16);
        dst[4 * x + 1] = static_cast<std::uint8_t>(v >> 8);
        dst[4 * x + 2] = static_cast<std::uint8_t>(v);
        dst[4 * x + 3] = static_cast<std::uint8_t>(v >> 24);
      }
    }
    out = std::move(pixels);
  }
  cairo_surface_destroy(surface);
  return out;
}

std::optional<std::array<double, 4>> Renderer::bounds(std::string_view id) const {
  const RsvgRectangle viewport{0.0, 0.0, width_, height_};
  RsvgRectangle ink{}, logical{};
  GError* error = nullptr;
  const gboolean ok = rsvg_handle_get_geometry_for_layer(as_handle(handle_), element_ref(id).c_str(), &viewport,
                                                         &ink, &logical, &error);
  if (error) g_error_free(error);
  if (!ok || !(ink.width > 0) || !(ink.height > 0)) return std::nullopt;
  return std::array<double, 4>{ink.x, ink.y, ink.x + ink.width, ink.y + ink.height};
}

}  // namespace quorvantis::io::svg
