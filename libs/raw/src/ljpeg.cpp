#include "quorvantis/raw/ljpeg.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "quorvantis/base/memory.h"

namespace quorvantis::raw::ljpeg {

namespace {

constexpr std::uint8_t kSof3 = 0xC3, kDht = 0xC4, kDri = 0xDD, kSos = 0xDA, kEoi = 0xD9, kTem = 0x01;
constexpr std::uint8_t kRst0 = 0xD0, kRst7 = 0xD7;

RawError malformed(const char* m) { return RawError::malformed(m); }

enum class DiffFault : std::uint8_t { None, BadCode, BadCategory };

RawError fault_error(DiffFault f) {
  return f == DiffFault::BadCode ? malformed("bad Huffman code") : malformed("bad difference category");
}

// The hot path of `Bits::diff`, reporting a fault by code so that the row
// loop does not build an error value per sample.
inline std::int32_t next_diff(Bits& b, const Huffman& h, DiffFault& fault) {
  if (b.count < 32) b.refill();
  std::uint32_t i = static_cast<std::uint32_t>(b.buffer >> 51);
  if (std::int32_t f = h.fast[i]; f != 0) {
    std::uint32_t used = static_cast<std::uint32_t>(f) & 0xFF;
    b.buffer <<= used;
    b.count -= used;
    return f >> 8;
  }
  if (b.count < 32) b.refill();
  std::uint32_t s = 0;
  if (std::uint16_t e = h.lookup[i]; e != 0) {
    std::uint32_t len = e >> 8;
    s = e & 0xFF;
    b.buffer <<= len;
    b.count -= len;
  } else {
    std::uint32_t len = 14;
    std::int32_t c = 0;
    for (; len <= 16; ++len) {
      c = static_cast<std::int32_t>(b.buffer >> (64 - len));
      if (c <= h.maxcode[len]) break;
    }
    if (len > 16) {
      if (fault == DiffFault::None) fault = DiffFault::BadCode;
      return 0;
    }
    std::uint64_t index = h.valptr[len] + static_cast<std::uint64_t>(c - h.mincode[len]);
    if (index >= h.values.size()) {
      if (fault == DiffFault::None) fault = DiffFault::BadCode;
      return 0;
    }
    b.buffer <<= len;
    b.count -= len;
    s = h.values[index];
  }
  if (s == 0) return 0;
  if (s == 16) return 32768;
  if (s > 16) {
    if (fault == DiffFault::None) fault = DiffFault::BadCategory;
    return 0;
  }
  if (b.count < s) b.refill();
  auto e = static_cast<std::int32_t>(b.buffer >> (64 - s));
  b.buffer <<= s;
  b.count -= s;
  return (e >> (s - 1)) ? e : e - ((1 << s) - 1);
}

// Fills n entries with v, eight bytes per store where the block allows: a
// table is rebuilt for every tile, and tiles can be small.
template <class T>
void fill_entries(T* p, std::size_t n, T v) {
  constexpr std::size_t per_word = 8 / sizeof(T);
  if (n % per_word != 0) {
    std::fill_n(p, n, v);
    return;
  }
  std::array<T, per_word> pattern;
  pattern.fill(v);
  std::uint64_t word;
  std::memcpy(&word, pattern.data(), 8);
  for (std::size_t i = 0; i < n; i += per_word) std::memcpy(p + i, &word, 8);
}

std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t pos) {
  return static_cast<std::uint16_t>((b[pos] << 8) | b[pos + 1]);
}

struct Frame {
  std::uint8_t precision = 0;
  std::uint64_t width = 0, height = 0;
  std::vector<std::uint8_t> ids;
};

Result<void> read_sof3(std::span<const std::uint8_t> p, std::optional<Frame>& frame) {
  if (p.size() < 6) return std::unexpected(malformed("short SOF3"));
  Frame f;
  f.precision = p[0];
  f.height = be16(p, 1);
  f.width = be16(p, 3);
  std::uint8_t nf = p[5];
  if (f.precision < 2 || f.precision > 16 || f.width == 0 || f.height == 0 || nf < 1 || nf > 4 ||
      p.size() < 6 + 3 * std::size_t{nf})
    return std::unexpected(RawError::malformed(
        fmt::format("unsupported SOF3 ({}-bit, {}x{}, {} components)", f.precision, f.width, f.height, nf)));
  for (std::size_t k = 0; k < nf; ++k) {
    if (p[6 + 3 * k + 1] != 0x11) return std::unexpected(RawError::unsupported("lossless JPEG with subsampled components"));
    f.ids.push_back(p[6 + 3 * k]);
  }
  frame = std::move(f);
  return {};
}

using Slots = std::array<std::shared_ptr<const Huffman>, 4>;

Result<void> read_dht(std::span<const std::uint8_t> p, Slots& slots) {
  std::size_t pos = 0;
  while (pos < p.size()) {
    if (p.size() - pos < 17) return std::unexpected(malformed("short DHT"));
    std::uint8_t slot = p[pos] & 0x0F;
    std::span<const std::uint8_t, 16> counts(p.data() + pos + 1, 16);
    std::size_t sum = 0;
    for (std::uint8_t c : counts) sum += c;
    if (p.size() - pos - 17 < sum) return std::unexpected(malformed("short DHT"));
    auto symbols = p.subspan(pos + 17, sum);
    pos += 17 + sum;
    if (slot >= 4) continue;
    if (sum == 0 || sum > 256) return std::unexpected(malformed("bad Huffman table"));
    auto table = Huffman::build(counts, symbols);
    if (!table) return std::unexpected(table.error());
    slots[slot] = std::move(*table);
  }
  return {};
}

}  // namespace

