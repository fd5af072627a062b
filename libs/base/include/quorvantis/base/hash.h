#pragma once
// Hashes whose values are stored or compared across runs: SipHash-1-3 with
// zero keys (identifiers and cache keys derived from printed forms) and
// FNV-1a (small fingerprints). Multi-byte integers are fed little-endian; a
// text is fed as its bytes followed by the byte 0xFF.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quorvantis::base {

// SipHash with c compression and d finalisation rounds; SipHasher13 below
// is the one the program uses (the 2-4 form exists for its reference vectors).
class SipHasher {
 public:
  SipHasher(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1);

  void write(std::span<const std::uint8_t> bytes);
  void write(const void* data, std::size_t len) {
    write(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), len));
  }
  void write_u8(std::uint8_t v) { write(&v, 1); }
  void write_u16(std::uint16_t v);
  void write_u32(std::uint32_t v);
  void write_u64(std::uint64_t v);
  void write_i32(std::int32_t v) { write_u32(static_cast<std::uint32_t>(v)); }
  void write_i64(std::int64_t v) { write_u64(static_cast<std::uint64_t>(v)); }
  void write_usize(std::size_t v) { write_u64(v); }
  void write_str(std::string_view s);

  std::uint64_t finish() const;

 private:
  int c_, d_;
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;    // unprocessed bytes, little-endian
  std::size_t ntail_ = 0;     // how many bytes tail_ holds
  std::uint64_t length_ = 0;  // total bytes written
};

class SipHasher13 : public SipHasher {
 public:
  explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0) : SipHasher(1, 3, k0, k1) {}
};

std::uint64_t siphash13(std::span<const std::uint8_t> bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

constexpr std::uint64_t kFnv64Offset = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnv64Prime = 0x100000001b3ull;

constexpr std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes, std::uint64_t h = kFnv64Offset) {
  for (std::uint8_t b : bytes) {
    h ^= b;
    h *= kFnv64Prime;
  }
  return h;
}
constexpr std::uint64_t fnv1a64(std::string_view s, std::uint64_t h = kFnv64Offset) {
  for (char c : s) {
    h ^= static_cast<std::uint8_t>(c);
    h *= kFnv64Prime;
  }
  return h;
}
constexpr std::uint32_t fnv1a32(std::span<const std::uint8_t> bytes, std::uint32_t h = 0x811c9dc5u) {
  for (std::uint8_t b : bytes) {
    h ^= b;
    h *= 0x01000193u;
  }
  return h;
}

}  // namespace quorvantis::base
