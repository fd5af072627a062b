// Identification, dispatch to every decoder and the preview finder on
// hostile bytes, under small limits: the kind decides which decoder runs,
// so one target reaches them all.

#include <cstddef>
#include <cstdint>
#include <span>

#include "quorvantis/raw/identify.h"
#include "quorvantis/raw/preview.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvantis::raw;
  const std::span bytes(data, size);
  const RawKind kind = identify(bytes);
  if (auto p = preview::embedded_preview(bytes)) {
    if (p->bytes.data() < data || p->bytes.data() + p->bytes.size() > data + size) __builtin_trap();
    if (p->width == 0 || p->height == 0) __builtin_trap();
  }
  Limits limits;
  limits.max_width = 4096;
  limits.max_height = 4096;
  limits.max_pixels = 1u << 20;
  limits.max_bytes = 16u << 20;
  auto sensor = decode(bytes, limits);
  if (!sensor) return 0;
  if (kind == RawKind::Unrecognised) __builtin_trap();
  if (sensor->data.size() < sensor->width * sensor->height * sensor->samples) __builtin_trap();
  return 0;
}
