#pragma once
// Colour transforms between two profiles (or along any pipeline): linking the
// two halves for a rendering intent, compiling the joined pipeline once into
// a fast form, running it over colours and pixel buffers, and sharing the
// compiled result through a process-wide cache.
//
// Compilation picks one of three cores:
//   Shaper   per-channel curve tables and an optional single-precision matrix
//            (matrix/TRC profiles, grey, identities);
//   Clut     a grid sampling the whole conversion (anything with a table);
//   Pipeline the optimised pipeline evaluated stage by stage.
// Curves that end the conversion (a destination's inverse TRCs) become output
// tables applied after the core.
//
// A Transform is immutable once built and is used from many threads at once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "quorvantis/cms/clut.h"
#include "quorvantis/cms/curve.h"
#include "quorvantis/cms/error.h"
#include "quorvantis/cms/intent.h"
#include "quorvantis/cms/pipeline.h"
#include "quorvantis/cms/profile.h"

namespace quorvantis::cms::transform {

struct TransformOptions {
  Intent intent = Intent::RelativeColorimetric;
  bool black_point_compensation = false;
  // Float conversions (run_f32, apply) evaluate the full pipeline instead of
  // the compiled core; the 8- and 16-bit paths always use the core.
  bool exact_float = false;

  // The packed word: bit 0 compensation, bit 8 exact float, bits 16..23 the
  // intent. An intent byte above 3 is a caller error (ContractViolation).
  static TransformOptions from_word(std::uint32_t word);
  std::uint32_t to_word() const;

  bool operator==(const TransformOptions&) const = default;
};

// Relative colorimetric with compensation and exact float: what every caller
// in the program uses.
inline constexpr std::uint32_t kUsualOptions = 0x10101;

// The single-precision matrix of a shaper core.
struct ShaperMatrix {
  std::vector<float> m;  // rows x cols, row-major
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<float> offset;  // one per row
  bool operator==(const ShaperMatrix&) const = default;
};

// Per-input curve tables and an optional matrix. Without curves both table
// lists are empty and the inputs pass through.
struct ShaperTables {
  std::vector<std::array<float, 256>> lut8;  // the curve at k / 255
  std::vector<std::vector<float>> lut;       // 4097 values: the curve at k / 4096, then at 1.0
  std::optional<ShaperMatrix> matrix;
  bool operator==(const ShaperTables&) const = default;
};

struct Core {
  using Shaper = ShaperTables;
  // Samples the pipeline without its final inverse curves.
  struct Clut {
    clut::Clut table;
    bool operator==(const Clut&) const = default;
  };
  // Evaluates `Transform::pipeline` stage by stage.
  struct Pipeline {
    bool operator==(const Pipeline&) const = default;
  };
  std::variant<Shaper, Clut, Pipeline> kind;
};

// What the 8-bit loop over a pipeline core can look up instead of compute,
// computed as the pipeline computes it so that the results are the same.
struct ByteTables {
  // The first stage at k / 255 when it works channel by channel (curves,
  // encodings, clamp); channels past the inputs enter it as 0.
  std::vector<std::array<float, 256>> lead;
  std::size_t channels = 0;  // the channel count after that stage
  // When a 3 x 3 matrix follows it: coefficient (r, c) times lead[c][k], at
  // [c * 3 + r], to be added up in the matrix's own order.
  std::vector<std::array<double, 256>> products;
};

// Where an 8-bit sample lands in a sampled core: node offset and fraction.
struct IndexEntry {
  std::uint32_t offset = 0;
  float fraction = 0.0f;
};

inline constexpr std::size_t kOutputTableSize = 4096;

// The output step of the 8-bit matrix/TRC loop as lookups: the byte an
// output table gives for a value, found from the value's float bits. The
// bits, clamped to 2^-24 .. 1, fall in buckets of 2^15 consecutive floats;
// an entry holds the bucket's first byte (bits 16 and up) and the offset in
// the bucket from which the byte is one more (low 16 bits, 0x8000: nowhere).
inline constexpr std::uint32_t kStepFloorBits = 0x33800000;  // 2^-24
inline constexpr std::uint32_t kStepOneBits = 0x3F800000;    // 1.0
inline constexpr unsigned kStepShift = 15;
inline constexpr std::size_t kStepBuckets = ((kStepOneBits - kStepFloorBits) >> kStepShift) + 1;
using ByteSteps = std::array<std::uint32_t, kStepBuckets>;
inline constexpr std::size_t kParallelThreshold = 16384;  // pixels
inline constexpr std::size_t kChunkPixels = 8192;

// One buffer pair of convert_bytes_many.
struct BytesJob {
  std::span<const std::uint8_t> source;
  std::span<std::uint8_t> destination;
};

struct Transform {
  pipeline::Pipeline pipeline;  // the optimised pipeline, always kept
  // Sampled cores of two or more inputs: 256 entries per input.
  std::vector<IndexEntry> index_table;
  // Per output, the destination's inverse tone curve at (k / 4095)^4.
  std::optional<std::vector<std::vector<float>>> output_tables;
  Core core;
  // For the 8-bit loop over a pipeline core; empty otherwise.
  ByteTables byte_tables;
  // One per output for the 8-bit loop of a three-channel matrix/TRC core,
  // giving exactly the output tables' bytes; empty when the tables are not
  // monotonic or step more than once in a bucket.
  std::vector<ByteSteps> byte_steps;
  std::size_t inputs = 0;
  std::size_t outputs = 0;
  TransformOptions options;

