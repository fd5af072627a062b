#include "quorvantis/gpu/gl.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "quorvantis/base/log.h"

namespace quorvantis::gpu::gl {

namespace {
constexpr std::string_view kTarget = "quorvantis_gpu::gl";

struct GlFormat {
  GLint internal;
  GLenum format;
  GLenum type;
};

GlFormat gl_format(TextureFormat f) {
  switch (f) {
    case TextureFormat::Rgba8Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TextureFormat::Rgba8UnormSrgb: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TextureFormat::Bgra8Unorm: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
    case TextureFormat::Bgra8UnormSrgb: return {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE};
    case TextureFormat::Rgba16Float: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    case TextureFormat::Rgba32Float: return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
    case TextureFormat::R32Float: return {GL_R32F, GL_RED, GL_FLOAT};
    case TextureFormat::R16Float: return {GL_R16F, GL_RED, GL_HALF_FLOAT};
    case TextureFormat::R8Unorm: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
  }
  return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
}

struct GlTexture : Native {
  GLuint name = 0;
  GLenum target = GL_TEXTURE_2D;
  // The level range last pinned, so rebinding the same view costs nothing.
  std::uint32_t base = 0, max = 1000;
  ~GlTexture() override { glDeleteTextures(1, &name); }
};
struct GlBuffer : Native {
  GLuint name = 0;
  ~GlBuffer() override { glDeleteBuffers(1, &name); }
};
struct GlSampler : Native {
  GLuint name = 0;
  ~GlSampler() override { glDeleteSamplers(1, &name); }
};
struct TexSlot {
  GLint unit;
  std::uint32_t group, binding;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> sampler;
};
struct UboSlot {
  GLuint point;
  std::uint32_t group, binding;
};
struct GlPipeline : Native {
  GLuint program = 0;
  std::vector<TexSlot> textures;
  std::vector<UboSlot> ubos;
  ~GlPipeline() override { glDeleteProgram(program); }
};

template <class T>
T* native(const std::unique_ptr<Native>& n) {
  return static_cast<T*>(n.get());
}

bool has_extension(std::string_view name) {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i)
    if (name == reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)))) return true;
  return false;
}

std::string gl_string(GLenum what) {
  const auto* s = reinterpret_cast<const char*>(glGetString(what));
  return s ? s : "";
}

GLenum address(AddressMode m) {
  return m == AddressMode::Repeat ? GL_REPEAT : m == AddressMode::MirrorRepeat ? GL_MIRRORED_REPEAT : GL_CLAMP_TO_EDGE;
}

GLenum blend_factor(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero: return GL_ZERO;
    case BlendFactor::One: return GL_ONE;
    case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::DstAlpha: return GL_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
  }
  return GL_ONE;
}

std::expected<GLuint, std::string> compile(GLenum stage, const std::string& text) {
  GLuint s = glCreateShader(stage);
  const char* src = text.c_str();
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (ok) return s;
  GLint len = 0;
  glGetShaderiv(s, GL_INFO_LOG_LENGTH, &len);
  std::string log(static_cast<std::size_t>(std::max(len, 1)), '\0');
  glGetShaderInfoLog(s, len, nullptr, log.data());
  glDeleteShader(s);
  return std::unexpected(log);
}

std::string stage_text(const ShaderModuleDescriptor& m, bool vertex, const std::string& entry) {
  return std::string("#version 330 core\n") + (vertex ? "#define QV_VERTEX 1\n" : "#define QV_FRAGMENT 1\n") + m.glsl +
         "\nvoid main() { " + entry + "(); }\n";
}

}  // namespace

bool is_software_renderer(std::string_view renderer) {
  return renderer.find("llvmpipe") != std::string_view::npos || renderer.find("softpipe") != std::string_view::npos ||
         renderer.find("Software Rasterizer") != std::string_view::npos;
}

AdapterInfo current_adapter() {
  AdapterInfo a;
  a.name = gl_string(GL_RENDERER);
  a.driver = gl_string(GL_VENDOR);
  a.driver_info = gl_string(GL_VERSION);
  a.backend = Backend::Gl;
  a.device_type = is_software_renderer(a.name) ? DeviceType::Cpu : DeviceType::Other;
  return a;
}

