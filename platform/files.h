// The file system as the core package sees it: kinds, sizes and times of entries, folder listings
// and canonical paths. Failures are values whose text is the system's message with its number.
#pragma once

#include "platform/expected.h"

#include <dirent.h>

#include <cstdint>
#include <filesystem>
#include <functional>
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
};

// FILETIME of a Unix time; times before 1970 fall below 116444736000000000.
int64_t filetime_from_unix(int64_t seconds, int64_t nanoseconds);

// "<strerror text> (os error N)".
std::string os_error_text(int error_number);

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

// Absolute form with every link resolved.
Expected<std::filesystem::path> canonical_path(const std::filesystem::path& path);

// The whole regular file in memory, or its first max_bytes. A file larger than limit is refused
// unread (unless only a prefix is asked for); one that shrinks while read comes back short.
// Error texts are the system's ("... (os error N)"), not_regular_text for other kinds of file.
Expected<std::vector<uint8_t>> read_file_bounded(const std::filesystem::path& path, uint64_t limit,
                                                 std::string_view not_regular_text,
                                                 size_t max_bytes = SIZE_MAX);

}  // namespace pel_platform::files
