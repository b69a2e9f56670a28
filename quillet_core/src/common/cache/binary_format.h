// The binary cache file: the record count, then the records back to back, every integer and
// length in a variable-length form, the whole within `cache_encoding_limit`.
//
// Cache files are never trusted: whatever their content, a read fails with a text or gives the
// records, and a damaged count cannot make the reader allocate much more than it actually read.
#pragma once

#include "platform/expected.h"
#include "platform/files.h"
#include "quillet_core/src/common/cache/entries.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillet_core {

class FileSink;

// One record as the format holds it, its path (UTF-8) and hash borrowed from where they live.
struct CacheRecordView {
    std::string_view path;
    uint64_t size = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t modified_date = 0;
    std::span<const uint8_t> hash;
    uint32_t difference = 0;
};

// The records a save writes: how many, and a walk that hands each to `visit` in file order.
struct CacheRecords {
    uint64_t count = 0;
    std::function<void(const std::function<void(const CacheRecordView&)>& visit)> for_each;
};
CacheRecords records_of(const EntriesByPath& entries);

// Reads a binary cache from bytes, handing the offset each record starts at to `on_record`; the
// same checks and texts as decode_binary_cache.
pel_platform::Status scan_binary_cache(std::span<const uint8_t> bytes, const std::function<void(uint64_t)>& on_record);

// The record at `offset` of bytes that scan_binary_cache read without an error.
CacheRecordView binary_record_at(std::span<const uint8_t> bytes, uint64_t offset);

// The variable-length integer: up to 250 as one byte, else 0xFB/0xFC/0xFD and 2/4/8 bytes LE.
size_t varint_size(uint64_t value);
void append_varint(std::vector<uint8_t>& out, uint64_t value);

// Size of the binary encoding of the entries, or the reason it cannot be written.
pel_platform::Expected<uint64_t> binary_cache_size(const EntriesByPath& entries);
pel_platform::Expected<uint64_t> binary_cache_size(const CacheRecords& records);

// The whole binary encoding in memory (tests and tools; the save streams instead).
pel_platform::Expected<std::vector<uint8_t>> encode_binary_cache(const EntriesByPath& entries);
pel_platform::Expected<std::vector<uint8_t>> encode_binary_cache(const CacheRecords& records);

// Reads a binary cache from bytes; the records in file order, or the reason it failed.
pel_platform::Expected<std::vector<ImagesEntry>> decode_binary_cache(
    std::span<const uint8_t> bytes);

// The streaming forms behind the cache files. The size is counted first, so an encoding that
// fails writes nothing; the caller flushes the sink. The reader goes through a fixed buffer.
pel_platform::Status write_binary_cache(const CacheRecords& records, FileSink& sink);
pel_platform::Expected<std::vector<ImagesEntry>> read_binary_cache(
    const pel_platform::files::ReadableFile& file);

// True when the file, read from its current position, holds exactly the binary encoding of the
// entries (an encoding that cannot be made matches nothing).
bool binary_cache_file_holds(const CacheRecords& records, const pel_platform::files::ReadableFile& file);

}  // namespace quillet_core
