#pragma once
// The CMYK printing-condition synthesiser: a complete ICC output profile for
// a generic coated offset condition from a small physical model of the inks
// and the paper (Demichel weights, Yule-Nielsen factor 2, dot gain), with a
// medium grey-component replacement and a total ink limit.
//
// The profile has one CMYK-to-Lab table shared by the three intents, a
// colorimetric Lab-to-CMYK table (B2A1) and a gamut-mapped one (B2A0, B2A2).

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/cms/clut.h"
#include "quorvantis/cms/math.h"
#include "quorvantis/cms/profile.h"

namespace quorvantis::cms::synth {

struct CmykParams {
  std::string name;                // the profile description
  double total_ink = 3.0;          // limit of C + M + Y + K
  double gcr_start = 0.2;          // grey component below which no black is used
  double gcr_amount = 0.95;        // black at a grey component of 1
  double gcr_exponent = 1.1;       // shape of the black-generation curve
  std::array<double, 4> dot_gain{0.14, 0.14, 0.14, 0.17};  // tone value increase at 50 %, C M Y K
  std::size_t a2b_grid = 11;       // points per axis of the CMYK-to-Lab table
  std::size_t b2a_grid = 21;       // points per axis of the Lab-to-CMYK tables

  // The parameters of the built-in "coated-cmyk" condition.
  static CmykParams coated();
};

using Cmy = std::array<double, 3>;
using Cmyk = std::array<double, 4>;

struct CmykModel {
  // Square roots of X, Y, Z of the 16 overprints; entry i holds the inks of
  // the set bits of i (bit 0 cyan, 1 magenta, 2 yellow, 3 black).
  std::array<math::Vec3, 16> primaries{};
  std::array<double, 4> dot_gain{};
  math::Vec3 paper{};  // XYZ of the bare paper

  static CmykModel coated(const std::array<double, 4>& dot_gain);
  // Absolute XYZ of a CMYK value (each 0..1).
  math::Vec3 xyz(const Cmyk& cmyk) const;
  // L*, a*, b* relative to the paper.
  math::Vec3 lab(const Cmyk& cmyk) const;
};

// The reach of the printing condition: the largest chroma per lightness row
// (L* = 2.5 r) and hue column (5 h degrees), smoothed.
struct GamutBoundary {
  static constexpr std::size_t l_steps = 41;
  static constexpr std::size_t hue_steps = 72;
  std::vector<double> max_chroma;  // l_steps x hue_steps, row-major
  double min_l = 100.0;            // darkest reachable L*

  static GamutBoundary of(const CmykModel& model, const CmykParams& params);

  // The gamut-mapped target of a Lab colour: lightness compressed onto
  // min_l..100, chroma above 80 % of the boundary compressed softly (tanh)
  // towards it, hue kept.
  math::Vec3 map(const math::Vec3& lab) const;
};

struct Separation {
  Cmyk cmyk{};
  double error = 0.0;  // remaining CIE 1976 colour difference
};

// Projects trial ink amounts (c, m, y) back into the printable region: each
// within 0..1 and their sum within `limit`. Up to three passes share the
// excess among the inks above 0 and clamp again; a fourth pass subtracts
// without clamping (the solver clamps its result afterwards).
std::array<double, 3> project_ink(std::array<double, 3> cmy, double limit);

// Damped Gauss-Newton search for the C, M, Y that print `lab` with a fixed
// black under a C + M + Y limit, from each starting triple in turn. Returns
// the best triple (clamped to 0..1) and its colour difference.
std::pair<Cmy, double> solve_cmy(const CmykModel& model, const math::Vec3& lab, std::span<const Cmy> starts,
                                 double black, double limit);

// C, M, Y without black, black from the grey component, then C, M, Y again
// under the ink left beside the black.
Separation separate(const CmykModel& model, const CmykParams& params, const math::Vec3& lab,
                    const std::optional<Cmy>& previous);

// The Lab-to-CMYK grid (three inputs of b2a_grid points in the legacy 16-bit
// Lab encoding, four outputs): colorimetric without a boundary, gamut-mapped
// with one. Rows are computed in parallel.
clut::Clut b2a_table(const CmykModel& model, const CmykParams& params, const GamutBoundary* boundary);

// A Lut16 element around a grid: two-entry identity tables on both sides.
profile::Lut lut16(clut::Clut table);

// The finished profile with its encoded bytes.
profile::Profile cmyk_profile(const CmykParams& params);
// The same for a given model of the inks and paper.
profile::Profile cmyk_profile(const CmykParams& params, const CmykModel& model);

// One measured patch of a characterisation data set: ink amounts 0..1 and
// XYZ with the perfect diffuser's Y at 1.
struct Patch {
  Cmyk cmyk{};
  math::Vec3 xyz{};
};

// The patches of a CGATS ".ti3" text whose fields include CMYK_C, CMYK_M,
// CMYK_Y, CMYK_K (percent) and XYZ_X, XYZ_Y, XYZ_Z (Y of white 100).
std::expected<std::vector<Patch>, std::string> read_ti3(std::string_view text);

// The model of a measured condition: the paper and the 16 overprint solids
// as measured, and each ink's tone value increase at 50 % fitted to its
// single-ink ramp. Fails when a solid or the paper is missing.
std::expected<CmykModel, std::string> measured_model(std::span<const Patch> patches);

// A printing condition synthesised from published measurements.
struct PrintingCondition {
  std::string_view id;         // "fogra39"
  std::string_view label;      // the profile description
  std::string_view data_file;  // the characterisation data's file name
  double total_ink;
};
std::span<const PrintingCondition> printing_conditions();
// The parameters of a condition: its label and ink limit, a 9-point
// CMYK-to-Lab and 17-point Lab-to-CMYK grid.
CmykParams printing_params(const PrintingCondition& condition);

}  // namespace quorvantis::cms::synth
