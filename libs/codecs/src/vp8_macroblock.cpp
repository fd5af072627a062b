// Coding of one VP8 macroblock: mode choice by prediction distortion with
// fixed rate penalties, forward transforms, quantisation and the decoder's
// reconstruction.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "quorvantis/codecs/vp8.h"
#include "vp8_tables.h"

namespace quorvantis::codecs::vp8 {
namespace {

std::uint32_t ssd(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  std::uint32_t s = 0;
  for (std::size_t i = 0; i < n; ++i) {
    int d = int(a[i]) - int(b[i]);
    s += static_cast<std::uint32_t>(d * d);
  }
  return s;
}

std::uint8_t clamp255(std::int32_t v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Quantises a transformed block into zigzag levels from `first` on and
// leaves the dequantised coefficients (raster order) in `deq`.
void quantize_block(const std::int32_t coef[16], std::int32_t q_dc, std::int32_t q_ac, bool dc_rounding, int first,
                    Block& block, std::int32_t deq[16]) {
  int last = -1;
  for (int i = 0; i < 16; ++i) {
    int pos = tables::zigzag[i];
    if (i < first) {
      block.levels[static_cast<std::size_t>(i)] = 0;
      deq[pos] = 0;
      continue;
    }
    std::int32_t q = i == 0 ? q_dc : q_ac;
    std::int32_t level = quantize(coef[pos], q, i == 0 && dc_rounding);
    block.levels[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(level);
    deq[pos] = level * q;
    if (level != 0) last = i;
  }
  block.first = static_cast<std::uint8_t>(first);
  block.end = static_cast<std::uint8_t>(std::max(last + 1, first));
}

// Adds the inverse transform of `deq` to a 4 x 4 prediction and writes the
// result at `dst` (row stride `stride`).
void reconstruct(const std::int32_t deq[16], const std::uint8_t* pred, std::size_t pred_stride, std::uint8_t* dst,
                 std::size_t stride) {
  std::int32_t res[16];
  transform::idct(deq, res);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      dst[static_cast<std::size_t>(r) * stride + static_cast<std::size_t>(c)] =
          clamp255(pred[static_cast<std::size_t>(r) * pred_stride + static_cast<std::size_t>(c)] + res[r * 4 + c]);
}

}  // namespace

std::int32_t quantize(std::int32_t c, std::int32_t q, bool dc) {
  std::int32_t r = dc ? q / 2 : (7 * q) / 16;
  std::int32_t level = std::min((std::abs(c) + r) / q, 2048);
  return c < 0 ? -level : level;
}

QuantSteps quant_steps(std::uint8_t qi) {
  std::int32_t dc = tables::dc_qlookup[qi & 127], ac = tables::ac_qlookup[qi & 127];
  return {dc, ac, 2 * dc, std::max(ac * 155 / 100, 8), std::min(dc, 132), ac};
}

Encoder::Encoder(const Yuv420& planes, std::uint8_t qi)
    : in_(planes),
      mbw_((planes.width + 15) / 16),
      mbh_((planes.height + 15) / 16),
      qi_(qi),
      q_(quant_steps(qi)),
      ry_(std::size_t{mbw_} * 16 * mbh_ * 16),
      ru_(std::size_t{mbw_} * 8 * mbh_ * 8),
      rv_(std::size_t{mbw_} * 8 * mbh_ * 8),
      probs_(default_probs()) {
  mbs_.reserve(std::size_t{mbw_} * mbh_);
}

void Encoder::encode_macroblock(std::uint32_t mbx, std::uint32_t mby) {
  Macroblock& mb = mbs_.emplace_back();
  const std::size_t stride = std::size_t{mbw_} * 16;
  const std::uint32_t x0 = mbx * 16, y0 = mby * 16;

  // Source, with the last row and column repeated into the padding.
  std::uint8_t src[256];
  for (std::uint32_t r = 0; r < 16; ++r) {
    const std::uint8_t* row = in_.y.data() + std::size_t{std::min(y0 + r, in_.height - 1)} * in_.width;
    for (std::uint32_t c = 0; c < 16; ++c) src[r * 16 + c] = row[std::min(x0 + c, in_.width - 1)];
  }

  // Best whole-block luma mode.
  std::uint8_t pred16[256], trial[256];
  std::uint32_t best16 = 0;
  int mode16 = DC_PRED;
  for (int mode = DC_PRED; mode <= TM_PRED; ++mode) {
    predict::predict_block(ry_.data(), stride, x0, y0, 16, mode, trial);
    std::uint32_t cost = ssd(trial, src, 256);
    if (mode == DC_PRED || cost < best16) {
      best16 = cost;
      mode16 = mode;
      std::memcpy(pred16, trial, 256);
    }
  }
  const std::uint32_t lambda = static_cast<std::uint32_t>(q_.y1_ac * q_.y1_ac) >> 3;
  const std::uint32_t cost16 = best16 + 3 * lambda;

  // Sub-block trial on the reconstruction, which is put back if it loses.
  std::uint8_t saved[256];
  std::uint8_t* base = ry_.data() + std::size_t{y0} * stride + x0;
  for (int r = 0; r < 16; ++r) std::memcpy(saved + r * 16, base + static_cast<std::size_t>(r) * stride, 16);
  std::uint32_t cost_b = 50 * lambda;
  bool b_pred = cost_b < cost16;
  // The pixels above and to the right of the macroblock, shared by the
  // sub-blocks of its last column.
  std::uint8_t above_right[4];
  if (y0 == 0) {
    std::memset(above_right, 127, 4);
  } else if (mbx + 1 == mbw_) {
    std::memset(above_right, ry_[std::size_t{y0 - 1} * stride + x0 + 15], 4);
  } else {
    std::memcpy(above_right, &ry_[std::size_t{y0 - 1} * stride + x0 + 16], 4);
  }
  for (int i = 0; i < 16 && b_pred; ++i) {
    const std::uint32_t bx = static_cast<std::uint32_t>(i % 4) * 4, by = static_cast<std::uint32_t>(i / 4) * 4;
    const std::uint32_t px = x0 + bx, py = y0 + by;
    std::uint8_t edge[9];  // corner, 4 above, 4 above-right
    std::uint8_t left[4];
    if (py == 0) {
      std::memset(edge, 127, 9);
    } else {
      const std::uint8_t* up = ry_.data() + std::size_t{py - 1} * stride;
      edge[0] = px == 0 ? 129 : up[px - 1];
      std::memcpy(edge + 1, up + px, 4);
      std::memcpy(edge + 5, i % 4 == 3 ? above_right : up + px + 4, 4);
    }
    for (std::uint32_t r = 0; r < 4; ++r) left[r] = px == 0 ? 129 : ry_[std::size_t{py + r} * stride + px - 1];

    const std::uint8_t* sb = src + by * 16 + bx;
    std::uint8_t srcb[16];
    for (int r = 0; r < 4; ++r) std::memcpy(srcb + r * 4, sb + r * 16, 4);
    std::uint8_t pred[16], best_pred[16];
    std::uint32_t best = 0;
    int best_mode = B_DC_PRED;
    for (int mode = B_DC_PRED; mode <= B_HU_PRED; ++mode) {
      predict::predict_subblock(edge + 1, left, mode, pred);
      std::uint32_t cost = ssd(pred, srcb, 16);
      if (mode == B_DC_PRED || cost < best) {
        best = cost;
        best_mode = mode;
        std::memcpy(best_pred, pred, 16);
      }
    }
    std::int32_t residual[16], coef[16], deq[16];
    for (int k = 0; k < 16; ++k) residual[k] = int(srcb[k]) - int(best_pred[k]);
    transform::fdct(residual, coef);
    Block& block = mb.y[static_cast<std::size_t>(i)];
    quantize_block(coef, q_.y1_dc, q_.y1_ac, true, 0, block, deq);
    reconstruct(deq, best_pred, 4, ry_.data() + std::size_t{py} * stride + px, stride);
    mb.sub_modes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(best_mode);
    cost_b += best;
    // Once the sub-blocks cost as much as the whole-block mode, they lose.
    if (cost_b >= cost16) b_pred = false;
  }

  if (b_pred) {
    mb.luma_mode = B_PRED;
    mb.has_y2 = false;
  } else {
    for (int r = 0; r < 16; ++r) std::memcpy(base + static_cast<std::size_t>(r) * stride, saved + r * 16, 16);
    mb.luma_mode = static_cast<std::uint8_t>(mode16);
    mb.has_y2 = true;
    mb.sub_modes.fill(0);
    std::int32_t dcs[16];
    std::int32_t deq[16][16];
    for (int i = 0; i < 16; ++i) {
      const int bx = (i % 4) * 4, by = (i / 4) * 4;
      std::int32_t residual[16], coef[16];
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
          residual[r * 4 + c] = int(src[(by + r) * 16 + bx + c]) - int(pred16[(by + r) * 16 + bx + c]);
      transform::fdct(residual, coef);
      dcs[i] = coef[0];
      quantize_block(coef, q_.y1_dc, q_.y1_ac, false, 1, mb.y[static_cast<std::size_t>(i)], deq[i]);
    }
    std::int32_t wht[16], y2deq[16], y2dc[16];
    transform::fwht(dcs, wht);
    quantize_block(wht, q_.y2_dc, q_.y2_ac, true, 0, mb.y2, y2deq);
    transform::iwht(y2deq, y2dc);
    for (int i = 0; i < 16; ++i) {
      const std::size_t bx = static_cast<std::size_t>(i % 4) * 4, by = static_cast<std::size_t>(i / 4) * 4;
      deq[i][0] = y2dc[i];
      reconstruct(deq[i], pred16 + by * 16 + bx, 16, base + by * stride + bx, stride);
    }
  }

  code_chroma(mbx, mby, mb);

  bool coded = mb.has_y2 && mb.y2.end != 0;
  for (const Block& b : mb.y) coded = coded || b.has_coefficients();
  for (const Block& b : mb.u) coded = coded || b.has_coefficients();
  for (const Block& b : mb.v) coded = coded || b.has_coefficients();
  mb.skip = !coded;
}

void Encoder::code_chroma(std::uint32_t mbx, std::uint32_t mby, Macroblock& mb) {
  const std::size_t stride = std::size_t{mbw_} * 8;
  const std::uint32_t x0 = mbx * 8, y0 = mby * 8;
  const std::uint32_t cw = (in_.width + 1) / 2, ch = (in_.height + 1) / 2;
  std::uint8_t su[64], sv[64];
  for (std::uint32_t r = 0; r < 8; ++r) {
    std::size_t row = std::size_t{std::min(y0 + r, ch - 1)} * cw;
    for (std::uint32_t c = 0; c < 8; ++c) {
      std::size_t at = row + std::min(x0 + c, cw - 1);
      su[r * 8 + c] = in_.u[at];
      sv[r * 8 + c] = in_.v[at];
    }
  }
  std::uint8_t pu[64], pv[64], tu[64], tv[64];
  std::uint32_t best = 0;
  int best_mode = DC_PRED;
  for (int mode = DC_PRED; mode <= TM_PRED; ++mode) {
    predict::predict_block(ru_.data(), stride, x0, y0, 8, mode, tu);
    predict::predict_block(rv_.data(), stride, x0, y0, 8, mode, tv);
    std::uint32_t cost = ssd(tu, su, 64) + ssd(tv, sv, 64);
    if (mode == DC_PRED || cost < best) {
      best = cost;
      best_mode = mode;
      std::memcpy(pu, tu, 64);
      std::memcpy(pv, tv, 64);
    }
  }
  mb.chroma_mode = static_cast<std::uint8_t>(best_mode);
  auto code_plane = [&](const std::uint8_t* s, const std::uint8_t* p, std::vector<std::uint8_t>& plane,
                        std::array<Block, 4>& blocks) {
    for (int i = 0; i < 4; ++i) {
      const std::size_t bx = static_cast<std::size_t>(i % 2) * 4, by = static_cast<std::size_t>(i / 2) * 4;
      std::int32_t residual[16], coef[16], deq[16];
      for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 4; ++c)
          residual[r * 4 + c] = int(s[(by + r) * 8 + bx + c]) - int(p[(by + r) * 8 + bx + c]);
      transform::fdct(residual, coef);
      quantize_block(coef, q_.uv_dc, q_.uv_ac, true, 0, blocks[static_cast<std::size_t>(i)], deq);
      reconstruct(deq, p + by * 8 + bx, 8, plane.data() + (y0 + by) * stride + x0 + bx, stride);
    }
  };
  code_plane(su, pu, ru_, mb.u);
  code_plane(sv, pv, rv_, mb.v);
}

}  // namespace quorvantis::codecs::vp8
