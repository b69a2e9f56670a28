#include "platform/files.h"

#include "platform/volume_kinds.h"

#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

namespace pel_platform::files {

namespace {

EntryKind kind_of(mode_t mode) {
    if (S_ISLNK(mode)) return EntryKind::Symlink;
    if (S_ISDIR(mode)) return EntryKind::Directory;
    if (S_ISREG(mode)) return EntryKind::Regular;
    return EntryKind::Other;
}

}  // namespace

namespace {

FileStat stat_on(const struct stat& st, const char* path) {
    return FileStat{kind_of(st.st_mode), static_cast<uint64_t>(st.st_size),
                    filetime_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec), static_cast<uint64_t>(st.st_ino),
                    int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + int64_t(st.st_ctim.tv_nsec),
                    static_cast<uint64_t>(st.st_dev),
                    VolumeKinds::host().keeps_inode_numbers(uint64_t(st.st_dev), path)};
}

// statx(2) of `name` at `dir_fd` with `flags`: the fields of stat(2) and whether the path is a
// mount's root, in the one call. Where statx is refused (an old kernel, a filter), stat(2) without
// the mount root. `path` decides the volume kind of a device the mount table does not list.
Expected<FileStat, int> statx_at(int dir_fd, const char* name, int flags, const char* path) {
    struct statx sx {};
    if (::statx(dir_fd, name, flags, STATX_BASIC_STATS, &sx) != 0) {
        if (errno != ENOSYS && errno != EPERM) return unexpected(int(errno));
        struct stat st {};
        if (::fstatat(dir_fd, name, &st, flags) != 0) return unexpected(int(errno));
        return stat_on(st, path);
    }
    const uint64_t device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    return FileStat{kind_of(sx.stx_mode),
                    sx.stx_size,
                    filetime_from_unix(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec),
                    sx.stx_ino,
                    int64_t(sx.stx_ctime.tv_sec) * 1'000'000'000 + int64_t(sx.stx_ctime.tv_nsec),
                    device,
                    VolumeKinds::host().keeps_inode_numbers(device, path),
                    (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                        (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0};
}

}  // namespace

FileStat stat_of(const struct stat& st) { return stat_on(st, nullptr); }

FileStat stat_of(const struct stat& st, const std::filesystem::path& path) { return stat_on(st, path.c_str()); }

bool device_keeps_inode_numbers(uint64_t device) { return VolumeKinds::host().keeps_inode_numbers(device); }

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

int64_t filetime_from_unix(int64_t seconds, int64_t nanoseconds) {
    // Wraps like the unsigned Windows value would for absurd times instead of overflowing.
    const uint64_t shifted = static_cast<uint64_t>(seconds) + 11644473600ull;
    return static_cast<int64_t>(shifted * 10000000ull + static_cast<uint64_t>(nanoseconds / 100));
}

bool same_file_version(const FileStat& before, const FileStat& after) {
    const bool inode_counts = before.stable_inode && after.stable_inode;
    return before.kind == EntryKind::Regular && after.kind == EntryKind::Regular && before.device == after.device &&
           (!inode_counts || before.inode == after.inode) && before.size == after.size &&
           before.filetime == after.filetime && before.ctime_ns == after.ctime_ns;
}

std::string os_error_text(int error_number) {
    return std::generic_category().message(error_number) + " (os error " +
           std::to_string(error_number) + ")";
}

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        bytes.remove_prefix(size_t(n));
    }
    return 0;
}

Expected<FileStat> stat_path(const std::filesystem::path& path, bool follow_links) {
    // An empty path names nothing, as stat(2) says; statx would take it for the working folder.
    if (path.empty()) return unexpected(os_error_text(ENOENT));
    auto stat = statx_at(AT_FDCWD, path.c_str(), follow_links ? 0 : AT_SYMLINK_NOFOLLOW, path.c_str());
    if (!stat) return unexpected(os_error_text(stat.error()));
    return *stat;
}

namespace {

// The kind the listing itself gives; none where the file system does not type its entries.
std::optional<EntryKind> kind_of_type(unsigned char type) {
    switch (type) {
        case DT_LNK: return EntryKind::Symlink;
        case DT_DIR: return EntryKind::Directory;
        case DT_REG: return EntryKind::Regular;
        case DT_UNKNOWN: return std::nullopt;
        default: return EntryKind::Other;
    }
}

// One pass over a folder opened with `open_flags`: `on_entry(fd, entry)` for every entry but "."
// and "..". Fails when the folder cannot be opened; else the errno of a read that failed part-way,
// 0 when the listing was read to its end.
template <class ReadNext, class OnEntry>
Expected<int> read_folder(const std::filesystem::path& folder, int open_flags, ReadNext&& read_next,
                          OnEntry&& on_entry) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | open_flags);
    if (fd < 0) return unexpected(os_error_text(errno));
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        const int error = errno;
        ::close(fd);
        return unexpected(os_error_text(error));
    }
    for (;;) {
        errno = 0;
        const dirent* entry = read_next(dir.get());
        // Reading on after a failed read could fail the same way for ever.
        if (entry == nullptr) return errno;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        on_entry(fd, *entry);
    }
}

