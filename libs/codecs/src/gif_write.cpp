// GIF writing for the web and animation exports: our own variable-length
// LZW compressor and the GIF89a block layout.

#include <algorithm>
#include <array>

#include "quorvantis/codecs/web.h"

namespace quorvantis::codecs::web {
namespace {

class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void put(std::uint32_t code, int width) {
    acc_ |= code << bits_;
    bits_ += width;
    while (bits_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(acc_));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  void flush() {
    if (bits_ > 0) out_.push_back(static_cast<std::uint8_t>(acc_));
    acc_ = 0;
    bits_ = 0;
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint32_t acc_ = 0;
  int bits_ = 0;
};

// (prefix, byte) -> code, sized for the whole 4,096-code table.
class StringTable {
 public:
  StringTable() { clear(); }
  void clear() { keys_.fill(kEmpty); }
  int find(std::uint32_t key) const {
    for (std::uint32_t h = slot(key);; h = (h + 1) & kMask) {
      if (keys_[h] == kEmpty) return -1;
      if (keys_[h] == key) return codes_[h];
    }
  }
  void add(std::uint32_t key, std::uint16_t code) {
    std::uint32_t h = slot(key);
    while (keys_[h] != kEmpty) h = (h + 1) & kMask;
    keys_[h] = key;
    codes_[h] = code;
  }

 private:
  static constexpr std::uint32_t kSlots = 8192, kMask = kSlots - 1, kEmpty = 0xFFFFFFFF;
  static std::uint32_t slot(std::uint32_t key) { return (key * 2654435761u) >> 19; }
  std::array<std::uint32_t, kSlots> keys_;
  std::array<std::uint16_t, kSlots> codes_;
};

std::uint8_t table_exponent(std::size_t n) {
  std::uint8_t e = 1;
  while (e < 8 && (std::size_t{1} << e) < n) ++e;
  return e;
}

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_color_table(std::vector<std::uint8_t>& out, std::span<const std::array<std::uint8_t, 3>> palette,
                     std::uint8_t e) {
  for (const auto& c : palette) out.insert(out.end(), c.begin(), c.end());
  out.resize(out.size() + ((std::size_t{1} << e) - palette.size()) * 3, 0);
}

void put_image_data(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> indices, std::uint8_t e) {
  std::uint8_t min_code = e < 2 ? 2 : e;
  out.push_back(min_code);
  std::vector<std::uint8_t> codes = lzw_encode(indices, min_code);
  for (std::size_t p = 0; p < codes.size(); p += 255) {
    std::size_t n = std::min<std::size_t>(255, codes.size() - p);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), codes.begin() + static_cast<std::ptrdiff_t>(p),
               codes.begin() + static_cast<std::ptrdiff_t>(p + n));
  }
  out.push_back(0);
}

bool covers(std::span<const std::uint8_t> indices, std::size_t palette_size) {
  for (std::uint8_t i : indices)
    if (i >= palette_size) return false;
  return true;
}

}  // namespace

std::vector<std::uint8_t> lzw_encode(std::span<const std::uint8_t> in, std::uint8_t min_code_size) {
  const int s = min_code_size < 2 ? 2 : min_code_size > 8 ? 8 : min_code_size;
  const std::uint32_t clear = 1u << s, end = clear + 1;
  std::vector<std::uint8_t> out;
  out.reserve(in.size() / 2 + 16);
  BitWriter bits(out);
  int width = s + 1;
  std::uint32_t next = clear + 2;
  bits.put(clear, width);
  if (in.empty()) {
    bits.put(end, width);
    bits.flush();
    return out;
  }
  StringTable table;
  std::uint32_t prefix = in[0];
  for (std::size_t i = 1; i < in.size(); ++i) {
    std::uint8_t b = in[i];
    std::uint32_t key = prefix << 8 | b;
    if (int code = table.find(key); code >= 0) {
      prefix = static_cast<std::uint32_t>(code);
      continue;
    }
    bool grow = width < 12 && next >= (1u << width);
    bits.put(prefix, width);
    if (grow) ++width;
    if (next > 4095) {
      bits.put(clear, width);
      table.clear();
      width = s + 1;
      next = clear + 2;
    } else {
      table.add(key, static_cast<std::uint16_t>(next++));
    }
    prefix = b;
  }
  bool grow = width < 12 && next >= (1u << width);
  bits.put(prefix, width);
  bits.put(end, width + (grow ? 1 : 0));
  bits.flush();
  return out;
}

