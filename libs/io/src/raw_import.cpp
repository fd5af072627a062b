#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "quorvantis/cms/builtin.h"
#include "quorvantis/codecs/decode.h"
#include "quorvantis/codecs/orientation.h"
#include "quorvantis/io/flat.h"
#include "quorvantis/io/routes.h"
#include "quorvantis/raw/identify.h"
#include "quorvantis/raw/preview.h"

namespace quorvantis::io::raw {
namespace {

namespace qraw = ::quorvantis::raw;

constexpr std::string_view kProfileDescription = "ProPhoto RGB (ROMM primaries, D50, gamma 1.8)";
constexpr double kMaxExposure = 10;

std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower(text[i]) != lower(prefix[i])) return false;
  return true;
}

std::string camera_name(const std::optional<std::string>& make, const std::optional<std::string>& model) {
  const std::string_view mk = make ? trim(*make) : std::string_view{};
  const std::string_view md = model ? trim(*model) : std::string_view{};
  if (!mk.empty() && !md.empty() && starts_with_ignoring_case(md, mk)) return std::string(md);
  if (mk.empty() || md.empty()) return std::string(mk.empty() ? md : mk);
  return fmt::format("{} {}", mk, md);
}

IoError raw_error(const qraw::RawError& e) { return IoError::raw(error_of(e)); }

// The preview in place of sensor data the decoder refused.
std::expected<ImportResult, IoError> open_preview(std::string_view name, std::span<const std::uint8_t> bytes,
                                                  std::string_view label, const qraw::RawError& refusal) {
  const auto preview = qraw::preview::embedded_preview(bytes);
  if (!preview) return std::unexpected(raw_error(refusal));
  codecs::DecodeOptions options;
  options.keep_orientation = true;
  auto image = codecs::decode_as_with(preview->bytes, codecs::Format::Jpeg, options);
  if (!image) return std::unexpected(IoError::codec(std::move(image.error())));

  std::uint16_t orientation = 1;
  if (image->metadata.exif) orientation = codecs::orientation::exif_orientation(*image->metadata.exif);
  if (orientation == 1) orientation = codecs::orientation::exif_orientation(bytes);
  auto upright = std::move(*image).oriented(orientation);
  if (!upright) return std::unexpected(IoError::codec(std::move(upright.error())));

  auto result = flat::image_to_document(name, *upright);
  if (!result) return result;
  result->warnings.insert(result->warnings.begin(),
                          fmt::format("{}: {} is not supported yet; opened the camera's embedded {}x{} JPEG preview "
                                      "instead (8-bit, not the raw sensor data)",
                                      label, refusal.message(), preview->width, preview->height));
  result->preview_only = true;
  return result;
}

}  // namespace

std::optional<Container> identify(std::span<const std::uint8_t> bytes) {
  const qraw::RawKind kind = qraw::identify(bytes);
  if (kind == qraw::RawKind::Unrecognised) return std::nullopt;
  return static_cast<Container>(kind);
}

std::string_view camera_label(std::span<const std::uint8_t> bytes) { return qraw::kind_name(qraw::identify(bytes)); }

RawError error_of(const qraw::RawError& e) {
  using K = qraw::error::RawErrorKind;
  RawError out;
  switch (e.kind()) {
    case K::NotRaw: out.kind = RawError::Kind::NotRaw; break;
    case K::Unsupported: out.kind = RawError::Kind::Unsupported; break;
    case K::Malformed: out.kind = RawError::Kind::Malformed; break;
    case K::ExceedsLimits: out.kind = RawError::Kind::Limits; break;
  }
  out.detail = std::string(e.message());
  return out;
}

std::expected<ImportResult, IoError> import_raw(std::string_view name, std::span<const std::uint8_t> bytes) {
  return import_raw_with(name, bytes, DevelopOptions{});
}

