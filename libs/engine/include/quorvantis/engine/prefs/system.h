#pragma once
// Preferences of the machine the editor runs on: the sections "performance",
// "scratchDisks", "plugIns" and "integrations".

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "quorvantis/engine/prefs/basics.h"

namespace quorvantis::engine::prefs {

// ---- Performance -----------------------------------------------------------

enum class RenderingMode : std::uint8_t { Auto = 0, Gpu = 1, Cpu = 2 };
inline constexpr std::array<std::string_view, 3> kRenderingModeNames{"auto", "gpu", "cpu"};
constexpr std::span<const std::string_view> enum_names(RenderingMode) { return kRenderingModeNames; }

enum class GpuBackend : std::uint8_t { Auto = 0, Vulkan = 1, Dx12 = 2, Metal = 3, Gl = 4, Cpu = 5 };
inline constexpr std::array<std::string_view, 6> kGpuBackendNames{"auto", "vulkan", "dx12", "metal", "gl", "cpu"};
constexpr std::span<const std::string_view> enum_names(GpuBackend) { return kGpuBackendNames; }

// The backend whose JSON string is exactly `text` (case and white space
// included); none for anything else.
std::optional<GpuBackend> parse_gpu_backend(std::string_view text);
// The name shown in the start-up diagnostics ("Vulkan", "Dx12"); never read back.
std::string_view diagnostic_name(GpuBackend b);

// Kept and written back; nothing in the editor acts on it.
enum class LinuxDisplayServer : std::uint8_t { Auto = 0, X11 = 1 };
inline constexpr std::array<std::string_view, 2> kLinuxDisplayServerNames{"auto", "x11"};
constexpr std::span<const std::string_view> enum_names(LinuxDisplayServer) { return kLinuxDisplayServerNames; }

struct Performance {
  std::uint32_t memory_usage_mb = 8192;  // undo history limit; 0: none
  std::uint32_t history_states = 50;     // 0 is applied as 1
  std::uint32_t cache_levels = 4;        // kept only
  std::uint32_t cache_tile_size = 8192;
  bool use_gpu = true;
  std::optional<RenderingMode> rendering_mode;  // none: derived at start-up, written as null
  GpuBackend gpu_backend = GpuBackend::Auto;
  bool low_resolution_previews = true;
  LinuxDisplayServer linux_display_server = LinuxDisplayServer::Auto;
  std::uint32_t effect_cache_mb = 768;
  bool legacy_compositing = false;  // kept only

  static constexpr std::string_view type_name = "Performance";
  static constexpr auto fields() {
    return std::tuple{pref<&Performance::memory_usage_mb>("memoryUsageMb"),
                      pref<&Performance::history_states>("historyStates"),
                      pref<&Performance::cache_levels>("cacheLevels"),
                      pref<&Performance::cache_tile_size>("cacheTileSize"),
                      pref<&Performance::use_gpu>("useGpu"),
                      pref<&Performance::rendering_mode>("renderingMode"),
                      pref<&Performance::gpu_backend>("gpuBackend"),
                      pref<&Performance::low_resolution_previews>("lowResolutionPreviews"),
                      pref<&Performance::linux_display_server>("linuxDisplayServer"),
                      pref<&Performance::effect_cache_mb>("effectCacheMb"),
                      pref<&Performance::legacy_compositing>("legacyCompositing")};
  }
  bool operator==(const Performance&) const = default;
};

// The rendering mode that start-up asks for, from the preferences file as a
// JSON value (not from a read record, so a file the record reader refuses
// still chooses a renderer): "renderingMode" of the object "performance" when
// it names a mode; otherwise "cpu" when "gpuBackend" is "cpu" or "useGpu" is
// false, else "auto". What cannot be used counts as absent; this never fails.
RenderingMode effective_rendering_mode(const nlohmann::json& preferences_file);

// ---- Scratch disks ---------------------------------------------------------

struct ScratchDisk {
  std::string path;  // "(system temp)" stands for the system's temporary folder
  bool enabled = false;

  static constexpr std::string_view type_name = "ScratchDisk";
  static constexpr auto fields() {
    return std::tuple{pref<&ScratchDisk::path>("path"), pref<&ScratchDisk::enabled>("enabled")};
  }
  bool operator==(const ScratchDisk&) const = default;
};

// Kept only. The factory list holds one entry that differs from what an
// entry's left-out keys give: an entry written {} is empty and disabled.
struct ScratchDisks {
  std::vector<ScratchDisk> disks{ScratchDisk{"(system temp)", true}};

  static constexpr std::string_view type_name = "ScratchDisks";
  static constexpr auto fields() { return std::tuple{pref<&ScratchDisks::disks>("disks")}; }
  bool operator==(const ScratchDisks&) const = default;
};

// ---- Plug-ins --------------------------------------------------------------

struct PlugIns {
  bool use_additional_plugins_folder = false;
  std::string additional_plugins_folder;  // stored as given, blanks included
  bool show_extension_panels = true;      // kept only
  bool allow_scripts_to_connect = false;  // kept only
  bool generator_enabled = false;         // kept only

  static constexpr std::string_view type_name = "PlugIns";
  static constexpr auto fields() {
    return std::tuple{pref<&PlugIns::use_additional_plugins_folder>("useAdditionalPluginsFolder"),
                      pref<&PlugIns::additional_plugins_folder>("additionalPluginsFolder"),
                      pref<&PlugIns::show_extension_panels>("showExtensionPanels"),
                      pref<&PlugIns::allow_scripts_to_connect>("allowScriptsToConnect"),
                      pref<&PlugIns::generator_enabled>("generatorEnabled")};
  }
  bool operator==(const PlugIns&) const = default;
};

// The folder whose plug-ins are to be loaded when preferences are applied:
// the folder text without surrounding white space, while the additional
// folder is in use and that text is not empty. None also when it equals
// `last_loaded`, the folder loaded the last time (none before any load).
std::optional<std::string> plugins_folder_to_load(const PlugIns& p, const std::optional<std::string>& last_loaded);

// ---- Integrations ----------------------------------------------------------

struct Integrations {
  bool allow_agent_control = true;  // kept only
  std::uint32_t control_port = 0;   // kept only

  static constexpr std::string_view type_name = "Integrations";
  static constexpr auto fields() {
    return std::tuple{pref<&Integrations::allow_agent_control>("allowAgentControl"),
                      pref<&Integrations::control_port>("controlPort")};
  }
  bool operator==(const Integrations&) const = default;
};

}  // namespace quorvantis::engine::prefs
