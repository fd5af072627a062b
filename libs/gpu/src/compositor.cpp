#include "quorvantis/gpu/compositor.h"

namespace quorvantis::gpu {

std::optional<Unsupported> plan_refusal(const doc::Document&) { return Unsupported{std::string(kCompositorNotBuilt)}; }

std::expected<Compositor, Unsupported> Compositor::try_new_with_format(Device&, TextureFormat) {
  return std::unexpected(Unsupported{std::string(kCompositorNotBuilt)});
}

TextureFormat Compositor::preferred_acc_format(const Device& device) {
  const TextureFormatFeatures f = device.format_features(TextureFormat::Rgba32Float);
  return (f.allowed_usages & TextureUsage::RenderAttachment) ? TextureFormat::Rgba32Float : TextureFormat::Rgba16Float;
}

std::uint64_t Compositor::working_set(const doc::Document&, const geom::Rect& rect) const { return rect.area() * 16; }

std::optional<Unsupported> Compositor::supports(const doc::Document& document) const { return plan_refusal(document); }

std::expected<Stats, Unsupported> Compositor::encode_inner(Device&, CommandEncoder&, const doc::Document& document,
                                                           const geom::Rect&, const ChunkFn&, bool) {
  return std::unexpected(*plan_refusal(document));
}

void Compositor::forget_doc(std::uint64_t) {}

}  // namespace quorvantis::gpu
