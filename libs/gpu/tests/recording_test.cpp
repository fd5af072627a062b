#include "quorvantis/gpu/recording.h"

#include <gtest/gtest.h>

namespace quorvantis::gpu {
namespace {

struct Fixture {
  std::shared_ptr<recording::RecordingDevice> device = recording::create();
  std::vector<Error> errors;
  Fixture() {
    device->on_uncaptured_error([this](const Error& e) { errors.push_back(e); });
  }
  TextureRef texture(std::uint32_t w, std::uint32_t h, std::uint32_t levels, std::uint32_t usage,
                     TextureFormat f = TextureFormat::Rgba8Unorm) {
    return device->create_texture({"t", {w, h, 1}, levels, 1, TextureDimension::D2, f, usage});
  }
};

constexpr std::uint32_t kAll =
    TextureUsage::CopySrc | TextureUsage::CopyDst | TextureUsage::TextureBinding | TextureUsage::RenderAttachment;

TEST(Recording, TextureRules) {
  Fixture f;
  struct Case {
    const char* name;
    TextureDescriptor desc;
    bool ok;
  } cases[] = {
      {"full chain", {"a", {10, 3, 1}, 4, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm, kAll}, true},
      {"one level too many", {"b", {10, 3, 1}, 5, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm, kAll}, false},
      {"empty", {"c", {0, 3, 1}, 1, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm, kAll}, false},
      {"no usage", {"d", {4, 4, 1}, 1, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm, 0}, false},
      {"over the limit", {"e", {8193, 4, 1}, 1, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm, kAll}, false},
      {"3-D attachment", {"f", {4, 4, 4}, 1, 1, TextureDimension::D3, TextureFormat::Rgba8Unorm, kAll}, false},
      {"3-D table", {"g", {33, 33, 33}, 1, 1, TextureDimension::D3, TextureFormat::Rgba8Unorm,
                     TextureUsage::CopyDst | TextureUsage::TextureBinding}, true},
  };
  for (const Case& c : cases) {
    f.errors.clear();
    auto t = f.device->create_texture(c.desc);
    EXPECT_EQ(t->valid, c.ok) << c.name;
    EXPECT_EQ(f.errors.empty(), c.ok) << c.name;
  }
}

TEST(Recording, WriteTextureChecksExtentsAndBytes) {
  Fixture f;
  auto t = f.texture(8, 8, 1, TextureUsage::CopyDst | TextureUsage::TextureBinding);
  std::vector<std::uint8_t> bytes(8 * 8 * 4);
  f.device->queue().write_texture({t, 0, {0, 0, 0}}, bytes, {0, 32, 8}, {8, 8, 1});
  EXPECT_TRUE(f.errors.empty());
  f.device->queue().write_texture({t, 0, {4, 4, 0}}, bytes, {0, 32, 8}, {8, 8, 1});  // outside
  f.device->queue().write_texture({t, 0, {0, 0, 0}}, bytes, {4, 32, 8}, {8, 8, 1});  // past the bytes
  f.device->queue().write_texture({t, 0, {0, 0, 0}}, bytes, {0, 16, 8}, {8, 8, 1});  // short rows
  f.device->queue().write_texture({t, 1, {0, 0, 0}}, bytes, {0, 16, 4}, {4, 4, 1});  // no such level
  EXPECT_EQ(f.errors.size(), 4u);
  EXPECT_EQ(f.device->lines("write_texture").size(), 1u);
}

TEST(Recording, PassMaySampleOtherLevelsButNotTheOneItWrites) {
  Fixture f;
  auto t = f.texture(8, 8, 4, kAll);
  auto layout = f.device->create_bind_group_layout(
      {"l", {{0, ShaderStage::Fragment, TextureBindingLayout{}}, {1, ShaderStage::Fragment, SamplerBindingLayout{}}}});
  auto sampler = f.device->create_sampler({"s"});
  auto pl = f.device->create_pipeline_layout({"pl", {layout}});
  auto module = f.device->create_shader_module(
      {"m", "void vs() {}\nvoid fs() {}\n", {{"src", 0, 0, std::pair<std::uint32_t, std::uint32_t>{0, 1}}}});
  auto pipeline = f.device->create_render_pipeline({"p", pl, module, "vs", "fs", {TextureFormat::Rgba8Unorm}});
  ASSERT_TRUE(f.errors.empty());
  auto draw = [&](std::uint32_t sampled_base, std::uint32_t sampled_count, std::uint32_t target) {
    auto bg = f.device->create_bind_group(
        {"bg", layout, {{0, f.device->create_view(t, {"", sampled_base, sampled_count})}, {1, sampler}}});
    CommandEncoder enc("e");
    {
      auto pass = enc.begin_render_pass({"pass", {f.device->create_view(t, {"", target, 1})}});
      pass.set_pipeline(pipeline);
      pass.set_bind_group(0, bg);
      pass.set_scissor_rect(0, 0, 8 >> target, 8 >> target);
      pass.draw(3);
    }
    f.errors.clear();
    f.device->queue().submit({enc.finish()});
    return f.errors.empty();
  };
  EXPECT_TRUE(draw(0, 1, 1));
  EXPECT_FALSE(draw(0, 0, 1));  // every level, the target's included
  EXPECT_FALSE(draw(1, 1, 1));
  // A scissor larger than the level.
  auto bg = f.device->create_bind_group({"bg", layout, {{0, f.device->create_view(t, {"", 0, 1})}, {1, sampler}}});
  CommandEncoder enc("e");
  {
    auto pass = enc.begin_render_pass({"pass", {f.device->create_view(t, {"", 1, 1})}});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, bg);
    pass.set_scissor_rect(0, 0, 5, 4);
    pass.draw(3);
  }
  f.errors.clear();
  f.device->queue().submit({enc.finish()});
  EXPECT_EQ(f.errors.size(), 1u);
}

TEST(Recording, BindGroupsMatchTheirLayout) {
  Fixture f;
  auto layout = f.device->create_bind_group_layout(
      {"l", {{0, ShaderStage::Fragment, TextureBindingLayout{TextureSampleType::FloatFilterable, ViewDimension::D2}},
             {1, ShaderStage::Fragment, BufferBindingLayout{false, 16}}}});
  auto ok_tex = f.texture(4, 4, 1, TextureUsage::TextureBinding);
  auto f32 = f.texture(4, 4, 1, TextureUsage::TextureBinding, TextureFormat::Rgba32Float);
  auto ubo = f.device->create_buffer({"u", 16, BufferUsage::Uniform | BufferUsage::CopyDst});
  auto small = f.device->create_buffer({"u8", 8, BufferUsage::Uniform});
  f.device->create_bind_group({"ok", layout, {{0, f.device->create_view(ok_tex)}, {1, BufferBinding{ubo}}}});
  EXPECT_TRUE(f.errors.empty());
  f.device->create_bind_group({"unfilterable", layout, {{0, f.device->create_view(f32)}, {1, BufferBinding{ubo}}}});
  f.device->create_bind_group({"too small", layout, {{0, f.device->create_view(ok_tex)}, {1, BufferBinding{small}}}});
  f.device->create_bind_group({"missing", layout, {{0, f.device->create_view(ok_tex)}}});
  EXPECT_EQ(f.errors.size(), 3u);
}

TEST(Recording, ErrorScopesAndInjectedFaults) {
  Fixture f;
  f.device->push_error_scope(ErrorFilter::Validation);
  f.texture(0, 0, 1, kAll);
  auto e = f.device->pop_error_scope();
  ASSERT_TRUE(e);
  EXPECT_TRUE(f.errors.empty());
  f.device->inject_error({ErrorFilter::OutOfMemory, "Out of Memory"});
  f.device->queue().submit({CommandEncoder("x").finish()});
  ASSERT_EQ(f.errors.size(), 1u);
  EXPECT_EQ(f.errors[0].kind, ErrorFilter::OutOfMemory);
  bool told = false;
  f.device->set_device_lost_callback([&](DeviceLostReason r, const std::string&) { told = r == DeviceLostReason::Destroyed; });
  f.device->lose(DeviceLostReason::Destroyed, "");
  EXPECT_FALSE(told);
  (void)f.device->poll(false);
  EXPECT_TRUE(told);
  EXPECT_EQ(f.device->poll(true, 99).error(), PollError::WrongSubmissionIndex);
}

}  // namespace
}  // namespace quorvantis::gpu
