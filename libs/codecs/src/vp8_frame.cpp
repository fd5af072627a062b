// VP8 key frames: colour conversion, quantiser choice, token statistics and
// probability adaptation, the two partitions and the frame header.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "quorvantis/codecs/vp8.h"
#include "vp8_tables.h"

namespace quorvantis::codecs::vp8 {
namespace {

using bool_encoder::BoolEncoder;
using bool_encoder::Path;

// Token paths from the root and from node 2 (after a zero), by token.
struct TokenPaths {
  Path from[2][12];
  TokenPaths() {
    for (int t = 0; t < 12; ++t) {
      tree_path::find(0, t, from[0][t]);
      if (t != tree_path::kEob) tree_path::find(2, t, from[1][t]);
    }
  }
};
const TokenPaths& token_paths() {
  static const TokenPaths paths;
  return paths;
}

int token_of(int m) {
  if (m <= 4) return m;
  if (m <= 6) return 5;
  if (m <= 10) return 6;
  if (m <= 18) return 7;
  if (m <= 34) return 8;
  if (m <= 66) return 9;
  return 10;
}

// Walks the tokens of one block; `sink(band, context, path)` receives each
// token's path, `extra(token, m, negative)` what follows a non-zero token.
template <class Sink, class Extra>
void walk_tokens(const Block& block, int context, Sink&& sink, Extra&& extra) {
  const TokenPaths& paths = token_paths();
  int c = context;
  bool after_zero = false;
  for (int i = block.first; i < block.end; ++i) {
    int v = block.levels[static_cast<std::size_t>(i)];
    int m = v < 0 ? -v : v;
    int token = token_of(m);
    sink(tables::coeff_bands[i], c, paths.from[after_zero ? 1 : 0][token]);
    if (m > 0) extra(token, m, v < 0);
    c = m == 0 ? 0 : m == 1 ? 1 : 2;
    after_zero = m == 0;
  }
  if (block.end < 16) {
    int at = std::max<int>(block.end, block.first);
    sink(tables::coeff_bands[at], c, paths.from[0][tree_path::kEob]);
  }
}

// Walks the blocks of every macroblock in token order with the non-zero
// contexts; fn(type, block, context) returns nothing.
template <class Fn>
void walk_blocks(const std::vector<Macroblock>& mbs, std::uint32_t mbw, Fn&& fn) {
  std::vector<std::array<std::uint8_t, 9>> above(mbw, std::array<std::uint8_t, 9>{});
  std::array<std::uint8_t, 9> left{};
  for (std::size_t n = 0; n < mbs.size(); ++n) {
    std::uint32_t mbx = static_cast<std::uint32_t>(n % mbw);
    if (mbx == 0) left.fill(0);
    const Macroblock& mb = mbs[n];
    auto& a = above[mbx];
    if (mb.skip) {
      for (int k = 0; k < 8; ++k) a[static_cast<std::size_t>(k)] = left[static_cast<std::size_t>(k)] = 0;
      if (mb.luma_mode != B_PRED) a[8] = left[8] = 0;
      continue;
    }
    auto code = [&](int type, const Block& b, std::size_t ai, std::size_t li) {
      fn(type, b, a[ai] + left[li]);
      a[ai] = left[li] = b.has_coefficients() ? 1 : 0;
    };
    if (mb.has_y2) code(1, mb.y2, 8, 8);
    for (std::size_t i = 0; i < 16; ++i) code(mb.has_y2 ? 0 : 3, mb.y[i], i % 4, i / 4);
    for (std::size_t i = 0; i < 4; ++i) code(2, mb.u[i], 4 + i % 2, 4 + i / 2);
    for (std::size_t i = 0; i < 4; ++i) code(2, mb.v[i], 6 + i % 2, 6 + i / 2);
  }
}

void put_tree(BoolEncoder& coder, std::span<const std::int8_t> tree, const std::uint8_t* probs, int value) {
  Path path;
  BoolEncoder::find(tree, 0, value, path);
  for (auto [index, bit] : path) coder.put(probs[index / 2], bit);
}

std::uint8_t implied_sub_mode(std::uint8_t luma_mode) {
  switch (luma_mode) {
    case V_PRED:
      return B_VE_PRED;
    case H_PRED:
      return B_HE_PRED;
    case TM_PRED:
      return B_TM_PRED;
    default:
      return B_DC_PRED;
  }
}

Yuv420 crop(const std::vector<std::uint8_t>& y, const std::vector<std::uint8_t>& u, const std::vector<std::uint8_t>& v,
            std::uint32_t mbw, std::uint32_t width, std::uint32_t height) {
  Yuv420 out;
  out.width = width;
  out.height = height;
  std::uint32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
  out.y.resize(std::size_t{width} * height);
  out.u.resize(std::size_t{cw} * ch);
  out.v.resize(std::size_t{cw} * ch);
  for (std::uint32_t r = 0; r < height; ++r)
    std::memcpy(&out.y[std::size_t{r} * width], &y[std::size_t{r} * mbw * 16], width);
  for (std::uint32_t r = 0; r < ch; ++r) {
    std::memcpy(&out.u[std::size_t{r} * cw], &u[std::size_t{r} * mbw * 8], cw);
    std::memcpy(&out.v[std::size_t{r} * cw], &v[std::size_t{r} * mbw * 8], cw);
  }
  return out;
}

}  // namespace

Yuv420 to_yuv420(std::span<const std::uint8_t> px, std::uint32_t width, std::uint32_t height,
                 std::uint32_t bytes_per_pixel) {
  Yuv420 out;
  out.width = width;
  out.height = height;
  const std::size_t bpp = bytes_per_pixel, w = width;
  out.y.resize(w * height);
  for (std::size_t i = 0, n = w * height; i < n; ++i) {
    const std::uint8_t* p = px.data() + i * bpp;
    std::uint16_t sum = static_cast<std::uint16_t>(66 * p[0] + 129 * p[1] + 25 * p[2] + 128);
    out.y[i] = static_cast<std::uint8_t>((sum >> 8) + 16);
  }
  const std::uint32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
  out.u.resize(std::size_t{cw} * ch);
  out.v.resize(std::size_t{cw} * ch);
  for (std::uint32_t cy = 0; cy < ch; ++cy) {
    std::size_t r0 = 2 * cy, r1 = std::min<std::size_t>(2 * cy + 1, height - 1);
    for (std::uint32_t cx = 0; cx < cw; ++cx) {
      std::size_t c0 = 2 * cx, c1 = std::min<std::size_t>(2 * cx + 1, width - 1);
      const std::uint8_t* a = px.data() + (r0 * w + c0) * bpp;
      const std::uint8_t* b = px.data() + (r0 * w + c1) * bpp;
      const std::uint8_t* c = px.data() + (r1 * w + c0) * bpp;
      const std::uint8_t* d = px.data() + (r1 * w + c1) * bpp;
      int r = (a[0] + b[0] + c[0] + d[0] + 2) >> 2;
      int g = (a[1] + b[1] + c[1] + d[1] + 2) >> 2;
      int bl = (a[2] + b[2] + c[2] + d[2] + 2) >> 2;
      std::size_t at = std::size_t{cy} * cw + cx;
      out.u[at] = static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * bl + 128) >> 8) + 128);
      out.v[at] = static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * bl + 128) >> 8) + 128);
    }
  }
  return out;
}

