// JPEG route: our own truncation pre-scan and marker walk for metadata,
// libjpeg-turbo for the entropy decoding, and the CMYK/YCCK fix-ups.
//
// libjpeg reports errors through error_exit, which longjmps here. Every
// libjpeg call runs inside a small function that holds no object with a
// destructor; the buffers live in the caller.

#include "quorvantis/codecs/jpeg.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstring>

#include "bytes.h"
#include "quorvantis/base/memory.h"
#include "quorvantis/base/utf8.h"

namespace quorvantis::codecs::jpeg {
namespace {

using detail::be16;

// Progressive files with thousands of tiny scans decode for minutes; no
// encoder writes more than a few dozen.
constexpr int kMaxScans = 500;

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool limit;
};

void on_error_exit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  int code = cinfo->err->msg_code;
  err->limit = code == JERR_IMAGE_TOO_BIG || code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY;
  std::longjmp(err->jump, 1);
}

void on_message(j_common_ptr, int) {}

void on_progress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->progressive_mode && d->input_scan_number > kMaxScans) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "more than %d progressive scans", kMaxScans);
    err->limit = false;
    std::longjmp(err->jump, 1);
  }
}

struct Header {
  JDIMENSION width;
  JDIMENSION height;
  J_COLOR_SPACE in_space;
  int components;
};

bool read_header(jpeg_decompress_struct* cinfo, ErrorManager* err, const std::uint8_t* data, std::size_t size,
                 Header* h) {
  if (setjmp(err->jump)) return false;
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(cinfo, TRUE);
  h->width = cinfo->image_width;
  h->height = cinfo->image_height;
  h->in_space = cinfo->jpeg_color_space;
  h->components = cinfo->num_components;
  return true;
}

bool start(jpeg_decompress_struct* cinfo, ErrorManager* err, J_COLOR_SPACE out, int* out_components) {
  if (setjmp(err->jump)) return false;
  cinfo->out_color_space = out;
  jpeg_start_decompress(cinfo);
  *out_components = cinfo->output_components;
  return true;
}

bool read_lines(jpeg_decompress_struct* cinfo, ErrorManager* err, std::uint8_t* out, std::size_t row_bytes) {
  if (setjmp(err->jump)) return false;
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = out + std::size_t{cinfo->output_scanline} * row_bytes;
    if (jpeg_read_scanlines(cinfo, &row, 1) != 1) break;
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

bool is_standalone(std::uint8_t m) { return m == 0x01 || (m >= 0xD0 && m <= 0xD8); }

CodecError no_image_data() { return CodecError::malformed(Format::Jpeg, "the file ends before any image data"); }

}  // namespace

std::expected<bool, CodecError> truncated(std::span<const std::uint8_t> b) {
  std::size_t n = b.size();
  if (n <= 2) return std::unexpected(no_image_data());
  std::size_t p = 2;
  bool seen = false;
  while (true) {
    if (p >= n) break;  // ended while walking markers
    if (b[p] != 0xFF) return false;
    if (p + 1 >= n) break;
    std::uint8_t m = b[p + 1];
    if (is_standalone(m)) {
      p += 2;
      continue;
    }
    if (m == 0xFF) {
      p += 1;
      continue;
    }
    if (m == 0xD9) return false;
    if (n - p < 4) break;
    std::size_t next = p + 2 + be16(&b[p + 2]);
    if (m != 0xDA) {
      p = next;
      continue;
    }
    // Entropy-coded data after the SOS header.
    if (next >= n) {
      if (seen) return true;
      return std::unexpected(no_image_data());
    }
    std::size_t q = next;
    while (true) {
      auto it = std::find(b.begin() + static_cast<std::ptrdiff_t>(q), b.end(), 0xFF);
      if (it == b.end()) return true;  // ends inside the scan, past its header
      q = static_cast<std::size_t>(it - b.begin());
      if (q + 1 >= n) break;  // 0xFF is the last byte: a marker
      std::uint8_t c = b[q + 1];
      if (c == 0x00 || (c >= 0xD0 && c <= 0xD7)) {
        q += 2;
        if (q > n) return true;
        continue;
      }
      if (c == 0xFF) {
        q += 1;
        continue;
      }
      break;
    }
    if (q > next) seen = true;
    p = q;
  }
  if (seen) return true;
  return std::unexpected(no_image_data());
}

