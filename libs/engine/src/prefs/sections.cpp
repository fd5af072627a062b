// The rules that come with the preferences' enumerations and members.

#include <nlohmann/json.hpp>

#include <cmath>

#include "quorvantis/engine/preferences.h"

namespace quorvantis::engine::prefs {

std::string_view resample_method(Interpolation i) {
  switch (i) {
    case Interpolation::NearestNeighbor: return "nearest";
    case Interpolation::Bilinear: return "bilinear";
    case Interpolation::BicubicSharper: return "lanczos";
    case Interpolation::PreserveDetails: return "preserveDetails";
    case Interpolation::BicubicAutomatic:
    case Interpolation::Bicubic:
    case Interpolation::BicubicSmoother: break;
  }
  return "bicubic";
}

std::optional<float> ui_scale_factor(UiScale s) {
  switch (s) {
    case UiScale::Auto: return std::nullopt;
    case UiScale::Percent75: return 0.75f;
    case UiScale::Percent100: return 1.0f;
    case UiScale::Percent125: return 1.25f;
    case UiScale::Percent150: return 1.5f;
    case UiScale::Percent175: return 1.75f;
    case UiScale::Percent200: return 2.0f;
    case UiScale::Percent250: return 2.5f;
    case UiScale::Percent300: return 3.0f;
  }
  return std::nullopt;
}

std::optional<double> brush_outline_radius(PaintingCursor cursor, double diameter, double hardness, double zoom) {
  double full = diameter / 2.0 * zoom;
  switch (cursor) {
    case PaintingCursor::Standard:
    case PaintingCursor::Precise: return std::nullopt;
    case PaintingCursor::NormalTip: {
      double h = std::fmin(std::fmax(hardness, 0.0), 1.0);  // NaN counts as 0
      return std::fmax(full * (0.5 + 0.5 * h), 1.0);
    }
    case PaintingCursor::FullSizeTip: return std::fmax(full, 1.0);
  }
  return std::nullopt;
}

std::string_view shown_name(QuickExportFormat f) {
  switch (f) {
    case QuickExportFormat::Png: return "PNG";
    case QuickExportFormat::Jpg: return "JPG";
    case QuickExportFormat::Gif: return "GIF";
    case QuickExportFormat::Webp: return "WebP";
  }
  return "PNG";
}

std::optional<GpuBackend> parse_gpu_backend(std::string_view text) {
  for (std::size_t i = 0; i < kGpuBackendNames.size(); ++i)
    if (kGpuBackendNames[i] == text) return static_cast<GpuBackend>(i);
  return std::nullopt;
}

std::string_view diagnostic_name(GpuBackend b) {
  static constexpr std::array<std::string_view, 6> kNames{"Auto", "Vulkan", "Dx12", "Metal", "Gl", "Cpu"};
  auto i = static_cast<std::size_t>(b);
  return i < kNames.size() ? kNames[i] : std::string_view{"Auto"};
}

RenderingMode effective_rendering_mode(const nlohmann::json& preferences_file) {
  static const nlohmann::json kEmpty = nlohmann::json::object();
  const nlohmann::json* perf = &kEmpty;
  if (preferences_file.is_object()) {
    auto it = preferences_file.find("performance");
    if (it != preferences_file.end() && it->is_object()) perf = &*it;
  }
  auto member = [&](const char* key) -> const nlohmann::json* {
    auto it = perf->find(key);
    return it == perf->end() ? nullptr : &*it;
  };
  GpuBackend backend = GpuBackend::Auto;
  if (const auto* b = member("gpuBackend"); b && b->is_string())
    backend = parse_gpu_backend(b->get_ref<const std::string&>()).value_or(GpuBackend::Auto);
  bool use_gpu = true;
  if (const auto* u = member("useGpu"); u && u->is_boolean()) use_gpu = u->get<bool>();
  if (const auto* m = member("renderingMode"); m && m->is_string()) {
    const auto& s = m->get_ref<const std::string&>();
    for (std::size_t i = 0; i < kRenderingModeNames.size(); ++i)
      if (kRenderingModeNames[i] == s) return static_cast<RenderingMode>(i);
  }
  return backend == GpuBackend::Cpu || !use_gpu ? RenderingMode::Cpu : RenderingMode::Auto;
}

std::optional<std::string> plugins_folder_to_load(const PlugIns& p, const std::optional<std::string>& last_loaded) {
  if (!p.use_additional_plugins_folder) return std::nullopt;
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  std::string_view folder = p.additional_plugins_folder;
  auto first = folder.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return std::nullopt;
  folder = folder.substr(first, folder.find_last_not_of(kSpace) - first + 1);
  if (last_loaded && *last_loaded == folder) return std::nullopt;
  return std::string(folder);
}

double points_per_inch(PointSize p) { return p == PointSize::Traditional ? 72.27 : 72.0; }

double to_pixels(double length, Unit unit, const LengthBasis& basis) {
  double resolution = std::fmax(basis.resolution, 1.0);
  switch (unit) {
    case Unit::Pixels: return length;
    case Unit::Inches: return length * resolution;
    case Unit::Cm: return length / 2.54 * resolution;
    case Unit::Mm: return length / 25.4 * resolution;
    case Unit::Points: return length / basis.points_per_inch * resolution;
    case Unit::Picas: return length * 12.0 / basis.points_per_inch * resolution;
    case Unit::Percent: return length * basis.document_width / 100.0;
  }
  return length;
}

}  // namespace quorvantis::engine::prefs
