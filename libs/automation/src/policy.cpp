// Which engine commands automation may run: no command may reach a file
// outside the granted folders, whatever parameters a client sends.
#include <fmt/format.h>

#include "quorvantis/automation/workspace.h"
#include "quorvantis/base/json.h"

namespace quorvantis::automation::workspace {
namespace {

using base::json::Value;

constexpr std::string_view kAmbientSections[] = {"plugIns", "historyLog", "scriptEvents", "scratchDisks", "colorSettings"};
constexpr std::string_view kWorkingProfiles[] = {"working",     "default",      "workingRgb",  "workingCmyk",
                                                 "workingGray", "working-rgb", "working-cmyk", "working-gray"};

constexpr std::string_view kAllowedFile[] = {
    "file.new",
    "file.close",
    "file.closeAll",
    "file.closeOthers",
    "file.fileInfo",
    "file.newFromClipboard",
    "file.automate.fitImage",
    "file.automate.conditionalModeChange",
    "file.scripts.flattenAllMasks",
    "file.scripts.flattenAllLayerEffects",
    "file.scripts.deleteAllEmptyLayers",
    "file.export.exportPreferences",
};
constexpr std::string_view kVideoFromFile[] = {"layer.videoLayers.newVideoLayerFromFile", "layer.videoLayers.reloadFrame",
                                               "layer.videoLayers.replaceFootage"};
constexpr std::string_view kAlwaysRefused[] = {"edit.colorSettings", "edit.presets.migratePresets",
                                               "color.profileMismatch", "view.proofSetup",
                                               "measurementLog.export", "pattern.import",
                                               "pattern.export",     "plugin.reload"};
constexpr std::string_view kImportUnlessData[] = {"brush.presets.importAbr", "gradient.presets.importGrd",
                                                  "plugin.install", "swatches.import"};
// Both write or read the file named by "path", whatever its value.
constexpr std::string_view kAnyPath[] = {"swatches.export", "edit.importProfile"};
constexpr std::string_view kPathString[] = {"layer.exportAs", "layer.quickExportAsPng", "image.applyDataSet"};
constexpr std::string_view kFileString[] = {"image.adjustments.colorLookup", "layer.newAdjustmentLayer.colorLookup",
                                            "layer.setAdjustment"};
constexpr std::string_view kProfileNamed[] = {"edit.assignProfile", "edit.convertToProfile", "edit.profileInfo"};

template <std::size_t N>
bool listed(const std::string_view (&list)[N], std::string_view id) {
  for (std::string_view s : list)
    if (s == id) return true;
  return false;
}

bool has(const Value& params, const char* key) { return params.is_object() && params.contains(key); }

bool non_empty_string(const Value& params, const char* key) {
  if (!params.is_object()) return false;
  auto it = params.find(key);
  return it != params.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

bool ends_with_ascii_nocase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  s = s.substr(s.size() - suffix.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

bool file_like(std::string_view v) {
  return v.find_first_of("/\\:") != std::string_view::npos || ends_with_ascii_nocase(v, ".icc") ||
         ends_with_ascii_nocase(v, ".icm");
}

const std::string* string_member(const Value& params, const char* key) {
  if (!params.is_object()) return nullptr;
  auto it = params.find(key);
  return it != params.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// The rows below "image.mode.": the rule's name and whether the parameters
// refuse the id; none when no row names the id.
struct Decision {
  std::string_view rule;
  bool refused;
};

std::optional<Decision> decide(std::string_view id, const Value& params) {
  if (listed(kAllowedFile, id)) return Decision{"allowed file command", false};
  if (id.starts_with("file.")) return Decision{"other file command", true};
  if (id == "layer.smartObjects.convertToSmartObject") return Decision{"allowed smart object command", false};
  if (id.starts_with("layer.smartObjects.")) return Decision{"other smart object command", true};
  if (listed(kVideoFromFile, id)) return Decision{"video footage", true};
  if (listed(kAlwaysRefused, id)) return Decision{"always refused", true};
  if (listed(kImportUnlessData, id)) return Decision{"import unless data", has(params, "path") && !has(params, "data")};
  if (listed(kAnyPath, id)) return Decision{"any path member", has(params, "path")};
  if (listed(kPathString, id)) return Decision{"path string", non_empty_string(params, "path")};
  if (listed(kFileString, id)) return Decision{"file string", non_empty_string(params, "file")};
  if (id == "filter.distort.displace") return Decision{"displacement map", non_empty_string(params, "mapPath")};
  if (id == "view.gamutWarning") {
    const std::string* p = string_member(params, "profile");
    return Decision{"proof profile", p && file_like(*p)};
  }
  if (listed(kProfileNamed, id)) {
    const std::string* p = string_member(params, "profile");
    return Decision{"profile", p && (file_like(*p) || listed(kWorkingProfiles, *p))};
  }
  if (id == "prefs.set") {
    bool refused = false;
    if (const std::string* p = string_member(params, "path")) refused = preference_uses_ambient_filesystem(*p);
    if (params.is_object())
      if (auto values = params.find("values"); !refused && values != params.end() && values->is_object())
        for (auto it = values->begin(); it != values->end() && !refused; ++it)
          refused = preference_uses_ambient_filesystem(it.key());
    return Decision{"preferences", refused};
  }
  return std::nullopt;
}

}  // namespace

std::string refusal_text(std::string_view id) {
  return fmt::format(
      "automation command `{}` uses ambient filesystem paths and is disabled; use capability-scoped document methods", id);
}

std::optional<std::string_view> deciding_rule(std::string_view id) {
  if (id.starts_with("image.mode.")) return "image mode";
  if (auto d = decide(id, Value::object())) return d->rule;
  return std::nullopt;
}

std::expected<void, AutomationError> authorize_engine_command(std::string_view id, const Value& params) {
  if (auto d = decide(id, params); d && d->refused) return std::unexpected(AutomationError::message(refusal_text(id)));
  return {};
}

std::expected<void, engine::EngineError> authorize_desktop_engine_step(std::string_view id, const Value& params) {
  if (auto r = authorize_engine_command(id, params); !r) return std::unexpected(engine::failed(r.error().text));
  if (id.starts_with("image.mode.")) return std::unexpected(engine::failed(refusal_text(id)));
  return {};
}

bool preference_uses_ambient_filesystem(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t dot = path.find('.', start);
    if (dot == std::string_view::npos) dot = path.size();
    const std::string_view segment = path.substr(start, dot - start);
    if (!segment.empty()) return listed(kAmbientSections, segment);
    start = dot + 1;
  }
  return true;
}

}  // namespace quorvantis::automation::workspace
