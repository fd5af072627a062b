#pragma once
// Big-endian reading and writing of ICC fields, and the text conversions the
// text elements need. Internal to the library.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvantis::cms::detail {

using ByteSpan = std::span<const std::uint8_t>;

// Reads at `offset`; none when the field does not lie wholly inside `data`.
std::optional<std::uint32_t> read_u32(ByteSpan data, std::size_t offset);
std::optional<std::uint16_t> read_u16(ByteSpan data, std::size_t offset);
std::optional<std::int32_t> read_s32(ByteSpan data, std::size_t offset);
// s15Fixed16 as a double.
std::optional<double> read_s15(ByteSpan data, std::size_t offset);
// True when [offset, offset + length) lies inside data (no overflow).
bool fits(ByteSpan data, std::uint64_t offset, std::uint64_t length);

void put_u8(std::vector<std::uint8_t>& out, std::uint8_t v);
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v);
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v);
void put_sig(std::vector<std::uint8_t>& out, std::uint32_t sig);
void put_zeros(std::vector<std::uint8_t>& out, std::size_t n);
void pad4(std::vector<std::uint8_t>& out);

// Big-endian UTF-16 code units, unpaired surrogates replaced by U+FFFD.
std::u32string decode_utf16be(ByteSpan bytes);
// Big-endian UTF-16 of a UTF-8 text (decoded leniently).
std::vector<std::uint8_t> encode_utf16be(std::string_view utf8);
std::u32string_view trim_unicode_space(std::u32string_view text);
// The four signature bytes as quoted debug text: "sf32" with its quotes.
std::string quoted_sig(ByteSpan four_bytes);

}  // namespace quorvantis::cms::detail