std::expected<std::vector<std::uint8_t>, CodecError> encode_gif_indexed(
    std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> indices,
    std::span<const std::array<std::uint8_t, 3>> palette, bool transparent, std::uint8_t transparent_index,
    bool interlace) {
  if (width < 1 || width > 65535 || height < 1 || height > 65535 || indices.size() != std::uint64_t{width} * height)
    return std::unexpected(CodecError::invalid_image("GIF size must be 1..=65535 and match the index data"));
  if (palette.empty() || palette.size() > 256 || !covers(indices, palette.size()))
    return std::unexpected(CodecError::invalid_image("palette must have 1..=256 entries covering every index"));
  const std::uint8_t e = table_exponent(palette.size());
  std::vector<std::uint8_t> out{'G', 'I', 'F', '8', '9', 'a'};
  put16(out, width);
  put16(out, height);
  out.push_back(static_cast<std::uint8_t>(0x80 | (e - 1) << 4 | (e - 1)));
  out.push_back(transparent ? transparent_index : 0);
  out.push_back(0);
  put_color_table(out, palette, e);
  if (transparent) out.insert(out.end(), {0x21, 0xF9, 4, 0x01, 0, 0, transparent_index, 0});
  out.push_back(0x2C);
  put16(out, 0);
  put16(out, 0);
  put16(out, width);
  put16(out, height);
  out.push_back(interlace ? 0x40 : 0);
  if (interlace) {
    std::vector<std::uint8_t> rows;
    rows.reserve(indices.size());
    static constexpr std::uint32_t kPasses[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    for (const auto& [start, step] : kPasses)
      for (std::uint32_t y = start; y < height; y += step) {
        auto row = indices.subspan(std::size_t{y} * width, width);
        rows.insert(rows.end(), row.begin(), row.end());
      }
    put_image_data(out, rows, e);
  } else {
    put_image_data(out, indices, e);
  }
  out.push_back(0x3B);
  return out;
}

std::expected<std::vector<std::uint8_t>, CodecError> encode_gif_animated(std::uint32_t width, std::uint32_t height,
                                                                         std::span<const GifFrame> frames, bool loop) {
  if (width < 1 || width > 65535 || height < 1 || height > 65535)
    return std::unexpected(CodecError::invalid_image("GIF size must be 1..=65535"));
  if (frames.empty()) return std::unexpected(CodecError::invalid_image("an animated GIF needs at least one frame"));
  std::vector<std::uint8_t> out{'G', 'I', 'F', '8', '9', 'a'};
  put16(out, width);
  put16(out, height);
  out.insert(out.end(), {0x70, 0, 0});
  if (loop) {
    out.insert(out.end(), {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0});
  }
  for (const GifFrame& f : frames) {
    if (f.palette.empty() || f.palette.size() > 256 || f.indices.size() != std::uint64_t{width} * height ||
        !covers(f.indices, f.palette.size()))
      return std::unexpected(
          CodecError::invalid_image("every frame's palette must have 1..=256 entries covering its indices"));
    const std::uint8_t e = table_exponent(f.palette.size());
    out.insert(out.end(), {0x21, 0xF9, 4, static_cast<std::uint8_t>(f.transparent ? 1 : 0)});
    put16(out, f.delay);
    out.push_back(f.transparent.value_or(0));
    out.push_back(0);
    out.push_back(0x2C);
    put16(out, 0);
    put16(out, 0);
    put16(out, width);
    put16(out, height);
    out.push_back(static_cast<std::uint8_t>(0x80 | (e - 1)));
    put_color_table(out, f.palette, e);
    put_image_data(out, f.indices, e);
  }
  out.push_back(0x3B);
  return out;
}

}  // namespace quorvantis::codecs::web
