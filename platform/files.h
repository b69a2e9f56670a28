// The file system as the core package sees it: kinds, sizes and times of entries, folder listings
// and canonical paths. Failures are values whose text is the system's message with its number.
#pragma once

#include "platform/descriptor.h"
#include "platform/expected.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pel_platform::files {

// A symbolic link is the counterpart of a name-surrogate reparse point; FIFOs, sockets and
// device nodes are `Other` and are never opened.
enum class EntryKind : uint8_t { Symlink, Directory, Regular, Other };

struct FileStat {
    EntryKind kind = EntryKind::Other;
    uint64_t size = 0;
    int64_t filetime = 0;  // last write, 100-ns intervals since 1601-01-01 UTC
    uint64_t inode = 0;    // 0 where the listing gives no stat
    int64_t ctime_ns = 0;  // last change of content or metadata, ns since 1970; no tool sets it back
    uint64_t device = 0;
    // False on a volume that numbers inodes itself (FUSE, overlay): there an unchanged file may
    // get another number once the kernel has forgotten it (platform/volume_kinds.h).
    bool stable_inode = true;
    // The path is the root of a mount: for a file, another file mounted over this name (a bind
    // mount of a file), whose bytes are its source's and which cannot be moved or removed here.
    // Known from stat_path and the full listing (statx); false from stat_of.
    bool mount_root = false;

    bool operator==(const FileStat&) const = default;
};

// True when both describe one regular file that has not changed in between, as far as its stat
// tells: same device, inode, size, last write and last change. A file rewritten in place with
// its old time put back, or removed and made anew under a reused inode, still shows a later
// change time. When either stat comes from a volume that renumbers inodes, the inode is not
// compared: there the version is the size and the times.
bool same_file_version(const FileStat& before, const FileStat& after);

// Whether the device's volume keeps a file's inode number (by the mount table; a device the
// table does not list counts as keeping them until a stat with a path decides it).
bool device_keeps_inode_numbers(uint64_t device);

// FILETIME of a Unix time; times before 1970 fall below 116444736000000000.
int64_t filetime_from_unix(int64_t seconds, int64_t nanoseconds);

// "<strerror text> (os error N)".
std::string os_error_text(int error_number);

// Writes all of `bytes` to `fd`, again after an interrupted or partial write: 0, or the error that
// stopped it (EIO for a write that took nothing).
int write_all(int fd, std::string_view bytes);

// The same metadata from a stat(2) result. Whether the inode is stable is looked up by the device
// (once per device and thread, no system call per file).
FileStat stat_of(const struct stat& st);
// The same for a stat of `path`: a device the mount table does not list (overlay's pseudo devices)
// is then decided by statfs() of the path, once per device. stat_path takes its stats this way.
FileStat stat_of(const struct stat& st, const std::filesystem::path& path);

// Metadata of a path; `follow_links` false describes a link itself.
Expected<FileStat> stat_path(const std::filesystem::path& path, bool follow_links);

struct ListedEntry {
    std::string name;
    Expected<FileStat> stat;  // an entry that vanished or cannot be queried holds its error
};

// Every entry but "." and "..", in the order the system lists them; one no-follow stat each.
// The listing is read whole and closed before it is returned. Only a folder that cannot be opened
// fails as a whole: a read that fails part-way keeps the entries before it and ends the listing
// with a nameless entry that holds the error.
Expected<std::vector<ListedEntry>> list_folder(const std::filesystem::path& folder);

// Reads the next entry of an open folder as readdir(3) does: null with errno 0 at the end, null
// with errno set when the read fails.
using ReadDirectory = std::function<dirent*(DIR*)>;

// The same listing, read through `read_directory` (tests make the reading fail part-way).
Expected<std::vector<ListedEntry>> list_folder(const std::filesystem::path& folder,
                                               const ReadDirectory& read_directory);

// The same listing with each entry's kind alone (size and time 0): the kind comes from the
// listing itself, and only an entry whose kind the file system leaves open is stat'ed. With
// `follow_link` false a folder that is itself a link is refused.
Expected<std::vector<ListedEntry>> list_folder_kinds(const std::filesystem::path& folder, bool follow_link);

// An entry of a folder: its name, valid during the call only, and its kind as the listing gives
// it; none when the entry vanished or cannot be queried.
using KindVisitor = std::function<void(std::string_view name, std::optional<EntryKind> kind)>;

// list_folder_kinds without the list: each entry goes to `visit` while the folder is read, and
// nothing is allocated per entry (a walk over many folders lists each one this way). Fails when
// the folder cannot be opened, and when a read fails part-way, after the entries before it.
Status visit_folder_kinds(const std::filesystem::path& folder, bool follow_link, const KindVisitor& visit);

// Absolute form with every link resolved.
Expected<std::filesystem::path> canonical_path(const std::filesystem::path& path);

// What a reader says by default when the path names a FIFO, device or folder.
inline constexpr std::string_view kNotRegularFileText = "not a regular file";