Limits current_limits() {
  Limits l = Limits::downlevel_webgl2_defaults();
  GLint max2d = 0, max3d = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max2d);
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &max3d);
  if (max2d > 0) l.max_texture_dimension_2d = l.max_texture_dimension_1d = static_cast<std::uint32_t>(max2d);
  if (max3d > 0) l.max_texture_dimension_3d = static_cast<std::uint32_t>(max3d);
  GLint ubo = 0, align = 0;
  glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &ubo);
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &align);
  if (ubo > 0) l.max_uniform_buffer_binding_size = static_cast<std::uint64_t>(ubo);
  if (align > 0) l.min_uniform_buffer_offset_alignment = std::max<std::uint32_t>(256, static_cast<std::uint32_t>(align));
  l.max_buffer_size = 256ull << 20;
  return l;
}

std::expected<std::shared_ptr<GlDevice>, std::string> create_device() {
  if (!glGetString(GL_VERSION) || !epoxy_is_desktop_gl() || epoxy_gl_version() < 33)
    return std::unexpected(std::string("no OpenGL 3.3 core context is current"));
  auto device = std::shared_ptr<GlDevice>(new GlDevice(current_adapter(), current_limits()));
  return device;
}

GlDevice::GlDevice(AdapterInfo adapter, Limits limits) : Device(std::move(adapter), limits) {
  debug_ = epoxy_gl_version() >= 43 || has_extension("GL_KHR_debug");
  copy_image_ = epoxy_gl_version() >= 43 || has_extension("GL_ARB_copy_image");
  robust_ = has_extension("GL_KHR_robustness") || has_extension("GL_ARB_robustness");
  glGenVertexArrays(1, &vao_);
  glGenFramebuffers(1, &fbo_);
  glGenFramebuffers(1, &read_fbo_);
}

GlDevice::~GlDevice() {
  glDeleteVertexArrays(1, &vao_);
  glDeleteFramebuffers(1, &fbo_);
  glDeleteFramebuffers(1, &read_fbo_);
}

TextureFormatFeatures GlDevice::format_features(TextureFormat format) const {
  using namespace TextureUsage;
  const std::uint32_t all = CopySrc | CopyDst | TextureBinding | RenderAttachment;
  switch (format) {
    // GL 3.3 core renders to and filters half floats; 32-bit floats render
    // but filtering them is an extension WebGPU does not assume.
    case TextureFormat::Rgba32Float:
    case TextureFormat::R32Float: return {all, false};
    default: return {all, true};
  }
}

void GlDevice::check_gl_errors(std::string_view what) {
  GLenum e = glGetError();
  if (e == GL_NO_ERROR) return;
  std::string codes;
  for (int i = 0; e != GL_NO_ERROR && i < 8; ++i, e = glGetError()) {
    char buf[16];
    std::snprintf(buf, sizeof buf, " 0x%04X", e);
    codes += buf;
  }
  report({e == GL_OUT_OF_MEMORY ? ErrorFilter::OutOfMemory : ErrorFilter::Internal,
          "OpenGL error" + codes + " in " + std::string(what)});
}

void GlDevice::do_create_texture(Texture& t) {
  auto n = std::make_unique<GlTexture>();
  const TextureDescriptor& d = t.desc;
  n->target = d.dimension == TextureDimension::D3 ? GL_TEXTURE_3D : GL_TEXTURE_2D;
  glGenTextures(1, &n->name);
  glBindTexture(n->target, n->name);
  const GlFormat f = gl_format(d.format);
  for (std::uint32_t i = 0; i < d.mip_level_count; ++i) {
    const Extent3d s = mip_level_size(d, i);
    if (n->target == GL_TEXTURE_3D)
      glTexImage3D(GL_TEXTURE_3D, static_cast<GLint>(i), f.internal, static_cast<GLsizei>(s.width),
                   static_cast<GLsizei>(s.height), static_cast<GLsizei>(s.depth_or_array_layers), 0, f.format, f.type,
                   nullptr);
    else
      glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), f.internal, static_cast<GLsizei>(s.width),
                   static_cast<GLsizei>(s.height), 0, f.format, f.type, nullptr);
  }
  glTexParameteri(n->target, GL_TEXTURE_BASE_LEVEL, 0);
  glTexParameteri(n->target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(d.mip_level_count - 1));
  n->base = 0;
  n->max = d.mip_level_count - 1;
  if (debug_ && !d.label.empty()) glObjectLabel(GL_TEXTURE, n->name, static_cast<GLsizei>(d.label.size()), d.label.data());
  t.native = std::move(n);
  check_gl_errors("create_texture `" + d.label + "`");
}

