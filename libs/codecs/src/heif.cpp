#include "quorvantis/codecs/heif.h"

#include <fmt/format.h>
#include <libheif/heif.h>

#include <cstring>
#include <exception>
#include <memory>

#include "bytes.h"
#include "quorvantis/base/utf8.h"
#include "quorvantis/codecs/orientation.h"

namespace quorvantis::codecs::heif {
namespace {

constexpr const char* kSequence = "this file holds an image sequence; only HEIF still images can be opened";
constexpr const char* kDerived = "the image is an overlay, an identity derivation or not HEVC-coded";
constexpr const char* kCrashed = "the HEIF decoder failed on this file";

HeifError map(const heif_error& e) {
  std::string text = e.message ? e.message : "HEIF error";
  if (e.code == heif_error_Unsupported_feature || e.code == heif_error_Unsupported_filetype)
    return {HeifError::Kind::Unsupported, text};
  if (e.subcode == heif_suberror_No_hvcC_box) return {HeifError::Kind::Unsupported, kDerived};
  if (e.subcode == heif_suberror_Security_limit_exceeded) return {HeifError::Kind::Limit, text};
  return {HeifError::Kind::Malformed, text};
}

struct Context {
  heif_context* ctx = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  ~Context() {
    if (handle) heif_image_handle_release(handle);
    heif_context_free(ctx);
  }
};

std::expected<HeifInfo, HeifError> open(Context& c, std::span<const std::uint8_t> bytes) {
  heif_error e = heif_context_read_from_memory_without_copy(c.ctx, bytes.data(), bytes.size(), nullptr);
  if (e.code != heif_error_Ok) {
    if (e.subcode == heif_suberror_No_meta_box) return std::unexpected(HeifError{HeifError::Kind::Unsupported, kSequence});
    return std::unexpected(map(e));
  }
  e = heif_context_get_primary_image_handle(c.ctx, &c.handle);
  if (e.code != heif_error_Ok) return std::unexpected(map(e));
  HeifInfo info;
  auto side = [](int v) { return static_cast<std::uint32_t>(v < 0 ? 0 : v); };
  info.width = side(heif_image_handle_get_width(c.handle));
  info.height = side(heif_image_handle_get_height(c.handle));
  info.stored_width = side(heif_image_handle_get_ispe_width(c.handle));
  info.stored_height = side(heif_image_handle_get_ispe_height(c.handle));
  if (info.stored_width == 0 || info.stored_height == 0) {
    info.stored_width = info.width;
    info.stored_height = info.height;
  }
  info.alpha = heif_image_handle_has_alpha_channel(c.handle) != 0;
  info.deep = heif_image_handle_get_luma_bits_per_pixel(c.handle) > 8;
  return info;
}

template <class F>
auto guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (...) {
    return std::unexpected(HeifError{HeifError::Kind::Malformed, kCrashed});
  }
}

// ISO base media boxes: (type, payload) inside `b`.
struct Box {
  std::string type;
  std::span<const std::uint8_t> payload;
};

std::optional<Box> next_box(std::span<const std::uint8_t>& b) {
  if (b.size() < 8) return std::nullopt;
  std::uint64_t size = detail::be32(b.data());
  std::size_t header = 8;
  if (size == 1) {
    if (b.size() < 16) return std::nullopt;
    size = std::uint64_t{detail::be32(b.data() + 8)} << 32 | detail::be32(b.data() + 12);
    header = 16;
  } else if (size == 0) {
    size = b.size();
  }
  if (size < header || size > b.size()) return std::nullopt;
  Box box{std::string(reinterpret_cast<const char*>(b.data() + 4), 4),
          b.subspan(header, static_cast<std::size_t>(size) - header)};
  b = b.subspan(static_cast<std::size_t>(size));
  return box;
}

std::vector<std::uint8_t> exif_tiff(std::span<const std::uint8_t> item) {
  // The item starts with the offset of the TIFF header behind a 4-byte field.
  if (item.size() >= 4) {
    std::uint64_t skip = std::uint64_t{detail::be32(item.data())} + 4;
    if (skip <= item.size()) {
      auto rest = item.subspan(static_cast<std::size_t>(skip));
      if (detail::starts_with(rest, std::string_view("Exif\0\0", 6))) rest = rest.subspan(6);
      if (detail::starts_with(rest, "II") || detail::starts_with(rest, "MM")) return {rest.begin(), rest.end()};
    }
  }
  return {item.begin(), item.end()};
}

void read_metadata(heif_image_handle* handle, HeifImage& out) {
  if (heif_image_handle_get_color_profile_type(handle) != heif_color_profile_type_not_present) {
    std::size_t n = heif_image_handle_get_raw_color_profile_size(handle);
    if (n > 0) {
      std::vector<std::uint8_t> icc(n);
      if (heif_image_handle_get_raw_color_profile(handle, icc.data()).code == heif_error_Ok) out.icc = std::move(icc);
    }
  }
  int count = heif_image_handle_get_number_of_metadata_blocks(handle, nullptr);
  if (count <= 0) return;
  std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
  count = heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids.data(), count);
  for (int i = 0; i < count; ++i) {
    std::string_view type = heif_image_handle_get_metadata_type(handle, ids[i]);
    std::string_view content = heif_image_handle_get_metadata_content_type(handle, ids[i]);
    const bool exif = type == "Exif";
    const bool xmp = type == "mime" && content == "application/rdf+xml";
    if ((exif && out.exif) || (xmp && out.xmp) || (!exif && !xmp)) continue;
    std::vector<std::uint8_t> data(heif_image_handle_get_metadata_size(handle, ids[i]));
    if (heif_image_handle_get_metadata(handle, ids[i], data.data()).code != heif_error_Ok) continue;
    if (exif) {
      out.exif = exif_tiff(data);
    } else {
      if (!base::utf8::is_valid(data)) continue;
      while (!data.empty() && data.back() == 0) data.pop_back();
      out.xmp = std::move(data);
    }
  }
}

}  // namespace

