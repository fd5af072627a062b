#pragma once
// The OpenGL 3.3 core back end, over whatever context is current on the
// calling thread (functions through libepoxy). The adapter is read from
// GL_RENDERER, GL_VENDOR and GL_VERSION: back end "gl", device type "cpu"
// for llvmpipe and softpipe, else "other". Limits are WebGPU's downlevel
// WebGL2 defaults with GL_MAX_TEXTURE_SIZE.
//
// KHR_debug labels objects and ARB_copy_image copies between textures when
// present, else framebuffer blits. Loss is the context's reset status
// (never seen on llvmpipe: tests simulate it). The window's framebuffer is
// a pass target with a null view.
//
// The device owns GL names; it and its objects must be used and dropped
// with its context current.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/gpu/gpu.h"

namespace quorvantis::gpu::gl {

// Mesa's software rasterisers by their GL_RENDERER text.
bool is_software_renderer(std::string_view renderer);
// The adapter of the current context.
AdapterInfo current_adapter();
Limits current_limits();

class GlDevice;

// A device on the current context; an error when no 3.3 core context is
// current.
std::expected<std::shared_ptr<GlDevice>, std::string> create_device();

// Reads back one level of a texture as tightly packed texels in the
// texture's format (tests only: the program never reads pixels back).
std::vector<std::uint8_t> read_texture(Device& device, const TextureRef& texture, std::uint32_t level);
// Reads a rectangle of the window's framebuffer as RGBA8, bottom row first
// as GL gives it.
std::vector<std::uint8_t> read_framebuffer(int x, int y, int width, int height);

// An EGL surfaceless OpenGL 3.3 core context on Mesa (llvmpipe in tests),
// made current on the calling thread while it lives.
class EglContext {
 public:
  static std::expected<std::unique_ptr<EglContext>, std::string> create();
  ~EglContext();
  EglContext(const EglContext&) = delete;
  EglContext& operator=(const EglContext&) = delete;

 private:
  EglContext() = default;
  void* display_ = nullptr;
  void* context_ = nullptr;
};

class GlDevice final : public Device {
 public:
  ~GlDevice() override;
  TextureFormatFeatures format_features(TextureFormat format) const override;
  // Passes without a target view draw into `texture` instead of the
  // window (headless tests); null restores the window.
  void set_surface(TextureRef texture) { surface_ = std::move(texture); }
  bool has_debug() const { return debug_; }
  bool has_copy_image() const { return copy_image_; }

 protected:
  void do_create_texture(Texture& texture) override;
  void do_create_buffer(Buffer& buffer) override;
  void do_create_sampler(Sampler& sampler) override;
  void do_create_render_pipeline(RenderPipeline& pipeline) override;
  void do_write_texture(const ImageCopyTexture& dst, std::span<const std::uint8_t> bytes,
                        const TextureDataLayout& layout, const Extent3d& size) override;
  void do_write_buffer(Buffer& buffer, std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
  void do_submit(const CommandBuffer& buffer) override;
  bool do_poll(bool wait) override;

 private:
  friend std::expected<std::shared_ptr<GlDevice>, std::string> create_device();
  GlDevice(AdapterInfo adapter, Limits limits);
  void run_pass(const RenderPassRecord& pass);
  void run_copy(const CopyTextureToTexture& copy);
  void run_buffer_copy(const CopyBufferToTexture& copy);
  void check_gl_errors(std::string_view what);

  TextureRef surface_;
  bool debug_ = false;
  bool copy_image_ = false;
  bool robust_ = false;
  unsigned vao_ = 0;
  unsigned fbo_ = 0;
  unsigned read_fbo_ = 0;
};

}  // namespace quorvantis::gpu::gl