std::uint8_t quantizer_index(std::uint8_t quality) {
  double q = std::min<int>(quality, 100);
  double v = std::round(127.0 * std::pow((100.0 - q) / 100.0, 1.1));
  return static_cast<std::uint8_t>(std::clamp(v, 0.0, 127.0));
}

std::uint8_t filter_level(std::uint8_t qi) {
  if (qi == 0) return 0;
  return static_cast<std::uint8_t>(std::min(qi >> 1, 59) + 4);
}

const Probs& default_probs() {
  static const Probs probs = [] {
    Probs p{};
    std::memcpy(&p, tables::default_coeff_probs, sizeof p);
    return p;
  }();
  return probs;
}

std::uint8_t adapt(std::uint8_t old_prob, std::uint32_t zeros, std::uint32_t ones) {
  std::uint64_t t = std::uint64_t{zeros} + ones;
  if (t < 24) return old_prob;
  std::uint64_t p = (256 * std::uint64_t{zeros} + t / 2) / t;
  std::uint8_t p_new = static_cast<std::uint8_t>(p == 0 ? 1 : std::min<std::uint64_t>(p, 255));
  auto cost = [&](std::uint8_t prob) {
    double x = prob / 256.0;
    return zeros * std::log2(x) + ones * std::log2(1.0 - x);
  };
  return cost(p_new) - cost(old_prob) > 18.0 ? p_new : old_prob;
}

