#pragma once
// Textures: a registry that owns GPU (or, in the null shell, in-memory)
// pictures by identifier, handles that free their texture when the last copy
// goes, and the image loader that turns picture bytes named by an address
// ("bytes://icons/x.svg") into a texture of a given pixel size, cached per
// (address, pixel size). The registry is used on the UI thread only; the
// GL registry needs the shell's GL context current.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "quorvantis/ui/geometry.h"
#include "quorvantis/ui/image.h"

namespace quorvantis::ui {

enum class TextureFilter : std::uint8_t { Nearest = 0, Linear = 1 };
enum class TextureWrap : std::uint8_t { Clamp = 0, Repeat = 1, Mirror = 2 };

struct TextureOptions {
  TextureFilter magnification = TextureFilter::Linear;
  TextureFilter minification = TextureFilter::Linear;
  TextureWrap wrap = TextureWrap::Clamp;
  // Filter between mipmap levels; none builds no mipmaps.
  std::optional<TextureFilter> mipmap;
  bool operator==(const TextureOptions&) const = default;
};

struct TextureId {
  std::uint64_t value = 0;
  constexpr bool is_null() const { return value == 0; }
  constexpr auto operator<=>(const TextureId&) const = default;
};

class TextureRegistry {
 public:
  virtual ~TextureRegistry() = default;
  virtual TextureId create(const std::string& name, const ColorImage& image, const TextureOptions& options) = 0;
  // Replaces the whole picture, or the part at `pos` when given.
  virtual void update(TextureId id, const ColorImage& image,
                      std::optional<std::pair<std::uint32_t, std::uint32_t>> pos) = 0;
  virtual void free(TextureId id) = 0;
  // Size in pixels; none for an unknown texture.
  virtual std::optional<std::pair<std::uint32_t, std::uint32_t>> size(TextureId id) const = 0;
  // What the toolkit back end draws with (an ImTextureID).
  virtual void* backend_id(TextureId id) const = 0;
  virtual std::size_t count() const = 0;
};

// Keeps pictures in memory: what the null shell draws with, and what tests
// read back.
class NullTextures final : public TextureRegistry {
 public:
  TextureId create(const std::string& name, const ColorImage& image, const TextureOptions& options) override;
  void update(TextureId id, const ColorImage& image,
              std::optional<std::pair<std::uint32_t, std::uint32_t>> pos) override;
  void free(TextureId id) override;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size(TextureId id) const override;
  void* backend_id(TextureId id) const override;
  std::size_t count() const override;

  const ColorImage* image(TextureId id) const;
  std::optional<std::string> name(TextureId id) const;
  // Texels sent by create and update since the registry was made: what a
  // real registry would have uploaded.
  std::uint64_t uploaded_texels() const { return uploaded_; }
  // The same for one texture (0 once it is freed).
  std::uint64_t uploaded_texels(TextureId id) const;
  std::optional<TextureOptions> options(TextureId id) const;

 private:
  struct Entry {
    std::string name;
    ColorImage image;
    TextureOptions options;
    std::uint64_t uploaded = 0;
  };
  std::map<std::uint64_t, Entry> entries_;
  std::uint64_t next_ = 1;
  std::uint64_t uploaded_ = 0;
};

// Shared ownership of one texture: the texture is freed when the last copy
// is dropped, if its registry still exists.
class TextureHandle {
 public:
  TextureHandle() = default;
  TextureHandle(std::weak_ptr<TextureRegistry> registry, TextureId id, std::pair<std::uint32_t, std::uint32_t> size);

  TextureId id() const { return inner_ ? inner_->id : TextureId{}; }
  // Size in pixels.
  std::pair<std::uint32_t, std::uint32_t> size() const { return inner_ ? inner_->size : std::pair<std::uint32_t, std::uint32_t>{}; }
  Vec2 size_vec2() const { return {static_cast<float>(size().first), static_cast<float>(size().second)}; }
  bool valid() const { return inner_ != nullptr; }
  void update(const ColorImage& image);
  bool operator==(const TextureHandle& o) const { return id() == o.id(); }

 private:
  struct Inner {
    std::weak_ptr<TextureRegistry> registry;
    TextureId id;
    std::pair<std::uint32_t, std::uint32_t> size;
    ~Inner();
  };
  std::shared_ptr<Inner> inner_;
};

// Picture bytes named by an address. The address identifies the picture to
// the loader's cache: the same address must always carry the same bytes.
struct ImageSource {
  std::string uri;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

// Draws an SVG document (librsvg) into an unpremultiplied RGBA picture of
// exactly width x height pixels, its view box fitted into that box.
std::expected<ColorImage, std::string> rasterize_svg(const std::vector<std::uint8_t>& svg, std::uint32_t width,
                                                     std::uint32_t height);

// The loader cache of a context: one texture per (address, pixel size),
// made from SVG bytes. Safe to use from several threads.
class ImageCache {
 public:
  explicit ImageCache(std::weak_ptr<TextureRegistry> registry) : registry_(std::move(registry)) {}
  // The texture for the source at that pixel size, rasterising it on first
  // use; none when the bytes do not decode (remembered, not retried).
  std::optional<TextureHandle> get(const ImageSource& source, std::uint32_t width, std::uint32_t height);
  std::size_t size() const;
  void clear();

 private:
  std::weak_ptr<TextureRegistry> registry_;
  mutable std::mutex mutex_;
  std::map<std::tuple<std::string, std::uint32_t, std::uint32_t>, std::optional<TextureHandle>> cache_;
};

}  // namespace quorvantis::ui
