#pragma once
// UTF-8 text: checking, decoding, encoding and measuring it, with one policy
// for bytes that are not UTF-8.
//
// A well-formed sequence is the shortest encoding of a Unicode scalar value:
// no overlong forms, no surrogates (U+D800..U+DFFF), nothing above U+10FFFF.
// Where decoding meets bytes that are not well formed it takes the maximal
// invalid subpart (the longest start of a well-formed sequence there, else a
// single byte) as one unit and reads it as U+FFFD, as Unicode recommends, so
// "\xE2\x82" gives one U+FFFD and "\xFF\xFE" two. Callers that must refuse
// such text test it with is_valid or valid_length instead of replacing.
//
// Pure functions; byte spans and string views are read the same way.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvantis::base::utf8 {

inline constexpr char32_t kReplacement = U'\uFFFD';

// One unit at the front of some bytes.
struct Unit {
  char32_t code_point = kReplacement;  // U+FFFD for an invalid subpart
  std::size_t length = 0;              // bytes it takes; 0 only for no bytes
  bool valid = false;
};

Unit decode_front(std::string_view bytes);

// The length of the well-formed sequence at the front, or 0 when the bytes
// do not start with one.
std::size_t valid_length(std::string_view bytes);

bool is_valid(std::string_view bytes);
inline bool is_valid(std::span<const std::uint8_t> bytes) {
  return is_valid(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// 10xxxxxx: a byte that never starts a sequence.
constexpr bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Every unit's code point.
std::u32string decode(std::string_view bytes);
inline std::u32string decode(std::span<const std::uint8_t> bytes) {
  return decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The bytes with every invalid subpart written as U+FFFD; well-formed text
// comes back unchanged.
std::string replace_invalid(std::string_view bytes);

// The number of units: code points, an invalid subpart counting as one.
std::size_t length(std::string_view bytes);

// Appends the encoding of `code_point`; a surrogate or a value above
// U+10FFFF appends U+FFFD.
void append(std::string& out, char32_t code_point);
std::string encode(std::u32string_view text);

// Unicode White_Space: tab..carriage return, space, next line, no-break
// space, ogham space mark, en quad..hair space, line and paragraph
// separators, narrow no-break space, medium mathematical space, ideographic
// space.
bool is_white_space(char32_t code_point);

}  // namespace quorvantis::base::utf8