namespace {
// A buffer that is only ever copied from stays in client memory (its
// `shadow`): copies upload straight from it, with no driver buffer to
// allocate and fill on the way.
bool client_side(const Buffer& b) { return (b.desc.usage & ~(BufferUsage::CopySrc | BufferUsage::MapWrite)) == 0; }
}  // namespace

void GlDevice::do_create_buffer(Buffer& b) {
  auto n = std::make_unique<GlBuffer>();
  if (client_side(b)) {
    b.native = std::move(n);
    return;
  }
  glGenBuffers(1, &n->name);
  glBindBuffer(GL_UNIFORM_BUFFER, n->name);
  glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(b.desc.size), nullptr, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_UNIFORM_BUFFER, 0);
  if (debug_ && !b.desc.label.empty())
    glObjectLabel(GL_BUFFER, n->name, static_cast<GLsizei>(b.desc.label.size()), b.desc.label.data());
  b.native = std::move(n);
  check_gl_errors("create_buffer `" + b.desc.label + "`");
}

void GlDevice::do_create_sampler(Sampler& s) {
  auto n = std::make_unique<GlSampler>();
  const SamplerDescriptor& d = s.desc;
  glGenSamplers(1, &n->name);
  glSamplerParameteri(n->name, GL_TEXTURE_WRAP_S, static_cast<GLint>(address(d.address_mode_u)));
  glSamplerParameteri(n->name, GL_TEXTURE_WRAP_T, static_cast<GLint>(address(d.address_mode_v)));
  glSamplerParameteri(n->name, GL_TEXTURE_WRAP_R, static_cast<GLint>(address(d.address_mode_w)));
  glSamplerParameteri(n->name, GL_TEXTURE_MAG_FILTER, d.mag_filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
  const bool lin = d.min_filter == FilterMode::Linear, mlin = d.mipmap_filter == FilterMode::Linear;
  const GLint min = lin ? (mlin ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                        : (mlin ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
  glSamplerParameteri(n->name, GL_TEXTURE_MIN_FILTER, min);
  glSamplerParameterf(n->name, GL_TEXTURE_MIN_LOD, d.lod_min_clamp);
  glSamplerParameterf(n->name, GL_TEXTURE_MAX_LOD, d.lod_max_clamp);
  s.native = std::move(n);
  check_gl_errors("create_sampler `" + d.label + "`");
}

void GlDevice::do_create_render_pipeline(RenderPipeline& p) {
  const ShaderModuleDescriptor& m = p.desc.module->desc;
  auto vs = compile(GL_VERTEX_SHADER, stage_text(m, true, p.desc.vertex_entry));
  auto fs = compile(GL_FRAGMENT_SHADER, stage_text(m, false, p.desc.fragment_entry));
  if (!vs || !fs) {
    if (vs) glDeleteShader(*vs);
    if (fs) glDeleteShader(*fs);
    p.valid = false;
    report({ErrorFilter::Validation, "render pipeline `" + p.desc.label + "`: shader module `" + m.label +
                                         "` does not compile: " + (vs ? fs.error() : vs.error())});
    return;
  }
  auto n = std::make_unique<GlPipeline>();
  n->program = glCreateProgram();
  glAttachShader(n->program, *vs);
  glAttachShader(n->program, *fs);
  glBindFragDataLocation(n->program, 0, "qv_out");
  glLinkProgram(n->program);
  glDeleteShader(*vs);
  glDeleteShader(*fs);
  GLint ok = 0;
  glGetProgramiv(n->program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetProgramInfoLog(n->program, sizeof log, nullptr, log);
    p.valid = false;
    report({ErrorFilter::Validation, "render pipeline `" + p.desc.label + "` does not link: " + log});
    return;
  }
  glUseProgram(n->program);
  GLint unit = 0;
  GLuint point = 0;
  for (const GlslBinding& b : m.bindings) {
    const GLuint block = glGetUniformBlockIndex(n->program, b.name.c_str());
    if (block != GL_INVALID_INDEX) {
      glUniformBlockBinding(n->program, block, point);
      n->ubos.push_back({point++, b.group, b.binding});
      continue;
    }
    const GLint loc = glGetUniformLocation(n->program, b.name.c_str());
    if (loc < 0) continue;  // declared but unused by these two entries
    glUniform1i(loc, unit);
    n->textures.push_back({unit++, b.group, b.binding, b.sampler});
  }
  glUseProgram(0);
  if (debug_ && !p.desc.label.empty())
    glObjectLabel(GL_PROGRAM, n->program, static_cast<GLsizei>(p.desc.label.size()), p.desc.label.data());
  p.native = std::move(n);
  check_gl_errors("create_render_pipeline `" + p.desc.label + "`");
}

void GlDevice::do_write_texture(const ImageCopyTexture& dst, std::span<const std::uint8_t> bytes,
                                const TextureDataLayout& layout, const Extent3d& size) {
  auto* t = native<GlTexture>(dst.texture->native);
  if (!t) return;
  const GlFormat f = gl_format(dst.texture->desc.format);
  const std::uint32_t tb = texel_bytes(dst.texture->desc.format);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glBindTexture(t->target, t->name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(layout.bytes_per_row ? layout.bytes_per_row / tb : 0));
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, static_cast<GLint>(layout.rows_per_image));
  const std::uint8_t* src = bytes.data() + layout.offset;
  if (t->target == GL_TEXTURE_3D)
    glTexSubImage3D(GL_TEXTURE_3D, static_cast<GLint>(dst.mip_level), static_cast<GLint>(dst.origin.x),
                    static_cast<GLint>(dst.origin.y), static_cast<GLint>(dst.origin.z),
                    static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height),
                    static_cast<GLsizei>(size.depth_or_array_layers), f.format, f.type, src);
  else
    glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(dst.mip_level), static_cast<GLint>(dst.origin.x),
                    static_cast<GLint>(dst.origin.y), static_cast<GLsizei>(size.width),
                    static_cast<GLsizei>(size.height), f.format, f.type, src);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
  check_gl_errors("write_texture `" + dst.texture->desc.label + "`");
}

