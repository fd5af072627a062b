// Textures in an OpenGL context (gl_textures.h).

#include "quorvantis/ui/gl_textures.h"

#include <GL/gl.h>

#include <algorithm>
#include <map>
#include <vector>

namespace quorvantis::ui {

namespace {

#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif
#ifndef GL_MIRRORED_REPEAT
#define GL_MIRRORED_REPEAT 0x8370
#endif

using GenerateMipmapFn = void (*)(GLenum);

// Textures in the current OpenGL context. The back end blends straight
// alpha, so premultiplied pictures are converted on upload.
class GlTextures final : public TextureRegistry {
 public:
  explicit GlTextures(GlProcLoader loader) {
    if (loader) generate_mipmap_ = reinterpret_cast<GenerateMipmapFn>(loader("glGenerateMipmap"));
  }
  ~GlTextures() override {
    for (const auto& [id, e] : entries_) glDeleteTextures(1, &e.gl);
  }

  TextureId create(const std::string& /*name*/, const ColorImage& image, const TextureOptions& options) override {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    TextureId id{next_++};
    Entry& e = entries_[id.value] = {tex, image.width, image.height, options};
    glBindTexture(GL_TEXTURE_2D, e.gl);
    set_sampling(e.options);
    upload(e, image, std::nullopt, true);
    return id;
  }
  void update(TextureId id, const ColorImage& image,
              std::optional<std::pair<std::uint32_t, std::uint32_t>> pos) override {
    auto it = entries_.find(id.value);
    if (it == entries_.end()) return;
    Entry& e = it->second;
    // A whole picture of the same size goes into the storage the texture
    // has; only a new size allocates anew.
    const bool resized = !pos && (e.width != image.width || e.height != image.height);
    if (!pos) e.width = image.width, e.height = image.height;
    glBindTexture(GL_TEXTURE_2D, e.gl);
    upload(e, image, pos ? pos : std::optional(std::pair<std::uint32_t, std::uint32_t>{0, 0}), resized);
  }
  void free(TextureId id) override {
    auto it = entries_.find(id.value);
    if (it == entries_.end()) return;
    glDeleteTextures(1, &it->second.gl);
    entries_.erase(it);
  }
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size(TextureId id) const override {
    auto it = entries_.find(id.value);
    if (it == entries_.end()) return std::nullopt;
    return std::pair{it->second.width, it->second.height};
  }
  void* backend_id(TextureId id) const override {
    auto it = entries_.find(id.value);
    return it == entries_.end() ? nullptr : reinterpret_cast<void*>(static_cast<std::uintptr_t>(it->second.gl));
  }
  std::size_t count() const override { return entries_.size(); }

 private:
  struct Entry {
    GLuint gl = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TextureOptions options;
  };
  static GLint filter(TextureFilter f) { return f == TextureFilter::Nearest ? GL_NEAREST : GL_LINEAR; }
  // Filtering and wrapping belong to the texture object: set once.
  void set_sampling(const TextureOptions& o) const {
    const GLint wrap = o.wrap == TextureWrap::Repeat   ? GL_REPEAT
                       : o.wrap == TextureWrap::Mirror ? GL_MIRRORED_REPEAT
                                                       : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter(o.magnification));
    GLint min = filter(o.minification);
    if (o.mipmap && generate_mipmap_) {
      const bool lin = o.minification == TextureFilter::Linear;
      const bool mlin = *o.mipmap == TextureFilter::Linear;
      min = lin ? (mlin ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                : (mlin ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
  }
  // Into the bound texture: new storage (`allocate`) or the part at `pos`.
  // Straight pixels go to the driver as they are, with no copy of ours.
  void upload(const Entry& e, const ColorImage& image, std::optional<std::pair<std::uint32_t, std::uint32_t>> pos,
              bool allocate) {
    const std::uint8_t* px = image.rgba.data();
    if (image.premultiplied) {
      scratch_.assign(image.rgba.begin(), image.rgba.end());
      for (std::size_t i = 0; i + 3 < scratch_.size(); i += 4) {
        const unsigned a = scratch_[i + 3];
        if (a == 0 || a == 255) continue;
        for (int c = 0; c < 3; ++c)
          scratch_[i + c] = static_cast<std::uint8_t>(std::min(255u, (scratch_[i + c] * 255u + a / 2) / a));
      }
      px = scratch_.data();
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (allocate)
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height),
                   0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    else
      glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(pos->first), static_cast<GLint>(pos->second),
                      static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height), GL_RGBA,
                      GL_UNSIGNED_BYTE, px);
    if (e.options.mipmap && generate_mipmap_) generate_mipmap_(GL_TEXTURE_2D);
    // A large conversion buffer is not kept between uploads.
    if (scratch_.capacity() > (std::size_t{1} << 22)) std::vector<std::uint8_t>().swap(scratch_);
  }

  std::map<std::uint64_t, Entry> entries_;
  std::uint64_t next_ = 1;
  GenerateMipmapFn generate_mipmap_ = nullptr;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace

std::shared_ptr<TextureRegistry> gl_textures(GlProcLoader loader) { return std::make_shared<GlTextures>(loader); }

}  // namespace quorvantis::ui
