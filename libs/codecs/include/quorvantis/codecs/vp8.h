#pragma once
// Our own VP8 key-frame encoder for lossy WebP: colour conversion, intra
// prediction with a distortion-only mode choice, transforms, quantisation,
// token statistics, the boolean entropy coder and the frame layout of
// RFC 6386. A frame decodes in any VP8 decoder to exactly the encoder's own
// reconstruction (before loop filtering).

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

namespace quorvantis::codecs::vp8 {

// 4:2:0 planes, unpadded: y is width x height, u and v ceil(w/2) x ceil(h/2).
struct Yuv420 {
  std::vector<std::uint8_t> y;
  std::vector<std::uint8_t> u;
  std::vector<std::uint8_t> v;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// BT.601 studio range from 8-bit RGB (3 bytes per pixel) or RGBA (4, alpha
// ignored).
Yuv420 to_yuv420(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                 std::uint32_t bytes_per_pixel);

inline constexpr std::uint32_t kMaxSide = 16383;
// The frame tag holds the first partition's length in 19 bits.
inline constexpr std::size_t kMaxFirstPartition = 524287;

enum class FrameError : std::uint8_t {
  Dimensions,  // a side outside 1..16383
  PlaneSizes,  // plane lengths that do not match the size
  // The modes do not fit in the first partition even at the coarsest
  // quantiser.
  FirstPartitionTooLarge,
};

// Quantiser index 0..127 for a quality 0..100 (100 finest).
std::uint8_t quantizer_index(std::uint8_t quality);
// Normal loop filter level for a quantiser index (0 for index 0, else 4..63).
std::uint8_t filter_level(std::uint8_t qi);

// One key frame: frame tag, start code, size, first partition, tokens.
// A first partition too long for its 19-bit length is coded again at a
// coarser quantiser until it fits.
std::expected<std::vector<std::uint8_t>, FrameError> encode_frame(const Yuv420& planes, std::uint8_t quality);

// The frame and the decoder's view of it (planes cropped to the image).
struct CodedFrame {
  std::vector<std::uint8_t> bytes;
  Yuv420 reconstruction;
  std::uint8_t qi = 0;  // the quantiser index actually used
};
std::expected<CodedFrame, FrameError> encode_frame_with_reconstruction(const Yuv420& planes, std::uint8_t quality);

// ---- Building blocks, exposed for tests --------------------------------

namespace bool_encoder {

// A path through a decoding tree: (index, bit) per decision.
using Path = std::vector<std::pair<std::uint8_t, bool>>;

class BoolEncoder {
 public:
  // Codes one bit whose probability of being 0 is prob / 256.
  void put(std::uint8_t prob, bool bit);
  // n-bit unsigned value, most significant bit first, at probability 128.
  void put_literal(std::uint32_t value, int bits);
  // Flushes and hands out the bytes.
  std::vector<std::uint8_t> finish() &&;
  std::size_t size() const { return output_.size(); }

  // Decisions from `node` to the leaf holding `value` in an RFC 6386 tree
  // array; each pair records the node's first entry index and the bit.
  static bool find(std::span<const std::int8_t> tree, int node, int value, Path& path);

 private:
  void add_carry();