void GlDevice::do_write_buffer(Buffer& b, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  auto* n = native<GlBuffer>(b.native);
  if (!n) return;
  if (n->name == 0) {
    if (bytes.data() == b.shadow.data()) return;  // the mapped range itself, at unmap
    if (b.shadow.size() < b.desc.size) b.shadow.resize(b.desc.size);
    std::copy(bytes.begin(), bytes.end(), b.shadow.begin() + static_cast<std::ptrdiff_t>(offset));
    return;
  }
  glBindBuffer(GL_UNIFORM_BUFFER, n->name);
  glBufferSubData(GL_UNIFORM_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes.size()), bytes.data());
  glBindBuffer(GL_UNIFORM_BUFFER, 0);
  check_gl_errors("write_buffer `" + b.desc.label + "`");
}

void GlDevice::run_pass(const RenderPassRecord& pass) {
  const RenderPassColorAttachment& c = pass.desc.color;
  std::uint32_t tw = pass.desc.surface_size.width, th = pass.desc.surface_size.height;
  if (c.view) {
    auto* t = native<GlTexture>(c.view->texture->native);
    if (!t) return;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->name,
                           static_cast<GLint>(c.view->base_mip_level));
    const Extent3d s = mip_level_size(c.view->texture->desc, c.view->base_mip_level);
    tw = s.width;
    th = s.height;
  } else if (auto* st = surface_ ? native<GlTexture>(surface_->native) : nullptr) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, st->name, 0);
  } else {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_FRAMEBUFFER_SRGB);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  if (c.load == LoadOp::Clear) {
    glDisable(GL_SCISSOR_TEST);
    glClearColor(static_cast<float>(c.clear_value.r), static_cast<float>(c.clear_value.g),
                 static_cast<float>(c.clear_value.b), static_cast<float>(c.clear_value.a));
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glEnable(GL_SCISSOR_TEST);
  // GL counts rows from the bottom; our targets count from the top. Passes
  // into textures keep texel rows as they are, so a texture's row 0 is GL's
  // row 0; only the window flips.
  const bool flip = !c.view;
  auto scissor = [&](const ScissorRect& r) {
    const GLint y = flip ? static_cast<GLint>(th) - static_cast<GLint>(r.y + r.height) : static_cast<GLint>(r.y);
    glScissor(static_cast<GLint>(r.x), y, static_cast<GLsizei>(r.width), static_cast<GLsizei>(r.height));
  };
  auto viewport = [&](const Viewport& v) {
    const float y = flip ? static_cast<float>(th) - (v.y + v.height) : v.y;
    glViewport(static_cast<GLint>(v.x), static_cast<GLint>(y), static_cast<GLsizei>(v.width),
               static_cast<GLsizei>(v.height));
  };
  scissor({0, 0, tw, th});
  viewport({0, 0, static_cast<float>(tw), static_cast<float>(th), 0, 1});
  glBindVertexArray(vao_);
  const RenderPipeline* pipeline = nullptr;
  std::map<std::uint32_t, const command::SetBindGroup*> groups;
  for (const PassCommand& pc : pass.commands) {
    if (const auto* sp = std::get_if<command::SetPipeline>(&pc)) {
      pipeline = sp->pipeline.get();
      auto* n = native<GlPipeline>(pipeline->native);
      glUseProgram(n ? n->program : 0);
      const auto& blend = pipeline->desc.target.blend;
      if (blend) {
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFuncSeparate(blend_factor(blend->color.src_factor), blend_factor(blend->color.dst_factor),
                            blend_factor(blend->alpha.src_factor), blend_factor(blend->alpha.dst_factor));
      } else {
        glDisable(GL_BLEND);
      }
      const std::uint32_t m = pipeline->desc.target.write_mask;
      glColorMask(m & 1, (m >> 1) & 1, (m >> 2) & 1, (m >> 3) & 1);
    } else if (const auto* sb = std::get_if<command::SetBindGroup>(&pc)) {
      groups[sb->index] = sb;
    } else if (const auto* ss = std::get_if<command::SetScissor>(&pc)) {
      scissor(ss->rect);
    } else if (const auto* sv = std::get_if<command::SetViewport>(&pc)) {
      viewport(sv->viewport);
    } else if (const auto* dr = std::get_if<command::Draw>(&pc)) {
      auto* n = pipeline ? native<GlPipeline>(pipeline->native) : nullptr;
      if (!n) continue;
      auto resource = [&](std::uint32_t g, std::uint32_t b) -> std::pair<const BindingResource*, std::uint64_t> {
        auto it = groups.find(g);
        if (it == groups.end()) return {nullptr, 0};
        std::size_t k = 0;
        std::uint64_t dyn = 0;
        for (const auto& e : it->second->group->desc.layout->desc.entries) {
          const auto* bl = std::get_if<BufferBindingLayout>(&e.type);
          const bool dynamic = bl && bl->has_dynamic_offset;
          if (e.binding == b && dynamic && k < it->second->dynamic_offsets.size()) dyn = it->second->dynamic_offsets[k];
          if (dynamic) ++k;
        }
        for (const auto& e : it->second->group->desc.entries)
          if (e.binding == b) return {&e.resource, dyn};
        return {nullptr, 0};
      };
      for (const UboSlot& u : n->ubos) {
        auto [r, dyn] = resource(u.group, u.binding);
        const auto* bb = r ? std::get_if<BufferBinding>(r) : nullptr;
        auto* buf = bb && bb->buffer ? native<GlBuffer>(bb->buffer->native) : nullptr;
        if (!buf) continue;
        const std::uint64_t size = bb->size ? bb->size : bb->buffer->desc.size - bb->offset;
        glBindBufferRange(GL_UNIFORM_BUFFER, u.point, buf->name, static_cast<GLintptr>(bb->offset + dyn),
                          static_cast<GLsizeiptr>(size));
      }
      for (const TexSlot& s : n->textures) {
        auto [r, dyn] = resource(s.group, s.binding);
        const auto* tv = r ? std::get_if<TextureViewRef>(r) : nullptr;
        auto* t = tv && *tv ? native<GlTexture>((*tv)->texture->native) : nullptr;
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(s.unit));
        if (!t) continue;
        glBindTexture(t->target, t->name);
        // GL 3.3 has no texture views: pin the view's levels on the texture.
        const std::uint32_t base = (*tv)->base_mip_level, max = base + (*tv)->mip_level_count - 1;
        if (t->base != base) glTexParameteri(t->target, GL_TEXTURE_BASE_LEVEL, static_cast<GLint>(t->base = base));
        if (t->max != max) glTexParameteri(t->target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(t->max = max));
        GLuint sampler = 0;
        if (s.sampler) {
          auto [sr, unused] = resource(s.sampler->first, s.sampler->second);
          const auto* sref = sr ? std::get_if<SamplerRef>(sr) : nullptr;
          if (sref && *sref)
            if (auto* gs = native<GlSampler>((*sref)->native)) sampler = gs->name;
        }
        glBindSampler(static_cast<GLuint>(s.unit), sampler);
      }
      glDrawArraysInstanced(GL_TRIANGLES, 0, static_cast<GLsizei>(dr->vertex_count),
                            static_cast<GLsizei>(dr->instance_count));
    }
  }
  for (GLuint u = 0; u < 8; ++u) glBindSampler(u, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(0);
  glUseProgram(0);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void GlDevice::run_copy(const CopyTextureToTexture& copy) {
  auto* s = native<GlTexture>(copy.src.texture->native);
  auto* d = native<GlTexture>(copy.dst.texture->native);
  if (!s || !d) return;
  if (copy_image_) {
    glCopyImageSubData(s->name, s->target, static_cast<GLint>(copy.src.mip_level), static_cast<GLint>(copy.src.origin.x),
                       static_cast<GLint>(copy.src.origin.y), static_cast<GLint>(copy.src.origin.z), d->name, d->target,
                       static_cast<GLint>(copy.dst.mip_level), static_cast<GLint>(copy.dst.origin.x),
                       static_cast<GLint>(copy.dst.origin.y), static_cast<GLint>(copy.dst.origin.z),
                       static_cast<GLsizei>(copy.size.width), static_cast<GLsizei>(copy.size.height),
                       static_cast<GLsizei>(copy.size.depth_or_array_layers));
    return;
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, read_fbo_);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->name,
                         static_cast<GLint>(copy.src.mip_level));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d->name,
                         static_cast<GLint>(copy.dst.mip_level));
  glDisable(GL_SCISSOR_TEST);
  const auto sx = static_cast<GLint>(copy.src.origin.x), sy = static_cast<GLint>(copy.src.origin.y);
  const auto dx = static_cast<GLint>(copy.dst.origin.x), dy = static_cast<GLint>(copy.dst.origin.y);
  const auto w = static_cast<GLint>(copy.size.width), h = static_cast<GLint>(copy.size.height);
  glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void GlDevice::run_buffer_copy(const CopyBufferToTexture& copy) {
  auto* b = native<GlBuffer>(copy.buffer->native);
  auto* t = native<GlTexture>(copy.dst.texture->native);
  if (!b || !t) return;
  const GlFormat f = gl_format(copy.dst.texture->desc.format);
  const std::uint8_t* client = b->name == 0 ? copy.buffer->shadow.data() : nullptr;
  if (copy.size.width == 0 || copy.size.height == 0) return;
  if (b->name == 0 && copy.layout.offset + std::uint64_t{copy.layout.bytes_per_row} * (copy.size.height - 1) +
                              std::uint64_t{copy.size.width} * texel_bytes(copy.dst.texture->desc.format) >
                          copy.buffer->shadow.size())
    return;
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, b->name);
  glBindTexture(t->target, t->name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH,
                static_cast<GLint>(copy.layout.bytes_per_row / texel_bytes(copy.dst.texture->desc.format)));
  glTexSubImage2D(t->target, static_cast<GLint>(copy.dst.mip_level), static_cast<GLint>(copy.dst.origin.x),
                  static_cast<GLint>(copy.dst.origin.y), static_cast<GLsizei>(copy.size.width),
                  static_cast<GLsizei>(copy.size.height), f.format, f.type,
                  client ? static_cast<const void*>(client + copy.layout.offset)
                         : reinterpret_cast<const void*>(static_cast<std::uintptr_t>(copy.layout.offset)));
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

