#pragma once
// The ICC profiles offered besides the built-in ones: the printing-condition
// profiles carried by the program, the user's profile folder ("Profils" in
// the settings directory) and the system's colour-profile folders.
//
// Process-wide state behind two mutexes: the user folder and the list of
// found profiles (filled by the first `available` after a `refresh`). The
// only nesting is the found list before the user folder. Callable from any
// thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvantis/cms/profile.h"

namespace quorvantis::engine::am_profiles {

struct Found {
  std::filesystem::path path;
  std::string label;
  cms::profile::ColorSpace space;
};

struct Imported {
  std::filesystem::path path;
  std::string label;
  cms::profile::ColorSpace space;
};

void set_user_dir(std::filesystem::path folder);
std::optional<std::filesystem::path> user_dir();
// Forgets the found list; the next `available` scans again.
void refresh();

// A printing-condition profile by its seven-character id (ASCII case
// ignored): fogra39, fogra29, fogra47, fogra28. None when its slot is empty.
std::shared_ptr<const cms::profile::Profile> bundled(std::string_view id);

// Appends the folder's usable profiles (".icc"/".icm", at most 64 MiB,
// parsed) in file-name byte order; the error of listing the folder, if any.
std::optional<std::string> scan(const std::filesystem::path& folder, std::vector<Found>& out);

// The folders scanned after the user folder, in order: /usr/share/color/icc
// and its direct sub-folders in byte order, /usr/local/share/color/icc,
// $XDG_DATA_HOME/icc and ~/.color/icc (each when its variable is set and
// not empty).
std::vector<std::filesystem::path> system_folders(const std::filesystem::path& system_root,
                                                  const char* xdg_data_home, const char* home);

// (id, label) pairs selectable for `space`: for CMYK the printing
// conditions first, then found profiles of the space; a label already
// listed hides later ones.
std::vector<std::pair<std::string, std::string>> available(const cms::profile::ColorSpace& space);
std::optional<std::string> label_for(std::string_view id);

// Copies a profile file into the user folder (atomically, replacing a file
// of the same name) and refreshes the found list.
std::expected<Imported, std::string> import(const std::filesystem::path& source);

// Test hooks: the root standing for "/" in the system folders, and a reset
// of all state.
void set_system_root_for_tests(std::filesystem::path root);
void reset_for_tests();

}  // namespace quorvantis::engine::am_profiles
