#include "quorvantis/ui/texture.h"

#include <librsvg/rsvg.h>

#include <algorithm>
#include <cstring>

namespace quorvantis::ui {

ColorImage ColorImage::filled(std::uint32_t width, std::uint32_t height, Color32 color) {
  ColorImage img;
  img.width = width;
  img.height = height;
  img.premultiplied = true;
  img.rgba.resize(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
    img.rgba[i] = color.r;
    img.rgba[i + 1] = color.g;
    img.rgba[i + 2] = color.b;
    img.rgba[i + 3] = color.a;
  }
  return img;
}

Color32 ColorImage::pixel(std::uint32_t x, std::uint32_t y) const {
  if (x >= width || y >= height || !valid()) return kTransparent;
  std::size_t i = (std::size_t{y} * width + x) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

// --- in-memory registry

TextureId NullTextures::create(const std::string& name, const ColorImage& image, const TextureOptions& options) {
  TextureId id{next_++};
  uploaded_ += std::uint64_t{image.width} * image.height;
  entries_[id.value] = Entry{name, image, options, std::uint64_t{image.width} * image.height};
  return id;
}

void NullTextures::update(TextureId id, const ColorImage& image,
                          std::optional<std::pair<std::uint32_t, std::uint32_t>> pos) {
  auto it = entries_.find(id.value);
  if (it == entries_.end()) return;
  uploaded_ += std::uint64_t{image.width} * image.height;
  it->second.uploaded += std::uint64_t{image.width} * image.height;
  if (!pos) {
    it->second.image = image;
    return;
  }
  ColorImage& dst = it->second.image;
  for (std::uint32_t y = 0; y < image.height && pos->second + y < dst.height; ++y) {
    std::uint32_t w = std::min(image.width, dst.width > pos->first ? dst.width - pos->first : 0u);
    std::memcpy(&dst.rgba[(std::size_t{pos->second + y} * dst.width + pos->first) * 4],
                &image.rgba[std::size_t{y} * image.width * 4], std::size_t{w} * 4);
  }
}

void NullTextures::free(TextureId id) { entries_.erase(id.value); }

std::optional<std::pair<std::uint32_t, std::uint32_t>> NullTextures::size(TextureId id) const {
  auto it = entries_.find(id.value);
  if (it == entries_.end()) return std::nullopt;
  return std::pair{it->second.image.width, it->second.image.height};
}

void* NullTextures::backend_id(TextureId id) const {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id.value));
}

std::size_t NullTextures::count() const { return entries_.size(); }

const ColorImage* NullTextures::image(TextureId id) const {
  auto it = entries_.find(id.value);
  return it == entries_.end() ? nullptr : &it->second.image;
}

std::uint64_t NullTextures::uploaded_texels(TextureId id) const {
  auto it = entries_.find(id.value);
  return it == entries_.end() ? 0 : it->second.uploaded;
}

std::optional<std::string> NullTextures::name(TextureId id) const {
  auto it = entries_.find(id.value);
  if (it == entries_.end()) return std::nullopt;
  return it->second.name;
}

std::optional<TextureOptions> NullTextures::options(TextureId id) const {
  auto it = entries_.find(id.value);
  if (it == entries_.end()) return std::nullopt;
  return it->second.options;
}

// --- handles

TextureHandle::TextureHandle(std::weak_ptr<TextureRegistry> registry, TextureId id,
                             std::pair<std::uint32_t, std::uint32_t> size)
    : inner_(std::make_shared<Inner>()) {
  // Filled in place: a temporary Inner would free the texture as it goes.
  inner_->registry = std::move(registry);
  inner_->id = id;
  inner_->size = size;
}

TextureHandle::Inner::~Inner() {
  if (auto reg = registry.lock()) reg->free(id);
}

void TextureHandle::update(const ColorImage& image) {
  if (!inner_) return;
  if (auto reg = inner_->registry.lock()) {
    reg->update(inner_->id, image, std::nullopt);
    inner_->size = {image.width, image.height};
  }
}

// --- SVG

std::expected<ColorImage, std::string> rasterize_svg(const std::vector<std::uint8_t>& svg, std::uint32_t width,
                                                     std::uint32_t height) {
  if (width == 0 || height == 0 || width > 8192 || height > 8192) return std::unexpected("bad raster size");
  GError* err = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(svg.data(), svg.size(), &err);
  if (!handle) {
    std::string msg = err ? err->message : "unreadable SVG";
    if (err) g_error_free(err);
    return std::unexpected(msg);
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                                        static_cast<int>(height));
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport{0.0, 0.0, static_cast<double>(width), static_cast<double>(height)};
  bool ok = rsvg_handle_render_document(handle, cr, &viewport, &err);
  cairo_destroy(cr);
  g_object_unref(handle);
  if (!ok) {
    std::string msg = err ? err->message : "SVG did not render";
    if (err) g_error_free(err);
    cairo_surface_destroy(surface);
    return std::unexpected(msg);
  }
  cairo_surface_flush(surface);
  ColorImage img;
  img.width = width;
  img.height = height;
  img.premultiplied = false;
  img.rgba.resize(std::size_t{width} * height * 4);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  // Cairo stores premultiplied native-endian ARGB words.
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint32_t p = row[x];
      unsigned a = p >> 24;
      unsigned r = (p >> 16) & 0xff;
      unsigned g = (p >> 8) & 0xff;
      unsigned b = p & 0xff;
      if (a != 0 && a != 255) {
        r = std::min(255u, (r * 255 + a / 2) / a);
        g = std::min(255u, (g * 255 + a / 2) / a);
        b = std::min(255u, (b * 255 + a / 2) / a);
      }
      std::size_t i = (std::size_t{y} * width + x) * 4;
      img.rgba[i] = static_cast<std::uint8_t>(r);
      img.rgba[i + 1] = static_cast<std::uint8_t>(g);
      img.rgba[i + 2] = static_cast<std::uint8_t>(b);
      img.rgba[i + 3] = static_cast<std::uint8_t>(a);
    }
  }
  cairo_surface_destroy(surface);
  return img;
}

// --- loader cache

std::optional<TextureHandle> ImageCache::get(const ImageSource& source, std::uint32_t width, std::uint32_t height) {
  auto key = std::make_tuple(source.uri, width, height);
  {
    std::lock_guard lock(mutex_);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  }
  std::optional<TextureHandle> result;
  auto registry = registry_.lock();
  if (registry && source.bytes) {
    auto img = rasterize_svg(*source.bytes, width, height);
    if (img) {
      TextureOptions opts;
      TextureId id = registry->create(source.uri, *img, opts);
      result = TextureHandle(registry_, id, {img->width, img->height});
    }
  }
  std::lock_guard lock(mutex_);
  return cache_.try_emplace(key, std::move(result)).first->second;
}

std::size_t ImageCache::size() const {
  std::lock_guard lock(mutex_);
  return cache_.size();
}

void ImageCache::clear() {
  std::lock_guard lock(mutex_);
  cache_.clear();
}

}  // namespace quorvantis::ui
