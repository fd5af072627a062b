#include "fixtures.h"

#include <sys/wait.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <map>
#include <numbers>
#include <stdexcept>

namespace rawtest {

namespace {

std::uint64_t type_size(std::uint16_t t) { return quorvantis::raw::tiff::type_size(t); }

struct Out {
  bool le;
  Bytes b;
  void u8(std::uint64_t v) { b.push_back(static_cast<std::uint8_t>(v)); }
  void u16(std::uint64_t v) {
    if (le) {
      u8(v);
      u8(v >> 8);
    } else {
      u8(v >> 8);
      u8(v);
    }
  }
  void u32(std::uint64_t v) {
    if (le) {
      u16(v & 0xFFFF);
      u16(v >> 16);
    } else {
      u16(v >> 16);
      u16(v & 0xFFFF);
    }
  }
  void u64(std::uint64_t v) {
    if (le) {
      u32(v & 0xFFFFFFFF);
      u32(v >> 32);
    } else {
      u32(v >> 32);
      u32(v & 0xFFFFFFFF);
    }
  }
};

Bytes encode_value(const Value& v, bool le, const std::vector<std::uint64_t>& blob_pos,
                   const std::vector<std::uint64_t>& dir_pos) {
  Out o{le, {}};
  if (v.at_blob) {
    o.u32(blob_pos.at(*v.at_blob));
    return o.b;
  }
  if (!v.blobs.empty()) {
    for (int i : v.blobs) o.u32(blob_pos.at(i));
    return o.b;
  }
  if (!v.dirs.empty()) {
    for (int i : v.dirs) o.u32(dir_pos.at(i));
    return o.b;
  }
  if (!v.bytes.empty()) return v.bytes;
  switch (v.type) {
    case 1: case 6: case 7:
      for (auto x : v.ints) o.u8(static_cast<std::uint64_t>(x));
      break;
    case 3: case 8:
      for (auto x : v.ints) o.u16(static_cast<std::uint64_t>(x) & 0xFFFF);
      break;
    case 4: case 9: case 13: case 5: case 10:
      for (auto x : v.ints) o.u32(static_cast<std::uint64_t>(x) & 0xFFFFFFFF);
      break;
    case 11:
      for (double x : v.reals) o.u32(std::bit_cast<std::uint32_t>(static_cast<float>(x)));
      break;
    case 12:
      for (double x : v.reals) o.u64(std::bit_cast<std::uint64_t>(x));
      break;
    default:
      break;
  }
  return o.b;
}

Value typed(std::uint16_t type, std::vector<std::int64_t> v) {
  Value out;
  out.type = type;
  out.ints = std::move(v);
  return out;
}

}  // namespace

std::uint32_t Value::value_count() const {
  if (count) return *count;
  if (!blobs.empty()) return static_cast<std::uint32_t>(blobs.size());
  if (!dirs.empty()) return static_cast<std::uint32_t>(dirs.size());
  if (!bytes.empty()) return static_cast<std::uint32_t>(bytes.size() / std::max<std::uint64_t>(type_size(type), 1));
  if (type == 11 || type == 12) return static_cast<std::uint32_t>(reals.size());
  if (type == 5 || type == 10) return static_cast<std::uint32_t>(ints.size() / 2);
  return static_cast<std::uint32_t>(ints.size());
}

Value shorts(std::vector<std::int64_t> v) { return typed(3, std::move(v)); }
Value longs(std::vector<std::int64_t> v) { return typed(4, std::move(v)); }
Value sshorts(std::vector<std::int64_t> v) { return typed(8, std::move(v)); }
Value slongs(std::vector<std::int64_t> v) { return typed(9, std::move(v)); }
Value rationals(std::vector<std::int64_t> v) { return typed(5, std::move(v)); }
Value srationals(std::vector<std::int64_t> v) { return typed(10, std::move(v)); }
Value byte_values(std::vector<std::int64_t> v) { return typed(1, std::move(v)); }
Value doubles(std::vector<double> v) {
  Value out;
  out.type = 12;
  out.reals = std::move(v);
  return out;
}
Value floats(std::vector<double> v) {
  Value out;
  out.type = 11;
  out.reals = std::move(v);
  return out;
}
Value ascii(const std::string& s) {
  Value out;
  out.type = 2;
  out.bytes.assign(s.begin(), s.end());
  out.bytes.push_back(0);
  return out;
}
Value undefined(Bytes b) {
  Value out;
  out.type = 7;
  out.bytes = std::move(b);
  return out;
}
Value blob_offsets(std::vector<int> blobs) {
  Value out;
  out.type = 4;
  out.blobs = std::move(blobs);
  return out;
}
Value blob_sizes(const std::vector<Bytes>& blobs) {
  std::vector<std::int64_t> v;
  for (const auto& b : blobs) v.push_back(static_cast<std::int64_t>(b.size()));
  return longs(std::move(v));
}
Value blob_value(int blob, std::uint16_t type) {
  Value out;
  out.type = type;
  out.at_blob = blob;
  return out;
}
Value dir_offsets(std::vector<int> dirs) {
  Value out;
  out.type = 4;
  out.dirs = std::move(dirs);
  return out;
}

int TiffBuilder::add_dir() {
  dirs_.emplace_back();
  return static_cast<int>(dirs_.size() - 1);
}

void TiffBuilder::set(int dir, std::uint16_t tag, Value v) { dirs_.at(dir).entries.emplace_back(tag, std::move(v)); }

int TiffBuilder::add_blob(Bytes b) {
  blobs_.push_back(std::move(b));
  return static_cast<int>(blobs_.size() - 1);
}

Bytes TiffBuilder::build() const {
  auto even = [](std::uint64_t n) { return n + (n & 1); };
  std::vector<std::uint64_t> blob_pos, dir_pos;
  std::uint64_t pos = 8;
  for (const auto& b : blobs_) {
    blob_pos.push_back(pos);
    pos += even(b.size());
  }
  // Sizes do not depend on the resolved positions, so one pass places everything.
  std::vector<std::uint64_t> zeros_b(blobs_.size()), zeros_d(dirs_.size());
  for (const auto& d : dirs_) {
    dir_pos.push_back(pos);
    pos += 2 + 12 * d.entries.size() + 4;
    for (const auto& [tag, v] : d.entries) {
      std::uint64_t len = encode_value(v, little_endian_, zeros_b, zeros_d).size();
      if (!v.at_blob && std::uint64_t{v.value_count()} * type_size(v.type) > 4) pos += even(len);
    }
  }
  Out o{little_endian_, {}};
  o.b.reserve(pos);
  if (little_endian_) {
    o.u8('I');
    o.u8('I');
  } else {
    o.u8('M');
    o.u8('M');
  }
  o.u16(42);
  o.u32(dirs_.empty() ? 0 : dir_pos[0]);
  for (const auto& b : blobs_) {
    o.b.insert(o.b.end(), b.begin(), b.end());
    if (b.size() & 1) o.u8(0);
  }
  for (std::size_t d = 0; d < dirs_.size(); ++d) {
    const Dir& dir = dirs_[d];
    std::uint64_t data_pos = dir_pos[d] + 2 + 12 * dir.entries.size() + 4;
    std::vector<Bytes> outside;
    o.u16(dir.entries.size());
    for (const auto& [tag, v] : dir.entries) {
      Bytes enc = encode_value(v, little_endian_, blob_pos, dir_pos);
      o.u16(tag);
      o.u16(v.type);
      if (v.at_blob) {
        o.u32(v.count.value_or(static_cast<std::uint32_t>(blobs_.at(*v.at_blob).size() / std::max<std::uint64_t>(type_size(v.type), 1))));
        o.b.insert(o.b.end(), enc.begin(), enc.end());
        continue;
      }
      o.u32(v.value_count());
      if (std::uint64_t{v.value_count()} * type_size(v.type) > 4) {
        o.u32(data_pos);
        data_pos += even(enc.size());
        outside.push_back(std::move(enc));
      } else {
        enc.resize(4, 0);
        o.b.insert(o.b.end(), enc.begin(), enc.end());
      }
    }
    o.u32(dir.next >= 0 ? dir_pos[dir.next] : 0);
    for (const auto& e : outside) {
      o.b.insert(o.b.end(), e.begin(), e.end());
      if (e.size() & 1) o.u8(0);
    }
  }
  return o.b;
}

// ---- lossless JPEG ----

namespace {

struct BitWriter {
  Bytes& out;
  std::uint64_t acc = 0;
  int n = 0;
  void put(std::uint32_t bits, int len) {
    for (int i = len - 1; i >= 0; --i) {
      acc = (acc << 1) | ((bits >> i) & 1);
      if (++n == 8) emit();
    }
  }
  void emit() {
    auto b = static_cast<std::uint8_t>(acc);
    out.push_back(b);
    if (b == 0xFF) out.push_back(0);
    acc = 0;
    n = 0;
  }
  void flush() {
    while (n != 0) put(1, 1);
  }
};

struct Code {
  std::uint32_t code = 0;
  int len = 0;
};

// Code lengths limited to 16 bits from symbol frequencies (the procedure of
// the JPEG standard's annex K), as 16 counts followed by the symbols.
Bytes optimal_table(std::array<std::uint64_t, 17> counts) {
  std::array<std::uint64_t, 18> freq{};
  for (int i = 0; i < 17; ++i) freq[i] = counts[i];
  freq[17] = 1;  // reserved, so that no code is all ones
  std::array<int, 18> size{}, others;
  others.fill(-1);
  for (;;) {
    int v1 = -1, v2 = -1;
    for (int i = 0; i < 18; ++i)
      if (freq[i] && (v1 < 0 || freq[i] <= freq[v1])) v1 = i;
    for (int i = 0; i < 18; ++i)
      if (freq[i] && i != v1 && (v2 < 0 || freq[i] <= freq[v2])) v2 = i;
    if (v2 < 0) break;
    freq[v1] += freq[v2];
    freq[v2] = 0;
    for (++size[v1]; others[v1] >= 0;) ++size[v1 = others[v1]];
    others[v1] = v2;
    for (++size[v2]; others[v2] >= 0;) ++size[v2 = others[v2]];
  }
  std::array<int, 40> bits{};
  for (int i = 0; i < 18; ++i)
    if (size[i]) ++bits[size[i]];
  for (int i = 39; i > 16; --i)
    while (bits[i] > 0) {
      int j = i - 2;
      while (bits[j] == 0) --j;
      bits[i] -= 2;
      bits[i - 1] += 1;
      bits[j + 1] += 2;
      bits[j] -= 1;
    }
  int top = 16;
  while (bits[top] == 0) --top;
  bits[top] -= 1;
  Bytes table(16);
  for (int l = 1; l <= 16; ++l) table[l - 1] = static_cast<std::uint8_t>(bits[l]);
  std::vector<std::pair<int, int>> order;
  for (int i = 0; i < 17; ++i)
    if (size[i]) order.emplace_back(size[i], i);
  std::sort(order.begin(), order.end());
  for (auto [len, sym] : order) table.push_back(static_cast<std::uint8_t>(sym));
  return table;
}

std::array<Code, 256> codes_of(const Bytes& table) {
  std::array<Code, 256> codes{};
  std::uint32_t code = 0;
  std::size_t k = 16;
  for (int len = 1; len <= 16; ++len) {
    for (int i = 0; i < table[len - 1]; ++i) codes[table[k++]] = {code++, len};
    code <<= 1;
  }
  return codes;
}

// Category and extra bits of a difference modulo 65536.
std::pair<int, std::uint32_t> category(std::int32_t diff) {
  std::uint32_t d16 = static_cast<std::uint32_t>(diff) & 0xFFFF;
  if (d16 == 32768) return {16, 0};
  std::int32_t d = d16 > 32768 ? static_cast<std::int32_t>(d16) - 65536 : static_cast<std::int32_t>(d16);
  std::uint32_t a = static_cast<std::uint32_t>(d < 0 ? -d : d);
  int s = a == 0 ? 0 : std::bit_width(a);
  std::uint32_t extra = d >= 0 ? static_cast<std::uint32_t>(d) : static_cast<std::uint32_t>(d + (1 << s) - 1);
  return {s, extra & ((1u << s) - 1)};
}

void segment(Bytes& out, std::uint8_t marker, const Bytes& payload) {
  out.push_back(0xFF);
  out.push_back(marker);
  out.push_back(static_cast<std::uint8_t>((payload.size() + 2) >> 8));
  out.push_back(static_cast<std::uint8_t>(payload.size() + 2));
  out.insert(out.end(), payload.begin(), payload.end());
}

}  // namespace

std::int32_t lj92_prediction(const Lj92Layout& s, std::span<const std::uint16_t> v, std::uint64_t x, std::uint64_t y,
                             std::uint64_t c) {
  const std::uint64_t nf = s.components, stride = std::uint64_t{s.width} * nf;
  const std::uint64_t rows_per = s.restart_interval ? s.restart_interval / s.width : 0;
  const bool first_row = y == 0 || (rows_per && y % rows_per == 0);
  auto at = [&](std::uint64_t xx, std::uint64_t yy) { return static_cast<std::int32_t>(v[yy * stride + xx * nf + c]); };
  if (x == 0) return first_row ? 1 << (s.precision - s.point_transform - 1) : at(0, y - 1);
  if (s.predictor == 1 || first_row) return at(x - 1, y);
  std::int32_t ra = at(x - 1, y), rb = at(x, y - 1), rc = at(x - 1, y - 1);
  switch (s.predictor) {
    case 2: return rb;
    case 3: return rc;
    case 4: return ra + rb - rc;
    case 5: return ra + ((rb - rc) >> 1);
    case 6: return rb + ((ra - rc) >> 1);
    default: return (ra + rb) >> 1;
  }
}

Bytes encode_lj92(const Lj92Layout& s, std::span<const std::uint16_t> v) {
  const std::uint64_t nf = s.components;
  std::vector<std::pair<int, std::uint32_t>> cats(std::uint64_t{s.width} * s.height * nf);
  std::vector<std::array<std::uint64_t, 17>> freq(nf);
  for (std::uint64_t y = 0; y < s.height; ++y)
    for (std::uint64_t x = 0; x < s.width; ++x)
      for (std::uint64_t c = 0; c < nf; ++c) {
        std::uint64_t i = (y * s.width + x) * nf + c;
        cats[i] = category(static_cast<std::int32_t>(v[i]) - lj92_prediction(s, v, x, y, c));
        ++freq[c][cats[i].first];
      }
  std::vector<Bytes> tables;
  for (std::uint64_t c = 0; c < nf; ++c) tables.push_back(s.table.empty() ? optimal_table(freq[c]) : s.table);
  const std::size_t table_count = s.table.empty() ? nf : 1;

  Bytes out{0xFF, 0xD8};
  Bytes dht;
  for (std::size_t t = 0; t < table_count; ++t) {
    dht.push_back(static_cast<std::uint8_t>(t));
    dht.insert(dht.end(), tables[t].begin(), tables[t].end());
  }
  segment(out, 0xC4, dht);
  Bytes sof{s.precision, static_cast<std::uint8_t>(s.height >> 8), static_cast<std::uint8_t>(s.height),
            static_cast<std::uint8_t>(s.width >> 8), static_cast<std::uint8_t>(s.width), static_cast<std::uint8_t>(nf)};
  for (std::uint64_t c = 0; c < nf; ++c) {
    sof.push_back(static_cast<std::uint8_t>(c + 1));
    sof.push_back(0x11);
    sof.push_back(0);
  }
  segment(out, 0xC3, sof);
  if (s.restart_interval)
    segment(out, 0xDD, {static_cast<std::uint8_t>(s.restart_interval >> 8), static_cast<std::uint8_t>(s.restart_interval)});
  Bytes sos{static_cast<std::uint8_t>(nf)};
  for (std::uint64_t c = 0; c < nf; ++c) {
    sos.push_back(static_cast<std::uint8_t>(c + 1));
    sos.push_back(static_cast<std::uint8_t>((table_count == 1 ? 0 : c) << 4));
  }
  sos.push_back(s.predictor);
  sos.push_back(0);
  sos.push_back(s.point_transform);
  segment(out, 0xDA, sos);

  std::vector<std::array<Code, 256>> codes;
  for (const auto& t : tables) codes.push_back(codes_of(t));
  BitWriter w{out};
  const std::uint64_t rows_per = s.restart_interval ? s.restart_interval / s.width : 0;
  int marker = 0;
  for (std::uint64_t y = 0; y < s.height; ++y) {
    if (rows_per && y != 0 && y % rows_per == 0) {
      w.flush();
      out.push_back(0xFF);
      out.push_back(static_cast<std::uint8_t>(0xD0 + (marker++ & 7)));
    }
    for (std::uint64_t i = y * s.width * nf; i < (y + 1) * s.width * nf; ++i) {
      auto [cat, extra] = cats[i];
      const Code& code = codes[i % nf][cat];
      w.put(code.code, code.len);
      if (cat > 0 && cat < 16) w.put(extra, cat);
    }
  }
  w.flush();
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

// ---- DNG ----

namespace {

Bytes pack_segment(const DngLayout& s, std::uint64_t x0, std::uint64_t y0, std::uint64_t sw, std::uint64_t sh) {
  const std::uint64_t spp = s.samples_per_pixel;
  // Pixels past the image repeat its last column and row.
  auto at = [&](std::uint64_t x, std::uint64_t y, std::uint64_t c) {
    x = std::min<std::uint64_t>(x, s.width - 1);
    y = std::min<std::uint64_t>(y, s.height - 1);
    return s.data[(y * s.width + x) * spp + c];
  };
  std::vector<std::uint16_t> v;
  v.reserve(sw * sh * spp);
  for (std::uint64_t y = 0; y < sh; ++y)
    for (std::uint64_t x = 0; x < sw; ++x)
      for (std::uint64_t c = 0; c < spp; ++c) v.push_back(at(x0 + x, y0 + y, c));
  Bytes out;
  switch (s.storage) {
    case Storage::Words:
      for (std::uint16_t x : v) {
        if (s.little_endian) {
          out.push_back(static_cast<std::uint8_t>(x));
          out.push_back(static_cast<std::uint8_t>(x >> 8));
        } else {
          out.push_back(static_cast<std::uint8_t>(x >> 8));
          out.push_back(static_cast<std::uint8_t>(x));
        }
      }
      break;
    case Storage::Bytes8:
      for (std::uint16_t x : v) out.push_back(static_cast<std::uint8_t>(x));
      break;
    case Storage::Packed:
      for (std::uint64_t y = 0; y < sh; ++y) {
        std::uint64_t acc = 0;
        int n = 0;
        for (std::uint64_t i = 0; i < sw * spp; ++i) {
          acc = (acc << s.bits) | v[y * sw * spp + i];
          n += s.bits;
          while (n >= 8) {
            out.push_back(static_cast<std::uint8_t>(acc >> (n - 8)));
            n -= 8;
          }
        }
        if (n > 0) out.push_back(static_cast<std::uint8_t>(acc << (8 - n)));
      }
      break;
    case Storage::Ljpeg: {
      Lj92Layout j;
      const std::uint64_t comps = s.ljpeg_components ? s.ljpeg_components : spp;
      j.components = static_cast<std::uint8_t>(comps);
      j.width = static_cast<std::uint16_t>(sw * spp / comps);
      j.height = static_cast<std::uint16_t>(sh);
      j.precision = static_cast<std::uint8_t>(std::max<int>(s.bits, 2));
      j.predictor = s.ljpeg_predictor;
      out = encode_lj92(j, v);
      break;
    }
  }
  return out;
}

}  // namespace

Bytes make_dng(const DngLayout& s) {
  TiffBuilder b(s.little_endian);
  const int ifd0 = b.add_dir();
  const int raw = s.raw_in_ifd0 ? ifd0 : b.add_dir();
  std::multimap<std::uint16_t, Value> t0, tr;
  const bool tiled = s.tile_width && s.tile_height;
  std::vector<Bytes> segs;
  if (tiled) {
    for (std::uint64_t y = 0; y < s.height; y += s.tile_height)
      for (std::uint64_t x = 0; x < s.width; x += s.tile_width) segs.push_back(pack_segment(s, x, y, s.tile_width, s.tile_height));
  } else {
    std::uint64_t rps = s.rows_per_strip ? s.rows_per_strip : s.height;
    for (std::uint64_t y = 0; y < s.height; y += rps) segs.push_back(pack_segment(s, 0, y, s.width, std::min<std::uint64_t>(rps, s.height - y)));
  }
  std::vector<int> ids;
  for (auto& seg : segs) ids.push_back(b.add_blob(seg));

  tr.emplace(254, longs({0}));
  tr.emplace(256, longs({s.width}));
  tr.emplace(257, longs({s.height}));
  tr.emplace(258, shorts(std::vector<std::int64_t>(s.samples_per_pixel, s.bits)));
  tr.emplace(259, shorts({s.storage == Storage::Ljpeg ? 7 : 1}));
  tr.emplace(262, shorts({s.samples_per_pixel == 1 ? 32803 : 34892}));
  tr.emplace(277, shorts({s.samples_per_pixel}));
  tr.emplace(284, shorts({1}));
  if (tiled) {
    tr.emplace(322, longs({s.tile_width}));
    tr.emplace(323, longs({s.tile_height}));
    tr.emplace(324, blob_offsets(ids));
    tr.emplace(325, blob_sizes(segs));
  } else {
    tr.emplace(273, blob_offsets(ids));
    tr.emplace(278, longs({s.rows_per_strip ? s.rows_per_strip : s.height}));
    tr.emplace(279, blob_sizes(segs));
  }
  if (s.samples_per_pixel == 1) {
    tr.emplace(33421, shorts({2, 2}));
    std::vector<std::int64_t> pattern;
    for (char c : s.cfa) pattern.push_back(c == 'R' ? 0 : c == 'G' ? 1 : 2);
    tr.emplace(33422, byte_values(pattern));
  }
  if (!s.raw_in_ifd0) {
    t0.emplace(254, longs({1}));
    t0.emplace(256, longs({8}));
    t0.emplace(257, longs({8}));
    t0.emplace(258, shorts({8, 8, 8}));
    t0.emplace(259, shorts({1}));
    t0.emplace(262, shorts({2}));
    t0.emplace(273, blob_offsets({b.add_blob(Bytes(8 * 8 * 3, 128))}));
    t0.emplace(277, shorts({3}));
    t0.emplace(278, longs({8}));
    t0.emplace(279, longs({8 * 8 * 3}));
    t0.emplace(330, dir_offsets({raw}));
  }
  t0.emplace(271, ascii("Quorvantis"));
  t0.emplace(272, ascii("Synthetic"));
  t0.emplace(50706, byte_values({1, 4, 0, 0}));
  t0.emplace(50707, byte_values({1, 1, 0, 0}));
  t0.emplace(50708, ascii("Quorvantis Synthetic"));
  if (s.colour) {
    // A plausible camera: XYZ D65 to camera RGB, scaled by 10000.
    t0.emplace(50721, srationals({12000, 10000, -4500, 10000, -2000, 10000, -3800, 10000, 11500, 10000, 2500, 10000,
                                  -600,  10000, 1700,  10000, 6200,  10000}));
    t0.emplace(50778, shorts({21}));
    t0.emplace(50728, rationals({5000, 10000, 10000, 10000, 8000, 10000}));
  }
  for (const auto& [tag, v] : s.raw_tags) {
    tr.erase(tag);
    tr.emplace(tag, v);
  }
  for (const auto& [tag, v] : s.ifd0_tags) {
    t0.erase(tag);
    t0.emplace(tag, v);
  }
  for (std::uint16_t tag : s.drop_tags) {
    tr.erase(tag);
    t0.erase(tag);
  }
  auto& first = s.raw_in_ifd0 ? tr : t0;
  if (s.raw_in_ifd0)
    for (auto& [tag, v] : t0)
      if (!tr.contains(tag)) first.emplace(tag, v);
  for (const auto& [tag, v] : first) b.set(ifd0, tag, v);
  if (!s.raw_in_ifd0)
    for (const auto& [tag, v] : tr) b.set(raw, tag, v);
  return b.build();
}

quorvantis::raw::tiff::Tiff view(const Bytes& bytes) {
  auto t = quorvantis::raw::tiff::Tiff::from_header(bytes);
  if (!t) throw std::runtime_error("not a TIFF header");
  return *t;
}

std::array<double, 3> scene(double x, double y, std::uint32_t width, std::uint32_t height) {
  const double u = x / width, v = y / height, pi = std::numbers::pi;
  double r = 0.08 + 0.45 * u + 0.12 * std::sin(2 * pi * v);
  double g = 0.10 + 0.35 * v + 0.10 * std::cos(3 * pi * u);
  double b = 0.12 + 0.30 * (1 - u) * (0.6 + 0.4 * std::sin(pi * v));
  double blob = std::exp(-(std::pow(u - 0.6, 2) + std::pow(v - 0.4, 2)) / 0.02);
  return {r + 0.2 * blob, g + 0.15 * blob, b};
}

std::vector<std::uint16_t> mosaic(std::uint32_t w, std::uint32_t h, const std::string& cfa, std::uint16_t bits,
                                  std::uint16_t black, std::array<double, 3> neutral, std::uint32_t seed) {
  std::vector<std::uint16_t> out(std::size_t{w} * h);
  const double range = static_cast<double>((1u << bits) - 1 - black);
  std::uint32_t state = seed;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      char c = cfa[(y % 2) * 2 + (x % 2)];
      int k = c == 'R' ? 0 : c == 'G' ? 1 : 2;
      double v = scene(x, y, w, h)[k] * neutral[k] * range + black;
      if (seed) {
        state = state * 1664525u + 1013904223u;
        v += static_cast<double>(state >> 24) / 32.0 - 4.0;  // a little sensor noise
      }
      out[std::size_t{y} * w + x] = static_cast<std::uint16_t>(std::clamp(std::lround(v), 0L, long((1u << bits) - 1)));
    }
  return out;
}

bool have_tool(const std::string& name) { return run("command -v " + name + " >/dev/null 2>&1") == 0; }

int run(const std::string& command) {
  int rc = std::system(command.c_str());
  return rc == -1 ? -1 : WEXITSTATUS(rc);
}

Bytes read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

void write_file(const std::string& path, std::span<const std::uint8_t> data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

std::string temp_dir() {
  std::string templ = "/tmp/qvraw-XXXXXX";
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  return templ;
}

}  // namespace rawtest

namespace rawtest {

Bytes make_cr2(const Cr2Layout& layout) {
  TiffBuilder b;
  b.add_blob(Bytes{'C', 'R', 2, 0, 0, 0, 0, 0});
  const int stream = b.add_blob(layout.stream);
  const int ifd0 = b.add_dir();
  b.set(ifd0, 271, ascii(layout.make));
  b.set(ifd0, 272, ascii(layout.model));
  b.set(ifd0, 274, shorts({layout.orientation}));
  // The camera directory sits where the maker note's value starts, so it is
  // written as a blob-sized directory of its own and the maker-note entry's
  // value points at it through an UNDEFINED entry whose offset is that blob.
  const int raw = b.add_dir();
  b.set(raw, 273, blob_offsets({stream}));
  b.set(raw, 279, blob_sizes({layout.stream}));
  if (!layout.slices.empty()) b.set(raw, 50752, shorts(layout.slices));
  b.link(ifd0, raw);
  const bool note = !layout.sensor_info.empty() || layout.model_id || !layout.color_data.empty();
  int camera = -1;
  if (note) {
    camera = b.add_dir();
    if (layout.model_id) b.set(camera, 0x0010, longs({*layout.model_id}));
    if (!layout.sensor_info.empty()) b.set(camera, 0x00E0, shorts(layout.sensor_info));
    if (!layout.color_data.empty()) b.set(camera, 0x4001, shorts(layout.color_data));
    b.set(ifd0, 34665, dir_offsets({camera}));  // reached by the walk; its position is patched in below
  }
  Bytes out = b.build();
  const auto v = view(out);
  const auto first = v.ifd_at(v.first_ifd);
  const std::uint64_t link = first->offset + 2 + 12 * first->entries.size();
  const std::uint32_t raw_pos = v.u32(link);
  for (int i = 0; i < 4; ++i) out[12 + i] = static_cast<std::uint8_t>(raw_pos >> (8 * i));
  if (note) {
    // Turn the pointer to the camera directory into a maker-note entry whose
    // value starts at that directory.
    const auto* e = quorvantis::raw::tiff::find(first->entries, 34665);
    const std::uint32_t camera_pos = v.u32(e->value_pos);
    const std::uint64_t at = first->offset + 2 + 12 * static_cast<std::uint64_t>(e - first->entries.data());
    const std::uint32_t count = 12;
    const std::uint8_t bytes[12] = {0x7C, 0x92, 7, 0, count, 0, 0, 0,
                                    static_cast<std::uint8_t>(camera_pos), static_cast<std::uint8_t>(camera_pos >> 8),
                                    static_cast<std::uint8_t>(camera_pos >> 16),
                                    static_cast<std::uint8_t>(camera_pos >> 24)};
    std::copy(std::begin(bytes), std::end(bytes), out.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return out;
}

std::vector<std::uint16_t> slice_order(std::span<const std::uint16_t> plane, std::uint64_t width,
                                       std::span<const std::uint64_t> slices) {
  std::vector<std::uint16_t> out;
  const std::uint64_t height = plane.size() / width;
  std::uint64_t left = 0;
  for (std::uint64_t w : slices) {
    for (std::uint64_t row = 0; row < height; ++row)
      out.insert(out.end(), plane.begin() + static_cast<std::ptrdiff_t>(row * width + left),
                 plane.begin() + static_cast<std::ptrdiff_t>(row * width + left + w));
    left += w;
  }
  return out;
}

}  // namespace rawtest

namespace rawtest {

namespace {

struct NikonCodes {
  std::array<std::uint32_t, 17> code{};
  std::array<int, 17> length{};
};

NikonCodes nikon_codes(bool curve, std::uint32_t bits) {
  static const std::vector<std::uint8_t> counts[4] = {
      {0, 1, 4, 2, 3, 1, 2}, {0, 1, 4, 2, 2, 3, 1, 2}, {0, 1, 5, 1, 1, 1, 1, 1, 1}, {0, 1, 4, 3, 1, 1, 1, 1, 1}};
  static const std::vector<std::uint8_t> symbols[4] = {{5, 4, 6, 3, 7, 2, 8, 1, 9, 0, 10, 11, 12},
                                                       {7, 6, 8, 5, 9, 4, 10, 3, 11, 12, 2, 0, 1, 13, 14},
                                                       {5, 4, 3, 6, 2, 7, 1, 0, 8, 9, 255, 10},
                                                       {5, 6, 4, 7, 8, 3, 9, 2, 1, 0, 10, 11, 12}};
  const int t = (curve ? 2 : 0) + (bits == 14 ? 1 : 0);
  NikonCodes out;
  std::uint32_t code = 0;
  std::size_t k = 0;
  for (std::size_t len = 1; len <= counts[t].size(); ++len) {
    for (int i = 0; i < counts[t][len - 1]; ++i, ++code) {
      const std::uint8_t sym = symbols[t][k++];
      if (sym != 255) out.code[sym] = code, out.length[sym] = static_cast<int>(len);
    }
    code <<= 1;
  }
  return out;
}

}  // namespace

Bytes nef_table(const NefTableLayout& l) {
  Out o{l.little_endian, {}};
  o.u8(l.version_a);
  o.u8(l.version_b);
  for (std::uint16_t p : l.predictors) o.u16(p);
  if (!l.points.empty()) {
    o.u16(l.points.size());
    for (std::uint16_t p : l.points) o.u16(p);
  }
  if (o.b.size() < l.size) o.b.resize(l.size, 0);
  if (l.split_row && o.b.size() >= 564) {
    Out split{l.little_endian, {}};
    split.u16(l.split_row);
    o.b[562] = split.b[0];
    o.b[563] = split.b[1];
  }
  return o.b;
}

Bytes encode_nef(std::span<const std::uint16_t> v, std::uint64_t w, std::uint64_t h, std::uint32_t bits, bool curve,
                 std::array<std::uint16_t, 4> predictors) {
  const NikonCodes codes = nikon_codes(curve, bits);
  Bytes out;
  std::uint64_t acc = 0;
  int n = 0;
  auto put = [&](std::uint32_t value, int len) {
    for (int i = len - 1; i >= 0; --i) {
      acc = (acc << 1) | ((value >> i) & 1);
      if (++n == 8) out.push_back(static_cast<std::uint8_t>(acc)), acc = 0, n = 0;
    }
  };
  for (std::uint64_t y = 0; y < h; ++y)
    for (std::uint64_t x = 0; x < w; ++x) {
      const std::int32_t p = x >= 2   ? v[y * w + x - 2]
                             : y >= 2 ? v[(y - 2) * w + x]
                                      : predictors[(y & 1) * 2 + x];
      const std::int32_t d = static_cast<std::int32_t>(v[y * w + x]) - p;
      const int k = d == 0 ? 0 : std::bit_width(static_cast<std::uint32_t>(d < 0 ? -d : d));
      if (codes.length[k] == 0) throw std::runtime_error("difference the table cannot code");
      put(codes.code[k], codes.length[k]);
      if (k > 0) put(static_cast<std::uint32_t>(d >= 0 ? d : d + (1 << k) - 1), k);
    }
  while (n != 0) put(0, 1);
  return out;
}

Bytes make_nef(const NefLayout& l) {
  TiffBuilder b;
  const int ifd0 = b.add_dir();
  const int raw = l.raw_in_ifd0 ? ifd0 : b.add_dir();
  const int exif = b.add_dir();
  Bytes data;
  if (l.compressed) {
    data = encode_nef(l.values, l.width, l.height, l.bits, l.table && !l.table->points.empty(),
                      l.table ? l.table->predictors : std::array<std::uint16_t, 4>{});
  } else {
    Out o{true, {}};
    for (std::uint16_t v : l.values) o.u16(v);
    data = std::move(o.b);
  }
  const int strip = b.add_blob(data);
  std::vector<std::pair<std::uint16_t, Value>> tags = {
      {254, longs({0})},          {256, longs({l.width})},  {257, longs({l.height})},
      {258, shorts({l.bits})},    {259, shorts({l.compressed ? 34713 : 1})},
      {262, shorts({32803})},     {273, blob_offsets({strip})}, {277, shorts({1})},
      {278, longs({l.height})},   {279, longs({static_cast<std::int64_t>(data.size())})},
      {33421, shorts({2, 2})},    {33422, byte_values({0, 1, 1, 2})}};
  for (const auto& [tag, v] : l.raw_tags) {
    auto it = std::find_if(tags.begin(), tags.end(), [&](const auto& t) { return t.first == tag; });
    if (it != tags.end()) it->second = v; else tags.emplace_back(tag, v);
  }
  if (!l.raw_in_ifd0) {
    b.set(ifd0, 254, longs({1}));
    b.set(ifd0, 330, dir_offsets({raw}));
  }
  b.set(ifd0, 271, ascii(l.make));
  b.set(ifd0, 272, ascii(l.model));
  b.set(ifd0, 274, shorts({l.orientation}));
  b.set(ifd0, 34665, dir_offsets({exif}));
  for (const auto& [tag, v] : tags) b.set(raw, tag, v);
  if (l.maker_note) {
    TiffBuilder note(l.note_little_endian);
    const int d = note.add_dir();
    if (l.table) note.set(d, 0x0096, undefined(nef_table(*l.table)));
    for (const auto& [tag, v] : l.note_tags) note.set(d, tag, v);
    Bytes value = {'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0};
    const Bytes inner = note.build();
    value.insert(value.end(), inner.begin(), inner.end());
    b.set(exif, 37500, undefined(value));
  }
  return b.build();
}

Bytes encode_craw_block(std::span<const std::uint16_t, 16> v) {
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  const std::uint32_t i_min = static_cast<std::uint32_t>(lo - v.begin());
  std::uint32_t i_max = static_cast<std::uint32_t>(hi - v.begin());
  if (i_max == i_min) i_max = (i_min + 1) % 16;  // a flat block: both ends are equal anyway
  const std::uint32_t min = *lo, max = *hi, range = max - min;
  std::uint32_t sh = 0;
  while ((128u << sh) <= range) ++sh;
  __extension__ using U128 = unsigned __int128;
  U128 bits = U128{max} | (U128{min} << 11) | (U128{i_max} << 22) | (U128{i_min} << 26);
  unsigned at = 30;
  for (std::uint32_t i = 0; i < 16; ++i) {
    if (i == i_max || i == i_min) continue;
    const std::uint32_t step = std::min<std::uint32_t>((v[i] - min) >> sh, 127);
    bits |= U128{step} << at;
    at += 7;
  }
  Bytes out(16);
  for (int i = 0; i < 16; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
  return out;
}

Bytes make_arw(const ArwLayout& l) {
  const std::uint64_t rps = l.rows_per_strip ? l.rows_per_strip : l.height;
  std::vector<Bytes> strips;
  for (std::uint64_t y = 0; y < l.height; ++y) {
    if (y % rps == 0) strips.emplace_back();
    for (std::uint64_t g = 0; g < l.width / 32; ++g)
      for (int half = 0; half < 2; ++half) {
        std::array<std::uint16_t, 16> block;
        for (std::size_t k = 0; k < 16; ++k) block[k] = l.values[y * l.width + g * 32 + 2 * k + half];
        const Bytes enc = encode_craw_block(block);
        strips.back().insert(strips.back().end(), enc.begin(), enc.end());
      }
  }
  TiffBuilder b;
  const int ifd0 = b.add_dir();
  const int raw = b.add_dir();
  std::vector<int> ids;
  for (const Bytes& s : strips) ids.push_back(b.add_blob(s));
  std::vector<std::pair<std::uint16_t, Value>> tags = {
      {254, longs({0})},       {256, longs({l.width})}, {257, longs({l.height})}, {258, shorts({8})},
      {259, shorts({32767})},  {262, shorts({32803})},  {273, blob_offsets(ids)},  {277, shorts({1})},
      {278, longs({static_cast<std::int64_t>(rps)})},   {279, blob_sizes(strips)},
      {28688, shorts(l.curve)}, {33421, shorts({2, 2})}, {33422, byte_values({0, 1, 1, 2})}};
  if (l.raw_type) tags.emplace_back(28672, shorts({*l.raw_type}));
  for (const auto& [tag, v] : l.raw_tags) {
    auto it = std::find_if(tags.begin(), tags.end(), [&](const auto& t) { return t.first == tag; });
    if (it != tags.end()) it->second = v; else tags.emplace_back(tag, v);
  }
  b.set(ifd0, 254, longs({1}));
  b.set(ifd0, 271, ascii(l.make));
  b.set(ifd0, 272, ascii(l.model));
  b.set(ifd0, 330, dir_offsets({raw}));
  for (const auto& [tag, v] : tags) b.set(raw, tag, v);
  return b.build();
}

}  // namespace rawtest

namespace rawtest {

Bytes pack_rw2(std::span<const std::uint16_t> plane, std::uint64_t width, std::uint32_t bits) {
  __extension__ using U128 = unsigned __int128;
  const std::uint64_t per = bits == 12 ? 10 : 9, row_bytes = width / per * 16, height = plane.size() / width;
  const std::uint64_t needed = row_bytes * height;
  Bytes out((needed + 0x3FFF) & ~std::uint64_t{0x3FFF}, 0);
  auto put = [&](std::uint64_t pos, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out[pos + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  for (std::uint64_t r = 0; r < height; ++r)
    for (std::uint64_t b = 0; b < width / per; ++b) {
      U128 v = 0;
      for (std::uint64_t k = 0; k < per; ++k) v |= static_cast<U128>(plane[r * width + b * per + k]) << (k * bits);
      const std::uint64_t f = r * row_bytes + 16 * b, base = f & ~std::uint64_t{0x3FFF};
      put(base + ((f + 0x1FF8) & 0x3FFF), static_cast<std::uint64_t>(v));
      put(base + ((f & 0x3FFF) ^ 0x2000), static_cast<std::uint64_t>(v >> 64));
    }
  return out;
}

}  // namespace rawtest

namespace rawtest {

Bytes make_orf(const OrfLayout& l) {
  TiffBuilder b;
  Bytes data;
  for (std::uint16_t v : l.samples) data.insert(data.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
  const int strip = b.add_blob(data);
  const bool old = l.note == OrfNote::Old;
  Value note_value;
  int note_dir = -1;
  if (old) {
    note_value = blob_value(b.add_blob({'O', 'L', 'Y', 'M', 'P', 0, 1, 0}));
    note_dir = b.add_dir();
  } else if (l.note != OrfNote::None) {
    const bool be = l.note == OrfNote::NewBigEndian;
    TiffBuilder inner(!be);
    const Bytes order = l.note == OrfNote::BadByteOrder ? Bytes{'X', 'X', 0, 3} : be ? Bytes{'M', 'M', 0, 3} : Bytes{'I', 'I', 3, 0};
    inner.add_blob(order);
    const int main = inner.add_dir(), sub = inner.add_dir();
    inner.set(main, 0x2040, dir_offsets({sub}));
    for (const auto& [tag, v] : l.processing) inner.set(sub, tag, v);
    Bytes built = inner.build();
    const char olympus[8] = {'O', 'L', 'Y', 'M', 'P', 'U', 'S', 0};
    std::copy(std::begin(olympus), std::end(olympus), built.begin());
    note_value = undefined(built);
  }
  const int ifd0 = b.add_dir(), exif = b.add_dir();
  if (old) {
    b.link(note_dir, ifd0);
    const int sub = b.add_dir();
    Value pointer = dir_offsets({sub});
    pointer.type = 13;
    b.set(note_dir, 0x2040, pointer);
    for (const auto& [tag, v] : l.processing) b.set(sub, tag, v);
  }
  std::vector<std::pair<std::uint16_t, Value>> tags = {
      {256, longs({l.width})},        {257, longs({l.height})},  {258, shorts({16})},
      {259, shorts({1})},             {262, shorts({32803})},    {271, ascii("OLYMPUS IMAGING CORP.")},
      {272, ascii("E-M1")},           {273, blob_offsets({strip})}, {274, shorts({8})},
      {277, shorts({1})},             {278, longs({l.height})},  {279, longs({static_cast<std::int64_t>(data.size())})},
      {33421, shorts({2, 2})},        {33422, byte_values({1, 0, 2, 1})}, {34665, dir_offsets({exif})}};
  for (const auto& [tag, v] : l.ifd0) {
    auto it = std::find_if(tags.begin(), tags.end(), [&](const auto& t) { return t.first == tag; });
    if (it != tags.end()) it->second = v; else tags.emplace_back(tag, v);
  }
  for (const auto& [tag, v] : tags) b.set(ifd0, tag, v);
  if (l.note != OrfNote::None) b.set(exif, 37500, note_value);
  Bytes file = b.build();
  if (old) {
    // The header must name IFD0, written after the maker-note directory,
    // which links to it.
    const auto v = view(file);
    const auto note = v.ifd_at(v.first_ifd);
    const std::uint32_t ifd0_pos = v.u32(note->offset + 2 + 12 * note->entries.size());
    for (int i = 0; i < 4; ++i) file[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ifd0_pos >> (8 * i));
  }
  file[2] = 'R';
  file[3] = 'O';
  return file;
}

}  // namespace rawtest

namespace rawtest {

Bytes rw2_file(std::span<const std::uint16_t> plane, std::uint32_t width, std::uint32_t height, std::uint32_t bits,
               std::int64_t black, const std::string& model) {
  // The data follows the directory: its offset is the size of the file built without it.
  const auto build = [&](std::int64_t offset) {
    TiffBuilder b;
    const int d = b.add_dir();
    for (auto [tag, value] : std::initializer_list<std::pair<std::uint16_t, std::int64_t>>{
             {0x0002, width}, {0x0003, height}, {0x0009, 1}, {0x000A, bits}, {0x002D, 5},
             {0x001C, black}, {0x001D, black}, {0x001E, black}})
      b.set(d, tag, shorts({value}));
    b.set(d, 271, ascii("Panasonic"));
    b.set(d, 272, ascii(model));
    b.set(d, 0x0118, longs({offset}));
    return b.build();
  };
  Bytes file = build(static_cast<std::int64_t>(build(0).size()));
  file[2] = 'U';
  const Bytes data = pack_rw2(plane, width, bits);
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

}  // namespace rawtest
