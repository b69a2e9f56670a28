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

Expected<FolderHandle, int> FolderHandle::open(const std::filesystem::path& folder) {
    const std::filesystem::path& at = folder.empty() ? std::filesystem::path(".") : folder;
    const int fd = ::open(at.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return unexpected(errno);
    return FolderHandle(fd);
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FolderHandle::~FolderHandle() {
    if (fd_ >= 0) ::close(fd_);
}

Expected<struct stat, int> FolderHandle::stat_entry(const std::filesystem::path& name, bool follow) const {
    struct stat st {};
    if (::fstatat(fd_, name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return unexpected(errno);
    return st;
}

Expected<struct stat, int> FolderHandle::stat_self() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return unexpected(errno);
    return st;
}

Expected<void, int> FolderHandle::rename_noreplace(const std::filesystem::path& from,
                                                   const std::filesystem::path& to) const {
    if (::renameat2(fd_, from.c_str(), fd_, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    const int error = errno;
    if (error != EINVAL && error != ENOSYS) return unexpected(error);
    // A link of the entry itself (a final symbolic link is linked, not followed).
    if (::linkat(fd_, from.c_str(), fd_, to.c_str(), 0) != 0) return unexpected(errno);
    if (::unlinkat(fd_, from.c_str(), 0) == 0) return {};
    const int unlinked = errno;
    // Under both names: the one just made goes again, and the entry stays where it was.
    (void)::unlinkat(fd_, to.c_str(), 0);
    return unexpected(unlinked);
}

Expected<void, int> FolderHandle::unlink_entry(const std::filesystem::path& name) const {
    if (::unlinkat(fd_, name.c_str(), 0) != 0) return unexpected(errno);
    return {};
}

std::filesystem::path FolderHandle::entry_path(const std::filesystem::path& name) const {
    return std::filesystem::path("/proc/self/fd") / std::to_string(fd_) / name;
}

std::optional<std::string> FolderHandle::listed_spelling(const std::string& name) const {
    const int listing = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    return held && same_inode(*held, now);
}

bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace pel_platform