// The whole listing; `describe(fd, entry)` gives each entry's stat.
template <class ReadNext, class Describe>
Expected<std::vector<ListedEntry>> list_folder_through(const std::filesystem::path& folder, int open_flags,
                                                       ReadNext&& read_next, Describe&& describe) {
    std::vector<ListedEntry> entries;
    const auto ended = read_folder(folder, open_flags, read_next, [&](int fd, const dirent& entry) {
        entries.push_back(ListedEntry{entry.d_name, describe(fd, entry)});
    });
    if (!ended) return unexpected(ended.error());
    // What was read stays; the failed read ends the listing as one nameless entry.
    if (*ended != 0) entries.push_back(ListedEntry{{}, unexpected(os_error_text(*ended))});
    return entries;
}

Expected<FileStat> stat_entry(int fd, const dirent& entry) {
    auto stat = statx_at(fd, entry.d_name, AT_SYMLINK_NOFOLLOW, nullptr);
    if (!stat) return unexpected(os_error_text(stat.error()));
    return *stat;
}

Expected<FileStat> kind_of_entry(int fd, const dirent& entry) {
    if (const auto kind = kind_of_type(entry.d_type)) return FileStat{*kind, 0, 0};
    auto stat = stat_entry(fd, entry);
    if (!stat) return stat;
    return FileStat{stat->kind, 0, 0};
}

int no_follow_flag(bool follow_link) { return follow_link ? 0 : O_NOFOLLOW; }

}  // namespace

Expected<std::vector<ListedEntry>> list_folder(const std::filesystem::path& folder) {
    return list_folder_through(folder, 0, ::readdir, stat_entry);
}

Expected<std::vector<ListedEntry>> list_folder(const std::filesystem::path& folder,
                                               const ReadDirectory& read_directory) {
    return list_folder_through(folder, 0, read_directory, stat_entry);
}

Expected<std::vector<ListedEntry>> list_folder_kinds(const std::filesystem::path& folder, bool follow_link) {
    return list_folder_through(folder, no_follow_flag(follow_link), ::readdir, kind_of_entry);
}

Status visit_folder_kinds(const std::filesystem::path& folder, bool follow_link, const KindVisitor& visit) {
    const auto ended = read_folder(folder, no_follow_flag(follow_link), ::readdir, [&](int fd, const dirent& entry) {
        const auto kind = kind_of_entry(fd, entry);
        visit(std::string_view(entry.d_name), kind ? std::optional(kind->kind) : std::nullopt);
    });
    if (!ended) return unexpected(ended.error());
    if (*ended != 0) return unexpected(os_error_text(*ended));
    return {};
}

Expected<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return unexpected(os_error_text(errno));
    return std::filesystem::path(resolved.get());
}

Expected<ReadableFile, int> ReadableFile::open_regular(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return unexpected(int(errno));
    ReadableFile file(fd, 0);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return unexpected(int(errno));
    if (!S_ISREG(st.st_mode)) return unexpected(0);
    file.size_ = static_cast<uint64_t>(st.st_size);
    return file;
}

Expected<ReadableFile> ReadableFile::open(const std::filesystem::path& path,
                                          std::string_view not_regular_text) {
    auto file = open_regular(path);
    if (file) return std::move(*file);
    if (file.error() == 0) return unexpected(std::string(not_regular_text));
    return unexpected(os_error_text(file.error()));
}

void ReadableFile::expect_whole_read() const { (void)::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_WILLNEED); }

void ReadableFile::expect_read(uint64_t length) const {
    (void)::posix_fadvise(fd_.get(), 0, static_cast<off_t>(std::min<uint64_t>(length, INT64_MAX)), POSIX_FADV_WILLNEED);
}

Expected<size_t> ReadableFile::read_some(std::span<uint8_t> out) const {
    for (;;) {
        const ssize_t n = ::read(fd_.get(), out.data(), out.size());
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) return unexpected(os_error_text(errno));
    }
}

