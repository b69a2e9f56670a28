// Images that failed to load, remembered beside the hash cache so that a later search does not
// decode an unchanged damaged file again only to fail the same way. The hash cache itself keeps
// hashed images alone; this file holds, per path key, the size and modification date the file had
// and the text its failure gave. Only failures that the file's bytes decide are remembered: a
// file that could not be opened or read, or a decoder that crashed, is tried again on every run.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"

namespace quillet_core {

struct RememberedFailure {
    uint64_t size = 0;
    uint64_t modified_date = 0;
    std::string text;

    bool operator==(const RememberedFailure&) const = default;
};

// Keyed like the search's maps (entry_key), in byte order.
using FailuresByKey = std::map<std::string, RememberedFailure>;

// "cache_….bin" gives "cache_….failed"; the two always travel together.
std::string failure_file_name(std::string_view cache_file_name);

// True for a failure that the same bytes give again: the loader's "cannot open" text whose reason
// is the decoder's (not the system's, nor "not a regular file"), or its zero-size text.
bool is_remembered_failure(std::string_view text, std::string_view path_text);

// The record count, then per record the key, size, date and text; integers and lengths in the
// hash cache's variable-length form.
std::vector<uint8_t> encode_failures(const FailuresByKey& failures);
pel_platform::Expected<FailuresByKey> decode_failures(std::span<const uint8_t> bytes);

// The failures stored for this cache file in the core's cache folder; empty when there is none or
// it cannot be read or parsed (every image is then simply loaded).
FailuresByKey load_failures(std::string_view cache_file_name);
// Stores them, leaving a file that already holds exactly these alone and creating none for an
// empty set. A failed write only means that those images are loaded again next time.
void save_failures(std::string_view cache_file_name, const FailuresByKey& failures);

}  // namespace quillet_core
