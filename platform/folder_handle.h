// A folder held by a descriptor (O_PATH), so that what is done to its entries lands in that very
// folder even when the path that led there is re-pointed meanwhile. Failures are the system's
// error numbers.
#pragma once

#include "platform/descriptor.h"
#include "platform/expected.h"
#include "platform/system_calls.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

namespace pel_platform {

class FolderHandle {
public:
    // The folder that `folder` names now, links followed; its entries are acted on through `calls`
    // (which outlive the handle).
    static Expected<FolderHandle, int> open(const std::filesystem::path& folder, const SystemCalls& calls = host_calls());
    // Takes over `fd`, a descriptor of a folder.
    static FolderHandle adopt(int fd, const SystemCalls& calls = host_calls()) { return FolderHandle(fd, calls); }
    // A folder entry of `at`, held without following a final link (ENOTDIR for a link or a file).
    static Expected<FolderHandle, int> open_entry(const FolderHandle& at, const std::filesystem::path& name);
    FolderHandle(FolderHandle&& other) noexcept = default;
    FolderHandle& operator=(FolderHandle&& other) noexcept = default;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    int fd() const { return fd_.get(); }
    const SystemCalls& calls() const { return *calls_; }

    // The stat of an entry of this folder; `follow` follows a final link.
    Expected<struct stat, int> stat_entry(const std::filesystem::path& name, bool follow) const;
    // The folder's own stat.
    Expected<struct stat, int> stat_self() const;

    // Moves entry `from` of this folder to `to` in `into` (this folder or another of its volume),
    // `to` being a name of the program's own that nobody else makes: the kernel's no-replace
    // rename, else (a volume that refuses the flag: EINVAL, ENOSYS) a plain rename, which moves
    // whatever holds `from` in one step. Never a link and the unlink of `from`: a file saved under
    // `from` between the two would be lost.
    Expected<void, int> move_to_own_name(const std::filesystem::path& from, const FolderHandle& into,
                                         const std::filesystem::path& to) const;
    // Where a move onto a user's name leaves the source name.
    enum class SourceName { Gone, StillThere };
    // Moves entry `from` of this folder to `to` in `into`, never over an entry that holds `to`:
    // the kernel's no-replace rename, else a hard link to `to` (which fails on a taken name) and
    // the unlink of `from`. A failed unlink is looked at: ENOENT means it did its work (the move is
    // done); else `from` stays as a second name of the file, and `to` is never undone. EEXIST when
    // `to` is taken; the link's own error where links are refused too (nothing moved then).
    Expected<SourceName, int> move_noreplace(const std::filesystem::path& from, const FolderHandle& into,
                                             const std::filesystem::path& to) const;
    Expected<SourceName, int> rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to) const {
        return move_noreplace(from, *this, to);
    }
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
    FolderHandle(int fd, const SystemCalls& calls) : fd_(fd), calls_(&calls) {}
    Descriptor fd_;
    const SystemCalls* calls_ = nullptr;
};

// Whether two stats describe one directory entry's inode: same device and inode.
bool same_inode(const struct stat& a, const struct stat& b);
// Whether two names show one file: the same inode, or, where the volume's inode numbers say
// nothing (`numbers_kept` false: a FUSE volume), the same size and times and more than one link.
bool two_names_of_one_file(const struct stat& a, const struct stat& b, bool numbers_kept);

}  // namespace pel_platform
