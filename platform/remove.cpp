#include "platform/remove.h"

#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pel_platform {

// Here the folder decides whether a name may go; a file's own mode refuses it only where a file
// system maps a read-only attribute onto the owner-write bit. So the bit is added only when the
// folder lets us remove names, only to the refused file itself (a link has no mode of its own,
// and what it leads to lies elsewhere), and it is taken back when the removal still fails.
Expected<void, int> remove_entry_forced(const SystemCalls& calls, int dir, const char* name) {
    if (calls.unlinkat(dir, name, 0) == 0) return {};
    const int removal_error = errno;
    if (removal_error != EACCES && removal_error != EPERM) return unexpected(removal_error);
    struct stat st {};
    if (calls.fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode) ||
        (st.st_mode & S_IWUSR))
        return unexpected(removal_error);
    if (::faccessat(dir, ".", W_OK | X_OK, AT_EACCESS) != 0) return unexpected(removal_error);
    // Never through a link, should one have taken the name since the look.
    const mode_t mode = st.st_mode & 07777;
    if (calls.fchmodat(dir, name, mode | S_IWUSR, AT_SYMLINK_NOFOLLOW) != 0) return unexpected(removal_error);
    if (calls.unlinkat(dir, name, 0) == 0) return {};
    const int retry_error = errno;
    (void)calls.fchmodat(dir, name, mode, AT_SYMLINK_NOFOLLOW);
    return unexpected(retry_error);
}

Status remove_file_forced(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return unexpected(files::os_error_text(errno));
    const auto removed = remove_entry_forced(host_calls(), dir, path.filename().c_str());
    ::close(dir);
    if (!removed) return unexpected(files::os_error_text(removed.error()));
    return {};
}

}  // namespace pel_platform
