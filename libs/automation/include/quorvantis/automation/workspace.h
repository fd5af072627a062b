#pragma once
// The folders granted to automation, and the checks on engine commands that
// automation runs.
//
// Automation names files only by relative paths below a read root and a
// write root, opened once at start-up. Every resolution, symbolic links
// included, stays below the root's handle (openat2 with RESOLVE_BENEATH,
// or a component walk where the system lacks it). Reads never block on a
// FIFO or device and refuse files over 64 MiB; writes go to an exclusive
// temporary file beside the target, are flushed, renamed into place, and the
// folder is flushed after them.
//
// The workspace is shared read-only; copies share the handles, which close
// with the last copy. The services call it on the UI thread.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/automation/error.h"
#include "quorvantis/base/json_fwd.h"
#include "quorvantis/engine/errors.h"

namespace quorvantis::automation {

// An open folder (read-only, directory-only), closed with its last holder.
class DirHandle {
 public:
  explicit DirHandle(int fd) : fd_(fd) {}
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;
  ~DirHandle();
  int fd() const { return fd_; }

 private:
  int fd_;
};
using SharedDir = std::shared_ptr<const DirHandle>;

struct AuthorizedWorkspace {
  SharedDir read_root;
  SharedDir write_root;

  // Opens the read root, then the write root; the first failure is returned.
  static std::expected<AuthorizedWorkspace, AutomationError> create(const std::optional<std::string>& read_root,
                                                                    const std::optional<std::string>& write_root);

  std::expected<std::vector<std::uint8_t>, AutomationError> read(std::string_view path) const;
  std::expected<void, AutomationError> write(std::string_view path, std::span<const std::uint8_t> bytes) const;
  // The same, the file's bytes given as pieces written one after another.
  std::expected<void, AutomationError> write_pieces(std::string_view path,
                                                    std::span<const std::span<const std::uint8_t>> pieces) const;
};

namespace workspace {

inline constexpr std::uint64_t kReadLimit = 67'108'864;

std::expected<SharedDir, AutomationError> open_root(const std::optional<std::string>& path, std::string_view label);
// The path unchanged, or the first rule it breaks.
std::expected<std::string_view, AutomationError> relative_path(std::string_view path);

AutomationError path_error(std::string_view reason, std::string_view path);
AutomationError file_error(std::string_view operation, std::string_view path, int error);

// How open_beneath confines a path.
enum class Resolver : std::uint8_t { System = 0, Walk = 1 };
// Opens `path` relative to the folder `dir`, never resolving outside it;
// RESOLVE_NO_MAGICLINKS applies too. System uses openat2 and falls back on
// Walk when the kernel lacks it. The descriptor, or the errno.
std::expected<int, int> open_beneath(int dir, std::string_view path, int flags, unsigned mode,
                                     Resolver resolver = Resolver::System);

// --- Checks on engine commands, pure functions of the id and parameters.

// "automation command `{}` uses ambient filesystem paths and is disabled;
// use capability-scoped document methods"
std::string refusal_text(std::string_view id);

// Which row of the policy table decides an id; none when only the final
// "any other id is allowed" does.
std::optional<std::string_view> deciding_rule(std::string_view id);

std::expected<void, AutomationError> authorize_engine_command(std::string_view id, const base::json::Value& params);
// The same, then ids under "image.mode." refused too; the shape of the
// session's authorisation hook.
std::expected<void, engine::EngineError> authorize_desktop_engine_step(std::string_view id,
                                                                      const base::json::Value& params);
bool preference_uses_ambient_filesystem(std::string_view path);

}  // namespace workspace
}  // namespace quorvantis::automation
