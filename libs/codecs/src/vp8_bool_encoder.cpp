// The boolean entropy coder of VP8 (RFC 6386 section 7.3) and the searches
// that turn a tree-coded value into its branch decisions.

#include "quorvantis/codecs/vp8.h"
#include "vp8_tables.h"

namespace quorvantis::codecs::vp8 {
namespace bool_encoder {

void BoolEncoder::add_carry() {
  for (auto it = output_.rbegin(); it != output_.rend(); ++it) {
    if (*it != 255) {
      ++*it;
      return;
    }
    *it = 0;
  }
}

void BoolEncoder::put(std::uint8_t prob, bool bit) {
  std::uint32_t split = 1 + (((range_ - 1) * prob) >> 8);
  if (bit) {
    bottom_ += split;
    range_ -= split;
  } else {
    range_ = split;
  }
  while (range_ < 128) {
    range_ <<= 1;
    if (bottom_ & (1u << 31)) add_carry();
    bottom_ <<= 1;
    if (--bit_count_ == 0) {
      output_.push_back(static_cast<std::uint8_t>(bottom_ >> 24));
      bottom_ &= 0xFFFFFF;
      bit_count_ = 8;
    }
  }
}

void BoolEncoder::put_literal(std::uint32_t value, int bits) {
  for (int b = bits - 1; b >= 0; --b) put(128, (value >> b) & 1);
}

std::vector<std::uint8_t> BoolEncoder::finish() && {
  int c = bit_count_;
  std::uint32_t v = bottom_;
  if (v & (1u << (32 - c))) add_carry();
  v <<= c & 7;
  for (int n = c >> 3; n > 0; --n) v <<= 8;
  for (int n = 0; n < 4; ++n) {
    output_.push_back(static_cast<std::uint8_t>(v >> 24));
    v <<= 8;
  }
  return std::move(output_);
}

bool BoolEncoder::find(std::span<const std::int8_t> tree, int node, int value, Path& path) {
  for (int bit = 0; bit < 2; ++bit) {
    std::size_t at = static_cast<std::size_t>(node + bit);
    if (at >= tree.size()) continue;
    path.emplace_back(static_cast<std::uint8_t>(node), bit != 0);
    int entry = tree[at];
    if (entry > 0) {
      if (find(tree, entry, value, path)) return true;
    } else if (-entry == value) {
      return true;
    }
    path.pop_back();
  }
  return false;
}

}  // namespace bool_encoder

namespace tree_path {

bool find(int node, int token, bool_encoder::Path& path) {
  for (int bit = 0; bit < 2; ++bit) {
    int at = node + bit;
    if (at >= 22) continue;
    path.emplace_back(static_cast<std::uint8_t>(node / 2), bit != 0);
    int entry = tables::coeff_tree[at];
    if (entry > 0) {
      if (find(entry, token, path)) return true;
    } else if (-entry == token) {
      return true;
    }
    path.pop_back();
  }
  return false;
}

}  // namespace tree_path
}  // namespace quorvantis::codecs::vp8
