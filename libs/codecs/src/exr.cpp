// OpenEXR headers are read by our own small parser (limits and the deep
// reader need them before any pixel is touched, and its messages are ours);
// flat pixels are read and written through the OpenEXR library.

#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputPart.h>
#include <ImfMultiPartInputFile.h>
#include <ImfOutputFile.h>
#include <ImfTiledInputPart.h>
#include <fmt/format.h>

#include <Iex.h>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>

#include "bytes.h"
#include "quorvantis/codecs/exr.h"

namespace quorvantis::codecs::exr {
namespace {

constexpr std::uint32_t kMagic = 20000630;

CodecError invalid(std::string_view text) { return CodecError::malformed(Format::OpenExr, fmt::format("invalid: {}", text)); }
CodecError not_supported(std::string_view text) {
  return CodecError::malformed(Format::OpenExr, fmt::format("not supported: {}", text));
}

struct Reader {
  std::span<const std::uint8_t> b;
  std::uint64_t pos = 0;

  bool has(std::uint64_t n) const { return pos <= b.size() && b.size() - pos >= n; }
  std::optional<std::uint32_t> u32() {
    if (!has(4)) return std::nullopt;
    std::uint32_t v = detail::le32(b.data() + pos);
    pos += 4;
    return v;
  }
  // A NUL-terminated text of at most `max` bytes; none when the bytes end.
  std::optional<std::string> text(std::size_t max) {
    std::string s;
    while (true) {
      if (!has(1)) return std::nullopt;
      std::uint8_t c = b[pos++];
      if (c == 0) return s;
      if (s.size() >= max) return std::nullopt;
      s.push_back(static_cast<char>(c));
    }
  }
};

std::int32_t i32_at(const std::uint8_t* p) { return static_cast<std::int32_t>(detail::le32(p)); }

std::string latin1(std::string_view s) {
  std::string out;
  detail::append_latin1(out, std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  return out;
}

// The bytes the file holds for a name that latin1() widened: the library
// looks channels up by those.
std::string file_bytes(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0xC0 && i + 1 < utf8.size())
      out.push_back(static_cast<char>((c & 0x03) << 6 | (static_cast<unsigned char>(utf8[++i]) & 0x3F)));
    else
      out.push_back(static_cast<char>(c));
  }
  return out;
}

std::uint64_t lines_per_block(std::uint8_t compression) {
  switch (compression) {
    case 3:
    case 5:
      return 16;
    case 4:
    case 6:
    case 7:
    case 8:
      return 32;
    case 9:
      return 256;
    default:
      return 1;
  }
}

std::uint64_t level_count(std::uint64_t size, bool round_up) {
  std::uint64_t n = 1;
  while (size > 1) {
    size = round_up ? (size + 1) / 2 : size / 2;
    ++n;
  }
  return n;
}

std::uint64_t level_size(std::uint64_t size, std::uint64_t level, bool round_up) {
  for (std::uint64_t l = 0; l < level && size > 1; ++l) size = round_up ? (size + 1) / 2 : size / 2;
  return std::max<std::uint64_t>(size, 1);
}

std::uint64_t tiles(std::uint64_t size, std::uint64_t tile) { return tile == 0 ? 0 : (size + tile - 1) / tile; }

// Chunks of a part that does not state its count.
std::uint64_t computed_chunks(const Part& p) {
  const std::uint64_t w = p.width(), h = p.height();
  if (!p.tiled) return (h + lines_per_block(p.compression) - 1) / lines_per_block(p.compression);
  const std::uint64_t tw = std::max<std::uint32_t>(p.tile_width, 1), th = std::max<std::uint32_t>(p.tile_height, 1);
  std::uint64_t total = 0;
  auto add = [&](std::uint64_t v) { total = total > UINT64_MAX - v ? UINT64_MAX : total + v; };
  switch (p.level_mode) {
    case LevelMode::One:
      add(tiles(w, tw) * tiles(h, th));
      break;
    case LevelMode::Mipmap: {
      std::uint64_t n = level_count(std::max(w, h), p.round_up);
      for (std::uint64_t l = 0; l < n; ++l)
        add(tiles(level_size(w, l, p.round_up), tw) * tiles(level_size(h, l, p.round_up), th));
      break;
    }
    case LevelMode::Ripmap: {
      std::uint64_t nx = level_count(w, p.round_up), ny = level_count(h, p.round_up);
      for (std::uint64_t ly = 0; ly < ny; ++ly)
        for (std::uint64_t lx = 0; lx < nx; ++lx)
          add(tiles(level_size(w, lx, p.round_up), tw) * tiles(level_size(h, ly, p.round_up), th));
      break;
    }
  }
  return total;
}

// One header: attributes up to the terminating empty name.
std::expected<Part, CodecError> read_part(Reader& r, std::uint32_t version, bool single_part) {
  const std::size_t max_name = (version & 0x400) ? 255 : 31;
  Part part;
  bool have_channels = false, have_compression = false, have_window = false, have_tiles = false;
  std::optional<std::string> type;
  std::optional<std::uint64_t> chunk_count;
  const CodecError missing = invalid("reference to missing bytes");
  while (true) {
    auto name = r.text(max_name);
    if (!name) return std::unexpected(missing);
    if (name->empty()) break;
    auto kind = r.text(max_name);
    auto size = r.u32();
    if (!kind || !size) return std::unexpected(missing);
    if (static_cast<std::int32_t>(*size) < 0) return std::unexpected(invalid("attribute size"));
    if (!r.has(*size)) return std::unexpected(missing);
    std::span<const std::uint8_t> v = r.b.subspan(static_cast<std::size_t>(r.pos), *size);
    r.pos += *size;
    if (*name == "channels" && *kind == "chlist") {
      std::size_t at = 0;
      while (true) {
        auto end = std::find(v.begin() + static_cast<std::ptrdiff_t>(at), v.end(), std::uint8_t{0});
        if (end == v.end()) return std::unexpected(invalid("channel list"));
        std::size_t len = static_cast<std::size_t>(end - (v.begin() + static_cast<std::ptrdiff_t>(at)));
        if (len == 0) break;
        if (len > max_name || v.size() - at - len - 1 < 16) return std::unexpected(invalid("channel list"));
        Channel c;
        c.name = latin1(std::string_view(reinterpret_cast<const char*>(v.data() + at), len));
        const std::uint8_t* p = v.data() + at + len + 1;
        std::int32_t t = i32_at(p);
        if (t < 0 || t > 2) return std::unexpected(invalid("channel pixel type"));
        c.type = static_cast<ChannelType>(t);
        c.x_sampling = i32_at(p + 8);
        c.y_sampling = i32_at(p + 12);
        if (c.x_sampling < 1 || c.y_sampling < 1) return std::unexpected(invalid("channel sampling"));
        part.channels.push_back(std::move(c));
        at += len + 1 + 16;
      }
      have_channels = true;
    } else if (*name == "compression" && *kind == "compression" && v.size() == 1) {
      part.compression = v[0];
      have_compression = true;
    } else if (*name == "dataWindow" && *kind == "box2i" && v.size() == 16) {
      part.x_min = i32_at(v.data());
      part.y_min = i32_at(v.data() + 4);
      part.x_max = i32_at(v.data() + 8);
      part.y_max = i32_at(v.data() + 12);
      have_window = true;
    } else if (*name == "tiles" && *kind == "tiledesc" && v.size() == 9) {
      part.tile_width = detail::le32(v.data());
      part.tile_height = detail::le32(v.data() + 4);
      std::uint8_t mode = v[8] & 0x0F;
      if (mode > 2 || part.tile_width == 0 || part.tile_height == 0) return std::unexpected(invalid("tile description"));
      part.level_mode = static_cast<LevelMode>(mode);
      part.round_up = (v[8] >> 4) != 0;
      have_tiles = true;
    } else if (*name == "type" && *kind == "string") {
      type = std::string(v.begin(), v.end());
    } else if (*name == "chunkCount" && *kind == "int" && v.size() == 4) {
      std::int32_t n = i32_at(v.data());
      if (n < 0) return std::unexpected(invalid("chunk count"));
      chunk_count = static_cast<std::uint64_t>(n);
    } else if (*name == "dwaCompressionLevel" && *kind == "float" && v.size() == 4) {
      part.dwa_level = std::bit_cast<float>(detail::le32(v.data()));
    }
  }
  if (!have_channels) return std::unexpected(invalid("missing channel list attribute"));
  if (!have_compression) return std::unexpected(invalid("missing compression attribute"));
  if (!have_window) return std::unexpected(invalid("missing data window attribute"));
  if (type) {
    if (*type == "scanlineimage") {
    } else if (*type == "tiledimage") {
      part.tiled = true;
    } else if (*type == "deepscanline") {
      part.deep = true;
    } else if (*type == "deeptile") {
      part.deep = part.tiled = true;
    } else {
      return std::unexpected(invalid("unknown part type"));
    }
  } else if (single_part) {
    part.tiled = (version & 0x200) != 0;
    part.deep = (version & 0x800) != 0;
  } else {
    return std::unexpected(invalid("missing part type attribute"));
  }
  if (part.tiled && !have_tiles) return std::unexpected(invalid("missing tile description attribute"));
  part.chunk_count = chunk_count ? *chunk_count : computed_chunks(part);
  return part;
}

// ---- Memory streams for the OpenEXR library ----------------------------------

class MemoryIn : public Imf::IStream {
 public:
  explicit MemoryIn(std::span<const std::uint8_t> b) : Imf::IStream("memory"), b_(b) {}
  bool read(char c[], int n) override {
    if (n < 0 || pos_ > b_.size() || b_.size() - pos_ < static_cast<std::uint64_t>(n))
      throw IEX_NAMESPACE::InputExc("reference to missing bytes");
    std::memcpy(c, b_.data() + pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::uint64_t>(n);
    return pos_ < b_.size();
  }
  std::uint64_t tellg() override { return pos_; }
  void seekg(std::uint64_t pos) override { pos_ = pos; }

 private:
  std::span<const std::uint8_t> b_;
  std::uint64_t pos_ = 0;
};

class MemoryOut : public Imf::OStream {
 public:
  MemoryOut() : Imf::OStream("memory") {}
  void write(const char c[], int n) override {
    if (n <= 0) return;
    std::size_t end = static_cast<std::size_t>(pos_) + static_cast<std::size_t>(n);
    if (end > out_.size()) out_.resize(end);
    std::memcpy(out_.data() + pos_, c, static_cast<std::size_t>(n));
    pos_ = end;
  }
  std::uint64_t tellp() override { return pos_; }
  void seekp(std::uint64_t pos) override { pos_ = pos; }
  std::vector<std::uint8_t> take() { return std::move(out_); }

