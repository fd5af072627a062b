#pragma once
// The preferences record: every user preference of the editor in one plain
// value, eighteen sections followed by nine further members, as kept in the
// file "preferences.json".
//
// Reading follows one set of rules for this record and every record inside
// it: an object (unknown keys skipped, a key given twice refused) or an array
// of the member values in declaration order; every member left out takes its
// factory value, so no key is ever required. Reading from text reports the
// first failure in the document with its line and column; reading from a JSON
// value reports the first in key order, without position. A failed read
// returns only its error and touches nothing.
//
// Writing cannot fail: compact text in declaration order with every member
// present and no white space outside texts (the Preferences dialog finds the
// sections by their `"key":{`), or a JSON value, whose objects keep their keys
// in byte order. A number that is not finite is written as null.
//
// The file also holds "colorSettings", "presets" and "version", which other
// parts of the editor own; they are skipped like every unknown key.

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "quorvantis/engine/prefs/basics.h"
#include "quorvantis/engine/prefs/canvas.h"
#include "quorvantis/engine/prefs/customization.h"
#include "quorvantis/engine/prefs/files.h"
#include "quorvantis/engine/prefs/interface.h"
#include "quorvantis/engine/prefs/system.h"

namespace quorvantis::engine::prefs {

// Why the preferences could not be read: a one-line text without a full stop,
// shown or logged as it is.
struct ReadError {
  std::string message;
  bool operator==(const ReadError&) const = default;
};

struct Preferences {
  General general;
  Interface interface;
  Workspace workspace;
  Tools tools;
  HistoryLog history_log;
  FileHandling file_handling;
  Export export_;
  Performance performance;
  ScratchDisks scratch_disks;
  Cursors cursors;
  TransparencyAndGamut transparency_and_gamut = TransparencyAndGamut::default_();
  UnitsAndRulers units_and_rulers;
  GuidesGridAndSlices guides_grid_and_slices = GuidesGridAndSlices::default_();
  PlugIns plug_ins;
  TypePrefs type;
  EnhancedControls enhanced_controls;
  RawDefaults raw_defaults;
  Integrations integrations;
  std::map<std::string, std::string> shortcuts;  // command id to shortcut text, unchecked
  MenuCustomization menus;
  ToolbarCustomization toolbar;
  std::vector<std::string> user_dictionary;     // words the spelling check accepts
  std::map<std::string, JsonValue> workspaces;  // saved workspaces by name
  bool workspace_locked = false;
  JsonValue panel_layout;                    // null until a layout is stored
  std::map<std::string, JsonValue> dialogs;  // remembered dialog settings by command id
  ScriptEvents script_events;

  // The factory record; equal to a default-constructed one.
  static Preferences default_();
  // An independent deep copy.
  Preferences clone() const;

  // Reads the whole content of a preferences file.
  static std::expected<Preferences, ReadError> deserialize(std::string_view text);
  // Reads the JSON value form.
  static std::expected<Preferences, ReadError> deserialize_value(const nlohmann::json& value);
  // Appends the compact JSON text.
  void serialize(std::string& out) const;
  // The JSON value form: an object with all 27 members.
  nlohmann::json to_json() const;

  static constexpr std::string_view type_name = "Preferences";
  static constexpr auto fields() {
    return std::tuple{pref<&Preferences::general>("general"),
                      pref<&Preferences::interface>("interface"),
                      pref<&Preferences::workspace>("workspace"),
                      pref<&Preferences::tools>("tools"),
                      pref<&Preferences::history_log>("historyLog"),
                      pref<&Preferences::file_handling>("fileHandling"),
                      pref<&Preferences::export_>("export"),
                      pref<&Preferences::performance>("performance"),
                      pref<&Preferences::scratch_disks>("scratchDisks"),
                      pref<&Preferences::cursors>("cursors"),
                      pref<&Preferences::transparency_and_gamut>("transparencyAndGamut"),
                      pref<&Preferences::units_and_rulers>("unitsAndRulers"),
                      pref<&Preferences::guides_grid_and_slices>("guidesGridAndSlices"),
                      pref<&Preferences::plug_ins>("plugIns"),
                      pref<&Preferences::type>("type"),
                      pref<&Preferences::enhanced_controls>("enhancedControls"),
                      pref<&Preferences::raw_defaults>("rawDefaults"),
                      pref<&Preferences::integrations>("integrations"),
                      pref<&Preferences::shortcuts>("shortcuts"),
                      pref<&Preferences::menus>("menus"),
                      pref<&Preferences::toolbar>("toolbar"),
                      pref<&Preferences::user_dictionary>("userDictionary"),
                      pref<&Preferences::workspaces>("workspaces"),
                      pref<&Preferences::workspace_locked>("workspaceLocked"),
                      pref<&Preferences::panel_layout>("panelLayout"),
                      pref<&Preferences::dialogs>("dialogs"),
                      pref<&Preferences::script_events>("scriptEvents")};
  }
  bool operator==(const Preferences&) const = default;
};

}  // namespace quorvantis::engine::prefs
