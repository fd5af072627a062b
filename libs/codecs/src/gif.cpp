// GIF through giflib: the first image, drawn at its place on a transparent
// canvas of the logical screen size.

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "bytes.h"
#include "gif_bmp_tga_ico_qoi_hdr_decoders.h"

namespace quorvantis::codecs::gif_bmp_tga_ico_qoi_hdr::decoders {
namespace {

struct GifCursor {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
};

int read_bytes(GifFileType* gif, GifByteType* out, int len) {
  auto* c = static_cast<GifCursor*>(gif->UserData);
  std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(std::max(len, 0)), c->size - c->pos);
  std::memcpy(out, c->data + c->pos, k);
  c->pos += k;
  return static_cast<int>(k);
}

struct Closer {
  GifFileType* gif;
  ~Closer() {
    int err = 0;
    if (gif) DGifCloseFile(gif, &err);
  }
};

CodecError gif_error(int code) {
  const char* text = GifErrorString(code);
  return decoding(Format::Gif, text ? text : "GIF decoding failed");
}

}  // namespace

std::expected<Image, CodecError> decode_gif(std::span<const std::uint8_t> bytes, const Limits& limits) {
  GifCursor cursor{bytes.data(), bytes.size(), 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&cursor, read_bytes, &err);
  if (!gif) return std::unexpected(gif_error(err));
  Closer closer{gif};

  int transparent = -1;
  while (true) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
    if (type == TERMINATE_RECORD_TYPE) return std::unexpected(decoding(Format::Gif, "the file holds no image"));
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) transparent = (ext[1] & 1) ? ext[4] : -1;
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
    const GifImageDesc& d = gif->Image;
    if (d.Left < 0 || d.Top < 0 || d.Width <= 0 || d.Height <= 0)
      return std::unexpected(decoding(Format::Gif, "invalid image descriptor"));
    std::uint64_t right = std::uint64_t(d.Left) + std::uint64_t(d.Width);
    std::uint64_t bottom = std::uint64_t(d.Top) + std::uint64_t(d.Height);
    std::uint32_t cw = gif->SWidth > 0 ? static_cast<std::uint32_t>(gif->SWidth) : static_cast<std::uint32_t>(right);
    std::uint32_t ch = gif->SHeight > 0 ? static_cast<std::uint32_t>(gif->SHeight) : static_cast<std::uint32_t>(bottom);
    if (auto ok = limits.check_bytes(cw, ch, 4); !ok) return std::unexpected(ok.error());
    // Every row of the frame is decompressed, also where it lies off the
    // canvas: a huge frame on a tiny screen is as much work as a huge image.
    if (auto ok = limits.check_bytes(static_cast<std::uint32_t>(d.Width), static_cast<std::uint32_t>(d.Height), 4); !ok)
      return std::unexpected(ok.error());
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || !map->Colors) return std::unexpected(decoding(Format::Gif, "the image has no colour table"));
    auto canvas = detail::pixel_buffer(std::uint64_t{cw} * ch * 4);
    if (!canvas) return std::unexpected(canvas.error());
    std::vector<GifPixelType> line(static_cast<std::size_t>(d.Width));
    // Interlaced rows arrive in four passes.
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    int pass = 0, next_row = 0;
    for (int i = 0; i < d.Height; ++i) {
      int row = i;
      if (d.Interlace) {
        while (next_row >= d.Height) next_row = kStart[++pass];
        row = next_row;
        next_row += kStep[pass];
      }
      if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
      std::uint64_t y = std::uint64_t(d.Top) + std::uint64_t(row);
      if (y >= ch) continue;
      std::uint8_t* out = canvas->data() + y * cw * 4;
      for (int x = 0; x < d.Width; ++x) {
        std::uint64_t cx = std::uint64_t(d.Left) + std::uint64_t(x);
        if (cx >= cw) break;
        int index = line[static_cast<std::size_t>(x)];
        if (index == transparent) continue;
        std::uint8_t* px = out + cx * 4;
        if (index < map->ColorCount) {
          px[0] = map->Colors[index].Red;
          px[1] = map->Colors[index].Green;
          px[2] = map->Colors[index].Blue;
        }
        px[3] = 255;
      }
    }
    return Image::from_raw(cw, ch, ChannelLayout::Rgba, SampleType::U8, std::move(*canvas));
  }
}

}  // namespace quorvantis::codecs::gif_bmp_tga_ico_qoi_hdr::decoders
