#pragma once
// Hand-assembled ICC bytes for the reader tests: every field written
// explicitly, independently of the library's writer.

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvantis::cms::test {

using Bytes = std::vector<std::uint8_t>;

inline void be16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
inline void be32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
inline void put_s15(Bytes& b, double v) { be32(b, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 65536.0)))); }
inline void put(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }
inline void zeros(Bytes& b, std::size_t n) { b.insert(b.end(), n, 0); }
inline void set32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
}

inline std::uint32_t sig4(std::string_view s) {
  return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
         std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

struct TagDef {
  std::string sig;
  Bytes data;
};

// A profile with the tags laid out one after another (4-byte aligned) after
// the directory; the declared size is the true size.
inline Bytes icc(std::string_view cls, std::string_view space, std::string_view pcs, const std::vector<TagDef>& tags,
                 std::uint32_t intent = 0, std::uint8_t major = 2) {
  Bytes b;
  be32(b, 0);
  be32(b, 0);
  b.push_back(major);
  b.push_back(0x10);
  zeros(b, 2);
  put(b, cls);
  put(b, space);
  put(b, pcs);
  zeros(b, 12);
  put(b, "acsp");
  zeros(b, 24);
  be32(b, intent);
  zeros(b, 128 - 68);
  be32(b, static_cast<std::uint32_t>(tags.size()));
  std::size_t offset = 132 + 12 * tags.size();
  for (const auto& t : tags) {
    put(b, t.sig);
    be32(b, static_cast<std::uint32_t>(offset));
    be32(b, static_cast<std::uint32_t>(t.data.size()));
    offset += (t.data.size() + 3) & ~std::size_t{3};
  }
  for (const auto& t : tags) {
    b.insert(b.end(), t.data.begin(), t.data.end());
    while (b.size() % 4) b.push_back(0);
  }
  set32(b, 0, static_cast<std::uint32_t>(b.size()));
  return b;
}

inline Bytes xyz(double x, double y, double z) {
  Bytes b;
  put(b, "XYZ ");
  zeros(b, 4);
  put_s15(b, x);
  put_s15(b, y);
  put_s15(b, z);
  return b;
}

inline Bytes curv(const std::vector<std::uint16_t>& entries) {
  Bytes b;
  put(b, "curv");
  zeros(b, 4);
  be32(b, static_cast<std::uint32_t>(entries.size()));
  for (auto e : entries) be16(b, e);
  return b;
}

inline Bytes para(std::uint16_t type, const std::vector<double>& params) {
  Bytes b;
  put(b, "para");
  zeros(b, 4);
  be16(b, type);
  zeros(b, 2);
  for (double p : params) put_s15(b, p);
  return b;
}

inline Bytes desc(std::string_view ascii, std::uint32_t count) {
  Bytes b;
  put(b, "desc");
  zeros(b, 4);
  be32(b, count);
  put(b, ascii);
  zeros(b, 12);  // empty Unicode and ScriptCode parts
  return b;
}

struct MlucRecord {
  std::string language, country;
  std::u16string text;
};

inline Bytes mluc(const std::vector<MlucRecord>& records) {
  Bytes b;
  put(b, "mluc");
  zeros(b, 4);
  be32(b, static_cast<std::uint32_t>(records.size()));
  be32(b, 12);
  std::size_t offset = 16 + 12 * records.size();
  for (const auto& r : records) {
    put(b, r.language);
    put(b, r.country);
    be32(b, static_cast<std::uint32_t>(2 * r.text.size()));
    be32(b, static_cast<std::uint32_t>(offset));
    offset += 2 * r.text.size();
  }
  for (const auto& r : records)
    for (char16_t c : r.text) be16(b, c);
  return b;
}

// An 'mft2' element; tables and clut hold 16-bit entries.
inline Bytes mft2(std::uint8_t inputs, std::uint8_t outputs, std::uint8_t grid, const std::vector<double>& matrix,
                  std::uint16_t n_in, std::uint16_t n_out, const std::vector<std::uint16_t>& body) {
  Bytes b;
  put(b, "mft2");
  zeros(b, 4);
  b.push_back(inputs);
  b.push_back(outputs);
  b.push_back(grid);
  b.push_back(0);
  for (double m : matrix) put_s15(b, m);
  be16(b, n_in);
  be16(b, n_out);
  for (auto v : body) be16(b, v);
  return b;
}

inline const std::vector<double> kIdentityMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1};

// An identity mft2 of the given shape: 2-entry ramps and a grid of 2 whose
// node for output k holds coordinate k (or 0).
inline Bytes identity_mft2(std::uint8_t inputs, std::uint8_t outputs, const std::vector<double>& matrix = kIdentityMatrix) {
  std::vector<std::uint16_t> body;
  for (int i = 0; i < inputs; ++i) body.insert(body.end(), {0, 65535});
  const std::size_t nodes = std::size_t{1} << inputs;
  for (std::size_t n = 0; n < nodes; ++n)
    for (int k = 0; k < outputs; ++k) {
      const bool bit = k < inputs && ((n >> (inputs - 1 - k)) & 1);
      body.push_back(bit ? 65535 : 0);
    }
  for (int i = 0; i < outputs; ++i) body.insert(body.end(), {0, 65535});
  return mft2(inputs, outputs, 2, matrix, 2, 2, body);
}

// An 'mAB '/'mBA ' header with the five offsets; the caller appends the parts.
inline Bytes ab_header(std::string_view type, std::uint8_t inputs, std::uint8_t outputs, std::uint32_t b_off,
                       std::uint32_t matrix_off, std::uint32_t m_off, std::uint32_t clut_off, std::uint32_t a_off) {
  Bytes b;
  put(b, type);
  zeros(b, 4);
  b.push_back(inputs);
  b.push_back(outputs);
  zeros(b, 2);
  for (auto o : {b_off, matrix_off, m_off, clut_off, a_off}) be32(b, o);
  return b;
}

inline Bytes identity_curves(int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) {
    const Bytes c = curv({});
    b.insert(b.end(), c.begin(), c.end());
  }
  return b;
}

}  // namespace quorvantis::cms::test