  // Links the two profiles (link_stages), compiles, and pins white: unless
  // the intent is absolute colorimetric, a sampled node at the source's
  // device white holds exactly the destination's device white.
  static CmsResult<Transform> with_options(const profile::Profile& source, const profile::Profile& destination,
                                           TransformOptions options);
  static Transform from_pipeline(pipeline::Pipeline pipeline, TransformOptions options);
  // Source -> proof (clipped to its gamut) -> display. With paper simulation
  // the second half is absolute colorimetric without compensation, else
  // relative colorimetric with compensation.
  static CmsResult<Transform> proof(const profile::Profile& source, const profile::Profile& proof,
                                    const profile::Profile& display, Intent intent, bool black_point_compensation,
                                    bool simulate_paper);

  // One colour: `in` holds at least `inputs` values, `out` room for `outputs`.
  void eval_fast(std::span<const float> in, std::span<float> out) const;
  // Output tables (when present) over a 16-value core result; writes `outputs` values.
  void finish(std::span<const float> values, std::span<float> out) const;

  // Interleaved pixels on the calling thread: as many whole pixels as both
  // buffers hold; `extra` samples after the colour channels are copied. A
  // zero stride or a stride that cannot hold the channels and extras is a
  // caller error.
  void run_u8(std::span<const std::uint8_t> src, std::size_t src_stride, std::span<std::uint8_t> dst,
              std::size_t dst_stride, std::size_t extra) const;
  void run_u16(std::span<const std::uint16_t> src, std::size_t src_stride, std::span<std::uint16_t> dst,
               std::size_t dst_stride, std::size_t extra) const;
  void run_f32(std::span<const float> src, std::size_t src_stride, std::span<float> dst, std::size_t dst_stride,
               std::size_t extra) const;

  // Validating parallel front ends: from 16,384 pixels on the work is cut
  // into 8192-pixel chunks on the pool. With copy_extra the samples beyond
  // the colour channels that both strides hold are copied; without it the
  // destination's extra samples are left alone.
  void convert_u8(std::span<const std::uint8_t> src, std::size_t src_stride, std::span<std::uint8_t> dst,
                  std::size_t dst_stride, bool copy_extra) const;
  void convert_f32(std::span<const float> src, std::size_t src_stride, std::span<float> dst, std::size_t dst_stride,
                   bool copy_extra) const;
  // Float pixels in place; a trailing partial pixel is left alone.
  void apply(std::span<float> buffer, std::size_t stride) const;
  // Many independent buffers as raw bytes, one job per pool task. Sample
  // type 0 is 8-bit, 1 is 16-bit, anything else 32-bit float, in native
  // byte order.
  void convert_bytes_many(std::uint8_t sample_type, std::span<const BytesJob> jobs, std::size_t src_stride,
                          std::size_t dst_stride, bool copy_extra) const;
};

using TransformPtr = std::shared_ptr<const Transform>;

// Device channels of a colour space: Gray 1, Cmyk 4, Color n, Unknown 0, else 3.
std::size_t channel_count(const profile::ColorSpace& space);

// The source's device-to-PCS stages, the connection-space join for the
// intent (PCS conversion, absolute-colorimetric white scaling or black-point
// compensation) and the destination's PCS-to-device stages.
CmsResult<std::vector<pipeline::Stage>> link_stages(const profile::Profile& source,
                                                    const profile::Profile& destination, Intent intent,
                                                    bool black_point_compensation);
// Luminance Y (0..0.5) of the profile's black for the intent.
CmsResult<double> black_point(const profile::Profile& profile, Intent intent);
// Luminance of one device colour through device-to-PCS stages ending in
// `pcs`, clamped to 0..0.5 (a NaN gives 0).
double measure_black_point(const profile::Profile& profile, std::vector<pipeline::Stage> stages, profile::Pcs pcs,
                           std::span<const float> device);
// Device values of white: Lab (1, 0.5, 0.5), Rgb (1, 1, 1), Gray (1),
// Cmyk (0, 0, 0, 0), Cmy (0, 0, 0); none for other spaces.
std::optional<std::vector<float>> device_white(const profile::ColorSpace& space);

// Curve tables (256 and 4097 entries per curve) and the matrix narrowed to
// single precision.
ShaperTables shaper(std::span<const curve::Curve> curves, const pipeline::Stage::Matrix* matrix);
// Without a matrix copies `n` values (at most 16); with one writes its rows.
void apply_matrix(const std::optional<ShaperMatrix>& matrix, std::span<const float> in, std::span<float> out,
                  std::size_t n);

// The process-wide transform cache, keyed by both content hashes and the
// options. A miss builds outside the lock; an error is returned and not
// kept. The cache holds at most 65 transforms: it is emptied completely when
// it holds more than 64 before an insertion.
CmsResult<TransformPtr> cached(const profile::Profile& source, const profile::Profile& destination,
                               TransformOptions options);

namespace testing {
std::size_t cache_size();
void clear_cache();
}  // namespace testing

}  // namespace quorvantis::cms::transform