 private:
  std::vector<std::uint8_t> out_;
  std::uint64_t pos_ = 0;
};

// The letter lookup: the first channel whose name, after its last full stop,
// is exactly `letter`.
std::optional<std::size_t> find_letter(const Part& p, char letter) {
  for (std::size_t i = 0; i < p.channels.size(); ++i) {
    std::string_view n = p.channels[i].name;
    auto dot = n.rfind('.');
    std::string_view last = dot == std::string_view::npos ? n : n.substr(dot + 1);
    if (last.size() == 1 && last[0] == letter) return i;
  }
  return std::nullopt;
}

// Reads the chosen channels of the first flat part into planar arrays.
struct FlatRead {
  ChannelLayout layout = ChannelLayout::Gray;
  std::vector<std::size_t> chosen;  // indices into the part's channels, interleave order
  bool all_half = true;
};

}  // namespace

std::string compression_name(std::uint8_t compression, std::optional<float> dwa_level) {
  switch (compression) {
    case 0:
      return "NONE";
    case 1:
      return "RLE";
    case 2:
      return "ZIPS";
    case 3:
      return "ZIP16";
    case 4:
      return "PIZ";
    case 5:
      return "PXR24";
    case 6:
      return "B44";
    case 7:
      return "B44A";
    case 8:
    case 9: {
      std::string name = compression == 8 ? "DWAA" : "DWAB";
      if (dwa_level) name += fmt::format("({})", *dwa_level);
      return name;
    }
    case 10:
      return "HTJ2K256";
    case 11:
      return "HTJ2K32";
    default:
      return fmt::format("method {}", compression);
  }
}

std::expected<Headers, CodecError> read_headers(std::span<const std::uint8_t> bytes) {
  Reader r{bytes};
  auto magic = r.u32();
  if (!magic || *magic != kMagic) return std::unexpected(invalid("file identifier missing"));
  auto version = r.u32();
  if (!version) return std::unexpected(invalid("reference to missing bytes"));
  Headers h;
  h.version = *version;
  if (h.version >= 0x2000) return std::unexpected(not_supported("too new file feature flags"));
  if ((h.version & 0xF) != 2) return std::unexpected(not_supported("file versions other than 2.0 are not supported"));
  if ((h.version & 0x200) && (h.version & 0x1800)) return std::unexpected(invalid("file feature flags"));
  if (!h.multi_part()) {
    auto part = read_part(r, h.version, true);
    if (!part) return std::unexpected(part.error());
    h.parts.push_back(std::move(*part));
  } else {
    while (true) {
      if (!r.has(1)) return std::unexpected(invalid("reference to missing bytes"));
      if (bytes[r.pos] == 0) {
        ++r.pos;
        break;
      }
      auto part = read_part(r, h.version, false);
      if (!part) return std::unexpected(part.error());
      h.parts.push_back(std::move(*part));
    }
    if (h.parts.empty()) return std::unexpected(invalid("no parts in a multi-part file"));
  }
  h.end = r.pos;
  return h;
}

std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const Limits& limits) {
  auto headers = read_headers(bytes);
  if (!headers) return std::unexpected(headers.error());
  for (const Part& p : headers->parts) {
    auto cap = [](std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX)); };
    std::uint64_t n = std::max<std::size_t>(p.channels.size(), 1);
    if (auto ok = limits.check_bytes(cap(p.width()), cap(p.height()), 4 * n); !ok) return std::unexpected(ok.error());
  }
  if (headers->non_image()) return deep_exr::decode_deep(bytes, limits, *headers, headers->multi_part());

  std::size_t part_index = headers->parts.size();
  for (std::size_t i = 0; i < headers->parts.size(); ++i)
    if (!headers->parts[i].deep) {
      part_index = i;
      break;
    }
  if (part_index == headers->parts.size())
    return std::unexpected(invalid("no layer in the image matched your specified requirements"));
  const Part& part = headers->parts[part_index];

  // Channel choice.
  FlatRead choice;
  auto r = find_letter(part, 'R'), g = find_letter(part, 'G'), b = find_letter(part, 'B');
  auto a = find_letter(part, 'A');
  if (r && g && b) {
    choice.chosen = {*r, *g, *b};
    choice.layout = ChannelLayout::Rgb;
  } else {
    auto y = find_letter(part, 'Y');
    if (!y && part.channels.size() == 1) y = 0;
    if (!y) return std::unexpected(CodecError::unsupported(Format::OpenExr, "no R/G/B or Y channels"));
    choice.chosen = {*y};
    choice.layout = ChannelLayout::Gray;
  }
  if (a) {
    choice.chosen.push_back(*a);
    choice.layout = choice.layout == ChannelLayout::Rgb ? ChannelLayout::Rgba : ChannelLayout::GrayA;
  }
  for (std::size_t c : choice.chosen) {
    const Channel& ch = part.channels[c];
    if (ch.x_sampling != 1 || ch.y_sampling != 1)
      return std::unexpected(CodecError::malformed(
          Format::OpenExr, "channel sample count mismatch (subsampled channels are unsupported)"));
    choice.all_half = choice.all_half && ch.type == ChannelType::Half;
  }

  const std::uint64_t w = part.width(), h = part.height();
  const std::size_t pixels = static_cast<std::size_t>(w * h);
  const std::size_t n = choice.chosen.size();
  const std::uint64_t elem = choice.all_half ? 2 : 4;
  if (auto ok = detail::check_memory(w * h * n * elem * 2); !ok) return std::unexpected(ok.error());

  // Each distinct channel is read once into a plane of its own.
  std::vector<std::size_t> distinct;
  for (std::size_t c : choice.chosen)
    if (std::find(distinct.begin(), distinct.end(), c) == distinct.end()) distinct.push_back(c);
  std::vector<std::vector<std::uint8_t>> planes(distinct.size());
  try {
    MemoryIn in(bytes);
    Imf::MultiPartInputFile file(in, 0);
    Imf::FrameBuffer fb;
    Imath::Box2i window(Imath::V2i(part.x_min, part.y_min), Imath::V2i(part.x_max, part.y_max));
    // The planes are sized by our reading of the header; the library must
    // write into the same window (a repeated attribute of an odd size is
    // read differently by the two).
    const int index = static_cast<int>(part_index);
    if (file.parts() <= index || file.header(index).dataWindow() != window)
      return std::unexpected(invalid("conflicting data window attributes"));
    for (std::size_t i = 0; i < distinct.size(); ++i) {
      planes[i].resize(pixels * elem);
      fb.insert(file_bytes(part.channels[distinct[i]].name),
                Imf::Slice::Make(choice.all_half ? Imf::HALF : Imf::FLOAT, planes[i].data(), window, elem, w * elem));
    }
    if (part.tiled) {
      Imf::TiledInputPart in_part(file, static_cast<int>(part_index));
      in_part.setFrameBuffer(fb);
      in_part.readTiles(0, in_part.numXTiles(0) - 1, 0, in_part.numYTiles(0) - 1, 0, 0);
    } else {
      Imf::InputPart in_part(file, static_cast<int>(part_index));
      in_part.setFrameBuffer(fb);
      in_part.readPixels(part.y_min, part.y_max);
    }
  } catch (const std::exception& e) {
    return std::unexpected(invalid(e.what()));
  }

  auto plane_of = [&](std::size_t c) -> const std::vector<std::uint8_t>& {
    return planes[static_cast<std::size_t>(std::find(distinct.begin(), distinct.end(), c) - distinct.begin())];
  };
  std::vector<std::uint8_t> data(pixels * n * elem);
  for (std::size_t k = 0; k < n; ++k) {
    const auto& plane = plane_of(choice.chosen[k]);
    for (std::size_t i = 0; i < pixels; ++i)
      std::memcpy(data.data() + (i * n + k) * elem, plane.data() + i * elem, static_cast<std::size_t>(elem));
  }
  return Image::from_raw(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), choice.layout,
                         choice.all_half ? SampleType::F16 : SampleType::F32, std::move(data));
}

