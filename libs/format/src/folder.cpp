// Folder bundles: QorvixWriter::save_dir.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <set>

#include "quorvantis/base/utf8.h"
#include "quorvantis/format/atomic.h"
#include "quorvantis/format/writer.h"

namespace quorvantis::format::store {
namespace {

namespace fs = std::filesystem;

FormatError io_error(int err, const std::string& what) {
  IoError e = IoError::from_errno(err);
  e.text = what + ": " + e.text;
  return FormatError::io(std::move(e));
}

FormatError io_error(const std::error_code& ec, const std::string& what) {
  return FormatError::io(IoError{std::error_code(ec.value(), std::generic_category()), what + ": " + ec.message()});
}

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

std::expected<void, FormatError> list_objects(const fs::path& folder, std::string_view sub,
                                              std::set<std::string>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder / sub, ec);
  if (ec) return std::unexpected(io_error(ec, "cannot list the folder " + (folder / sub).string()));
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    std::string name = base::utf8::replace_invalid(it->path().filename().native());
    if (name.ends_with(".zst")) out.insert(std::string(sub) + "/" + name);
  }
  if (ec) return std::unexpected(io_error(ec, "cannot list the folder " + (folder / sub).string()));
  return {};
}

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

enum class Check : std::uint8_t { Keep, Write };

// Reads the file at `path` and compares its content with the object's. Keep
// records what it verified in `verified`.
std::expected<Check, FormatError> verify(const fs::path& path, const std::string& rel, const Object& object,
                                         bool on_disk, std::uint64_t generation,
                                         std::unordered_map<std::string, Verified>& verified) {
  if (!on_disk) return Check::Write;
  // Not blocking: a pipe in the object's place is rewritten, not waited on.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Check::Write;
    return std::unexpected(io_error(errno, "cannot open " + path.string()));
  }
  FdCloser closer{fd};
  struct ::stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(io_error(errno, "cannot query " + path.string()));
  if (!S_ISREG(st.st_mode)) return Check::Write;
  const std::uint64_t n = object.bytes().size();
  const std::uint64_t bound = add_sat(add_sat(n, n / 8), 4096);
  if (static_cast<std::uint64_t>(st.st_size) > bound) return Check::Write;

  Bytes stored(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), bound) + 1));
  std::size_t got = 0;
  while (got < stored.size()) {
    ssize_t r = ::read(fd, stored.data() + got, stored.size() - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error(errno, "cannot read " + path.string()));
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  if (got > bound) return Check::Write;
  stored.resize(got);
  if (!object.matches_content_hash(stored, rel)) return Check::Write;
  if (auto sig = signature_of(st)) verified[rel] = Verified{generation, *sig};
  return Check::Keep;
}

}  // namespace

