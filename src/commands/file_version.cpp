#include "src/commands/file_version.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "src/commands/presence.h"

namespace pel_app_lib {

namespace files = pel_platform::files;

size_t OwnChanges::VersionHash::operator()(const Version& v) const noexcept {
    size_t h = std::hash<uint64_t>{}(v.size);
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
        if (w.inode == now.inode || !w.stable_inode || !now.stable_inode) return true;
    }
    return false;
}

bool is_scan_version(const files::FileStat& at_scan, const struct stat& now_stat, const OwnChanges& own) {
    files::FileStat now = files::stat_of(now_stat);
    if (now.ctime_ns != at_scan.ctime_ns && own.left_by_us(now)) now.ctime_ns = at_scan.ctime_ns;
    return files::same_file_version(at_scan, now);
}

ScanComparison failed_comparison(int error_number) {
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
    return judged(at_scan, read ? held : st, own);
}

}  // namespace pel_app_lib
