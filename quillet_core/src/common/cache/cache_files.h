// The hash-cache files in the core's cache folder: a compact binary file (the cache proper) and an
// optional JSON companion, their opening, saving and reading, and the loading of a cache with the
// check of its records against the files of the current search.
#pragma once

#include "platform/expected.h"
#include "platform/files.h"
#include "quillet_core/src/common/cache/binary_format.h"
#include "quillet_core/src/common/cache/entries.h"
#include "quillet_core/src/common/messages.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillet_core {

// ---- Files ------------------------------------------------------------------------------------

// An open cache file: one being read (a regular file, links followed) or one being replaced
// whole (the old content stays until the new one is complete). Closed when dropped; a
// replacement that was not committed leaves the old file as it was.
class CacheFile {
public:
    explicit CacheFile(pel_platform::files::ReadableFile file) : file_(std::move(file)) {}
    explicit CacheFile(pel_platform::files::FileReplacement file) : file_(std::move(file)) {}

    // Null when the file is of the other kind.
    const pel_platform::files::ReadableFile* reader() const {
        return std::get_if<pel_platform::files::ReadableFile>(&file_);
    }
    pel_platform::files::FileReplacement* writer() {
        return std::get_if<pel_platform::files::FileReplacement>(&file_);
    }

private:
    std::variant<pel_platform::files::ReadableFile, pel_platform::files::FileReplacement> file_;
};

struct CacheFileHandles {
    std::optional<CacheFile> binary_file;  // absent only when reading fell back to the JSON file
    std::filesystem::path binary_path;
    std::optional<CacheFile> json_file;
    std::filesystem::path json_path;
};

// The companion's name: every ".bin" replaced by ".json".
std::string json_cache_name(std::string_view name);

// Whole-file readers of a cache file opened for reading: the binary one streams through an
// 8,192-byte buffer; the JSON one reads the file whole, up to the encoding limit.
pel_platform::Expected<std::vector<ImagesEntry>> read_binary_cache_file(const CacheFile& file);
pel_platform::Expected<std::vector<ImagesEntry>> read_json_cache_file(const CacheFile& file);

// Writing starts the replacement of the files (the JSON one only with `with_json`); a failure,
// or a path that holds anything but a regular file (a link, FIFO, device or folder), appends one
// warning. Reading opens the binary file, else (with `with_json`) the companion, silently; what
// is not a regular file counts as absent and is never waited on.
std::optional<CacheFileHandles> open_cache_file(std::string_view name, bool for_writing,
                                                bool with_json,
                                                std::vector<std::string>& warnings);

// A loaded cache as its file holds it: the records' bytes, in path order, the later of two with
// one path kept. A record costs its bytes and an offset; it becomes an ImagesEntry only when a
// search takes it, and a save writes the others back from the bytes.
class StoredCacheRecords {
public:
    StoredCacheRecords() = default;
    // `offsets`: where the records start in `bytes`, in path order, no path twice.
    StoredCacheRecords(std::vector<uint8_t> bytes, std::vector<uint64_t> offsets);

    // The records not taken.
    size_t size() const { return offsets_.size() - taken_count_; }
    // The record whose path text is `key`, taken out of the set; nothing when none has it.
    std::optional<ImagesEntry> take(const std::string& key);
    // Every record not taken, in path order (by key: a path is its own key).
    void for_each(const std::function<void(std::string_view key, const ImagesEntry& entry)>& visit) const;

    // The records not taken together with `entries` in key order; of two with one key, the
    // stored one.
    CacheRecords merged_with(const EntriesByPath& entries) const;

private:
    std::vector<uint8_t> bytes_;
    std::vector<uint64_t> offsets_;
    std::vector<uint8_t> taken_;
    size_t taken_count_ = 0;
};

// Writes the entries in map order, each file replaced whole; the caller appends the result to its
// own messages. Entries whose path is not UTF-8 cannot be held by the format and are left out.
// Without `with_json`, a binary file (a plain file, not a link) that already holds exactly these
// bytes is left untouched: same messages and log lines, no new file, nothing flushed.
ToolMessages save_cache_to_file_generalized(std::string_view name, const EntriesByPath& entries,
                                            bool with_json);
// The same for `entries` together with the stored records not taken (see merged_with).
ToolMessages save_cache_to_file_generalized(std::string_view name, const EntriesByPath& entries,
                                            const StoredCacheRecords& stored, bool with_json);

// ---- Loading ----------------------------------------------------------------------------------

struct LoadedCache {
    ToolMessages messages;
    // In path order, the later of two records with one path kept; absent when no cache could be
    // read.
    std::optional<std::vector<ImagesEntry>> entries;
};

// `hash_length`: the length in bytes of the caller's hashes. A record whose hash has another
// length (or none) was made by other settings or is damaged; it is dropped, so its file is hashed
// again, instead of meeting hashes it cannot be compared with. Nothing: any length is kept.
LoadedCache load_cache_from_file_generalized(std::string_view name,
                                             bool remove_missing_from_cache,
                                             const EntriesByPath& current_entries,
                                             std::optional<size_t> hash_length = std::nullopt);

struct LoadedCacheByPath {
    ToolMessages messages;
    EntriesByPath entries;  // the later of two records with one path wins
};

LoadedCacheByPath load_cache_from_file_generalized_by_path(
    std::string_view name, bool remove_missing_from_cache, const EntriesByPath& current_entries,
    std::optional<size_t> hash_length = std::nullopt);

// The same load, with the records kept as the file holds them (a JSON companion's in the
// binary form); the messages are those of load_cache_from_file_generalized.
struct LoadedStoredCache {
    ToolMessages messages;
    StoredCacheRecords records;
    bool read = false;  // false when no cache could be read
};
LoadedStoredCache load_stored_cache(std::string_view name, bool remove_missing_from_cache,
                                    const EntriesByPath& current_entries,
                                    std::optional<size_t> hash_length = std::nullopt);

// Drops records whose hash is not `hash_length` bytes long (when given), records whose file in
// this search has another size or date and, when cleaning runs, records whose file is gone; the
// survivors keep the order of the list. Runs on the pool.
std::vector<ImagesEntry> validate_cached_entries(std::vector<ImagesEntry> loaded,
                                                 const EntriesByPath& current_entries,
                                                 bool cleaning_runs,
                                                 std::optional<size_t> hash_length = std::nullopt);

// The size_text of a file's size ("1.50 MiB"), or "<unknown size>".
std::string human_file_size(const std::filesystem::path& path);

}  // namespace quillet_core