Result<std::shared_ptr<const Huffman>> Huffman::build(std::span<const std::uint8_t, 16> counts,
                                                     std::span<const std::uint8_t> symbols) {
  auto table = std::make_shared<Huffman>();
  Huffman& h = *table;
  h.values.assign(symbols.begin(), symbols.end());
  h.maxcode.fill(-1);
  std::int32_t code = 0;
  std::uint64_t k = 0;
  for (std::uint32_t len = 1; len <= 16; ++len) {
    std::uint32_t n = counts[len - 1];
    if (n > 0) {
      h.valptr[len] = k;
      h.mincode[len] = code;
    }
    for (std::uint32_t c = 0; c < n; ++c) {
      if (code >= (1 << len)) return std::unexpected(malformed("Huffman code overflow"));
      if (len <= 13 && k < h.values.size()) {
        // The code covers 2^(13 - len) indices; in `fast`, the extra bits
        // that follow it split them into blocks of equal difference.
        const std::uint32_t shift = 13 - len, first = static_cast<std::uint32_t>(code) << shift;
        const std::int32_t s = h.values[k];
        fill_entries(h.lookup.data() + first, 1u << shift, static_cast<std::uint16_t>((len << 8) | s));
        if (s == 0) {
          fill_entries(h.fast.data() + first, 1u << shift, static_cast<std::int32_t>(len));
        } else if (s == 16) {
          fill_entries(h.fast.data() + first, 1u << shift, 32768 * 256 + static_cast<std::int32_t>(len));
        } else if (s <= 15 && len + static_cast<std::uint32_t>(s) <= 13) {
          const std::uint32_t block = 1u << (shift - s);
          for (std::int32_t e = 0; e < (1 << s); ++e) {
            std::int32_t d = (e >> (s - 1)) ? e : e - ((1 << s) - 1);
            fill_entries(h.fast.data() + first + static_cast<std::uint32_t>(e) * block, block,
                         d * 256 + static_cast<std::int32_t>(len) + s);
          }
        }
      }
      ++code;
      ++k;
    }
    if (n > 0) h.maxcode[len] = code - 1;
    code <<= 1;
  }
  return table;
}

void Bits::refill() {
  if (!ended && data.size() - pos >= 8) {
    std::uint64_t word;
    std::memcpy(&word, data.data() + pos, 8);
    // Any 0xFF byte among the eight (stuffing or a marker) needs the slow path.
    std::uint64_t inv = ~word;
    bool has_ff = ((inv - 0x0101010101010101ull) & ~inv & 0x8080808080808080ull) != 0;
    if (!has_ff) {
      std::uint32_t n = (64 - count) / 8;
      if (n == 0) return;
      std::uint64_t be = __builtin_bswap64(word);
      if (n < 8) be &= ~((std::uint64_t{1} << (64 - 8 * n)) - 1);
      buffer |= be >> count;
      count += 8 * n;
      pos += n;
      return;
    }
  }
  while (count <= 56) {
    std::uint64_t byte = 0;
    if (ended || pos >= data.size()) {
      ended = true;
      ++zero_fill;
    } else if (data[pos] != 0xFF) {
      byte = data[pos++];
    } else if (pos + 1 < data.size() && data[pos + 1] == 0x00) {
      byte = 0xFF;
      pos += 2;
    } else {
      ended = true;  // a marker: stay on it
      ++zero_fill;
    }
    buffer |= byte << (56 - count);
    count += 8;
  }
}

