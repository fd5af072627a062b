#pragma once
// Preferences of files coming in and going out: the sections "historyLog",
// "fileHandling", "export" and "rawDefaults".

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "quorvantis/engine/prefs/basics.h"

namespace quorvantis::engine::prefs {

// ---- History log -----------------------------------------------------------

enum class LogDestination : std::uint8_t { Metadata = 0, TextFile = 1, Both = 2 };
inline constexpr std::array<std::string_view, 3> kLogDestinationNames{"metadata", "textFile", "both"};
constexpr std::span<const std::string_view> enum_names(LogDestination) { return kLogDestinationNames; }

enum class LogDetail : std::uint8_t { SessionsOnly = 0, Concise = 1, Detailed = 2 };
inline constexpr std::array<std::string_view, 3> kLogDetailNames{"sessionsOnly", "concise", "detailed"};
constexpr std::span<const std::string_view> enum_names(LogDetail) { return kLogDetailNames; }

struct HistoryLog {
  bool enabled = false;
  LogDestination destination = LogDestination::Metadata;
  std::string file_path;  // empty: no text file is written
  LogDetail detail = LogDetail::Concise;

  static constexpr std::string_view type_name = "HistoryLog";
  static constexpr auto fields() {
    return std::tuple{pref<&HistoryLog::enabled>("enabled"), pref<&HistoryLog::destination>("destination"),
                      pref<&HistoryLog::file_path>("filePath"), pref<&HistoryLog::detail>("detail")};
  }
  bool operator==(const HistoryLog&) const = default;
};

// ---- File handling ---------------------------------------------------------

enum class Ask : std::uint8_t { Always = 0, Never = 1, Ask = 2 };
inline constexpr std::array<std::string_view, 3> kAskNames{"always", "never", "ask"};
constexpr std::span<const std::string_view> enum_names(Ask) { return kAskNames; }

struct FileHandling {
  Ask image_previews = Ask::Always;  // kept only
  bool lowercase_extension = true;   // kept only
  bool save_in_background = true;    // kept only
  bool autosave = true;
  std::uint32_t autosave_minutes = 10;  // 0 is read by the interface as 1
  bool recover_on_launch = true;
  bool ignore_exif_profile_tag = false;  // kept only
  bool ask_before_saving_layered_tiff = true;
  Ask maximize_psd_compatibility = Ask::Always;  // kept only
  std::uint32_t recent_file_count = 20;
  std::vector<std::string> recent_files;  // most recent first

  static constexpr std::string_view type_name = "FileHandling";
  static constexpr auto fields() {
    return std::tuple{pref<&FileHandling::image_previews>("imagePreviews"),
                      pref<&FileHandling::lowercase_extension>("lowercaseExtension"),
                      pref<&FileHandling::save_in_background>("saveInBackground"),
                      pref<&FileHandling::autosave>("autosave"),
                      pref<&FileHandling::autosave_minutes>("autosaveMinutes"),
                      pref<&FileHandling::recover_on_launch>("recoverOnLaunch"),
                      pref<&FileHandling::ignore_exif_profile_tag>("ignoreExifProfileTag"),
                      pref<&FileHandling::ask_before_saving_layered_tiff>("askBeforeSavingLayeredTiff"),
                      pref<&FileHandling::maximize_psd_compatibility>("maximizePsdCompatibility"),
                      pref<&FileHandling::recent_file_count>("recentFileCount"),
                      pref<&FileHandling::recent_files>("recentFiles")};
  }
  bool operator==(const FileHandling&) const = default;
};

// ---- Export ----------------------------------------------------------------

enum class QuickExportFormat : std::uint8_t { Png = 0, Jpg = 1, Gif = 2, Webp = 3 };
inline constexpr std::array<std::string_view, 4> kQuickExportFormatNames{"png", "jpg", "gif", "webp"};
constexpr std::span<const std::string_view> enum_names(QuickExportFormat) { return kQuickExportFormatNames; }

// The name the interface shows: "PNG", "JPG", "GIF", "WebP".
std::string_view shown_name(QuickExportFormat f);

enum class ExportLocation : std::uint8_t { Ask = 0, SameFolder = 1 };
inline constexpr std::array<std::string_view, 2> kExportLocationNames{"ask", "sameFolder"};
constexpr std::span<const std::string_view> enum_names(ExportLocation) { return kExportLocationNames; }

enum class ExportMetadata : std::uint8_t { None = 0, Copyright = 1, All = 2 };
inline constexpr std::array<std::string_view, 3> kExportMetadataNames{"none", "copyright", "all"};
constexpr std::span<const std::string_view> enum_names(ExportMetadata) { return kExportMetadataNames; }

// The JSON string of the variant, as Quick Export hands it on.
nlohmann::json to_json_value(QuickExportFormat f);
nlohmann::json to_json_value(ExportMetadata m);

struct Export {
  QuickExportFormat quick_export_format = QuickExportFormat::Png;
  ExportLocation quick_export_location = ExportLocation::Ask;
  std::uint32_t jpeg_quality = 85;
  bool webp_lossless = true;
  std::uint32_t webp_quality = 85;
  ExportMetadata metadata = ExportMetadata::Copyright;
  bool convert_to_srgb = true;

