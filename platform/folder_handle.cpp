/*
 * Implements FolderHandle on a folder held by an O_PATH descriptor, and the two stat comparisons
 * declared beside it. Most calls go through the held SystemCalls table. listed_spelling and the
 * path side of is_at call the host directly. open_entry opens without following a final link and
 * then checks the kind through the new descriptor. Both moves try the no-replace rename first and
 * fall back only when the kernel refuses the flag. Each failure returns the errno read right after
 * the call that failed.
 */
#include "platform/folder_handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace pel_platform {

Expected<FolderHandle, int> FolderHandle::open(const std::filesystem::path& folder, const SystemCalls& calls) {
    // An empty path stands for the working folder, so the open and is_at both resolve "" as ".".
    const std::filesystem::path& at = folder.empty() ? std::filesystem::path(".") : folder;
    const int fd = calls.openat(AT_FDCWD, at.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return unexpected(errno);
    return FolderHandle(fd, calls);
}

Expected<FolderHandle, int> FolderHandle::open_entry(const FolderHandle& at, const std::filesystem::path& name) {
    const int fd = at.calls().openat(at.fd(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return unexpected(errno);
    FolderHandle held(fd, at.calls());
    const auto st = held.stat_self();
    if (!st) return unexpected(st.error());
    // The stat of the held descriptor is what decides: anything that is not a folder is refused as
    // ENOTDIR and its descriptor closed with `held`.
    if (!S_ISDIR(st->st_mode)) return unexpected(ENOTDIR);
    return held;
}

Expected<struct stat, int> FolderHandle::stat_entry(const std::filesystem::path& name, bool follow) const {
    struct stat st {};
    if (calls_->fstatat(fd_.get(), name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return unexpected(errno);
    return st;
}

Expected<struct stat, int> FolderHandle::stat_self() const {
    struct stat st {};
    // AT_EMPTY_PATH with "" stats the descriptor itself, which works on an O_PATH descriptor that
    // cannot be read.
    if (calls_->fstatat(fd_.get(), "", &st, AT_EMPTY_PATH) != 0) return unexpected(errno);
    return st;
}

Expected<void, int> FolderHandle::move_to_own_name(const std::filesystem::path& from, const FolderHandle& into,
                                                   const std::filesystem::path& to) const {
    if (calls_->renameat2(fd_.get(), from.c_str(), into.fd(), to.c_str(), RENAME_NOREPLACE) == 0) return {};
    // errno is saved at once, because the fallback call below would overwrite it.
    const int error = errno;
    // Only a refused flag leads to the fallback; EEXIST and every other error are returned as they
    // are.
    if (error != EINVAL && error != ENOSYS) return unexpected(error);
    if (calls_->renameat2(fd_.get(), from.c_str(), into.fd(), to.c_str(), 0) != 0) return unexpected(errno);
    return {};
}

Expected<FolderHandle::SourceName, int> FolderHandle::move_noreplace(const std::filesystem::path& from,
                                                                     const FolderHandle& into,
                                                                     const std::filesystem::path& to) const {
    if (calls_->renameat2(fd_.get(), from.c_str(), into.fd(), to.c_str(), RENAME_NOREPLACE) == 0) return SourceName::Gone;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS) return unexpected(error);
    // A link of the entry itself (a final symbolic link is linked, not followed).
    if (calls_->linkat(fd_.get(), from.c_str(), into.fd(), to.c_str(), 0) != 0) return unexpected(errno);
    // Link and unlink both succeeded, so the file now has only the name `to`.
    if (calls_->unlinkat(fd_.get(), from.c_str(), 0) == 0) return SourceName::Gone;
    // An unlink sent again after its answer was lost says ENOENT for the work it did: look before
    // anything is undone, and never undo by the unlink of `to`, which holds the file now.
    struct stat st {};
    if (calls_->fstatat(fd_.get(), from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return SourceName::Gone;
    // A stat that succeeds, or fails for any reason but ENOENT, counts as `from` still present;
    // the unlink's own error is not returned.
    return SourceName::StillThere;
}

Expected<void, int> FolderHandle::unlink_entry(const std::filesystem::path& name) const {
    if (calls_->unlinkat(fd_.get(), name.c_str(), 0) != 0) return unexpected(errno);
    return {};
}

std::filesystem::path FolderHandle::entry_path(const std::filesystem::path& name) const {
    // For descriptor 7 and "a.txt" this gives /proc/self/fd/7/a.txt, which reaches the entry only
    // while this handle keeps the descriptor open.
    return std::filesystem::path("/proc/self/fd") / std::to_string(fd_.get()) / name;
}

std::optional<std::string> FolderHandle::listed_spelling(const std::string& name) const {
    // An O_PATH descriptor cannot be listed, so a readable descriptor of "." is opened through it.
    const int listing = ::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return std::nullopt;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return std::nullopt;
    }
    std::optional<std::string> found;
    while (const dirent* entry = ::readdir(dir)) {
        if (name == entry->d_name) {
            found = name;
            break;
        }
        // An exact match ends the loop at once. The first case-insensitive match is kept, but
        // reading goes on in case the exact name comes later. For "Photo.JPG" with "photo.jpg"
        // listed first and "Photo.JPG" after it, the result is "Photo.JPG".
        if (!found && ::strcasecmp(name.c_str(), entry->d_name) == 0) found = entry->d_name;
    }
    ::closedir(dir);
    return found;
}

bool FolderHandle::is_at(const std::filesystem::path& folder) const {
    struct stat now {};
    const std::filesystem::path& at = folder.empty() ? std::filesystem::path(".") : folder;
    if (::stat(at.c_str(), &now) != 0) return false;
    const auto held = stat_self();
    // A failed stat on either side gives false.
    return held && same_inode(*held, now);
}

bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool two_names_of_one_file(const struct stat& a, const struct stat& b, bool numbers_kept) {
    if (numbers_kept) return same_inode(a, b);
    const auto same_time = [](const timespec& x, const timespec& y) { return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec; };
    // Without kept inode numbers, two entries that each have one link are never taken as one file.
    return a.st_size == b.st_size && same_time(a.st_mtim, b.st_mtim) && same_time(a.st_ctim, b.st_ctim) &&
           a.st_nlink > 1 && b.st_nlink > 1 && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

}  // namespace pel_platform