std::optional<std::string> primary_item_type(std::span<const std::uint8_t> bytes) {
  auto top = bytes;
  while (auto box = next_box(top)) {
    if (box->type != "meta" || box->payload.size() < 4) continue;
    auto inner = box->payload.subspan(4);  // full box: version and flags
    std::optional<std::uint32_t> primary;
    std::vector<std::pair<std::uint32_t, std::string>> items;
    while (auto b = next_box(inner)) {
      const auto& p = b->payload;
      if (b->type == "pitm" && p.size() >= 6) {
        primary = p[0] == 0 ? detail::be16(p.data() + 4) : p.size() >= 8 ? detail::be32(p.data() + 4) : 0;
      } else if (b->type == "iinf" && p.size() >= 6) {
        const std::size_t skip = p[0] == 0 ? 6 : 8;  // version, flags, entry count
        if (p.size() < skip) continue;
        auto entries = p.subspan(skip);
        while (auto e = next_box(entries)) {
          const auto& q = e->payload;
          if (e->type != "infe" || q.size() < 4 || q[0] < 2) continue;
          std::size_t id_size = q[0] == 2 ? 2 : 4;
          if (q.size() < 4 + id_size + 2 + 4) continue;
          std::uint32_t id = id_size == 2 ? detail::be16(q.data() + 4) : detail::be32(q.data() + 4);
          items.emplace_back(id, std::string(reinterpret_cast<const char*>(q.data() + 4 + id_size + 2), 4));
        }
      }
    }
    if (!primary) return std::nullopt;
    for (const auto& [id, type] : items)
      if (id == *primary) return type;
    return std::nullopt;
  }
  return std::nullopt;
}

std::expected<HeifInfo, HeifError> probe_unguarded(std::span<const std::uint8_t> bytes) {
  Context c;
  return open(c, bytes);
}

std::expected<HeifInfo, HeifError> probe(std::span<const std::uint8_t> bytes) {
  return guarded([&] { return probe_unguarded(bytes); });
}