  std::vector<std::uint8_t> output_;
  std::uint32_t range_ = 255;
  std::uint32_t bottom_ = 0;
  std::int32_t bit_count_ = 24;
};

}  // namespace bool_encoder

namespace tree_path {
// Token values of the coefficient tree.
inline constexpr int kEob = 11;
// Decisions to `token` from `node` (0, or 2 after a zero token); each pair
// records the probability position (node pair / 2).
bool find(int node, int token, bool_encoder::Path& path);
}  // namespace tree_path

enum LumaMode : std::uint8_t { DC_PRED = 0, V_PRED = 1, H_PRED = 2, TM_PRED = 3, B_PRED = 4 };
enum SubMode : std::uint8_t {
  B_DC_PRED = 0,
  B_TM_PRED,
  B_VE_PRED,
  B_HE_PRED,
  B_LD_PRED,
  B_RD_PRED,
  B_VR_PRED,
  B_VL_PRED,
  B_HD_PRED,
  B_HU_PRED
};

namespace predict {
// Whole-block prediction (size 16 for luma, 8 for chroma) at (x, y) of a
// reconstruction plane with the given stride, mode 0..3, into size x size
// bytes. Neighbours outside the frame are 127 above and 129 to the left.
void predict_block(const std::uint8_t* plane, std::size_t stride, std::uint32_t x, std::uint32_t y, int size, int mode,
                   std::uint8_t* out);
// 4 x 4 prediction from the above row a[-1..7] (a[-1] the corner) and the
// left column l[0..3].
void predict_subblock(const std::uint8_t* a, const std::uint8_t* l, int mode, std::uint8_t* out);
}  // namespace predict

namespace transform {
void fdct(const std::int32_t in[16], std::int32_t out[16]);
void idct(const std::int32_t in[16], std::int32_t out[16]);
// Walsh-Hadamard transforms of the Y2 block.
void fwht(const std::int32_t in[16], std::int32_t out[16]);
void iwht(const std::int32_t in[16], std::int32_t out[16]);
}  // namespace transform

// One coded 4 x 4 block: levels in zigzag order, coded from `first` to
// `end` (one past the last non-zero level).
struct Block {
  std::array<std::int16_t, 16> levels{};
  std::uint8_t first = 0;
  std::uint8_t end = 0;
  bool has_coefficients() const { return first < end; }
};

struct Macroblock {
  Block y2;
  bool has_y2 = false;
  std::array<Block, 16> y;
  std::array<Block, 4> u;
  std::array<Block, 4> v;
  std::array<std::uint8_t, 16> sub_modes{};
  bool skip = false;
  std::uint8_t luma_mode = DC_PRED;
  std::uint8_t chroma_mode = DC_PRED;
};

struct QuantSteps {
  std::int32_t y1_dc, y1_ac, y2_dc, y2_ac, uv_dc, uv_ac;
};
QuantSteps quant_steps(std::uint8_t qi);

// Quantises one coefficient; `dc` selects the half-step rounding of the DC
// positions.
std::int32_t quantize(std::int32_t c, std::int32_t q, bool dc);

using Counts = std::array<std::array<std::array<std::array<std::array<std::uint32_t, 2>, 11>, 3>, 8>, 4>;
using Probs = std::array<std::array<std::array<std::array<std::uint8_t, 11>, 3>, 8>, 4>;

const Probs& default_probs();
// The adapted probability of one node: the default unless at least 24
// counts and a saving of more than 18 bits.
std::uint8_t adapt(std::uint8_t old_prob, std::uint32_t zeros, std::uint32_t ones);

void count_tokens(Counts& counts, int type, const Block& block, int context);
void write_tokens(bool_encoder::BoolEncoder& coder, const Probs& probs, const Block& block, int type, int context);

class Encoder {
 public:
  Encoder(const Yuv420& planes, std::uint8_t qi);

  // Codes one macroblock; called in raster order.
  void encode_macroblock(std::uint32_t mbx, std::uint32_t mby);
  // Token statistics over the coded macroblocks and the probabilities
  // adapted to them.
  void adapt_probabilities();
  // The first partition and the token partition.
  std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> write_frame() const;

  const std::vector<Macroblock>& macroblocks() const { return mbs_; }
  const Probs& probabilities() const { return probs_; }
  // Reconstruction planes, padded to whole macroblocks.
  const std::vector<std::uint8_t>& recon_y() const { return ry_; }
  const std::vector<std::uint8_t>& recon_u() const { return ru_; }
  const std::vector<std::uint8_t>& recon_v() const { return rv_; }
  std::uint32_t mb_width() const { return mbw_; }
  std::uint32_t mb_height() const { return mbh_; }

 private:
  void code_chroma(std::uint32_t mbx, std::uint32_t mby, Macroblock& mb);

  const Yuv420& in_;
  std::uint32_t mbw_, mbh_;
  std::uint8_t qi_;
  QuantSteps q_;
  std::vector<std::uint8_t> ry_, ru_, rv_;
  std::vector<Macroblock> mbs_;
  Probs probs_;
};

}  // namespace quorvantis::codecs::vp8