// A regular file open for reading (links followed). The open never blocks: a FIFO, device or
// folder in its place is refused instead of waiting for a writer. Every read of a file the
// program did not make itself goes through this.
class ReadableFile {
public:
    // Fails with the system's text ("... (os error N)"), or not_regular_text.
    static Expected<ReadableFile> open(const std::filesystem::path& path,
                                       std::string_view not_regular_text = kNotRegularFileText);
    // The same open for callers that word its failure themselves: the error is the system's
    // error number, or 0 when the path names something other than a regular file.
    static Expected<ReadableFile, int> open_regular(const std::filesystem::path& path);
    ReadableFile(ReadableFile&& other) noexcept = default;
    ReadableFile& operator=(ReadableFile&& other) noexcept = default;
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    uint64_t size_at_open() const { return size_; }
    // Tells the system that the whole file is about to be read, so that its pages are asked for
    // ahead of the reads; only a hint, nothing fails.
    void expect_whole_read() const;
    // The same for its first `length` bytes.
    void expect_read(uint64_t length) const;
    // Up to out.size() bytes from the current position; 0 at the end of the file.
    Expected<size_t> read_some(std::span<uint8_t> out) const;
    // Fills `out` from `offset` on, leaving the current position; false when that reaches past
    // the size at open, or the read fails or ends early.
    bool read_at(uint64_t offset, std::span<uint8_t> out) const;
    // The rest of the file, or its first max_bytes; see read_file_bounded.
    Expected<std::vector<uint8_t>> read_all(uint64_t limit, size_t max_bytes = SIZE_MAX) const;

private:
    ReadableFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
    Descriptor fd_;
    uint64_t size_ = 0;
};

// The whole regular file in memory, or its first max_bytes. A file larger than limit is refused
// unread (unless only a prefix is asked for); one that shrinks while read comes back short.
// Error texts are the system's ("... (os error N)"), not_regular_text for other kinds of file.
Expected<std::vector<uint8_t>> read_file_bounded(const std::filesystem::path& path, uint64_t limit,
                                                 std::string_view not_regular_text = kNotRegularFileText,
                                                 size_t max_bytes = SIZE_MAX);

// Replaces a file as a whole, so that a reader (or a later run after a crash or a kill) sees the
// old content or the new one, never a mix: the bytes go to a new temporary file in the target's
// folder, which is flushed to disk and renamed over the target on commit. Only a regular file is
// replaced: a symbolic link, FIFO, device or folder in the target's place is refused before
// anything is written, and the target itself is never opened. A replacement dropped without a
// successful commit, or failing anywhere, removes its temporary file.
class FileReplacement {
public:
    static Expected<FileReplacement> begin(const std::filesystem::path& target);
    FileReplacement(FileReplacement&& other) noexcept;
    FileReplacement& operator=(FileReplacement&& other) noexcept;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    ~FileReplacement();

    Status write(std::span<const uint8_t> bytes);
    Status commit();

    const std::filesystem::path& temporary_path() const { return temporary_; }

private:
    FileReplacement(int fd, std::filesystem::path target, std::filesystem::path temporary)
        : fd_(fd), target_(std::move(target)), temporary_(std::move(temporary)) {}
    void abandon();

    int fd_ = -1;
    std::filesystem::path target_;
    std::filesystem::path temporary_;
};

// Removes the temporary files that interrupted replacements of `target` left beside it (a kill
// between begin and commit leaves one). A replacement under way, in this process or another,
// locks its temporary file and keeps it.
void remove_stale_replacements(const std::filesystem::path& target);

// The same for the replacements of every file in the folder; also removes the temporaries of
// the thumbnail writers of earlier versions (".<name>.tmp-<pid>-<n>", never locked) whose process
// has ended.
void remove_stale_temporaries(const std::filesystem::path& folder);

// The temporary file of a replacement of `target_name`: a new file in `folder`, relative to
// `dir_fd` (AT_FDCWD: to the working folder), open for writing and locked until closed, so that
// the removal of stale ones keeps it. `path` is `folder` / its name.
struct ReplacementTemporary {
    int fd = -1;
    std::filesystem::path path;
};
Expected<ReplacementTemporary> create_replacement_temporary(int dir_fd, const std::filesystem::path& folder,
                                                            const std::string& target_name, mode_t mode);

// Ends the write of such a temporary (`temporary` and `target` relative to `dir_fd`): flushes it
// to disk and renames it over `target`, and only then closes it, since the close drops the lock
// that keeps the removal of stale temporaries off it. `fd` is closed either way; on a failure the
// temporary is removed.
Status commit_replacement_temporary(int dir_fd, int fd, const std::filesystem::path& temporary,
                                    const std::filesystem::path& target);

// Gives such a temporary up: removes it while it is still locked, then closes it.
void abandon_replacement_temporary(int dir_fd, int fd, const std::filesystem::path& temporary);

// The whole of `bytes` as the new content of `target`, through a FileReplacement.
Status replace_file(const std::filesystem::path& target, std::span<const uint8_t> bytes);

}  // namespace pel_platform::files