  static constexpr std::string_view type_name = "Export";
  static constexpr auto fields() {
    return std::tuple{pref<&Export::quick_export_format>("quickExportFormat"),
                      pref<&Export::quick_export_location>("quickExportLocation"),
                      pref<&Export::jpeg_quality>("jpegQuality"),
                      pref<&Export::webp_lossless>("webpLossless"),
                      pref<&Export::webp_quality>("webpQuality"),
                      pref<&Export::metadata>("metadata"),
                      pref<&Export::convert_to_srgb>("convertToSrgb")};
  }
  bool operator==(const Export&) const = default;
};

// ---- Camera-raw defaults ---------------------------------------------------

enum class RawColorSpace : std::uint8_t { Srgb = 0, AdobeRgb = 1, ProPhoto = 2, DisplayP3 = 3 };
inline constexpr std::array<std::string_view, 4> kRawColorSpaceNames{"srgb", "adobeRgb", "proPhoto", "displayP3"};
constexpr std::span<const std::string_view> enum_names(RawColorSpace) { return kRawColorSpaceNames; }

// Written as the strings "8" and "16", never as numbers.
enum class RawDepth : std::uint8_t { Bits8 = 0, Bits16 = 1 };
inline constexpr std::array<std::string_view, 2> kRawDepthNames{"8", "16"};
constexpr std::span<const std::string_view> enum_names(RawDepth) { return kRawDepthNames; }

enum class RawSharpen : std::uint8_t { None = 0, Screen = 1, Glossy = 2, Matte = 3 };
inline constexpr std::array<std::string_view, 4> kRawSharpenNames{"none", "screen", "glossy", "matte"};
constexpr std::span<const std::string_view> enum_names(RawSharpen) { return kRawSharpenNames; }

struct RawDefaults {
  RawColorSpace color_space = RawColorSpace::AdobeRgb;
  RawDepth bit_depth = RawDepth::Bits16;
  double resolution = 300.0;  // pixels per inch, unbounded here
  RawSharpen sharpen_for = RawSharpen::None;
  bool open_as_smart_object = false;
  bool apply_auto_tone = false;
  bool open_in_camera_raw = true;

  static constexpr std::string_view type_name = "RawDefaults";
  static constexpr auto fields() {
    return std::tuple{pref<&RawDefaults::color_space>("colorSpace"),
                      pref<&RawDefaults::bit_depth>("bitDepth"),
                      pref<&RawDefaults::resolution>("resolution"),
                      pref<&RawDefaults::sharpen_for>("sharpenFor"),
                      pref<&RawDefaults::open_as_smart_object>("openAsSmartObject"),
                      pref<&RawDefaults::apply_auto_tone>("applyAutoTone"),
                      pref<&RawDefaults::open_in_camera_raw>("openInCameraRaw")};
  }
  bool operator==(const RawDefaults&) const = default;
};

}  // namespace quorvantis::engine::prefs
