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
#include <span>
#include <vector>

namespace quillet_core {

class FileSink;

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

// The streaming forms behind the cache files. The size is counted first, so an encoding that
// fails writes nothing; the caller flushes the sink. The reader goes through a fixed buffer.
pel_platform::Status write_binary_cache(const EntriesByPath& entries, FileSink& sink);
pel_platform::Expected<std::vector<ImagesEntry>> read_binary_cache(
    const pel_platform::files::ReadableFile& file);

// True when the file, read from its current position, holds exactly the binary encoding of the
// entries (an encoding that cannot be made matches nothing).
bool binary_cache_file_holds(const EntriesByPath& entries,
                             const pel_platform::files::ReadableFile& file);

}  // namespace quillet_core
