#include "startup_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "quorvantis/base/json.h"
#include "quorvantis/base/log.h"
#include "quorvantis/base/text.h"

namespace quorvantis::app::startup_files {
namespace fs = std::filesystem;

namespace {
std::string sys_error(int err) { return std::error_code(err, std::system_category()).message(); }
// A tree parsed from outside text may nest deeper than the check allows, so
// that the check (not the parser) reports it.
constexpr std::size_t kParseDepth = 256;
}  // namespace

std::optional<base::json::Value> parse_outside(std::string_view text, std::size_t max_depth) {
  auto v = base::json::parse(text, max_depth);
  if (!v) return std::nullopt;
  return std::move(*v);
}

std::expected<LogFile, std::string> open_rotated_log(const fs::path& logs) {
  auto failed = [&](int err) { return std::unexpected(logs.string() + ": " + sys_error(err)); };
  std::error_code ec;
  fs::create_directories(logs, ec);
  if (ec) return failed(ec.value());
  const std::pair<const char*, const char*> moves[] = {{"quorvantis.1.log", "quorvantis.2.log"},
                                                      {"quorvantis.log", "quorvantis.1.log"}};
  for (const auto& [from, to] : moves)
    if (::rename((logs / from).c_str(), (logs / to).c_str()) != 0 && errno != ENOENT) return failed(errno);
  const fs::path path = logs / "quorvantis.log";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return failed(errno);
  return LogFile{fd, path};
}

std::expected<FirstPrefs, std::string> write_first_prefs(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0) return FirstPrefs::Present;
  // Unreadable metadata is not proof of absence: leave whatever is there.
  if (errno != ENOENT) return FirstPrefs::Present;
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return FirstPrefs::Present;
    return std::unexpected(sys_error(errno));
  }
  std::string_view rest = kFirstPrefs;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      return std::unexpected(sys_error(err));
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) return std::unexpected(sys_error(errno));
  return FirstPrefs::Written;
}

std::optional<std::string> floats_sane(const base::json::Value& tree, std::size_t depth) {
  if (depth > kMaxStateDepth) return "nested too deeply";
  if (tree.is_number_float()) {
    const double v = tree.get<double>();
    if (!std::isfinite(v) || std::fabs(v) > 1'000'000.0) return "value " + base::float_debug(v);
    return std::nullopt;
  }
  if (tree.is_object() || tree.is_array())
    for (const auto& child : tree)
      if (auto problem = floats_sane(child, depth + 1)) return problem;
  return std::nullopt;
}

const base::json::Value* field(const base::json::Value& tree, std::string_view key) {
  if (!tree.is_object()) return nullptr;
  auto it = tree.find(std::string(key));
  return it == tree.end() ? nullptr : &*it;
}

std::optional<std::string> window_state_problem(std::string_view text) {
  auto root = parse_outside(text, kParseDepth);
  if (!root || !root->is_object()) return std::nullopt;
  for (auto it = root->begin(); it != root->end(); ++it) {
    // An entry is a tree of its own, or a text holding one.
    base::json::Value tree = it.value();
    if (tree.is_string()) {
      auto inner = parse_outside(tree.get<std::string>(), kParseDepth);
      if (!inner) continue;
      tree = std::move(*inner);
    }
    if (auto problem = floats_sane(tree)) return it.key() + ": " + *problem;
    if (it.key() != kToolkitEntry) continue;
    const base::json::Value* options = field(tree, "options");
    const base::json::Value* zoom = options ? field(*options, "zoom_factor") : nullptr;
    if (zoom && zoom->is_number_float()) {
      const double z = zoom->get<double>();
      if (!(z >= 0.1 && z <= 10.0)) return it.key() + ": zoom factor " + base::float_debug(z);
    }
  }
  return std::nullopt;
}

bool check_window_state(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  const auto problem = window_state_problem(ss.str());
  if (!problem) return false;
  constexpr std::string_view kTarget = "ambrelune::ui_state";
  base::log::warn(kTarget, "ignoring saved window layout " + file.string() + ": " + *problem);
  std::error_code ec;
  if (!fs::remove(file, ec) && ec) {
    base::log::warn(kTarget, "could not remove " + file.string() + ": " + ec.message());
    return false;
  }
  return true;
}

}  // namespace quorvantis::app::startup_files
