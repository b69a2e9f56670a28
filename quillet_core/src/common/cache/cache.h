// The hash-cache files: a compact binary file (the cache proper) and an optional JSON companion,
// both in the core's cache folder, and the loading of a cache with the check of its records
// against the files of the current search.
//
// Cache files are never trusted: whatever their content, a read fails with a text or gives the
// records, and a damaged count cannot make the reader allocate much more than it actually read.
#pragma once

#include "platform/expected.h"
#include "platform/files.h"
#include "quillet_core/src/common/messages.h"
#include "quillet_core/src/tools/similar_images/record.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillet_core {

// Entries keyed by path text, in byte order of the UTF-8 text (a prefix before the longer text).
using EntriesByPath = std::map<std::string, ImagesEntry>;

// ---- Formats ----------------------------------------------------------------------------------

// Budget of a whole binary encoding, for the writer and the reader alike.
inline constexpr uint64_t cache_encoding_limit = uint64_t{1} << 33;
// Room reserved from a count read in a file, whatever the count says.
inline constexpr size_t cache_reserve_limit_bytes = size_t{1} << 20;

// The variable-length integer: up to 250 as one byte, else 0xFB/0xFC/0xFD and 2/4/8 bytes LE.
size_t varint_size(uint64_t value);
void append_varint(std::vector<uint8_t>& out, uint64_t value);

// Size of the binary encoding of the entries, or the reason it cannot be written.
pel_platform::Expected<uint64_t> binary_cache_size(const EntriesByPath& entries);

// The whole binary encoding in memory (tests and tools; the save streams instead).
pel_platform::Expected<std::vector<uint8_t>> encode_binary_cache(const EntriesByPath& entries);

// Reads a binary cache from bytes; the records in file order, or the reason it failed.
pel_platform::Expected<std::vector<ImagesEntry>> decode_binary_cache(
    std::span<const uint8_t> bytes);

// Compact JSON array of the records.
pel_platform::Expected<std::string> encode_json_cache(const EntriesByPath& entries);

// The strict reader of the JSON companion.
pel_platform::Expected<std::vector<ImagesEntry>> decode_json_cache(std::string_view text);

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

// Writes the entries in map order, each file replaced whole; the caller appends the result to its
// own messages. Entries whose path is not UTF-8 cannot be held by the format and are left out.
ToolMessages save_cache_to_file_generalized(std::string_view name, const EntriesByPath& entries,
                                            bool with_json);

// ---- Loading ----------------------------------------------------------------------------------

struct LoadedCache {
    ToolMessages messages;
    std::optional<std::vector<ImagesEntry>> entries;  // absent when no cache could be read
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

// Drops records whose hash is not `hash_length` bytes long (when given), records whose file in
// this search has another size or date and, when cleaning runs, records whose file is gone; the
// survivors keep the order of the list. Runs on the pool.
std::vector<ImagesEntry> validate_cached_entries(std::vector<ImagesEntry> loaded,
                                                 const EntriesByPath& current_entries,
                                                 bool cleaning_runs,
                                                 std::optional<size_t> hash_length = std::nullopt);

// "1.5 MiB"-style size of a file, or "<unknown size>".
std::string human_file_size(const std::filesystem::path& path);

}  // namespace quillet_core
