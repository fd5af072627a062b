#pragma once
// Development of a decoded sensor record into 16-bit ProPhoto RGB with a
// 1/1.8 gamma: linearisation, black and white levels, white balance, gain
// maps, demosaicing, the camera matrix, exposure, the tone curve and the
// orientation. Runs on the caller's thread and waits for its passes on the
// pool; each pass writes only its own rows, so the result does not depend on
// the thread count. Every failure is found before a pixel buffer is made.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "quorvantis/raw/demosaic.h"
#include "quorvantis/raw/error.h"
#include "quorvantis/raw/sensor.h"

namespace quorvantis::raw::develop {

using demosaic::DemosaicMethod;

namespace white_balance {
struct AsShot {
  bool operator==(const AsShot&) const = default;
};
struct GreyWorld {
  bool operator==(const GreyWorld&) const = default;
};
struct Custom {
  std::array<double, 3> multipliers{1, 1, 1};  // camera R, G, B
  bool operator==(const Custom&) const = default;
};
}  // namespace white_balance

using WhiteBalance = std::variant<white_balance::AsShot, white_balance::GreyWorld, white_balance::Custom>;

struct DevelopOptions {
  WhiteBalance white_balance = white_balance::AsShot{};
  double exposure = 0;  // EV, clamped to -10..10
  Limits limits;
  bool orient = true;
  DemosaicMethod demosaic = DemosaicMethod::Ahd;
};

struct Developed {
  std::vector<std::uint16_t> pixels;  // RGB interleaved, ProPhoto, gamma 1/1.8
  std::uint32_t width = 0, height = 0;
  std::optional<std::string> make, model;
  std::optional<std::string> cfa_pattern;  // "RGGB", ... at the crop origin
  std::vector<std::string> warnings;
  std::uint64_t sensor_width = 0, sensor_height = 0;
  std::array<double, 3> wb_multipliers{1, 1, 1};
  double baseline_exposure = 0;
  std::uint16_t orientation = 1;
  RawKind kind = RawKind::Dng;
};

// Output table on a square-root scale of linear light: entry i is the output
// for the linear value (i / 4096)^2 through the tone curve and the gamma.
struct GammaLut {
  std::vector<float> table;  // 4098 entries
  static GammaLut with_curve(std::span<const sensor::ToneCurvePoint> points);
};

Result<Developed> develop_sensor(const sensor::Sensor& sensor, const DevelopOptions& options);

// The stages of develop_sensor, for callers that time or inspect them.
// plan() does every check and computes what the pixel passes share; the
// passes then run in order: fill_mosaic and demosaic::demosaic (mosaic data)
// or fill_linear, then output, then orient.
struct Plan {
  std::array<double, 3> neutral{1, 1, 1};  // largest component 1
  std::array<float, 3> gains{1, 1, 1};     // 1 / neutral
  color::Mat3 camera{};                    // balanced camera RGB -> XYZ D50
  std::array<float, 9> output_matrix{};    // camera -> ProPhoto, exposure included
  std::uint64_t rows_per_band = 1;
  std::vector<std::string> warnings;       // the sensor's, then development's
};
Result<Plan> plan(const sensor::Sensor& sensor, const DevelopOptions& options);
demosaic::Padded fill_mosaic(const sensor::Sensor& sensor, const Plan& plan);
std::vector<float> fill_linear(const sensor::Sensor& sensor, const Plan& plan);
std::vector<std::uint16_t> output(std::span<const float> working, std::uint64_t width, const Plan& plan,
                                  const GammaLut& lut);

std::optional<std::array<double, 3>> normalize(const std::array<double, 3>& v);
// The file's as-shot white as a camera neutral (largest component 1): the
// neutral, else the white's chromaticity, else the inverse multipliers.
std::optional<std::array<double, 3>> as_shot_neutral(const color::ColorInfo& c);
std::array<double, 3> grey_world(const sensor::Sensor& sensor, std::span<const std::uint16_t> linearization);
std::optional<std::vector<float>> gain_row(const sensor::Sensor& sensor, std::uint64_t row, std::uint64_t x0,
                                           std::uint64_t count, std::uint64_t plane);

struct Oriented {
  std::vector<std::uint16_t> pixels;
  std::uint64_t width = 0, height = 0;
};
Oriented orient(std::vector<std::uint16_t> pixels, std::uint64_t width, std::uint64_t height, std::uint16_t orientation);

// Bytes development holds at its peak for a crop: the padded plane (mosaic
// data), the working buffer and the output.
std::uint64_t peak_bytes(std::uint64_t crop_width, std::uint64_t crop_height, bool mosaic);

}  // namespace quorvantis::raw::develop