std::expected<SaveStats, FormatError> QorvixWriter::save_dir(const doc::Document& doc, const fs::path& folder,
                                                             const SaveOptions& options,
                                                             const BeforeManifest& before_manifest) {
  auto prepared = prepare(doc, options);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  Prepared& p = *prepared;
  SaveStats stats = p.stats;

  for (const char* sub : {"tiles", "blobs", "composite"}) {
    std::error_code ec;
    fs::create_directories(folder / sub, ec);
    if (ec) return std::unexpected(io_error(ec, "cannot create the folder " + (folder / sub).string()));
  }

  std::error_code ec;
  fs::path root = fs::canonical(folder, ec);
  if (ec) return std::unexpected(io_error(ec, "cannot resolve the folder " + folder.string()));
  if (!verification_ || verification_->root != root) {
    verification_ = DirectoryVerificationCache{root, {}, 0};
    // Once per writer and folder: what saves killed before this one left.
    for (const char* sub : {"", "tiles", "blobs", "composite"}) (void)remove_stale_temp_files_in(folder / sub);
  }
  DirectoryVerificationCache& cache = *verification_;

  std::set<std::string> on_disk;
  if (auto ok = list_objects(folder, "tiles", on_disk); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = list_objects(folder, "blobs", on_disk); !ok) return std::unexpected(std::move(ok.error()));

  if (cache.generation != UINT64_MAX) ++cache.generation;
  const std::uint64_t g = cache.generation;

  // The trusted files verified longest ago, up to the budget, at least one.
  std::set<std::string> rechecks;
  if (recheck_budget > 0 && !cache.verified.empty()) {
    std::vector<std::pair<std::uint64_t, const std::string*>> order;
    for (const auto& [rel, v] : cache.verified)
      if (p.objects.contains(rel)) order.emplace_back(v.last_verified, &rel);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first < b.first : *a.second < *b.second;
    });
    std::uint64_t total = 0;
    for (const auto& [when, rel] : order) {
      total = add_sat(total, cache.verified.at(*rel).signature.len);
      if (!rechecks.empty() && total > recheck_budget) break;
      rechecks.insert(*rel);
    }
  }

  for (const auto& [rel, object] : p.objects) {
    const fs::path path = folder / rel;
    auto sig = path_signature(path);
    if (!sig) return std::unexpected(std::move(sig.error()));
    const bool listed = on_disk.contains(rel);

    Check check = Check::Write;
    auto verify_now = [&]() -> std::expected<Check, FormatError> {
      return verify(path, rel, object, listed, g, cache.verified);
    };
    if (rechecks.contains(rel)) {
      if (!on_disk.empty()) {
        auto c = verify_now();
        if (!c) return std::unexpected(std::move(c.error()));
        check = *c;
      }
    } else {
      auto it = cache.verified.find(rel);
      const bool trusted = *sig && it != cache.verified.end() && it->second.signature == **sig;
      if (on_disk.empty()) {
        check = Check::Write;
      } else if (listed && trusted) {
        check = Check::Keep;
      } else {
        auto c = verify_now();
        if (!c) return std::unexpected(std::move(c.error()));
        check = *c;
      }
    }

    if (check == Check::Keep) {
      if (object.is_tile()) ++stats.tiles_reused;
      continue;
    }
    Bytes packed;
    try {
      packed = compress(object.bytes());
    } catch (const std::exception& e) {
      return std::unexpected(FormatError::io(
          IoError::with_text(std::errc::io_error, "cannot compress " + path.string() + ": " + e.what())));
    }
    if (auto ok = atomic_write(path, packed, Links::Replace); !ok) return std::unexpected(FormatError::io(ok.error()));
    auto written = path_signature(path);
    if (!written) return std::unexpected(std::move(written.error()));
    if (*written)
      cache.verified[rel] = Verified{g, **written};
    else
      cache.verified.erase(rel);
    ++(object.is_tile() ? stats.tiles_written : stats.blobs_written);
  }

  bool has_thumb = false;
  bool has_composite = false;
  for (const auto& [name, bytes] : p.extras) {
    has_thumb |= name == manifest::kThumbnailEntry;
    has_composite |= name == manifest::kCompositeEntry;
    if (auto ok = atomic_write(folder / name, bytes, Links::Replace); !ok)
      return std::unexpected(FormatError::io(ok.error()));
  }
  if (!has_thumb) ::unlink((folder / manifest::kThumbnailEntry).c_str());
  if (!has_composite) ::unlink((folder / manifest::kCompositeEntry).c_str());

  auto manifest_bytes = std::span(reinterpret_cast<const std::uint8_t*>(p.manifest.data()), p.manifest.size());
  if (before_manifest)
    if (auto ok = before_manifest(manifest_bytes); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = atomic_write(folder / "manifest.json", manifest_bytes, Links::Replace); !ok)
    return std::unexpected(FormatError::io(ok.error()));

  // The new manifest is in place: what it does not name can go. A file that
  // is already gone is what was wanted; one that stays is reported and
  // removed by a later save.
  for (const std::string& rel : on_disk) {
    if (p.objects.contains(rel)) continue;
    const fs::path path = folder / rel;
    if (::unlink(path.c_str()) == 0) {
      ++stats.removed;
      cache.verified.erase(rel);
    } else if (errno == ENOENT) {
      cache.verified.erase(rel);
    } else {
      stats.warnings.push_back("could not remove the unused object " + path.string() + ": " +
                               IoError::from_errno(errno).text);
    }
  }
  return stats;
}

}  // namespace quorvantis::format::store