Result<std::int32_t> Bits::diff(const Huffman& table) {
  DiffFault fault = DiffFault::None;
  std::int32_t d = next_diff(*this, table, fault);
  if (fault != DiffFault::None) return std::unexpected(fault_error(fault));
  return d;
}

Result<Scan> parse(std::span<const std::uint8_t> b) {
  if (b.size() < 2 || b[0] != 0xFF || b[1] != 0xD8) return std::unexpected(malformed("lossless JPEG: missing SOI"));
  std::optional<Frame> frame;
  Slots slots;
  std::uint64_t restart = 0;
  std::size_t pos = 2;
  for (;;) {
    if (pos >= b.size() || b[pos] != 0xFF) return std::unexpected(malformed("lossless JPEG: expected a marker"));
    if (pos + 1 >= b.size()) return std::unexpected(malformed("truncated lossless JPEG"));
    std::uint8_t m = b[pos + 1];
    if (m == 0xFF) {
      ++pos;
      continue;
    }
    if (m == kEoi) return std::unexpected(malformed("lossless JPEG: no scan"));
    if (m == kTem || (m >= kRst0 && m <= kRst7)) {
      pos += 2;
      continue;
    }
    if (b.size() - pos < 4) return std::unexpected(malformed("truncated lossless JPEG"));
    std::size_t len = be16(b, pos + 2);
    if (len < 2) return std::unexpected(malformed("lossless JPEG: bad segment length"));
    std::size_t begin = pos + 4;
    if (len - 2 > b.size() - begin) return std::unexpected(malformed("truncated lossless JPEG segment"));
    auto p = b.subspan(begin, len - 2);
    pos = begin + len - 2;
    switch (m) {
      case kSof3:
        if (auto r = read_sof3(p, frame); !r) return std::unexpected(r.error());
        break;
      case kDht:
        if (auto r = read_dht(p, slots); !r) return std::unexpected(r.error());
        break;
      case kDri:
        if (p.size() < 2) return std::unexpected(malformed("truncated lossless JPEG"));
        restart = be16(p, 0);
        break;
      case 0xC0: case 0xC1: case 0xC2:
        return std::unexpected(RawError::unsupported("lossy (DCT) JPEG compressed raw data"));
      case 0xC5: case 0xC6: case 0xC7: case 0xC9: case 0xCA: case 0xCB: case 0xCD: case 0xCE: case 0xCF:
        return std::unexpected(RawError::unsupported("hierarchical or arithmetic-coded JPEG"));
      case kSos: {
        if (!frame) return std::unexpected(malformed("lossless JPEG: SOS before SOF3"));
        if (p.empty()) return std::unexpected(malformed("short SOS"));
        std::size_t ns = p[0];
        if (ns != frame->ids.size() || p.size() < 2 * ns + 4)
          return std::unexpected(RawError::unsupported("lossless JPEG with non-interleaved scans"));
        Scan scan;
        for (std::size_t k = 0; k < ns; ++k) {
          if (p[1 + 2 * k] != frame->ids[k]) return std::unexpected(RawError::unsupported("lossless JPEG scan component order"));
          std::uint8_t sel = p[2 + 2 * k];
          if (sel > 63 || !slots[sel >> 4]) return std::unexpected(malformed("missing Huffman table"));
          scan.tables.push_back(slots[sel >> 4]);
        }
        std::uint8_t ss = p[1 + 2 * ns];
        if (ss < 1 || ss > 7) return std::unexpected(RawError::malformed(fmt::format("lossless JPEG predictor {}", ss)));
        std::uint8_t pt = p[3 + 2 * ns] & 0x0F;
        if (pt >= frame->precision) return std::unexpected(malformed("lossless JPEG point transform"));
        scan.data = b.subspan(pos);
        scan.width = frame->width;
        scan.height = frame->height;
        scan.components = frame->ids.size();
        scan.precision = frame->precision;
        scan.restart_interval = restart;
        scan.predictor = ss;
        scan.point_transform = pt;
        return scan;
      }
      default:
        break;
    }
  }
}

