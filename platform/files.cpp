#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <climits>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace pel_platform::files {

namespace {

EntryKind kind_of(mode_t mode) {
    if (S_ISLNK(mode)) return EntryKind::Symlink;
    if (S_ISDIR(mode)) return EntryKind::Directory;
    if (S_ISREG(mode)) return EntryKind::Regular;
    return EntryKind::Other;
}

FileStat from_stat(const struct stat& st) {
    return FileStat{kind_of(st.st_mode), static_cast<uint64_t>(st.st_size),
                    filetime_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)};
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

int64_t filetime_from_unix(int64_t seconds, int64_t nanoseconds) {
    // Wraps like the unsigned Windows value would for absurd times instead of overflowing.
    const uint64_t shifted = static_cast<uint64_t>(seconds) + 11644473600ull;
    return static_cast<int64_t>(shifted * 10000000ull + static_cast<uint64_t>(nanoseconds / 100));
}

std::string os_error_text(int error_number) {
    return std::generic_category().message(error_number) + " (os error " +
           std::to_string(error_number) + ")";
}

Expected<FileStat> stat_path(const std::filesystem::path& path, bool follow_links) {
    struct stat st {};
    const int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) return unexpected(os_error_text(errno));
    return from_stat(st);
}

namespace {

template <class ReadNext>
Expected<std::vector<ListedEntry>> list_folder_through(const std::filesystem::path& folder,
                                                       ReadNext&& read_next) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return unexpected(os_error_text(errno));
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        const int error = errno;
        ::close(fd);
        return unexpected(os_error_text(error));
    }
    std::vector<ListedEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* entry = read_next(dir.get());
        if (entry == nullptr) {
            // What was read stays; the failed read ends the listing as one nameless entry, since
            // reading on could fail the same way for ever.
            if (errno != 0) entries.push_back(ListedEntry{{}, unexpected(os_error_text(errno))});
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        struct stat st {};
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entries.push_back(ListedEntry{name, from_stat(st)});
        } else {
            entries.push_back(ListedEntry{name, unexpected(os_error_text(errno))});
        }
    }
    return entries;
}

}  // namespace

Expected<std::vector<ListedEntry>> list_folder(const std::filesystem::path& folder) {
    return list_folder_through(folder, ::readdir);
}

Expected<std::vector<ListedEntry>> list_folder(const std::filesystem::path& folder,
                                               const ReadDirectory& read_directory) {
    return list_folder_through(folder, read_directory);
}

Expected<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return unexpected(os_error_text(errno));
    return std::filesystem::path(resolved.get());
}

Expected<std::vector<uint8_t>> read_file_bounded(const std::filesystem::path& path, uint64_t limit,
                                                 std::string_view not_regular_text, size_t max_bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return unexpected(os_error_text(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st{};
    if (::fstat(fd, &st) != 0) return unexpected(os_error_text(errno));
    if (!S_ISREG(st.st_mode)) return unexpected(std::string(not_regular_text));
    if (max_bytes == SIZE_MAX && uint64_t(st.st_size) > limit) {
        return unexpected("file of " + std::to_string(st.st_size) +
                          " bytes is larger than the allocation limit of " + std::to_string(limit) +
                          " bytes");
    }
    std::vector<uint8_t> data;
    try {
        data.resize(size_t(std::min<uint64_t>(uint64_t(st.st_size), max_bytes)));
    } catch (const std::bad_alloc&) {
        return unexpected("out of memory for " + std::to_string(st.st_size) + " bytes");
    }
    size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return unexpected(os_error_text(errno));
        }
        if (n == 0) break;  // the file shrank meanwhile
        got += size_t(n);
    }
    data.resize(got);
    return data;
}

}  // namespace pel_platform::files
