#include "app_dirs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quorvantis/base/log.h"

namespace quorvantis::app::app_dirs {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view kTarget = "ambrelune::app_dirs";
constexpr const char* kMarkers[] = {"portable.txt", "Ambrelune.portable"};

std::optional<fs::path> non_empty(const Inputs& in, const char* name) {
  auto v = in.env(name);
  if (!v || v->empty()) return std::nullopt;
  return fs::path(*v);
}
}  // namespace

std::string_view mode_name(Mode mode) {
  switch (mode) {
    case Mode::Override: return "Override";
    case Mode::Portable: return "Portable";
    case Mode::Platform: return "Platform";
  }
  return "?";
}

std::error_code write_test(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return ec;
  const fs::path probe = folder / (".write-test-" + std::to_string(::getpid()));
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return {errno, std::system_category()};
  ::close(fd);
  fs::remove(probe, ec);
  return {};
}

Inputs process_inputs() {
  Inputs in;
  in.env = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) in.program_folder = exe.parent_path();
  in.write_test = write_test;
  return in;
}

DataDir resolve(const Inputs& in) {
  if (auto dir = non_empty(in, "QUORVANTIS_CONFIG_DIR")) return {*dir, std::nullopt, Mode::Override};
  std::optional<fs::path> user;
  if (auto xdg = non_empty(in, "XDG_CONFIG_HOME"))
    user = *xdg / "Ambrelune";
  else if (auto home = non_empty(in, "HOME"))
    user = *home / ".config" / "Ambrelune";
  if (in.program_folder) {
    for (const char* name : kMarkers) {
      const fs::path marker = *in.program_folder / name;
      std::error_code ec;
      if (!fs::is_regular_file(marker, ec)) continue;
      const fs::path portable = *in.program_folder / kPortableFolder;
      const std::error_code err = in.write_test(portable);
      if (!err) return {portable, std::nullopt, Mode::Portable};
      std::string warning = "portable mode (" + marker.string() + " found) but " + portable.string() +
                            " isn't writable (" + err.message() + "); settings are kept in " +
                            (user ? user->string() : std::string("nowhere (no user folder found)")) + " instead";
      return {user, std::move(warning), Mode::Platform};
    }
  }
  return {user, std::nullopt, Mode::Platform};
}

const DataDir& current() {
  static const DataDir dir = [] {
    DataDir d = resolve(process_inputs());
    if (d.warning) {
      base::log::warn(kTarget, *d.warning);
      std::fprintf(stderr, "quorvantis: %s\n", d.warning->c_str());
    }
    base::log::write(base::log::Level::Info, kTarget,
                     "settings directory (" + std::string(mode_name(d.mode)) +
                         "): " + (d.path ? "\"" + d.path->string() + "\"" : std::string("none")));
    return d;
  }();
  return dir;
}

std::optional<fs::path> file(std::string_view name) {
  const DataDir& d = current();
  if (!d.path) return std::nullopt;
  return *d.path / name;
}

}  // namespace quorvantis::app::app_dirs