void count_tokens(Counts& counts, int type, const Block& block, int context) {
  auto& per_type = counts[static_cast<std::size_t>(type)];
  walk_tokens(
      block, context,
      [&](int band, int ctx, const Path& path) {
        auto& nodes = per_type[static_cast<std::size_t>(band)][static_cast<std::size_t>(ctx)];
        for (auto [k, bit] : path) ++nodes[k][bit ? 1 : 0];
      },
      [](int, int, bool) {});
}

void write_tokens(BoolEncoder& coder, const Probs& probs, const Block& block, int type, int context) {
  const auto& per_type = probs[static_cast<std::size_t>(type)];
  walk_tokens(
      block, context,
      [&](int band, int ctx, const Path& path) {
        const auto& p = per_type[static_cast<std::size_t>(band)][static_cast<std::size_t>(ctx)];
        for (auto [k, bit] : path) coder.put(p[k], bit);
      },
      [&](int token, int m, bool negative) {
        if (token >= 5) {
          const std::uint8_t* cat = tables::pcat[token - 5];
          int bits = 0;
          while (cat[bits] != 0) ++bits;
          int extra = m - tables::cat_base[token - 5];
          for (int b = 0; b < bits; ++b) coder.put(cat[b], (extra >> (bits - 1 - b)) & 1);
        }
        coder.put(128, negative);
      });
}

void Encoder::adapt_probabilities() {
  Counts counts{};
  walk_blocks(mbs_, mbw_, [&](int type, const Block& b, int ctx) { count_tokens(counts, type, b, ctx); });
  const Probs& defaults = default_probs();
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < 8; ++j)
      for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t l = 0; l < 11; ++l)
          probs_[i][j][k][l] = adapt(defaults[i][j][k][l], counts[i][j][k][l][0], counts[i][j][k][l][1]);
}

std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> Encoder::write_frame() const {
  BoolEncoder h;
  h.put_literal(0, 1);  // colour space
  h.put_literal(0, 1);  // clamping type
  h.put_literal(0, 1);  // no segmentation
  h.put_literal(0, 1);  // normal loop filter
  h.put_literal(filter_level(qi_), 6);
  h.put_literal(0, 3);  // sharpness
  h.put_literal(0, 1);  // no loop filter deltas
  h.put_literal(0, 2);  // one token partition
  h.put_literal(qi_, 7);
  for (int d = 0; d < 5; ++d) h.put_literal(0, 1);  // no quantiser deltas
  h.put_literal(1, 1);                              // refresh entropy probabilities
  const Probs& defaults = default_probs();
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < 8; ++j)
      for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t l = 0; l < 11; ++l) {
          bool update = probs_[i][j][k][l] != defaults[i][j][k][l];
          h.put(tables::coeff_update_probs[i][j][k][l], update);
          if (update) h.put_literal(probs_[i][j][k][l], 8);
        }
  h.put_literal(1, 1);  // skip flags present
  std::uint64_t n = mbs_.size(), skipped = 0;
  for (const Macroblock& mb : mbs_) skipped += mb.skip;
  if (n == 0) n = 1;
  std::uint64_t p = (256 * (n - skipped) + n / 2) / n;
  const std::uint8_t prob_skip_false = static_cast<std::uint8_t>(p == 0 ? 1 : std::min<std::uint64_t>(p, 255));
  h.put_literal(prob_skip_false, 8);

  std::vector<std::uint8_t> above(std::size_t{mbw_} * 4, B_DC_PRED);
  std::uint8_t left[4] = {};
  for (std::size_t m = 0; m < mbs_.size(); ++m) {
    const Macroblock& mb = mbs_[m];
    const std::size_t mbx = m % mbw_;
    if (mbx == 0) std::fill(std::begin(left), std::end(left), B_DC_PRED);
    h.put(prob_skip_false, mb.skip);
    put_tree(h, tables::kf_ymode_tree, tables::kf_ymode_prob, mb.luma_mode);
    std::uint8_t modes[16];
    if (mb.luma_mode == B_PRED) {
      std::copy(mb.sub_modes.begin(), mb.sub_modes.end(), modes);
      for (std::size_t i = 0; i < 16; ++i) {
        std::uint8_t a = i < 4 ? above[mbx * 4 + i] : modes[i - 4];
        std::uint8_t l = i % 4 == 0 ? left[i / 4] : modes[i - 1];
        put_tree(h, tables::bmode_tree, tables::kf_bmode_probs[a][l], modes[i]);
      }
    } else {
      std::fill(std::begin(modes), std::end(modes), implied_sub_mode(mb.luma_mode));
    }
    for (std::size_t c = 0; c < 4; ++c) above[mbx * 4 + c] = modes[12 + c];
    for (std::size_t r = 0; r < 4; ++r) left[r] = modes[4 * r + 3];
    put_tree(h, tables::uv_mode_tree, tables::kf_uv_mode_prob, mb.chroma_mode);
  }

  BoolEncoder t;
  walk_blocks(mbs_, mbw_, [&](int type, const Block& b, int ctx) { write_tokens(t, probs_, b, type, ctx); });
  return {std::move(h).finish(), std::move(t).finish()};
}