JpegMetadata scan_metadata(std::span<const std::uint8_t> b) {
  JpegMetadata r;
  std::size_t n = b.size();
  if (n < 6) return r;
  static constexpr std::uint8_t kXmp[] = "http://ns.adobe.com/xap/1.0/";  // 28 characters and the zero
  std::size_t p = 2;
  while (p + 1 < n) {
    if (b[p] != 0xFF) break;
    std::uint8_t m = b[p + 1];
    if (m == 0xD9 || m == 0xDA) break;
    if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      p += 2;
      continue;
    }
    if (m == 0xFF) {
      p += 1;
      continue;
    }
    if (n - p < 4) break;
    std::size_t len = be16(&b[p + 2]);
    if (len < 2 || len > n - p - 2) break;
    auto payload = b.subspan(p + 4, len - 2);
    if (m == 0xE0 && payload.size() >= 12 && std::memcmp(payload.data(), "JFIF\0", 5) == 0) {
      std::uint8_t units = payload[7];
      std::uint16_t x = be16(&payload[8]), y = be16(&payload[10]);
      if (x != 0 && y != 0) {
        if (units == 1)
          r.dpi = std::pair{float(x), float(y)};
        else if (units == 2)
          r.dpi = std::pair{static_cast<float>(x * 2.54), static_cast<float>(y * 2.54)};
        else
          r.dpi.reset();
      }
    } else if (m == 0xE1 && payload.size() >= 6 && std::memcmp(payload.data(), "Exif\0\0", 6) == 0) {
      if (!r.exif) r.exif = std::vector<std::uint8_t>(payload.begin() + 6, payload.end());
    } else if (m == 0xE1 && payload.size() >= 29 && std::memcmp(payload.data(), kXmp, 29) == 0) {
      if (!r.xmp) {
        auto rest = payload.subspan(29);
        if (base::utf8::is_valid(rest)) {
          std::size_t end = rest.size();
          while (end > 0 && rest[end - 1] == 0) --end;
          r.xmp = std::vector<std::uint8_t>(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(end));
        }
      }
    } else if (m == 0xE2 && payload.size() >= 14 && std::memcmp(payload.data(), "ICC_PROFILE\0", 12) == 0) {
      r.icc_chunks.push_back(IccChunk{payload[12], payload[13], {payload.begin() + 14, payload.end()}});
    } else if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC && !r.frame && payload.size() >= 6) {
      r.frame = FrameHeader{be16(&payload[1]), be16(&payload[3]), payload[5]};
    }
    p += 2 + len;
  }
  return r;
}

std::optional<std::vector<std::uint8_t>> assemble_icc(std::vector<IccChunk> chunks) {
  if (chunks.empty()) return std::nullopt;
  std::stable_sort(chunks.begin(), chunks.end(),
                   [](const IccChunk& a, const IccChunk& b) { return a.sequence < b.sequence; });
  std::size_t k = chunks.size();
  bool whole = k == 1;
  if (!whole && chunks[0].count == k) {
    whole = true;
    for (std::size_t i = 0; i < k; ++i)
      if (chunks[i].sequence != i + 1 || chunks[i].count != k) whole = false;
  }
  if (!whole) return std::nullopt;
  std::vector<std::uint8_t> out;
  for (const auto& c : chunks) out.insert(out.end(), c.data.begin(), c.data.end());
  return out;
}

