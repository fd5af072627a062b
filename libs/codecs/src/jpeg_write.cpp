// JPEG writing through libjpeg-turbo: the settings of the encode options,
// our own EXIF and XMP APP1 payloads, and the web export's RGB writer.
//
// As in the decoder, libjpeg errors longjmp back into small functions that
// hold no object with a destructor.

#include <cmath>
#include <cstring>

#include "quorvantis/codecs/jpeg.h"
#include "quorvantis/codecs/orientation.h"
#include "quorvantis/codecs/web.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <string_view>

namespace quorvantis::codecs {
namespace {

constexpr std::size_t kMaxPayload = 65533;
constexpr std::string_view kXmpSignature{"http://ns.adobe.com/xap/1.0/\0", 29};

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void on_error_exit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}
void on_message(j_common_ptr, int) {}

struct Segment {
  const std::uint8_t* data;
  unsigned size;
};

// What one compression needs; filled by the callers, used inside run().
struct Job {
  std::uint32_t width, height;
  int components;
  J_COLOR_SPACE space;
  int quality;
  bool subsample;  // 4:2:0 for YCbCr
  bool progressive4;
  bool optimize;
  bool density;
  std::uint16_t density_x, density_y;
  Segment app1[2];
  int app1_count;
  const std::uint8_t* icc;
  unsigned icc_size;
  const std::uint8_t* pixels;
};

bool run(jpeg_compress_struct* cinfo, ErrorManager* err, const Job* job, unsigned char** out, unsigned long* size,
         jpeg_scan_info* scans) {
  if (setjmp(err->jump)) return false;
  jpeg_mem_dest(cinfo, out, size);
  cinfo->image_width = job->width;
  cinfo->image_height = job->height;
  cinfo->input_components = job->components;
  cinfo->in_color_space = job->space;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, job->quality, TRUE);
  if (job->space == JCS_RGB) {
    int f = job->subsample ? 2 : 1;
    cinfo->comp_info[0].h_samp_factor = f;
    cinfo->comp_info[0].v_samp_factor = f;
    for (int c = 1; c < 3; ++c) cinfo->comp_info[c].h_samp_factor = cinfo->comp_info[c].v_samp_factor = 1;
  }
  if (job->density) {
    cinfo->density_unit = 1;
    cinfo->X_density = job->density_x;
    cinfo->Y_density = job->density_y;
  }
  cinfo->optimize_coding = job->optimize ? TRUE : FALSE;
  if (job->progressive4) {
    // DC of all components first, then the AC band of each component.
    scans[0] = {3, {0, 1, 2, 0}, 0, 0, 0, 0};
    for (int c = 0; c < 3; ++c) scans[c + 1] = {1, {c, 0, 0, 0}, 1, 63, 0, 0};
    cinfo->scan_info = scans;
    cinfo->num_scans = 4;
    cinfo->optimize_coding = TRUE;
  }
  jpeg_start_compress(cinfo, TRUE);
  for (int i = 0; i < job->app1_count; ++i)
    jpeg_write_marker(cinfo, JPEG_APP0 + 1, job->app1[i].data, job->app1[i].size);
  if (job->icc) jpeg_write_icc_profile(cinfo, job->icc, job->icc_size);
  std::size_t row_bytes = std::size_t{job->width} * static_cast<std::size_t>(job->components);
  while (cinfo->next_scanline < cinfo->image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(job->pixels + std::size_t{cinfo->next_scanline} * row_bytes);
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

std::expected<std::vector<std::uint8_t>, CodecError> compress(const Job& job) {
  jpeg_compress_struct cinfo{};
  ErrorManager err{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = on_error_exit;
  err.pub.emit_message = on_message;
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_scan_info scans[4];
  bool ok = run(&cinfo, &err, &job, &out, &size, scans);
  jpeg_destroy_compress(&cinfo);
  std::vector<std::uint8_t> bytes;
  if (ok) bytes.assign(out, out + size);
  std::free(out);
  if (!ok) return std::unexpected(CodecError::encode(Format::Jpeg, std::string(err.message)));
  return bytes;
}

// ICC profiles travel in APP2 chunks numbered with one byte.
constexpr std::size_t kIccChunk = 65533 - 14;
bool icc_fits(std::size_t size) { return (size + kIccChunk - 1) / kIccChunk <= 255; }

std::uint16_t density_of(float dpi) {
  double r = std::round(static_cast<double>(dpi));
  return static_cast<std::uint16_t>(r < 0 ? 0 : r > 65535 ? 65535 : r);
}

bool is_name_char(std::uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// Removes every element named <prefix:name ...> ... </prefix:name>.
std::string remove_elements(std::string_view text, std::string_view name) {
  std::string out;
  std::string pattern = ":" + std::string(name);
  std::size_t pos = 0;
  while (true) {
    std::size_t m = text.find(pattern, pos);
    if (m == std::string_view::npos) break;
    std::size_t p0 = m;
    while (p0 > 0 && is_name_char(static_cast<std::uint8_t>(text[p0 - 1]))) --p0;
    std::size_t after = m + pattern.size();
    bool start_tag = p0 < m && p0 > 0 && text[p0 - 1] == '<' && after < text.size() &&
                     std::string_view("\t\r\n /> ").find(text[after]) != std::string_view::npos;
    if (!start_tag) {
      out.append(text.substr(pos, after - pos));
      pos = after;
      continue;
    }
    std::size_t gt = text.find('>', after);
    if (gt == std::string_view::npos) {
      break;  // no end: the rest stays as it is
    }
    std::size_t end;
    if (text[gt - 1] == '/') {
      end = gt + 1;
    } else {
      std::string closing = "</" + std::string(text.substr(p0, m - p0)) + pattern + ">";
      std::size_t c = text.find(closing, after);
      if (c == std::string_view::npos) break;
      end = c + closing.size();
    }
    out.append(text.substr(pos, p0 - 1 - pos));
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace

namespace jpeg {

std::optional<std::vector<std::uint8_t>> exif_segment(std::span<const std::uint8_t> exif) {
  auto upright = orientation::upright_exif(exif);
  std::span<const std::uint8_t> block = upright ? std::span<const std::uint8_t>(*upright) : exif;
  if (6 + block.size() > kMaxPayload) return std::nullopt;
  std::vector<std::uint8_t> out{'E', 'x', 'i', 'f', 0, 0};
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

std::optional<std::vector<std::uint8_t>> xmp_segment(std::span<const std::uint8_t> xmp) {
  auto upright = orientation::upright_xmp(xmp);
  std::span<const std::uint8_t> packet = upright ? std::span<const std::uint8_t>(*upright) : xmp;
  std::string trimmed;
  if (kXmpSignature.size() + packet.size() > kMaxPayload) {
    std::string_view text(reinterpret_cast<const char*>(packet.data()), packet.size());
    trimmed = remove_elements(remove_elements(text, "DocumentAncestors"), "TextLayers");
    if (kXmpSignature.size() + trimmed.size() > kMaxPayload) return std::nullopt;
    packet = std::span(reinterpret_cast<const std::uint8_t*>(trimmed.data()), trimmed.size());
  }
  std::vector<std::uint8_t> out(kXmpSignature.begin(), kXmpSignature.end());
  out.insert(out.end(), packet.begin(), packet.end());
  return out;
}

std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& source, SampleType sample,
                                                            ChannelLayout layout, const EncodeOptions& options) {
  std::optional<Image> converted;
  if (source.sample != sample || source.layout != layout) converted = source.convert(layout, sample);
  const Image& image = converted ? *converted : source;
  if (image.width > 65535 || image.height > 65535)
    return std::unexpected(CodecError::encode(Format::Jpeg, "JPEG dimensions are limited to 65535"));
  if (image.sample != SampleType::U8 || (image.layout != ChannelLayout::Gray && image.layout != ChannelLayout::Rgb &&
                                         image.layout != ChannelLayout::Cmyk))
    return std::unexpected(
        CodecError::encode(Format::Jpeg, std::string("unsupported layout ") + std::string(variant_name(image.layout))));

  Job job{};
  job.width = image.width;
  job.height = image.height;
  job.components = static_cast<int>(channels(image.layout));
  job.space = image.layout == ChannelLayout::Gray  ? JCS_GRAYSCALE
              : image.layout == ChannelLayout::Rgb ? JCS_RGB
                                                   : JCS_CMYK;
  int quality = options.jpeg_quality;
  job.quality = quality == 0 ? 1 : quality > 100 ? 100 : quality;
  job.subsample = options.jpeg_subsampling && image.layout == ChannelLayout::Rgb;

  std::optional<std::vector<std::uint8_t>> exif, xmp;
  if (options.write_metadata) {
    const Metadata& m = image.metadata;
    if (m.dpi && m.dpi->first >= 1.0f && m.dpi->second >= 1.0f) {
      job.density = true;
      job.density_x = density_of(m.dpi->first);
      job.density_y = density_of(m.dpi->second);
    }
    if (m.exif) exif = exif_segment(*m.exif);
    if (m.xmp) xmp = xmp_segment(*m.xmp);
    for (const auto* seg : {&exif, &xmp})
      if (*seg) job.app1[job.app1_count++] = Segment{(*seg)->data(), static_cast<unsigned>((*seg)->size())};
  }
  if (options.embed_icc && image.icc && !image.icc->empty()) {
    if (!icc_fits(image.icc->size()))
      return std::unexpected(CodecError::encode(Format::Jpeg, "ICC profile too large for JPEG"));
    job.icc = image.icc->data();
    job.icc_size = static_cast<unsigned>(image.icc->size());
  }
  std::vector<std::uint8_t> inverted;
  job.pixels = image.data.data();
  if (image.layout == ChannelLayout::Cmyk) {
    // Adobe CMYK files store 255 for no ink; the decoder inverts back.
    inverted.resize(image.data.size());
    for (std::size_t i = 0; i < inverted.size(); ++i) inverted[i] = static_cast<std::uint8_t>(255 - image.data[i]);
    job.pixels = inverted.data();
  }
  return compress(job);
}

}  // namespace jpeg

namespace web {

std::expected<std::vector<std::uint8_t>, CodecError> encode_jpeg_rgb8(
    std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb, std::uint8_t quality,
    std::optional<std::pair<float, float>> dpi, bool progressive, bool optimize,
    std::optional<std::span<const std::uint8_t>> icc, std::optional<std::span<const std::uint8_t>> xmp) {
  if (width > 65535 || height > 65535)
    return std::unexpected(CodecError::encode(Format::Jpeg, "JPEG dimensions are limited to 65535"));
  if (rgb.size() != std::uint64_t{width} * height * 3)
    return std::unexpected(CodecError::invalid_image("RGB data does not match the size"));
  Job job{};
  job.width = width;
  job.height = height;
  job.components = 3;
  job.space = JCS_RGB;
  job.quality = quality == 0 ? 1 : quality > 100 ? 100 : quality;
  job.subsample = job.quality < 90;
  job.progressive4 = progressive;
  job.optimize = optimize && job.quality >= 90;
  if (dpi && dpi->first >= 1.0f) {
    job.density = true;
    job.density_x = job.density_y = density_of(dpi->first);
  }
  std::vector<std::uint8_t> segment;
  if (xmp) {
    segment.assign(kXmpSignature.begin(), kXmpSignature.end());
    segment.insert(segment.end(), xmp->begin(), xmp->end());
    // libjpeg refuses payloads over 65,533 bytes with its own error.
    job.app1[job.app1_count++] =
        Segment{segment.data(), static_cast<unsigned>(std::min<std::size_t>(segment.size(), 65534))};
  }
  if (icc && !icc->empty()) {
    if (!icc_fits(icc->size()))
      return std::unexpected(CodecError::encode(Format::Jpeg, "ICC profile too large for JPEG"));
    job.icc = icc->data();
    job.icc_size = static_cast<unsigned>(icc->size());
  }
  job.pixels = rgb.data();
  return compress(job);
}

}  // namespace web
}  // namespace quorvantis::codecs