void GlDevice::do_submit(const CommandBuffer& buffer) {
  for (const Command& c : buffer.commands) {
    if (const auto* p = std::get_if<RenderPassRecord>(&c)) run_pass(*p);
    else if (const auto* cp = std::get_if<CopyTextureToTexture>(&c)) run_copy(*cp);
    else if (const auto* bc = std::get_if<CopyBufferToTexture>(&c)) run_buffer_copy(*bc);
  }
  check_gl_errors("submit `" + buffer.label + "`");
}

bool GlDevice::do_poll(bool wait) {
  if (wait) glFinish();
  else glFlush();
  if (robust_ && glGetGraphicsResetStatus() != GL_NO_ERROR) return true;
  return false;
}

std::vector<std::uint8_t> read_texture(Device& device, const TextureRef& texture, std::uint32_t level) {
  (void)device;
  auto* t = native<GlTexture>(texture->native);
  if (!t || texture->desc.dimension != TextureDimension::D2) return {};
  const Extent3d s = mip_level_size(texture->desc, level);
  const GlFormat f = gl_format(texture->desc.format);
  std::vector<std::uint8_t> out(std::size_t(s.width) * s.height * texel_bytes(texture->desc.format));
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->name, static_cast<GLint>(level));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, static_cast<GLsizei>(s.width), static_cast<GLsizei>(s.height), f.format, f.type, out.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  return out;
}

std::vector<std::uint8_t> read_framebuffer(int x, int y, int width, int height) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  return out;
}

}  // namespace quorvantis::gpu::gl
