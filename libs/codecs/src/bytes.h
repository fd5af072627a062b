#pragma once
// Small byte-level helpers shared by the decoders (not part of the API).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/codecs/error.h"

namespace quorvantis::codecs::detail {

inline std::uint16_t be16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }
inline std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
inline std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
inline std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

inline bool starts_with(std::span<const std::uint8_t> b, std::string_view s) {
  return b.size() >= s.size() && std::string_view(reinterpret_cast<const char*>(b.data()), s.size()) == s;
}

// Appends Latin-1 bytes as UTF-8.
void append_latin1(std::string& out, std::span<const std::uint8_t> s);
// UTF-8 length of Latin-1 bytes.
std::size_t latin1_utf8_size(std::span<const std::uint8_t> s);

// A zero-filled pixel buffer, refused up front when the machine cannot give
// it (under overcommit a failed request would kill the process later).
std::expected<std::vector<std::uint8_t>, CodecError> pixel_buffer(std::uint64_t bytes);
// The same test without allocating, for buffers a library allocates itself.
std::expected<void, CodecError> check_memory(std::uint64_t bytes);

}  // namespace quorvantis::codecs::detail
