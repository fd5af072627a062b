#pragma once
// The recording back end: a device without pixels. Every call is checked
// against the WebGPU rules our callers rely on, exactly as the gl back end
// checks them, and kept in a log of one line per operation, so tests can
// assert what a caller asked of the GPU. Errors and a loss can be injected.
//
// Log lines (one per event, in order):
//   "texture <label> <w>x<h>x<d> levels <n> <format>"
//   "write_texture <label> level <l> at <x>,<y> size <w>x<h> offset <o> row <bytes>"
//   "write_buffer <label> offset <o> size <n>"
//   "submit <encoder label>" then per command:
//   "  pass <label> target <texture label|surface> level <l> <load|clear>"
//   "    pipeline <label>", "    bind <i> <label>", "    scissor <x>,<y> <w>x<h>",
//   "    viewport <x>,<y> <w>x<h>", "    draw <n> <instances>"
//   "  copy <src label> level <l> at <x>,<y> -> <dst label> level <l> at <x>,<y> size <w>x<h>"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "quorvantis/gpu/gpu.h"

namespace quorvantis::gpu::recording {

struct Options {
  AdapterInfo adapter = {"Recording", 0, 0, DeviceType::Cpu, "recording", "", Backend::Noop};
  Limits limits = Limits::defaults();
  // Whether Rgba16Float qualifies for canvas tiles (render, copy, filter).
  bool half_float_tiles = true;
  // Capabilities that replace the defaults of a format, to stand for
  // devices that cannot render to or filter it.
  std::map<TextureFormat, TextureFormatFeatures> features;
};

class RecordingDevice final : public Device {
 public:
  explicit RecordingDevice(Options options = {});

  TextureFormatFeatures format_features(TextureFormat format) const override;

  const std::vector<std::string>& log() const { return log_; }
  void clear_log() { log_.clear(); }
  // Log lines starting with `prefix`.
  std::vector<std::string> lines(std::string_view prefix) const;

  // The next submission reports this error as the device would.
  void inject_error(Error error) { injected_ = std::move(error); }
  // Loses the device now; the callback runs at the next poll.
  void lose(DeviceLostReason reason, std::string message) { mark_lost(reason, std::move(message)); }
  std::uint64_t polls() const { return polls_; }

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
  Options options_;
  std::vector<std::string> log_;
  std::optional<Error> injected_;
  std::uint64_t polls_ = 0;
};

std::shared_ptr<RecordingDevice> create(Options options = {});

}  // namespace quorvantis::gpu::recording
