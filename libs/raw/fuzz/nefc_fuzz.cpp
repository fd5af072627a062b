// The Nikon linearization table parser and Huffman decoder on hostile
// bytes: the first three bytes choose the sample depth and the frame, the
// next two the table's length, then the table and the stream follow.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "quorvantis/raw/nefc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvantis::raw;
  if (size < 5) return 0;
  const std::uint32_t bits = data[0] & 1 ? 14 : 12;
  const bool little_endian = data[0] & 2;
  const std::uint64_t width = 1 + data[1] * 4u, height = 1 + data[2];
  const std::size_t table_size = std::min<std::size_t>((std::size_t{data[3]} << 8) | data[4], size - 5);
  const std::span table(data + 5, table_size);
  const std::span stream(data + 5 + table_size, size - 5 - table_size);
  auto parsed = nefc::parse_table(table, little_endian, bits);
  if (!parsed) return 0;
  if (parsed->curve && parsed->curve->size() < 2) __builtin_trap();
  auto samples = nefc::decode(stream, width, height, bits, *parsed);
  if (samples && samples->size() != width * height) __builtin_trap();
  return 0;
}
