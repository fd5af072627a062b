// Running a compiled transform over colours and interleaved pixel buffers.
// The 8-bit loop is the hot path of display and document conversion: grid
// location is one table lookup per channel and nothing is allocated per pixel.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "quorvantis/base/contract.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/base/par.h"
#include "quorvantis/cms/transform.h"
#include "byte_steps.h"
#include "stage_math.h"
#include "tetra.h"

namespace quorvantis::cms::transform {

namespace {

using Buf = std::array<float, pipeline::kMaxChannels>;

inline float clamp01(float v) { return base::clamp_keep_nan(v, 0.0f, 1.0f); }

// trunc(clamp(v, 0, 1) x scale + 0.5); a NaN stores 0. The clamped value
// lies in 0.5 .. scale + 0.5, so the integer conversion cannot overflow.
inline std::uint8_t store8(float v) {
  const float x = clamp01(v) * 255.0f + 0.5f;
  return x >= 0.5f ? static_cast<std::uint8_t>(static_cast<int>(x)) : std::uint8_t{0};
}
inline std::uint16_t store16(float v) {
  const float x = clamp01(v) * 65535.0f + 0.5f;
  return x >= 0.5f ? static_cast<std::uint16_t>(static_cast<int>(x)) : std::uint16_t{0};
}

// The byte of output table `o` at q = (clamped value)^(1/4) x 4095: finish()
// then store8. The index is min(trunc(q), 4094) with NaN giving 0, as
// finish() has it, without the saturating conversion's wide comparisons.
inline std::uint8_t segment_byte(const float* o, float q) {
  std::size_t k = 0;
  if (q >= 4094.0f) k = 4094;
  else if (q > 0.0f) k = static_cast<std::size_t>(static_cast<int>(q));
  return store8(o[k] + (o[k + 1] - o[k]) * (q - static_cast<float>(k)));
}
inline std::uint8_t table_byte(const float* o, float v) {
  return segment_byte(o, std::sqrt(std::sqrt(clamp01(v))) * 4095.0f);
}

// table_byte through ByteSteps: the float bits clamped to 2^-24 .. 1 (a
// negative value lands on 2^-24, which gives the byte of 0), then one lookup.
inline std::uint8_t step_byte(const std::uint32_t* steps, float v) {
  constexpr auto kFloor = static_cast<std::int32_t>(kStepFloorBits), kOne = static_cast<std::int32_t>(kStepOneBits);
  const auto b = static_cast<std::uint32_t>(std::min(std::max(std::bit_cast<std::int32_t>(v), kFloor), kOne) - kFloor);
  const std::uint32_t e = steps[b >> kStepShift];
  return static_cast<std::uint8_t>((e >> 16) + ((b & 0x7FFFu) >= (e & 0xFFFFu) ? 1u : 0u));
}

// Whole pixels both buffers hold; strides checked so no pixel reaches past
// its buffer.
std::size_t pixel_count(std::size_t src_len, std::size_t src_stride, std::size_t dst_len, std::size_t dst_stride,
                        std::size_t inputs, std::size_t outputs, std::size_t extra) {
  base::require(src_stride != 0 && dst_stride != 0, "chunk size must be non-zero");
  base::require(src_stride >= inputs + extra && dst_stride >= outputs + extra,
                "pixel stride smaller than the channel count");
  return std::min(src_len / src_stride, dst_len / dst_stride);
}

struct Split {
  std::size_t extra = 0;
  std::size_t pixels = 0;
};

Split front_end(const Transform& t, std::size_t src_len, std::size_t src_stride, std::size_t dst_len,
                std::size_t dst_stride, bool copy_extra) {
  base::require(src_stride >= t.inputs && dst_stride >= t.outputs && src_stride != 0 && dst_stride != 0,
                "pixel stride smaller than the channel count");
  Split s;
  if (copy_extra) s.extra = std::min(dst_stride - t.outputs, src_stride - t.inputs);
  s.pixels = std::min(src_len / src_stride, dst_len / dst_stride);
  return s;
}

// Calls run(first_pixel, pixel_count) once on the calling thread below the
// parallel threshold, else once per 8192-pixel chunk on the pool.
template <class Run>
void chunked(std::size_t pixels, Run&& run) {
  if (pixels < kParallelThreshold) {
    run(std::size_t{0}, pixels);
    return;
  }
  const std::size_t chunks = (pixels + kChunkPixels - 1) / kChunkPixels;
  base::par::for_each_index(chunks, [&](std::size_t c) {
    const std::size_t first = c * kChunkPixels;
    run(first, std::min(kChunkPixels, pixels - first));
  });
}

// The 8-bit loop over a pipeline core with byte tables: the first stage
// looked up, a 3 x 3 matrix after it added up from looked-up products, a
// trailing conversion to Lab fused in; the rest of the pipeline evaluated
// stage by stage. Every step is the pipeline's own arithmetic.
void run_pipeline_u8(const Transform& t, const std::uint8_t* s, std::size_t src_stride, std::uint8_t* d,
                     std::size_t dst_stride, std::size_t n, std::size_t extra) {
  const ByteTables& b = t.byte_tables;
  const auto& stages = t.pipeline.stages;
  const std::size_t inputs = t.inputs, outputs = t.outputs, lead = b.lead.size();
  const bool matrix = !b.products.empty();
  const auto* m = matrix ? &std::get<pipeline::Stage::Matrix>(stages[1].kind) : nullptr;
  // RGB to Lab: the matrix is followed by nothing but XyzToLab and EncodeLabV4.
  const bool to_lab = matrix && stages.size() == 4 && outputs == 3 &&
                      std::holds_alternative<pipeline::Stage::XyzToLab>(stages[2].kind) &&
                      std::holds_alternative<pipeline::Stage::EncodeLabV4>(stages[3].kind);
  auto rows = [&](const std::uint8_t* px, float* v) {
    const std::size_t k0 = px[0], k1 = 1 < inputs ? px[1] : 0, k2 = 2 < inputs ? px[2] : 0;
    for (std::size_t r = 0; r < 3; ++r) {
      double sum = b.products[r][k0] + m->offset[r];
      sum = sum + b.products[3 + r][k1];
      sum = sum + b.products[6 + r][k2];
      v[r] = static_cast<float>(sum);
    }
  };
  if (to_lab) {
    // The matrix takes all it reads from the products, the rest works on its
    // rows; blocks of four pixels let the cube roots run side by side.
    constexpr std::size_t kBlock = 4;
    using stage_math::kWhiteX, stage_math::kWhiteZ;
    std::size_t p = 0;
    for (; p < n; p += kBlock) {
      const std::size_t count = std::min(kBlock, n - p);
      float v[3 * kBlock] = {}, ratio[3 * kBlock] = {}, f[3 * kBlock];
      for (std::size_t i = 0; i < count; ++i) {
        rows(s + i * src_stride, v + 3 * i);
        ratio[3 * i] = base::nan_max(v[3 * i], 0.0f) / kWhiteX;
        ratio[3 * i + 1] = base::nan_max(v[3 * i + 1], 0.0f);
        ratio[3 * i + 2] = base::nan_max(v[3 * i + 2], 0.0f) / kWhiteZ;
      }
      stage_math::lab_f(ratio, f);
      for (std::size_t i = 0; i < count; ++i, s += src_stride, d += dst_stride) {
        float* lab = v + 3 * i;
        const float* fi = f + 3 * i;
        lab[0] = 116.0f * fi[1] - 16.0f;
        lab[1] = 500.0f * (fi[0] - fi[1]);
        lab[2] = 200.0f * (fi[1] - fi[2]);
        stage_math::encode_lab_v4(lab);
        d[0] = store8(lab[0]), d[1] = store8(lab[1]), d[2] = store8(lab[2]);
        if (extra) std::memcpy(d + outputs, s + inputs, extra);
      }
    }
    return;
  }
  for (std::size_t p = 0; p < n; ++p, s += src_stride, d += dst_stride) {
    Buf v{}, out{};
    for (std::size_t c = 0; c < lead; ++c) v[c] = b.lead[c][c < inputs ? s[c] : 0];
    if (matrix) rows(s, v.data());
    t.pipeline.eval_from(matrix ? 2 : 1, v, matrix ? 3 : b.channels, out);
    for (std::size_t c = 0; c < outputs; ++c) d[c] = store8(out[c]);
    if (extra) std::memcpy(d + outputs, s + inputs, extra);
  }
}

}  // namespace

std::vector<ByteSteps> byte_steps_of(const Transform& t) {
  const auto* sh = std::get_if<ShaperTables>(&t.core.kind);
  if (!sh || t.inputs != 3 || t.outputs != 3 || sh->lut8.size() != 3 || !sh->matrix || sh->matrix->rows != 3 ||
      sh->matrix->cols != 3 || sh->matrix->offset.size() != 3 || !t.output_tables || t.output_tables->size() != 3)
    return {};
  // The matrix rows must stay finite (no NaN reaches the lookup).
  std::array<double, 3> largest{};
  for (std::size_t c = 0; c < 3; ++c)
    for (const float x : sh->lut8[c]) {
      if (!std::isfinite(x)) return {};
      largest[c] = std::max(largest[c], std::fabs(static_cast<double>(x)));
    }
  for (std::size_t r = 0; r < 3; ++r) {
    double bound = std::fabs(static_cast<double>(sh->matrix->offset[r]));
    for (std::size_t c = 0; c < 3; ++c) bound += std::fabs(static_cast<double>(sh->matrix->m[r * 3 + c])) * largest[c];
    if (!(bound < 1e30)) return {};
  }
  std::vector<ByteSteps> out(3);
  for (std::size_t r = 0; r < 3; ++r) {
    const float* o = (*t.output_tables)[r].data();
    // Non-decreasing tables make each segment's bytes non-decreasing; with no
    // drop across a segment boundary the bytes are monotonic in the value,
    // so each bucket is its first byte up to one step.
    for (std::size_t k = 0; k + 1 < kOutputTableSize; ++k)
      if (!(o[k + 1] >= o[k])) return {};
    for (std::size_t k = 1; k + 1 < kOutputTableSize; ++k) {
      const auto q = static_cast<float>(k);
      if (segment_byte(o, std::nextafter(q, 0.0f)) > segment_byte(o, q)) return {};
    }
    const auto f = [o](std::uint32_t bits) { return table_byte(o, std::bit_cast<float>(bits)); };
    if (f(0) != f(kStepFloorBits)) return {};
    for (std::size_t i = 0; i < kStepBuckets; ++i) {
      const std::uint32_t lo = kStepFloorBits + (static_cast<std::uint32_t>(i) << kStepShift);
      const std::uint32_t hi = std::min(lo + ((1u << kStepShift) - 1), kStepOneBits);
      const std::uint32_t first = f(lo), last = f(hi);
      std::uint32_t from = 0x8000;
      if (last == first + 1) {
        std::uint32_t a = lo, b = hi;  // f(a) == first, f(b) == first + 1
        while (b - a > 1) {
          const std::uint32_t mid = a + (b - a) / 2;
          (f(mid) == first ? a : b) = mid;
        }
        from = b - lo;
      } else if (last != first) {
        return {};
      }
      out[r][i] = first << 16 | from;
    }
  }
  return out;
}

void Transform::finish(std::span<const float> values, std::span<float> out) const {
  if (!output_tables) {
    std::copy_n(values.begin(), outputs, out.begin());
    return;
  }
  for (std::size_t i = 0; i < outputs; ++i) {
    const std::vector<float>& o = (*output_tables)[i];
    const float c = clamp01(values[i]);
    const float q = std::sqrt(std::sqrt(c)) * 4095.0f;
    const std::size_t k = std::min<std::size_t>(base::sat_cast<std::size_t>(q), 4094);
    out[i] = o[k] + (o[k + 1] - o[k]) * (q - static_cast<float>(k));
  }
}

void Transform::eval_fast(std::span<const float> in, std::span<float> out) const {
  base::require(in.size() >= inputs && out.size() >= outputs, "colour buffer shorter than the channel count");
  switch (core.kind.index()) {
    case 2:
      pipeline.eval(in, out);
      return;
    case 1: {
      Buf v{}, r{};
      for (std::size_t i = 0; i < inputs; ++i) v[i] = clamp01(in[i]);
      std::get<Core::Clut>(core.kind).table.eval(v, r);
      finish(r, out);
      return;
    }
    default: {
      const ShaperTables& s = std::get<ShaperTables>(core.kind);
      Buf v{}, r{};
      if (s.lut.empty()) {
        std::copy_n(in.begin(), inputs, v.begin());
      } else {
        for (std::size_t i = 0; i < inputs; ++i) {
          const std::vector<float>& tab = s.lut[i];
          const float p = 4096.0f * in[i];
          const std::size_t k = std::min<std::size_t>(base::sat_cast<std::size_t>(std::floor(p)), 4095);
          v[i] = tab[k] + (tab[k + 1] - tab[k]) * (p - static_cast<float>(k));
        }
      }
      apply_matrix(s.matrix, v, r, inputs);
      finish(r, out);
    }
  }
}

void Transform::run_u8(std::span<const std::uint8_t> src, std::size_t src_stride, std::span<std::uint8_t> dst,
                       std::size_t dst_stride, std::size_t extra) const {
  const std::size_t n = pixel_count(src.size(), src_stride, dst.size(), dst_stride, inputs, outputs, extra);
  const std::uint8_t* s = src.data();
  std::uint8_t* d = dst.data();
  auto store = [&](const float* out) {
    for (std::size_t c = 0; c < outputs; ++c) d[c] = store8(out[c]);
    if (extra) std::memcpy(d + outputs, s + inputs, extra);
    s += src_stride;
    d += dst_stride;
  };

  if (const auto* sh = std::get_if<ShaperTables>(&core.kind)) {
    // Three channels through tables, a 3 x 3 matrix and output curves (the
    // display conversions of matrix/TRC profiles): the arithmetic of the
    // general loop below, without its per-pixel set-up, the output step
    // looked up when the byte steps exist.
    if (inputs == 3 && outputs == 3 && sh->lut8.size() == 3 && sh->matrix && sh->matrix->rows == 3 &&
        sh->matrix->cols == 3 && sh->matrix->offset.size() == 3 && output_tables && output_tables->size() == 3) {
      const float* m = sh->matrix->m.data();
      const float* off = sh->matrix->offset.data();
      const float *l0 = sh->lut8[0].data(), *l1 = sh->lut8[1].data(), *l2 = sh->lut8[2].data();
      const auto matrix_rows = [&](float* v) {
        const float in[3] = {l0[s[0]], l1[s[1]], l2[s[2]]};
        for (std::size_t r = 0; r < 3; ++r) {
          const float* row = m + r * 3;
          float x = row[0] * in[0] + off[r];
          x = x + row[1] * in[1];
          v[r] = x + row[2] * in[2];
        }
      };
      const auto copy_extra = [&] {
        if (extra == 1) d[3] = s[3];
        else if (extra) std::memcpy(d + outputs, s + inputs, extra);
        s += src_stride;
        d += dst_stride;
      };
      if (byte_steps.size() == 3) {
        const std::uint32_t *t0 = byte_steps[0].data(), *t1 = byte_steps[1].data(), *t2 = byte_steps[2].data();
        for (std::size_t p = 0; p < n; ++p) {
          float v[3];
          matrix_rows(v);
          const std::uint8_t b0 = step_byte(t0, v[0]), b1 = step_byte(t1, v[1]), b2 = step_byte(t2, v[2]);
          d[0] = b0, d[1] = b1, d[2] = b2;
          copy_extra();
        }
        return;
      }
      const std::array<const float*, 3> curve = {(*output_tables)[0].data(), (*output_tables)[1].data(),
                                                 (*output_tables)[2].data()};
      for (std::size_t p = 0; p < n; ++p) {
        float v[3];
        matrix_rows(v);
        for (std::size_t r = 0; r < 3; ++r) d[r] = table_byte(curve[r], v[r]);
        copy_extra();
      }
      return;
    }
    for (std::size_t p = 0; p < n; ++p) {
      Buf v{}, r{}, out{};
      if (sh->lut8.empty())
        for (std::size_t c = 0; c < inputs; ++c) v[c] = static_cast<float>(s[c]) / 255.0f;
      else
        for (std::size_t c = 0; c < inputs; ++c) v[c] = sh->lut8[c][s[c]];
      apply_matrix(sh->matrix, v, r, inputs);
      finish(r, out);
      store(out.data());
    }
    return;
  }

  const auto* sampled = std::get_if<Core::Clut>(&core.kind);
  if (sampled && (inputs == 3 || inputs == 4)) {
    const clut::Clut& table = sampled->table;
    const float* data = table.data.data();
    const std::size_t m = std::min(table.outputs, clut::kMaxChannels);
    const IndexEntry* idx = index_table.data();
    const std::size_t* strides = table.strides.data() + (inputs - 3);
    const std::size_t first_stride = table.strides[0];
    // Plain: the grid's values are the output samples (no output tables, no
    // extra samples), so the store loop has a fixed length.
    const bool plain = !output_tables && outputs == m && extra == 0;
    auto kernel = [&]<std::size_t N, bool Four, bool Plain>() {
      for (std::size_t p = 0; p < n; ++p) {
        Buf a{};
        if constexpr (!Four) {
          const IndexEntry e0 = idx[s[0]], e1 = idx[256 + s[1]], e2 = idx[512 + s[2]];
          clut::tetra_n<N>(data, std::size_t{e0.offset} + e1.offset + e2.offset, strides, e0.fraction, e1.fraction,
                     e2.fraction, m, a.data());
        } else {
          const IndexEntry ek = idx[s[0]], e0 = idx[256 + s[1]], e1 = idx[512 + s[2]], e2 = idx[768 + s[3]];
          const std::size_t base = std::size_t{ek.offset} + e0.offset + e1.offset + e2.offset;
          clut::tetra_n<N>(data, base, strides, e0.fraction, e1.fraction, e2.fraction, m, a.data());
          if (ek.fraction > 0.0f) {
            Buf b{};
            clut::tetra_n<N>(data, base + first_stride, strides, e0.fraction, e1.fraction, e2.fraction, m, b.data());
            const std::size_t count = N == 0 ? m : N;
            for (std::size_t k = 0; k < count; ++k) a[k] = a[k] + (b[k] - a[k]) * ek.fraction;
          }
        }
        if constexpr (Plain) {
          for (std::size_t k = 0; k < N; ++k) d[k] = store8(a[k]);
          s += src_stride;
          d += dst_stride;
        } else if (output_tables) {
          Buf out{};
          finish(a, out);
          store(out.data());
        } else {
          store(a.data());
        }
      }
    };
    auto run = [&]<bool Four>() {
      if (plain && m == 3) return kernel.template operator()<3, Four, true>();
      if (plain && m == 4) return kernel.template operator()<4, Four, true>();
      switch (m) {
        case 1: return kernel.template operator()<1, Four, false>();
        case 3: return kernel.template operator()<3, Four, false>();
        case 4: return kernel.template operator()<4, Four, false>();
        default: return kernel.template operator()<0, Four, false>();
      }
    };
    if (inputs == 4)
      run.template operator()<true>();
    else
      run.template operator()<false>();
    return;
  }

  if (!byte_tables.lead.empty()) {
    run_pipeline_u8(*this, s, src_stride, d, dst_stride, n, extra);
    return;
  }

  for (std::size_t p = 0; p < n; ++p) {
    Buf v{}, out{};
    for (std::size_t c = 0; c < inputs; ++c) v[c] = static_cast<float>(s[c]) / 255.0f;
    eval_fast(v, out);
    store(out.data());
  }
}

void Transform::run_u16(std::span<const std::uint16_t> src, std::size_t src_stride, std::span<std::uint16_t> dst,
                        std::size_t dst_stride, std::size_t extra) const {
  const std::size_t n = pixel_count(src.size(), src_stride, dst.size(), dst_stride, inputs, outputs, extra);
  for (std::size_t p = 0; p < n; ++p) {
    const std::uint16_t* s = src.data() + p * src_stride;
    std::uint16_t* d = dst.data() + p * dst_stride;
    Buf v{}, out{};
    for (std::size_t c = 0; c < inputs; ++c) v[c] = static_cast<float>(s[c]) / 65535.0f;
    eval_fast(v, out);
    for (std::size_t c = 0; c < outputs; ++c) d[c] = store16(out[c]);
    std::copy_n(s + inputs, extra, d + outputs);
  }
}

void Transform::run_f32(std::span<const float> src, std::size_t src_stride, std::span<float> dst,
                        std::size_t dst_stride, std::size_t extra) const {
  const std::size_t n = pixel_count(src.size(), src_stride, dst.size(), dst_stride, inputs, outputs, extra);
  const bool exact = options.exact_float || std::holds_alternative<Core::Pipeline>(core.kind);
  for (std::size_t p = 0; p < n; ++p) {
    const std::span<const float> s = src.subspan(p * src_stride, src_stride);
    const std::span<float> d = dst.subspan(p * dst_stride, dst_stride);
    if (exact)
      pipeline.eval(s, d);
    else
      eval_fast(s, d);
    std::copy_n(s.begin() + static_cast<std::ptrdiff_t>(inputs), extra, d.begin() + static_cast<std::ptrdiff_t>(outputs));
  }
}

void Transform::convert_u8(std::span<const std::uint8_t> src, std::size_t src_stride, std::span<std::uint8_t> dst,
                           std::size_t dst_stride, bool copy_extra) const {
  const Split sp = front_end(*this, src.size(), src_stride, dst.size(), dst_stride, copy_extra);
  chunked(sp.pixels, [&](std::size_t first, std::size_t count) {
    run_u8(src.subspan(first * src_stride, count * src_stride), src_stride,
           dst.subspan(first * dst_stride, count * dst_stride), dst_stride, sp.extra);
  });
}

void Transform::convert_f32(std::span<const float> src, std::size_t src_stride, std::span<float> dst,
                            std::size_t dst_stride, bool copy_extra) const {
  const Split sp = front_end(*this, src.size(), src_stride, dst.size(), dst_stride, copy_extra);
  chunked(sp.pixels, [&](std::size_t first, std::size_t count) {
    run_f32(src.subspan(first * src_stride, count * src_stride), src_stride,
            dst.subspan(first * dst_stride, count * dst_stride), dst_stride, sp.extra);
  });
}

void Transform::apply(std::span<float> buffer, std::size_t stride) const {
  base::require(stride >= std::max(inputs, outputs) && stride != 0, "stride too small");
  const bool exact = options.exact_float || std::holds_alternative<Core::Pipeline>(core.kind);
  chunked(buffer.size() / stride, [&](std::size_t first, std::size_t count) {
    for (std::size_t p = first; p < first + count; ++p) {
      const std::span<float> px = buffer.subspan(p * stride, stride);
      Buf out{};
      if (exact)
        pipeline.eval(px, out);
      else
        eval_fast(px, out);
      std::copy_n(out.begin(), outputs, px.begin());
    }
  });
}

void Transform::convert_bytes_many(std::uint8_t sample_type, std::span<const BytesJob> jobs, std::size_t src_stride,
                                   std::size_t dst_stride, bool copy_extra) const {
  const Split sp = front_end(*this, 0, src_stride, 0, dst_stride, copy_extra);
  base::par::for_each_index(jobs.size(), [&](std::size_t j) {
    const BytesJob& job = jobs[j];
    if (sample_type == 0) {
      run_u8(job.source, src_stride, job.destination, dst_stride, sp.extra);
      return;
    }
    auto through = [&]<class T>(auto run) {
      std::vector<T> s(job.source.size() / sizeof(T)), d(job.destination.size() / sizeof(T));
      std::memcpy(s.data(), job.source.data(), s.size() * sizeof(T));
      std::memcpy(d.data(), job.destination.data(), d.size() * sizeof(T));
      run(std::span<const T>(s), std::span<T>(d));
      std::memcpy(job.destination.data(), d.data(), d.size() * sizeof(T));
    };
    if (sample_type == 1)
      through.template operator()<std::uint16_t>([&](std::span<const std::uint16_t> s, std::span<std::uint16_t> d) {
        run_u16(s, src_stride, d, dst_stride, sp.extra);
      });
    else
      through.template operator()<float>([&](std::span<const float> s, std::span<float> d) {
        run_f32(s, src_stride, d, dst_stride, sp.extra);
      });
  });
}

}  // namespace quorvantis::cms::transform
