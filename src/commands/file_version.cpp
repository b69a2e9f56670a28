/*
 * Decides whether a file's current stat is the version a scan recorded, forgiving change times
 * this process caused itself. OwnChanges records what each of the program's own acts left on a
 * file, and is_scan_version consults it before the plain comparison; compare_entry and
 * compare_path turn a stat, or its failure, into Unchanged, Changed, Gone or Unknown.
 * holds_same_bytes compares two open regular files chunk by chunk, framed by stats taken before
 * and after.
 */
#include "src/commands/file_version.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "src/commands/presence.h"

namespace pel_app_lib {

namespace files = pel_platform::files;

size_t OwnChanges::VersionHash::operator()(const Version& v) const noexcept {
    size_t h = std::hash<uint64_t>{}(v.size);
    // Combines the three fields by multiply-and-xor with 1000003, so versions that differ in any
    // field tend to land in different buckets.
    h = h * 1000003u ^ std::hash<int64_t>{}(v.filetime);
    return h * 1000003u ^ std::hash<int64_t>{}(v.ctime_ns);
}

void OwnChanges::note(const struct stat& just_after) {
    const files::FileStat now = files::stat_of(just_after);
    const std::lock_guard lock(mutex_);
    const Version version{now.size, now.filetime, now.ctime_ns};
    const auto [first, last] = left_.equal_range(version);
    for (auto it = first; it != last; ++it)
        if (it->second.device == now.device && it->second.inode == now.inode) return;
    left_.emplace(version, Where{now.device, now.inode, now.stable_inode});
}

bool OwnChanges::left_by_us(const files::FileStat& now) const {
    const std::lock_guard lock(mutex_);
    const auto [first, last] = left_.equal_range(Version{now.size, now.filetime, now.ctime_ns});
    for (auto it = first; it != last; ++it) {
        const Where& w = it->second;
        if (w.device != now.device) return true;  // another mount of the volume: its numbers are its own
        // Either side lacking stable inode numbers counts as a match, since an inode difference
        // there proves nothing.
        if (w.inode == now.inode || !w.stable_inode || !now.stable_inode) return true;
    }
    return false;
}

std::optional<struct stat> fresh_stat(int dirfd, const char* name) {
    struct statx sx {};
    // An empty name sets AT_EMPTY_PATH, so the file of dirfd itself is stated.
    const int flags = (*name == '\0' ? AT_EMPTY_PATH : 0) | AT_STATX_FORCE_SYNC;
    if (::statx(dirfd, name, flags, STATX_BASIC_STATS, &sx) != 0) {
        // Where statx is refused (an old kernel, a filter), the plain stat.
        if (errno != ENOSYS && errno != EPERM) return std::nullopt;
        struct stat st {};
        if (::fstatat(dirfd, name, &st, *name == '\0' ? AT_EMPTY_PATH : 0) != 0) return std::nullopt;
        return st;
    }
    // Only device, inode, mode, link count, size and the two times are carried over; the other
    // fields stay zero.
    struct stat st {};
    st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st.st_ino = sx.stx_ino;
    st.st_mode = sx.stx_mode;
    st.st_nlink = sx.stx_nlink;
    st.st_size = off_t(sx.stx_size);
    st.st_mtim = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
    st.st_ctim = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
    return st;
}

bool is_scan_version(const files::FileStat& at_scan, const struct stat& now_stat, const OwnChanges& own) {
    files::FileStat now = files::stat_of(now_stat);
    // If the scan saw change time 100 and a move aside left a noted 150, the 150 is read as 100,
    // so size, last write, device and inode still decide.
    if (now.ctime_ns != at_scan.ctime_ns && own.left_by_us(now)) now.ctime_ns = at_scan.ctime_ns;
    return files::same_file_version(at_scan, now);
}

namespace {

// The stat of a regular file through its descriptor.
std::optional<files::FileStat> regular_stat(int fd) {
    struct stat st {};
    // A negative descriptor fails here, as do a directory, a device and a FIFO.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return files::stat_of(st);
}

// Up to `size` bytes at `offset`; fewer only at the end of the file.
ssize_t read_at(int fd, char* into, size_t size, off_t offset) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, into + got, size - got, offset + off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += size_t(n);
    }
    return ssize_t(got);
}

}  // namespace

std::shared_ptr<const OpenForReading> OpenForReading::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Owned before the check, so the descriptor is closed when a file that is not regular makes
    // this return null.
    std::shared_ptr<const OpenForReading> held(new OpenForReading(fd));
    if (!regular_stat(fd)) return nullptr;
    return held;
}

bool holds_same_bytes(const std::filesystem::path& kept, const struct stat& kept_now, const OpenForReading& marked,
                      struct stat& marked_read) {
    const auto kept_file = OpenForReading::open(kept);
    if (!kept_file) return false;
    const int one = kept_file->fd(), other = marked.fd();
    const auto one_before = regular_stat(one), other_before = regular_stat(other);
    // The kept file must still be the version kept_now showed, now seen through its own
    // descriptor.
    if (!one_before || !other_before || !files::same_file_version(files::stat_of(kept_now), *one_before)) return false;
    if (::fstat(other, &marked_read) != 0 || one_before->size != other_before->size) return false;
    constexpr size_t kChunk = 1 << 16;
    std::vector<char> a(kChunk), b(kChunk);
    // Same offsets on both sides: a 150000-byte pair takes reads of 65536, 65536 and 18928 bytes,
    // and any difference in a read's length fails the match.
    for (off_t at = 0; uint64_t(at) < one_before->size; at += off_t(kChunk)) {
        const ssize_t n = read_at(one, a.data(), kChunk, at), m = read_at(other, b.data(), kChunk, at);
        if (n < 0 || n != m || std::memcmp(a.data(), b.data(), size_t(n)) != 0) return false;
        if (n == 0) break;
    }
    // Neither changed while it was read.
    return regular_stat(one) == one_before && regular_stat(other) == other_before;
}

ScanComparison failed_comparison(int error_number) {
    // Only an error that shows the file absent counts as Gone; any other is Unknown with the
    // system's text.
    if (presence_after_stat_error(error_number) == Presence::Absent) return {SinceScan::Gone, {}};
    return {SinceScan::Unknown, files::os_error_text(error_number)};
}

namespace {

ScanComparison judged(const files::FileStat& at_scan, const struct stat& now, const OwnChanges& own) {
    return {is_scan_version(at_scan, now, own) ? SinceScan::Unchanged : SinceScan::Changed, {}};
}

}  // namespace

ScanComparison compare_entry(const pel_platform::FolderHandle& folder, const std::filesystem::path& name,
                             const files::FileStat& at_scan, const OwnChanges& own) {
    const auto now = folder.stat_entry(name, true);
    if (!now) return failed_comparison(now.error());
    return judged(at_scan, *now, own);
}

ScanComparison compare_path(const std::filesystem::path& path, const files::FileStat& at_scan, const OwnChanges& own,
                            bool open_it) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return failed_comparison(errno);
    // Only a regular file is opened: a device or FIFO in its place is changed, and never opened.
    if (!open_it || !S_ISREG(st.st_mode)) return judged(at_scan, st, own);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (presence_after_stat_error(error) == Presence::Absent) return {SinceScan::Gone, {}};
        return judged(at_scan, st, own);  // not ours to read: the stat alone tells
    }
    struct stat held {};
    const bool read = ::fstat(fd, &held) == 0;
    ::close(fd);
    // The descriptor's stat is preferred, as it follows the open's check; the path stat is used
    // only when fstat failed.
    return judged(at_scan, read ? held : st, own);
}

}  // namespace pel_app_lib
