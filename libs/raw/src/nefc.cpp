#include "quorvantis/raw/nefc.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "quorvantis/base/memory.h"

namespace quorvantis::raw::nefc {
namespace {

constexpr std::uint16_t kLinearization = 0x0096;
constexpr std::size_t kLookupBits = 9;
constexpr std::size_t kLookupSize = std::size_t{1} << kLookupBits;

struct CodeTable {
  std::vector<std::uint8_t> counts;   // codes of length 1, 2, ...
  std::vector<std::uint8_t> symbols;  // difference lengths in code order; 255 reserved
};

// Without a curve at 12 and 14 bits, with one at 12 and 14 bits.
const CodeTable kTables[4] = {
    {{0, 1, 4, 2, 3, 1, 2}, {5, 4, 6, 3, 7, 2, 8, 1, 9, 0, 10, 11, 12}},
    {{0, 1, 4, 2, 2, 3, 1, 2}, {7, 6, 8, 5, 9, 4, 10, 3, 11, 12, 2, 0, 1, 13, 14}},
    {{0, 1, 5, 1, 1, 1, 1, 1, 1}, {5, 4, 3, 6, 2, 7, 1, 0, 8, 9, 255, 10}},
    {{0, 1, 4, 3, 1, 1, 1, 1, 1}, {5, 6, 4, 7, 8, 3, 9, 2, 1, 0, 10, 11, 12}},
};

struct Code {
  std::uint8_t diff_bits = 0;
  std::uint8_t length = 0;  // 0: no code covers the pattern
};
using Lookup = std::array<Code, kLookupSize>;

std::unexpected<RawError> malformed(std::string m) { return std::unexpected(RawError::malformed(std::move(m))); }
std::unexpected<RawError> unsupported(std::string m) { return std::unexpected(RawError::unsupported(std::move(m))); }

Result<Lookup> build_lookup(const CodeTable& t) {
  Lookup lookup{};
  std::uint32_t code = 0;
  std::size_t next = 0;
  for (std::size_t len = 1; len <= t.counts.size(); ++len) {
    const std::uint32_t n = t.counts[len - 1];
    if (len > kLookupBits && n > 0) return malformed("NEF Huffman code longer than the lookup");
    for (std::uint32_t i = 0; i < n; ++i, ++code) {
      if (next >= t.symbols.size()) return malformed("NEF Huffman table is short of symbols");
      const std::uint8_t diff = t.symbols[next++];
      if (diff == 255) continue;
      const std::size_t first = std::size_t{code} << (kLookupBits - len);
      const std::size_t end = std::size_t{code + 1} << (kLookupBits - len);
      if (end > kLookupSize) return malformed("NEF Huffman table overflows");
      for (std::size_t e = first; e < end; ++e) lookup[e] = {diff, static_cast<std::uint8_t>(len)};
    }
    code <<= 1;
  }
  return lookup;
}

// Most significant bit first; past the end the stream reads as zeros.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> data) : data_(data) {}
  // Tops the buffer up to more than 56 bits, so that up to 57 can be taken.
  void fill() {
    while (held_ <= 56) {
      const std::uint64_t byte = pos_ < data_.size() ? data_[pos_] : 0;
      ++pos_;
      acc_ |= byte << (56 - held_);
      held_ += 8;
    }
  }
  std::uint32_t peek(std::uint32_t n) const { return static_cast<std::uint32_t>(acc_ >> (64 - n)); }
  void skip(std::uint32_t n) {
    acc_ <<= n;
    held_ -= n;
    taken_ += n;
  }
  std::uint64_t taken() const { return taken_; }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  std::uint64_t acc_ = 0;
  std::uint32_t held_ = 0;
  std::uint64_t taken_ = 0;
};

std::int32_t add_sat(std::int32_t a, std::int32_t b) {
  const std::int64_t s = std::int64_t{a} + b;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(s, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

Result<NefTable> parse_table(std::span<const std::uint8_t> t, bool little_endian, std::uint32_t bits) {
  const auto too_short = [&] { return malformed(fmt::format("NEF linearization table too short ({} bytes)", t.size())); };
  const auto u16 = [&](std::size_t p) {
    return static_cast<std::uint16_t>(little_endian ? t[p] | (t[p + 1] << 8) : (t[p] << 8) | t[p + 1]);
  };
  if (t.size() < 10) return too_short();
  const std::uint8_t a = t[0], b = t[1];
  NefTable out;
  out.predictors = {{{u16(2), u16(4)}, {u16(6), u16(8)}}};
  if (a == 0x46) return out;
  if (a != 0x44 || (b != 0x10 && b != 0x20 && b != 0x40))
    return unsupported(fmt::format("Nikon compressed NEF version 0x{:02x} 0x{:02x}", a, b));
  if (t.size() < 12) return too_short();
  const std::uint32_t n = u16(10);
  if (n < 2) return malformed(fmt::format("NEF linearization curve of {} points", n));
  if (12 + 2 * std::size_t{n} > t.size()) return too_short();
  std::vector<std::uint16_t> points(n);
  for (std::uint32_t i = 0; i < n; ++i) points[i] = u16(12 + 2 * std::size_t{i});
  if (b == 0x10) {
    out.curve = std::move(points);
    return out;
  }
  const std::uint32_t split = t.size() >= 564 ? u16(562) : 0;
  if (split != 0) return unsupported(fmt::format("Nikon \"lossy after split\" compressed NEF (split at row {})", split));
  // Deeper samples than 16 bits have no 16-bit curve to map to.
  const std::uint64_t m = bits <= 16 ? std::uint64_t{1} << bits : 0;
  if (n - 1 > m || m == 0 || m % (n - 1) != 0)
    return unsupported(fmt::format("Nikon compressed NEF: {}-point curve for {}-bit data", n, bits));
  const std::uint32_t step = static_cast<std::uint32_t>(m / (n - 1));
  std::vector<std::uint16_t> curve(m + 1);
  for (std::uint32_t i = 0; i + 1 < n; ++i) {
    const std::uint32_t lo = points[i], hi = points[i + 1];
    for (std::uint32_t j = 0; j < step; ++j)
      curve[std::size_t{i} * step + j] = static_cast<std::uint16_t>(((step - j) * lo + j * hi) / step);
  }
  curve[m] = points.back();
  out.curve = std::move(curve);
  return out;
}

Result<std::vector<std::uint16_t>> decode(std::span<const std::uint8_t> d, std::uint64_t w, std::uint64_t h,
                                          std::uint32_t bits, const NefTable& table) {
  if (bits != 12 && bits != 14) return unsupported(fmt::format("Nikon compressed NEF with {}-bit samples", bits));
  const std::uint64_t pixels = base::mul_sat(w, h);
  if (pixels == 0) return malformed("NEF image is empty");
  if (pixels / 4 > d.size())
    return malformed(fmt::format("NEF: {} bytes of compressed data for {}x{} pixels", d.size(), w, h));
  const auto lookup = build_lookup(kTables[(table.curve ? 2 : 0) + (bits == 14 ? 1 : 0)]);
  if (!lookup) return std::unexpected(lookup.error());
  const std::int64_t top =
      table.curve ? std::min<std::int64_t>(static_cast<std::int64_t>(table.curve->size()) - 1, 2147483646)
                  : (std::int64_t{1} << bits) - 1;
  const std::uint16_t* curve = table.curve ? table.curve->data() : nullptr;

  std::vector<std::uint16_t> out(pixels);
  BitReader in(d);
  auto predictors = table.predictors;
  std::uint64_t out_of_range = 0;
  const std::uint64_t bit_budget = 8 * std::uint64_t{d.size()} + 64;
  for (std::uint64_t y = 0; y < h; ++y) {
    std::array<std::int32_t, 2> hp{};
    auto& vp = predictors[y & 1];
    std::uint16_t* row = out.data() + y * w;
    for (std::uint64_t x = 0; x < w; ++x) {
      in.fill();
      const Code code = (*lookup)[in.peek(kLookupBits)];
      if (code.length == 0 || code.diff_bits > 16)
        return malformed(fmt::format("NEF: invalid Huffman code in row {}", y));
      in.skip(code.length);
      std::int32_t diff = 0;
      if (code.diff_bits > 0) {
        in.fill();
        const std::uint32_t k = code.diff_bits;
        const auto u = static_cast<std::int32_t>(in.peek(k));
        in.skip(k);
        diff = u >= (1 << (k - 1)) ? u : u - (1 << k) + 1;
      }
      std::int32_t v;
      if (x < 2) {
        v = add_sat(vp[x], diff);
        vp[x] = v;
        hp[x] = v;
      } else {
        v = add_sat(hp[x & 1], diff);
        hp[x & 1] = v;
      }
      const std::int64_t c = std::clamp<std::int64_t>(v, 0, top);
      if (c != v) ++out_of_range;
      row[x] = curve ? curve[c] : static_cast<std::uint16_t>(c);
    }
    if (in.taken() > bit_budget) return malformed(fmt::format("NEF: compressed data ends in row {} of {}", y, h));
  }
  if (out_of_range > pixels / 1000 + 16)
    return malformed(fmt::format("NEF: {} decoded values out of range", out_of_range));
  return out;
}

Result<sensor::Plane> read_compressed(const tiff::Tiff& file, std::span<const tiff::Entry> raw,
                                      const std::optional<MakerNote>& note, const Limits& limits) {
  const auto w = file.tag_uint(raw, tiff::tag::ImageWidth);
  if (!w) return malformed("raw image has no width");
  const auto h = file.tag_uint(raw, tiff::tag::ImageLength);
  if (!h) return malformed("raw image has no height");
  const std::uint32_t spp = file.tag_uint(raw, tiff::tag::SamplesPerPixel).value_or(1);
  if (spp != 1) return unsupported(fmt::format("Nikon compressed NEF with {} samples per pixel", spp));
  const std::uint32_t bits = file.tag_uint(raw, tiff::tag::BitsPerSample).value_or(0);

  std::span<const std::uint8_t> table_bytes;
  const tiff::Entry* e = note ? tiff::find(note->ifd.entries, kLinearization) : nullptr;
  const std::uint64_t len = e ? base::mul_sat(e->count, tiff::type_size(e->field_type)) : 0;
  if (!e || !note->view.has(e->value_pos, len))
    return unsupported("Nikon compressed NEF without a linearization table (maker note 0x96)");
  table_bytes = note->view.data.subspan(static_cast<std::size_t>(e->value_pos), static_cast<std::size_t>(len));
  if (bits != 12 && bits != 14) return unsupported(fmt::format("Nikon compressed NEF with {}-bit samples", bits));
  auto table = parse_table(table_bytes, note->view.little_endian, bits);
  if (!table) return std::unexpected(table.error());
  if (auto ok = limits.check(*w, *h, 2); !ok) return std::unexpected(ok.error());
  if (auto ok = check_memory(std::uint64_t{*w} * *h * 2); !ok) return std::unexpected(ok.error());

  const auto offsets = file.tag_uints(raw, tiff::tag::StripOffsets);
  const auto counts = file.tag_uints(raw, tiff::tag::StripByteCounts);
  if (offsets.empty() || counts.empty()) return malformed("NEF: no image data");
  const std::uint64_t start = offsets.front();
  const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{offsets.back()} + counts.back(), file.data.size());
  if (end <= start) return malformed("raw data lies outside the file");
  auto samples = decode(file.data.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)), *w,
                        *h, bits, *table);
  if (!samples) return std::unexpected(samples.error());
  return sensor::Plane{std::move(*samples), *w, *h, 1, bits};
}

}  // namespace quorvantis::raw::nefc
