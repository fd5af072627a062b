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

// Whether the first partition of a lossy still can hold the modes of all
// its macroblocks. Every macroblock of a key frame codes its luma and chroma
// prediction modes there, and with the format's fixed probabilities for
// their first decisions that takes more than 1.6 bits however the encoder
// chose (encoders spend over 3 on a flat picture); libwebp refuses a frame
// whose first partition runs out, but only after decoding the rows before.
// The test allows one bit per macroblock and some bytes more, so it refuses
// only what libwebp would refuse. Files without a VP8 chunk pass.
bool first_partition_fits(std::span<const std::uint8_t> b) {
  for (std::size_t at = 12; b.size() >= 8 && at <= b.size() - 8;) {
    const std::uint32_t size = detail::le32(&b[at + 4]);
    if (std::memcmp(&b[at], "ANIM", 4) == 0) return true;
    if (std::memcmp(&b[at], "VP8 ", 4) == 0) {
      const std::size_t data = at + 8;
      const std::size_t payload = std::min<std::size_t>(size, b.size() - data);
      if (payload < 10) return true;  // libwebp judges it
      const std::uint32_t tag = b[data] | b[data + 1] << 8 | b[data + 2] << 16;
      const std::uint64_t first_partition = std::min<std::uint64_t>(tag >> 5, payload - 10);
      const std::uint64_t w = detail::le16(&b[data + 6]) & 0x3FFF, h = detail::le16(&b[data + 8]) & 0x3FFF;
      const std::uint64_t macroblocks = ((w + 15) / 16) * ((h + 15) / 16);
      return macroblocks <= 8 * (first_partition + 16);
    }
    if (size > b.size() - at - 8) return true;
    at += 8 + std::size_t{size} + (size & 1);
  }
  return true;
}

}  // namespace

std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
  WebPBitstreamFeatures features;
  VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (status != VP8_STATUS_OK) return std::unexpected(malformed(status_text(status)));
  if (features.width <= 0 || features.height <= 0) return std::unexpected(malformed("invalid dimensions"));
  // What libwebp would say after decoding part of the frame: before any
  // pixel memory exists.
  if (!first_partition_fits(bytes)) return std::unexpected(malformed(status_text(VP8_STATUS_NOT_ENOUGH_DATA)));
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
    auto buffer = detail::RowBuffer::create(size);
    if (!buffer) return std::unexpected(buffer.error());
    const std::size_t row = std::size_t{width} * bpp;
    for (std::size_t y = 0; y < height; ++y) {
      std::uint8_t* out = buffer->upto((y + 1) * row) + y * row;
      const std::uint8_t* in = canvas + y * std::size_t{width} * 4;
      if (alpha) {
        std::memcpy(out, in, row);
      } else {
        for (std::size_t x = 0; x < width; ++x) std::memcpy(out + x * 3, in + x * 4, 3);
      }
    }
    pixels = std::move(*buffer).take();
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
