#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "quorvantis/base/json.h"
#include "quorvantis/base/text.h"
#include "quorvantis/cms/builtin.h"
#include "quorvantis/cms/intent.h"
#include "quorvantis/engine/am_profiles.h"
#include "quorvantis/engine/color_cmds.h"
#include "quorvantis/format/file_read.h"

namespace quorvantis::engine::color_cmds {

namespace builtin = cms::builtin;
using cms::profile::ColorSpace;
using cms::profile::Profile;
using color::ColorMode;

namespace {

bool profile_id_equal(std::string_view a, std::string_view b) {
  return base::ascii_iequals(a, b);
}

bool profile_id_ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && profile_id_equal(s.substr(s.size() - suffix.size()), suffix);
}

std::string joined_profile_ids(std::span<const std::string_view> ids) {
  std::string out;
  for (std::string_view id : ids) {
    if (!out.empty()) out += ", ";
    out += id;
  }
  return out;
}

builtin::Builtin default_builtin_of(ColorMode mode) {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
      return builtin::Builtin::Sgray;
    case ColorMode::Cmyk:
      return builtin::Builtin::CoatedCmyk;
    case ColorMode::Lab:
      return builtin::Builtin::LabD50;
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel:
      break;
  }
  return builtin::Builtin::Srgb;
}

ProfilePtr fresh_builtin_copy(builtin::Builtin b) { return std::make_shared<const Profile>(*builtin::profile(b)); }

struct ProfileCacheEntry {
  std::weak_ptr<const std::vector<std::uint8_t>> buffer;
  ProfilePtr profile;
};

std::mutex g_profile_cache_mutex;
std::vector<ProfileCacheEntry> g_profile_cache;

void prune_profile_cache_locked() {
  std::erase_if(g_profile_cache, [](const ProfileCacheEntry& e) { return e.buffer.expired(); });
}

}  // namespace

ProfilePtr stock_profile(std::string_view id) {
  static const std::array<ProfilePtr, std::size(kStockIds)> profiles = [] {
    std::array<ProfilePtr, std::size(kStockIds)> a;
    // A printing condition without carried data stands in as the coated CMYK built-in.
    for (std::size_t i = 0; i < a.size(); ++i) {
      a[i] = am_profiles::bundled(kStockIds[i]);
      if (!a[i]) a[i] = fresh_builtin_copy(builtin::Builtin::CoatedCmyk);
    }
    return a;
  }();
  for (std::size_t i = 0; i < std::size(kStockIds); ++i)
    if (profile_id_equal(id, kStockIds[i])) return profiles[i];
  return nullptr;
}

ColorSpace space_of_mode(ColorMode mode) {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
      return ColorSpace::Gray;
    case ColorMode::Cmyk:
      return ColorSpace::Cmyk;
    case ColorMode::Lab:
      return ColorSpace::Lab;
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel:
      break;
  }
  return ColorSpace::Rgb;
}

ProfilePtr working_profile(ColorMode mode) { return fresh_builtin_copy(default_builtin_of(mode)); }

std::expected<std::vector<std::uint8_t>, std::string> read_profile_file(const std::string& path) {
  // Non-blocking, so that a FIFO or a device cannot hold the caller on open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(format::IoError::from_errno(errno).text);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(format::IoError::from_errno(errno).text);
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  if (static_cast<std::uint64_t>(st.st_size) > kMaxProfileFileBytes)
    return std::unexpected(std::string("larger than 64 MiB"));
  // Read through the descriptor already checked, so that the path cannot be
  // swapped for something else in between.
  auto bytes = format::read_file_up_to("/proc/self/fd/" + std::to_string(fd), kMaxProfileFileBytes, format::kReadChunk);
  if (!bytes) return std::unexpected(std::move(bytes.error().text));
  if (bytes->size() > kMaxProfileFileBytes) return std::unexpected(std::string("larger than 64 MiB"));
  return std::move(*bytes);
}

std::expected<ProfilePtr, EngineError> resolve_profile(std::string_view id, const doc::Document* document,
                                                       std::optional<ColorMode> mode) {
  if (id == "working" || id == "default")
    return working_profile(mode ? *mode : document ? document->mode : ColorMode::Rgb);
  if (id == "document") {
    if (!document) return std::unexpected(EngineError::NoDocument{});
    return document_profile(*document);
  }
  if (id == "workingRgb" || id == "working-rgb") return working_profile(ColorMode::Rgb);
  if (id == "workingCmyk" || id == "working-cmyk") return working_profile(ColorMode::Cmyk);
  if (id == "workingGray" || id == "working-gray") return working_profile(ColorMode::Grayscale);
  if (auto b = builtin::from_id(id)) return fresh_builtin_copy(*b);
  if (ProfilePtr stock = stock_profile(id)) return stock;
  const bool path = profile_id_ends_with(id, ".icc") || profile_id_ends_with(id, ".icm") ||
                    id.find('/') != std::string_view::npos || id.find('\\') != std::string_view::npos;
  if (path) {
    auto bytes = read_profile_file(std::string(id));
    if (!bytes) return std::unexpected(failed("cannot read profile `" + std::string(id) + "`: " + bytes.error()));
    auto parsed = Profile::parse(*bytes);
    if (!parsed) return std::unexpected(cms_err(parsed.error()));
    return std::make_shared<const Profile>(std::move(*parsed));
  }
  return std::unexpected(failed("unknown profile `" + std::string(id) + "` (built-ins: " + joined_profile_ids(kBuiltinIds) + ", " +
                                joined_profile_ids(kStockIds) + ", or a path to an .icc file)"));
}