std::expected<HeifImage, HeifError> decode_file(std::span<const std::uint8_t> bytes, const HeifOptions& options) {
  return guarded([&]() -> std::expected<HeifImage, HeifError> {
    Context c;
    auto info = open(c, bytes);
    if (!info) return std::unexpected(info.error());
    // Derived images (grids, overlays, identities) and other codecs are
    // refused; libheif would assemble some of them, but not all safely.
    if (auto type = primary_item_type(bytes); type && *type != "hvc1")
      return std::unexpected(HeifError{HeifError::Kind::Unsupported, kDerived});
    const std::uint64_t pixels = std::uint64_t{info->stored_width} * info->stored_height;
    if (pixels > options.max_pixels)
      return std::unexpected(HeifError{
          HeifError::Kind::Limit,
          fmt::format("image would be {} pixels, above the {} pixel limit", pixels, options.max_pixels)});

    std::unique_ptr<heif_decoding_options, void (*)(heif_decoding_options*)> opts(heif_decoding_options_alloc(),
                                                                                   heif_decoding_options_free);
    opts->ignore_transformations = options.apply_transforms ? 0 : 1;
    heif_chroma chroma = info->alpha ? (info->deep ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RGBA)
                                     : (info->deep ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB);
    heif_image* raw = nullptr;
    heif_error e = heif_decode_image(c.handle, &raw, heif_colorspace_RGB, chroma, opts.get());
    if (e.code != heif_error_Ok) return std::unexpected(map(e));
    std::unique_ptr<heif_image, void (*)(const heif_image*)> img(raw, heif_image_release);

    HeifImage out;
    out.alpha = info->alpha;
    out.sixteen_bit = info->deep;
    int w = heif_image_get_width(img.get(), heif_channel_interleaved);
    int h = heif_image_get_height(img.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(img.get(), heif_channel_interleaved, &stride);
    if (!plane || w <= 0 || h <= 0) return std::unexpected(HeifError{HeifError::Kind::Malformed, "no decoded pixels"});
    out.width = static_cast<std::uint32_t>(w);
    out.height = static_cast<std::uint32_t>(h);
    const std::size_t row = std::size_t(w) * (info->alpha ? 4 : 3) * (info->deep ? 2 : 1);
    if (static_cast<std::size_t>(stride) < row)
      return std::unexpected(HeifError{HeifError::Kind::Malformed, "decoded rows are too short"});
    out.pixels.resize(row * std::size_t(h));
    for (int y = 0; y < h; ++y) std::memcpy(out.pixels.data() + row * std::size_t(y), plane + std::size_t(stride) * y, row);
    if (info->deep) {
      // libheif leaves 10- and 12-bit samples at their own range; U16 means
      // the full 16-bit range, so they are scaled up.
      int bits = heif_image_get_bits_per_pixel_range(img.get(), heif_channel_interleaved);
      if (bits > 8 && bits < 16) {
        const std::uint32_t max = (1u << bits) - 1;
        for (std::size_t i = 0; i + 1 < out.pixels.size(); i += 2) {
          std::uint32_t v = std::min<std::uint32_t>(detail::le16(out.pixels.data() + i), max);
          std::uint32_t s = (v * 65535u + max / 2) / max;
          out.pixels[i] = std::uint8_t(s);
          out.pixels[i + 1] = std::uint8_t(s >> 8);
        }
      }
    }
    read_metadata(c.handle, out);
    return out;
  });
}

CodecError err(const HeifError& e) {
  switch (e.kind) {
    case HeifError::Kind::Unsupported:
      return CodecError::unsupported(Format::Heif, e.message);
    case HeifError::Kind::Limit:
      return CodecError::limit(e.message);
    case HeifError::Kind::Malformed:
      break;
  }
  return CodecError::malformed(Format::Heif, e.message);
}

std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
  auto info = probe(bytes);
  if (!info) return std::unexpected(err(info.error()));
  const bool keep = options.keep_orientation;
  const std::uint64_t bpp = (info->alpha ? 4 : 3) * (info->deep ? 2 : 1);
  if (auto ok = options.limits.check_bytes(keep ? info->stored_width : info->width,
                                           keep ? info->stored_height : info->height, bpp);
      !ok)
    return std::unexpected(ok.error());
  auto decoded = decode_file(bytes, HeifOptions{options.limits.max_pixels, !keep});
  if (!decoded) return std::unexpected(err(decoded.error()));
  auto image = Image::from_raw(decoded->width, decoded->height, decoded->alpha ? ChannelLayout::Rgba : ChannelLayout::Rgb,
                               decoded->sixteen_bit ? SampleType::U16 : SampleType::U8, std::move(decoded->pixels));
  if (!image) return image;
  image->icc = std::move(decoded->icc);
  if (!keep) {
    if (decoded->exif)
      if (auto upright = orientation::upright_exif(*decoded->exif)) decoded->exif = std::move(upright);
    if (decoded->xmp)
      if (auto upright = orientation::upright_xmp(*decoded->xmp)) decoded->xmp = std::move(upright);
  }
  image->metadata.exif = std::move(decoded->exif);
  image->metadata.xmp = std::move(decoded->xmp);
  return image;
}

}  // namespace quorvantis::codecs::heif
