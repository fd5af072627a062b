// OpenEXR headers are read by our own small parser (limits and the deep
// reader need them before any pixel is touched, and its messages are ours);
// flat pixels are read and written through the OpenEXR library.

#include "quorvantis/codecs/exr.h"

#include <Iex.h>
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
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>

#include "bytes.h"
#include "quorvantis/base/par.h"

namespace quorvantis::codecs::exr {
namespace {

constexpr std::uint32_t kMagic = 20000630;

CodecError invalid(std::string_view text) {
  return CodecError::malformed(Format::OpenExr, fmt::format("invalid: {}", text));
}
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
      if (mode > 2 || part.tile_width == 0 || part.tile_height == 0)
        return std::unexpected(invalid("tile description"));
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

// ---- Blocks that unpack short -------------------------------------------------
// The library takes the lines of a NONE, RLE, ZIPS or ZIP block whose data
// unpacks to fewer bytes than the lines need from its own unwritten buffers
// and reports success. Such blocks are found here before it reads any.

std::int64_t floor_div(std::int64_t a, std::int64_t s) { return a >= 0 ? a / s : -((-a + s - 1) / s); }
// Multiples of s in [a, b].
std::uint64_t samples_in(std::int64_t a, std::int64_t b, std::int64_t s) {
  return b < a ? 0 : static_cast<std::uint64_t>(floor_div(b, s) - floor_div(a - 1, s));
}

// Bytes of every channel of the part over pixels [x0, x1] x [y0, y1].
std::uint64_t region_bytes(const Part& p, std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1) {
  std::uint64_t total = 0;
  for (const Channel& c : p.channels) {
    const std::uint64_t size = c.type == ChannelType::Half ? 2 : 4;
    total += size * samples_in(x0, x1, c.x_sampling) * samples_in(y0, y1, c.y_sampling);
  }
  return total;
}

struct PackedBlock {
  std::span<const std::uint8_t> packed;
  std::uint64_t expected = 0;  // unpacked bytes its pixels need
  std::int64_t x = 0, y = 0;   // first pixel
};

// What a stream of the compression unpacks to, counted up to one byte past
// `expected`; none when the stream is broken (the library reports those).
std::optional<std::uint64_t> unpacked_size(std::uint8_t compression, std::span<const std::uint8_t> packed,
                                           std::uint64_t expected) {
  std::uint64_t out = 0;
  if (compression == 1) {
    for (std::size_t i = 0; i < packed.size() && out <= expected;) {
      auto c = static_cast<std::int8_t>(packed[i++]);
      const std::uint64_t literal = c < 0 ? std::uint64_t(-int(c)) : 0;
      if (packed.size() - i < (c < 0 ? literal : 1)) return std::nullopt;
      out += c < 0 ? literal : std::uint64_t(c) + 1;
      i += c < 0 ? literal : 1;
    }
    return out;
  }
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());
  std::uint8_t window[65536];
  int rc = Z_OK;
  while (rc == Z_OK && out <= expected) {
    z.next_out = window;
    z.avail_out = sizeof window;
    rc = inflate(&z, Z_NO_FLUSH);
    out += sizeof window - z.avail_out;
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END && out <= expected) return std::nullopt;
  return out;
}

// The level-0 blocks of part `index` at offset `at`, with the offset just
// after the chunk; none when the bytes there are no chunk of that part.
struct ChunkAt {
  std::optional<PackedBlock> block;  // none for other parts, levels and places the library refuses
  std::uint64_t next = 0;
};
std::optional<ChunkAt> chunk_at(std::span<const std::uint8_t> b, const Headers& h, std::size_t index,
                                std::uint64_t at) {
  Reader r{b, at};
  std::size_t part_number = 0;
  if (h.multi_part()) {
    auto n = r.u32();
    if (!n || *n >= h.parts.size()) return std::nullopt;
    part_number = *n;
  }
  const Part& p = h.parts[part_number];
  std::int32_t coords[4] = {};
  for (int k = 0; k < (p.tiled ? 4 : 1); ++k) {
    auto v = r.u32();
    if (!v) return std::nullopt;
    coords[k] = static_cast<std::int32_t>(*v);
  }
  std::uint64_t size = 0;
  if (p.deep) {  // sizes of the packed sample-count table, the packed and the unpacked samples
    std::uint64_t v[3];
    for (auto& x : v) {
      auto lo = r.u32(), hi = r.u32();
      if (!lo || !hi) return std::nullopt;
      x = std::uint64_t{*hi} << 32 | *lo;
    }
    if (v[0] > b.size() || v[1] > b.size()) return std::nullopt;
    size = v[0] + v[1];
  } else {
    auto v = r.u32();
    if (!v || static_cast<std::int32_t>(*v) < 0) return std::nullopt;
    size = *v;
  }
  if (!r.has(size)) return std::nullopt;
  ChunkAt c{std::nullopt, r.pos + size};
  if (part_number != index || p.deep) return c;
  std::int64_t x0 = p.x_min, y0 = p.y_min, x1 = p.x_max, y1 = p.y_max;
  if (p.tiled) {
    if (coords[2] != 0 || coords[3] != 0 || coords[0] < 0 || coords[1] < 0) return c;
    x0 += std::int64_t{coords[0]} * p.tile_width;
    y0 += std::int64_t{coords[1]} * p.tile_height;
    if (x0 > p.x_max || y0 > p.y_max) return c;
    x1 = std::min<std::int64_t>(x1, x0 + p.tile_width - 1);
    y1 = std::min<std::int64_t>(y1, y0 + p.tile_height - 1);
  } else {
    const auto lines = static_cast<std::int64_t>(lines_per_block(p.compression));
    y0 = coords[0];
    if (y0 < p.y_min || y0 > p.y_max || (y0 - p.y_min) % lines != 0) return c;
    y1 = std::min<std::int64_t>(y1, y0 + lines - 1);
  }
  c.block = PackedBlock{b.subspan(static_cast<std::size_t>(r.pos), static_cast<std::size_t>(size)),
                        region_bytes(p, x0, x1, y0, y1), x0, y0};
  return c;
}

// Refuses the file when a block of the part that the library will unpack
// itself holds less than its pixels need. The blocks are those of the offset
// table; when the table has entries the library cannot use, it finds its
// blocks by walking the chunks in file order, and so does this check.
std::expected<void, CodecError> check_blocks(std::span<const std::uint8_t> b, const Headers& h, std::size_t index) {
  const Part& part = h.parts[index];
  if (part.compression > 3) return {};
  std::uint64_t table = h.end, chunks_end = h.end;
  for (std::size_t i = 0; i < h.parts.size(); ++i) {
    const std::uint64_t size = std::min<std::uint64_t>(h.parts[i].chunk_count, b.size()) * 8;
    if (i < index) table += size;
    chunks_end += size;
  }
  if (table > b.size() || (b.size() - table) / 8 < part.chunk_count) return {};  // the library refuses it
  std::vector<PackedBlock> blocks;
  bool unusable = false;
  for (std::uint64_t i = 0; i < part.chunk_count; ++i) {
    const std::uint64_t offset = detail::le32(&b[table + 8 * i]) | std::uint64_t{detail::le32(&b[table + 8 * i + 4])}
                                                                       << 32;
    auto c = offset >= chunks_end && offset < b.size() ? chunk_at(b, h, index, offset) : std::nullopt;
    if (!c) unusable = true;
    if (c && c->block) blocks.push_back(*c->block);
  }
  for (std::uint64_t at = chunks_end; unusable && at < b.size();) {
    auto c = chunk_at(b, h, index, at);
    if (!c) break;
    if (c->block) blocks.push_back(*c->block);
    at = c->next;
  }
  std::vector<std::optional<std::uint64_t>> short_by(blocks.size());
  base::par::for_each_index(blocks.size(), [&](std::size_t i) {
    const PackedBlock& block = blocks[i];
    if (block.packed.size() >= block.expected) return;  // stored as is
    auto n = part.compression == 0 ? std::optional<std::uint64_t>(block.packed.size())
                                   : unpacked_size(part.compression, block.packed, block.expected);
    if (n && *n < block.expected) short_by[i] = *n;
  });
  for (std::size_t i = 0; i < blocks.size(); ++i)
    if (short_by[i])
      return std::unexpected(invalid(fmt::format("the block at pixel ({}, {}) unpacks to {} bytes, its pixels need {}",
                                                 blocks[i].x, blocks[i].y, *short_by[i], blocks[i].expected)));
  return {};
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

// The channels of the first flat part that make up the image.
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
  const std::size_t n = choice.chosen.size();
  const std::uint64_t elem = choice.all_half ? 2 : 4;
  // Zero-filled: lines the library leaves alone stay zero.
  auto data = detail::pixel_buffer(w * h * n * elem);
  if (!data) return std::unexpected(data.error());

  // The library writes each distinct channel straight into its place in the
  // interleaved pixels; a channel chosen twice is copied afterwards.
  try {
    MemoryIn in(bytes);
    Imf::MultiPartInputFile file(in, 0);
    Imf::FrameBuffer fb;
    Imath::Box2i window(Imath::V2i(part.x_min, part.y_min), Imath::V2i(part.x_max, part.y_max));
    // The buffer is sized by our reading of the header; the library must
    // write into the same window (a repeated attribute of an odd size is
    // read differently by the two).
    const int index = static_cast<int>(part_index);
    if (file.parts() <= index || file.header(index).dataWindow() != window)
      return std::unexpected(invalid("conflicting data window attributes"));
    if (auto ok = check_blocks(bytes, *headers, part_index); !ok) return std::unexpected(ok.error());
    for (std::size_t k = 0; k < n; ++k) {
      if (std::find(choice.chosen.begin(), choice.chosen.begin() + k, choice.chosen[k]) != choice.chosen.begin() + k)
        continue;
      fb.insert(file_bytes(part.channels[choice.chosen[k]].name),
                Imf::Slice::Make(choice.all_half ? Imf::HALF : Imf::FLOAT, data->data() + k * elem, window, n * elem,
                                 w * n * elem));
    }
    if (part.tiled) {
      Imf::TiledInputPart in_part(file, index);
      in_part.setFrameBuffer(fb);
      in_part.readTiles(0, in_part.numXTiles(0) - 1, 0, in_part.numYTiles(0) - 1, 0, 0);
    } else {
      Imf::InputPart in_part(file, index);
      in_part.setFrameBuffer(fb);
      in_part.readPixels(part.y_min, part.y_max);
    }
  } catch (const std::exception& e) {
    return std::unexpected(invalid(e.what()));
  }
  for (std::size_t k = 1; k < n; ++k) {
    auto first = std::find(choice.chosen.begin(), choice.chosen.begin() + k, choice.chosen[k]);
    if (first == choice.chosen.begin() + k) continue;
    const std::size_t from = static_cast<std::size_t>(first - choice.chosen.begin());
    for (std::uint8_t* px = data->data(); px != data->data() + data->size(); px += n * elem)
      std::memcpy(px + k * elem, px + from * elem, static_cast<std::size_t>(elem));
  }
  return Image::from_raw(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), choice.layout,
                         choice.all_half ? SampleType::F16 : SampleType::F32, std::move(*data));
}

std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, SampleType sample, ChannelLayout layout,
                                                            std::uint8_t compression) {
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