std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
  auto cut = truncated(bytes);
  if (!cut) return std::unexpected(cut.error());
  JpegMetadata meta = scan_metadata(bytes);
  auto icc = assemble_icc(std::move(meta.icc_chunks));
  if (meta.frame)
    if (auto ok = options.limits.check_bytes(meta.frame->width, meta.frame->height,
                                             std::max<std::uint64_t>(meta.frame->components, 1));
        !ok)
      return std::unexpected(ok.error());

  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = on_error_exit;
  err.pub.emit_message = on_message;
  jpeg_create_decompress(&cinfo);
  struct Destroy {
    jpeg_decompress_struct* c;
    ~Destroy() { jpeg_destroy_decompress(c); }
  } destroy{&cinfo};
  jpeg_progress_mgr progress{};
  progress.progress_monitor = on_progress;
  cinfo.progress = &progress;
  // Progressive and multi-scan files buffer coefficients for the whole image
  // inside libjpeg: bound them by the memory the machine can give.
  std::uint64_t avail = std::min<std::uint64_t>(base::available_memory(), LONG_MAX);
  cinfo.mem->max_memory_to_use = static_cast<long>(avail);
  auto fail = [&] {
    if (err.limit) return std::unexpected(CodecError::limit(err.message));
    return std::unexpected(CodecError::malformed(Format::Jpeg, std::string(err.message)));
  };

  Header h{};
  if (!read_header(&cinfo, &err, bytes.data(), bytes.size(), &h)) return fail();
  if (h.width == 0 || h.height == 0) return std::unexpected(CodecError::malformed(Format::Jpeg, "no dimensions"));
  J_COLOR_SPACE out_space;
  ChannelLayout layout;
  std::uint32_t bpp;
  bool gray_alpha = false;
  switch (h.in_space) {
    case JCS_GRAYSCALE:
      out_space = JCS_GRAYSCALE, layout = ChannelLayout::Gray, bpp = 1;
      break;
    case JCS_YCCK:
      out_space = JCS_YCCK, layout = ChannelLayout::Cmyk, bpp = 4;
      break;
    case JCS_CMYK:
      out_space = JCS_CMYK, layout = ChannelLayout::Cmyk, bpp = 4;
      break;
    default:
      if (h.in_space == JCS_UNKNOWN && h.components == 2) {
        // Grey with alpha: decoded as stored, the alpha component dropped.
        out_space = JCS_UNKNOWN, layout = ChannelLayout::Gray, bpp = 1, gray_alpha = true;
      } else {
        out_space = JCS_RGB, layout = ChannelLayout::Rgb, bpp = 3;
      }
      break;
  }
  if (auto ok = options.limits.check_bytes(h.width, h.height, bpp); !ok) return std::unexpected(ok.error());
  int out_components = 0;
  if (!start(&cinfo, &err, out_space, &out_components)) return fail();
  std::uint32_t decoded_channels = gray_alpha ? 2 : bpp;
  if (static_cast<std::uint32_t>(out_components) != decoded_channels || cinfo.output_width != h.width ||
      cinfo.output_height != h.height)
    return std::unexpected(CodecError::malformed(Format::Jpeg, "short pixel buffer"));
  std::size_t row_bytes = std::size_t{h.width} * decoded_channels;
  auto buffer = detail::pixel_buffer(std::uint64_t{row_bytes} * h.height);
  if (!buffer) return std::unexpected(buffer.error());
  if (!read_lines(&cinfo, &err, buffer->data(), row_bytes)) return fail();

  std::vector<std::uint8_t>& px = *buffer;
  if (gray_alpha) {
    std::size_t pixels = std::size_t{h.width} * h.height;
    for (std::size_t i = 0; i < pixels; ++i) px[i] = px[2 * i];
    px.resize(pixels);
  } else if (h.in_space == JCS_CMYK) {
    for (auto& v : px) v = static_cast<std::uint8_t>(255 - v);
  } else if (h.in_space == JCS_YCCK) {
    auto to_byte = [](float v) {
      float r = std::round(v);
      return static_cast<std::uint8_t>(r < 0.0f ? 0.0f : r > 255.0f ? 255.0f : r);
    };
    for (std::size_t i = 0; i + 4 <= px.size(); i += 4) {
      float y = px[i], cb = float(px[i + 1]) - 128.0f, cr = float(px[i + 2]) - 128.0f;
      px[i] = to_byte(y + 1.402f * cr);
      px[i + 1] = to_byte(y - 0.344136f * cb - 0.714136f * cr);
      px[i + 2] = to_byte(y + 1.772f * cb);
      px[i + 3] = static_cast<std::uint8_t>(255 - px[i + 3]);
    }
  }
  auto image = Image::from_raw(h.width, h.height, layout, SampleType::U8, std::move(px));
  if (!image) return image;
  image->icc = std::move(icc);
  image->metadata.exif = std::move(meta.exif);
  image->metadata.xmp = std::move(meta.xmp);
  image->metadata.dpi = meta.dpi;
  if (*cut) image->warnings.push_back(DecodeWarning{warning::Truncated{Format::Jpeg}});
  return image;
}

}  // namespace quorvantis::codecs::jpeg
