#include "quorvantis/platform/clipboard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fmt/format.h>

#include "quorvantis/base/log.h"
#include "quorvantis/base/memory.h"
#include "quorvantis/base/utf8.h"
#include "quorvantis/codecs/decode.h"
#include "quorvantis/codecs/encode.h"
#include "quorvantis/codecs/format.h"
#include "quorvantis/codecs/image.h"

namespace quorvantis::platform::clipboard {
namespace {

constexpr std::string_view kLogTarget = "ambrelune::services";
constexpr std::size_t kSniffBytes = 256;
constexpr std::string_view kPng = "image/png";
constexpr std::string_view kUriList = "text/uri-list";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads up to `size` bytes from `offset`; fewer when the file is shorter.
std::optional<Bytes> read_at(int fd, std::uint64_t offset, std::size_t size) {
  Bytes out(size);
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd, out.data() + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

std::optional<ui::ClipboardImage> image_from_file(const std::string& path) {
  // Never opened unless it is a regular file, and then without waiting, so
  // that a FIFO or a device named by the list cannot hold the interface.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  auto head = read_at(fd.get(), 0, kSniffBytes);
  if (!head) return std::nullopt;
  auto format = codecs::detect(*head);
  if (!format) return std::nullopt;
  if (*format == codecs::Format::Tga && codecs::from_extension(path) != codecs::Format::Tga) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (auto room = base::check_allocation(size); !room) {
    base::log::warn(kLogTarget, fmt::format("skipped the copied file {}: it {}", path, room.error().message()));
    return std::nullopt;
  }
  auto bytes = read_at(fd.get(), 0, static_cast<std::size_t>(size));
  if (!bytes) return std::nullopt;
  auto image = codecs::decode(*bytes);
  if (!image) return std::nullopt;
  return ui::ClipboardImage{image->width, image->height, image->to_rgba8()};
}

std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) out.emplace_back(line);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
  }
  return out;
}

}  // namespace

Tool pick_tool(ProcessRunner& runner) {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland && runner.has_program("wl-paste")) return Tool::WlClipboard;
  return Tool::Xclip;
}

std::vector<std::string> paths_from_uri_list(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& line : lines(text)) {
    if (line.starts_with('#')) continue;
    std::string_view uri = line;
    if (uri.starts_with("file://")) {
      uri.remove_prefix(7);
      // "file:///p" and "file://localhost/p" name local files; other hosts do not.
      if (uri.starts_with("localhost/")) uri.remove_prefix(9);
      if (!uri.starts_with('/')) continue;
      out.push_back(percent_decode(uri));
    } else if (uri.starts_with('/')) {
      out.emplace_back(uri);  // a plain path, as some programs put it
    }
  }
  return out;
}

std::optional<ui::ClipboardImage> image_from_files(std::span<const std::string> paths) {
  for (const auto& path : paths)
    if (auto image = image_from_file(path)) return image;
  return std::nullopt;
}

std::optional<std::vector<std::string>> Clipboard::targets() {
  std::vector<std::string> argv;
  if (tool_ == Tool::Xclip)
    argv = {"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"};
  else
    argv = {"wl-paste", "--list-types"};
  auto r = runner_->run(argv, {}, RunOptions{});
  if (!r || r->status != 0) return std::nullopt;
  return lines(std::string_view(reinterpret_cast<const char*>(r->output.data()), r->output.size()));
}

std::optional<Bytes> Clipboard::read_target(std::string_view type) {
  std::vector<std::string> argv;
  if (tool_ == Tool::Xclip)
    argv = {"xclip", "-selection", "clipboard", "-o", "-t", std::string(type)};
  else
    argv = {"wl-paste", "--no-newline", "--type", std::string(type)};
  auto r = runner_->run(argv, {}, RunOptions{});
  if (!r || r->status != 0) return std::nullopt;
  return std::move(r->output);
}

std::optional<ui::ClipboardImage> Clipboard::get_image() {
  if (busy_) return std::nullopt;
  busy_ = true;
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{busy_};

  auto types = targets();
  if (!types) return std::nullopt;
  auto has = [&](std::string_view t) {
    for (const auto& x : *types)
      if (x == t) return true;
    return false;
  };
  if (has(kUriList)) {
    if (auto list = read_target(kUriList)) {
      auto paths = paths_from_uri_list(std::string_view(reinterpret_cast<const char*>(list->data()), list->size()));
      if (auto image = image_from_files(paths)) return image;
    }
  }
  if (!has(kPng)) return std::nullopt;
  auto png = read_target(kPng);
  if (!png) return std::nullopt;
  auto image = codecs::decode(*png);
  if (!image) return std::nullopt;
  return ui::ClipboardImage{image->width, image->height, image->to_rgba8()};
}

ui::TextResult Clipboard::set_image(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
  if (busy_) return std::unexpected(std::string("clipboard is busy"));
  busy_ = true;
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{busy_};

  auto image = codecs::Image::from_raw(width, height, codecs::ChannelLayout::Rgba, codecs::SampleType::U8,
                                       Bytes(rgba.begin(), rgba.end()));
  if (!image) return std::unexpected(image.error().text());
  codecs::EncodeOptions fast;
  fast.png_compression = 1;
  auto png = codecs::encode(*image, codecs::Format::Png, fast);
  if (!png) return std::unexpected(png.error().text());
  std::vector<std::string> argv;
  if (tool_ == Tool::Xclip)
    argv = {"xclip", "-selection", "clipboard", "-i", "-t", std::string(kPng)};
  else
    argv = {"wl-copy", "--type", std::string(kPng)};
  // The program stays behind to serve the selection, holding its output.
  RunOptions options;
  options.capture_output = false;
  auto r = runner_->run(argv, *png, options);
  if (!r) return std::unexpected(r.error());
  if (r->status != 0) return std::unexpected(fmt::format("`{}` failed with exit status {}", argv[0], r->status));
  return {};
}

}  // namespace quorvantis::platform::clipboard
