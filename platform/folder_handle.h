// A folder held by a descriptor (O_PATH), so that what is done to its entries lands in that very
// folder even when the path that led there is re-pointed meanwhile. Failures are the system's
// error numbers.
#pragma once

#include "platform/expected.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

namespace pel_platform {

class FolderHandle {
public:
    // The folder that `folder` names now, links followed.
    static Expected<FolderHandle, int> open(const std::filesystem::path& folder);
    FolderHandle(FolderHandle&& other) noexcept;
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle();

    int fd() const { return fd_; }

    // The stat of an entry of this folder; `follow` follows a final link.
    Expected<struct stat, int> stat_entry(const std::filesystem::path& name, bool follow) const;
    // The folder's own stat.
    Expected<struct stat, int> stat_self() const;

    // Renames an entry of this folder to `to` in it, never over an entry that holds `to`: the
    // kernel's no-replace rename, else (a volume that refuses the flag: EINVAL, ENOSYS) a hard link
    // to `to`, which fails on a taken name, and the removal of `from`. Never a look then a rename:
    // a file made under `to` in between would be overwritten. EEXIST when `to` is taken; the link's
    // own error where links are refused too (nothing moved then).
    Expected<void, int> rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to) const;
    // unlinkat() of an entry of this folder (never a folder).
    Expected<void, int> unlink_entry(const std::filesystem::path& name) const;

    // A path that reaches the entry through this descriptor (/proc/self/fd/N/name), for calls that
    // take a path.
    std::filesystem::path entry_path(const std::filesystem::path& name) const;

    // The name the folder lists for `name`: itself when listed, else the first listed name equal to
    // it in ASCII letter case (a case-insensitive volume finds a file by either, and keeps one);
    // none when neither is listed or the folder cannot be read.
    std::optional<std::string> listed_spelling(const std::string& name) const;

    // Whether `folder` (links followed) names this very folder now.
    bool is_at(const std::filesystem::path& folder) const;

private:
    explicit FolderHandle(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Whether two stats describe one directory entry's inode: same device and inode.
bool same_inode(const struct stat& a, const struct stat& b);

}  // namespace pel_platform
