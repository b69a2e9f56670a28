// The one test a deletion makes of a file against the scan: is the stat it takes now the file
// version the scan saw? Every stat taken for that comparison goes through here.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>
#include <optional>
#include <utility>

#include "platform/descriptor.h"
#include "platform/files.h"
#include "platform/folder_handle.h"
#include "src/commands/sent_paths.h"

namespace pel_app_lib {

// The change times this process left on files with its own acts (a move aside, a put back, the
// removal of one of its links): a rename and a removal move the change time of every link of a
// file, and only the change the program made itself is forgiven, not a rewrite after it. Shared
// by every job of the process, so that one job's act is not the user's change for the next job.
// A change is known by what the file showed just after the act: its size, last write and change
// time, asked past the kernel's caches (fresh_stat). That look comes after the act, so a rewrite
// in between that keeps the size and last write is taken in too: it stands for the file the act
// was on, and a kept copy that shows such a change time is shown unchanged another way (by its
// inode or its bytes, in delete_marked.cpp). One file seen through two mounts of its volume (a
// share mounted twice, a FUSE mirror) shows these alike under other device numbers, so on another
// device they alone tell it; on the device of the act the inode must match too, where the volume
// keeps inode numbers. Thread-safe.
class OwnChanges {
public:
    void note(const struct stat& just_after);
    // Whether `now` shows a change time one of this process's acts left on it.
    bool left_by_us(const pel_platform::files::FileStat& now) const;

private:
    struct Version {
        uint64_t size;
        int64_t filetime;
        int64_t ctime_ns;
        bool operator==(const Version&) const = default;
    };
    struct VersionHash {
        size_t operator()(const Version& v) const noexcept;
    };
    struct Where {
        uint64_t device;
        uint64_t inode;
        bool stable_inode;
    };
    mutable std::mutex mutex_;
    // Mostly one place a version: no list of its own for each.
    std::unordered_multimap<Version, Where, VersionHash> left_;
};

// The stat the file system gives now for `name` in the folder `dirfd` (links followed; the file
// of `dirfd` itself for an empty name), asked past the kernel's caches: right after a rename a
// FUSE volume shows a change time the kernel set itself, which the server's own replaces later.
// None where it cannot be taken.
std::optional<struct stat> fresh_stat(int dirfd, const char* name);

// Whether `now` is the version the scan saw: same device, inode, size, last write and change,
// this job's own changes forgiven.
bool is_scan_version(const pel_platform::files::FileStat& at_scan, const struct stat& now, const OwnChanges& own);

// The same for a stat that could not be taken: gone, or unknown with the system's text.
ScanComparison failed_comparison(int error_number);

// The file an entry of `folder` leads to (links followed), compared with the scan.
ScanComparison compare_entry(const pel_platform::FolderHandle& folder, const std::filesystem::path& name,
                             const pel_platform::files::FileStat& at_scan, const OwnChanges& own);

// The file `path` leads to, compared with the scan. With `open_it`, a regular file is opened
// and its stat taken through the descriptor: a network or FUSE volume answers a stat from its
// cache, but checks an open against the server (an entry renamed away behind its back is gone).
ScanComparison compare_path(const std::filesystem::path& path, const pel_platform::files::FileStat& at_scan,
                            const OwnChanges& own, bool open_it = false);

// A regular file held open for reading, closed when its last holder lets go: a look that may
// outlive the job holds it too.
class OpenForReading {
public:
    // None where the path names no regular file that can be opened.
    static std::shared_ptr<const OpenForReading> open(const std::filesystem::path& path);
    int fd() const { return fd_.get(); }

private:
    explicit OpenForReading(int fd) : fd_(fd) {}
    const pel_platform::Descriptor fd_;
};

// Whether the regular file at `kept`, still showing `kept_now`, holds the bytes of `marked`, whose
// stat as it was read is put in `marked_read` (for the caller to compare with the scan). Both are
// read through descriptors whose stat is taken before and after: a file that changes meanwhile
// holds none. False where either cannot be read.
bool holds_same_bytes(const std::filesystem::path& kept, const struct stat& kept_now, const OpenForReading& marked,
                      struct stat& marked_read);

}  // namespace pel_app_lib
