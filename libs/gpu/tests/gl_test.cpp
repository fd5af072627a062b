#include "quorvantis/gpu/gl.h"

#include <gtest/gtest.h>

#include "quorvantis/gpu/health.h"

namespace quorvantis::gpu::gl {
namespace {

constexpr std::uint32_t kAll =
    TextureUsage::CopySrc | TextureUsage::CopyDst | TextureUsage::TextureBinding | TextureUsage::RenderAttachment;

// A surfaceless llvmpipe context for the whole file.
class GlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto ctx = EglContext::create();
    if (!ctx) {
      error_ = ctx.error();
      return;
    }
    context_ = std::move(*ctx);
  }
  static void TearDownTestSuite() { context_.reset(); }
  void SetUp() override {
    if (!context_) GTEST_SKIP() << error_;
    auto d = create_device();
    ASSERT_TRUE(d) << d.error();
    device_ = *d;
    device_->on_uncaptured_error([this](const Error& e) { errors_.push_back(e.message); });
  }
  void TearDown() override { device_.reset(); }
  static inline std::unique_ptr<EglContext> context_;
  static inline std::string error_;
  std::shared_ptr<GlDevice> device_;
  std::vector<std::string> errors_;
};

TEST_F(GlTest, AdapterIsGlOnSoftware) {
  const AdapterInfo& a = device_->adapter_info();
  EXPECT_EQ(a.backend, Backend::Gl);
  EXPECT_EQ(a.device_type, a.name.find("llvmpipe") != std::string::npos ? DeviceType::Cpu : DeviceType::Other);
  EXPECT_GE(device_->limits().max_texture_dimension_2d, 2048u);
}

TEST_F(GlTest, WriteAndReadBackAcrossRowLengths) {
  auto t = device_->create_texture({"t", {3, 2, 1}, 1, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm, kAll});
  // A 5-texel-wide source whose texels 1..3 of two rows land in the texture.
  std::vector<std::uint8_t> src(5 * 2 * 4);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i);
  device_->queue().write_texture({t, 0, {0, 0, 0}}, src, {4, 20, 2}, {3, 2, 1});
  auto back = read_texture(*device_, t, 0);
  ASSERT_EQ(back.size(), 24u);
  EXPECT_EQ(back[0], 4);
  EXPECT_EQ(back[12], 24);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(GlTest, RenderPassSamplesOneLevelIntoTheNext) {
  // A 2x2 level 0 averaged into level 1 by a pass that samples only level 0.
  auto t = device_->create_texture({"t", {2, 2, 1}, 2, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm, kAll});
  const std::uint8_t px[] = {0, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255};
  device_->queue().write_texture({t, 0, {}}, px, {0, 8, 2}, {2, 2, 1});
  auto layout = device_->create_bind_group_layout(
      {"l", {{0, ShaderStage::Fragment, TextureBindingLayout{}}, {1, ShaderStage::Fragment, SamplerBindingLayout{}}}});
  auto module = device_->create_shader_module({"m", R"(
uniform sampler2D src;
#ifdef QV_VERTEX
out vec2 uv;
void vs() {
  uv = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(uv.x * 2.0 - 1.0, uv.y * 2.0 - 1.0, 0.0, 1.0);
}
#endif
#ifdef QV_FRAGMENT
in vec2 uv;
out vec4 qv_out;
void fs() { qv_out = textureLod(src, uv, 0.0); }
#endif
)",
                                               {{"src", 0, 0, std::pair<std::uint32_t, std::uint32_t>{0, 1}}}});
  auto pipeline = device_->create_render_pipeline(
      {"p", device_->create_pipeline_layout({"pl", {layout}}), module, "vs", "fs", {TextureFormat::Rgba8Unorm}});
  auto sampler = device_->create_sampler({"s", AddressMode::ClampToEdge, AddressMode::ClampToEdge,
                                          AddressMode::ClampToEdge, FilterMode::Linear, FilterMode::Linear});
  auto bg = device_->create_bind_group({"bg", layout, {{0, device_->create_view(t, {"", 0, 1})}, {1, sampler}}});
  CommandEncoder enc("mips");
  {
    auto pass = enc.begin_render_pass({"p", {device_->create_view(t, {"", 1, 1}), LoadOp::Clear}});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, bg);
    pass.draw(3);
  }
  device_->queue().submit({enc.finish()});
  auto back = read_texture(*device_, t, 1);
  ASSERT_EQ(back.size(), 4u);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[static_cast<std::size_t>(c)], 64, 1) << c;
  EXPECT_EQ(back[3], 255);
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(GlTest, CopiesAndCompileErrorsReachTheErrorPath) {
  auto a = device_->create_texture({"a", {4, 4, 1}, 1, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm, kAll});
  auto b = device_->create_texture({"b", {4, 4, 1}, 1, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm, kAll});
  std::vector<std::uint8_t> px(64, 7);
  device_->queue().write_texture({a, 0, {}}, px, {0, 16, 4}, {4, 4, 1});
  CommandEncoder enc("copy");
  enc.copy_texture_to_texture({a, 0, {1, 1, 0}}, {b, 0, {0, 0, 0}}, {2, 2, 1});
  device_->queue().submit({enc.finish()});
  auto back = read_texture(*device_, b, 0);
  EXPECT_EQ(back[0], 7);
  auto health = health::DeviceHealth::watch(*device_);
  auto module = device_->create_shader_module({"broken", "void vs() { nope; }\nvoid fs() {}\n", {}});
  auto layout = device_->create_pipeline_layout({"pl", {}});
  auto p = device_->create_render_pipeline({"p", layout, module, "vs", "fs", {TextureFormat::Rgba8Unorm}});
  EXPECT_FALSE(p->valid);
  ASSERT_TRUE(health->fault());
  EXPECT_EQ(health->fault()->kind, health::Fault::Kind::Error);
  EXPECT_TRUE(health->wait(*device_) == false);
}

}  // namespace
}  // namespace quorvantis::gpu::gl
