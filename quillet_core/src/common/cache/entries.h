// What the hash-cache files hold, and the bounds that every reader and writer of them keeps.
#pragma once

#include "platform/expected.h"
#include "platform/path_text.h"
#include "quillet_core/src/common/records.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace quillet_core {

// Entries keyed by path text, in byte order of the UTF-8 text (a prefix before the longer text).
using EntriesByPath = std::map<std::string, ImagesEntry>;

// The 8 GiB budget of a whole binary encoding, for the writer and the reader alike; a JSON
// companion is read whole within it too.
inline constexpr uint64_t cache_encoding_limit = uint64_t{1} << 33;
// Room reserved from a count read in a file, whatever the count says.
inline constexpr size_t cache_reserve_limit_bytes = size_t{1} << 20;
// Reads and writes of the cache files go through buffers of this size.
inline constexpr size_t cache_buffer_size = 8192;

// The path as both formats hold it: UTF-8 text, or the reason the entry cannot be written.
inline pel_platform::Expected<std::string_view> cached_path_utf8(const ImagesEntry& entry) {
    const std::string& native = entry.path.native();
    if (!pel_platform::is_valid_utf8(native)) {
        return pel_platform::unexpected("path " + pel_platform::path_text(entry.path) +
                                        " is not valid UTF-8 text");
    }
    return std::string_view(native);
}

}  // namespace quillet_core
