#include "quorvantis/engine/am_profiles.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "quorvantis/base/text.h"
#include "quorvantis/base/utf8.h"
#include "quorvantis/cms/builtin.h"
#include "quorvantis/engine/color_cmds.h"
#include "quorvantis/format/atomic.h"

namespace quorvantis::engine::am_profiles {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMaxFileBytes = 64ull * 1024 * 1024;
constexpr std::array<std::string_view, 4> kBundledIds{"fogra39", "fogra29", "fogra47", "fogra28"};

struct UserDir {
  std::mutex mutex;
  std::optional<fs::path> folder;
  fs::path system_root = "/";
};
UserDir& user_state() {
  static UserDir s;
  return s;
}

struct FoundList {
  std::mutex mutex;
  std::optional<std::vector<Found>> list;
};
FoundList& found_state() {
  static FoundList s;
  return s;
}

std::string text_of(const fs::path& p) { return base::utf8::replace_invalid(p.native()); }

std::string trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// ".icc" or ".icm" after a last dot that does not open the name.
bool is_candidate(const fs::path& path) {
  const std::string name = path.filename().native();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  return base::ascii_iequals(ext, "icc") || base::ascii_iequals(ext, "icm");
}

bool same_space(const cms::profile::ColorSpace& a, const cms::profile::ColorSpace& b) { return a == b; }

fs::path system_root() {
  UserDir& u = user_state();
  std::lock_guard lock(u.mutex);
  return u.system_root;
}

}  // namespace

void set_user_dir(fs::path folder) {
  {
    UserDir& u = user_state();
    std::lock_guard lock(u.mutex);
    u.folder = std::move(folder);
  }
  refresh();
}

std::optional<fs::path> user_dir() {
  UserDir& u = user_state();
  std::lock_guard lock(u.mutex);
  return u.folder;
}

void refresh() {
  FoundList& f = found_state();
  std::lock_guard lock(f.mutex);
  f.list.reset();
}

std::shared_ptr<const cms::profile::Profile> bundled(std::string_view id) {
  if (id.size() != 7) return nullptr;
  // Parsed once; fogra47 has no published data here, so its slot stays empty.
  static const std::array<std::shared_ptr<const cms::profile::Profile>, 4> kParsed = [] {
    std::array<std::shared_ptr<const cms::profile::Profile>, 4> out;
    for (std::size_t i = 0; i < kBundledIds.size(); ++i)
      if (auto p = cms::profile::Profile::parse(cms::builtin::stored_printing(kBundledIds[i])))
        out[i] = std::make_shared<const cms::profile::Profile>(std::move(*p));
    return out;
  }();
  for (std::size_t i = 0; i < kBundledIds.size(); ++i)
    if (base::ascii_iequals(id, kBundledIds[i])) return kParsed[i];
  return nullptr;
}

std::optional<std::string> scan(const fs::path& folder, std::vector<Found>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fmt::format("{}: {}", text_of(folder), ec.message());
  std::vector<fs::path> candidates;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (is_candidate(it->path())) candidates.push_back(it->path());
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
  for (const fs::path& path : candidates) {
    std::error_code size_ec;
    const std::uintmax_t size = fs::file_size(path, size_ec);
    if (size_ec || size > kMaxFileBytes) continue;
    auto bytes = color_cmds::read_profile_file(path.native());
    if (!bytes) continue;
    auto profile = cms::profile::Profile::parse(*bytes);
    if (!profile) continue;
    std::string label = trimmed(profile->description);
    if (label.empty()) label = base::utf8::replace_invalid(path.stem().native());
    out.push_back({path, std::move(label), profile->color_space});
  }
  return std::nullopt;
}

std::vector<fs::path> system_folders(const fs::path& root, const char* xdg_data_home, const char* home) {
  std::vector<fs::path> out;
  const fs::path share = root / "usr/share/color/icc";
  out.push_back(share);
  std::error_code ec;
  std::vector<fs::path> subs;
  for (fs::directory_iterator it(share, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec)) subs.push_back(it->path());
  }
  std::sort(subs.begin(), subs.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
  out.insert(out.end(), subs.begin(), subs.end());
  out.push_back(root / "usr/local/share/color/icc");
  if (xdg_data_home && *xdg_data_home) out.push_back(fs::path(xdg_data_home) / "icc");
  if (home && *home) out.push_back(fs::path(home) / ".color/icc");
  return out;
}

std::vector<std::pair<std::string, std::string>> available(const cms::profile::ColorSpace& space) {
  std::vector<std::pair<std::string, std::string>> out;
  std::vector<std::string> used;
  const auto is_used = [&](const std::string& label) { return std::find(used.begin(), used.end(), label) != used.end(); };
  if (space == cms::profile::ColorSpace::Cmyk)
    for (std::string_view id : kBundledIds)
      if (auto p = bundled(id)) {
        out.emplace_back(std::string(id), p->description);
        used.push_back(p->description);
      }

  FoundList& f = found_state();
  std::lock_guard lock(f.mutex);
  if (!f.list) {
    std::vector<Found> list;
    if (auto folder = user_dir()) scan(*folder, list);
    for (const fs::path& folder : system_folders(system_root(), std::getenv("XDG_DATA_HOME"), std::getenv("HOME")))
      scan(folder, list);
    f.list = std::move(list);
  }
  for (const Found& entry : *f.list) {
    if (!same_space(entry.space, space) || is_used(entry.label)) continue;
    out.emplace_back(text_of(entry.path), entry.label);
    used.push_back(entry.label);
  }
  return out;
}

std::optional<std::string> label_for(std::string_view id) {
  if (auto p = bundled(id)) return p->description;
  FoundList& f = found_state();
  std::lock_guard lock(f.mutex);
  if (!f.list) return std::nullopt;
  for (const Found& entry : *f.list)
    if (text_of(entry.path) == id) return entry.label;
  return std::nullopt;
}

std::expected<Imported, std::string> import(const fs::path& source) {
  auto bytes = color_cmds::read_profile_file(source.native());
  if (!bytes) return std::unexpected(fmt::format("{}: {}", text_of(source), bytes.error()));
  auto profile = cms::profile::Profile::parse(*bytes);
  if (!profile) return std::unexpected(fmt::format("{}: not an ICC profile ({})", text_of(source), profile.error().message()));
  const auto folder = user_dir();
  if (!folder) return std::unexpected(std::string("no folder for imported profiles"));
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", text_of(*folder), ec.message()));
  const fs::path name = source.filename();
  if (name.empty()) return std::unexpected(std::string("the profile has no file name"));
  const fs::path destination = *folder / name;
  if (destination != source) {
    // Written beside and renamed over, so that an interrupted import never
    // leaves a truncated profile behind.
    auto written = format::atomic_write(destination, *bytes);
    if (!written) return std::unexpected(fmt::format("{}: {}", text_of(destination), written.error().kind.message()));
  }
  refresh();
  std::string label = trimmed(profile->description);
  if (label.empty()) label = base::utf8::replace_invalid(name.native());
  return Imported{destination, std::move(label), profile->color_space};
}

void set_system_root_for_tests(fs::path root) {
  {
    UserDir& u = user_state();
    std::lock_guard lock(u.mutex);
    u.system_root = std::move(root);
  }
  refresh();
}

void reset_for_tests() {
  {
    UserDir& u = user_state();
    std::lock_guard lock(u.mutex);
    u.folder.reset();
    u.system_root = "/";
  }
  refresh();
}

}  // namespace quorvantis::engine::am_profiles
