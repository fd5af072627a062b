#pragma once
// Hand-made TIFF files for the TIFF tests: directories with exactly the
// entries a test wants, in the order given, classic or BigTIFF, either byte
// order.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qvtest::tiff {

using Bytes = std::vector<std::uint8_t>;

struct Tag {
  std::uint16_t tag = 0;
  std::uint16_t type = 3;
  std::vector<std::uint64_t> values;  // bytes for BYTE, ASCII and UNDEFINED
  std::uint64_t count_override = UINT64_MAX;
};

inline Tag ascii(std::uint16_t tag, std::string_view s) {
  Tag t{tag, 2, {}};
  for (char c : s) t.values.push_back(static_cast<unsigned char>(c));
  return t;
}

struct Dir {
  std::vector<Tag> tags;
  Bytes data;  // StripOffsets (273) and TileOffsets (324) count from its start
  // Index of the next directory; -1 ends the chain; unset means the next
  // directory in the list that is not somebody's SubIFD.
  std::optional<int> next;
  bool sub = false;  // reached only through a SubIFDs tag (whose values are directory indices, 0 past the list)
};

struct Options {
  bool big_endian = false;
  bool bigtiff = false;
};

inline std::uint64_t type_size(std::uint16_t t) {
  switch (t) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;
    default: return 1;
  }
}

class Writer {
 public:
  explicit Writer(Options o) : o_(o) {}
  void num(Bytes& b, std::uint64_t v, unsigned width) const {
    for (unsigned i = 0; i < width; ++i) b.push_back(std::uint8_t(v >> (o_.big_endian ? 8 * (width - 1 - i) : 8 * i)));
  }
  void poke(Bytes& b, std::size_t at, std::uint64_t v, unsigned width) const {
    Bytes tmp;
    num(tmp, v, width);
    for (unsigned i = 0; i < width; ++i) b[at + i] = tmp[i];
  }
  void value(Bytes& b, std::uint16_t type, std::uint64_t v) const {
    if (type == 5 || type == 10) {  // v = numerator << 32 | denominator
      num(b, v >> 32, 4);
      num(b, v & 0xFFFFFFFFu, 4);
    } else {
      num(b, v, static_cast<unsigned>(type_size(type)));
    }
  }

  Bytes build(const std::vector<Dir>& dirs) const {
    const unsigned field = o_.bigtiff ? 8 : 4;
    Bytes out;
    out.push_back(o_.big_endian ? 'M' : 'I');
    out.push_back(o_.big_endian ? 'M' : 'I');
    num(out, o_.bigtiff ? 43 : 42, 2);
    if (o_.bigtiff) {
      num(out, 8, 2);
      num(out, 0, 2);
    }
    std::size_t first_field = out.size();
    num(out, 0, field);
    // Data and out-of-line values first, directories after them.
    std::vector<std::size_t> data_pos(dirs.size());
    for (std::size_t d = 0; d < dirs.size(); ++d) {
      if (out.size() % 2) out.push_back(0);
      data_pos[d] = out.size();
      out.insert(out.end(), dirs[d].data.begin(), dirs[d].data.end());
    }
    std::vector<std::vector<std::pair<bool, std::size_t>>> placed(dirs.size());  // (outside, position)
    std::vector<std::vector<Bytes>> encoded(dirs.size());
    for (std::size_t d = 0; d < dirs.size(); ++d) {
      for (const Tag& t : dirs[d].tags) {
        Bytes v;
        for (std::uint64_t x : t.values) {
          if (t.tag == 273 || t.tag == 324) x += data_pos[d];
          value(v, t.type, x);
        }
        encoded[d].push_back(v);
        if (v.size() > field) {
          if (out.size() % 2) out.push_back(0);
          placed[d].push_back({true, out.size()});
          out.insert(out.end(), v.begin(), v.end());
        } else {
          placed[d].push_back({false, 0});
        }
      }
    }
    if (out.size() % 2) out.push_back(0);
    std::vector<std::size_t> dir_pos(dirs.size());
    std::size_t at = out.size();
    for (std::size_t d = 0; d < dirs.size(); ++d) {
      dir_pos[d] = at;
      at += (o_.bigtiff ? 8 + 20 * dirs[d].tags.size() + 8 : 2 + 12 * dirs[d].tags.size() + 4);
    }
    for (std::size_t d = 0; d < dirs.size(); ++d) {
      const Dir& dir = dirs[d];
      num(out, dir.tags.size(), o_.bigtiff ? 8 : 2);
      for (std::size_t e = 0; e < dir.tags.size(); ++e) {
        const Tag& t = dir.tags[e];
        num(out, t.tag, 2);
        num(out, t.type, 2);
        std::uint64_t count = t.count_override != UINT64_MAX ? t.count_override : t.values.size();
        num(out, count, field);
        Bytes v = encoded[d][e];
        if (t.tag == 330) {  // SubIFDs: directory indices become offsets
          v.clear();
          for (std::uint64_t x : t.values) value(v, t.type, x < dir_pos.size() ? dir_pos[x] : 0);
          if (placed[d][e].first)
            for (std::size_t i = 0; i < v.size(); ++i) out[placed[d][e].second + i] = v[i];
        }
        if (placed[d][e].first) {
          num(out, placed[d][e].second, field);
        } else {
          v.resize(field, 0);
          out.insert(out.end(), v.begin(), v.begin() + field);
        }
      }
      std::uint64_t next = 0;
      if (dir.next) {
        next = *dir.next < 0 ? 0 : dir_pos[static_cast<std::size_t>(*dir.next)];
      } else {
        for (std::size_t k = d + 1; k < dirs.size(); ++k)
          if (!dirs[k].sub) {
            next = dir_pos[k];
            break;
          }
      }
      num(out, next, field);
    }
    if (!dirs.empty()) poke(out, first_field, dir_pos[0], field);
    return out;
  }

 private:
  Options o_;
};

inline Bytes build(const std::vector<Dir>& dirs, Options o = {}) { return Writer(o).build(dirs); }

// The usual tags of a stripped image; `extra` is appended, and a tag given
// there replaces the default with the same number.
inline std::vector<Tag> image_tags(std::uint64_t width, std::uint64_t height, std::uint64_t spp, std::uint64_t bits,
                                   std::uint64_t photometric, std::uint64_t data_size,
                                   const std::vector<Tag>& extra = {}) {
  std::vector<Tag> tags{
      {256, 4, {width}},
      {257, 4, {height}},
      {258, 3, std::vector<std::uint64_t>(spp, bits)},
      {259, 3, {1}},
      {262, 3, {photometric}},
      {273, 4, {0}},
      {277, 3, {spp}},
      {278, 4, {height}},
      {279, 4, {data_size}},
  };
  for (const Tag& t : extra) {
    bool replaced = false;
    for (Tag& d : tags)
      if (d.tag == t.tag) {
        d = t;
        replaced = true;
      }
    if (!replaced) tags.push_back(t);
  }
  return tags;
}

}  // namespace qvtest::tiff
