#include "quorvantis/ui/app/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "quorvantis/base/utf8.h"

namespace quorvantis::ui::file_open {

namespace {

// The last component when it is a normal name ("" for none).
std::string normal_file_name(std::string_view path) {
  const std::filesystem::path p{std::string(path)};
  const std::filesystem::path name = p.filename();
  const std::string text = name.native();
  if (text.empty() || text == "." || text == "..") return {};
  return text;
}

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string display_name(std::string_view path) {
  const std::string name = normal_file_name(path);
  if (name.empty()) return std::string(path);
  return base::utf8::replace_invalid(name);
}

std::optional<std::string> extension(std::string_view path) {
  const std::string name = normal_file_name(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

std::expected<Bytes, std::string> read_regular_file(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::unexpected("file name contained an unexpected NUL byte");
  // Without O_NONBLOCK, opening a FIFO waits for a writer.
  Descriptor f{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (f.fd < 0) return std::unexpected(errno_text(errno));
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return std::unexpected(errno_text(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(kNotRegular));
  const int flags = ::fcntl(f.fd, F_GETFL);
  if (flags >= 0) ::fcntl(f.fd, F_SETFL, flags & ~O_NONBLOCK);
  Bytes out;
  try {
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    // A file that grew since fstat is still read to its end.
    constexpr std::size_t kStep = 1 << 20;
    for (;;) {
      const std::size_t at = out.size();
      out.resize(at + kStep);
      const ssize_t got = ::read(f.fd, out.data() + at, kStep);
      if (got < 0) {
        out.resize(at);
        if (errno == EINTR) continue;
        return std::unexpected(errno_text(errno));
      }
      out.resize(at + static_cast<std::size_t>(got));
      if (got == 0) break;
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(errno_text(ENOMEM));
  }
  return out;
}

bool is_special_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

std::expected<Bytes, std::string> DroppedFile::read() const {
  if (bytes) return *bytes;
  if (path.empty()) return std::unexpected(std::string("the dropped file has no contents"));
  return read_regular_file(path);
}

std::string dropped_name(const DroppedFile& file) {
  if (!file.path.empty()) {
    const std::string name = normal_file_name(file.path);
    if (!name.empty()) return base::utf8::replace_invalid(name);
  }
  if (!file.name.empty()) return display_name(file.name);
  return "dropped";
}

bool DropTarget::operator==(const DropTarget& o) const {
  if (value.index() != o.value.index()) return false;
  if (const Tab* a = std::get_if<Tab>(&value)) return a->position == std::get<Tab>(o.value).position;
  return true;
}

DropTarget drop_target_at(const DropAreas& areas, std::optional<Vec2> pointer, bool covered, bool has_active_document) {
  if (!pointer || covered) return DropTarget{DropTarget::NewDocument{}};
  const Vec2 p = *pointer;
  auto inside = [&](const Rect& r) { return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y; };
  if (areas.tab_strip && inside(*areas.tab_strip)) {
    for (const auto& [rect, index] : areas.tabs)
      if ((rect.min.x + rect.max.x) * 0.5f >= p.x) return DropTarget{DropTarget::Tab{index}};
    return DropTarget{DropTarget::Tab{areas.tabs.empty() ? 0 : areas.tabs.back().second + 1}};
  }
  if (has_active_document && areas.canvas && inside(*areas.canvas)) return DropTarget{DropTarget::Place{}};
  return DropTarget{DropTarget::NewDocument{}};
}

}  // namespace quorvantis::ui::file_open