std::expected<ImportResult, IoError> import_raw_with(std::string_view name, std::span<const std::uint8_t> bytes,
                                                     const DevelopOptions& options) {
  const std::string_view label = camera_label(bytes);
  auto sensor = qraw::decode(bytes, options.limits);
  auto developed = sensor ? qraw::develop::develop_sensor(*sensor, options)
                          : qraw::Result<qraw::develop::Developed>(std::unexpected(sensor.error()));
  if (!developed) {
    if (developed.error().kind() == qraw::error::RawErrorKind::Unsupported)
      return open_preview(name, bytes, label, developed.error());
    return std::unexpected(raw_error(developed.error()));
  }
  const std::string note = fmt::format("{} ({} demosaic, as-shot white balance)", "developed with default settings",
                                       qraw::demosaic::method_name(options.demosaic));
  return developed_document(name, label, *developed, note);
}

std::array<double, 3> tuned_multipliers(const std::array<double, 3>& m, double temperature, double tint) {
  const double t = std::clamp(temperature, -100.0, 100.0) / 100 * 0.35;
  const double n = std::clamp(tint, -100.0, 100.0) / 100 * 0.25;
  return {m[0] * (1 + t), m[1] * (1 - n), m[2] * (1 - t)};
}

std::expected<std::pair<ImportResult, bool>, IoError> import_raw_tuned(std::string_view name,
                                                                        std::span<const std::uint8_t> bytes,
                                                                        const algo::camera_raw::CameraRaw& settings) {
  const std::string_view label = camera_label(bytes);
  const double exposure = settings.exposure;
  if (!std::isfinite(exposure) || std::fabs(exposure) > kMaxExposure)
    return std::unexpected(
        raw_error(qraw::RawError::malformed(fmt::format("exposure {} EV is out of range", settings.exposure))));
  DevelopOptions options;
  auto sensor = qraw::decode(bytes, options.limits);
  if (!sensor) return std::unexpected(raw_error(sensor.error()));

  options.exposure = exposure;
  options.orient = true;
  options.demosaic = qraw::demosaic::DemosaicMethod::Ahd;
  const auto neutral = qraw::develop::as_shot_neutral(sensor->color);
  std::string balance = "estimated white balance";
  if (neutral) {
    const std::array<double, 3> as_shot{1 / (*neutral)[0], 1 / (*neutral)[1], 1 / (*neutral)[2]};
    options.white_balance =
        qraw::develop::white_balance::Custom{tuned_multipliers(as_shot, settings.temperature, settings.tint)};
    balance = fmt::format("as-shot white balance, temperature {:+.0f}, tint {:+.0f}", settings.temperature,
                          settings.tint);
  }
  auto developed = qraw::develop::develop_sensor(*sensor, options);
  if (!developed) return std::unexpected(raw_error(developed.error()));
  const std::string note = fmt::format("developed in Raw Develop (exposure {:+.2f} EV, {})", exposure, balance);
  auto document = developed_document(name, label, *developed, note);
  if (!document) return std::unexpected(std::move(document.error()));
  return std::pair{std::move(*document), neutral.has_value()};
}

std::expected<ImportResult, IoError> developed_document(std::string_view name, std::string_view label,
                                                        const qraw::develop::Developed& developed,
                                                        std::string_view note) {
  std::vector<std::uint8_t> samples(developed.pixels.size() * 2);
  for (std::size_t i = 0; i < developed.pixels.size(); ++i) {
    samples[2 * i] = static_cast<std::uint8_t>(developed.pixels[i]);
    samples[2 * i + 1] = static_cast<std::uint8_t>(developed.pixels[i] >> 8);
  }
  auto image = codecs::Image::from_raw(developed.width, developed.height, codecs::ChannelLayout::Rgb,
                                       codecs::SampleType::U16, std::move(samples));
  if (!image) return std::unexpected(IoError::codec(std::move(image.error())));
  auto result = flat::image_to_document(name, *image);
  if (!result) return result;

  const auto profile = cms::builtin::profile(cms::builtin::Builtin::ProphotoCompat);
  if (auto icc = profile->to_bytes()) result->document.icc_profile = std::make_shared<const std::vector<std::uint8_t>>(*icc);

  const std::string camera = camera_name(developed.make, developed.model);
  const std::string from = camera.empty() ? std::string() : fmt::format(" from {}", camera);
  result->warnings.push_back(fmt::format("{}{} {} into 16-bit {}", label, from, note, kProfileDescription));
  result->warnings.insert(result->warnings.end(), developed.warnings.begin(), developed.warnings.end());
  return result;
}

}  // namespace quorvantis::io::raw
