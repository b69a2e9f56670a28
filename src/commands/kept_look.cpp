/*
 * Takes one stat of a kept copy's path and returns it as a KeptLook: Answered with the stat, or
 * Failed with errno. statx is used so the mount-root attribute comes with the stat; an optional
 * open refreshes the stat through a descriptor, and an optional realpath gives the canonical
 * parent folder.
 */
#include "src/commands/kept_look.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "src/commands/presence.h"

namespace pel_app_lib {
namespace {

struct stat stat_of_statx(const struct statx& sx) {
    struct stat st {};
    st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st.st_ino = sx.stx_ino;
    st.st_mode = sx.stx_mode;
    st.st_nlink = sx.stx_nlink;
    st.st_uid = sx.stx_uid;
    st.st_gid = sx.stx_gid;
    st.st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    st.st_size = off_t(sx.stx_size);
    st.st_blksize = blksize_t(sx.stx_blksize);
    st.st_blocks = blkcnt_t(sx.stx_blocks);
    st.st_atim = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
    st.st_mtim = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
    st.st_ctim = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
    return st;
}

}  // namespace

KeptLook take_look(const KeptLookAsk& ask) {
    KeptLook out;
    struct statx sx {};
    // No forced sync and no fallback to plain stat: any failure, ENOSYS included, is Failed.
    if (::statx(AT_FDCWD, ask.path.c_str(), 0, STATX_BASIC_STATS, &sx) != 0) {
        out.kind = KeptLook::Kind::Failed;
        out.error = errno;
        return out;
    }
    out.kind = KeptLook::Kind::Answered;
    out.st = stat_of_statx(sx);
    // True only when the kernel reports the attribute as supported and set; a kernel without it
    // leaves it false.
    out.mount_root = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    // Only a regular file is opened: a device or FIFO in its place is changed, and never opened.
    if (ask.open_it && S_ISREG(out.st.st_mode)) {
        const int fd = ::open(ask.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            // An open showing the file gone turns the answer into Failed even though the stat
            // succeeded.
            if (presence_after_stat_error(error) == Presence::Absent) {
                out.kind = KeptLook::Kind::Failed;
                out.error = error;
                return out;
            }
            // Not ours to read: the stat alone tells.
        } else {
            struct stat held {};
            // If fstat fails, the path stat taken above stays.
            if (::fstat(fd, &held) == 0) out.st = held;
            ::close(fd);
        }
    }
    if (ask.real_folder) {
        // A bare name resolves against the current folder; if realpath fails, real_folder stays
        // empty.
        const std::filesystem::path folder = ask.path.has_parent_path() ? ask.path.parent_path() : ".";
        if (char* real = ::realpath(folder.c_str(), nullptr)) {
            out.real_folder = real;
            std::free(real);
        }
    }
    return out;
}

}  // namespace pel_app_lib