ProfilePtr document_profile(const doc::Document& document) {
  if (document.icc_profile) {
    auto p = profile_from_bytes(document.icc_profile.ptr());
    if (p && (*p)->color_space == space_of_mode(document.mode)) return *p;
  }
  return working_profile(document.mode);
}

ProfilePtr composite_profile(const doc::Document& document) {
  switch (document.mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: {
      if (auto rgb = document_profile(document)->gray_as_rgb()) return std::make_shared<const Profile>(std::move(*rgb));
      if (auto rgb = builtin::profile(builtin::Builtin::Sgray)->gray_as_rgb())
        return std::make_shared<const Profile>(std::move(*rgb));
      return fresh_builtin_copy(builtin::Builtin::Srgb);
    }
    case ColorMode::Cmyk:
    case ColorMode::Lab:
      return fresh_builtin_copy(builtin::Builtin::Srgb);
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel:
      break;
  }
  return document_profile(document);
}

cms::CmsResult<ProfilePtr> profile_from_bytes(const std::shared_ptr<const std::vector<std::uint8_t>>& bytes) {
  {
    std::lock_guard lock(g_profile_cache_mutex);
    prune_profile_cache_locked();
    for (const ProfileCacheEntry& e : g_profile_cache)
      if (e.buffer.lock() == bytes) return e.profile;
  }
  auto parsed = Profile::parse(*bytes);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  ProfilePtr profile = std::make_shared<const Profile>(std::move(*parsed));
  std::lock_guard lock(g_profile_cache_mutex);
  g_profile_cache.push_back({bytes, profile});
  return profile;
}

std::size_t profile_cache_entries() {
  std::lock_guard lock(g_profile_cache_mutex);
  prune_profile_cache_locked();
  return g_profile_cache.size();
}

void reset_profile_cache() {
  std::lock_guard lock(g_profile_cache_mutex);
  g_profile_cache.clear();
}

EngineError cms_err(const cms::CmsError& error) { return failed("colour management: " + error.message()); }

namespace {

std::expected<ProfilePtr, std::string> resolve_profile_text(std::string_view id, ColorMode mode) {
  auto p = resolve_profile(id, nullptr, mode);
  if (!p) return std::unexpected(p.error().message());
  return std::move(*p);
}

std::expected<void, std::string> check_working_space(std::string_view id, ColorMode mode) {
  auto p = resolve_profile_text(id, mode);
  if (!p) return std::unexpected(std::move(p.error()));
  const ColorSpace want = space_of_mode(mode);
  if ((*p)->color_space != want)
    return std::unexpected("working space `" + std::string(id) + "` is " + debug_name((*p)->color_space) + ", not " +
                           debug_name(want));
  return {};
}

}  // namespace

std::expected<void, std::string> validate_settings(const ColorSettings& s) {
  if (auto r = check_working_space(s.working_rgb, ColorMode::Rgb); !r) return r;
  if (auto r = check_working_space(s.working_cmyk, ColorMode::Cmyk); !r) return r;
  if (auto r = check_working_space(s.working_gray, ColorMode::Grayscale); !r) return r;
  if (s.monitor_profile != "auto" && !s.monitor_profile.empty()) {
    auto p = resolve_profile_text(s.monitor_profile, ColorMode::Rgb);
    if (!p) return std::unexpected(std::move(p.error()));
    if ((*p)->color_space != ColorSpace::Rgb)
      return std::unexpected("monitor profile `" + s.monitor_profile + "` is " + debug_name((*p)->color_space) +
                             ", not RGB");
  }
  if (!cms::parse_intent(s.intent))
    return std::unexpected("unknown intent `" + s.intent + "` (perceptual|relative|saturation|absolute)");
  return {};
}

std::expected<void, std::string> set_settings_path(ColorSettings& settings, std::string_view path,
                                                   const base::json::Value& value) {
  base::json::Value whole = settings_to_json(settings);
  if (path == "colorSettings") {
    whole = value;
  } else if (path.starts_with("colorSettings.")) {
    whole[std::string(path.substr(std::string_view("colorSettings.").size()))] = value;
  } else {
    return std::unexpected("unknown preference `" + std::string(path) + "`");
  }
  auto read = settings_from_json(whole);
  if (!read) return std::unexpected(std::move(read.error()));
  if (auto ok = validate_settings(*read); !ok) return ok;
  settings = std::move(*read);
  apply_text_gamma(settings);
  return {};
}

}  // namespace quorvantis::engine::color_cmds
