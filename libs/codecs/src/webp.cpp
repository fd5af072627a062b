// WebP route over libwebp: stills decode straight into our buffer, the
// first frame of an animation comes composited from the animation decoder,
// and the ICC, EXIF and XMP chunks come from the demuxer.

#include "quorvantis/codecs/webp.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "bytes.h"
#include "quorvantis/base/utf8.h"

namespace quorvantis::codecs::webp {
namespace {

std::string status_text(VP8StatusCode s) {
  switch (s) {
    case VP8_STATUS_OK:
      return "ok";
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "unsupported feature";
    case VP8_STATUS_SUSPENDED:
      return "suspended";
    case VP8_STATUS_USER_ABORT:
      return "user abort";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "not enough data";
  }
  return "unknown error";
}

CodecError malformed(std::string m) { return CodecError::malformed(Format::WebP, std::move(m)); }

struct DemuxDeleter {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct AnimDeleter {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

std::optional<std::vector<std::uint8_t>> demux_chunk(WebPDemuxer* demux, const char* fourcc, std::uint64_t max_alloc) {
  WebPChunkIterator it;
  if (!WebPDemuxGetChunk(demux, fourcc, 1, &it)) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> out;
  if (it.chunk.size <= max_alloc) out.emplace(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
  WebPDemuxReleaseChunkIterator(&it);
  return out;
}

}  // namespace

std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
  WebPBitstreamFeatures features;
  VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (status != VP8_STATUS_OK) return std::unexpected(malformed(status_text(status)));
  if (features.width <= 0 || features.height <= 0) return std::unexpected(malformed("invalid dimensions"));
  auto width = static_cast<std::uint32_t>(features.width), height = static_cast<std::uint32_t>(features.height);
  bool alpha = features.has_alpha != 0;
  std::uint32_t bpp = alpha ? 4 : 3;
  if (auto ok = options.limits.check_bytes(width, height, bpp); !ok) return std::unexpected(ok.error());
  std::uint64_t size = std::uint64_t{width} * height * bpp;
  ChannelLayout layout = alpha ? ChannelLayout::Rgba : ChannelLayout::Rgb;

  WebPData data{bytes.data(), bytes.size()};
  std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
  std::uint32_t frames = demux ? WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT) : 1;

  std::vector<std::uint8_t> pixels;
  if (features.has_animation) {
    // The animation decoder keeps a canvas and the previous frame of its own.
    if (auto ok = detail::check_memory(std::uint64_t{width} * height * 8); !ok) return std::unexpected(ok.error());
    WebPAnimDecoderOptions anim_options;
    if (!WebPAnimDecoderOptionsInit(&anim_options)) return std::unexpected(malformed("invalid parameter"));
    anim_options.color_mode = MODE_RGBA;
    anim_options.use_threads = 0;
    std::unique_ptr<WebPAnimDecoder, AnimDeleter> anim(WebPAnimDecoderNew(&data, &anim_options));
    if (!anim) return std::unexpected(malformed("bitstream error"));
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(anim.get(), &info) || info.canvas_width != width || info.canvas_height != height)
      return std::unexpected(malformed("bitstream error"));
    frames = info.frame_count;
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(anim.get(), &canvas, &timestamp)) return std::unexpected(malformed("bitstream error"));
    auto buffer = detail::pixel_buffer(size);
    if (!buffer) return std::unexpected(buffer.error());
    pixels = std::move(*buffer);
    std::size_t n = std::size_t{width} * height;
    if (alpha) {
      std::memcpy(pixels.data(), canvas, n * 4);
    } else {
      for (std::size_t i = 0; i < n; ++i) std::memcpy(&pixels[i * 3], &canvas[i * 4], 3);
    }
  } else {
    auto buffer = detail::pixel_buffer(size);
    if (!buffer) return std::unexpected(buffer.error());
    pixels = std::move(*buffer);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return std::unexpected(malformed("invalid parameter"));
    config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels.data();
    config.output.u.RGBA.stride = static_cast<int>(width * bpp);
    config.output.u.RGBA.size = pixels.size();
    status = WebPDecode(bytes.data(), bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return std::unexpected(malformed(status_text(status)));
  }

  auto image = Image::from_raw(width, height, layout, SampleType::U8, std::move(pixels));
  if (!image) return image;
  if (demux) {
    std::uint64_t max_alloc = options.limits.max_alloc;
    image->icc = demux_chunk(demux.get(), "ICCP", max_alloc);
    image->metadata.exif = demux_chunk(demux.get(), "EXIF", max_alloc);
    auto xmp = demux_chunk(demux.get(), "XMP ", max_alloc);
    if (xmp && base::utf8::is_valid(*xmp)) image->metadata.xmp = std::move(xmp);
  }
  if (features.has_animation && frames >= 2) image->warnings.push_back(DecodeWarning{warning::FirstFrame{frames}});
  return image;
}

}  // namespace quorvantis::codecs::webp
