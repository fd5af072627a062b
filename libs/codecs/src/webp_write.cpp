// WebP writing. Lossless files come whole from libwebp (with libwebpmux for
// the extended container); lossy files are our own VP8 key frame with an
// uncompressed alpha chunk, in a container assembled here.

#include <fmt/format.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
#include <memory>

#include "quorvantis/codecs/orientation.h"
#include "quorvantis/codecs/vp8.h"
#include "quorvantis/codecs/webp.h"

namespace quorvantis::codecs::webp {
namespace {

constexpr std::uint32_t fourcc(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
         std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

CodecError fail(std::string m) { return CodecError::encode(Format::WebP, std::move(m)); }

std::string picture_error(WebPEncodingError e) {
  switch (e) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "Invalid dimensions";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
      return "file too big";
    default:
      return fmt::format("encoder error {}", static_cast<int>(e));
  }
}

struct Metadata3 {
  std::optional<std::vector<std::uint8_t>> icc, exif, xmp;
};

Metadata3 metadata_of(const Image& image, const EncodeOptions& options) {
  Metadata3 m;
  if (options.embed_icc && image.icc) m.icc = *image.icc;
  if (options.write_metadata) {
    if (image.metadata.exif) {
      m.exif = orientation::upright_exif(*image.metadata.exif);
      if (!m.exif) m.exif = *image.metadata.exif;
    }
    if (image.metadata.xmp) {
      m.xmp = orientation::upright_xmp(*image.metadata.xmp);
      if (!m.xmp) m.xmp = *image.metadata.xmp;
    }
  }
  return m;
}

struct PictureGuard {
  WebPPicture* p;
  ~PictureGuard() { WebPPictureFree(p); }
};
struct MemoryWriterGuard {
  WebPMemoryWriter* w;
  ~MemoryWriterGuard() { WebPMemoryWriterClear(w); }
};
struct MuxDeleter {
  void operator()(WebPMux* m) const { WebPMuxDelete(m); }
};

std::expected<std::vector<std::uint8_t>, CodecError> lossless(const Image& image, const EncodeOptions& options) {
  if (image.width == 0 || image.height == 0 || image.width > WEBP_MAX_DIMENSION || image.height > WEBP_MAX_DIMENSION)
    return std::unexpected(fail("Invalid dimensions"));
  // libwebp takes RGB or RGBA: grey is spread over the three channels.
  bool alpha = has_alpha(image.layout);
  std::vector<std::uint8_t> spread;
  const std::uint8_t* px = image.data.data();
  if (image.layout == ChannelLayout::Gray || image.layout == ChannelLayout::GrayA) {
    std::size_t n = std::size_t{image.width} * image.height;
    std::size_t out_ch = alpha ? 4 : 3, in_ch = alpha ? 2 : 1;
    spread.resize(n * out_ch);
    for (std::size_t i = 0; i < n; ++i) {
      std::uint8_t g = image.data[i * in_ch];
      spread[i * out_ch] = spread[i * out_ch + 1] = spread[i * out_ch + 2] = g;
      if (alpha) spread[i * out_ch + 3] = image.data[i * in_ch + 1];
    }
    px = spread.data();
  }
  WebPConfig config;
  if (!WebPConfigInit(&config)) return std::unexpected(fail("encoder version mismatch"));
  config.lossless = 1;
  config.exact = 1;  // keep the colour under transparent pixels
  WebPPicture pic;
  if (!WebPPictureInit(&pic)) return std::unexpected(fail("encoder version mismatch"));
  PictureGuard pic_guard{&pic};
  pic.use_argb = 1;
  pic.width = static_cast<int>(image.width);
  pic.height = static_cast<int>(image.height);
  int stride = static_cast<int>(image.width * (alpha ? 4 : 3));
  int ok = alpha ? WebPPictureImportRGBA(&pic, px, stride) : WebPPictureImportRGB(&pic, px, stride);
  if (!ok) return std::unexpected(fail(picture_error(pic.error_code)));
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  MemoryWriterGuard writer_guard{&writer};
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  if (!WebPEncode(&config, &pic)) return std::unexpected(fail(picture_error(pic.error_code)));

  Metadata3 meta = metadata_of(image, options);
  auto empty = [](const std::optional<std::vector<std::uint8_t>>& v) { return !v || v->empty(); };
  if (empty(meta.icc) && empty(meta.exif) && empty(meta.xmp))
    return std::vector<std::uint8_t>(writer.mem, writer.mem + writer.size);

  std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxNew());
  if (!mux) return std::unexpected(fail("out of memory"));
  WebPData bitstream{writer.mem, writer.size};
  if (WebPMuxSetImage(mux.get(), &bitstream, 0) != WEBP_MUX_OK)
    return std::unexpected(fail("cannot build the container"));
  for (auto [id, data] : {std::pair{"ICCP", &meta.icc}, std::pair{"EXIF", &meta.exif}, std::pair{"XMP ", &meta.xmp}}) {
    if (empty(*data)) continue;
    WebPData d{(*data)->data(), (*data)->size()};
    if (WebPMuxSetChunk(mux.get(), id, &d, 0) != WEBP_MUX_OK)
      return std::unexpected(fail("cannot build the container"));
  }
  WebPData assembled{nullptr, 0};
  if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) return std::unexpected(fail("cannot build the container"));
  std::vector<std::uint8_t> out(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  return out;
}

std::expected<std::vector<std::uint8_t>, CodecError> lossy(const Image& source, const EncodeOptions& options) {
  if (source.width > vp8::kMaxSide || source.height > vp8::kMaxSide)
    return std::unexpected(fail(fmt::format("lossy WebP holds at most {} pixels per side", vp8::kMaxSide)));
  const ChannelLayout layout = has_alpha(source.layout) ? ChannelLayout::Rgba : ChannelLayout::Rgb;
  std::optional<Image> converted;
  if (source.layout != layout || source.sample != SampleType::U8) converted = source.convert(layout, SampleType::U8);
  const Image& image = converted ? *converted : source;
  const std::uint32_t bpp = channels(layout);
  vp8::Yuv420 planes = vp8::to_yuv420(image.data, image.width, image.height, bpp);
  auto frame = vp8::encode_frame(planes, std::min<std::uint8_t>(options.webp_quality, 100));
  if (!frame) {
    switch (frame.error()) {
      case vp8::FrameError::Dimensions:
        return std::unexpected(fail(fmt::format("VP8 frames are 1 to {} pixels per side", vp8::kMaxSide)));
      case vp8::FrameError::PlaneSizes:
        return std::unexpected(fail("plane sizes do not match the dimensions"));
      case vp8::FrameError::FirstPartitionTooLarge:
        return std::unexpected(fail("the image has too many macroblock modes for a VP8 frame"));
    }
  }
  std::vector<std::uint8_t> alpha;
  if (layout == ChannelLayout::Rgba) {
    std::size_t n = std::size_t{image.width} * image.height;
    alpha.resize(1 + n);
    alpha[0] = 0;  // no pre-processing, no filtering, no compression
    bool opaque = true;
    for (std::size_t i = 0; i < n; ++i) {
      alpha[1 + i] = image.data[i * 4 + 3];
      opaque = opaque && alpha[1 + i] == 255;
    }
    if (opaque) alpha.clear();
  }
  Metadata3 meta = metadata_of(image, options);
  std::vector<std::uint8_t> body{'W', 'E', 'B', 'P'};
  if (!alpha.empty() || meta.icc || meta.exif || meta.xmp) {
    std::uint8_t flags = static_cast<std::uint8_t>((meta.icc ? 0x20 : 0) | (!alpha.empty() ? 0x10 : 0) |
                                                   (meta.exif ? 0x08 : 0) | (meta.xmp ? 0x04 : 0));
    std::uint32_t w = image.width - 1, h = image.height - 1;
    std::uint8_t vp8x[10] = {flags,
                             0,
                             0,
                             0,
                             static_cast<std::uint8_t>(w),
                             static_cast<std::uint8_t>(w >> 8),
                             static_cast<std::uint8_t>(w >> 16),
                             static_cast<std::uint8_t>(h),
                             static_cast<std::uint8_t>(h >> 8),
                             static_cast<std::uint8_t>(h >> 16)};
    chunk(body, fourcc("VP8X"), vp8x);
    if (meta.icc) chunk(body, fourcc("ICCP"), *meta.icc);
    if (!alpha.empty()) chunk(body, fourcc("ALPH"), alpha);
  }
  chunk(body, fourcc("VP8 "), *frame);
  if (meta.exif) chunk(body, fourcc("EXIF"), *meta.exif);
  if (meta.xmp) chunk(body, fourcc("XMP "), *meta.xmp);
  if (body.size() > 0xFFFFFFFFu) return std::unexpected(fail("the file would exceed the 4 GiB a RIFF container holds"));
  std::vector<std::uint8_t> out{'R', 'I', 'F', 'F'};
  std::uint32_t size = static_cast<std::uint32_t>(body.size());
  for (int s = 0; s < 32; s += 8) out.push_back(static_cast<std::uint8_t>(size >> s));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace

void chunk(std::vector<std::uint8_t>& buffer, std::uint32_t id, std::span<const std::uint8_t> payload) {
  auto n = static_cast<std::uint32_t>(payload.size());
  for (int s = 0; s < 32; s += 8) buffer.push_back(static_cast<std::uint8_t>(id >> s));
  for (int s = 0; s < 32; s += 8) buffer.push_back(static_cast<std::uint8_t>(n >> s));
  buffer.insert(buffer.end(), payload.begin(), payload.end());
  if (payload.size() % 2) buffer.push_back(0);
}

std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& source, SampleType sample,
                                                            ChannelLayout layout, const EncodeOptions& options) {
  if (!options.webp_lossless) return lossy(source, options);
  std::optional<Image> converted;
  if (source.sample != sample || source.layout != layout) converted = source.convert(layout, sample);
  const Image& image = converted ? *converted : source;
  switch (image.layout) {
    case ChannelLayout::Gray:
    case ChannelLayout::GrayA:
    case ChannelLayout::Rgb:
    case ChannelLayout::Rgba:
      break;
    default:
      return std::unexpected(fail(fmt::format("unsupported layout {}", variant_name(image.layout))));
  }
  if (image.sample != SampleType::U8)
    return std::unexpected(fail(fmt::format("unsupported sample {}", variant_name(image.sample))));
  return lossless(image, options);
}

}  // namespace quorvantis::codecs::webp