bool ReadableFile::read_at(uint64_t offset, std::span<uint8_t> out) const {
    if (offset > size_ || out.size() > size_ - offset) return false;
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(fd_.get(), out.data() + done, out.size() - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

Expected<std::vector<uint8_t>> ReadableFile::read_all(uint64_t limit, size_t max_bytes) const {
    if (max_bytes == SIZE_MAX && size_ > limit) {
        return unexpected("file of " + std::to_string(size_) +
                          " bytes is larger than the allocation limit of " + std::to_string(limit) +
                          " bytes");
    }
    std::vector<uint8_t> data;
    try {
        data.resize(size_t(std::min<uint64_t>(size_, max_bytes)));
    } catch (const std::bad_alloc&) {
        return unexpected("out of memory for " + std::to_string(size_) + " bytes");
    }
    size_t got = 0;
    while (got < data.size()) {
        auto n = read_some(std::span<uint8_t>(data).subspan(got));
        if (!n) return unexpected(std::move(n).error());
        if (*n == 0) break;  // the file shrank meanwhile
        got += *n;
    }
    data.resize(got);
    return data;
}

Expected<std::vector<uint8_t>> read_file_bounded(const std::filesystem::path& path, uint64_t limit,
                                                 std::string_view not_regular_text, size_t max_bytes) {
    auto file = ReadableFile::open(path, not_regular_text);
    if (!file) return unexpected(std::move(file).error());
    return file->read_all(limit, max_bytes);
}

namespace {

const char* kind_name(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

uint64_t random_suffix() {
    uint64_t value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) == sizeof value) return value;
    static std::atomic<uint64_t> counter{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return (uint64_t(::getpid()) << 32) ^ uint64_t(now) ^ counter.fetch_add(1);
}

std::string replacement_prefix(const std::string& name) { return fmt::format(".{}.tmp-", name); }

// One of ours: the prefix, then the 16 hexadecimal digits of random_suffix.
bool is_replacement_name(std::string_view entry, std::string_view prefix) {
    if (!entry.starts_with(prefix) || entry.size() != prefix.size() + 16) return false;
    return std::all_of(entry.begin() + prefix.size(), entry.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})) {}

FileReplacement& FileReplacement::operator=(FileReplacement&& other) noexcept {
    if (this != &other) {
        abandon();
        fd_ = std::exchange(other.fd_, -1);
        target_ = std::move(other.target_);
        temporary_ = std::exchange(other.temporary_, {});
    }
    return *this;
}

FileReplacement::~FileReplacement() { abandon(); }

void FileReplacement::abandon() {
    // The descriptor and the temporary's name are held, and given up, together.
    if (fd_ >= 0) abandon_replacement_temporary(AT_FDCWD, std::exchange(fd_, -1), std::exchange(temporary_, {}));
}

Expected<FileReplacement> FileReplacement::begin(const std::filesystem::path& target) {
    struct stat st {};
    std::optional<mode_t> old_mode;  // the replacement keeps the old file's permissions
    if (::lstat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            return unexpected(fmt::format("it is {}, not a regular file", kind_name(st.st_mode)));
        }
        old_mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return unexpected(os_error_text(errno));
    }
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // A new file gets the usual 0644 under the user's umask.
    auto temporary = create_replacement_temporary(AT_FDCWD, folder, target.filename().string(), old_mode ? 0600 : 0644);
    if (!temporary) return unexpected(std::move(temporary).error());
    FileReplacement replacement(temporary->fd, target, std::move(temporary->path));
    if (old_mode && ::fchmod(replacement.fd_, *old_mode) != 0) return unexpected(os_error_text(errno));
    return replacement;
}

Status FileReplacement::write(std::span<const uint8_t> bytes) {
    if (fd_ < 0) return unexpected(std::string("the replacement was abandoned after a failure"));
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            abandon();
            return unexpected(os_error_text(error));
        }
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return {};
}

Status FileReplacement::commit() {
    if (fd_ < 0) return unexpected(std::string("the replacement was abandoned after a failure"));
    // Committed or failed, the temporary is no longer this object's to remove.
    return commit_replacement_temporary(AT_FDCWD, std::exchange(fd_, -1), std::exchange(temporary_, {}), target_);
}

Status commit_replacement_temporary(int dir_fd, int fd, const std::filesystem::path& temporary,
                                    const std::filesystem::path& target) {
    if (::fsync(fd) != 0 || ::renameat(dir_fd, temporary.c_str(), dir_fd, target.c_str()) != 0) {
        const int error = errno;
        abandon_replacement_temporary(dir_fd, fd, temporary);
        return unexpected(os_error_text(error));
    }
    // The bytes are on disk and under their name: the flush reported any write error a close
    // could, and the descriptor is released whatever the close says.
    (void)::close(fd);
    return {};
}

