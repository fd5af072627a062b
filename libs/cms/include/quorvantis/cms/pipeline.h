#pragma once
// Colour pipelines: the uncompiled form of every colour conversion, an
// ordered list of stages carrying one colour of at most 16 channels.
//
// Device values are 0..1 per channel. Between the two halves of a conversion
// the connection space is carried in real units (CIELAB with L* 0..100, or
// CIEXYZ relative to D50 with white Y = 1); the ICC encodings of Lab and XYZ
// appear only through the explicit decoding and encoding stages.

#include <cstddef>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

#include "quorvantis/cms/clut.h"
#include "quorvantis/cms/curve.h"

namespace quorvantis::cms::pipeline {

inline constexpr std::size_t kMaxChannels = 16;

struct Stage {
  // Curve i maps channel i.
  struct Curves {
    std::vector<curve::Curve> curves;
    bool operator==(const Curves&) const = default;
  };
  // Channel i goes through the inverse of curve i.
  struct InverseCurves {
    std::vector<curve::Curve> curves;
    bool operator==(const InverseCurves&) const = default;
  };
  // Output r = offset r + sum over c of m(r, c) x input c; rows, cols <= 16.
  struct Matrix {
    std::vector<double> m;  // rows x cols, row-major
    std::vector<double> offset;
    std::size_t rows = 0;
    std::size_t cols = 0;
    bool operator==(const Matrix&) const = default;
  };
  struct Clut {
    clut::Clut table;
    bool operator==(const Clut&) const = default;
  };
  // CIELAB <-> CIEXYZ under the D50 white.
  struct LabToXyz {
    bool operator==(const LabToXyz&) const = default;
  };
  struct XyzToLab {
    bool operator==(const XyzToLab&) const = default;
  };
  // ICC version 4 Lab encoding (three values 0..1) <-> CIELAB.
  struct DecodeLabV4 {
    bool operator==(const DecodeLabV4&) const = default;
  };
  struct EncodeLabV4 {
    bool operator==(const EncodeLabV4&) const = default;
  };
  // The legacy 16-bit Lab encoding of lut16 tables <-> CIELAB.
  struct DecodeLabV2 {
    bool operator==(const DecodeLabV2&) const = default;
  };
  struct EncodeLabV2 {
    bool operator==(const EncodeLabV2&) const = default;
  };
  // The connection-space XYZ encoding (0..1 standing for 0..65535/32768) <-> XYZ.
  struct DecodeXyz {
    bool operator==(const DecodeXyz&) const = default;
  };
  struct EncodeXyz {
    bool operator==(const EncodeXyz&) const = default;
  };
  // Every current channel clamped to 0..1.
  struct Clamp {
    bool operator==(const Clamp&) const = default;
  };

  using Kind = std::variant<Curves, InverseCurves, Matrix, Clut, LabToXyz, XyzToLab, DecodeLabV4, EncodeLabV4,
                            DecodeLabV2, EncodeLabV2, DecodeXyz, EncodeXyz, Clamp>;
  Kind kind;

  template <class T>
    requires std::is_constructible_v<Kind, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, Stage>)
  Stage(T&& alternative) : kind(std::forward<T>(alternative)) {}

  // A 3 x 3 matrix stage with zero offsets.
  static Stage matrix3(const std::array<double, 9>& m);

  // Channel count after this stage when n channels enter it.
  std::size_t channels_after(std::size_t n) const;

  bool operator==(const Stage&) const = default;
};

// The output count of a stage list by the builders' rule: the rows of its
// last Matrix or the outputs of its last Clut, else `inputs`.
std::size_t output_channels(std::span<const Stage> stages, std::size_t inputs);

// The channel count after the whole list, walking stage by stage from `inputs`.
std::size_t channels_through(std::span<const Stage> stages, std::size_t inputs);

struct Pipeline {
  std::vector<Stage> stages;
  std::size_t inputs = 0;   // 0..16
  std::size_t outputs = 0;  // 0..16

  // A pipeline whose outputs follow output_channels.
  static Pipeline from_stages(std::vector<Stage> stages, std::size_t inputs);

  // Runs every stage over a 16-value working vector (zeros beyond the inputs)
  // and writes exactly `outputs` values. A pipeline above 16 channels, a
  // malformed matrix stage or a short buffer is a caller error
  // (ContractViolation).
  void eval(std::span<const float> input, std::span<float> output) const;
  // The stages from `first` on, over a working vector whose first `channels`
  // values are current (the rest as the earlier stages left them, zeros
  // for a fresh vector); writes `outputs` values. eval is eval_from(0, ...)
  // on the inputs.
  void eval_from(std::size_t first, std::span<float, kMaxChannels> work, std::size_t channels,
                 std::span<float> output) const;

  // One pass that drops identity curve sets and identity 3 x 3 matrices,
  // cancels adjacent inverse conversion pairs against the top of the new
  // list and multiplies adjacent 3 x 3 matrices. inputs/outputs stay.
  void optimize();

  bool operator==(const Pipeline&) const = default;
};

}  // namespace quorvantis::cms::pipeline
