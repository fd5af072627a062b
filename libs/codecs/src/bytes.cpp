#include "bytes.h"

#include <fmt/format.h>

#include "quorvantis/base/memory.h"
#include "quorvantis/base/utf8.h"

namespace quorvantis::codecs::detail {

void append_latin1(std::string& out, std::span<const std::uint8_t> s) {
  for (std::uint8_t c : s) base::utf8::append(out, c);
}

std::size_t latin1_utf8_size(std::span<const std::uint8_t> s) {
  std::size_t n = s.size();
  for (std::uint8_t c : s) n += c >= 0x80;
  return n;
}

std::expected<void, CodecError> check_memory(std::uint64_t bytes) {
  if (auto ok = base::check_allocation(bytes); !ok)
    return std::unexpected(CodecError::limit(fmt::format("not enough memory for a {} MB image", bytes / 1048576)));
  return {};
}

std::expected<std::vector<std::uint8_t>, CodecError> pixel_buffer(std::uint64_t bytes) {
  if (auto ok = check_memory(bytes); !ok) return std::unexpected(ok.error());
  if (bytes > SIZE_MAX) return std::unexpected(CodecError::limit("image too large"));
  return std::vector<std::uint8_t>(static_cast<std::size_t>(bytes));
}

}  // namespace quorvantis::codecs::detail