std::expected<CodedFrame, FrameError> encode_frame_with_reconstruction(const Yuv420& planes, std::uint8_t quality) {
  const std::uint32_t w = planes.width, h = planes.height;
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return std::unexpected(FrameError::Dimensions);
  const std::size_t chroma = std::size_t{(w + 1) / 2} * ((h + 1) / 2);
  if (planes.y.size() != std::size_t{w} * h || planes.u.size() != chroma || planes.v.size() != chroma)
    return std::unexpected(FrameError::PlaneSizes);

  std::uint8_t qi = quantizer_index(quality);
  while (true) {
    Encoder enc(planes, qi);
    for (std::uint32_t mby = 0; mby < enc.mb_height(); ++mby)
      for (std::uint32_t mbx = 0; mbx < enc.mb_width(); ++mbx) enc.encode_macroblock(mbx, mby);
    enc.adapt_probabilities();
    auto [first, tokens] = enc.write_frame();
    if (first.size() > kMaxFirstPartition) {
      // The modes alone overflow the length field; a coarser quantiser
      // chooses sub-block prediction less often.
      if (qi == 127) return std::unexpected(FrameError::FirstPartitionTooLarge);
      qi = static_cast<std::uint8_t>(std::min(127, qi + std::max(1, (128 - qi) / 2)));
      continue;
    }
    CodedFrame out;
    out.qi = qi;
    std::vector<std::uint8_t>& f = out.bytes;
    f.reserve(10 + first.size() + tokens.size());
    std::uint32_t tag = static_cast<std::uint32_t>(first.size()) << 5 | 0x10;
    f.insert(f.end(),
             {static_cast<std::uint8_t>(tag), static_cast<std::uint8_t>(tag >> 8), static_cast<std::uint8_t>(tag >> 16),
              0x9D, 0x01, 0x2A, static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
              static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8)});
    f.insert(f.end(), first.begin(), first.end());
    f.insert(f.end(), tokens.begin(), tokens.end());
    out.reconstruction = crop(enc.recon_y(), enc.recon_u(), enc.recon_v(), enc.mb_width(), w, h);
    return out;
  }
}

std::expected<std::vector<std::uint8_t>, FrameError> encode_frame(const Yuv420& planes, std::uint8_t quality) {
  auto frame = encode_frame_with_reconstruction(planes, quality);
  if (!frame) return std::unexpected(frame.error());
  return std::move(frame->bytes);
}

}  // namespace quorvantis::codecs::vp8
