#include "quorvantis/automation/error.h"

#include <cerrno>
#include <system_error>

namespace quorvantis::automation {

std::string system_text(int error) { return std::system_category().message(error); }

std::string_view error_kind_name(int error) {
  switch (error) {
    case ENOENT: return "NotFound";
    case EACCES:
    case EPERM: return "PermissionDenied";
    case EEXIST: return "AlreadyExists";
    case ENOTDIR: return "NotADirectory";
    case EISDIR: return "IsADirectory";
    case ENOTEMPTY: return "DirectoryNotEmpty";
    case ELOOP: return "FilesystemLoop";
    case EXDEV: return "CrossesDevices";
    case ENOSPC: return "StorageFull";
    case EDQUOT: return "FilesystemQuotaExceeded";
    case EROFS: return "ReadOnlyFilesystem";
    case EFBIG: return "FileTooLarge";
    case EBUSY:
    case ETXTBSY: return "ResourceBusy";
    case ENAMETOOLONG: return "InvalidFilename";
    case EINVAL: return "InvalidInput";
    case EINTR: return "Interrupted";
    case ETIMEDOUT: return "TimedOut";
    case EAGAIN: return "WouldBlock";
    case ENOMEM: return "OutOfMemory";
    case ENOSYS: return "Unsupported";
    case EMLINK: return "TooManyLinks";
    default: return "Other";
  }
}

}  // namespace quorvantis::automation