void abandon_replacement_temporary(int dir_fd, int fd, const std::filesystem::path& temporary) {
    ::unlinkat(dir_fd, temporary.c_str(), 0);
    ::close(fd);
}

Expected<ReplacementTemporary> create_replacement_temporary(int dir_fd, const std::filesystem::path& folder,
                                                            const std::string& target_name, mode_t mode) {
    for (int attempt = 0;; ++attempt) {
        std::filesystem::path name = folder / fmt::format("{}{:016x}", replacement_prefix(target_name), random_suffix());
        const int fd = ::openat(dir_fd, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno != EEXIST || attempt == 15) return unexpected(os_error_text(errno));
            continue;
        }
        // Held until the descriptor closes, also by a kill: it tells a replacement under way
        // from one that was interrupted. A sweep that came between the creation and the lock
        // holds it, or has already removed the file: that name is left to it. Where the folder
        // cannot lock at all the file is written unlocked.
        struct stat st {};
        const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0 ? errno == EWOULDBLOCK
                                                                : ::fstat(fd, &st) == 0 && st.st_nlink == 0;
        if (!taken) return ReplacementTemporary{fd, std::move(name)};
        ::close(fd);
        if (attempt == 15) return unexpected(std::string("every temporary file was taken by a cleaning"));
    }
}

namespace {

// What a name in a folder tells of the temporary it may be: none of ours, or one whose writer
// holds its lock while it runs, or (the thumbnails' names of earlier versions, never locked) one
// whose writer's process id ends its name.
struct TemporaryName {
    bool ours = false;
    std::optional<pid_t> writer;
};

bool hex_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}
bool decimal_digits(std::string_view text) {
    return !text.empty() && text.size() <= 10 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ".<name>.tmp-<16 hexadecimal digits>", or the earlier ".<name>.tmp-<pid>-<counter>".
TemporaryName temporary_name(std::string_view entry) {
    const size_t tag = entry.rfind(".tmp-");
    if (!entry.starts_with('.') || tag == std::string_view::npos || tag < 2) return {};
    const std::string_view rest = entry.substr(tag + 5);
    if (rest.size() == 16 && hex_digits(rest)) return {true, std::nullopt};
    const size_t dash = rest.find('-');
    if (dash == std::string_view::npos || !decimal_digits(rest.substr(0, dash)) || !decimal_digits(rest.substr(dash + 1)))
        return {};
    const long pid = std::strtol(std::string(rest.substr(0, dash)).c_str(), nullptr, 10);
    if (pid <= 0 || pid > INT_MAX) return {};
    return {true, pid_t(pid)};
}

bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Removes the folder's temporaries that `ours` names and whose writers have gone. Each one is
// removed while this holds its lock, so a writer that locks it only now sees it gone.
template <class Ours>
void remove_stale(const std::filesystem::path& folder, Ours ours) {
    const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return;
    DIR* dir = ::fdopendir(dir_fd);
    if (dir == nullptr) {
        ::close(dir_fd);
        return;
    }
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(dir))
        if (ours(std::string_view(entry->d_name))) candidates.emplace_back(entry->d_name);
    for (const std::string& name : candidates) {
        const TemporaryName kind = temporary_name(name);
        if (kind.writer && !process_gone(*kind.writer)) continue;
        const int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {}, now {};
        // Unlocked: its writer has gone without committing or abandoning it.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dir_fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == st.st_ino &&
            now.st_dev == st.st_dev)
            ::unlinkat(dir_fd, name.c_str(), 0);
        ::close(fd);
    }
    ::closedir(dir);
}

}  // namespace

void remove_stale_replacements(const std::filesystem::path& target) {
    const std::string prefix = replacement_prefix(target.filename().string());
    remove_stale(target.has_parent_path() ? target.parent_path() : std::filesystem::path("."),
                 [&](std::string_view name) { return is_replacement_name(name, prefix); });
}

void remove_stale_temporaries(const std::filesystem::path& folder) {
    remove_stale(folder, [](std::string_view name) { return temporary_name(name).ours; });
}

Status replace_file(const std::filesystem::path& target, std::span<const uint8_t> bytes) {
    auto replacement = FileReplacement::begin(target);
    if (!replacement) return unexpected(std::move(replacement).error());
    if (auto written = replacement->write(bytes); !written) return written;
    return replacement->commit();
}

}  // namespace pel_platform::files