std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, SampleType sample,
                                                            ChannelLayout layout, std::uint8_t compression) {
  std::optional<Image> converted;
  if (image.sample != sample || image.layout != layout) converted = image.convert(layout, sample);
  const Image& img = converted ? *converted : image;
  static constexpr const char* kGray[] = {"Y"};
  static constexpr const char* kGrayA[] = {"Y", "A"};
  static constexpr const char* kRgb[] = {"R", "G", "B"};
  static constexpr const char* kRgba[] = {"R", "G", "B", "A"};
  std::span<const char* const> names;
  switch (img.layout) {
    case ChannelLayout::Gray:
      names = kGray;
      break;
    case ChannelLayout::GrayA:
      names = kGrayA;
      break;
    case ChannelLayout::Rgb:
      names = kRgb;
      break;
    case ChannelLayout::Rgba:
      names = kRgba;
      break;
    default:
      return std::unexpected(
          CodecError::encode(Format::OpenExr, fmt::format("unsupported layout {}", variant_name(img.layout))));
  }
  if (img.sample != SampleType::F16 && img.sample != SampleType::F32)
    return std::unexpected(
        CodecError::encode(Format::OpenExr, fmt::format("unsupported sample {}", variant_name(img.sample))));
  if (compression >= Imf::NUM_COMPRESSION_METHODS)
    return std::unexpected(CodecError::encode(Format::OpenExr, fmt::format("unknown compression {}", compression)));
  const Imf::PixelType type = img.sample == SampleType::F16 ? Imf::HALF : Imf::FLOAT;
  const std::size_t size = bytes(img.sample);
  const std::size_t pixel = size * names.size();
  try {
    Imf::Header header(static_cast<int>(img.width), static_cast<int>(img.height));
    header.compression() = static_cast<Imf::Compression>(compression);
    header.lineOrder() = Imf::INCREASING_Y;
    for (const char* name : names) {
      std::string_view n = name;
      auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
      bool colour = n.size() == 1 && std::string_view("RGBYLXZ").find(upper(n[0])) != std::string_view::npos;
      header.channels().insert(name, Imf::Channel(type, 1, 1, !colour));
    }
    MemoryOut out;
    {
      // The offset table is rewritten when the file object goes away.
      Imf::OutputFile file(out, header, 0);
      Imf::FrameBuffer fb;
      char* base = reinterpret_cast<char*>(const_cast<std::uint8_t*>(img.data.data()));
      for (std::size_t k = 0; k < names.size(); ++k)
        fb.insert(names[k], Imf::Slice(type, base + k * size, pixel, pixel * img.width));
      file.setFrameBuffer(fb);
      file.writePixels(static_cast<int>(img.height));
    }
    return out.take();
  } catch (const std::exception& e) {
    return std::unexpected(CodecError::encode(Format::OpenExr, std::string(e.what())));
  }
}

}  // namespace quorvantis::codecs::exr
