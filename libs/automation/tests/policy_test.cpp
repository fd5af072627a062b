// The checks on engine commands that automation runs, and a walk of the
// engine's own table: every command whose parameters name a file must have
// a decision here.

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "quorvantis/automation/workspace.h"
#include "quorvantis/base/json.h"
#include "quorvantis/engine/commands.h"

namespace quorvantis::automation::workspace {
namespace {

using base::json::Value;

Value params(const char* text) { return *base::json::parse(text); }

TEST(AuthorizeEngineCommand, EveryRowOfTheTable) {
  const struct {
    const char* id;
    const char* params;
    bool allowed;
  } cases[] = {
      {"file.new", "{}", true},
      {"file.closeAll", "{}", true},
      {"file.export.exportPreferences", "{}", true},
      {"file.open", R"({"path":"x.png"})", false},
      {"file.save", "{}", false},
      {"file.exit", "{}", false},
      {"file.export.exportAs", "{}", false},
      {"file.", "{}", false},
      {"file.newer", "{}", false},
      {"filex.open", "{}", true},
      {"layer.smartObjects.convertToSmartObject", "{}", true},
      {"layer.smartObjects.rasterize", "{}", false},
      {"layer.videoLayers.replaceFootage", "{}", false},
      {"edit.colorSettings", "null", false},
      {"plugin.reload", "{}", false},
      {"swatches.import", "{}", true},
      {"swatches.import", R"({"path":"a","data":"b"})", true},
      {"swatches.import", R"({"path":null})", false},
      {"plugin.install", R"({"path":"p.wasm"})", false},
      {"swatches.export", R"({"path":5})", false},
      {"swatches.export", "{}", true},
      {"edit.importProfile", R"({"path":"/etc/passwd"})", false},
      {"edit.importProfile", R"({"path":null})", false},
      {"edit.importProfile", "{}", true},
      {"layer.exportAs", R"({"path":""})", true},
      {"layer.exportAs", R"({"path":"out.png"})", false},
      {"layer.exportAs", R"({"path":3})", true},
      {"layer.setAdjustment", R"({"file":"x.cube"})", false},
      {"layer.setAdjustment", R"({"file":""})", true},
      {"filter.distort.displace", R"({"mapPath":"m.psd"})", false},
      {"filter.distort.displace", R"({"mapPath":""})", true},
      {"view.gamutWarning", R"({"profile":"working"})", true},
      {"view.gamutWarning", R"({"profile":"x.ICC"})", false},
      {"view.gamutWarning", R"({"profile":"x.icc "})", true},
      {"view.gamutWarning", R"({"profile":"icc"})", true},
      {"edit.assignProfile", R"({"profile":"sRGB IEC61966-2.1"})", true},
      {"edit.assignProfile", R"({"profile":"working-cmyk"})", false},
      {"edit.assignProfile", R"({"profile":"Working"})", true},
      {"edit.assignProfile", R"({"profile":"p.icm"})", false},
      {"edit.convertToProfile", R"({"profile":"a/b"})", false},
      {"edit.profileInfo", R"({"profile":"c:x"})", false},
      {"edit.assignProfile", R"({"profile":"a\\b"})", false},
      {"prefs.set", R"({"path":"plugIns.folder"})", false},
      {"prefs.set", R"({"path":"general.plugIns"})", true},
      {"prefs.set", R"({"path":"plugins"})", true},
      {"prefs.set", R"({"path":".scratchDisks"})", false},
      {"prefs.set", R"({"path":""})", false},
      {"prefs.set", R"({"path":".."})", false},
      {"prefs.set", R"({"values":{"general.x":1,"scratchDisks.disks":[]}})", false},
      {"prefs.set", R"({"values":{"general.x":1}})", true},
      {"image.mode.grayscale", "{}", true},  // refused only by the desktop step check
      {"image.adjustments.levels", "{}", true},
      {"swatches.import", R"(["path"])", true},
  };
  for (const auto& c : cases) {
    const Value p = params(c.params);
    auto got = authorize_engine_command(c.id, p);
    EXPECT_EQ(got.has_value(), c.allowed) << c.id << " " << c.params;
    if (!got) {
      EXPECT_EQ(got.error(), AutomationError::message(std::string("automation command `") + c.id +
                                                      "` uses ambient filesystem paths and is disabled; use "
                                                      "capability-scoped document methods"));
    }
    // The desktop check agrees, and refuses image modes besides.
    auto step = authorize_desktop_engine_step(c.id, p);
    const bool mode = std::string_view(c.id).starts_with("image.mode.");
    EXPECT_EQ(step.has_value(), c.allowed && !mode) << c.id;
    if (!step) {
      EXPECT_EQ(step.error(), engine::failed(refusal_text(c.id)));
    }
  }
  EXPECT_FALSE(authorize_desktop_engine_step("image.mode.", Value::object()).has_value());
  EXPECT_TRUE(authorize_desktop_engine_step("image.mode", Value::object()).has_value());
}

TEST(PreferenceUsesAmbientFilesystem, FirstNonEmptySegment) {
  const struct {
    const char* path;
    bool ambient;
  } cases[] = {
      {"scratchDisks.disks", true}, {".plugIns", true},      {"historyLog", true},   {"colorSettings.x", true},
      {"scriptEvents", true},       {"", true},              {"...", true},          {"general.plugIns", false},
      {"plugins", false},           {"general", false},      {"PlugIns", false},
  };
  for (const auto& c : cases) EXPECT_EQ(preference_uses_ambient_filesystem(c.path), c.ambient) << c.path;
}

// A key that names a file or folder: path, file, folder, dir or url, alone
// or as the last word of a camel-case key, and profiles (which take .icc paths).
bool path_like(const std::string& key) {
  static const std::regex word(
      "^(paths?|files?|filename|folders?|dir|directory|urls?|profile)$|(Path|Paths|File|Files|Folder|Dir|Url|Profile)$");
  return std::regex_search(key, word);
}

// Rows reviewed as naming a path of the document (a vector path), not a file.
bool names_document_path(const engine::CommandSpec& spec) {
  return spec.params.find("saved path name") != std::string_view::npos || spec.id == "filter.render.flame" ||
         spec.id == "filter.blurGallery.pathBlur";
}

TEST(AuthorizeEngineCommand, EveryEngineCommandWithAPathLikeParameterHasADecision) {
  // Keys quoted or not: {"path":…} and {path, delimiter?}.
  static const std::regex key("[{,]\\s*\"?([A-Za-z_][A-Za-z0-9_]*)\"?\\s*[:?,}]");
  std::set<std::string> undecided;
  std::size_t with_paths = 0;
  for (const engine::CommandSpec& spec : engine::commands::registry().specs) {
    const std::string text(spec.params);
    bool names_path = false;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), key); it != std::sregex_iterator(); ++it)
      names_path = names_path || path_like((*it)[1].str());
    if (!names_path || names_document_path(spec)) continue;
    ++with_paths;
    if (!deciding_rule(spec.id)) undecided.insert(std::string(spec.id) + " " + text);
  }
  EXPECT_GT(with_paths, 0u) << "the walk found no path-like parameter at all";
  for (const auto& u : undecided) ADD_FAILURE() << "no automation decision for " << u;
}

// The walk above must catch a row like the one that read any file into the
// settings folder.
TEST(AuthorizeEngineCommand, TheWalksKeyRuleSeesFileParameters) {
  for (const char* k : {"path", "paths", "file", "mapPath", "profile", "monitorProfile", "dir", "folder"})
    EXPECT_TRUE(path_like(k)) << k;
  for (const char* k : {"subpath", "lightDirection", "profiles", "usedPath2", "filter"}) EXPECT_FALSE(path_like(k)) << k;
  ASSERT_TRUE(deciding_rule("edit.importProfile").has_value());
}

}  // namespace
}  // namespace quorvantis::automation::workspace
