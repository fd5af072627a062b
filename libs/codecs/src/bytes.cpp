#include "bytes.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "quorvantis/base/memory.h"
#include "quorvantis/base/pages.h"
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

namespace {

// A band of rows filled ahead of the decoder: about what stays in L2.
constexpr std::size_t kBand = 256u << 10;

std::vector<std::uint8_t> reserved(std::size_t bytes) {
  std::vector<std::uint8_t> v;
  v.reserve(bytes);
  base::advise_huge_pages(v.data(), bytes);
  return v;
}

std::expected<void, CodecError> check_size(std::uint64_t bytes) {
  if (auto ok = check_memory(bytes); !ok) return ok;
  if (bytes > SIZE_MAX) return std::unexpected(CodecError::limit("image too large"));
  return {};
}

}  // namespace

std::expected<void, CodecError> check_memory(std::uint64_t bytes) {
  if (auto ok = base::check_allocation(bytes); !ok)
    return std::unexpected(CodecError::limit(fmt::format("not enough memory for a {} MB image", bytes / 1048576)));
  return {};
}

std::vector<std::uint8_t> zero_filled(std::size_t bytes) {
  std::vector<std::uint8_t> v = reserved(bytes);
  v.resize(bytes);
  return v;
}

std::expected<std::vector<std::uint8_t>, CodecError> pixel_buffer(std::uint64_t bytes) {
  if (auto ok = check_size(bytes); !ok) return std::unexpected(ok.error());
  return zero_filled(static_cast<std::size_t>(bytes));
}

std::expected<std::vector<std::uint8_t>, CodecError> pixel_copy(std::span<const std::uint8_t> pixels) {
  if (auto ok = check_size(pixels.size()); !ok) return std::unexpected(ok.error());
  std::vector<std::uint8_t> v = reserved(pixels.size());
  v.insert(v.end(), pixels.begin(), pixels.end());
  return v;
}

std::expected<RowBuffer, CodecError> RowBuffer::create(std::uint64_t bytes) {
  if (auto ok = check_size(bytes); !ok) return std::unexpected(ok.error());
  RowBuffer b;
  b.size_ = static_cast<std::size_t>(bytes);
  b.data_ = reserved(b.size_);
  return b;
}

std::uint8_t* RowBuffer::upto(std::uint64_t end) {
  if (end > data_.size()) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(end, size_));
    data_.resize(std::min(size_, std::max(want, data_.size() + kBand)));
  }
  return data_.data();
}

std::vector<std::uint8_t> RowBuffer::take() && {
  data_.resize(size_);
  return std::move(data_);
}

}  // namespace quorvantis::codecs::detail