namespace {

// Moves past the restart marker that is due; the reader starts afresh there.
Result<void> restart(Bits& bits) {
  bits.buffer = 0;
  bits.count = 0;
  bits.zero_fill = 0;
  bits.ended = false;
  const auto& d = bits.data;
  std::uint64_t p = bits.pos;
  for (;;) {
    while (p < d.size() && d[p] != 0xFF) ++p;
    if (p >= d.size()) return std::unexpected(malformed("missing restart marker"));
    if (p + 1 >= d.size()) return std::unexpected(malformed("expected a restart marker"));
    std::uint8_t m = d[p + 1];
    if (m >= kRst0 && m <= kRst7) {
      bits.pos = p + 2;
      return {};
    }
    if (m != 0xFF) return std::unexpected(malformed("expected a restart marker"));
    ++p;
  }
}

}  // namespace

Result<Decoded> decode(std::span<const std::uint8_t> bytes, std::uint64_t max_samples) {
  auto parsed = parse(bytes);
  if (!parsed) return std::unexpected(parsed.error());
  Scan& s = *parsed;
  const std::uint64_t w = s.width, h = s.height, nf = s.components;
  const std::uint64_t total = w * h * nf;  // at most 65535^2 x 4: no overflow
  if (total > max_samples)
    return std::unexpected(RawError::exceeds_limits(fmt::format("lossless JPEG frame {}x{}x{}", w, h, nf)));
  if (s.data.size() < (1ull << 61) && s.data.size() * 8 < total / 2)
    return std::unexpected(malformed("lossless JPEG data is truncated"));
  std::uint64_t rows_per_interval = 0;
  if (s.restart_interval != 0) {
    if (s.restart_interval % w != 0)
      return std::unexpected(RawError::unsupported("lossless JPEG restart interval that is not whole rows"));
    rows_per_interval = s.restart_interval / w;
  }
  if (auto ok = check_memory(total * 2); !ok) return std::unexpected(ok.error());
  Decoded out{w, h, nf, s.precision, std::vector<std::uint16_t>(total)};
  Bits bits{s.data};
  const std::int32_t initial = 1 << (s.precision - s.point_transform - 1);
  const std::uint64_t stride = w * nf;
  const std::uint8_t pred = s.predictor;
  const Huffman* tables[4] = {};
  for (std::uint64_t c = 0; c < nf; ++c) tables[c] = s.tables[c].get();
  std::uint64_t since_restart = 0;
  DiffFault fault = DiffFault::None;
  std::uint16_t* samples = out.samples.data();
  for (std::uint64_t y = 0; y < h; ++y) {
    bool first_row = y == 0;
    if (rows_per_interval != 0 && since_restart == rows_per_interval) {
      if (auto r = restart(bits); !r) return std::unexpected(r.error());
      since_restart = 0;
      first_row = true;
    }
    std::uint16_t* row = samples + y * stride;
    const std::uint16_t* up = first_row ? nullptr : row - stride;
    for (std::uint64_t c = 0; c < nf; ++c) {
      std::int32_t p = up ? up[c] : initial;
      row[c] = static_cast<std::uint16_t>(p + next_diff(bits, *tables[c], fault));
    }
    if (pred == 1 || !up) {
      if (nf == 1) {
        const Huffman& t = *tables[0];
        for (std::uint64_t i = 1; i < stride; ++i) row[i] = static_cast<std::uint16_t>(row[i - 1] + next_diff(bits, t, fault));
      } else {
        for (std::uint64_t i = nf; i < stride; i += nf)
          for (std::uint64_t c = 0; c < nf; ++c)
            row[i + c] = static_cast<std::uint16_t>(row[i + c - nf] + next_diff(bits, *tables[c], fault));
      }
    } else {
      for (std::uint64_t i = nf; i < stride; i += nf) {
        for (std::uint64_t c = 0; c < nf; ++c) {
          std::int32_t ra = row[i + c - nf], rb = up[i + c], rc = up[i + c - nf], p = 0;
          switch (pred) {
            case 2: p = rb; break;
            case 3: p = rc; break;
            case 4: p = ra + rb - rc; break;
            case 5: p = ra + ((rb - rc) >> 1); break;
            case 6: p = rb + ((ra - rc) >> 1); break;
            default: p = (ra + rb) >> 1; break;
          }
          row[i + c] = static_cast<std::uint16_t>(p + next_diff(bits, *tables[c], fault));
        }
      }
    }
    if (fault != DiffFault::None) return std::unexpected(fault_error(fault));
    if (bits.zero_fill > 64) return std::unexpected(malformed("lossless JPEG data is truncated"));
    ++since_restart;
  }
  if (s.point_transform > 0)
    for (auto& v : out.samples) v = static_cast<std::uint16_t>(v << s.point_transform);
  return out;
}

}  // namespace quorvantis::raw::ljpeg
