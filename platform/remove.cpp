#include "platform/remove.h"

#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pel_platform {
namespace {

Status os_failure(int error_number) { return unexpected(files::os_error_text(error_number)); }

}  // namespace

// Here the folder decides whether a name may go; a file's own mode refuses it only where a file
// system maps a read-only attribute onto the owner-write bit. So the bit is added only when the
// folder lets us remove names, only to the refused file itself (a link has no mode of its own,
// and what it leads to lies elsewhere), and it is taken back when the removal still fails.
Status remove_file_forced(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) == 0) return {};
    const int removal_error = errno;
    if (removal_error != EACCES && removal_error != EPERM) return os_failure(removal_error);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode) ||
        (st.st_mode & S_IWUSR))
        return os_failure(removal_error);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return os_failure(removal_error);
    // Never through a link, should one have taken the name since the lstat.
    const mode_t mode = st.st_mode & 07777;
    if (::fchmodat(AT_FDCWD, path.c_str(), mode | S_IWUSR, AT_SYMLINK_NOFOLLOW) != 0)
        return os_failure(removal_error);
    if (::unlink(path.c_str()) == 0) return {};
    const int retry_error = errno;
    (void)!::fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW);
    return os_failure(retry_error);
}

}  // namespace pel_platform
